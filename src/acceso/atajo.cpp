#include <algorithm>
#include <map>
#include <utility>

#include "acceso/acceso.hpp"
#include "acceso/reglas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/guardia_ventana.hpp"
#include "comun/esquema.hpp"
#include "comun/log.hpp"

namespace tirk::acceso {

namespace {

constexpr std::string_view kComandoAjustes = "tirk_acceso_ajustes";
constexpr std::string_view kOcupado = "ocupado";

void fijar_error(EstadoAcceso& estado, std::optional<std::string_view> error) {
    if (auto g = estado.atajo_error.bloquear()) **g = error;
}

// One member of "cambios", when the page gave it. Not an optional: null is a value the page
// may send, and it is refused like any other wrong type.
template <class T>
struct Cambio {
    std::optional<T> valor;
};

// Reads a member as its type, or refuses it with the page's code for that member.
template <class T>
struct ConCodigo {
    std::string_view codigo;
    json::Lectura operator()(const json::Valor& valor, Cambio<T>& destino) const {
        T leido{};
        if (!json::leer_valor(valor, leido)) return std::unexpected(std::string(codigo));
        destino.valor = std::move(leido);
        return {};
    }
};

// The empty text takes the shortcut away; any other is checked and kept in its canonical form.
json::Lectura leer_atajo(const json::Valor& valor, Cambio<std::string>& destino) {
    std::string texto;
    if (!json::leer_valor(valor, texto)) return std::unexpected(std::string("atajo_no_valido"));
    if (texto.empty()) {
        destino.valor.emplace();
        return {};
    }
    auto canonico = comprobar_atajo(texto);
    if (!canonico) return std::unexpected(std::string(canonico.error()));
    destino.valor = std::move(*canonico);
    return {};
}

// Whole numbers only as integers (2.0 and 2e0 are refused like 2.5), 0 to 5.
json::Lectura leer_tope(const json::Valor& valor, Cambio<std::uint8_t>& destino) {
    std::uint8_t tope = 0;
    if (!json::leer_valor(valor, tope) || tope > 5) {
        return std::unexpected(std::string("tope_no_valido"));
    }
    destino.valor = tope;
    return {};
}

struct Cambios {
    Cambio<std::string> atajo;
    Cambio<std::uint8_t> tope_barra;
    Cambio<bool> propuesta_descartada;
    Cambio<bool> pista_bandeja_vista;
};

// Members are looked at in ascending key order and the first bad one answers; a member's
// reader answers with its code.
const json::Registro<Cambios> kCambios{
    "CambiosAcceso",
    {{"atajo", &Cambios::atajo, leer_atajo, json::Presencia::opcional},
     {"tope_barra", &Cambios::tope_barra, leer_tope, json::Presencia::opcional},
     {"propuesta_descartada", &Cambios::propuesta_descartada,
      ConCodigo<bool>{"propuesta_no_valida"}, json::Presencia::opcional},
     {"pista_bandeja_vista", &Cambios::pista_bandeja_vista, ConCodigo<bool>{"pista_no_valida"},
      json::Presencia::opcional}},
    {.desconocidas = json::Desconocidas::se_rechazan,
     .orden = json::Orden::claves,
     .arreglo = json::Arreglo::se_rechaza}};

// The record reader's own refusals become the page's codes: a key it does not know, or
// something other than an object.
std::string codigo_de_cambios(std::string razon) {
    if (razon.starts_with("unknown field")) return "campo_desconocido";
    if (razon.starts_with("invalid type")) return "cambios_no_validos";
    return razon;
}

void aplicar(AjustesAccesoGuardados& copia, Cambios cambios) {
    if (cambios.atajo.valor) copia.atajo = std::move(*cambios.atajo.valor);
    if (cambios.tope_barra.valor) {
        copia.tope_barra = *cambios.tope_barra.valor;
        copia.tope_elegido = true;
    }
    if (cambios.propuesta_descartada.valor) {
        copia.propuesta_descartada = *cambios.propuesta_descartada.valor;
    }
    if (cambios.pista_bandeja_vista.valor) {
        copia.pista_bandeja_vista = *cambios.pista_bandeja_vista.valor;
    }
}

json::Valor respuesta(const AjustesAccesoGuardados& a, EstadoAcceso& estado) {
    json::Valor error = nullptr;
    if (auto g = estado.atajo_error.bloquear(); g && **g) error = std::string(***g);
    std::size_t ocultos = 0;
    if (auto g = estado.ocultos.bloquear()) ocultos = (*g)->size();
    return json::Valor{{"atajo", a.atajo},
                       {"atajo_error", std::move(error)},
                       {"ocultos", ocultos},
                       {"plataforma", kPlataformaPaginas},
                       {"propuesta_descartada", a.propuesta_descartada},
                       {"tirk_oculto", estado.tirk_oculto.load()},
                       {"tope_barra", tope_barra_panel(a, estado)}};
}

std::expected<json::Valor, std::string> ajustes_acceso(const armazon::App& app,
                                                       const std::optional<json::Valor>& cambios) {
    auto copia = ajustes_acceso_actuales(app);
    auto& estado = app.estado<EstadoAcceso>();
    if (!cambios) return respuesta(copia, estado);
    auto leidos = kCambios.leer(*cambios);
    if (!leidos) return std::unexpected(codigo_de_cambios(std::move(leidos.error())));
    aplicar(copia, std::move(*leidos));
    {
        auto& ajustes = app.estado<EstadoAjustes>();
        auto g = ajustes.ajustes.bloquear();
        if (!g) return std::unexpected("ajustes_bloqueados");
        auto anterior = std::exchange((*g)->acceso_rapido, copia);
        marcar_cambio(**g);
        if (auto r = guardar_ajustes(app, **g); !r) {
            // What the shortcut plug-in holds has to stay what the settings name, so a change
            // that did not reach the file does not stay in memory either.
            (*g)->acceso_rapido = std::move(anterior);
            marcar_cambio(**g);
            return std::unexpected(r.error());
        }
    }
    registrar_atajo(app);
    rehacer_lista_saltos(app);
    return respuesta(copia, estado);
}

}  // namespace

std::uint8_t tope_barra_panel(const AjustesAccesoGuardados& a, const EstadoAcceso& estado) {
    if (a.tope_elegido) return std::min<std::uint8_t>(a.tope_barra, 5);
    return estado.tope_reducido.load() ? 3 : 5;
}

void registrar_atajo(const armazon::App& app) {
    auto& estado = app.estado<EstadoAcceso>();
    const auto nuevo = ajustes_acceso_actuales(app).atajo;
    auto atajos = app.complemento<armazon::AtajosGlobales>();
    if (!atajos) {
        // The page is told the shortcut does not work, as when another program holds it.
        if (nuevo.empty()) {
            fijar_error(estado, std::nullopt);
        } else {
            log::warn(kObjetivo, "acceso rápido: el atajo no se pudo registrar: {}",
                      "sin complemento de atajos globales");
            fijar_error(estado, kOcupado);
        }
        return;
    }

    std::optional<std::string> viejo;
    if (auto g = estado.atajo_registrado.bloquear()) viejo = std::exchange(**g, std::nullopt);
    if (viejo) {
        auto atajo = atajos->analizar(*viejo);
        auto r =
            atajo ? atajos->desregistrar(*atajo) : armazon::Hecho(std::unexpected(atajo.error()));
        if (!r)
            log::warn(kObjetivo, "acceso rápido: no se pudo soltar el atajo anterior: {}",
                      r.error());
    }
    if (nuevo.empty()) {
        fijar_error(estado, std::nullopt);
        return;
    }
    auto atajo = atajos->analizar(nuevo);
    auto r = atajo ? atajos->registrar(*atajo) : armazon::Hecho(std::unexpected(atajo.error()));
    if (r) {
        if (auto g = estado.atajo_registrado.bloquear()) **g = nuevo;
        fijar_error(estado, std::nullopt);
    } else {
        log::warn(kObjetivo, "acceso rápido: el atajo no se pudo registrar: {}", r.error());
        fijar_error(estado, kOcupado);
    }
}

namespace {

struct ArgsAjustes {
    std::optional<armazon::Json> cambios;
};
const Argumentos<ArgsAjustes> kArgsAjustes{{"cambios", &ArgsAjustes::cambios}};

}  // namespace

armazon::Hecho registrar_comando_ajustes(const armazon::App& app) {
    return registrar_comando(app, kComandoAjustes, [](armazon::Invocacion inv) {
        auto& respuesta = inv.respondedor();
        auto args = kArgsAjustes.leer(inv);
        if (!args) return;
        if (ventana_rechazada(inv)) return;
        auto r = ajustes_acceso(inv.app(), args->cambios);
        if (r) {
            respuesta.resolver(std::move(*r));
        } else {
            respuesta.rechazar(std::move(r.error()));
        }
    });
}

}  // namespace tirk::acceso
