// The GTK back end with real windows and pages, each case under its own X server.

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "contexto/activos.hpp"
#include "contexto/icono.hpp"
#include "escenario.hpp"
#include "temporal.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::App;
using armazon::Json;
using armazon::Ventana;

// The part every page shares: the calls of the bridge and their answers.
constexpr const char* kLlamadas = R"(
<meta charset="utf-8">
<script>
  window.__ORDEN__ = [typeof window.__INICIO__ === 'number' ? 'inicio:' + window.__INICIO__
                                                            : 'sin inicio'];
</script>
<script>
  async function llamadas() {
    const A = window.__ARMAZON__;
    const r = {orden: window.__ORDEN__};
    r.eco = await A.invoke('eco', {a: 1, t: 'ñ "x"'});
    try { await A.invoke('falla', {}); r.falla = 'resuelta'; } catch (e) { r.falla = e; }
    try { await A.invoke('prohibido', {}); r.prohibido = 'resuelta'; } catch (e) { r.prohibido = e; }
    try { await A.invoke('paso', {}); r.paso = 'resuelta'; } catch (e) { r.paso = e; }
    const b = await A.invoke('crudo', new Uint8Array([1, 2, 3, 255]), {headers: {'X-Tirk-Clave': 'k'}});
    r.crudo = b instanceof Uint8Array ? Array.from(b) : String(b);
    const j = await A.invoke('crudo', {a: 1}, {headers: {'x-tirk-clave': 'j'}});
    r.json_con_cabecera = j instanceof Uint8Array ? Array.from(j) : String(j);
    return r;
  }
</script>
)";

void esperar_llamadas(const Json& r) {
    EXPECT_EQ(r.at("orden"), Json::array({"inicio:0"})) << r.dump();
    EXPECT_EQ(r.at("eco"), (Json{{"a", 1}, {"t", "ñ \"x\""}}));
    EXPECT_EQ(r.at("falla"), "algo falló: \"x\"");
    EXPECT_EQ(r.at("prohibido"), "Command prohibido not allowed by ACL");
    EXPECT_EQ(r.at("paso"), "Command paso not found");
    EXPECT_EQ(r.at("crudo"), Json::array({255, 3, 2, 1, 'k'}));
    // Headers travel with JSON arguments too.
    EXPECT_EQ(r.at("json_con_cabecera"), Json::array({'j'}));
}

TEST(GtkPuente, InitScriptFirstAndCallsAnsweredOnTheLocalAndARemoteOrigin) {
    Escenario e;
    // Counts the page's scripts at the moment it runs: none may have run before it.
    e.script_inicio = "window.__INICIO__ = document.scripts.length;";
    e.locales["/datos.json"] = R"({"hola": "local"})";
    e.locales["/index.html"] = std::string("<!doctype html><html><head>") + kLlamadas + R"(
<script>
  (async () => {
    const r = await llamadas();
    document.title = 'Título local';
    const f = await fetch('datos.json?x=1');
    r.tipo = f.headers.get('content-type');
    r.csp = f.headers.get('content-security-policy');
    r.datos = await f.json();
    try { await fetch('armazon://otro/index.html'); r.otro_host = 'servido'; }
    catch (err) { r.otro_host = 'rechazado'; }
    await window.__ARMAZON__.invoke('fin', r);
  })();
</script></head><body></body></html>)";
    e.remoto.pagina("/pagina.html", std::string("<!doctype html><html><head>") + kLlamadas + R"(
<script>llamadas().then((r) => window.__ARMAZON__.invoke('fin', r));</script>
</head><body></body></html>)");
    const std::string remota = e.remoto.direccion("/pagina.html");
    e.al_fin = [&](App& a, const Json&) {
        if (e.fines.size() == 1) {
            ASSERT_TRUE(a.ventana("prueba"));
            ASSERT_TRUE(a.ventana("prueba")->navegar(remota));
        } else {
            a.salir(0);
        }
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 2u);

    const Json& local = e.fines[0];
    esperar_llamadas(local);
    EXPECT_EQ(local.at("tipo"), "application/json");
    EXPECT_EQ(local.at("csp"), nullptr);
    EXPECT_EQ(local.at("datos"), (Json{{"hola", "local"}}));
    EXPECT_EQ(local.at("otro_host"), "rechazado");
    esperar_llamadas(e.fines[1]);
    EXPECT_NE(std::find(e.titulos.begin(), e.titulos.end(), "Título local"), e.titulos.end());

    // Every call carried the address of the page that made it, as its top document has it.
    std::vector<std::string> ecos;
    for (const auto& l : e.llamadas) {
        EXPECT_EQ(l.ventana, "prueba");
        if (l.comando == "eco") ecos.push_back(l.direccion);
    }
    EXPECT_EQ(ecos, (std::vector<std::string>{"armazon://localhost/index.html", remota}));
}

TEST(GtkPuente, EventsReachOnlyTheListenersThePageStillHas) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  (async () => {
    const A = window.__ARMAZON__;
    const quitar = await A.listen('tirk:otro', () => A.invoke('fin', {mal: 'tirk:otro'}));
    quitar();
    await A.listen('tirk:prueba', (ev) => A.invoke('fin', ev));
    await A.invoke('escuchando', {});
  })();
</script>)";
    e.al_invocar = [](armazon::Invocacion& inv) {
        if (inv.comando() != "escuchando") return false;
        inv.respondedor().resolver(nullptr);
        App a = inv.app();
        // Its listener is gone, so the page has none for this event: no delivery.
        const auto otro = a.emitir_a("prueba", "tirk:otro", Json{{"no", true}});
        EXPECT_EQ(otro ? "entregado" : otro.error(),
                  "no listener for event `tirk:otro` in window `prueba`");
        EXPECT_TRUE(a.emitir_a("prueba", "tirk:prueba", Json{{"x", 1}, {"t", "</script>"}}));
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0],
              (Json{{"event", "tirk:prueba"}, {"payload", {{"x", 1}, {"t", "</script>"}}}}));
}

// Going back to a page the window had left brings it back as a page that listens again: the
// shell forgot its listeners when it left, so a page restored from a back-forward cache would
// hear nothing (a clicked notification would open nothing).
TEST(GtkPuente, APageGoneBackToHearsItsEventsAgain) {
    Escenario e;
    e.destino = armazon::DireccionExterna{e.remoto.direccion("/a.html")};
    e.remoto.pagina("/a.html", R"(<!doctype html><script>
  const A = window.__ARMAZON__;
  const visita = Number(sessionStorage.getItem('visitas') || 0) + 1;
  sessionStorage.setItem('visitas', String(visita));
  let restaurada = false;
  addEventListener('pageshow', (ev) => {
    if (!ev.persisted) return;
    restaurada = true;
    A.invoke('escuchando', {restaurada});
  });
  (async () => {
    await A.listen('tirk:navegar', (ev) => A.invoke('fin', {visita, restaurada, ev: ev.payload}));
    if (visita === 1) location.href = '/b.html';
    else await A.invoke('escuchando', {restaurada});
  })();
</script>)");
    e.remoto.pagina("/b.html",
                    "<!doctype html><script>setTimeout(() => history.back(), 50);</script>");
    std::vector<std::string> entregas;
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "escuchando") return false;
        inv.respondedor().resolver(nullptr);
        App a = inv.app();
        const auto r = a.emitir_a("prueba", "tirk:navegar", Json{{"ruta", "/t/acme"}});
        entregas.push_back(r ? "entregado" : r.error());
        if (!r) a.salir(1);
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    EXPECT_EQ(entregas, (std::vector<std::string>{"entregado"}));
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0],
              (Json{{"visita", 2}, {"restaurada", false}, {"ev", {{"ruta", "/t/acme"}}}}));
}

// Window switchers, docks and scaled screens take the window's icon in the size they draw: every
// size up to 256 is there, the small one as drawn for it, the rest from the artwork. The process
// keeps only the small ones: the large ones are made for the window and handed to it.
TEST(GtkVentana, TheWindowCarriesItsIconInEverySizeUpTo256) {
    Escenario e;
    e.icono = contexto::icono_ventana();
    e.icono_grande = contexto::icono_png();
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('fin', {});
</script>)";
    std::vector<long> lados;
    std::vector<int> por_defecto;
    std::vector<int> en_gtk;
    e.al_fin = [&](App& a, const Json&) {
        // The large sizes are on the window only: GTK keeps the small ones for the process.
        GList* defecto = gtk_window_get_default_icon_list();
        for (GList* l = defecto; l != nullptr; l = l->next) {
            por_defecto.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(l->data)));
        }
        g_list_free(defecto);
        GList* lista = gtk_window_list_toplevels();
        for (GList* l = lista; l != nullptr; l = l->next) {
            GtkWindow* w = GTK_WINDOW(l->data);
            if (g_strcmp0(gtk_window_get_title(w), "Tirk prueba") != 0) continue;
            GList* propia = gtk_window_get_icon_list(w);
            for (GList* i = propia; i != nullptr; i = i->next) {
                en_gtk.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(i->data)));
            }
            g_list_free(propia);
            GdkAtom tipo = nullptr;
            gint formato = 0;
            gint largo = 0;
            guchar* datos = nullptr;
            if (gdk_property_get(gtk_widget_get_window(GTK_WIDGET(w)),
                                 gdk_atom_intern_static_string("_NET_WM_ICON"),
                                 gdk_atom_intern_static_string("CARDINAL"), 0, G_MAXINT / 4, FALSE,
                                 &tipo, &formato, &largo, &datos) != FALSE) {
                // Format 32 comes as longs: width, height, then its pixels, icon after icon.
                const auto* v = reinterpret_cast<const long*>(datos);
                const auto n = static_cast<std::size_t>(largo) / sizeof(long);
                for (std::size_t i = 0; i + 2 <= n;
                     i += 2 + static_cast<std::size_t>(v[i] * v[i + 1])) {
                    EXPECT_EQ(v[i], v[i + 1]);
                    lados.push_back(v[i]);
                }
                g_free(datos);
            }
        }
        g_list_free(lista);
        a.salir(0);
    };
    ASSERT_EQ(e.ejecutar(), 0);
    std::sort(lados.begin(), lados.end());
    EXPECT_EQ(lados, (std::vector<long>{16, 24, 32, 48, 64, 128, 256}));
    EXPECT_EQ(por_defecto, (std::vector<int>{16, 24, 32, 48}));
    EXPECT_TRUE(en_gtk.empty());
    // They are the back end's: once it is gone, the process's later windows do not carry them.
    e.app.reset();
    GList* quedan = gtk_window_get_default_icon_list();
    EXPECT_EQ(g_list_length(quedan), 0u);
    g_list_free(quedan);
}

TEST(GtkNavegacion, RefusedNavigationsLeaveThePageWhereItWas) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><body style="margin:0">
<a href="tirk://t/org/c/1" style="display:block;width:300px;height:200px">abrir</a><script>
  window.__ARMAZON__.invoke('listo', {});
</script></body>)";
    e.remoto.pagina("/prohibida", "<!doctype html><p>no</p>");
    std::vector<std::string> vistas;
    e.filtro = [&](const std::string& d) {
        vistas.push_back(d);
        return d.find("prohibida") == std::string::npos && !d.starts_with("tirk:");
    };
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        auto v = inv.ventana();
        EXPECT_TRUE(v);
        // One scheme WebKit cannot load, which the user clicks, then a page it can: both are
        // asked and refused.
        pulsar(100, 100);
        EXPECT_TRUE(v->evaluar("setTimeout(() => { location.href = '" +
                               e.remoto.direccion("/prohibida") + "'; }, 200);"));
        // Once the page has had every chance to leave, it tells where it is.
        EXPECT_TRUE(v->evaluar(
            "setTimeout(() => window.__ARMAZON__.invoke('fin', {donde: location.href}), 2000);"));
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0].at("donde"), "armazon://localhost/index.html");
    EXPECT_NE(std::find(vistas.begin(), vistas.end(), "tirk://t/org/c/1"), vistas.end());
    EXPECT_NE(std::find(vistas.begin(), vistas.end(), e.remoto.direccion("/prohibida")),
              vistas.end());
    // The first page itself was asked about too.
    EXPECT_EQ(vistas.front(), "armazon://localhost/index.html");
    // The refused navigations never looked like page loads.
    ASSERT_EQ(e.cargas.size(), 2u);
    EXPECT_EQ(e.cargas[0].fase, armazon::FaseCarga::Iniciada);
    EXPECT_EQ(e.cargas[0].direccion, "armazon://localhost/index.html");
    EXPECT_EQ(e.cargas[1].fase, armazon::FaseCarga::Terminada);
    EXPECT_EQ(e.cargas[1].direccion, "armazon://localhost/index.html");
}

TEST(GtkNavegacion, BothNewWindowPathsReachTheHandler) {
    Escenario e;
    // https: WebKit itself drops a link to plain http that would open a window from a secure
    // page, before anyone is asked. Nothing is ever fetched: both are refused.
    const std::string a = "https://tirk.invalid/nueva-a";
    const std::string b = "https://tirk.invalid/nueva-b";
    e.locales["/index.html"] = R"HTML(<!doctype html><html><body style="margin:0">
<a href=")HTML" + a + R"HTML(" target="_blank" style="position:fixed;left:0;top:0;width:50%;
   height:100%;background:#c00;display:block"></a>
<div onclick="window.open(')HTML" +
                               b + R"HTML(')"
   style="position:fixed;right:0;top:0;width:50%;height:100%;background:#00c"></div>
<script>requestAnimationFrame(() => requestAnimationFrame(
    () => window.__ARMAZON__.invoke('listo', {})));</script></body></html>)HTML";
    std::vector<std::string> pedidas;
    std::size_t ventanas = 0;
    e.ventana_nueva = [&](const std::string& d) {
        pedidas.push_back(d);
        if (pedidas.size() == 2) {
            ventanas = e.app->ventanas().size();
            e.app->salir(0);
        }
        return false;
    };
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        // Real clicks: WebKit opens windows only for the user's own gestures.
        pulsar(160, 240);
        pulsar(480, 240);
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    EXPECT_EQ(pedidas, (std::vector<std::string>{a, b}));
    EXPECT_EQ(ventanas, 1u);
}

TEST(GtkFallos, AKilledWebProcessIsReportedAsACrash) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('listo', {});
</script>)";
    std::vector<armazon::FalloProceso> fallos;
    e.al_preparar = [&](App& a, Ventana& v) {
        ASSERT_TRUE(v.escuchar_fallo_proceso([&, a](const armazon::FalloProceso& f) mutable {
            fallos.push_back(f);
            a.salir(0);
        }));
    };
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        const auto pids = procesos_web();
        EXPECT_FALSE(pids.empty());
        for (int pid : pids) ::kill(pid, SIGKILL);
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(fallos.size(), 1u);
    EXPECT_EQ(fallos[0].tipo, armazon::ProcesoWeb::Renderizador);
    EXPECT_EQ(fallos[0].razon, armazon::RazonFallo::SeCayo);
    EXPECT_FALSE(fallos[0].codigo_salida);
}

// Where no folder can hold the bridge's extension (the runtime folder and the cache are both
// files here), the user is told once, and the page is not waited for: reloading it would bring
// no bridge either.
TEST(GtkFallos, WithNoFolderForTheBridgeTheUserIsToldOnceAndNoPageIsWaitedFor) {
    const std::filesystem::path carpeta = carpeta_temporal("tirk-sin-puente");
    ASSERT_FALSE(carpeta.empty());
    const auto archivo = carpeta / "no-es-carpeta";
    std::ofstream(archivo) << "x";
    const EntornoPrestado ejecucion("XDG_RUNTIME_DIR", archivo.string());
    const EntornoPrestado cache("XDG_CACHE_HOME", archivo.string());
    Escenario e;
    e.espera_saludo = std::chrono::milliseconds(200);
    e.fin_por_titulo = true;
    // Long enough for a wait of the greeting to have run out twice.
    e.locales["/index.html"] = R"(<!doctype html><script>
  setTimeout(() => {
    document.title = 'fin ' + JSON.stringify({puente: typeof window.__ARMAZON__});
  }, 800);
</script>)";
    std::vector<armazon::FalloProceso> fallos;
    e.al_preparar = [&](App&, Ventana& v) {
        ASSERT_TRUE(
            v.escuchar_fallo_proceso([&](const armazon::FalloProceso& f) { fallos.push_back(f); }));
    };
    const int codigo = e.ejecutar();
    // Taken off the screen before anything is asserted: a box left there would stand in front of
    // the windows of the cases that run after this one in the same process, and bears the name
    // of the message box another case looks for.
    std::vector<std::string> mensajes;
    GList* lista = gtk_window_list_toplevels();
    for (GList* l = lista; l != nullptr; l = l->next) {
        if (!GTK_IS_MESSAGE_DIALOG(l->data)) continue;
        gchar* texto = nullptr;
        g_object_get(l->data, "secondary-text", &texto, nullptr);
        mensajes.emplace_back(texto != nullptr ? texto : "");
        g_free(texto);
        gtk_widget_destroy(GTK_WIDGET(l->data));
    }
    g_list_free(lista);
    // Gone from the X server too, where no loop of this case is left to send it.
    gdk_display_sync(gdk_display_get_default());
    ASSERT_EQ(codigo, 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0], (Json{{"puente", "undefined"}}));
    EXPECT_TRUE(fallos.empty());
    // One message, which names what went wrong with each folder.
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_NE(mensajes[0].find("la carpeta de ejecución: "), std::string::npos) << mensajes[0];
    EXPECT_NE(mensajes[0].find("; la caché: "), std::string::npos) << mensajes[0];
    std::filesystem::remove_all(carpeta);
}

TEST(GtkFallos, APageThatStopsAnsweringInputIsReportedOnce) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('listo', {}).then(() => setTimeout(() => { for (;;) {} }, 100));
</script>)";
    std::vector<armazon::FalloProceso> fallos;
    e.al_preparar = [&](App& a, Ventana& v) {
        ASSERT_TRUE(v.escuchar_fallo_proceso([&, a](const armazon::FalloProceso& f) mutable {
            fallos.push_back(f);
            // A second notice of the same hang would come with the next inputs.
            g_timeout_add(
                1500,
                [](gpointer p) -> gboolean {
                    static_cast<App*>(p)->salir(0);
                    return G_SOURCE_REMOVE;
                },
                &*e.app);
        }));
    };
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        // WebKit only notices a hung page when the user tries to use it, and only keys start its
        // watch (a press focuses the page first).
        g_timeout_add(
            500,
            [](gpointer) -> gboolean {
                pulsar(200, 200);
                correr({"xdotool", "type", "abc"});
                return G_SOURCE_REMOVE;
            },
            nullptr);
        g_timeout_add(
            4000,
            [](gpointer) -> gboolean {
                correr({"xdotool", "type", "def"});
                return G_SOURCE_REMOVE;
            },
            nullptr);
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(fallos.size(), 1u);
    EXPECT_EQ(fallos[0].tipo, armazon::ProcesoWeb::RenderizadorSinRespuesta);
    EXPECT_EQ(fallos[0].razon, armazon::RazonFallo::SinRespuesta);
}

TEST(GtkMonitores, TheScreenIsOneMonitorInPhysicalPixels) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('listo', {});
</script>)";
    armazon::Res<std::vector<armazon::Monitor>> todos = std::unexpected(std::string("sin mirar"));
    armazon::Res<std::optional<armazon::Monitor>> principal = std::unexpected(std::string("-"));
    armazon::Res<std::optional<armazon::Monitor>> actual = std::unexpected(std::string("-"));
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        App a = inv.app();
        todos = a.monitores();
        principal = a.monitor_principal();
        actual = inv.ventana()->monitor_actual();
        a.salir(0);
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_TRUE(todos && principal && actual);
    ASSERT_EQ(todos->size(), 1u);
    // xvfb-run's screen: 1280 x 1024, scale 1, no panels.
    const armazon::Monitor& m = todos->front();
    EXPECT_EQ(m.tamano, (armazon::TamanoFisico{1280, 1024}));
    EXPECT_EQ(m.posicion, (armazon::PosicionFisica{0, 0}));
    EXPECT_EQ(m.tamano_trabajo, (armazon::TamanoFisico{1280, 1024}));
    EXPECT_EQ(m.escala, 1.0);
    EXPECT_EQ(*principal, m);
    EXPECT_EQ(*actual, m);
}

// How long the later launch waits for the hand-over to be taken, within the scenario's limit.
constexpr std::chrono::milliseconds kEsperaTraspaso{60'000};
constexpr int kLimiteTraspasoS = 90;

TEST(GtkInstancia, ASecondLaunchHandsOverItsArgumentsAndEnds) {
    const std::filesystem::path ejecucion = carpeta_temporal("tirk-ejecucion");
    ASSERT_FALSE(ejecucion.empty());
    const EntornoPrestado prestado("XDG_RUNTIME_DIR", ejecucion.string());
    const std::filesystem::path trabajo = ejecucion / "trabajo";
    std::filesystem::create_directories(trabajo);

    Escenario e;
    e.instancia = true;
    e.identificador = "chat.tirk.prueba.instancia";
    e.locales["/index.html"] = "<!doctype html><p>primera</p>";
    std::vector<std::string> recibidos;
    std::string carpeta;
    std::optional<int> salida_segunda;
    auto terminar_si_todo = [&] {
        if (!recibidos.empty() && salida_segunda) e.app->salir(0);
    };
    e.al_segunda = [&](App&, std::vector<std::string> args, std::string c) {
        recibidos = std::move(args);
        carpeta = std::move(c);
        terminar_si_todo();
    };
    e.al_preparar = [&](App&, Ventana&) {
        std::vector<std::string> argv = {TIRK_SEGUNDA_INSTANCIA, e.identificador,
                                         "tirk://t/org/c/1", "--bandera"};
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        // On a loaded machine the first instance may take long to get to the hand-over.
        gchar** entorno = g_environ_setenv(g_get_environ(), "TIRK_PRUEBA_ESPERA_MS",
                                           std::to_string(kEsperaTraspaso.count()).c_str(), TRUE);
        GPid pid = 0;
        GError* error = nullptr;
        const bool lanzada =
            g_spawn_async(trabajo.c_str(), a.data(), entorno, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                          nullptr, &pid, &error);
        g_strfreev(entorno);
        ASSERT_TRUE(lanzada) << error->message;
        g_child_watch_add(
            pid,
            [](GPid p, gint estado, gpointer datos) {
                (*static_cast<std::function<void(int)>*>(datos))(estado);
                g_spawn_close_pid(p);
            },
            new std::function<void(int)>([&](int estado) {
                salida_segunda = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
                terminar_si_todo();
            }));
    };
    ASSERT_EQ(e.ejecutar(kLimiteTraspasoS), 0);
    EXPECT_EQ(salida_segunda, 0);
    EXPECT_EQ(recibidos, (std::vector<std::string>{TIRK_SEGUNDA_INSTANCIA, e.identificador,
                                                   "tirk://t/org/c/1", "--bandera"}));
    EXPECT_EQ(std::filesystem::path(carpeta), trabajo);
    e.app.reset();
    std::filesystem::remove_all(ejecucion);
}

TEST(GtkPuente, ACrossOriginIframeCannotReachTheBridge) {
    Escenario e;
    // The frame's page lies on the granted loopback origin: what keeps it out is being a frame
    // of another origin than its top document, not a missing grant.
    e.remoto.pagina("/marco.html", R"(<!doctype html><script>
  const r = {};
  r.puente = typeof window.__ARMAZON__;
  // The only channel of the page's namespace is the one that marks the program's windows, where
  // nothing listens: what it is sent reaches nobody.
  const canal = window.webkit && window.webkit.messageHandlers.armazonPuente;
  r.canal = typeof canal;
  if (canal) canal.postMessage('1\n{"c":"eco","a":{"desde":"marco"}}');
  try { parent.document.dispatchEvent(new CustomEvent('armazon:pedido',
          {detail: '1\n{"c":"eco","a":{"desde":"marco"}}'})); r.documento = 'alcanzado'; }
  catch (err) { r.documento = err.name; }
  try { top.__ARMAZON__.invoke('eco', {desde: 'marco'}); r.padre = 'alcanzado'; }
  catch (err) { r.padre = err.name; }
  // Its own document has no listener of ours either.
  document.dispatchEvent(new CustomEvent('armazon:pedido',
      {detail: '1\n{"c":"eco","a":{"desde":"marco"}}'}));
  parent.postMessage(r, '*');
</script>)");
    e.locales["/index.html"] = R"(<!doctype html><html><body>
<iframe src=")" + e.remoto.direccion("/marco.html") +
                               R"("></iframe>
<script>
  window.addEventListener('message', (m) => {
    // Time for anything the frame might have started to arrive first.
    setTimeout(() => window.__ARMAZON__.invoke('fin', m.data), 500);
  });
</script></body></html>)";
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0], (Json{{"puente", "undefined"},
                                {"canal", "object"},
                                {"documento", "SecurityError"},
                                {"padre", "SecurityError"}}));
    for (const auto& l : e.llamadas) EXPECT_EQ(l.comando, "fin");
}

TEST(GtkPantalla, TheWindowIsDrawn) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><html><body style="margin:0">
<div style="position:fixed;left:0;top:0;width:320px;height:480px;background:#ff0000"></div>
<div style="position:fixed;left:320px;top:0;width:320px;height:480px;background:#0000ff"></div>
<script>requestAnimationFrame(() => requestAnimationFrame(
    () => window.__ARMAZON__.invoke('listo', {})));</script></body></html>)";
    const std::string captura = (std::filesystem::temp_directory_path() /
                                 ("tirk-captura-" + std::to_string(::getpid()) + ".png"))
                                    .string();
    std::optional<std::string> colores;
    std::optional<std::string> izquierda;
    std::optional<std::string> derecha;
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        App a = inv.app();
        // Let the compositor put the frame on the screen first.
        g_timeout_add(
            500,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                delete static_cast<std::function<void()>*>(p);
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>([&, a]() mutable {
                EXPECT_TRUE(correr({"import", "-window", "root", captura}));
                colores = correr({"identify", "-format", "%k", captura});
                izquierda = correr({"convert", captura, "-format", "%[pixel:p{160,240}]", "info:"});
                derecha = correr({"convert", captura, "-format", "%[pixel:p{480,240}]", "info:"});
                a.salir(0);
            }));
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_TRUE(colores && izquierda && derecha);
    // Not a blank screen: the page's own two colours are where the page put them.
    EXPECT_GE(std::stoi(*colores), 2);
    EXPECT_EQ(*izquierda, "srgb(255,0,0)") << captura;
    EXPECT_EQ(*derecha, "srgb(0,0,255)") << captura;
    std::filesystem::remove(captura);
}

TEST(GtkDescargas, ADownloadIsAskedWhereToGoAndToldWhenDoneWithoutAPageLoad) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('listo', {});
</script>)";
    e.remoto.adjunto("/informe", "contenido del informe");
    const std::filesystem::path carpeta = carpeta_temporal("tirk-descargas");
    ASSERT_FALSE(carpeta.empty());
    const auto destino = carpeta / "elegido.txt";
    std::vector<armazon::EventoDescarga> vistas;
    std::string pagina_al_final;
    e.descarga = [&](armazon::EventoDescarga& d) {
        if (auto* pedida = std::get_if<armazon::DescargaPedida>(&d)) {
            EXPECT_EQ(pedida->destino.filename(), "informe.txt");
            pedida->destino = destino;
        }
        vistas.push_back(d);
        if (std::holds_alternative<armazon::DescargaTerminada>(d)) {
            pagina_al_final = e.app->ventana("prueba")->direccion().value_or("");
            e.app->salir(0);
        }
        return true;
    };
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        EXPECT_TRUE(inv.ventana()->navegar(e.remoto.direccion("/informe")));
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(vistas.size(), 2u);
    const auto& pedida = std::get<armazon::DescargaPedida>(vistas[0]);
    EXPECT_EQ(pedida.direccion, e.remoto.direccion("/informe"));
    const auto& terminada = std::get<armazon::DescargaTerminada>(vistas[1]);
    EXPECT_EQ(terminada.direccion, e.remoto.direccion("/informe"));
    EXPECT_TRUE(terminada.exito);
    EXPECT_EQ(terminada.guardada, destino);
    std::ifstream archivo(destino);
    std::string contenido((std::istreambuf_iterator<char>(archivo)), {});
    EXPECT_EQ(contenido, "contenido del informe");
    // The page stayed, and the program heard of no page load for the download.
    for (const auto& c : e.cargas) EXPECT_EQ(c.direccion, "armazon://localhost/index.html");
    EXPECT_EQ(pagina_al_final, "armazon://localhost/index.html");
    std::filesystem::remove_all(carpeta);
}

TEST(GtkSalida, TheSystemsTerminationSignalAsksToExitWithCodeZero) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('listo', {});
</script>)";
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        ::kill(::getpid(), SIGTERM);
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    EXPECT_EQ(e.codigo_pedido, 0);
    using T = armazon::EventoEjecucion::Tipo;
    EXPECT_EQ(e.eventos, (std::vector<T>{T::Listo, T::SalidaPedida, T::Salida}));
}

TEST(GtkSalida, APreventedCloseKeepsTheWindowAndTheLastOneClosedAsksWithoutACode) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('listo', {});
</script>)";
    int pedidos = 0;
    bool destruida = false;
    e.al_preparar = [&](App&, Ventana& v) {
        v.al_evento([&](Ventana&, const armazon::EventoVentana& ev) {
            if (const auto* c = std::get_if<armazon::evento_ventana::CierrePedido>(&ev)) {
                if (++pedidos == 1) c->prevenir();
            }
            if (std::holds_alternative<armazon::evento_ventana::Destruida>(ev)) destruida = true;
        });
    };
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        auto v = inv.ventana();
        EXPECT_TRUE(v->cerrar());
        App a = inv.app();
        // Posted after the first close: the window is still there, and then goes for good.
        EXPECT_TRUE(a.en_hilo_principal([a, &e, &destruida]() mutable {
            EXPECT_TRUE(a.ventana("prueba"));
            EXPECT_FALSE(destruida);
            EXPECT_FALSE(e.codigo_pedido);
            EXPECT_TRUE(a.ventana("prueba")->cerrar());
        }));
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    EXPECT_EQ(pedidos, 2);
    EXPECT_TRUE(destruida);
    EXPECT_EQ(e.codigo_pedido, -1);
}

TEST(GtkEstadoVentanas, ThePlaceIsSavedAtExitAndRestoredAtTheNextStart) {
    const std::filesystem::path datos = carpeta_temporal("tirk-datos");
    ASSERT_FALSE(datos.empty());
    const char* pagina = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('listo', {});
</script>)";
    {
        Escenario e;
        e.datos = datos;
        e.estado_ventanas = true;
        e.locales["/index.html"] = pagina;
        e.al_invocar = [&](armazon::Invocacion& inv) {
            if (inv.comando() != "listo") return false;
            inv.respondedor().resolver(nullptr);
            EXPECT_TRUE(inv.ventana()->fijar_posicion({120, 90}));
            App a = inv.app();
            // Once the window has moved, the program ends.
            inv.ventana()->al_evento([a](Ventana& v, const armazon::EventoVentana& ev) mutable {
                if (std::holds_alternative<armazon::evento_ventana::Movida>(ev) &&
                    v.posicion_exterior() == armazon::PosicionFisica{120, 90}) {
                    a.salir(0);
                }
            });
            return true;
        };
        ASSERT_EQ(e.ejecutar(), 0);
    }
    const auto archivo = datos / "chat.tirk.prueba.gtk" / ".window-state.json";
    std::ifstream f(archivo);
    const auto guardado = armazon::Json::parse(f);
    EXPECT_EQ(guardado.at("prueba").at("x"), 120);
    EXPECT_EQ(guardado.at("prueba").at("y"), 90);
    EXPECT_EQ(guardado.at("prueba").at("maximized"), false);

    Escenario e;
    e.datos = datos;
    e.estado_ventanas = true;
    e.locales["/index.html"] = pagina;
    std::optional<armazon::PosicionFisica> donde;
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        // The move asked at build time may still be on its way to the X server.
        App a = inv.app();
        auto v = inv.ventana();
        auto mirar = [&donde, a](Ventana& w) mutable {
            auto p = w.posicion_exterior();
            if (p && *p == armazon::PosicionFisica{120, 90}) {
                donde = *p;
                a.salir(0);
            }
        };
        v->al_evento([mirar](Ventana& w, const armazon::EventoVentana& ev) mutable {
            if (std::holds_alternative<armazon::evento_ventana::Movida>(ev)) mirar(w);
        });
        mirar(*v);
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    EXPECT_EQ(donde, (armazon::PosicionFisica{120, 90}));
    std::filesystem::remove_all(datos);
}

TEST(GtkCaja, YesAndNoAnswerWithTheProgramsCodes) {
    for (const auto& [tecla, esperada] :
         {std::pair{"alt+y", sistema::kRespuestaSi}, std::pair{"alt+n", sistema::kRespuestaNo}}) {
        // The box is modal: the key is pressed from outside once it is on the screen. Its window
        // is named before it is mapped (the more so with large icons, which are written in
        // between), and a window not yet mapped cannot take the focus.
        std::thread pulsa([tecla = std::string(tecla)] {
            auto id = correr({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tirk$"});
            ASSERT_TRUE(id && !id->empty());
            const std::string ventana = id->substr(0, id->find('\n'));
            EXPECT_TRUE(correr({"xdotool", "windowfocus", "--sync", ventana}));
            EXPECT_TRUE(correr({"xdotool", "key", tecla}));
        });
        // A key that missed the box would leave it waiting for ever: it fails the case instead.
        const guint limite = g_timeout_add_seconds(
            60,
            [](gpointer) -> gboolean {
                ADD_FAILURE() << "the box was never answered";
                GList* lista = gtk_window_list_toplevels();
                for (GList* l = lista; l != nullptr; l = l->next) {
                    if (GTK_IS_MESSAGE_DIALOG(l->data)) {
                        gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_DELETE_EVENT);
                    }
                }
                g_list_free(lista);
                return G_SOURCE_REMOVE;
            },
            nullptr);
        CajaMensajeGtk caja;
        const int r = caja.mostrar("¿Abrir la página de descarga?", "Tirk",
                                   sistema::kEstiloSiNo | sistema::kEstiloAviso);
        if (GSource* fuente = g_main_context_find_source_by_id(nullptr, limite)) {
            g_source_destroy(fuente);
        }
        pulsa.join();
        EXPECT_EQ(r, esperada) << tecla;
    }
}

TEST(GtkReinicio, ARestartRunsTheExitPathLetsTheSocketGoAndStartsAgain) {
    const std::filesystem::path carpeta = carpeta_temporal("tirk-reinicio");
    ASSERT_FALSE(carpeta.empty());
    const std::string marca = (carpeta / "traza").string();
    std::vector<std::string> argv = {TIRK_REINICIO, "chat.tirk.prueba.reinicio", marca, "--otro"};
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    gchar** entorno = g_get_environ();
    entorno = g_environ_setenv(entorno, "XDG_RUNTIME_DIR", carpeta.c_str(), TRUE);
    entorno = g_environ_unsetenv(entorno, "TIRK_PRUEBA_REINICIADO");
    gint estado = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, a.data(), entorno, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                             nullptr, &estado, &error))
        << error->message;
    g_strfreev(entorno);
    EXPECT_TRUE(g_spawn_check_wait_status(estado, nullptr));
    std::ifstream f(marca);
    std::vector<std::string> lineas;
    for (std::string l; std::getline(f, l);) lineas.push_back(l);
    EXPECT_EQ(lineas, (std::vector<std::string>{
                          "pedida " + std::to_string(armazon::kCodigoReinicio), "salida",
                          "reiniciado chat.tirk.prueba.reinicio " + marca + " --otro"}));
    std::filesystem::remove_all(carpeta);
}

TEST(GtkArrastre, PressingTheDragRegionMovesTheWindow) {
    Escenario e;
    // The page tells when the pointer first moves with the button held. The shell's own
    // listener runs before it and has asked for the drag by then, so the next moves drag.
    e.locales["/index.html"] = R"(<!doctype html><html><body style="margin:0">
<div data-armazon-arrastre style="position:fixed;left:0;top:0;right:0;bottom:0;background:#363">
</div>
<script>
  let avisado = false;
  document.addEventListener('mousemove', (e) => {
    if (avisado || (e.buttons & 1) === 0) return;
    avisado = true;
    window.__ARMAZON__.invoke('listo', {arrastrando: true});
  });
  requestAnimationFrame(() => requestAnimationFrame(
    () => window.__ARMAZON__.invoke('listo', {})));
</script></body></html>)";
    std::optional<armazon::PosicionFisica> antes;
    std::optional<armazon::PosicionFisica> despues;
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        if (!std::get<Json>(inv.carga()).contains("arrastrando")) {
            auto id = correr({"xdotool", "search", "--sync", "--name", "^Tirk prueba$"});
            EXPECT_TRUE(id && !id->empty());
            const std::string w = id ? id->substr(0, id->find('\n')) : "";
            App a = inv.app();
            auto v = inv.ventana();
            if (auto p = v->posicion_exterior()) antes = *p;
            // Done once the window has moved right and down, as its configure event tells.
            v->al_evento([&, a](Ventana& ventana, const armazon::EventoVentana& ev) mutable {
                if (!std::holds_alternative<armazon::evento_ventana::Movida>(ev) || despues) return;
                auto p = ventana.posicion_exterior();
                if (p && antes && p->x > antes->x && p->y > antes->y) {
                    despues = *p;
                    a.salir(0);
                }
            });
            EXPECT_TRUE(
                correr({"xdotool", "mousemove", "--window", w, "100", "100", "mousedown", "1"}));
            EXPECT_TRUE(correr({"xdotool", "mousemove_relative", "--", "10", "5"}));
            return true;
        }
        EXPECT_TRUE(correr({"xdotool", "mousemove_relative", "--", "60", "40"}));
        EXPECT_TRUE(correr({"xdotool", "mouseup", "1"}));
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_TRUE(antes && despues);
    EXPECT_GT(despues->x, antes->x);
    EXPECT_GT(despues->y, antes->y);
}

// A page that calls "listo" as soon as it runs.
constexpr const char* kPaginaLista = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('listo', {});
</script>)";

// The test window, found and focused for the keys that follow; its X id.
std::string enfocar_ventana_de_prueba() {
    auto id = correr({"xdotool", "search", "--sync", "--name", "^Tirk prueba$"});
    EXPECT_TRUE(id && !id->empty());
    std::string w = id ? id->substr(0, id->find('\n')) : "";
    EXPECT_TRUE(correr({"xdotool", "windowfocus", "--sync", w}));
    return w;
}

TEST(GtkMenu, AnAcceleratorOfTheMenuBarReachesTheMenuHandlers) {
    Escenario e;
    e.locales["/index.html"] = kPaginaLista;
    std::vector<std::string> elegidos;
    e.al_preparar = [&](App& a, Ventana&) {
        auto archivo = armazon::ElementoMenu::submenu("Archivo", true);
        ASSERT_TRUE(archivo.agregar(
            armazon::ElementoMenu::normal("nuevo", "Nuevo", true, "CmdOrCtrl+Shift+N")));
        ASSERT_TRUE(archivo.agregar(armazon::ElementoMenu::normal("apagado", "Apagado", false)));
        auto menu = armazon::Menu::con_elementos({archivo});
        ASSERT_TRUE(menu);
        ASSERT_TRUE(a.fijar_menu(*menu));
        a.al_evento_menu([&](App& app, const armazon::EventoMenu& ev) {
            elegidos.push_back(ev.id);
            app.salir(0);
        });
    };
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        const std::string w = enfocar_ventana_de_prueba();
        EXPECT_TRUE(correr({"xdotool", "key", "ctrl+shift+n"}));
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    EXPECT_EQ(elegidos, (std::vector<std::string>{"nuevo"}));
}

// GTK 3 fires no accelerator of a hidden menu bar; the shortcuts must work all the same, the
// program's reaching the menu handlers and Ctrl+Q asking to quit.
TEST(GtkMenu, TheShortcutsWorkWithTheBarHidden) {
    Escenario e;
    e.locales["/index.html"] = kPaginaLista;
    std::vector<std::string> elegidos;
    std::string w;
    e.al_preparar = [&](App& a, Ventana& v) {
        auto archivo = armazon::ElementoMenu::submenu("Archivo", true);
        ASSERT_TRUE(archivo.agregar(
            armazon::ElementoMenu::normal("tirk:buscar", "Buscar", true, "CmdOrCtrl+K")));
        ASSERT_TRUE(archivo.agregar(
            armazon::ElementoMenu::normal("app:acercar", "Acercar", true, "CmdOrCtrl+Equal")));
        ASSERT_TRUE(
            archivo.agregar(armazon::ElementoMenu::predefinido(armazon::Predefinido::Salir)));
        auto menu = armazon::Menu::con_elementos({archivo});
        ASSERT_TRUE(menu);
        ASSERT_TRUE(a.fijar_menu(*menu));
        ASSERT_TRUE(v.ocultar_menu());
        a.al_evento_menu([&](App&, const armazon::EventoMenu& ev) {
            elegidos.push_back(ev.id);
            if (elegidos.size() == 2) {
                EXPECT_TRUE(correr({"xdotool", "key", "--window", w, "ctrl+q"}));
            }
        });
    };
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        w = enfocar_ventana_de_prueba();
        EXPECT_TRUE(correr({"xdotool", "key", "ctrl+k", "ctrl+equal"}));
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    EXPECT_EQ(elegidos, (std::vector<std::string>{"tirk:buscar", "app:acercar"}));
}

}  // namespace
}  // namespace tirk::gtk::prueba
