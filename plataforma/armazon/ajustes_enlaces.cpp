/*
 * Reads the deep-link schemes from the plug-ins' settings through three nested record
 * descriptions, each handing its inner object to the next, and gives them back in lower case.
 */
#include "plataforma/armazon/ajustes_enlaces.hpp"

#include "comun/ascii.hpp"
#include "comun/esquema.hpp"

namespace tirk::armazon {

namespace {

struct Esquemas {
    std::vector<std::string> lista;
};

// One scheme, or a list of them whose other values are passed over.
struct UnoOVarios {
    json::Lectura operator()(const Json& valor, Esquemas& destino) const {
        // The single text is tried first: "tirk" becomes the one-entry list {"tirk"}, and only a
        // value that does not read as one goes on to the list reader.
        if (std::string uno; json::leer_simple(valor, uno)) {
            destino.lista = {std::move(uno)};
            return {};
        }
        return json::leer_valor(valor, destino.lista, json::Tolerante<json::PorTipo>{});
    }
};

struct Escritorio {
    Esquemas schemes;
};
struct AjustesEnlaces {
    Escritorio desktop;
};
struct Complementos {
    AjustesEnlaces deep_link;
};

constexpr auto kOpcional = json::Presencia::opcional;
constexpr json::Opciones kSoloObjeto{.arreglo = json::Arreglo::se_rechaza};

// The records are defined in this order because each later one takes the earlier one as an
// argument; within a file, such globals are initialised from top to bottom.
const json::Registro<Escritorio> kEscritorio{
    "Escritorio", {{"schemes", &Escritorio::schemes, UnoOVarios{}, kOpcional}}, kSoloObjeto};
const json::Registro<AjustesEnlaces> kAjustesEnlaces{
    "AjustesEnlaces",
    {{"desktop", &AjustesEnlaces::desktop, json::Tolerante<json::Registro<Escritorio>>{kEscritorio},
      kOpcional}},
    kSoloObjeto};
const json::Registro<Complementos> kComplementos{
    "Complementos",
    {{"deep-link", &Complementos::deep_link,
      json::Tolerante<json::Registro<AjustesEnlaces>>{kAjustesEnlaces}, kOpcional}},
    kSoloObjeto};

}  // namespace

std::vector<std::string> esquemas_configurados(const Json& complementos) {
    auto leido = kComplementos.leer(complementos);
    if (!leido) return {};
    auto esquemas = std::move(leido->deep_link.desktop.schemes.lista);
    for (auto& e : esquemas) e = ascii::en_minusculas(e);
    return esquemas;
}

}  // namespace tirk::armazon
