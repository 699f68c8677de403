/*
 * Reads and checks the recording box's texts in two steps. Reading settles only the record's
 * shape; `campo_rechazado_pantalla` then checks the values, so it has to follow every reading.
 */
#include "comandos/pantalla.hpp"

#include <algorithm>

#include "comandos/validadores.hpp"
#include "comun/esquema.hpp"

namespace tirk {

namespace {

constexpr std::array<std::string_view, 5> kIdiomas = {"es", "en", "fr", "de", "pt"};

}  // namespace

const json::Registro<PantallaEstado>& registro_pantalla() {
    // Built on first use, so a record in another file can refer to it during static
    // initialization.
    static const json::Registro<PantallaEstado> registro{
        "PantallaEstado",
        {
            {"v", &PantallaEstado::v},
            {"idioma", &PantallaEstado::idioma},
            {"textos", &PantallaEstado::textos},
        },
        {.orden = json::Orden::campos, .de_mas = json::DeMas::pide_menos}};
    return registro;
}

std::expected<PantallaEstado, std::string> leer_pantalla_estado(const json::Valor& valor) {
    return registro_pantalla().leer(valor);
}

std::optional<std::string_view> campo_rechazado_pantalla(const PantallaEstado& pantalla) {
    if (pantalla.v != 1) return "pantalla.v";
    if (std::find(kIdiomas.begin(), kIdiomas.end(), pantalla.idioma) == kIdiomas.end()) {
        return "pantalla.idioma";
    }
    // Map keys are distinct, so the right count plus every key present means exactly the expected
    // set. A 32nd key is refused here, and `at` below cannot throw.
    if (pantalla.textos.size() != kClavesPantalla.size()) return "pantalla.textos";
    for (std::string_view clave : kClavesPantalla) {
        if (!pantalla.textos.contains(std::string(clave))) return "pantalla.textos";
    }
    for (std::string_view clave : kClavesPantalla) {
        if (!texto_imprimible(pantalla.textos.at(std::string(clave)), kMaximoTextoPantalla)) {
            return "pantalla.textos";
        }
    }
    return std::nullopt;
}

}  // namespace tirk
