// The cloud-drive picker's commands. The picker does not exist on this platform: they say so,
// the save only after checking what it was given. Nothing is fetched, stored or shown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/validadores.hpp"
#include "contrato/errores.hpp"
#include "soltar/soltar.hpp"

namespace tirk::soltar {

namespace {

constexpr std::size_t kMaximoArchivo = 128;

void comando_estado(armazon::Invocacion inv) {
    inv.respondedor().resolver(armazon::Json{{"disponible", false}});
}

void comando_abrir(armazon::Invocacion inv) { inv.respondedor().resolver("normal"); }

struct ArgsGuardar {
    std::string url;
    // The name and the size are never used, but a malformed one is still refused.
    std::string nombre;
    std::string archivo;
    std::optional<std::uint64_t> total;
};
const Argumentos<ArgsGuardar> kArgsGuardar{
    {"url", &ArgsGuardar::url},
    {"nombre", &ArgsGuardar::nombre},
    {"archivo", &ArgsGuardar::archivo},
    {"total", &ArgsGuardar::total},
};

void comando_guardar(armazon::Invocacion inv) {
    auto& r = inv.respondedor();
    auto args = kArgsGuardar.leer(inv);
    if (!args) return;
    const std::string& archivo = args->archivo;
    if (!validar_direccion_web(args->url)) {
        r.rechazar(std::string(error_pagina::kUrlNoValida));
        return;
    }
    if (archivo.empty() || archivo.size() > kMaximoArchivo) {
        r.rechazar(std::string(error_pagina::kArchivoNoValido));
        return;
    }
    r.rechazar(std::string(error_pagina::kNoDisponible));
}

}  // namespace

armazon::Hecho registrar_comandos_icloud(const armazon::App& app) {
    const CuerpoNombrado cuerpos[] = {
        {"tirk_icloud_estado", comando_estado},
        {"tirk_icloud_abrir", comando_abrir},
        {"tirk_icloud_guardar", comando_guardar},
    };
    return registrar_comandos(app, cuerpos);
}

}  // namespace tirk::soltar
