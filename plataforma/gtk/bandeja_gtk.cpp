// The tray icon as a status-notifier item of our own on the session bus, with its menu exported
// over dbusmenu, registered with whichever watcher owns its name and again each time a watcher
// comes back. A host that honours ItemIsMenu calls Activate on a left click once the icon has
// stopped opening its menu that way; one that calls Activate regardless gets the menu popped up
// here while the menu still belongs on the left click. Hosts report no pointer entering the icon,
// and a status-notifier item does not know where it is drawn.
//
// Where no watcher runs (no panel of that kind, or no session bus at all), the icon goes into the
// older system tray as a GtkStatusIcon until a watcher appears; that one knows its place.
//
// Every point here is in logical pixels, GDK's own unit: hosts draw with the same toolkit scale
// as the program and pass their click points in it.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comun/archivo.hpp"
#include "comun/log.hpp"
#include "plataforma/gtk/motor_gtk.hpp"

namespace tirk::gtk {

namespace {

// Serves as both the bus name that vigilar follows and the interface that registrar calls, so the
// two cannot drift apart.
constexpr const char* kVigilante = "org.kde.StatusNotifierWatcher";
constexpr const char* kInterfazElemento = "org.kde.StatusNotifierItem";
constexpr const char* kInterfazMenu = "com.canonical.dbusmenu";

// GDBus answers for the item from this description: a method or property missing here is refused
// before llamada or leer runs. A new property therefore needs a line here and a branch in
// propiedad_elemento. publicar registers the first interface of the node, so the node has to keep
// the item's interface in that place.
constexpr const char* kXmlElemento = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The argument types here are what GDBus holds incoming calls to, and llamada_menu unpacks its
// parameters with format strings that match them. Change a signature in both places together,
// since g_variant_get with a format that does not fit its value is a programming error in GLib.
constexpr const char* kXmlMenu = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// The icon as a PNG under the runtime folder; a new name for every image, since hosts keep
// what they loaded under a name. Empty when it cannot be written.
std::string escribir_icono(const armazon::Imagen& imagen, armazon::IdBandeja id,
                           std::filesystem::path& carpeta) {
    // Counts through the whole process, not per icon, and goes up only once the folder is there.
    // If icon 3 writes the first image and icon 4 the second, the names are tirk-3-1 and tirk-4-2.
    static unsigned serie = 0;
    // The process id keeps two running instances from writing over each other's images. The caller
    // gets the folder through `carpeta` and publishes it as IconThemePath, the place where hosts
    // look up the bare name returned here.
    carpeta = std::filesystem::path(g_get_user_runtime_dir()) /
              ("tirk-bandeja-" + std::to_string(::getpid()));
    std::error_code e;
    crear_carpetas(carpeta, e);
    if (e) return {};
    const std::string nombre = "tirk-" + std::to_string(id) + "-" + std::to_string(++serie);
    // The pixbuf only borrows the image's pixels: no destroy function is given, and it is dropped
    // before this function returns, while `imagen` is still alive. Rows are packed, four bytes a
    // pixel, so a 22-pixel-wide image has a stride of 88.
    ObjetoG<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        imagen.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(imagen.ancho),
        static_cast<int>(imagen.alto), static_cast<int>(imagen.ancho * 4), nullptr, nullptr));
    if (!pixbuf) return {};
    const auto archivo = carpeta / (nombre + ".png");
    if (gdk_pixbuf_save(pixbuf.get(), archivo.c_str(), "png", nullptr, nullptr) == FALSE) return {};
    // The name goes back without ".png": IconName is looked up as a theme icon's name, and the
    // extension is no part of that.
    return nombre;
}

// Has to hold before any code here builds a pixbuf, since gdk_pixbuf_new_from_data trusts the size
// it is given and would read past a short buffer. The product is worked out in size_t, not in the
// type of the image's sides: 22 by 22 needs exactly 1936 bytes, and neither fewer nor more will
// do.
bool imagen_valida(const armazon::Imagen& imagen) {
    return imagen.ancho != 0 && imagen.alto != 0 &&
           imagen.rgba.size() == std::size_t{imagen.ancho} * imagen.alto * 4;
}

// dbusmenu reads "_" as the mark of a mnemonic; the program's texts have none.
std::string etiqueta_dbusmenu(const std::string& texto) {
    // Doubling makes the host draw one plain underscore: "a_b" goes out as "a__b". Every other
    // byte is copied as it is, so UTF-8 text comes through whole.
    std::string r;
    for (char c : texto) {
        r += c;
        if (c == '_') r += '_';
    }
    return r;
}

}  // namespace

// One tray icon's presence on the desktop. Lives on the main thread; D-Bus calls reach it there,
// since its objects are registered from the main context.
struct ElementoBandeja {
    // Set by poner_bandeja before the item is published or its menu built, since clicks go to the
    // program through this engine's receiver.
    MotorGtk* motor = nullptr;
    armazon::IdBandeja id = 0;
    GDBusConnection* bus = nullptr;  // the engine's, which outlives this
    // Built from the icon's id, so that several icons can share one connection: id 3 lives at
    // /StatusNotifierItem/3 with its menu at /StatusNotifierItem/3/Menu.
    std::string ruta;
    std::string ruta_menu;
    guint registro_elemento = 0;
    guint registro_menu = 0;
    guint vigilancia = 0;
    // Weak, since a strong pointer to itself would keep the item alive for good. registrar hands a
    // copy to its asynchronous call, whose answer may come after the icon is gone.
    std::weak_ptr<ElementoBandeja> propio;

    // What the item shows, as last published.
    std::string id_texto;
    std::string titulo;
    bool menu_con_clic_izquierdo = true;
    // A theme icon's name, shown until an image has been written to disk; escribir_icono's names
    // then replace it.
    std::string nombre_icono = "application-x-executable";
    std::string carpeta_icono;
    std::optional<armazon::Imagen> icono;

    // The exported menu: id 0 is the root; an item keeps its id for as long as it stays in the
    // menu, so that a host's click between a change and its next read still reaches it.
    struct Entrada {
        // Empty for the root alone, which stands for no item of the program's menu. propiedades
        // and elegir tell the root by this.
        std::optional<armazon::ElementoMenu> elemento;
        // Ids in the order the items are drawn. The map is sorted by id, which says nothing about
        // the menu's order once items have been moved or kept across a change.
        std::vector<gint32> hijos;
    };
    std::map<gint32, Entrada> entradas{{0, {}}};
    // Only ever goes up, through every rebuild. An id whose item has left the menu is not given
    // out again, so a late click on it finds no entry instead of a different item.
    gint32 ultimo_id = 0;
    // Goes up with every poner_menu and travels both in LayoutUpdated and in the GetLayout reply,
    // which lets a host tell whether the layout it holds is the latest.
    guint32 revision = 1;
    GtkWidget* menu_gtk = nullptr;  // a reference of our own, for the pop-ups

    // Made the first time it is needed and from then on only hidden or shown, so a non-null
    // pointer does not mean that it is on screen.
    GtkStatusIcon* respaldo = nullptr;
    // Where the host said the pointer was at its last click on the icon. A status-notifier item
    // is never told where it is drawn; the click point is the nearest thing to it. Hosts that
    // do not know send (0, 0).
    std::optional<armazon::PosicionLogica> punto;

    ~ElementoBandeja() {
        // The watch's callbacks hold a bare pointer to this object, so the watch must end with it,
        // as must the D-Bus registrations, which carry the same pointer.
        if (vigilancia != 0) g_bus_unwatch_name(vigilancia);
        if (registro_elemento != 0) g_dbus_connection_unregister_object(bus, registro_elemento);
        if (registro_menu != 0) g_dbus_connection_unregister_object(bus, registro_menu);
        if (menu_gtk != nullptr) {
            // Destroying takes the menu apart and drops the toolkit's own hold on it; the
            // reference taken in poner_menu is still ours and goes with `soltar`.
            gtk_widget_destroy(menu_gtk);
            ObjetoG<GtkWidget> soltar(menu_gtk);
        }
        ObjetoG<GtkStatusIcon> soltar_respaldo(respaldo);
    }

    // ---- What the icon tells the program ----

    void avisar(armazon::BotonRaton boton, armazon::PosicionLogica posicion) {
        // Hosts report a finished click in one call, while the program expects a press and a
        // release, so each click is told as the pair, in that order and at the same point. The
        // receiver is asked for again before each half, and without one the event is dropped.
        for (const auto estado : {armazon::EstadoBoton::Abajo, armazon::EstadoBoton::Arriba}) {
            armazon::EventoBandeja evento;
            evento.tipo = armazon::TipoEventoBandeja::Clic;
            evento.boton = boton;
            evento.estado = estado;
            evento.id = id_texto;
            evento.posicion = posicion;
            if (motor->receptor() != nullptr) motor->receptor()->al_evento_bandeja(id, evento);
        }
    }

    void mostrar_menu() {
        if (menu_gtk == nullptr) return;
        // Called from D-Bus, there is no pointer event to anchor the menu to: it opens under the
        // pointer.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_menu_popup(GTK_MENU(menu_gtk), nullptr, nullptr, nullptr, nullptr, 0,
                       gtk_get_current_event_time());
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    void activar(armazon::PosicionLogica posicion) {
        if (menu_con_clic_izquierdo) mostrar_menu();
        avisar(armazon::BotonRaton::Izquierdo, posicion);
    }

    // The one place where a menu click from the host turns into an action of the program. An id
    // that is gone, the root and a disabled item are ignored, because the host may be acting on a
    // layout it read before the last change.
    void elegir(gint32 id_entrada) {
        const auto it = entradas.find(id_entrada);
        if (it == entradas.end() || !it->second.elemento) return;
        const auto& e = *it->second.elemento;
        if (!e.activo() || motor->receptor() == nullptr) return;
        switch (e.tipo()) {
            case armazon::TipoElemento::Normal:
            case armazon::TipoElemento::Marcable:
                motor->receptor()->al_elegir_menu(armazon::EventoMenu{e.id()});
                break;
            case armazon::TipoElemento::Predefinido:
                // Of the predefined items only this one has an effect from the tray; the others
                // fall through without a word, as separators and submenus do in the default case.
                if (e.predefinido_tipo() == armazon::Predefinido::Salir)
                    motor->receptor()->al_pedir_salida(0);
                break;
            default:
                break;
        }
    }

    // ---- The item's properties ----

    GVariant* pixmaps() const {
        // Gives a list of at most one image, at its own size, and an empty list while no image has
        // been set; hosts then have IconName to go by.
        GVariantBuilder lista;
        g_variant_builder_init(&lista, G_VARIANT_TYPE("a(iiay)"));
        if (icono) {
            // ARGB, 32 bits a pixel, in network byte order.
            std::vector<guint8> argb(icono->rgba.size());
            // Moves the alpha byte from last to first: the pixel 10, 20, 30, 255 becomes 255, 10,
            // 20, 30. Writing single bytes in this order gives network order on any machine, with
            // no swapping of words.
            for (std::size_t i = 0; i + 3 < argb.size(); i += 4) {
                argb[i] = icono->rgba[i + 3];
                argb[i + 1] = icono->rgba[i];
                argb[i + 2] = icono->rgba[i + 1];
                argb[i + 3] = icono->rgba[i + 2];
            }
            // The array copies the bytes out of `argb`, which ends with this block. The @ in the
            // format takes the new array as it is, without unpacking it.
            g_variant_builder_add(
                &lista, "(ii@ay)", static_cast<gint32>(icono->ancho),
                static_cast<gint32>(icono->alto),
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
        }
        return g_variant_builder_end(&lista);
    }

    // Answers the host's reads from the fields as they stand now, which is why those who change a
    // field do so before they emit its signal. An unknown name gives null, and leer turns that
    // into a D-Bus error.
    GVariant* propiedad_elemento(const std::string& n) const {
        // A fresh value on each call: a new GVariant is floating and is taken over by whoever
        // receives it, so a single one could not be shared between answers.
        const auto vacio = [] { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); };
        if (n == "Category") return g_variant_new_string("ApplicationStatus");
        if (n == "Id") return g_variant_new_string(id_texto.c_str());
        if (n == "Title") return g_variant_new_string(titulo.c_str());
        if (n == "Status") return g_variant_new_string("Active");
        if (n == "WindowId") return g_variant_new_int32(0);
        if (n == "IconName") return g_variant_new_string(nombre_icono.c_str());
        if (n == "IconThemePath") return g_variant_new_string(carpeta_icono.c_str());
        if (n == "IconPixmap") return pixmaps();
        if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return vacio();
        if (n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName")
            return g_variant_new_string("");
        // The tooltip's structure is icon name, icon images, title and body. Only the title is
        // filled, so the program's text shows as the heading.
        if (n == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", vacio(), titulo.c_str(), "");
        if (n == "ItemIsMenu") return g_variant_new_boolean(menu_con_clic_izquierdo);
        if (n == "Menu") return g_variant_new_object_path(ruta_menu.c_str());
        return nullptr;
    }

    // ---- The menu's items ----

    // The properties of an entry that differ from dbusmenu's defaults, or only those named.
    GVariant* propiedades(gint32 id_entrada, const std::set<std::string>& nombres) const {
        // `id_entrada` must be in the map, since at() throws otherwise; llamada_menu checks ids
        // that come from outside, and those in `hijos` are entries by construction. An empty
        // `nombres` means every property, as dbusmenu has it.
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        const auto poner = [&](const char* clave, GVariant* valor) {
            if (nombres.empty() || nombres.contains(clave)) {
                g_variant_builder_add(&b, "{sv}", clave, valor);
            } else {
                // The value was already made by the caller and is still floating. Sinking it into
                // an owner that ends here frees it; just leaving it out would leak it.
                VarianteG descartar(g_variant_ref_sink(valor));
            }
        };
        const auto& entrada = entradas.at(id_entrada);
        // The root has no item behind it, yet it must say that it has children, as any submenu
        // does.
        if (!entrada.elemento) {
            poner("children-display", g_variant_new_string("submenu"));
            return g_variant_builder_end(&b);
        }
        const auto& e = *entrada.elemento;
        // Returns early: a separator has neither label nor state to show.
        if (e.tipo() == armazon::TipoElemento::Separador) {
            poner("type", g_variant_new_string("separator"));
            return g_variant_builder_end(&b);
        }
        poner("label", g_variant_new_string(etiqueta_dbusmenu(e.texto()).c_str()));
        // Only the departure from the default is sent: a host takes an item without this property
        // as enabled.
        if (!e.activo()) poner("enabled", g_variant_new_boolean(FALSE));
        if (e.tipo() == armazon::TipoElemento::Marcable) {
            poner("toggle-type", g_variant_new_string("checkmark"));
            poner("toggle-state", g_variant_new_int32(e.marcado() ? 1 : 0));
        }
        if (e.tipo() == armazon::TipoElemento::Submenu)
            poner("children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&b);
    }

    // (ia{sv}av): the entry and its children down to `profundidad` levels (-1: all).
    GVariant* disposicion(gint32 id_entrada, gint32 profundidad,
                          const std::set<std::string>& nombres) const {
        GVariantBuilder hijos;
        g_variant_builder_init(&hijos, G_VARIANT_TYPE("av"));
        // With a depth of 1 at the root, each child is built with 0, which gives its properties
        // and an empty list of children. A negative depth is passed on as -1 and so never reaches
        // the 0 that stops the descent; the menu's own depth ends it.
        if (profundidad != 0) {
            for (gint32 h : entradas.at(id_entrada).hijos) {
                g_variant_builder_add(
                    &hijos, "v", disposicion(h, profundidad < 0 ? -1 : profundidad - 1, nombres));
            }
        }
        // The builder is handed over by address for the "av" part, and g_variant_new ends it and
        // takes what it holds.
        return g_variant_new("(i@a{sv}av)", id_entrada, propiedades(id_entrada, nombres), &hijos);
    }

    // Rebuilds the exported tree and the GTK menu from the same description, so that a menu drawn
    // by the host and one popped up here show the same items. Without a menu only the root is
    // left, and the GTK menu is an empty one.
    void poner_menu(const std::optional<armazon::Menu>& menu) {
        // The old entries are set aside to look for ids to keep, and the map starts again with the
        // bare root; whatever the new menu does not claim goes when this function returns.
        auto anteriores = std::move(entradas);
        entradas = {{0, {}}};
        // A std::function, since the lambda has to call itself for the submenus. All levels share
        // one id space, and the search for an old entry goes over the whole former tree, not just
        // the same submenu.
        const std::function<void(gint32, const std::vector<armazon::ElementoMenu>&)> llenar =
            [&](gint32 padre, const std::vector<armazon::ElementoMenu>& lista) {
                for (const auto& e : lista) {
                    gint32 id_entrada = 0;
                    for (const auto& [k, a] : anteriores) {
                        // An old id is given to one item only. With two equal items under 1 and 2,
                        // the first new one takes 1; the second finds 1 already in the new map and
                        // takes 2. The root is passed over because it has no item.
                        if (a.elemento && a.elemento->mismo(e) && !entradas.contains(k)) {
                            id_entrada = k;
                            break;
                        }
                    }
                    // Zero is free to mean "none found", being the root's own id. If A is 1 and B
                    // is 2 and the new menu is B, C, A, then B keeps 2, C gets 3 and A keeps 1,
                    // and the root's children read 2, 3, 1.
                    if (id_entrada == 0) id_entrada = ++ultimo_id;
                    entradas[id_entrada].elemento = e;
                    entradas[padre].hijos.push_back(id_entrada);
                    if (e.tipo() == armazon::TipoElemento::Submenu) llenar(id_entrada, e.hijos());
                }
            };
        if (menu) llenar(0, menu->elementos());
        ++revision;
        // Sent once the map is complete, since a host answers it with GetLayout. Parent 0 names
        // the root: the whole tree is to be read again, however small the change.
        emitir(ruta_menu, kInterfazMenu, "LayoutUpdated", g_variant_new("(ui)", revision, 0));

        GtkWidget* nuevo =
            menu ? construir_menu_gtk(*motor, *menu, false, nullptr, nullptr) : gtk_menu_new();
        // A new widget comes with a floating reference; sinking it makes that reference ours,
        // which the later `soltar` gives back.
        g_object_ref_sink(nuevo);
        gtk_widget_show_all(nuevo);
        if (menu_gtk != nullptr) {
            gtk_widget_destroy(menu_gtk);
            ObjetoG<GtkWidget> soltar(menu_gtk);
        }
        menu_gtk = nuevo;
    }

    // Takes over `parametros`, which may be null for a signal without arguments. It is sunk before
    // the test for a bus, so that it is freed as well when there is no bus to send it on.
    void emitir(const std::string& en, const char* interfaz, const char* senal,
                GVariant* parametros) const {
        VarianteG propios(parametros != nullptr ? g_variant_ref_sink(parametros) : nullptr);
        if (bus == nullptr) return;
        g_dbus_connection_emit_signal(bus, nullptr, en.c_str(), interfaz, senal, propios.get(),
                                      nullptr);
    }

    // ---- Watcher and stand-in ----

    void registrar() {
        // Holds the item weakly while the call is out. If the icon is removed before the watcher
        // answers, lock() fails and the answer is dropped without touching it.
        auto vuelta = al_completar([debil = propio](GObject* fuente, GAsyncResult* resultado) {
            ErrorG error;
            VarianteG r(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), resultado, salida(error)));
            auto e = debil.lock();
            if (!e) return;
            if (!r) {
                log::warn(kObjetivo, "bandeja: el vigilante no registró el icono: {}",
                          error ? error->message : "");
                e->poner_respaldo(true);
                return;
            }
            e->poner_respaldo(false);
        });
        // Only the object path is sent. The connection is shared by all the icons, so its bus name
        // could not tell them apart, and the watcher can read the caller's name from the message
        // itself. The -1 stands for GDBus's default timeout.
        g_dbus_connection_call(bus, kVigilante, "/StatusNotifierWatcher", kVigilante,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", ruta.c_str()),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, vuelta.funcion,
                               vuelta.datos);
    }

    // May be called again in the state it is already in: hiding an icon that was never made does
    // nothing, and showing one again only refreshes it. The signals are connected just once, when
    // the icon is made.
    void poner_respaldo(bool visible) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (!visible) {
            if (respaldo != nullptr) gtk_status_icon_set_visible(respaldo, FALSE);
            return;
        }
        if (respaldo == nullptr) {
            respaldo = gtk_status_icon_new();
            // GTK's activate signal carries no point, so the click is reported at the middle of
            // the icon.
            gtk::conectar(respaldo, "activate",
                          [this](GtkStatusIcon*) { activar(centro_del_respaldo()); });
            gtk::conectar(respaldo, "popup-menu", [this](GtkStatusIcon*, guint, guint) {
                mostrar_menu();
                avisar(armazon::BotonRaton::Derecho, centro_del_respaldo());
            });
            gtk::conectar(
                respaldo, "button-release-event",
                [this](GtkStatusIcon*, GdkEventButton* evento) -> gboolean {
                    // Only the middle button is handled here. FALSE lets the other buttons go on
                    // to GTK's own handling, from which the two signals above come.
                    if (evento->button != 2) return FALSE;
                    avisar(armazon::BotonRaton::Central, {evento->x_root, evento->y_root});
                    return TRUE;
                });
        }
        // Filled before it is shown, so that it does not appear blank or with an old image.
        poner_en_respaldo();
        gtk_status_icon_set_visible(respaldo, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // Where the system tray put the stand-in icon, when it is shown in one.
    [[nodiscard]] std::optional<armazon::RectanguloLogico> lugar_del_respaldo() const {
        if (respaldo == nullptr) return std::nullopt;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GdkRectangle area{};
        // The order counts: the geometry is asked for only of an icon that is both set visible and
        // really embedded in a tray. In any other case `area` keeps its zeros and there is no
        // place to give.
        const bool hay = gtk_status_icon_get_visible(respaldo) != FALSE &&
                         gtk_status_icon_is_embedded(respaldo) != FALSE &&
                         gtk_status_icon_get_geometry(respaldo, nullptr, &area, nullptr) != FALSE;
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!hay || area.width <= 0 || area.height <= 0) return std::nullopt;
        return armazon::RectanguloLogico{static_cast<double>(area.x), static_cast<double>(area.y),
                                         static_cast<double>(area.width),
                                         static_cast<double>(area.height)};
    }

    [[nodiscard]] armazon::PosicionLogica centro_del_respaldo() const {
        const auto r = lugar_del_respaldo();
        if (!r) return {};
        return {r->x + r->ancho / 2, r->y + r->alto / 2};
    }

    void poner_en_respaldo() {
        if (respaldo == nullptr) return;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_tooltip_text(respaldo, titulo.c_str());
        gtk_status_icon_set_title(respaldo, titulo.c_str());
        if (icono) {
            const auto& i = *icono;
            ObjetoG<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
                i.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(i.ancho),
                static_cast<int>(i.alto), static_cast<int>(i.ancho * 4), nullptr, nullptr));
            // The status icon keeps a reference past this image's life: give it its own pixels.
            ObjetoG<GdkPixbuf> copia(pixbuf ? gdk_pixbuf_copy(pixbuf.get()) : nullptr);
            if (copia) gtk_status_icon_set_from_pixbuf(respaldo, copia.get());
        } else {
            // No image has been set yet, so the name is still the theme's and GTK can find it
            // there.
            gtk_status_icon_set_from_icon_name(respaldo, nombre_icono.c_str());
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    void vigilar() {
        struct Llamadas {
            static void aparece(GDBusConnection*, const gchar*, const gchar*, gpointer datos) {
                sin_propagar([datos] { static_cast<ElementoBandeja*>(datos)->registrar(); });
            }
            static void desaparece(GDBusConnection*, const gchar*, gpointer datos) {
                sin_propagar(
                    [datos] { static_cast<ElementoBandeja*>(datos)->poner_respaldo(true); });
            }
        };
        // The callbacks come from the main loop, not from inside this call, so poner_bandeja has
        // finished filling in the title and icon by the time the item is registered.
        vigilancia = g_bus_watch_name_on_connection(bus, kVigilante, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                    &Llamadas::aparece, &Llamadas::desaparece, this,
                                                    nullptr);
    }

    // ---- D-Bus objects ----

    static void llamada(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaz,
                        const gchar* metodo, GVariant* p, GDBusMethodInvocation* invocacion,
                        gpointer datos) {
        sin_propagar([&] {
            auto* e = static_cast<ElementoBandeja*>(datos);
            // One table of functions serves the item and its menu, and the interface's name tells
            // them apart; whatever is not the item's belongs to the menu.
            if (std::string(interfaz) == kInterfazElemento) {
                e->llamada_elemento(metodo, p, invocacion);
            } else {
                e->llamada_menu(metodo, p, invocacion);
            }
        });
    }

    static GVariant* leer(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaz,
                          const gchar* nombre, GError** error, gpointer datos) {
        // GDBus wants either a value or null with `error` set, never null alone, so each name that
        // no branch knows ends in the error below.
        return sin_propagar([&]() -> GVariant* {
            const auto* e = static_cast<const ElementoBandeja*>(datos);
            const std::string n = nombre;
            GVariant* v = nullptr;
            if (std::string(interfaz) == kInterfazElemento) {
                v = e->propiedad_elemento(n);
            } else if (n == "Version") {
                // The version of the dbusmenu protocol, not of the menu; changes of the menu are
                // counted in `revision`.
                v = g_variant_new_uint32(3);
            } else if (n == "TextDirection") {
                v = g_variant_new_string(
                    gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL ? "rtl" : "ltr");
            } else if (n == "Status") {
                v = g_variant_new_string("normal");
            } else if (n == "IconThemePath") {
                v = g_variant_new_strv(nullptr, 0);
            }
            if (v == nullptr)
                g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "%s", nombre);
            return v;
        });
    }

    void llamada_elemento(const std::string& metodo, GVariant* p,
                          GDBusMethodInvocation* invocacion) {
        // Answered first: what a click starts may take its time, and the host waits on none of it.
        g_dbus_method_invocation_return_value(invocacion, nullptr);
        // Must come before the point is read: Scroll carries a number and a string, which the
        // "(ii)" below would not fit.
        if (metodo == "Scroll") return;
        gint32 x = 0;
        gint32 y = 0;
        g_variant_get(p, "(ii)", &x, &y);
        const armazon::PosicionLogica donde{static_cast<double>(x), static_cast<double>(y)};
        // A (0, 0) leaves the last real point in place, so one click from a host that does not
        // know the position does not erase what rectangulo_bandeja goes by.
        if (x != 0 || y != 0) punto = donde;
        if (metodo == "Activate") {
            activar(donde);
        } else if (metodo == "SecondaryActivate") {
            avisar(armazon::BotonRaton::Central, donde);
        } else if (metodo == "ContextMenu") {
            mostrar_menu();
            avisar(armazon::BotonRaton::Derecho, donde);
        }
    }

    // Gives the set that propiedades filters by. The strings are only borrowed from `lista`, so
    // they are copied into the set, which may then outlive it.
    static std::set<std::string> nombres_de(GVariant* lista) {
        std::set<std::string> nombres;
        GVariantIter it;
        g_variant_iter_init(&it, lista);
        const gchar* n = nullptr;
        while (g_variant_iter_next(&it, "&s", &n)) nombres.emplace(n);
        return nombres;
    }

    void llamada_menu(const std::string& metodo, GVariant* p, GDBusMethodInvocation* invocacion) {
        // Sends the call's one reply, so whoever uses it returns at once: an invocation must be
        // answered exactly once, and a second answer would act on one already given up.
        const auto desconocido = [&](gint32 id_entrada) {
            g_dbus_method_invocation_return_error(invocacion, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS, "no menu entry %d",
                                                  id_entrada);
        };
        if (metodo == "GetLayout") {
            gint32 padre = 0;
            gint32 profundidad = -1;
            GVariant* crudo = nullptr;
            g_variant_get(p, "(ii@as)", &padre, &profundidad, &crudo);
            // The @ in the format hands out a reference of our own, and this owner gives it back
            // on every way out, the early return below included.
            const VarianteG nombres(crudo);
            // Checked here because disposicion uses at(), which would throw on an id the host
            // remembers from an older menu.
            if (!entradas.contains(padre)) return desconocido(padre);
            g_dbus_method_invocation_return_value(
                invocacion,
                g_variant_new("(u@(ia{sv}av))", revision,
                              disposicion(padre, profundidad, nombres_de(nombres.get()))));
        } else if (metodo == "GetGroupProperties") {
            GVariant* ids_crudo = nullptr;
            GVariant* nombres_crudo = nullptr;
            g_variant_get(p, "(@ai@as)", &ids_crudo, &nombres_crudo);
            // Must outlive the loop below: `lista` points straight into this array's memory.
            const VarianteG ids(ids_crudo);
            const VarianteG nombres(nombres_crudo);
            const auto filtro = nombres_de(nombres.get());
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
            gsize n = 0;
            const auto* lista = static_cast<const gint32*>(
                g_variant_get_fixed_array(ids.get(), &n, sizeof(gint32)));
            for (gsize i = 0; i < n; ++i) {
                // An id that has left the menu is passed over rather than failing the whole call,
                // so the host still gets the properties of the rest.
                if (entradas.contains(lista[i]))
                    g_variant_builder_add(&b, "(i@a{sv})", lista[i], propiedades(lista[i], filtro));
            }
            g_dbus_method_invocation_return_value(invocacion, g_variant_new("(a(ia{sv}))", &b));
        } else if (metodo == "GetProperty") {
            gint32 id_entrada = 0;
            const gchar* nombre = nullptr;
            g_variant_get(p, "(i&s)", &id_entrada, &nombre);
            if (!entradas.contains(id_entrada)) return desconocido(id_entrada);
            // Reuses the filtered dictionary with a single name, so a property is worked out in
            // one place whether it is asked for alone or in a group. The result is floating and
            // has to be sunk before this owner can hold it.
            VarianteG todas(g_variant_ref_sink(propiedades(id_entrada, {nombre})));
            VarianteG valor(g_variant_lookup_value(todas.get(), nombre, nullptr));
            if (!valor) return desconocido(id_entrada);
            g_dbus_method_invocation_return_value(invocacion, g_variant_new("(v)", valor.get()));
        } else if (metodo == "Event") {
            gint32 id_entrada = 0;
            const gchar* evento = nullptr;
            g_variant_get(p, "(i&svu)", &id_entrada, &evento, nullptr, nullptr);
            if (!entradas.contains(id_entrada)) return desconocido(id_entrada);
            const bool clic = std::string(evento) == "clicked";
            // The host is answered before the choice is carried out, so it does not wait on
            // whatever the program does with it. Events other than "clicked", such as a submenu
            // opening, are acknowledged and nothing more.
            g_dbus_method_invocation_return_value(invocacion, nullptr);
            if (clic) elegir(id_entrada);
        } else if (metodo == "EventGroup") {
            GVariantIter* eventos = nullptr;
            g_variant_get(p, "(a(isvu))", &eventos);
            GVariantBuilder errores;
            g_variant_builder_init(&errores, G_VARIANT_TYPE("ai"));
            // Clicks are gathered and carried out only after the reply. Acting inside the loop
            // could rebuild the menu halfway through, and the remaining ids would then be checked
            // against another menu than the first ones.
            std::vector<gint32> clics;
            gint32 id_entrada = 0;
            const gchar* evento = nullptr;
            while (
                g_variant_iter_loop(eventos, "(i&svu)", &id_entrada, &evento, nullptr, nullptr)) {
                if (!entradas.contains(id_entrada)) {
                    // Ids not in the menu go back to the host as errors, while the other events of
                    // the same group are still handled.
                    g_variant_builder_add(&errores, "i", id_entrada);
                } else if (std::string(evento) == "clicked") {
                    clics.push_back(id_entrada);
                }
            }
            g_variant_iter_free(eventos);
            g_dbus_method_invocation_return_value(invocacion, g_variant_new("(ai)", &errores));
            // elegir looks each id up anew, so a click whose item went away because of an earlier
            // one in the group is ignored.
            for (gint32 c : clics) elegir(c);
        } else if (metodo == "AboutToShow") {
            // Every change is announced with LayoutUpdated as it happens.
            g_dbus_method_invocation_return_value(invocacion, g_variant_new("(b)", FALSE));
        } else if (metodo == "AboutToShowGroup") {
            g_dbus_method_invocation_return_value(
                invocacion,
                g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                              g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        }
    }

    // False when the session bus would not take the objects.
    bool publicar() {
        // Static because GDBus uses the table for as long as the objects are registered. The null
        // is the setter: every property declared above is read-only.
        static const GDBusInterfaceVTable kTabla{&llamada, &leer, nullptr, {}};
        const auto registrar_objeto = [&](const char* xml, const std::string& en) -> guint {
            ErrorG error;
            GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(xml, salida(error));
            if (nodo == nullptr) return 0;
            // GDBus keeps its own reference to the interface's description, so the node can be
            // released right after. `this` goes along as bare user data with no function to free
            // it.
            const guint r = g_dbus_connection_register_object(
                bus, en.c_str(), nodo->interfaces[0], &kTabla, this, nullptr, salida(error));
            g_dbus_node_info_unref(nodo);
            if (r == 0) {
                log::warn(kObjetivo, "bandeja: no se pudo publicar {}: {}", en,
                          error ? error->message : "");
            }
            return r;
        };
        registro_elemento = registrar_objeto(kXmlElemento, ruta);
        registro_menu = registrar_objeto(kXmlMenu, ruta_menu);
        return registro_elemento != 0 && registro_menu != 0;
    }
};

// Brings the icon on the desktop in line with its stored description, making it first if needed.
// Fields are compared with what was last published and signals go out only for what differs,
// except for the menu, which is rebuilt whenever `con_menu` says so.
void MotorGtk::poner_bandeja(armazon::IdBandeja id, BandejaGtk& b, bool con_menu) {
    const auto& d = b.descripcion;
    if (!b.elemento) {
        auto e = std::make_shared<ElementoBandeja>();
        e->propio = e;
        e->motor = this;
        e->id = id;
        e->id_texto = d.id;
        e->ruta = "/StatusNotifierItem/" + std::to_string(id);
        e->ruta_menu = e->ruta + "/Menu";
        if (auto bus = bus_sesion()) {
            e->bus = *bus;
            if (!e->publicar()) e->bus = nullptr;
        }
        b.elemento = e;
        // Comes before the watch, so that the menu is in place for the first host that asks for
        // it.
        e->poner_menu(d.menu);
        if (e->bus != nullptr) {
            e->vigilar();
        } else {
            e->poner_respaldo(true);
        }
        // The menu has just been built; leaving this set would build it a second time below.
        con_menu = false;
    }
    auto& e = *b.elemento;

    const std::string titulo = d.tooltip.value_or("");
    if (titulo != e.titulo) {
        // Stored before the signals, as a host answers them by reading the property again. Two
        // signals go out because both Title and ToolTip carry this text.
        e.titulo = titulo;
        e.emitir(e.ruta, kInterfazElemento, "NewTitle", nullptr);
        e.emitir(e.ruta, kInterfazElemento, "NewToolTip", nullptr);
    }
    if (d.menu_con_clic_izquierdo != e.menu_con_clic_izquierdo) {
        e.menu_con_clic_izquierdo = d.menu_con_clic_izquierdo;
        GVariantBuilder cambios;
        g_variant_builder_init(&cambios, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&cambios, "{sv}", "ItemIsMenu",
                              g_variant_new_boolean(e.menu_con_clic_izquierdo));
        e.emitir(e.ruta, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                 g_variant_new("(sa{sv}@as)", kInterfazElemento, &cambios,
                               g_variant_new_strv(nullptr, 0)));
        // The item's interface has no signal of its own for this property. Panels that keep
        // what they read of the item (Xfce's) read it all again only on a signal that says
        // something they draw has changed, and take NewStatus for the status it carries alone:
        // the tooltip's signal is the one that changes nothing on a panel that re-reads less.
        e.emitir(e.ruta, kInterfazElemento, "NewToolTip", nullptr);
    }
    // An image the tray cannot take is dropped without a word.
    if (d.icono && imagen_valida(*d.icono) && !(b.icono_puesto && *b.icono_puesto == *d.icono)) {
        // Reached only for a usable image that differs from the last one put up, so a change of
        // the tooltip alone writes no new file. A description without an image leaves the present
        // icon as it is.
        std::filesystem::path carpeta;
        const auto nombre = escribir_icono(*d.icono, id, carpeta);
        // If the file could not be written, name and folder stay as they were, still matching each
        // other, and the new pixels go out through IconPixmap alone.
        if (!nombre.empty()) {
            e.nombre_icono = nombre;
            e.carpeta_icono = carpeta.string();
        }
        e.icono = d.icono;
        // Remembered even when the file failed, so the same image is not tried again at every
        // later change.
        b.icono_puesto = d.icono;
        e.emitir(e.ruta, kInterfazElemento, "NewIcon", nullptr);
    }
    e.poner_en_respaldo();

    // A host reads the menu again after every rebuild, so a tooltip that follows an upload's
    // progress must leave the menu alone.
    if (con_menu) e.poner_menu(d.menu);
}

armazon::Res<armazon::IdBandeja> MotorGtk::crear_bandeja(
    const armazon::DescripcionBandeja& descripcion) {
    // Ids are handed out by a counter and stored as the key; the same number goes into the item's
    // object path and its image names.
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
    // Refers into the stored description, so the comparison has to be finished before that
    // description is overwritten below.
    const auto& antes = it->second.descripcion.menu;
    // The same when both have no menu, or when both have one and mismo finds them alike. The first
    // test also covers the dereference: once `antes` is set, the new menu is known to be there.
    const bool mismo_menu = antes.has_value() == descripcion.menu.has_value() &&
                            (!antes || antes->mismo(*descripcion.menu));
    it->second.descripcion = descripcion;
    poner_bandeja(id, it->second, !mismo_menu);
    return {};
}

armazon::Res<std::optional<armazon::RectanguloLogico>> MotorGtk::rectangulo_bandeja(
    armazon::IdBandeja id) {
    // Three outcomes: an error for an unknown id, an empty value for an icon whose place is not
    // known, and a rectangle. A real place from the system tray is preferred over the click point.
    auto it = bandejas_.find(id);
    if (it == bandejas_.end()) return std::unexpected(std::string("tray icon not found"));
    const auto& elemento = it->second.elemento;
    if (elemento == nullptr) return std::optional<armazon::RectanguloLogico>();
    if (auto lugar = elemento->lugar_del_respaldo()) return lugar;
    // A status-notifier item is never told where the host draws it: the point of the click
    // that opened the panel, as the host gave it, stands for the icon.
    if (elemento->punto) {
        // One pixel by one at the click, so code that places a window against the icon gets a
        // rectangle that is not empty. After a click at 1200, 8 it is 1200, 8, 1, 1.
        return std::optional(
            armazon::RectanguloLogico{elemento->punto->x, elemento->punto->y, 1, 1});
    }
    return std::optional<armazon::RectanguloLogico>();
}

// Runs every icon through poner_bandeja again with the description it already has, so titles and
// images that have not changed send no signals.
void MotorGtk::rehacer_menus_bandeja() {
    for (auto& [id, b] : bandejas_) poner_bandeja(id, b);
}

}  // namespace tirk::gtk
