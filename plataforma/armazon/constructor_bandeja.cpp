/*
 * Collects a tray icon's description and handlers, then creates the icon on the main thread.
 * construir checks the id, ties the menu to the core, has the back end make the icon and records
 * it in the Nucleo, where the returned Bandeja finds it by internal id.
 */
#include <fmt/core.h>

#include "plataforma/armazon/bandeja.hpp"
#include "plataforma/armazon/nucleo.hpp"

namespace tirk::armazon {

ConstructorBandeja::ConstructorBandeja(std::string id) { descripcion_.id = std::move(id); }

ConstructorBandeja& ConstructorBandeja::tooltip(std::string texto) {
    descripcion_.tooltip = std::move(texto);
    return *this;
}
ConstructorBandeja& ConstructorBandeja::menu(Menu menu) {
    descripcion_.menu = std::move(menu);
    return *this;
}
ConstructorBandeja& ConstructorBandeja::menu_con_clic_izquierdo(bool si) {
    descripcion_.menu_con_clic_izquierdo = si;
    return *this;
}
ConstructorBandeja& ConstructorBandeja::icono(Imagen icono) {
    descripcion_.icono = std::move(icono);
    return *this;
}
ConstructorBandeja& ConstructorBandeja::al_evento_menu(AlEventoMenu manejador) {
    al_menu_ = std::move(manejador);
    return *this;
}
ConstructorBandeja& ConstructorBandeja::al_evento_icono(AlEventoBandeja manejador) {
    al_icono_ = std::move(manejador);
    return *this;
}

Res<Bandeja> ConstructorBandeja::construir(const App& app) {
    auto n = app.nucleo();
    return detalle::esperar_en_principal(*n, [&]() -> Res<Bandeja> {
        // Checked before the back end is called, so a duplicate id creates nothing.
        if (app.bandeja_por_id(descripcion_.id)) {
            return std::unexpected(
                fmt::format("a tray icon with id `{}` already exists", descripcion_.id));
        }
        if (descripcion_.menu) detalle::enlazar_menu(descripcion_.menu->raiz(), n);
        auto id = n->motor->crear_bandeja(descripcion_);
        if (!id) return std::unexpected(id.error());
        auto b = std::make_shared<detalle::DatosBandeja>();
        b->id = *id;
        // This copy is the starting point for every later change made through Bandeja.
        b->descripcion = descripcion_;
        // Moved only after the back end has succeeded, so a failed creation leaves the handlers in
        // the builder.
        b->al_icono = std::move(al_icono_);
        {
            std::scoped_lock bloqueo(n->mutex_ventanas);
            n->bandejas.emplace(*id, b);
        }
        // Unlike the icon handler, kept with this tray's data, the menu handler joins the
        // application's own list.
        if (al_menu_) app.al_evento_menu(std::move(al_menu_));
        return Bandeja(n, *id, descripcion_.id);
    });
}

}  // namespace tirk::armazon
