// The cloud-drive picker's commands. The picker does not exist on this platform: they say so,
// the save only after checking what it was given. Nothing is fetched, stored or shown.

#include <string>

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

void comando_guardar(armazon::Invocacion inv) {
    auto& r = inv.respondedor();
    auto url = argumento(r, inv.texto("url"));
    if (!url) return;
    // The name and the size are never used, but a malformed one is still refused.
    if (!argumento(r, inv.texto("nombre"))) return;
    auto archivo = argumento(r, inv.texto("archivo"));
    if (!archivo) return;
    if (!argumento(r, inv.sin_signo_opcional("total"))) return;
    if (!validar_direccion_web(*url)) {
        r.rechazar(std::string(error_pagina::kUrlNoValida));
        return;
    }
    if (archivo->empty() || archivo->size() > kMaximoArchivo) {
        r.rechazar(std::string(error_pagina::kArchivoNoValido));
        return;
    }
    r.rechazar(std::string(error_pagina::kNoDisponible));
}

}  // namespace

armazon::Hecho registrar_comandos_icloud(const armazon::App& app) {
    if (auto hecho = registrar_comando(app, "tirk_icloud_estado", comando_estado); !hecho) {
        return hecho;
    }
    if (auto hecho = registrar_comando(app, "tirk_icloud_abrir", comando_abrir); !hecho) {
        return hecho;
    }
    return registrar_comando(app, "tirk_icloud_guardar", comando_guardar);
}

}  // namespace tirk::soltar
