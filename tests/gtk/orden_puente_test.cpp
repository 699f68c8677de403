// The order in which a page hears the native side: a command's events before its answer, and
// nothing of one page's calls reaching the next page.

#include <gtest/gtest.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "escenario.hpp"
#include "plataforma/armazon/marcas_puente.hpp"
#include "plataforma/gtk/extension_web.hpp"
#include "plataforma/gtk/puente.hpp"
#include "plataforma/gtk/ventana_gtk.hpp"
#include "temporal.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::App;
using armazon::Invocacion;
using armazon::Json;

// Each call asks for one event and then its answer; the page notes every answer whose event it
// had not heard yet. Calls go many at once from the page's first moment, then one after another
// and many at once again, in each way a command answers:
// on the main thread, after changing the web view's background (as the glass command does), and
// from a thread of its own.
constexpr const char* kPaginaOrden = R"(<!doctype html><meta charset="utf-8"><script>
  (async () => {
    const A = window.__ARMAZON__;
    const oidos = new Set();
    const r = {tarde: [], eventos: 0, respuestas: 0, malas: 0};
    await A.listen('tirk:orden', (ev) => { oidos.add(ev.payload.i); r.eventos++; });
    const llamar = async (i, modo) => {
      const vuelta = await A.invoke('emite', {i, modo});
      r.respuestas++;
      if (vuelta.i !== i) r.malas++;
      if (!oidos.has(i)) r.tarde.push(i);
    };
    const modos = ['principal', 'fondo', 'hilo'];
    let i = 0;
    // A page's first second: forty calls at once, the first right after load.
    const primeras = [];
    for (let k = 0; k < 40; k++) primeras.push(llamar(i++, modos[k % 3]));
    await Promise.all(primeras);
    for (const modo of modos) {
      for (let k = 0; k < 50; k++) await llamar(i++, modo);
    }
    const juntas = [];
    for (let k = 0; k < 150; k++) juntas.push(llamar(i++, modos[k % 3]));
    await Promise.all(juntas);
    await A.invoke('fin', r);
  })();
</script>)";

TEST(GtkPuenteOrden, EveryEventOfACallArrivesBeforeItsAnswer) {
    Escenario e;
    e.locales["/index.html"] = kPaginaOrden;
    std::vector<std::thread> hilos;  // the handler runs on the main thread only
    int color = 0;
    e.al_invocar = [&](Invocacion& inv) {
        if (inv.comando() != "emite") return false;
        const Json args = std::get<Json>(inv.carga());
        auto emitir_y_responder = [args](Invocacion llamada) {
            App a = llamada.app();
            EXPECT_TRUE(a.emitir_a("prueba", "tirk:orden", Json{{"i", args.at("i")}}));
            llamada.respondedor().resolver(Json{{"i", args.at("i")}});
        };
        const std::string modo = args.at("modo");
        if (modo == "hilo") {
            hilos.emplace_back(emitir_y_responder, inv);
            return true;
        }
        if (modo == "fondo") {
            auto v = inv.app().ventana("prueba");
            EXPECT_TRUE(v);
            const auto tono = static_cast<std::uint8_t>(++color % 2 == 0 ? 10 : 40);
            if (v) {
                EXPECT_TRUE(v->fijar_color_fondo_webview(armazon::ColorRgba{tono, 17, 32, 255}));
            }
        }
        emitir_y_responder(inv);
        return true;
    };
    const int codigo = e.ejecutar(120);
    for (auto& h : hilos) h.join();
    ASSERT_EQ(codigo, 0);
    ASSERT_EQ(e.fines.size(), 1u);
    const Json& r = e.fines[0];
    EXPECT_EQ(r.at("respuestas"), 340);
    EXPECT_EQ(r.at("eventos"), 340);
    EXPECT_EQ(r.at("malas"), 0);
    EXPECT_EQ(r.at("tarde"), Json::array()) << "answers that came before their event";
}

// The page's side, against a native side played by the test on a web view of its own with the
// extension that the program carries: what the view sends arrives in the order it was sent, and an
// event stamped for another document than the one that greeted last never shows.
class NativoFingido {
  public:
    NativoFingido() {
        const auto ejecucion = carpeta_temporal("tirk-puente");
        auto carpeta = instalar_extension(extension_incorporada(), ejecucion);
        EXPECT_TRUE(carpeta) << carpeta.error();
        if (carpeta) carpeta_ = carpeta->string();
        ejecucion_ = ejecucion;
        contexto_ = webkit_web_context_new();
        g_signal_connect(contexto_, "initialize-web-extensions",
                         G_CALLBACK(+[](WebKitWebContext* c, gpointer carpeta_extension) {
                             webkit_web_context_set_web_extensions_directory(
                                 c, static_cast<std::string*>(carpeta_extension)->c_str());
                         }),
                         &carpeta_);
        // The channel that tells the extension this view is one of the program's.
        WebKitUserContentManager* contenido = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler(contenido,
                                                                    marcas::kCanalPuente);
        web_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_,
                                            "user-content-manager", contenido, nullptr));
        g_object_unref(contenido);
        g_signal_connect(web_, "user-message-received",
                         G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* m, gpointer yo) {
                             return static_cast<NativoFingido*>(yo)->al_mensaje(m);
                         }),
                         this);
        ventana_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(ventana_), GTK_WIDGET(web_));
        gtk_widget_show_all(ventana_);
    }
    ~NativoFingido() {
        gtk_widget_destroy(ventana_);
        g_object_unref(contexto_);
        std::filesystem::remove_all(ejecucion_);
    }

    // Loads the page and runs until it says "fin"; answers what it saw, in order.
    Json correr(const char* pagina) {
        bucle_ = g_main_loop_new(nullptr, FALSE);
        const guint limite = g_timeout_add_seconds(
            60,
            [](gpointer b) {
                ADD_FAILURE() << "the page did not end in time";
                g_main_loop_quit(static_cast<GMainLoop*>(b));
                return G_SOURCE_REMOVE;
            },
            bucle_);
        webkit_web_view_load_html(web_, pagina, "http://127.0.0.1/");
        g_main_loop_run(bucle_);
        if (!visto_.is_null()) g_source_remove(limite);
        g_main_loop_unref(bucle_);
        return visto_;
    }

    std::vector<std::uint64_t> saludos;

  private:
    void evento(std::uint64_t documento, const Json& carga) {
        const std::string texto = puente::texto_evento("tirk:x", carga, {oyente_});
        webkit_web_view_send_message_to_page(
            web_,
            webkit_user_message_new(marcas::kEvento,
                                    g_variant_new(marcas::kFormaEvento,
                                                  static_cast<guint64>(documento), texto.c_str())),
            nullptr, nullptr, nullptr);
    }

    static void contestar(WebKitUserMessage* m, const Json& vuelta) {
        webkit_user_message_send_reply(
            m, webkit_user_message_new(
                   marcas::kLlamada,
                   g_variant_new_string(puente::codificar_respuesta(vuelta).c_str())));
    }

    gboolean al_mensaje(WebKitUserMessage* m) {
        GVariant* p = webkit_user_message_get_parameters(m);
        if (g_strcmp0(webkit_user_message_get_name(m), marcas::kSaludo) == 0) {
            guint64 documento = 0;
            const char* direccion = nullptr;
            g_variant_get(p, "(t&s)", &documento, &direccion);
            saludos.push_back(documento);
            documento_ = documento;
            return TRUE;
        }
        guint64 documento = 0;
        const char *direccion = nullptr, *origen = nullptr, *comando = nullptr,
                   *argumentos = nullptr, *cabeceras = nullptr;
        g_variant_get(p, "(t&s&s&s&s&s)", &documento, &direccion, &origen, &comando, &argumentos,
                      &cabeceras);
        auto llamada = puente::leer_llamada(direccion, comando, argumentos, cabeceras);
        EXPECT_TRUE(llamada) << llamada.error();
        if (!llamada) return TRUE;
        EXPECT_EQ(documento, documento_);
        const Json args = std::get<Json>(llamada->carga);
        if (llamada->comando == "plugin:event|listen") {
            oyente_ = args.at("handler");
            // Sent before the answer: heard before it, by the listener already in place.
            evento(documento_, {{"k", "pronto"}});
            evento(documento_ - 1, {{"k", "de la página anterior"}});
            evento(documento_ + 1, {{"k", "de la página siguiente"}});
            contestar(m, oyente_);
        } else if (llamada->comando == "fin") {
            visto_ = args;
            contestar(m, nullptr);
            g_main_loop_quit(bucle_);
        } else if (args.at("k") == "a") {
            evento(documento_, {{"k", "a"}});
            contestar(m, args);
        } else {
            contestar(m, args);
            evento(0, {{"k", "sin saludo"}});
        }
        return TRUE;
    }

    std::string carpeta_;
    std::filesystem::path ejecucion_;
    WebKitWebContext* contexto_ = nullptr;
    WebKitWebView* web_ = nullptr;
    GtkWidget* ventana_ = nullptr;
    GMainLoop* bucle_ = nullptr;
    std::uint32_t oyente_ = 0;
    std::uint64_t documento_ = 0;
    Json visto_;
};

TEST(GtkPuenteOrden, WhatTheViewSendsArrivesInItsOrderAndOnlyToTheDocumentThatGreeted) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    NativoFingido nativo;
    const Json visto = nativo.correr(R"(<!doctype html><script>
  (async () => {
    const A = window.__ARMAZON__;
    const visto = [];
    await A.listen('tirk:x', (ev) => visto.push('evento ' + ev.payload.k));
    visto.push('escuchando');
    const pedir = (k) => A.invoke('pide', {k}).then((r) => visto.push('respuesta ' + r.k));
    await pedir('a');
    await pedir('b');
    await A.invoke('fin', visto);
  })();
</script>)");
    EXPECT_EQ(visto,
              (Json{"evento pronto", "escuchando", "evento a", "respuesta a", "respuesta b"}))
        << visto.dump();
    EXPECT_EQ(nativo.saludos.size(), 1u);
}

// What a page may try on its bridge: the property stays, and the functions cannot be swapped.
TEST(GtkPuenteOrden, ThePageCannotDeleteReplaceOrRedefineTheBridge) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    NativoFingido nativo;
    const Json visto = nativo.correr(R"(<!doctype html><script>
  const A = window.__ARMAZON__;
  const r = {};
  const d = Object.getOwnPropertyDescriptor(window, '__ARMAZON__');
  r.forma = [d.writable, d.configurable, d.enumerable];
  r.borrado = delete window.__ARMAZON__;
  window.__ARMAZON__ = {invoke: () => 'falso'};
  try { Object.defineProperty(window, '__ARMAZON__', {value: 1}); r.redefinido = true; }
  catch (err) { r.redefinido = err.name; }
  try { A.invoke = () => 'falso'; } catch (err) {}
  r.mismo = window.__ARMAZON__ === A && Object.isFrozen(A);
  r.claves = Object.keys(window).includes('__ARMAZON__');
  A.invoke('fin', r);
</script>)");
    EXPECT_EQ(visto, (Json{{"forma", {false, false, false}},
                           {"borrado", false},
                           {"redefinido", "TypeError"},
                           {"mismo", true},
                           {"claves", false}}))
        << visto.dump();
}

// Call ids are the page's own and start again on every page: answers to the page that left,
// a thousand of them still in flight across the navigation, must not settle the new page's calls
// of the same ids.
TEST(GtkPuenteOrden, AnAnswerForThePageThatLeftNeverReachesTheNextOne) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  for (let i = 0; i < 1000; i++) window.__ARMAZON__.invoke('lento', {i});
</script>)";
    e.locales["/segunda.html"] = R"(<!doctype html><script>
  (async () => {
    const A = window.__ARMAZON__;
    const r = {};
    r.primera = await A.invoke('segunda', {});
    r.eco = await A.invoke('eco', {despues: true});
    await A.invoke('fin', r);
  })();
</script>)";
    std::vector<Invocacion> lentas;
    e.al_invocar = [&](Invocacion& inv) {
        if (inv.comando() == "lento") {
            lentas.push_back(inv);
            if (lentas.size() > 1) return true;
            App a = inv.app();
            auto v = a.ventana("prueba");
            EXPECT_TRUE(v && v->navegar("armazon://localhost/segunda.html"));
            return true;
        }
        if (inv.comando() == "segunda") {
            // The first page's calls, which had the same ids, are answered first.
            EXPECT_FALSE(lentas.empty());
            for (auto& l : lentas) l.respondedor().resolver("de la primera página");
            inv.respondedor().resolver("de la segunda página");
            return true;
        }
        return false;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0],
              (Json{{"primera", "de la segunda página"}, {"eco", {{"despues", true}}}}));
}

// Listener ids are each document's own, counted from 1 again in the next: an event goes only to
// the ids the document speaking now gave out. The page before keeps listening while its
// successor is on its way (here the successor's headers come long before its page), a
// javascript: address writes a document over the page with no load of its own, which gets no
// bridge at all (the top's own script is the only one that can send it there), and a page whose
// navigation ends unfinished (a 204) stays the one that listens. "paso" asks the native side to
// send an event to the window and answers whether anybody listened.
TEST(GtkPuenteOrden, EachDocumentHearsOnlyItsOwnListeners) {
    Escenario e;
    const std::string js_documento =
        R"((html) => 'javascript:' + encodeURIComponent(JSON.stringify(html)))";
    e.remoto.pagina("/uno.html", R"(<!doctype html><script>
  const A = window.__ARMAZON__;
  (async () => {
    await A.listen('tirk:x', () => {});
    location.href = '/dos.html';
    const seguir = () => { A.listen('tirk:x', () => {}).catch(() => {}); setTimeout(seguir, 2); };
    seguir();
  })();
</script>)");
    e.remoto.tardia("/dos.html", R"(<!doctype html><script>
  const A = window.__ARMAZON__;
  (async () => {
    const r = {};
    r.siguiente = await A.invoke('paso', {evento: 'tirk:x'});
    location.href = '/tres.html?' + encodeURIComponent(JSON.stringify(r));
  })();
</script>)",
                    400);
    e.remoto.pagina("/tres.html", R"(<!doctype html><script>
  const A = window.__ARMAZON__;
  const a_javascript = )" + js_documento +
                                      R"(;
  (async () => {
    await A.listen('tirk:x', () => {});
    await A.listen('tirk:x', () => {});
    location.href = a_javascript(`<!doctype html><script>
      (() => {
        const r = JSON.parse(decodeURIComponent(location.search.slice(1)));
        r.javascript = typeof window.__ARMAZON__;
        location.href = '/cuatro.html?' + encodeURIComponent(JSON.stringify(r));
      })();
    <\/script>`);
  })();
</script>)");
    e.remoto.vacia("/vacia", 5);
    e.remoto.pagina("/cuatro.html", R"(<!doctype html><script>
  const A = window.__ARMAZON__;
  const dormir = (ms) => new Promise((h) => setTimeout(h, ms));
  (async () => {
    const r = JSON.parse(decodeURIComponent(location.search.slice(1)));
    let oido = 0;
    await A.listen('tirk:z', () => { oido++; });
    location.href = '/vacia';
    await dormir(300);
    r.tras_204 = await A.invoke('paso', {evento: 'tirk:z'});
    r.oido_tras_204 = oido;
    await A.invoke('fin', r);
  })();
</script>)");
    e.destino = armazon::DireccionExterna{e.remoto.direccion("/uno.html")};
    e.al_invocar = [](armazon::Invocacion& inv) {
        if (inv.comando() != "paso") return false;
        const std::string evento = std::get<Json>(inv.carga()).at("evento");
        auto r = inv.app().emitir_a("prueba", evento, Json::object());
        inv.respondedor().resolver(r ? Json("oida") : Json(r.error()));
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0], (Json{{"siguiente", "no listener for event `tirk:x` in window `prueba`"},
                                {"javascript", "undefined"},
                                {"tras_204", "oida"},
                                {"oido_tras_204", 1}}))
        << e.fines[0].dump();
}

// A call still unanswered when its page's web process dies is answered into nothing, and the
// page loaded again in a new process calls as before.
TEST(GtkPuenteOrden, ACallAnsweredAfterItsWebProcessDiedGoesNowhere) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  const A = window.__ARMAZON__;
  A.invoke('lento', {}).then((r) => A.invoke('fin', {r}));
</script>)";
    std::optional<Invocacion> lenta;
    e.al_preparar = [&](App& a, armazon::Ventana& v) {
        ASSERT_TRUE(v.escuchar_fallo_proceso([&, a](const armazon::FalloProceso&) mutable {
            ASSERT_TRUE(lenta);
            EXPECT_TRUE(lenta->respondedor().resolver("tarde"));
            EXPECT_TRUE(a.ventana("prueba")->recargar());
        }));
    };
    e.al_invocar = [&](Invocacion& inv) {
        if (inv.comando() != "lento") return false;
        if (lenta) {
            inv.respondedor().resolver("a tiempo");
            return true;
        }
        lenta = inv;
        for (int pid : procesos_web()) ::kill(pid, SIGKILL);
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    EXPECT_EQ(e.fines, (std::vector<Json>{{{"r", "a tiempo"}}}));
}

}  // namespace
}  // namespace tirk::gtk::prueba
