// The tray icon as a status-notifier item through libayatana-appindicator: the desktop's panel
// shows it when a status-notifier host runs, and nowhere otherwise (setting it up still works).
// The menu is exported over dbusmenu. Hosts open that menu on a left click, so the icon's own
// "left click" is delivered on a middle click instead, through the item's secondary-activate
// target: a visible item inside the submenu of a hidden item, which no host shows. Hosts report
// no pointer entering the icon. The tooltip becomes the item's title: the library has no
// tooltip of its own. Turning the menu off on a left click is therefore recorded and answered
// with success, not refused: no host would honour it, and a refusal is a warning on every run.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "plataforma/gtk/motor_gtk.hpp"

namespace tirk::gtk {

namespace {

// The icon as a PNG under the runtime folder; a new name for every image, since hosts keep
// what they loaded under a name. Empty when it cannot be written.
std::string escribir_icono(const armazon::Imagen& imagen, armazon::IdBandeja id,
                           std::filesystem::path& carpeta) {
    if (imagen.ancho == 0 || imagen.alto == 0 ||
        imagen.rgba.size() != std::size_t{imagen.ancho} * imagen.alto * 4) {
        return {};
    }
    static unsigned serie = 0;
    carpeta = std::filesystem::path(g_get_user_runtime_dir()) /
              ("tirk-bandeja-" + std::to_string(::getpid()));
    std::error_code e;
    std::filesystem::create_directories(carpeta, e);
    if (e) return {};
    const std::string nombre = "tirk-" + std::to_string(id) + "-" + std::to_string(++serie);
    ObjetoG<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        imagen.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(imagen.ancho),
        static_cast<int>(imagen.alto), static_cast<int>(imagen.ancho * 4), nullptr, nullptr));
    if (!pixbuf) return {};
    const auto archivo = carpeta / (nombre + ".png");
    if (gdk_pixbuf_save(pixbuf.get(), archivo.c_str(), "png", nullptr, nullptr) == FALSE) return {};
    return nombre;
}

}  // namespace

void MotorGtk::poner_bandeja(armazon::IdBandeja id, BandejaGtk& b, bool con_menu) {
    const auto& d = b.descripcion;
    if (b.indicador == nullptr) {
        b.indicador = app_indicator_new(d.id.c_str(), "application-x-executable",
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_status(b.indicador, APP_INDICATOR_STATUS_ACTIVE);
    }
    app_indicator_set_title(b.indicador, d.tooltip.value_or("").c_str());
    if (d.icono && !(b.icono_puesto && *b.icono_puesto == *d.icono)) {
        std::filesystem::path carpeta;
        const auto nombre = escribir_icono(*d.icono, id, carpeta);
        // An image the tray cannot take is dropped without a word.
        if (!nombre.empty()) {
            // By its full path, not a theme path: without a host the library falls back to an
            // icon of its own, and that fallback crashes on a theme path it was given.
            const auto ruta = carpeta / (nombre + ".png");
            app_indicator_set_icon_full(b.indicador, ruta.c_str(),
                                        d.tooltip.value_or("").c_str());
            b.icono_puesto = d.icono;
        }
    }

    // A host reads the menu again after every rebuild and its item ids change with it, so a
    // tooltip that follows an upload's progress must leave the menu alone.
    if (!con_menu) return;
    GtkWidget* menu =
        d.menu ? construir_menu_gtk(*this, *d.menu, false, nullptr, nullptr) : gtk_menu_new();
    // The target of a middle click: inside a hidden item's submenu, so no host shows it.
    GtkWidget* oculto = gtk_menu_item_new_with_label("");
    GtkWidget* sub = gtk_menu_new();
    GtkWidget* objetivo = gtk_menu_item_new_with_label("");
    gtk_menu_shell_append(GTK_MENU_SHELL(sub), objetivo);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(oculto), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), oculto);
    gtk::conectar(objetivo, "activate", [this, id](GtkMenuItem*) {
        armazon::EventoBandeja evento;
        evento.tipo = armazon::TipoEventoBandeja::Clic;
        evento.boton = armazon::BotonRaton::Izquierdo;
        evento.estado = armazon::EstadoBoton::Arriba;
        auto it = bandejas_.find(id);
        if (it != bandejas_.end()) evento.id = it->second.descripcion.id;
        if (receptor() != nullptr) receptor()->al_evento_bandeja(id, evento);
    });
    gtk_widget_show_all(menu);
    gtk_widget_show(objetivo);
    gtk_widget_hide(oculto);
    // The library checks its target against each new menu by walking up from it, and the old
    // target's menu is attached to nothing: let go of it before the menu changes.
    app_indicator_set_secondary_activate_target(b.indicador, nullptr);
    app_indicator_set_menu(b.indicador, GTK_MENU(menu));
    app_indicator_set_secondary_activate_target(b.indicador, objetivo);
}

armazon::Res<armazon::IdBandeja> MotorGtk::crear_bandeja(
    const armazon::DescripcionBandeja& descripcion) {
    const armazon::IdBandeja id = siguiente_bandeja_++;
    auto& b = bandejas_[id];
    b.descripcion = descripcion;
    poner_bandeja(id, b);
    return id;
}

armazon::Hecho MotorGtk::cambiar_bandeja(armazon::IdBandeja id,
                                         const armazon::DescripcionBandeja& descripcion) {
    auto it = bandejas_.find(id);
    if (it == bandejas_.end()) return std::unexpected(std::string("tray icon not found"));
    const auto& antes = it->second.descripcion.menu;
    const bool mismo_menu = antes.has_value() == descripcion.menu.has_value() &&
                            (!antes || antes->mismo(*descripcion.menu));
    it->second.descripcion = descripcion;
    poner_bandeja(id, it->second, !mismo_menu);
    return {};
}

armazon::Res<std::optional<armazon::Rectangulo>> MotorGtk::rectangulo_bandeja(
    armazon::IdBandeja id) {
    if (!bandejas_.contains(id)) return std::unexpected(std::string("tray icon not found"));
    // A status-notifier item does not know where the host draws it.
    return std::optional<armazon::Rectangulo>();
}

void MotorGtk::rehacer_menus_bandeja() {
    for (auto& [id, b] : bandejas_) poner_bandeja(id, b);
}

}  // namespace tirk::gtk
