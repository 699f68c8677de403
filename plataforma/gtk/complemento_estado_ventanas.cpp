// The window-state plug-in: the saved states are read at start, a window is restored when it
// is built, and every window is saved as last seen at exit.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "comun/archivo.hpp"
#include "comun/log.hpp"
#include "plataforma/gtk/complementos_gtk.hpp"

namespace tirk::gtk {

namespace {

// A point of the title bar, this far right of and below the window's outer top-left corner: a
// saved place is restored only when that point lies on some screen, so that the user can grab
// the window there and move it, which a corner alone on a screen's edge would not allow.
constexpr std::int64_t kAsideroX = 40;
constexpr std::int64_t kAsideroY = 20;

}  // namespace

armazon::Hecho EstadoVentanasGtk::iniciar(armazon::App& app) {
    app_ = app.debil();
    auto carpeta = app.carpeta_datos();
    if (!carpeta) return {};
    auto texto = leer_acotado(*carpeta / ajustes_.archivo, kTopeArchivoEstado);
    if (!texto) return {};
    std::scoped_lock bloqueo(mutex_);
    guardados_ = leer_estados(*texto);
    return {};
}

bool EstadoVentanasGtk::excluida(const std::string& etiqueta) const {
    return std::ranges::find(ajustes_.excluidas, etiqueta) != ajustes_.excluidas.end();
}

void EstadoVentanasGtk::tomar(armazon::Ventana& v) {
    auto tamano = v.tamano_interior();
    auto posicion = v.posicion_exterior();
    auto maximizada = v.esta_maximizada();
    auto completa = v.esta_en_pantalla_completa();
    auto visible = v.es_visible();
    auto decorada = v.esta_decorada();
    if (!tamano || !posicion || !maximizada || !completa || !visible || !decorada) return;
    std::scoped_lock bloqueo(mutex_);
    EstadoVentana& guardado = guardados_[v.etiqueta()];
    EstadoVentana actual;
    actual.ancho = tamano->ancho;
    actual.alto = tamano->alto;
    actual.x = posicion->x;
    actual.y = posicion->y;
    // Where the window goes back to when it is restored: the last place it had as a plain
    // window.
    const bool plana = !*maximizada && !*completa;
    actual.x_previa = plana ? posicion->x : guardado.x_previa;
    actual.y_previa = plana ? posicion->y : guardado.y_previa;
    actual.maximizada = *maximizada;
    actual.pantalla_completa = *completa;
    actual.visible = *visible;
    actual.decorada = *decorada;
    guardado = mezclar(guardado, actual, ajustes_.banderas);
}

void EstadoVentanasGtk::al_crear_ventana(armazon::Ventana& v) {
    if (excluida(v.etiqueta())) return;
    std::optional<EstadoVentana> e;
    {
        std::scoped_lock bloqueo(mutex_);
        if (auto it = guardados_.find(v.etiqueta()); it != guardados_.end()) e = it->second;
    }
    const std::uint32_t b = ajustes_.banderas;
    if (e) {
        using namespace armazon;
        if ((b & kEstadoTamano) != 0 && e->ancho > 0 && e->alto > 0) {
            (void)v.fijar_tamano_interior_fisico({e->ancho, e->alto});
        }
        if ((b & kEstadoPosicion) != 0) {
            const bool plana = !e->maximizada && !e->pantalla_completa;
            const PosicionFisica p =
                plana ? PosicionFisica{e->x, e->y} : PosicionFisica{e->x_previa, e->y_previa};
            // A place on a screen that is no longer there is not restored.
            auto app = app_.fuerte();
            auto lista = app ? app->monitores() : Res<std::vector<Monitor>>(std::vector<Monitor>{});
            const bool en_pantalla = lista && std::ranges::any_of(*lista, [&](const Monitor& m) {
                                         const std::int64_t x = p.x + kAsideroX;
                                         const std::int64_t y = p.y + kAsideroY;
                                         return x >= m.posicion.x && y >= m.posicion.y &&
                                                x < std::int64_t{m.posicion.x} + m.tamano.ancho &&
                                                y < std::int64_t{m.posicion.y} + m.tamano.alto;
                                     });
            if (en_pantalla) (void)v.fijar_posicion(p);
        }
        if ((b & kEstadoDecoraciones) != 0) (void)v.fijar_decoraciones(e->decorada);
        if ((b & kEstadoMaximizada) != 0 && e->maximizada) (void)v.maximizar();
        if ((b & kEstadoPantallaCompleta) != 0 && e->pantalla_completa) {
            (void)v.fijar_pantalla_completa(true);
        }
        if ((b & kEstadoVisible) != 0 && !e->visible) (void)v.ocultar();
    }
    std::weak_ptr<EstadoVentanasGtk> debil = weak_from_this();
    v.al_evento([debil](armazon::Ventana& w, const armazon::EventoVentana& evento) {
        auto yo = debil.lock();
        if (!yo) return;
        if (std::holds_alternative<armazon::evento_ventana::Movida>(evento) ||
            std::holds_alternative<armazon::evento_ventana::Redimensionada>(evento)) {
            yo->tomar(w);
        }
    });
}

armazon::Hecho EstadoVentanasGtk::guardar() {
    auto fuerte = app_.fuerte();
    if (!fuerte) return {};
    const armazon::App app = std::move(*fuerte);
    for (auto& v : app.ventanas()) {
        if (!excluida(v.etiqueta())) tomar(v);
    }
    auto carpeta = app.carpeta_datos();
    if (!carpeta) return std::unexpected(carpeta.error());
    std::error_code e;
    crear_carpetas(*carpeta, e);
    if (e) return std::unexpected(e.message());
    std::string texto;
    {
        std::scoped_lock bloqueo(mutex_);
        texto = escribir_estados(guardados_);
    }
    if (auto r = escribir_atomico(*carpeta / ajustes_.archivo, texto); !r) {
        return std::unexpected(r.error().message());
    }
    return {};
}

void EstadoVentanasGtk::al_evento(armazon::App&, const armazon::EventoEjecucion& evento) {
    if (evento.tipo() != armazon::EventoEjecucion::Tipo::Salida) return;
    if (auto r = guardar(); !r) {
        log::warn(armazon::kObjetivoVentana, "estado de las ventanas: no se pudo guardar: {}",
                  r.error());
    }
}

}  // namespace tirk::gtk
