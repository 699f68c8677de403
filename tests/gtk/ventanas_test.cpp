// The GTK back end with real windows and pages, each case under its own X server.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "escenario.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::App;
using armazon::Json;
using armazon::Ventana;

// Runs a program with its arguments (no shell); answers its standard output, or none when it
// failed.
std::optional<std::string> correr(std::vector<std::string> argv) {
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    gchar* salida = nullptr;
    gint estado = 0;
    GError* error = nullptr;
    if (g_spawn_sync(nullptr, a.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &salida,
                     nullptr, &estado, &error) == FALSE) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    std::string r = salida != nullptr ? salida : "";
    g_free(salida);
    if (!g_spawn_check_wait_status(estado, nullptr)) return std::nullopt;
    return r;
}

// Clicks inside the test window, at a point of its page.
void pulsar(int x, int y) {
    auto id = correr({"xdotool", "search", "--sync", "--name", "^Tirk prueba$"});
    ASSERT_TRUE(id && !id->empty());
    const std::string ventana = id->substr(0, id->find('\n'));
    ASSERT_TRUE(correr({"xdotool", "mousemove", "--window", ventana, std::to_string(x),
                        std::to_string(y), "click", "1"}));
}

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
        EXPECT_TRUE(a.emitir_a("prueba", "tirk:otro", Json{{"no", true}}));
        EXPECT_TRUE(a.emitir_a("prueba", "tirk:prueba", Json{{"x", 1}, {"t", "</script>"}}));
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0],
              (Json{{"event", "tirk:prueba"}, {"payload", {{"x", 1}, {"t", "</script>"}}}}));
}

TEST(GtkNavegacion, RefusedNavigationsLeaveThePageWhereItWas) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('listo', {});
</script>)";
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
        // One scheme WebKit cannot load, then a page it can: both are asked and refused.
        EXPECT_TRUE(v->evaluar("location.href = 'tirk://t/org/c/1';"));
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
    e.ventana_nueva = [&](const std::string& d) {
        pedidas.push_back(d);
        if (pedidas.size() == 2) e.app->salir(0);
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
    EXPECT_EQ(e.app->ventanas().size(), 1u);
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
    EXPECT_EQ(fallos[0].tipo, 1);    // the render process ended
    EXPECT_EQ(fallos[0].razon, 3u);  // it crashed
    EXPECT_FALSE(fallos[0].codigo_salida);
}

TEST(GtkInstancia, ASecondLaunchHandsOverItsArgumentsAndEnds) {
    char plantilla[] = "/tmp/tirk-ejecucion-XXXXXX";
    ASSERT_NE(::mkdtemp(plantilla), nullptr);
    const std::filesystem::path ejecucion = plantilla;
    ::setenv("XDG_RUNTIME_DIR", ejecucion.c_str(), 1);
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
        GPid pid = 0;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_async(trabajo.c_str(), a.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                  nullptr, nullptr, &pid, &error))
            << error->message;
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
    ASSERT_EQ(e.ejecutar(), 0);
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
  r.webkit = typeof window.webkit;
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
                                {"webkit", "undefined"},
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

}  // namespace
}  // namespace tirk::gtk::prueba
