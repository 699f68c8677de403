/*
 * Implements the window handle as a thin front over the shared application object and its back
 * end. What changes a window becomes a request value and goes through pedir; what reads its state
 * mostly goes through consultar, which runs on the main thread, and como then unpacks the typed
 * answer. The handle holds only an id and a label, so the window's record is looked up again at
 * each use and may be gone by then. The loading flag and the event handlers skip the main thread
 * and use the record under mutex_ventanas.
 */
#include "plataforma/armazon/ventana.hpp"

#include <fmt/core.h>

#include "comun/log.hpp"
#include "plataforma/armazon/nucleo.hpp"

namespace tirk::armazon {

namespace {

std::string sin_ventana(IdVentana id) { return fmt::format("window {} not found", id); }

}  // namespace

// Does not check that the window exists. The handle shares ownership of the application object, so
// it stays usable after its window is gone.
Ventana::Ventana(std::shared_ptr<detalle::Nucleo> nucleo, IdVentana id, std::string etiqueta)
    : nucleo_(std::move(nucleo)), id_(id), etiqueta_(std::move(etiqueta)) {}

App Ventana::app() const { return App(nucleo_); }

// Looks up by id, so a new window under the same label does not make an old handle valid again.
bool Ventana::existe() const { return nucleo_->datos(id_) != nullptr; }

// Chooses between posting and acting at once. An error from the back end reaches the caller only
// when the request is carried out directly; on the posted paths it is logged, and success means no
// more than that the event loop took the task.
Hecho Ventana::pedir(Peticion peticion) {
    // The tasks below capture these copies and not the handle, which may be destroyed before they
    // run.
    auto n = nucleo_;
    const IdVentana id = id_;
    if (std::holds_alternative<peticion::Cerrar>(peticion)) {
        // Posted even on the main thread: the caller finishes (and answers its page) first.
        if (!n->motor->publicar([n, id] {
                // Looked up when the task runs, not when it is posted: the window may have been
                // destroyed in between, and then there is nothing left to close.
                if (n->datos(id)) {
                    if (auto r = n->motor->pedir(id, peticion::Cerrar{}); !r) {
                        log::warn(detalle::kObjetivoApp, "close request for window {} failed: {}",
                                  id, r.error());
                    }
                }
            })) {
            return std::unexpected(std::string("the event loop is gone"));
        }
        return {};
    }
    // A destroyed window is forgotten when the back end reports it, not here.
    if (n->motor->es_hilo_principal()) {
        // On the main thread the caller learns at once that the window is gone.
        if (!n->datos(id)) return std::unexpected(sin_ventana(id));
        return n->motor->pedir(id, peticion);
    }
    // Moving the request is fine here, since the branch that uses it directly has already
    // returned.
    if (!n->motor->publicar([n, id, p = std::move(peticion)] {
            // A window that disappeared while the task was queued drops the request without a log
            // line; the caller was already told it succeeded.
            if (!n->datos(id)) return;
            if (auto r = n->motor->pedir(id, p); !r) {
                log::warn(detalle::kObjetivoApp, "request to window {} failed: {}", id, r.error());
            }
        })) {
        return std::unexpected(std::string("the event loop is gone"));
    }
    return {};
}

// These wrappers only build a request value, so the rules on threads and missing windows stay in
// pedir.
Hecho Ventana::mostrar() { return pedir(peticion::Mostrar{}); }
Hecho Ventana::ocultar() { return pedir(peticion::Ocultar{}); }
Hecho Ventana::minimizar() { return pedir(peticion::Minimizar{}); }
Hecho Ventana::desminimizar() { return pedir(peticion::Desminimizar{}); }
Hecho Ventana::maximizar() { return pedir(peticion::Maximizar{}); }
Hecho Ventana::desmaximizar() { return pedir(peticion::Desmaximizar{}); }
Hecho Ventana::enfocar() { return pedir(peticion::Enfocar{}); }
// Goes through the close request, which a handler may prevent, and is posted even from the main
// thread. destruir has neither step: on the main thread it is carried out before the call returns.
Hecho Ventana::cerrar() { return pedir(peticion::Cerrar{}); }
Hecho Ventana::destruir() { return pedir(peticion::Destruir{}); }
Hecho Ventana::fijar_pantalla_completa(bool activa) {
    return pedir(peticion::PantallaCompleta{activa});
}
Hecho Ventana::fijar_siempre_encima(bool activo) { return pedir(peticion::SiempreEncima{activo}); }
Hecho Ventana::fijar_saltar_barra_tareas(bool activo) {
    return pedir(peticion::SaltarBarraTareas{activo});
}
Hecho Ventana::fijar_titulo(std::string texto) { return pedir(peticion::Titulo{std::move(texto)}); }
Hecho Ventana::fijar_posicion(PosicionFisica posicion) {
    return pedir(peticion::Posicion{posicion});
}
Hecho Ventana::fijar_posicion_logica(PosicionLogica posicion) {
    return pedir(peticion::FijarPosicionLogica{posicion});
}
// Takes logical pixels, while the next method takes physical ones: at a scale factor of 1.5, 800 x
// 600 here is the same size as 1200 x 900 there.
Hecho Ventana::fijar_tamano_interior(TamanoLogico tamano) {
    return pedir(peticion::TamanoInterior{tamano});
}
Hecho Ventana::fijar_tamano_interior_fisico(TamanoFisico tamano) {
    return pedir(peticion::TamanoInteriorFisico{tamano});
}
Hecho Ventana::fijar_tamano_minimo(std::optional<TamanoLogico> tamano) {
    return pedir(peticion::TamanoMinimo{tamano});
}
Hecho Ventana::pedir_atencion(bool critica) { return pedir(peticion::Atencion{critica}); }
Hecho Ventana::fijar_decoraciones(bool activas) { return pedir(peticion::Decoraciones{activas}); }
Hecho Ventana::fijar_tema(std::optional<Tema> tema) { return pedir(peticion::FijarTema{tema}); }
Hecho Ventana::ocultar_menu() { return pedir(peticion::OcultarMenu{}); }
Hecho Ventana::fijar_zoom(double factor) { return pedir(peticion::Zoom{factor}); }
Hecho Ventana::navegar(std::string direccion) {
    return pedir(peticion::Navegar{std::move(direccion)});
}
Hecho Ventana::recargar() { return pedir(peticion::Recargar{}); }
Hecho Ventana::evaluar(std::string script) { return pedir(peticion::Evaluar{std::move(script)}); }
Hecho Ventana::fijar_icono_superpuesto(std::optional<Imagen> icono, std::int64_t cuenta) {
    return pedir(peticion::IconoSuperpuesto{std::move(icono), cuenta});
}
Hecho Ventana::quitar_efectos() { return pedir(peticion::QuitarEfectos{}); }
Hecho Ventana::pedir_fondo_difuminado() { return pedir(peticion::FondoDifuminado{}); }
Hecho Ventana::fijar_color_fondo(ColorRgba color) { return pedir(peticion::ColorFondo{color}); }
Hecho Ventana::fijar_color_fondo_webview(ColorRgba color) {
    return pedir(peticion::ColorFondoWebview{color});
}
Hecho Ventana::mostrar_menu_emergente(Menu menu, PosicionLogica posicion) {
    // Linked before the request, so that the nodes already know their application when the menu is
    // shown; the tree has to be read before the menu is moved away.
    detalle::enlazar_menu(menu.raiz(), nucleo_);
    return pedir(peticion::MenuEmergente{std::move(menu), posicion});
}

// The existence check and the query run in one task on the main thread. The lambda may capture by
// reference because this call waits for its answer; if it returned earlier, those references would
// dangle.
Res<ValorConsulta> Ventana::consultar(Consulta consulta) const {
    auto n = nucleo_;
    const IdVentana id = id_;
    return detalle::esperar_en_principal(*n, [&]() -> Res<ValorConsulta> {
        if (!n->datos(id)) return std::unexpected(sin_ventana(id));
        return n->motor->consultar(id, consulta);
    });
}

namespace {

// Narrows the answer to the one type the caller expects and passes a failed query's error on. The
// type must match exactly: a TamanoFisico answered to a bool question becomes an error, not a
// conversion.
template <class T>
Res<T> como(Res<ValorConsulta> valor) {
    if (!valor) return std::unexpected(valor.error());
    if (auto* t = std::get_if<T>(&*valor)) return std::move(*t);
    return std::unexpected(std::string("the back end answered another kind of value"));
}

}  // namespace

Res<bool> Ventana::es_visible() const { return como<bool>(consultar(Consulta::Visible)); }
Res<bool> Ventana::esta_minimizada() const { return como<bool>(consultar(Consulta::Minimizada)); }
Res<bool> Ventana::esta_maximizada() const { return como<bool>(consultar(Consulta::Maximizada)); }
Res<bool> Ventana::esta_en_pantalla_completa() const {
    return como<bool>(consultar(Consulta::PantallaCompleta));
}
Res<bool> Ventana::esta_enfocada() const { return como<bool>(consultar(Consulta::Enfocada)); }
Res<bool> Ventana::esta_decorada() const { return como<bool>(consultar(Consulta::Decorada)); }
Res<bool> Ventana::es_redimensionable() const {
    return como<bool>(consultar(Consulta::Redimensionable));
}
Res<PosicionFisica> Ventana::posicion_exterior() const {
    return como<PosicionFisica>(consultar(Consulta::PosicionExterior));
}
Res<TamanoFisico> Ventana::tamano_exterior() const {
    return como<TamanoFisico>(consultar(Consulta::TamanoExterior));
}
Res<TamanoFisico> Ventana::tamano_interior() const {
    return como<TamanoFisico>(consultar(Consulta::TamanoInterior));
}
Res<double> Ventana::factor_escala() const { return como<double>(consultar(Consulta::Escala)); }
// An empty optional is a successful answer with no monitor in it, which callers must tell apart
// from a failed query.
Res<std::optional<Monitor>> Ventana::monitor_actual() const {
    return como<std::optional<Monitor>>(consultar(Consulta::MonitorActual));
}
Res<std::string> Ventana::direccion() const {
    return como<std::string>(consultar(Consulta::Direccion));
}
// Reads the shell's own record and not the back end, so it does not wait for the main thread.
bool Ventana::cargando_pagina() const {
    // The shared pointer keeps the record alive even if the window is forgotten before the lock
    // below is taken.
    auto d = nucleo_->datos(id_);
    if (!d) return false;
    std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
    return d->cargando;
}

Res<std::string> Ventana::titulo() const { return como<std::string>(consultar(Consulta::Titulo)); }

// When the window is already gone the handler is dropped and the caller is not told; call existe
// first where that matters.
void Ventana::al_evento(AlEventoVentana manejador) {
    if (auto d = nucleo_->datos(id_)) {
        std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
        d->al_evento.push_back(std::move(manejador));
    }
}

// Runs on the main thread and waits, which is why the handler can be captured by reference and
// moved from inside the lambda.
Hecho Ventana::escuchar_fallo_proceso(AlFalloProceso manejador) {
    auto n = nucleo_;
    const IdVentana id = id_;
    return detalle::esperar_en_principal(*n, [&]() -> Hecho {
        auto d = n->datos(id);
        if (!d) return std::unexpected(sin_ventana(id));
        auto r = n->motor->escuchar_fallo_proceso(id);
        // Stored only once the back end agrees to listen, so a failed call leaves no handler
        // behind. Each further successful call adds one more handler and replaces none.
        if (r) d->al_fallo.push_back(std::move(manejador));
        return r;
    });
}

}  // namespace tirk::armazon
