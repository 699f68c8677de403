// Round trip of the page bridge on WebKitGTK: 1,000 sequential invoke() calls answered by a
// trivial command, beside a bare WebKitGTK page that posts the same message to a plain script
// message handler with reply, in the same process and the same run. The two take turns, round
// after round, so that a noisy machine slows both alike; the medians and their ratio are
// printed. No threshold: the number is read, not asserted.
//
// A round's time swings with whatever else the machine runs. The time from one call reaching
// the native side to the next, taken for every call, is steadier: its median over thousands of
// calls hardly moves with a few slow ones, so it is printed as well.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plataforma/armazon/armazon.hpp"
#include "plataforma/gtk/gtk.hpp"

namespace {

using namespace tirk;

constexpr int kLlamadas = 1000;

constexpr const char* kPaginaPuente = R"(<!doctype html><meta charset="utf-8"><script>
  async function correr(n) {
    const t = performance.now();
    for (let i = 0; i < n; i++) await window.__ARMAZON__.invoke('eco', {i, texto: 'hola'});
    return performance.now() - t;
  }
  window.__ARMAZON__.invoke('lista', {});
</script>)";

constexpr const char* kPaginaSimple = R"(<!doctype html><meta charset="utf-8"><script>
  async function correr(n) {
    const t = performance.now();
    for (let i = 0; i < n; i++) {
      JSON.parse(await window.webkit.messageHandlers.simple.postMessage(
          JSON.stringify({i, texto: 'hola'})));
    }
    return performance.now() - t;
  }
  window.webkit.messageHandlers.simple.postMessage('lista');
</script>)";

class Fuente final : public armazon::FuenteRecursos {
  public:
    std::optional<std::span<const std::uint8_t>> buscar(std::string_view) const override {
        return std::nullopt;
    }
    armazon::Res<armazon::RecursoServido> servir(std::string_view) const override {
        const std::string p = kPaginaPuente;
        return armazon::RecursoServido{"/index.html", "text/html",
                                       std::vector<std::uint8_t>(p.begin(), p.end())};
    }
};

struct Medida {
    int rondas = 7;
    // When each call of the current round reached the native side, and the gaps of all rounds.
    gint64 llegada_puente = 0;
    gint64 llegada_simple = 0;
    std::vector<double> ciclos_puente;
    std::vector<double> ciclos_simple;
    int ronda = 0;
    bool puente_lista = false;
    bool simple_lista = false;
    std::vector<double> puente;
    std::vector<double> simple;
    WebKitWebView* vista_simple = nullptr;
    std::optional<armazon::App> app;
};

Medida medida;

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Notes a call's arrival; the first of a round (`anterior` is 0) has no gap before it.
void llegada(gint64& anterior, std::vector<double>& ciclos) {
    const gint64 ahora = g_get_monotonic_time();
    if (anterior != 0) ciclos.push_back(static_cast<double>(ahora - anterior));
    anterior = ahora;
}

void correr_simple();

void correr_puente() {
    medida.llegada_puente = 0;
    auto v = medida.app->ventana("puente");
    if (!v) return;
    (void)v->evaluar("correr(" + std::to_string(kLlamadas) +
                     ").then((t) => window.__ARMAZON__.invoke('medida', {t}));");
}

void al_medir_simple(GObject* vista, GAsyncResult* r, gpointer) {
    GError* error = nullptr;
    JSCValue* valor = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vista), r, &error);
    if (valor == nullptr) {
        std::fprintf(stderr, "bare page: %s\n", error->message);
        std::exit(1);
    }
    medida.simple.push_back(jsc_value_to_double(valor));
    g_object_unref(valor);
    if (++medida.ronda < medida.rondas) {
        correr_puente();
    } else {
        medida.app->salir(0);
    }
}

void correr_simple() {
    medida.llegada_simple = 0;
    const std::string s = "return await correr(" + std::to_string(kLlamadas) + ");";
    webkit_web_view_call_async_javascript_function(medida.vista_simple, s.c_str(), -1, nullptr,
                                                   nullptr, nullptr, nullptr, al_medir_simple,
                                                   nullptr);
}

void empezar_si_listas() {
    if (medida.puente_lista && medida.simple_lista) correr_puente();
}

gboolean al_mensaje_simple(WebKitUserContentManager*, JSCValue* valor,
                           WebKitScriptMessageReply* respuesta, gpointer) {
    gchar* texto = jsc_value_to_string(valor);
    llegada(medida.llegada_simple, medida.ciclos_simple);
    if (g_strcmp0(texto, "lista") == 0) {
        medida.simple_lista = true;
        empezar_si_listas();
    }
    JSCValue* r = jsc_value_new_string(jsc_value_get_context(valor), texto);
    webkit_script_message_reply_return_value(respuesta, r);
    g_object_unref(r);
    g_free(texto);
    return TRUE;
}

void crear_pagina_simple() {
    WebKitUserContentManager* contenido = webkit_user_content_manager_new();
    g_signal_connect(contenido, "script-message-with-reply-received::simple",
                     G_CALLBACK(al_mensaje_simple), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(contenido, "simple",
                                                                           nullptr);
    medida.vista_simple = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contenido, nullptr));
    g_object_unref(contenido);
    GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(ventana), 400, 300);
    gtk_container_add(GTK_CONTAINER(ventana), GTK_WIDGET(medida.vista_simple));
    gtk_widget_show_all(ventana);
    webkit_web_view_load_html(medida.vista_simple, kPaginaSimple, "http://127.0.0.1/");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) medida.rondas = std::max(1, std::atoi(argv[1]));
    gtk::OpcionesMotor opciones;
    opciones.argumentos.assign(argv, argv + argc);
    auto motor = gtk::crear_motor(std::move(opciones));

    armazon::Contexto contexto;
    contexto.configuracion.identificador = "chat.tirk.bench.gtk";
    contexto.acceso.manifiestos = armazon::manifiestos_core();
    armazon::Manifiesto propio;
    propio.clave = std::string(armazon::kManifiestoApp);
    propio.permisos.emplace("allow-bench",
                            armazon::Permiso{"allow-bench", "", {"eco", "lista", "medida"}, {}});
    contexto.acceso.manifiestos.emplace(propio.clave, std::move(propio));
    contexto.recursos = std::make_shared<Fuente>();

    auto app = armazon::Constructor()
                   .manejador_invocacion([](armazon::Invocacion inv) {
                       const std::string& c = inv.comando();
                       if (c == "eco") {
                           llegada(medida.llegada_puente, medida.ciclos_puente);
                           inv.respondedor().resolver(std::get<armazon::Json>(inv.carga()));
                       } else if (c == "lista") {
                           inv.respondedor().resolver(nullptr);
                           medida.puente_lista = true;
                           empezar_si_listas();
                       } else if (c == "medida") {
                           medida.puente.push_back(std::get<armazon::Json>(inv.carga()).at("t"));
                           inv.respondedor().resolver(nullptr);
                           correr_simple();
                       } else {
                           return false;
                       }
                       return true;
                   })
                   .preparar([](armazon::App& a) -> armazon::Hecho {
                       if (auto r = a.agregar_capacidad(
                               armazon::Capacidad::crear("bench").con_ventana("puente").con_permiso(
                                   "allow-bench"));
                           !r) {
                           return r;
                       }
                       auto v = armazon::ConstructorVentana(a, "puente",
                                                            armazon::PaginaLocal{"index.html"})
                                    .titulo("puente")
                                    .tamano_interior(400, 300)
                                    .construir();
                       if (!v) return std::unexpected(v.error());
                       crear_pagina_simple();
                       return {};
                   })
                   .construir(std::move(contexto), motor);
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        return 1;
    }
    medida.app = *app;
    const int codigo = app->ejecutar([](armazon::App&, const armazon::EventoEjecucion&) {});
    if (codigo != 0) return codigo;

    // The median is what a user meets; the fastest round is the cost itself, with the least of
    // the machine's other load in it.
    const double p = mediana(medida.puente);
    const double s = mediana(medida.simple);
    const double p_min = *std::min_element(medida.puente.begin(), medida.puente.end());
    const double s_min = *std::min_element(medida.simple.begin(), medida.simple.end());
    std::printf("invoke through the bridge: median %.1f ms, fastest %.1f ms per %d calls\n", p,
                p_min, kLlamadas);
    std::printf("bare message handler:      median %.1f ms, fastest %.1f ms per %d calls\n", s,
                s_min, kLlamadas);
    std::printf("ratio: %.2f of the medians, %.2f of the fastest (target <= 1.1), %zu rounds\n",
                s > 0 ? p / s : 0.0, s_min > 0 ? p_min / s_min : 0.0, medida.puente.size());
    const double cp = mediana(medida.ciclos_puente);
    const double cs = mediana(medida.ciclos_simple);
    std::printf(
        "per call, median: %.0f us through the bridge, %.0f us bare, ratio %.2f (%zu and %zu "
        "calls)\n",
        cp, cs, cs > 0 ? cp / cs : 0.0, medida.ciclos_puente.size(), medida.ciclos_simple.size());
    medida.app.reset();
    return 0;
}
