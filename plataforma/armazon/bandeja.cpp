/*
 * Changes and reads a tray icon that has already been created. Each setter passes a small edit to
 * cambiar_bandeja, which applies it on the main thread to a copy of the stored description and
 * keeps the copy only if the back end accepts it. The description lives in the shared Nucleo under
 * the internal id, so copies of a Bandeja see the same state.
 */
#include "plataforma/armazon/bandeja.hpp"

#include "plataforma/armazon/nucleo.hpp"

namespace tirk::armazon {

Bandeja::Bandeja(std::shared_ptr<detalle::Nucleo> nucleo, IdBandeja id_interno, std::string id)
    : nucleo_(std::move(nucleo)), id_interno_(id_interno), id_(std::move(id)) {}

namespace {

template <class F>
Hecho cambiar_bandeja(const std::shared_ptr<detalle::Nucleo>& n, IdBandeja id, F&& cambio) {
    return detalle::esperar_en_principal(*n, [&]() -> Hecho {
        // Sharing ownership keeps the entry alive once the lock is released, so the back end is
        // called without holding the mutex.
        std::shared_ptr<detalle::DatosBandeja> b;
        {
            std::scoped_lock bloqueo(n->mutex_ventanas);
            auto it = n->bandejas.find(id);
            if (it == n->bandejas.end()) return std::unexpected(std::string("tray icon not found"));
            b = it->second;
        }
        DescripcionBandeja nueva = b->descripcion;
        cambio(nueva);
        auto r = n->motor->cambiar_bandeja(id, nueva);
        if (r) {
            // menu() may read the description from another thread, hence the lock for this write.
            std::scoped_lock bloqueo(n->mutex_ventanas);
            b->descripcion = std::move(nueva);
        }
        return r;
    });
}

}  // namespace

Hecho Bandeja::fijar_tooltip(std::optional<std::string> texto) {
    return cambiar_bandeja(nucleo_, id_interno_,
                           [&](DescripcionBandeja& d) { d.tooltip = std::move(texto); });
}

Hecho Bandeja::fijar_menu(std::optional<Menu> menu) {
    // The menu is tied to the core before the back end receives it.
    if (menu) detalle::enlazar_menu(menu->raiz(), nucleo_);
    return cambiar_bandeja(nucleo_, id_interno_,
                           [&](DescripcionBandeja& d) { d.menu = std::move(menu); });
}

Hecho Bandeja::fijar_menu_con_clic_izquierdo(bool si) {
    return cambiar_bandeja(nucleo_, id_interno_,
                           [&](DescripcionBandeja& d) { d.menu_con_clic_izquierdo = si; });
}

Hecho Bandeja::fijar_icono(Imagen icono) {
    return cambiar_bandeja(nucleo_, id_interno_,
                           [&](DescripcionBandeja& d) { d.icono = std::move(icono); });
}

// Gives the last menu the back end accepted, without asking it; none means either no menu or no
// such icon.
std::optional<Menu> Bandeja::menu() const {
    std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
    auto it = nucleo_->bandejas.find(id_interno_);
    if (it == nucleo_->bandejas.end()) return std::nullopt;
    return it->second->descripcion.menu;
}

Res<std::optional<RectanguloLogico>> Bandeja::rectangulo() const {
    return detalle::esperar_en_principal(
        *nucleo_, [&] { return nucleo_->motor->rectangulo_bandeja(id_interno_); });
}

}  // namespace tirk::armazon
