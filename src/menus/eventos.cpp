/*
 * Routes a menu event by the prefix of its id. A "tirk:" id brings the window to the front and is
 * passed to the main window as an event, while an "app:" id is carried out here: zoom, reload or
 * full screen. A zoom step goes from the stored setting to the web view and then to the settings
 * file. Failures of these native actions are logged and not reported to the caller, but poisoned
 * settings are fatal.
 */
#include "comandos/eventos.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "comun/fallo.hpp"
#include "comun/log.hpp"
#include "contrato/etiquetas.hpp"
#include "contrato/eventos.hpp"
#include "menus/menu.hpp"
#include "nucleo/ajustes.hpp"
#include "ventanas/ayudas_ventana.hpp"

namespace tirk {

namespace {

// 0.67 is the double nearest to the decimal, not two thirds.
constexpr std::array<double, 11> kNivelesZoom{0.5, 0.67, 0.75, 0.8,  0.9, 1.0,
                                              1.1, 1.25, 1.5,  1.75, 2.0};

// The stored zoom changes before the web view and the file are touched, so that it holds the
// new factor even when applying or saving fails and the next step starts from it.
void cambiar_zoom(const armazon::App& app, armazon::Ventana& principal,
                  std::optional<std::int8_t> paso) {
    // Filled under the lock and used after it, so neither the web view nor the file is touched
    // while the settings are locked.
    Ajustes copia;
    double nuevo = 1.0;
    {
        auto ajustes = app.estado<EstadoAjustes>().ajustes.bloquear();
        if (!ajustes) fallo_fatal("ajustes envenenados");
        // Without a step the factor stays 1.0, which is how "tamano-real" resets the zoom.
        if (paso) nuevo = paso_zoom((*ajustes)->zoom, *paso);
        (*ajustes)->zoom = nuevo;
        // Must come before the copy, so that what is saved matches the marked settings.
        marcar_cambio(**ajustes);
        copia = **ajustes;
    }
    if (auto r = principal.fijar_zoom(nuevo); !r) {
        log::warn(kObjetivoMenu, "no se pudo aplicar el zoom: {}", r.error());
    }
    if (auto r = guardar_ajustes(app, copia); !r) {
        log::warn(kObjetivoMenu, "no se pudo guardar el zoom: {}", r.error());
    }
}

void accion_nativa(const armazon::App& app, std::string_view nombre) {
    auto principal = app.ventana(etiqueta::kPrincipal);
    // Without a main window nothing happens, and the stored zoom stays as it was.
    if (!principal) return;
    if (nombre == "acercar") {
        cambiar_zoom(app, *principal, 1);
    } else if (nombre == "alejar") {
        cambiar_zoom(app, *principal, -1);
    } else if (nombre == "tamano-real") {
        cambiar_zoom(app, *principal, std::nullopt);
    } else if (nombre == "recargar") {
        if (auto r = principal->recargar(); !r) {
            log::warn(kObjetivoMenu, "no se pudo recargar: {}", r.error());
        }
    } else if (nombre == "pantalla-completa") {
        // An unknown state is taken as windowed, so the item still does something visible.
        const bool activa = principal->esta_en_pantalla_completa().value_or(false);
        if (auto r = principal->fijar_pantalla_completa(!activa); !r) {
            log::warn(kObjetivoMenu, "no se pudo cambiar la pantalla completa: {}", r.error());
        }
    } else {
        log::warn(kObjetivoMenu, "elemento de menú desconocido: {}", nombre);
    }
}

}  // namespace

// Finds the level nearest to the current factor and moves from there, so a value outside the table
// works too: 1.2 is nearest to 1.25, and a step of 1 gives 1.5.
double paso_zoom(double actual, std::int8_t paso) {
    int cerca = 0;
    for (int k = 1; k < static_cast<int>(kNivelesZoom.size()); ++k) {
        // Strictly less, so on a tie the lower level stays.
        if (std::abs(kNivelesZoom[k] - actual) < std::abs(kNivelesZoom[cerca] - actual)) cerca = k;
    }
    // Holds at the ends: 2.0 plus a step remains 2.0.
    const int indice = std::clamp(cerca + paso, 0, static_cast<int>(kNivelesZoom.size()) - 1);
    return kNivelesZoom[static_cast<std::size_t>(indice)];
}

void manejar_evento_menu(armazon::App& app, const armazon::EventoMenu& evento) {
    const std::string_view id = evento.id;
    if (id.starts_with("tirk:")) {
        traer_ventana_al_frente(app);
        // Drops the five characters of "tirk:". Ids with neither prefix are ignored.
        const std::string nombre(id.substr(5));
        (void)emitir_a_ventana_o_avisar(app, etiqueta::kPrincipal, evento::kMenu,
                                        carga::menu(nombre), kObjetivoMenu,
                                        aviso_evento::menu(nombre));
    } else if (id.starts_with("app:")) {
        accion_nativa(app, id.substr(4));
    }
}

}  // namespace tirk
