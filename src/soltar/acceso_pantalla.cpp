// "tirk_pantalla_grabar": the order to open the native screen-recording box. This platform has
// no such box: a valid order is checked in full and then refused, and nothing of it stays.

#include <optional>
#include <string>
#include <string_view>

#include "comandos/comandos.hpp"
#include "comandos/pantalla.hpp"
#include "comandos/validadores.hpp"
#include "comun/esquema.hpp"
#include "comun/log.hpp"
#include "contrato/errores.hpp"
#include "soltar/soltar.hpp"

namespace tirk::soltar {

namespace {

constexpr std::string_view kObjetivoPantalla = "tirk_lib::acceso_pantalla";
constexpr std::size_t kMaximoNombre = 80;

struct OrdenGrabar {
    std::uint8_t v = 0;
    std::string org;
    std::string canal;
    std::optional<std::string> root_id;
    std::string nombre;
    PantallaEstado modelo;
};

json::Lectura leer_modelo(const json::Valor& valor, PantallaEstado& destino) {
    auto leido = leer_pantalla_estado(valor);
    if (!leido) return std::unexpected(std::move(leido.error()));
    destino = std::move(*leido);
    return {};
}

// root_id is the one optional field and it is not the last, so an array must hold all six.
const json::Registro<OrdenGrabar> kOrden{
    "OrdenGrabar",
    {
        {"v", &OrdenGrabar::v},
        {"org", &OrdenGrabar::org},
        {"canal", &OrdenGrabar::canal},
        {"root_id", &OrdenGrabar::root_id, json::Presencia::opcional},
        {"nombre", &OrdenGrabar::nombre},
        {"modelo", &OrdenGrabar::modelo, leer_modelo},
    },
    {.desconocidas = json::Desconocidas::se_rechazan}};

// The first refused field, in the order the page is told about it.
std::optional<std::string_view> campo_rechazado(const json::Valor& valor) {
    auto orden = kOrden.leer(valor);
    if (!orden) return "orden";
    if (orden->v != 1) return "v";
    if (!es_slug(orden->org)) return "org";
    if (!leer_uuid(orden->canal)) return "canal";
    if (orden->root_id && !leer_uuid(*orden->root_id)) return "root_id";
    if (en_blanco(orden->nombre) || !texto_imprimible(orden->nombre, kMaximoNombre)) {
        return "nombre";
    }
    return campo_rechazado_pantalla(orden->modelo);
}

void comando_pantalla_grabar(armazon::Invocacion inv) {
    auto valor = argumento_de_la_principal(inv, "orden", error_pagina::kVentanaNoPermitida);
    if (!valor) return;
    auto& r = inv.respondedor();
    if (auto campo = campo_rechazado(*valor)) {
        auto codigo = "forma:" + std::string(*campo);
        log::warn(kObjetivoPantalla, "pantalla: orden de la caja rechazada ({})", codigo);
        r.rechazar(std::move(codigo));
        return;
    }
    r.rechazar(std::string(error_pagina::kNoDisponible));
}

}  // namespace

armazon::Hecho registrar_comando_pantalla_grabar(const armazon::App& app) {
    return registrar_comando(app, "tirk_pantalla_grabar", comando_pantalla_grabar);
}

}  // namespace tirk::soltar
