// The order in which a page hears the native side: a command's events before its answer, and
// nothing of one page's calls reaching the next page.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "escenario.hpp"
#include "plataforma/gtk/puente.hpp"
#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::App;
using armazon::Invocacion;
using armazon::Json;

// Each call asks for one event and then its answer; the page notes every answer whose event it
// had not heard yet. Calls go one after another and many at once, in each way a command answers:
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
    EXPECT_EQ(r.at("respuestas"), 300);
    EXPECT_EQ(r.at("eventos"), 300);
    EXPECT_EQ(r.at("malas"), 0);
    EXPECT_EQ(r.at("tarde"), Json::array()) << "answers that came before their event";
}

// The page's side of the order, against a native side played by the test, which sends what
// WebKit was seen to do now and then (an answer ahead of the event numbered before it) and what
// it might do (the greeting answered late, a number that never comes).
class NativoFingido {
  public:
    NativoFingido() {
        contenido_ = webkit_user_content_manager_new();
        g_signal_connect(
            contenido_,
            (std::string("script-message-with-reply-received::") + puente::kManejador).c_str(),
            G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* valor,
                           WebKitScriptMessageReply* respuesta, gpointer yo) {
                static_cast<NativoFingido*>(yo)->al_mensaje(valor, respuesta);
                return TRUE;
            }),
            this);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            contenido_, puente::kManejador, puente::kMundo);
        agregar_script(contenido_, puente::script_mundo(), puente::kMundo);
        agregar_script(contenido_, puente::script_pagina(), nullptr);
        web_ = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contenido_, nullptr));
        ventana_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(ventana_), GTK_WIDGET(web_));
        gtk_widget_show_all(ventana_);
    }
    ~NativoFingido() {
        gtk_widget_destroy(ventana_);
        g_object_unref(contenido_);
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
        if (visto_.is_array()) g_source_remove(limite);
        g_main_loop_unref(bucle_);
        return visto_;
    }

  private:
    struct Diferida {
        NativoFingido* yo;
        std::string texto;
        WebKitScriptMessageReply* respuesta;  // none: an event to send
    };

    static void devolver(WebKitScriptMessageReply* respuesta, const std::string& texto) {
        JSCContext* contexto = jsc_context_new();
        JSCValue* valor = jsc_value_new_string(contexto, texto.c_str());
        webkit_script_message_reply_return_value(respuesta, valor);
        g_object_unref(valor);
        g_object_unref(contexto);
    }

    void evento(std::uint64_t numero, const Json& carga) {
        const std::string s = puente::script_evento(numero, "tirk:x", carga, {oyente_});
        webkit_web_view_evaluate_javascript(web_, s.c_str(), -1, puente::kMundo, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    // Sent after `ms`: an answer when there is a reply to give, else an event.
    void despues(guint ms, std::string texto, WebKitScriptMessageReply* respuesta) {
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, ms,
            [](gpointer p) {
                auto* d = static_cast<Diferida*>(p);
                if (d->respuesta != nullptr) {
                    devolver(d->respuesta, d->texto);
                } else {
                    webkit_web_view_evaluate_javascript(d->yo->web_, d->texto.c_str(), -1,
                                                        puente::kMundo, nullptr, nullptr, nullptr,
                                                        nullptr);
                }
                return G_SOURCE_REMOVE;
            },
            new Diferida{
                this, std::move(texto),
                respuesta != nullptr ? webkit_script_message_reply_ref(respuesta) : nullptr},
            [](gpointer p) {
                auto* d = static_cast<Diferida*>(p);
                if (d->respuesta != nullptr) webkit_script_message_reply_unref(d->respuesta);
                delete d;
            });
    }

    void al_mensaje(JSCValue* valor, WebKitScriptMessageReply* respuesta) {
        gchar* crudo = jsc_value_to_string(valor);
        const std::string texto = crudo;
        g_free(crudo);
        // The series stood at 10 when the page greeted; its answer comes late.
        if (puente::saludo(texto)) return despues(150, "10", respuesta);
        auto m = puente::leer_mensaje(texto);
        ASSERT_TRUE(m) << m.error();
        const Json args = std::get<Json>(m->carga);
        auto contestar = [&](std::uint64_t numero, const Json& vuelta) {
            devolver(respuesta, puente::respuesta_numerada(numero, m->id,
                                                           puente::codificar_respuesta(vuelta)));
        };
        if (m->comando == "plugin:event|listen") {
            oyente_ = args.at("handler");
            contestar(11, oyente_);
            evento(12, {{"k", "pronto"}});
            evento(9, {{"k", "de la página anterior"}});
            return;
        }
        if (m->comando == "fin") {
            visto_ = args;
            contestar(0, nullptr);
            g_main_loop_quit(bucle_);
            return;
        }
        const std::string k = args.at("k");
        if (k == "a") {  // the answer leaves after the event, and overtakes it
            contestar(14, args);
            despues(150, puente::script_evento(13, "tirk:x", {{"k", "a"}}, {oyente_}), nullptr);
        } else if (k == "b") {  // to a page that is no longer the greeted one
            contestar(0, args);
        } else if (k == "hueco") {  // 15 never comes
            contestar(16, args);
        } else {
            contestar(17, args);
        }
    }

    WebKitUserContentManager* contenido_ = nullptr;
    WebKitWebView* web_ = nullptr;
    GtkWidget* ventana_ = nullptr;
    GMainLoop* bucle_ = nullptr;
    std::uint32_t oyente_ = 0;
    Json visto_;
};

TEST(GtkPuenteOrden, ThePageHandsOnWhatArrivesInTheNativeSidesOrder) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    NativoFingido nativo;
    const Json visto = nativo.correr(R"(<!doctype html><script>
  (async () => {
    const A = window.__ARMAZON__;
    const visto = [];
    await A.listen('tirk:x', (ev) => visto.push('evento ' + ev.payload.k));
    visto.push('escuchando');
    const pedir = (k) => A.invoke('pide', {k}).then((r) => visto.push('respuesta ' + r.k));
    await Promise.all([pedir('a'), pedir('b')]);
    await pedir('hueco');
    await pedir('d');
    await A.invoke('fin', visto);
  })();
</script>)");
    ASSERT_TRUE(visto.is_array()) << visto.dump();
    // The unnumbered answer goes at once, wherever that falls.
    Json resto = Json::array();
    int sueltas = 0;
    for (const auto& v : visto) {
        if (v == "respuesta b") {
            ++sueltas;
        } else {
            resto.push_back(v);
        }
    }
    EXPECT_EQ(sueltas, 1) << visto.dump();
    // The page's own code after an answer runs before the event numbered after it; the event
    // numbered before the greeting never shows; the answer past a number that never came shows
    // after a while, and the series goes on from it.
    EXPECT_EQ(resto, (Json{"escuchando", "evento pronto", "evento a", "respuesta a",
                           "respuesta hueco", "respuesta d"}))
        << visto.dump();
}

// Call ids are the page's own and start again on every page: an answer to the page that left
// must not settle the new page's call of the same id.
TEST(GtkPuenteOrden, AnAnswerForThePageThatLeftNeverReachesTheNextOne) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('lento', {});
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
    std::optional<Invocacion> lenta;
    e.al_invocar = [&](Invocacion& inv) {
        if (inv.comando() == "lento") {
            lenta = inv;
            App a = inv.app();
            auto v = a.ventana("prueba");
            EXPECT_TRUE(v && v->navegar("armazon://localhost/segunda.html"));
            return true;
        }
        if (inv.comando() == "segunda") {
            // The first page's call, which had the same id, is answered first.
            EXPECT_TRUE(lenta);
            if (lenta) lenta->respondedor().resolver("de la primera página");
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

}  // namespace
}  // namespace tirk::gtk::prueba
