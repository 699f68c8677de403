/*
 * Passes events to the application's emitter, for one labelled window or for all of them. The
 * `_o_avisar` forms go through the plain ones, log a failure and return the same result, so a
 * caller that logs it again writes it twice.
 */
#include "comandos/eventos.hpp"

#include "comun/log.hpp"

namespace tirk {

using json::Valor;

armazon::Hecho emitir_a_ventana(const armazon::App& app, std::string_view etiqueta,
                                std::string_view nombre, Valor carga) {
    return app.emitir_a(etiqueta, nombre, std::move(carga));
}

armazon::Hecho emitir_a_todas(const armazon::App& app, std::string_view nombre, Valor carga) {
    return app.emitir(nombre, std::move(carga));
}

// The payload is moved along to the emitter, so a caller that moved its value in has nothing left
// to send again after a failure.
armazon::Hecho emitir_a_ventana_o_avisar(const armazon::App& app, std::string_view etiqueta,
                                         std::string_view nombre, Valor carga,
                                         std::string_view objetivo, std::string_view aviso) {
    auto r = emitir_a_ventana(app, etiqueta, nombre, std::move(carga));
    if (!r) log::warn(objetivo, "{}: {}", aviso, r.error());
    return r;
}

armazon::Hecho emitir_a_todas_o_avisar(const armazon::App& app, std::string_view nombre,
                                       Valor carga, std::string_view objetivo,
                                       std::string_view aviso) {
    auto r = emitir_a_todas(app, nombre, std::move(carga));
    if (!r) log::warn(objetivo, "{}: {}", aviso, r.error());
    return r;
}

}  // namespace tirk
