// The real program against stand-ins for the desktop's services on the case's own session bus:
// the notification server its toasts go to and whose clicks come back to the page, and the
// status-notifier watcher its tray item registers with, driven the way a panel drives it; and
// against a release server, whose update it installs over its own executable.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/apoyo/entorno.hpp"
#include "tests/apoyo/falso.hpp"
#include "tests/descargas/servidor.hpp"
#include "tests/e2e/banco.hpp"

namespace tirk::extremo {
namespace {

namespace fs = std::filesystem;

constexpr auto kArranque = 60s;
constexpr auto kPlazo = 20s;
constexpr const char* kIdentificador = "chat.tirk.cliente.pruebas";
constexpr const char* kCanal = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kMensaje = "6a2f41a3-c54c-4ce8-82d2-0324e1c32e22";

struct LiberarVariante {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variante = std::unique_ptr<GVariant, LiberarVariante>;

// One of the stand-ins of tests/falsos, running while the object lives, once it owns its name.
using prueba::Falso;

// The case's session bus, as any other client of it.
class Bus {
  public:
    Bus() : conexion_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        if (conexion_ == nullptr) throw std::runtime_error("sin bus de sesión");
    }
    ~Bus() { g_object_unref(conexion_); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // The reply, or null with the error as a test failure.
    Variante llamar(const std::string& destino, const std::string& ruta, const char* interfaz,
                    const char* metodo, GVariant* parametros, const char* tipo) const {
        GError* error = nullptr;
        Variante r(g_dbus_connection_call_sync(conexion_, destino.c_str(), ruta.c_str(), interfaz,
                                               metodo, parametros,
                                               tipo ? G_VARIANT_TYPE(tipo) : nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error));
        if (!r) {
            ADD_FAILURE() << interfaz << "." << metodo << ": " << error->message;
            g_error_free(error);
        }
        return r;
    }

    // A property's value, unwrapped.
    Variante propiedad(const std::string& destino, const std::string& ruta, const char* interfaz,
                       const char* nombre) const {
        auto r = llamar(destino, ruta, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", interfaz, nombre), "(v)");
        if (!r) return r;
        GVariant* valor = nullptr;
        g_variant_get(r.get(), "(v)", &valor);
        return Variante(valor);
    }

  private:
    GDBusConnection* conexion_;
};

std::string texto(const Variante& v) {
    return v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)
               ? g_variant_get_string(v.get(), nullptr)
               : std::string("<no es texto>");
}

// The values of an a{sv}, printed the way GVariant prints them ('text', true, 1).
std::map<std::string, std::string> impresas(GVariantIter* diccionario) {
    std::map<std::string, std::string> valores;
    const gchar* clave = nullptr;
    GVariant* valor = nullptr;
    while (g_variant_iter_loop(diccionario, "{&sv}", &clave, &valor)) {
        gchar* impreso = g_variant_print(valor, FALSE);
        valores[clave] = impreso;
        g_free(impreso);
    }
    return valores;
}

class ExtremoEscritorio : public ::testing::Test {
  protected:
    Servicio servicio{kAnfitrion, kPuerto};
    Carpeta carpeta;
    Bus bus;

    std::unique_ptr<Programa> arrancar(const fs::path& ejecutable = {}) {
        servicio.arrancar();
        return std::make_unique<Programa>(carpeta, std::vector<std::string>{}, "programa",
                                          ejecutable);
    }
    std::unique_ptr<Programa> arrancar_hasta_lista(const fs::path& ejecutable = {}) {
        auto p = arrancar(ejecutable);
        EXPECT_TRUE(servicio.esperar("lista", kArranque)) << p->salida();
        return p;
    }

    // Runs a command from the service page; its answer, or the rejection's text as a failure.
    Json invocar(const std::string& comando, const Json& args) {
        const auto desde = servicio.cuantos();
        servicio.ordenar({{"tipo", "invocar"}, {"comando", comando}, {"args", args}});
        const auto r =
            servicio.esperar(std::vector<std::string>{"permitido", "rechazado"}, kPlazo, desde);
        if (!r) {
            ADD_FAILURE() << comando << " sin respuesta";
            return nullptr;
        }
        EXPECT_EQ((*r)["tipo"], "permitido") << r->dump();
        return (*r)["datos"].value("respuesta", Json());
    }
};

// --- Notifications ---

// One Notify as the fake server recorded it.
struct Notificacion {
    guint32 id = 0;
    std::string app, titulo, cuerpo;
    std::vector<std::string> acciones;
    std::map<std::string, std::string> pistas;
    gint32 expira = 0;
    std::string icono;
};

class ExtremoAvisos : public ExtremoEscritorio {
  protected:
    Falso servidor{{TIRK_FALSO_AVISOS, "actions,inline-reply,body-markup"}};

    Variante controlar(const char* metodo, GVariant* parametros, const char* tipo) {
        return bus.llamar("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                          "chat.tirk.prueba.Control", metodo, parametros, tipo);
    }

    std::vector<Notificacion> notificaciones() {
        std::vector<Notificacion> lista;
        const auto r = controlar("Notificaciones", nullptr, "(a(ususssasa{sv}i))");
        if (!r) return lista;
        GVariantIter* filas = nullptr;
        g_variant_get(r.get(), "(a(ususssasa{sv}i))", &filas);
        const gchar *app = nullptr, *icono = nullptr, *titulo = nullptr, *cuerpo = nullptr;
        guint32 id = 0, reemplaza = 0;
        GVariantIter* acciones = nullptr;
        GVariantIter* pistas = nullptr;
        gint32 expira = 0;
        while (g_variant_iter_loop(filas, "(u&su&s&s&sasa{sv}i)", &id, &app, &reemplaza, &icono,
                                   &titulo, &cuerpo, &acciones, &pistas, &expira)) {
            Notificacion n{id, app, titulo, cuerpo, {}, {}, expira, icono};
            const gchar* accion = nullptr;
            while (g_variant_iter_loop(acciones, "&s", &accion)) n.acciones.emplace_back(accion);
            n.pistas = impresas(pistas);
            lista.push_back(std::move(n));
        }
        g_variant_iter_free(filas);
        return lista;
    }

    void emitir(const char* senal, guint32 id, const std::string& texto) {
        controlar("Emitir", g_variant_new("(sus)", senal, id, texto.c_str()), nullptr);
    }

    // The first action the page was given after `desde` whose type is `tipo`.
    std::optional<Json> accion_en_la_pagina(const std::string& tipo, std::size_t desde) {
        std::optional<Json> hallada;
        esperar(
            [&] {
                const auto todos = servicio.informes();
                for (std::size_t i = desde; i < todos.size() && !hallada; ++i)
                    if (todos[i].value("tipo", "") == "aviso_accion" &&
                        todos[i]["datos"].value("tipo", "") == tipo)
                        hallada = todos[i]["datos"];
                return hallada.has_value();
            },
            kPlazo);
        return hallada;
    }
};

// A page's toast reaches the notification server with its buttons and reply box; the server's
// clicks on them come back to the page as queued actions, and a click on the body opens the
// conversation, all on the in-process road (the test variant registers no activator).
TEST_F(ExtremoAvisos, ElAvisoLlegaAlServidorYSusBotonesALaPagina) {
    auto programa = arrancar_hasta_lista();
    EXPECT_EQ(invocar("tirk_aviso_acciones_listas", Json::object()), Json::array());
    const std::string ruta = std::string("/t/acme/c/") + kCanal;
    invocar("tirk_notificar", {{"titulo", "Ana"},
                               {"cuerpo", "<b>hola</b> & adiós"},
                               {"destino", ruta},
                               {"accion",
                                {{"org", "acme"},
                                 {"canal", kCanal},
                                 {"mensaje", kMensaje},
                                 {"tipo", "group"},
                                 {"responder", true},
                                 {"reaccion", true}}}});

    std::vector<Notificacion> lista;
    ASSERT_TRUE(esperar(
        [&] {
            lista = notificaciones();
            return !lista.empty();
        },
        kPlazo))
        << programa->salida();
    ASSERT_EQ(lista.size(), 1u);
    const auto& n = lista[0];
    EXPECT_EQ(n.app, "Tirk");
    // No icon theme holds the program's icon here: the toast names the artwork the program
    // wrote into its data folder.
    gchar* archivo_icono = g_filename_from_uri(n.icono.c_str(), nullptr, nullptr);
    ASSERT_NE(archivo_icono, nullptr) << n.icono;
    const std::string ruta_icono = archivo_icono;
    g_free(archivo_icono);
    EXPECT_NE(ruta_icono.find(kIdentificador), std::string::npos) << ruta_icono;
    std::ifstream archivo(ruta_icono, std::ios::binary);
    std::string cabecera(8, '\0');
    ASSERT_TRUE(archivo.read(cabecera.data(), 8)) << ruta_icono;
    EXPECT_EQ(cabecera, "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(n.titulo, "Ana");
    EXPECT_EQ(n.cuerpo, "&lt;b&gt;hola&lt;/b&gt; &amp; adiós");
    EXPECT_EQ(n.expira, -1);
    EXPECT_EQ(n.pistas.at("desktop-entry"), std::string("'") + kIdentificador + "'");
    EXPECT_EQ(n.pistas.at("suppress-sound"), "true");
    EXPECT_TRUE(n.pistas.contains("x-kde-reply-placeholder-text"));
    // Pairs of key and label: the body, the two buttons by their argument strings, the reply.
    ASSERT_EQ(n.acciones.size() % 2, 0u);
    std::map<std::string, std::string> claves;
    for (std::size_t i = 0; i < n.acciones.size(); i += 2) {
        const auto& clave = n.acciones[i];
        if (clave == "default" || clave == "inline-reply") {
            claves[clave] = clave;
        } else if (clave.find("a=leido") != std::string::npos) {
            claves["leido"] = clave;
        } else if (clave.find("a=reaccion") != std::string::npos) {
            claves["reaccion"] = clave;
        }
    }
    ASSERT_EQ(claves.size(), 4u) << testing::PrintToString(n.acciones);

    struct Caso {
        const char* senal;
        std::string clave_o_texto;
        const char* tipo;
        std::optional<std::string> texto;
    };
    const Caso casos[] = {
        {"ActionInvoked", claves["leido"], "leido", std::nullopt},
        {"ActionInvoked", claves["reaccion"], "reaccion", std::nullopt},
        {"NotificationReplied", "  ¿vienes?\r\n", "responder", "¿vienes?"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tipo);
        const auto desde = servicio.cuantos();
        emitir(c.senal, n.id, c.clave_o_texto);
        const auto accion = accion_en_la_pagina(c.tipo, desde);
        ASSERT_TRUE(accion) << programa->salida();
        EXPECT_EQ((*accion)["contexto"]["canal"], kCanal);
        EXPECT_EQ((*accion)["contexto"]["mensaje"], kMensaje);
        if (c.texto) {
            EXPECT_EQ((*accion)["texto"], *c.texto);
        } else {
            EXPECT_FALSE(accion->contains("texto")) << accion->dump();
        }
    }

    const auto desde = servicio.cuantos();
    emitir("ActionInvoked", n.id, "default");
    const auto navegar = servicio.esperar("navegar", kPlazo, desde);
    ASSERT_TRUE(navegar) << programa->salida();
    EXPECT_EQ((*navegar)["datos"], (Json{{"ruta", ruta}}));
}

// --- Tray ---

// One entry of a dbusmenu layout: its id and properties, printed.
struct EntradaMenu {
    gint32 id = 0;
    std::map<std::string, std::string> propiedades;
    [[nodiscard]] std::string propiedad(const std::string& nombre) const {
        const auto it = propiedades.find(nombre);
        return it == propiedades.end() ? std::string() : it->second;
    }
};

class ExtremoBandeja : public ExtremoEscritorio {
  protected:
    std::optional<Falso> vigilante{std::in_place, std::vector<std::string>{TIRK_FALSO_VIGILANTE}};

    std::optional<prueba::EntornoPrestado> acceso_activo;

    void SetUp() override { acceso_activo.emplace("TIRK_PRUEBA_ACCESO_ACTIVO", "1"); }
    void TearDown() override { acceso_activo.reset(); }

    // The item the watcher recorded: the caller's bus name and the object path it gave.
    std::optional<std::pair<std::string, std::string>> elemento() {
        std::optional<std::pair<std::string, std::string>> hallado;
        esperar(
            [&] {
                const auto v =
                    bus.propiedad("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
                if (!v || g_variant_n_children(v.get()) == 0) return false;
                const std::string e = texto(Variante(g_variant_get_child_value(v.get(), 0)));
                const auto barra = e.find('/');
                if (barra == std::string::npos) return false;
                hallado = std::pair(e.substr(0, barra), e.substr(barra));
                return true;
            },
            kArranque);
        return hallado;
    }

    // The menu's top-level entries that a host shows.
    std::vector<EntradaMenu> menu(const std::string& nombre, const std::string& ruta) {
        std::vector<EntradaMenu> entradas;
        const auto r = bus.llamar(nombre, ruta, "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)),
                                  "(u(ia{sv}av))");
        if (!r) return entradas;
        const Variante raiz(g_variant_get_child_value(r.get(), 1));
        const Variante hijos(g_variant_get_child_value(raiz.get(), 2));
        for (gsize i = 0; i < g_variant_n_children(hijos.get()); ++i) {
            const Variante envuelto(g_variant_get_child_value(hijos.get(), i));
            const Variante hijo(g_variant_get_variant(envuelto.get()));
            EntradaMenu e;
            GVariantIter* propiedades = nullptr;
            g_variant_get(hijo.get(), "(ia{sv}av)", &e.id, &propiedades, nullptr);
            e.propiedades = impresas(propiedades);
            g_variant_iter_free(propiedades);
            if (e.propiedad("visible") != "false") entradas.push_back(std::move(e));
        }
        return entradas;
    }

    void pulsar(const std::string& nombre, const std::string& ruta, gint32 id) {
        bus.llamar(nombre, ruta, "com.canonical.dbusmenu", "Event",
                   g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0U), nullptr);
    }

    // The watcher, playing the panel: a click on the icon, and what the panel made of it.
    std::string clic(const char* boton) {
        const auto r =
            bus.llamar("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                       "chat.tirk.prueba.Control", "Clic", g_variant_new("(s)", boton), "(s)");
        return r ? texto(Variante(g_variant_get_child_value(r.get(), 0))) : std::string();
    }
    // The watcher, playing the panel: the menu read and the entry labelled `etiqueta` chosen.
    bool elegir(const char* etiqueta) {
        const auto r =
            bus.llamar("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                       "chat.tirk.prueba.Control", "Elegir", g_variant_new("(s)", etiqueta), "(b)");
        gboolean hallada = FALSE;
        if (r) g_variant_get(r.get(), "(b)", &hallada);
        return hallada != FALSE;
    }

    // The page's quick-access model, empty, which turns quick access on.
    void enviar_modelo_de_acceso() {
        const Json textos = {{"llamar", "Llamar"},   {"abrir", "Abrir"},   {"quitar", "Quitar"},
                             {"ocultos", "Ocultos"}, {"nombre", "Acceso"}, {"mas", "Más"},
                             {"grupo", "Grupo"}};
        const Json modelo = {{"con_sesion", true},
                             {"varias_orgs", false},
                             {"items", Json::array()},
                             {"textos", textos}};
        invocar("tirk_acceso_rapido", {{"estado", modelo}});
    }

    // The program's windows: those titled "Tirk" but the icon an older system tray embeds, which
    // carries the same title and is never taller than the tray's strip.
    static std::vector<VentanaX> ventanas_del_programa() {
        auto ventanas = ventanas_x("Tirk");
        std::erase_if(ventanas, [](const VentanaX& v) { return v.alto < 100; });
        return ventanas;
    }
    // The mapped window titled "Tirk" other than `principal`: the quick-access panel.
    static std::optional<VentanaX> panel_de_acceso(const VentanaX& principal) {
        for (const auto& v : ventanas_del_programa())
            if (v.id != principal.id) return v;
        return std::nullopt;
    }
    static bool hay_panel(const VentanaX& principal) {
        return panel_de_acceso(principal).has_value();
    }
};

// The item on the watcher: its id, title and icon, and its menu as a panel reads it over
// dbusmenu; the start-at-login item writes the autostart entry and ticks itself, and "salir"
// ends the program.
TEST_F(ExtremoBandeja, ElElementoYSuMenuSobreElVigilante) {
    auto programa = arrancar_hasta_lista();
    const auto principal = ventanas_x("Tirk");
    ASSERT_EQ(principal.size(), 1u);
    const auto item = elemento();
    ASSERT_TRUE(item) << "nothing registered with the watcher; " << programa->salida();
    const auto& [nombre, ruta] = *item;
    const auto propiedad = [&](const char* p) {
        return bus.propiedad(nombre, ruta, "org.kde.StatusNotifierItem", p);
    };
    EXPECT_EQ(texto(propiedad("Id")), "tirk");
    EXPECT_EQ(texto(propiedad("Title")), "Tirk");
    EXPECT_FALSE(texto(propiedad("IconName")).empty());
    EXPECT_TRUE(propiedad("IconThemePath"));
    const auto ruta_menu = propiedad("Menu");
    ASSERT_TRUE(ruta_menu && g_variant_is_of_type(ruta_menu.get(), G_VARIANT_TYPE_OBJECT_PATH));
    const std::string menu_ruta = g_variant_get_string(ruta_menu.get(), nullptr);

    // Open, reload, a separator, start at login, the update item, a separator, quit.
    auto entradas = menu(nombre, menu_ruta);
    ASSERT_EQ(entradas.size(), 7u) << programa->salida();
    const auto autostart =
        carpeta.raiz() / "config" / "autostart" / (std::string(kIdentificador) + ".desktop");
    for (const std::size_t i : {2u, 5u}) EXPECT_EQ(entradas[i].propiedad("type"), "'separator'");
    const auto& al_iniciar = entradas[3];
    EXPECT_EQ(al_iniciar.propiedad("toggle-type"), "'checkmark'");
    EXPECT_EQ(al_iniciar.propiedad("toggle-state"), "0");
    EXPECT_FALSE(fs::exists(autostart));
    EXPECT_EQ(entradas[4].propiedad("enabled"), "false");
    for (const std::size_t i : {0u, 1u, 6u}) EXPECT_NE(entradas[i].propiedad("enabled"), "false");

    pulsar(nombre, menu_ruta, al_iniciar.id);
    EXPECT_TRUE(esperar([&] { return fs::exists(autostart); }, kPlazo)) << programa->salida();
    std::ifstream f(autostart);
    const std::string contenido(std::istreambuf_iterator<char>(f), {});
    const auto exec = contenido.find("\nExec=");
    ASSERT_NE(exec, std::string::npos) << contenido;
    EXPECT_NE(contenido.substr(exec, contenido.find('\n', exec + 1) - exec).find(TIRK_PROGRAMA),
              std::string::npos)
        << contenido;
    // The layout as read again until it has `cuantas` entries and entry `i` shows `valor`.
    const auto menu_llega = [&](std::size_t cuantas, std::size_t i, const char* clave,
                                const char* valor) {
        return esperar(
            [&] {
                entradas = menu(nombre, menu_ruta);
                return entradas.size() == cuantas && entradas[i].propiedad(clave) == valor;
            },
            kPlazo);
    };
    EXPECT_TRUE(menu_llega(7, 3, "toggle-state", "1")) << "the start-at-login item is not ticked";

    // Uploads under way: the tooltip, which is the item's title, and their entry at index 1;
    // none left: both go.
    invocar("tirk_subidas_estado", {{"activas", 2}, {"porcentaje", 40}, {"texto", "2 archivos"}});
    EXPECT_TRUE(menu_llega(8, 1, "label", "'2 archivos'")) << "no uploads entry at index 1";
    EXPECT_EQ(texto(propiedad("Title")), "Tirk \u00b7 2 archivos");
    invocar("tirk_subidas_estado", {{"activas", 0}, {"porcentaje", 0}, {"texto", ""}});
    EXPECT_TRUE(menu_llega(7, 3, "toggle-state", "1"));
    EXPECT_EQ(texto(propiedad("Title")), "Tirk");

    // The desktop's own settings take the entry away: the item follows.
    fs::remove(autostart);
    EXPECT_TRUE(menu_llega(7, 3, "toggle-state", "0")) << "the item still ticked without the entry";

    // The menu is made anew whenever it changes: a host reads it again before a click.
    entradas = menu(nombre, menu_ruta);
    ASSERT_EQ(entradas.size(), 7u);
    pulsar(nombre, menu_ruta, entradas[6].id);
    EXPECT_EQ(programa->esperar_fin(kArranque), std::optional<int>(0)) << programa->salida();
    EXPECT_EQ(programa->salida().find("Gtk-CRITICAL"), std::string::npos) << programa->salida();
}

// The left click as a panel makes it: it opens the menu until the page's quick-access model
// arrives, then the panel opens and a second click puts it away, while the middle button
// leaves it alone. A watcher that goes and comes back finds the item again, whose menu still
// reaches the program.
TEST_F(ExtremoBandeja, ElClicIzquierdoAbreElPanelYElVigilanteQueVuelveLoEncuentra) {
    // Quick access turns on the way the page turns it on, not by the test build's shortcut.
    acceso_activo.reset();
    auto programa = arrancar_hasta_lista();
    const auto principal = ventanas_x("Tirk");
    ASSERT_EQ(principal.size(), 1u);
    ASSERT_TRUE(elemento()) << "nothing registered with the watcher; " << programa->salida();
    EXPECT_EQ(clic("izquierdo"), "menu");
    EXPECT_EQ(clic("derecho"), "menu");

    enviar_modelo_de_acceso();
    EXPECT_TRUE(esperar([&] { return clic("izquierdo") == "Activate"; }, kPlazo))
        << "the left click still opens the menu; " << programa->salida();
    EXPECT_TRUE(esperar([&] { return hay_panel(principal[0]); }, kPlazo))
        << "no quick-access panel; " << programa->salida();
    EXPECT_EQ(clic("central"), "SecondaryActivate");
    EXPECT_EQ(clic("izquierdo"), "Activate");
    EXPECT_TRUE(esperar([&] { return !hay_panel(principal[0]); }, kPlazo))
        << "the second left click left the panel up";

    vigilante.reset();
    vigilante.emplace(std::vector<std::string>{TIRK_FALSO_VIGILANTE});
    ASSERT_TRUE(elemento()) << "the item did not come back to the new watcher; "
                            << programa->salida();
    EXPECT_TRUE(elegir("Salir de Tirk") || elegir("Quit Tirk")) << programa->salida();
    EXPECT_EQ(programa->esperar_fin(kArranque), std::optional<int>(0)) << programa->salida();
    EXPECT_EQ(programa->salida().find("Gtk-CRITICAL"), std::string::npos) << programa->salida();
}

// --- The tray on Xfce's panel ---

// Xfce's own panel, whose status tray is the watcher: one strip along the top of the screen with
// nothing but the tray on it, held in the middle by two empty stretches, so that a panel placed
// beside the icon is told apart from one held to the screen's edge. The panel's settings service
// is started by the session bus, so the bus is told where the settings are before the panel
// asks for it.
class ExtremoBandejaXfce : public ExtremoBandeja {
  protected:
    // In logical pixels; the screen, the screenshots and the X windows are in physical ones.
    static constexpr int kAltoPanel = 26;
    // The desktop's scale, as the panel and the program are given it (GDK_SCALE, 1 or 2).
    const int escala = [] {
        const char* v = ::getenv("GDK_SCALE");
        return v != nullptr && std::string_view(v) == "2" ? 2 : 1;
    }();
    [[nodiscard]] int alto_franja() const { return kAltoPanel * escala; }
    // The monitor the strip is on (an output's name, as GDK gives it), and where that monitor
    // begins, in physical pixels; none: the screen's only one.
    std::optional<std::string> monitor_franja;
    int franja_desde_x = 0;
    // As on a desktop, a window manager keeps the program's windows off the strip and leaves the
    // strip out of the work area; without one the main window covers the strip, and the icon
    // lies inside the work area, where no panel is placed beside it.
    std::optional<Gestor> gestor;
    std::unique_ptr<Programa> panel;

    // In place of the stand-in watcher, the panel; and, unlike the base's, no test build's
    // shortcut for quick access: it turns on the way the page turns it on.
    void SetUp() override {
        vigilante.reset();
        std::unique_ptr<gchar, decltype(&g_free)> ejecutable(g_find_program_in_path("xfce4-panel"),
                                                             &g_free);
        const bool hay_otros =
            std::ranges::all_of(std::array{"xdotool", "openbox"}, [](const char* otro) {
                return std::unique_ptr<gchar, decltype(&g_free)>(g_find_program_in_path(otro),
                                                                 &g_free) != nullptr;
            });
        if (!ejecutable || !hay_otros) GTEST_SKIP() << "needs xfce4-panel, xdotool and openbox";
        gestor.emplace();
        const auto ajustes = carpeta.raiz() / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml";
        fs::create_directories(ajustes);
        const std::string salida =
            monitor_franja ? R"(      <property name="output-name" type="string" value=")" +
                                 *monitor_franja + "\"/>\n"
                           : std::string();
        std::ofstream(ajustes / "xfce4-panel.xml") << R"xml(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
)xml" + salida + R"xml(      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="icon-size" type="uint" value="16"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/><value type="int" value="2"/><value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
    <property name="plugin-3" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
  </property>
</channel>
)xml";
        GVariantBuilder entorno;
        g_variant_builder_init(&entorno, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&entorno, "{ss}", "XDG_CONFIG_HOME",
                              (carpeta.raiz() / "config").c_str());
        ASSERT_TRUE(bus.llamar("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "UpdateActivationEnvironment",
                               g_variant_new("(a{ss})", &entorno), nullptr));
        panel = std::make_unique<Programa>(carpeta, std::vector<std::string>{"--disable-wm-check"},
                                           "panel", ejecutable.get());
        ASSERT_TRUE(esperar(
            [&] {
                const auto r = bus.llamar(
                    "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), "(b)");
                gboolean tiene = FALSE;
                if (r) g_variant_get(r.get(), "(b)", &tiene);
                return tiene != FALSE;
            },
            kPlazo))
            << panel->salida();
    }

    // The tray's icon on the screen: the middle of what differs from the strip's own colour.
    std::optional<std::pair<int, int>> icono() {
        std::optional<std::pair<int, int>> hallado;
        esperar(
            [&] {
                const auto c = capturar(carpeta.raiz() / "pantalla.png");
                if (!c) return false;
                const auto fondo = c->pixel(c->ancho - 1, alto_franja() / 2);
                int x0 = c->ancho, x1 = -1;
                for (int x = franja_desde_x; x < c->ancho; ++x)
                    for (int y = 2; y < alto_franja() - 2; ++y)
                        if (c->pixel(x, y) != fondo) {
                            x0 = std::min(x0, x);
                            x1 = std::max(x1, x);
                        }
                if (x1 < 0) return false;
                hallado = std::pair((x0 + x1) / 2, alto_franja() / 2);
                return true;
            },
            kPlazo);
        return hallado;
    }

    static bool hay_menu() { return !ventanas_de_tipo("_NET_WM_WINDOW_TYPE_POPUP_MENU").empty(); }

    std::unique_ptr<Programa> programa;
    VentanaX principal;
    // The middle of the icon on the screen.
    std::pair<int, int> icono_en;

    // The program up, its item on the panel and its icon found on the screen, looked for while
    // the page still loads.
    // Set: the program is given a session bus that is not there, so that it never finds the
    // panel's status-notifier watcher and puts its icon into the older system tray.
    bool sin_bus = false;

    void arrancar_con_icono() {
        {
            std::optional<prueba::EntornoPrestado> ningun_bus;
            if (sin_bus)
                ningun_bus.emplace("DBUS_SESSION_BUS_ADDRESS",
                                   "unix:path=" + (carpeta.raiz() / "ningun-bus").string());
            programa = arrancar();
        }
        if (!sin_bus) {
            ASSERT_TRUE(elemento()) << "nothing registered with the panel; " << programa->salida();
        }
        const auto hallado = icono();
        ASSERT_TRUE(hallado) << "no icon on the panel; " << programa->salida();
        icono_en = *hallado;
        ASSERT_TRUE(servicio.esperar("lista", kArranque)) << programa->salida();
        const auto ventanas = ventanas_del_programa();
        ASSERT_EQ(ventanas.size(), 1u);
        principal = ventanas[0];
    }

    enum class Queda { Menu, Panel, SinPanel, Nada };
    // A click on the icon and what it leaves on the screen, looked at until something changes
    // or for a while when nothing should; a menu is closed again.
    Queda clic_en_icono(const char* boton, Queda esperado) {
        const bool habia_panel = hay_panel(principal);
        EXPECT_TRUE(xdotool({"mousemove", std::to_string(icono_en.first),
                             std::to_string(icono_en.second), "click", boton}));
        Queda q = Queda::Nada;
        esperar(
            [&] {
                if (hay_menu()) {
                    q = Queda::Menu;
                } else if (hay_panel(principal) != habia_panel) {
                    q = habia_panel ? Queda::SinPanel : Queda::Panel;
                }
                return q != Queda::Nada;
            },
            // The panel's first opening builds its page.
            esperado == Queda::Nada ? 2s : kPlazo);
        if (q == Queda::Menu) {
            xdotool({"key", "Escape"});
            EXPECT_TRUE(esperar([] { return !hay_menu(); }, kPlazo)) << "the menu stays open";
        }
        return q;
    }

    // The first left click after the page's quick-access model that opens the panel: the panel
    // reads the item again when told to, a moment after the model arrives, and until then the
    // left click opens the menu.
    bool abrir_tras_el_modelo() {
        enviar_modelo_de_acceso();
        return esperar([&] { return clic_en_icono("1", Queda::Panel) == Queda::Panel; }, kPlazo);
    }

    // The quick-access panel opened with a left click on the icon: under it, centred on the point
    // Xfce's panel gave with the click, a margin below the strip.
    // Opens the panel with a left click once the page has sent its model; `donde` describes where
    // it lies, for the assertions' messages.
    void abrir_con_clic(std::optional<VentanaX>& acceso, std::string& donde) {
        ASSERT_TRUE(abrir_tras_el_modelo())
            << "the left click still opens the menu; " << programa->salida();
        acceso = panel_de_acceso(principal);
        ASSERT_TRUE(acceso) << "the quick-access panel closed again";
        donde =
            testing::PrintToString(std::array{acceso->x, acceso->y, acceso->ancho, acceso->alto}) +
            " for the icon at " + testing::PrintToString(icono_en);
    }

    void el_panel_se_abre_bajo_el_icono() {
        ASSERT_NO_FATAL_FAILURE(arrancar_con_icono());
        std::optional<VentanaX> acceso;
        std::string donde;
        ASSERT_NO_FATAL_FAILURE(abrir_con_clic(acceso, donde));
        EXPECT_NEAR(acceso->x + acceso->ancho / 2.0, icono_en.first, 2 * escala) << donde;
        EXPECT_GE(acceso->y, alto_franja()) << donde;
        EXPECT_LE(acceso->y, (kAltoPanel + 16) * escala) << donde;
    }
};

// The panel as people use it: the left click opens the menu until the page's quick-access model
// arrives, then it opens and closes the quick-access panel; the right click keeps the menu and
// the middle button does nothing. It takes twenty seconds on a quiet machine and twice that on a
// busy one, too long for every run: it is the check by hand of a change to the tray, run with
// --gtest_also_run_disabled_tests and --gtest_filter='*Xfce*' under xvfb-run and
// dbus-run-session as ctest runs this program.
TEST_F(ExtremoBandejaXfce, DISABLED_ElClicIzquierdoAbreElPanelDeAccesoTrasElModelo) {
    ASSERT_NO_FATAL_FAILURE(arrancar_con_icono());
    struct Caso {
        const char* boton;
        Queda queda;
    };
    for (const auto& [boton, queda] :
         {Caso{"1", Queda::Menu}, Caso{"3", Queda::Menu}, Caso{"2", Queda::Nada}})
        EXPECT_EQ(clic_en_icono(boton, queda), queda)
            << "button " << boton << " before quick access";

    ASSERT_TRUE(abrir_tras_el_modelo())
        << "the left click still opens the menu; " << programa->salida();
    for (const auto& [boton, queda] : {Caso{"2", Queda::Nada}, Caso{"1", Queda::SinPanel},
                                       Caso{"3", Queda::Menu}, Caso{"1", Queda::Panel}})
        EXPECT_EQ(clic_en_icono(boton, queda), queda) << "button " << boton << " with quick access";
    EXPECT_EQ(programa->salida().find("Gtk-CRITICAL"), std::string::npos) << programa->salida();
}

// A tray in a strip along the top of the screen, where the quick-access panel once opened far
// from the icon. The strip lies outside the work area, and so does the icon: the panel opens under
// it, centred on the point Xfce's panel gave with the click, a margin below the strip. Without
// that point it would open in the work area's far corner. Run again at GDK_SCALE=2 on a 2880x1800
// screen (tests/e2e/CMakeLists.txt), where the point comes in logical pixels, half the screen's.
TEST_F(ExtremoBandejaXfce, ElPanelDeAccesoSeAbreBajoElIconoDeLaFranjaDeArriba) {
    el_panel_se_abre_bajo_el_icono();
}

// Two monitors side by side and the strip on the right one: the panel opens on that monitor, not
// at the edge of the primary one on the left. Openbox keeps one work area for the whole screen
// and leaves in it a strip that spans one monitor only, so the icon lies inside it and the panel
// takes that monitor's far corner. Only Xorg's dummy driver makes two monitors here
// (tests/e2e/con_dos_monitores.sh); on one monitor the case has nothing to show.
class ExtremoBandejaXfceDosMonitores : public ExtremoBandejaXfce {
  protected:
    void SetUp() override {
        std::string monitores;
        if (FILE* f = ::popen("xrandr --listmonitors 2>/dev/null", "r")) {
            std::array<char, 256> linea{};
            while (std::fgets(linea.data(), linea.size(), f) != nullptr) monitores += linea.data();
            ::pclose(f);
        }
        if (monitores.find("Monitors: 2") == std::string::npos ||
            monitores.find("DUMMY1") == std::string::npos)
            GTEST_SKIP() << "needs the two monitors of tests/e2e/con_dos_monitores.sh";
        monitor_franja = "DUMMY1";
        franja_desde_x = 1600;
        ExtremoBandejaXfce::SetUp();
    }
};

TEST_F(ExtremoBandejaXfceDosMonitores, ElPanelDeAccesoSeAbreEnElMonitorDelIcono) {
    ASSERT_NO_FATAL_FAILURE(arrancar_con_icono());
    ASSERT_GT(icono_en.first, franja_desde_x);
    std::optional<VentanaX> acceso;
    std::string donde;
    ASSERT_NO_FATAL_FAILURE(abrir_con_clic(acceso, donde));
    EXPECT_GE(acceso->x, franja_desde_x + 8) << donde;
    EXPECT_LE(acceso->x + acceso->ancho, 2 * franja_desde_x - 8) << donde;
    EXPECT_GE(acceso->y, 8) << donde;
    EXPECT_LE(acceso->y + acceso->alto, 1000 - 8) << donde;
}

// Where no status-notifier watcher answers, the icon goes into the older system tray (XEmbed),
// which Xfce's panel hosts as well; there the toolkit knows where the icon is drawn, and the panel
// opens under it, not in the work area's far corner, under the strip.
TEST_F(ExtremoBandejaXfce, EnLaBandejaAntiguaElPanelDeAccesoSeAbreBajoElIcono) {
    sin_bus = true;
    el_panel_se_abre_bajo_el_icono();
}

// --- Updates ---

std::string leer_binario(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The release server at the test variant's update endpoint, over TLS with an authority that the
// case makes and hands to the program: the description of 0.43.0 and its artifact, the
// fixture's small script, signed with the key the test variant carries.
class ServidorVersiones {
  public:
    ServidorVersiones(const fs::path& certificado, const fs::path& clave)
        : servidor_(certificado.c_str(), clave.c_str()) {
        const fs::path fixtura = fs::path(TIRK_FIXTURA) / "actualizacion";
        artefacto_ = leer_binario(fixtura / "tirk");
        const std::string firma = leer_binario(fixtura / "tirk.minisig");
        gchar* firma64 =
            g_base64_encode(reinterpret_cast<const guchar*>(firma.data()), firma.size());
        const Json descripcion = {{"version", "0.43.0"},
                                  {"notas", "Arreglos"},
                                  {"plataformas",
                                   {{"linux-x86_64",
                                     {{"url", std::string("https://127.0.0.1:") +
                                                  std::to_string(kPuertoVersiones) + "/tirk"},
                                      {"firma", firma64}}}}}};
        g_free(firma64);
        servidor_.Get("/desktop/macos/latest.json",
                      [texto = descripcion.dump()](const httplib::Request&, httplib::Response& r) {
                          r.set_content(texto, "application/json");
                      });
        servidor_.Get("/tirk", [this](const httplib::Request&, httplib::Response& r) {
            ++descargas_;
            r.set_content(artefacto_, "application/octet-stream");
        });
        if (!servidor_.bind_to_port(kAnfitrion, kPuertoVersiones)) {
            throw std::runtime_error("el puerto de las versiones está ocupado");
        }
        hilo_ = std::thread([this] { servidor_.listen_after_bind(); });
        while (!servidor_.is_running()) std::this_thread::yield();
    }
    ~ServidorVersiones() {
        servidor_.stop();
        hilo_.join();
    }
    ServidorVersiones(const ServidorVersiones&) = delete;
    ServidorVersiones& operator=(const ServidorVersiones&) = delete;

    [[nodiscard]] const std::string& artefacto() const { return artefacto_; }
    [[nodiscard]] int descargas() const { return descargas_; }

  private:
    static constexpr int kPuertoVersiones = 27801;
    httplib::SSLServer servidor_;
    std::thread hilo_;
    std::string artefacto_;
    std::atomic<int> descargas_ = 0;
};

class ExtremoActualizacion : public ExtremoBandeja {
  protected:
    void SetUp() override {
        ExtremoBandeja::SetUp();
        fs::path certificado;
        fs::path clave;
        ASSERT_TRUE(prueba::hacer_certificado(carpeta.raiz(), certificado, clave));
        versiones.emplace(certificado, clave);
        // The installed program: a copy of the build's, in a folder of its own.
        instalado = carpeta.raiz() / "instalado" / "tirk";
        fs::create_directories(instalado.parent_path());
        fs::copy_file(TIRK_PROGRAMA, instalado);
        autoridad.emplace("TIRK_PRUEBA_CA_ACTUALIZADOR", certificado.string());
        // The restart offer's label in Spanish, whatever the machine's language.
        idioma.emplace("LANGUAGE", "es");
    }
    void TearDown() override {
        autoridad.reset();
        idioma.reset();
        ExtremoBandeja::TearDown();
    }

    std::optional<ServidorVersiones> versiones;
    fs::path instalado;
    std::optional<prueba::EntornoPrestado> autoridad;
    std::optional<prueba::EntornoPrestado> idioma;
};

// Run from a copy, the program finds 0.43.0 at start, installs the verified artifact over that
// copy while it keeps running, and offers the restart in the tray's menu, as a panel reads it.
TEST_F(ExtremoActualizacion, InstalaSobreSuCopiaYOfreceElReinicio) {
    auto programa = arrancar_hasta_lista(instalado);
    const auto item = elemento();
    ASSERT_TRUE(item) << "nothing registered with the watcher; " << programa->salida();
    const auto& [nombre, ruta] = *item;
    const auto ruta_menu = bus.propiedad(nombre, ruta, "org.kde.StatusNotifierItem", "Menu");
    ASSERT_TRUE(ruta_menu && g_variant_is_of_type(ruta_menu.get(), G_VARIANT_TYPE_OBJECT_PATH));
    const std::string menu_ruta = g_variant_get_string(ruta_menu.get(), nullptr);

    std::vector<EntradaMenu> entradas;
    EXPECT_TRUE(esperar(
        [&] {
            entradas = menu(nombre, menu_ruta);
            return entradas.size() == 7 &&
                   entradas[4].propiedad("label") == "'Reiniciar para actualizar a 0.43.0'" &&
                   entradas[4].propiedad("enabled") != "false";
        },
        kArranque))
        << "no restart offer; " << programa->salida();
    EXPECT_TRUE(programa->esperar_linea("actualizador: descargando 0.43.0", kPlazo));
    EXPECT_EQ(versiones->descargas(), 1);

    // The copy is the artifact now, executable; the running process kept its image.
    EXPECT_EQ(leer_binario(instalado), versiones->artefacto());
    EXPECT_EQ(fs::status(instalado).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(std::distance(fs::directory_iterator(instalado.parent_path()), {}), 1);
    EXPECT_EQ(invocar("tirk_version", Json::object()).value("actualizacion_lista", Json()),
              "0.43.0");
    EXPECT_FALSE(programa->esperar_fin(0ms));
    EXPECT_EQ(programa->salida().find("se sigue con la versión instalada"), std::string::npos)
        << programa->salida();
}

}  // namespace
}  // namespace tirk::extremo
