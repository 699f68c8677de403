// The desktop notification service against a fake server on this test's own session bus: what
// each toast sends, and what the server's signals become once they have been through the
// activation and the action handler.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "avisos/activador.hpp"
#include "avisos/rutas.hpp"
#include "comun/archivo.hpp"
#include "comun/hilos.hpp"
#include "comun/log.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/gtk/avisos_gtk.hpp"
#include "plataforma/gtk/glib.hpp"
#include "plataforma/gtk/icono_avisos.hpp"
#include "plataforma/memoria/motor.hpp"
#include "plataforma/memoria/sistema.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"

namespace tirk {
namespace {

using gtk::ErrorG;
using gtk::salida;
using gtk::VarianteG;

constexpr std::chrono::seconds kLimite{20};
constexpr const char* kIdApp = "chat.tirk.prueba";
constexpr const char* kIcono = "tirk";
constexpr const char* kAviso = "11111111-2222-4333-8444-555555555555";
constexpr const char* kCanal = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kMensaje = "6a2f41a3-c54c-4ce8-82d2-0324e1c32e22";
const TextosAcciones kTextos{"Responder",        "Enviar",   "Escribe…", "Marcar leído",
                             "\xF0\x9F\x91\x8D", "Me gusta", "Enviando…"};

Contexto contexto(bool responder = true, bool reaccion = true) {
    return Contexto{"acme", kCanal, kMensaje, std::nullopt, "group", responder, reaccion};
}

std::string ruta() { return std::string("/t/acme/c/") + kCanal; }

DatosAviso aviso_con_botones(const char* cuerpo = "C", const char* id = kAviso) {
    return DatosAviso{"T", cuerpo, std::string(id), ruta(), contexto(), kTextos};
}

// One Notify as the server recorded it.
struct Notificacion {
    guint32 id = 0;
    std::string app;
    guint32 reemplaza = 0;
    std::string icono;
    std::string titulo;
    std::string cuerpo;
    std::vector<std::string> acciones;
    std::map<std::string, std::string> pistas;  // strings as they are, other values printed
    gint32 expira = 0;
};

// Runs the default main context until `listo` holds; false when the bound passed first.
bool esperar(const std::function<bool()>& listo) {
    const auto limite = std::chrono::steady_clock::now() + kLimite;
    const guint latido = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!listo() && std::chrono::steady_clock::now() < limite) {
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(latido);
    return listo();
}

class AvisosDBus : public ::testing::Test {
  protected:
    void SetUp() override {
        registros = log::capturar_para_prueba();
        olvidar_avisos_para_prueba();
        ErrorG error;
        gtk::CadenaG direccion(
            g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, salida(error)));
        ASSERT_TRUE(direccion) << error->message;
        // A connection of its own, like any other client of the bus: it steers the server and
        // forges what a stranger could send.
        control.reset(g_dbus_connection_new_for_address_sync(
            direccion.get(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, salida(error)));
        ASSERT_TRUE(control) << error->message;
    }

    void TearDown() override {
        parar_servidor();
        sistema.reset();
        app.reset();
        avisos.reset();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        olvidar_avisos_para_prueba();
        log::restablecer_para_prueba();
    }

    // Starts the fake server and waits until it owns the name.
    void arrancar_servidor(const char* capacidades) {
        const char* argv[] = {TIRK_FALSO_AVISOS, capacidades, nullptr};
        gint salida_servidor = -1;
        ErrorG error;
        ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                             G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &servidor,
                                             nullptr, &salida_servidor, nullptr, salida(error)))
            << error->message;
        std::string linea;
        char c = 0;
        while (read(salida_servidor, &c, 1) == 1 && c != '\n') linea += c;
        close(salida_servidor);
        ASSERT_EQ(linea, "listo");
    }

    void parar_servidor() {
        if (servidor <= 0) return;
        kill(servidor, SIGTERM);
        waitpid(servidor, nullptr, 0);
        g_spawn_close_pid(servidor);
        servidor = 0;
    }

    // The service under test, an application on the headless shell that shows its toasts
    // through it, the action queue and the action handler.
    void arrancar_programa(const std::string& icono = kIcono) {
        avisos = std::make_shared<gtk::ServicioAvisosDBus>(icono);
        auto s = std::make_shared<sistema::Sistema>(*memoria::SistemaMemoria{}.sistema());
        s->avisos = avisos;
        s->activacion = std::make_shared<gtk::ServidorActivacionDBus>(*avisos);
        sistema = s;
        armazon::Constructor c;
        c.sistema(s).carpetas({carpeta.ruta(), carpeta.ruta()});
        auto r = c.construir(
            armazon::Contexto{{kIdApp, "Tirk", "0.42.0"}, {"tirk", "0.42.0"}, {}, nullptr},
            std::make_shared<memoria::Motor>());
        ASSERT_TRUE(r) << r.error();
        app = *r;
        ASSERT_TRUE(app->gestionar<ColaAcciones>(carpeta.ruta(), Cola{}, kTextos, 0));
        VentanaAvisos ventana;
        // The activator's clicks arrive on its own thread.
        ventana.traer_al_frente = [this](const armazon::App&) {
            std::scoped_lock bloqueo(mutex_abiertas);
            abiertas_.push_back(std::string(nombre_del_hilo()) + " frente");
        };
        ventana.navegar = [this](const armazon::App&, const std::string& destino) {
            std::scoped_lock bloqueo(mutex_abiertas);
            abiertas_.push_back(std::string(nombre_del_hilo()) + " " + destino);
        };
        ASSERT_TRUE(preparar_avisos(kIdApp, *app, ventana));
    }

    // Runs the main context until `pedir` has handed its outcome over, which it must do later
    // than its own return when it goes to the bus.
    template <class T, class F>
    T esperar_respuesta(F pedir) {
        auto respuesta = std::make_shared<std::optional<T>>();
        pedir([respuesta](T r) { *respuesta = std::move(r); });
        EXPECT_TRUE(esperar([&] { return respuesta->has_value(); }));
        return respuesta->value_or(std::unexpected(std::string("sin respuesta")));
    }
    std::expected<void, std::string> mostrar(const DatosAviso& datos) {
        return esperar_respuesta<std::expected<void, std::string>>(
            [&](auto f) { mostrar_toast(*app, datos, std::move(f)); });
    }
    std::expected<void, std::string> notificar() {
        return esperar_respuesta<std::expected<void, std::string>>(
            [&](auto f) { tirk_notificar(*app, "T", "C", ruta(), std::nullopt, std::move(f)); });
    }
    std::expected<std::string, std::string> permiso() {
        return esperar_respuesta<std::expected<std::string, std::string>>(
            [&](auto f) { tirk_permiso_notificaciones(*app, std::move(f)); });
    }
    // The server's closes, once there are `n` of them.
    std::vector<guint32> cerradas_al_llegar(std::size_t n) {
        EXPECT_TRUE(esperar([&] { return cerradas().size() >= n; }));
        return cerradas();
    }

    VarianteG controlar(const char* metodo, GVariant* parametros, const char* tipo) {
        ErrorG error;
        VarianteG r(g_dbus_connection_call_sync(
            control.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "chat.tirk.prueba.Control", metodo, parametros, G_VARIANT_TYPE(tipo),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, salida(error)));
        EXPECT_TRUE(r) << error->message;
        return r;
    }

    std::vector<Notificacion> notificaciones() {
        std::vector<Notificacion> lista;
        auto r = controlar("Notificaciones", nullptr, "(a(ususssasa{sv}i))");
        if (!r) return lista;
        VarianteG filas(g_variant_get_child_value(r.get(), 0));
        for (gsize i = 0; i < g_variant_n_children(filas.get()); ++i) {
            VarianteG fila(g_variant_get_child_value(filas.get(), i));
            Notificacion n;
            const gchar *app_ = nullptr, *icono = nullptr, *titulo = nullptr, *cuerpo = nullptr;
            GVariantIter* acciones = nullptr;
            GVariantIter* pistas = nullptr;
            g_variant_get(fila.get(), "(u&su&s&s&sasa{sv}i)", &n.id, &app_, &n.reemplaza, &icono,
                          &titulo, &cuerpo, &acciones, &pistas, &n.expira);
            n.app = app_;
            n.icono = icono;
            n.titulo = titulo;
            n.cuerpo = cuerpo;
            const gchar* accion = nullptr;
            while (g_variant_iter_loop(acciones, "&s", &accion)) n.acciones.emplace_back(accion);
            const gchar* clave = nullptr;
            GVariant* valor = nullptr;
            while (g_variant_iter_loop(pistas, "{&sv}", &clave, &valor)) {
                if (g_variant_is_of_type(valor, G_VARIANT_TYPE_STRING)) {
                    n.pistas[clave] = g_variant_get_string(valor, nullptr);
                } else {
                    gtk::CadenaG impreso(g_variant_print(valor, FALSE));
                    n.pistas[clave] = impreso.get();
                }
            }
            g_variant_iter_free(acciones);
            g_variant_iter_free(pistas);
            lista.push_back(std::move(n));
        }
        return lista;
    }

    std::vector<guint32> cerradas() {
        std::vector<guint32> lista;
        auto r = controlar("Cerradas", nullptr, "(au)");
        if (!r) return lista;
        GVariantIter* iter = nullptr;
        g_variant_get(r.get(), "(au)", &iter);
        guint32 id = 0;
        while (g_variant_iter_loop(iter, "u", &id)) lista.push_back(id);
        g_variant_iter_free(iter);
        return lista;
    }

    void emitir(const char* senal, guint32 id, const std::string& texto = "") {
        controlar("Emitir", g_variant_new("(sus)", senal, id, texto.c_str()), "()");
    }

    // A body click on an in-process toast, waited for: every signal the server emitted before
    // it has been handled once it arrives.
    void sincronizar(guint32 id_de_referencia) {
        const std::size_t antes = abiertas().size();
        emitir("ActionInvoked", id_de_referencia, "default");
        ASSERT_TRUE(esperar([&] { return abiertas().size() > antes; }));
    }

    [[nodiscard]] std::vector<std::string> abiertas() {
        std::scoped_lock bloqueo(mutex_abiertas);
        return abiertas_;
    }

    [[nodiscard]] std::vector<Entrada> cola() {
        return estado_cola_acciones(*app)->cola.bloquear_aun_envenenado()->entradas;
    }

    [[nodiscard]] std::vector<std::string> avisos_en_log() const {
        std::vector<std::string> lista;
        for (const auto& m : registros->mensajes()) {
            if (m.starts_with("el sistema no mostró el aviso")) lista.push_back(m);
        }
        return lista;
    }

    std::shared_ptr<log::RegistradorMemoria> registros;
    gtk::ObjetoG<GDBusConnection> control;
    GPid servidor = 0;
    prueba::CarpetaTemporal carpeta;
    std::shared_ptr<gtk::ServicioAvisosDBus> avisos;
    std::shared_ptr<sistema::Sistema> sistema;
    std::optional<armazon::App> app;
    std::mutex mutex_abiertas;
    std::vector<std::string> abiertas_;
};

TEST_F(AvisosDBus, NotifySegunLasCapacidades) {
    const std::string leido = argumentos_accion_toast(TipoAccion::leido, kAviso, contexto());
    const std::string reaccion = argumentos_accion_toast(TipoAccion::reaccion, kAviso, contexto());
    const std::map<std::string, std::string> pistas_base{{"desktop-entry", kIdApp},
                                                         {"suppress-sound", "true"}};
    auto pistas_respuesta = pistas_base;
    pistas_respuesta["x-kde-reply-placeholder-text"] = "Escribe…";
    pistas_respuesta["x-kde-reply-submit-button-text"] = "Enviar";
    struct Caso {
        const char* capacidades;
        std::vector<std::string> acciones;
        std::map<std::string, std::string> pistas;
        std::string cuerpo;
    };
    const Caso casos[] = {
        {"actions,inline-reply,body-markup",
         {"default", "Abrir", "inline-reply", "Enviar", leido, "Marcar leído", reaccion,
          "\xF0\x9F\x91\x8D"},
         pistas_respuesta,
         "1 &lt; 2 &amp;&amp; 3 &gt; 2 \"'"},
        {"actions",
         {"default", "Abrir", leido, "Marcar leído", reaccion, "\xF0\x9F\x91\x8D"},
         pistas_base,
         "1 < 2 && 3 > 2 \"'"},
        {"inline-reply", {"inline-reply", "Enviar"}, pistas_respuesta, "1 < 2 && 3 > 2 \"'"},
        {"", {}, pistas_base, "1 < 2 && 3 > 2 \"'"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.capacidades);
        TearDown();
        SetUp();
        arrancar_servidor(caso.capacidades);
        arrancar_programa();
        ASSERT_TRUE(mostrar(aviso_con_botones("1 < 2 && 3 > 2 \"'")));
        const auto n = notificaciones();
        ASSERT_EQ(n.size(), 1U);
        EXPECT_EQ(n[0].app, "Tirk");
        EXPECT_EQ(n[0].icono, kIcono);
        EXPECT_EQ(n[0].reemplaza, 0U);
        EXPECT_EQ(n[0].titulo, "T");
        EXPECT_EQ(n[0].cuerpo, caso.cuerpo);
        EXPECT_EQ(n[0].acciones, caso.acciones);
        EXPECT_EQ(n[0].pistas, caso.pistas);
        EXPECT_EQ(n[0].expira, -1);
    }
}

TEST_F(AvisosDBus, ReemplazaYRetiraPorEtiquetaYGrupo) {
    arrancar_servidor("actions");
    arrancar_programa();
    constexpr const char* kOtro = "22222222-2222-4333-8444-555555555555";
    constexpr const char* kTercero = "33333333-2222-4333-8444-555555555555";
    ASSERT_TRUE(mostrar(aviso_con_botones("uno")));
    ASSERT_TRUE(mostrar(aviso_con_botones("dos")));
    ASSERT_TRUE(mostrar(aviso_con_botones("tres", kOtro)));
    ASSERT_TRUE(mostrar(aviso_con_botones("cuatro", kTercero)));
    // Not of the conversation: the reference for waiting on signals.
    ASSERT_TRUE(
        mostrar(DatosAviso{"ref", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    auto n = notificaciones();
    ASSERT_EQ(n.size(), 5U);
    EXPECT_EQ(n[1].reemplaza, n[0].id);
    EXPECT_EQ(n[1].id, n[0].id);
    EXPECT_EQ(n[2].reemplaza, 0U);
    EXPECT_NE(n[2].id, n[0].id);
    const guint32 referencia = n[4].id;

    // A toast the server closed is gone: showing its tag again is a new toast.
    emitir("NotificationClosed", n[0].id);
    sincronizar(referencia);
    ASSERT_TRUE(mostrar(aviso_con_botones("cinco")));
    n = notificaciones();
    ASSERT_EQ(n.size(), 6U);
    EXPECT_EQ(n[5].reemplaza, 0U);
    const guint32 quinto = n[5].id;

    Entrada entrada;
    entrada.aviso = kAviso;
    entrada.accion.contexto = contexto();
    retirar_aviso(*app, entrada);
    EXPECT_EQ(cerradas_al_llegar(1), std::vector<guint32>{quinto});
    // Already withdrawn: out of reach, and no error.
    retirar_aviso(*app, entrada);
    retirar_avisos_conversacion(*app, std::string(kCanal), std::nullopt);
    auto resto = cerradas_al_llegar(3);
    ASSERT_EQ(resto.size(), 3U);
    std::sort(resto.begin() + 1, resto.end());
    EXPECT_EQ(resto, (std::vector<guint32>{quinto, n[2].id, n[3].id}));
    EXPECT_TRUE(registros->mensajes().empty());
}

TEST_F(AvisosDBus, RespuestaEnLineaSeEncolaLimpia) {
    arrancar_servidor("actions,inline-reply");
    arrancar_programa();
    ASSERT_TRUE(mostrar(aviso_con_botones()));
    const auto n = notificaciones();
    ASSERT_EQ(n.size(), 1U);
    emitir("NotificationReplied", n[0].id, "  hola\r\nmundo \x01 ");
    ASSERT_TRUE(esperar([&] { return !cola().empty(); }));
    const auto entradas = cola();
    ASSERT_EQ(entradas.size(), 1U);
    EXPECT_EQ(entradas[0].accion.tipo, TipoAccion::responder);
    EXPECT_EQ(entradas[0].accion.texto, "hola\nmundo");
    EXPECT_EQ(entradas[0].aviso, kAviso);

    emitir("ActionInvoked", n[0].id,
           argumentos_accion_toast(TipoAccion::leido, kAviso, contexto()));
    ASSERT_TRUE(esperar([&] { return cola().size() == 2; }));
    EXPECT_EQ(cola()[1].accion.tipo, TipoAccion::leido);
    EXPECT_EQ(abiertas(), std::vector<std::string>{});
}

TEST_F(AvisosDBus, SinRespuestaEnLineaElCuerpoAbreLaConversacion) {
    arrancar_servidor("actions");
    arrancar_programa();
    ASSERT_TRUE(mostrar(aviso_con_botones()));
    const auto n = notificaciones();
    ASSERT_EQ(n.size(), 1U);
    EXPECT_EQ(std::count(n[0].acciones.begin(), n[0].acciones.end(), "inline-reply"), 0);
    // A reply to a toast without a reply button is ignored.
    emitir("NotificationReplied", n[0].id, "hola");
    emitir("ActionInvoked", n[0].id, "default");
    ASSERT_TRUE(esperar([&] { return !abiertas().empty(); }));
    EXPECT_EQ(abiertas(), std::vector<std::string>{"main " + ruta()});
    EXPECT_TRUE(cola().empty());
    EXPECT_TRUE(registros->mensajes().empty());
}

TEST_F(AvisosDBus, SenalesAjenasNoCambianNada) {
    arrancar_servidor("actions,inline-reply");
    arrancar_programa();
    ASSERT_TRUE(mostrar(aviso_con_botones()));
    const auto n = notificaciones();
    ASSERT_EQ(n.size(), 1U);
    const std::string leido = argumentos_accion_toast(TipoAccion::leido, kAviso, contexto());

    // From a client that does not own the name, broadcast and sent straight to the program.
    ErrorG error;
    GDBusConnection* propia = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, salida(error));
    ASSERT_NE(propia, nullptr);
    const char* destino = g_dbus_connection_get_unique_name(propia);
    for (const char* a : {static_cast<const char*>(nullptr), destino}) {
        for (const auto& [senal, texto] : {std::pair("ActionInvoked", leido),
                                           std::pair("NotificationReplied", std::string("x"))}) {
            ASSERT_TRUE(g_dbus_connection_emit_signal(
                control.get(), a, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                senal, g_variant_new("(us)", n[0].id, texto.c_str()), salida(error)))
                << error->message;
        }
    }
    g_object_unref(propia);
    // From the owner, for ids this process never got, or of the wrong type.
    emitir("ActionInvoked", n[0].id + 100, leido);
    emitir("NotificationReplied", n[0].id + 100, "x");
    emitir("NotificationClosed", n[0].id + 100);
    sincronizar(n[0].id);
    EXPECT_EQ(abiertas(), std::vector<std::string>{"main " + ruta()});
    EXPECT_TRUE(cola().empty());
    EXPECT_TRUE(registros->mensajes().empty());
}

// With no service the page hears the program's own words, not the bus's; the cause is logged
// once for the outage, the failure once per toast; the permission says "denegado" until a
// service owns the name.
TEST_F(AvisosDBus, SinServicioLaPaginaOyeLaFormaDelFallo) {
    arrancar_programa();
    for (int i = 0; i < 2; ++i) {
        const auto r = notificar();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "sin servicio de avisos");
    }
    EXPECT_EQ(avisos_en_log(),
              std::vector<std::string>(2, "el sistema no mostró el aviso: sin servicio de avisos"));
    std::vector<std::string> causas;
    for (const auto& m : registros->mensajes()) {
        if (m.starts_with("el servicio de avisos falló: ")) causas.push_back(m);
    }
    ASSERT_EQ(causas.size(), 1U);
    EXPECT_NE(causas[0].find("org.freedesktop.Notifications"), std::string::npos) << causas[0];
    EXPECT_EQ(permiso(), "denegado");

    arrancar_servidor("actions");
    EXPECT_EQ(permiso(), "concedido");
    EXPECT_TRUE(notificar());
}

// A server that is alive but does not answer holds nothing up: every call returns at once and
// the main loop keeps turning (a timer keeps firing) while Notify is out; the page's answer
// waits for the call's own time-out, and withdrawing the conversation's toasts does not wait.
TEST_F(AvisosDBus, UnServidorQueNoContestaNoDetieneElBucle) {
    arrancar_servidor("actions");
    arrancar_programa();
    ASSERT_TRUE(mostrar(aviso_con_botones()));
    constexpr const char* kOtro = "22222222-2222-4333-8444-555555555555";
    ASSERT_TRUE(mostrar(aviso_con_botones("C", kOtro)));
    controlar("Callar", nullptr, "()");

    auto latidos = std::make_shared<int>(0);
    const guint latido = gtk::tras(50, [latidos] {
        ++*latidos;
        return G_SOURCE_CONTINUE;
    });
    auto respuesta = std::make_shared<std::optional<std::expected<void, std::string>>>();
    const auto inicio = std::chrono::steady_clock::now();
    tirk_notificar(*app, "T", "C", ruta(), std::nullopt,
                   [respuesta](std::expected<void, std::string> r) { *respuesta = std::move(r); });
    EXPECT_FALSE(respuesta->has_value());
    retirar_avisos_conversacion(*app, std::string(kCanal), std::nullopt);
    // The closes are answered while Notify is still out.
    EXPECT_EQ(cerradas_al_llegar(2).size(), 2U);
    EXPECT_FALSE(respuesta->has_value());
    ASSERT_TRUE(esperar([&] { return respuesta->has_value(); }));
    // The call's own time-out, not a hang.
    const auto tardado = std::chrono::steady_clock::now() - inicio;
    EXPECT_GE(tardado, std::chrono::milliseconds(1900));
    EXPECT_LT(tardado, kLimite);
    g_source_remove(latido);
    ASSERT_FALSE(**respuesta);
    EXPECT_EQ((*respuesta)->error(), "el servicio de avisos no contestó");
    // About 2 s of a timer every 50 ms, with room for a loaded machine.
    EXPECT_GE(*latidos, 10);
    EXPECT_EQ(avisos_en_log().size(), 1U);
}

// What is asked of a toast before the service has given its id is done once the id comes: a
// withdrawal closes it, a second show of its tag replaces it in place, and a show of the same
// tag that was itself overtaken is answered without being sent.
TEST_F(AvisosDBus, LoPedidoAntesDelIdSeHaceCuandoLlega) {
    arrancar_servidor("actions");
    arrancar_programa();
    constexpr const char* kOtro = "22222222-2222-4333-8444-555555555555";
    constexpr const char* kTercero = "33333333-2222-4333-8444-555555555555";
    controlar("Retener", nullptr, "()");
    std::vector<std::string> respuestas;
    const auto anotar = [&respuestas](const char* nombre) {
        return [&respuestas, nombre](std::expected<void, std::string> r) {
            respuestas.push_back(std::string(nombre) + (r ? " ok" : " " + r.error()));
        };
    };
    mostrar_toast(*app, aviso_con_botones("uno"), anotar("uno"));
    mostrar_toast(*app, aviso_con_botones("dos", kOtro), anotar("dos"));
    mostrar_toast(*app, aviso_con_botones("dos bis", kOtro), anotar("dos bis"));
    mostrar_toast(*app, aviso_con_botones("dos ter", kOtro), anotar("dos ter"));
    mostrar_toast(*app, aviso_con_botones("tres", kTercero), anotar("tres"));
    Entrada entrada;
    entrada.aviso = kAviso;
    entrada.accion.contexto = contexto();
    retirar_aviso(*app, entrada);
    EXPECT_EQ(respuestas, std::vector<std::string>{"dos bis ok"});
    // The capabilities came, and the first Notify of each tag is out and held.
    ASSERT_TRUE(esperar([&] {
        guint32 n = 0;
        if (auto r = controlar("Retenidas", nullptr, "(u)")) g_variant_get(r.get(), "(u)", &n);
        return n == 3;
    }));
    EXPECT_EQ(respuestas, std::vector<std::string>{"dos bis ok"});

    controlar("Soltar", nullptr, "()");
    ASSERT_TRUE(esperar([&] { return respuestas.size() == 5; }));
    EXPECT_EQ(respuestas, (std::vector<std::string>{"dos bis ok", "uno ok", "dos ok", "tres ok",
                                                    "dos ter ok"}));
    const auto n = notificaciones();
    ASSERT_EQ(n.size(), 4U);
    EXPECT_EQ(n[0].cuerpo, "uno");
    EXPECT_EQ(n[1].cuerpo, "dos");
    EXPECT_EQ(n[3].cuerpo, "dos ter");
    EXPECT_EQ(n[3].reemplaza, n[1].id);
    EXPECT_EQ(cerradas_al_llegar(1), std::vector<guint32>{n[0].id});

    // The one left of the three: clicks on it reach the program, the withdrawn one is gone.
    emitir("ActionInvoked", n[0].id, "default");
    sincronizar(n[3].id);
    EXPECT_EQ(abiertas(), std::vector<std::string>{"main " + ruta()});
    retirar_avisos_conversacion(*app, std::string(kCanal), std::nullopt);
    const auto resto = cerradas_al_llegar(3);
    ASSERT_EQ(resto.size(), 3U);
    EXPECT_EQ(resto[0], n[0].id);
    EXPECT_EQ((std::set<guint32>(resto.begin() + 1, resto.end())),
              (std::set<guint32>{n[2].id, n[3].id}));
}

TEST_F(AvisosDBus, ServicioQueDesapareceYOtroQueLlega) {
    int cambios = 0;
    arrancar_servidor("");
    arrancar_programa();
    // Seen after the service's own subscription, on the same context: once this one has seen
    // the new owner, the service has too.
    GDBusConnection* propia = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const guint vigia = gtk::suscribir_senal(
        propia, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", "org.freedesktop.Notifications",
        [&](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*) {
            ++cambios;
        });
    ASSERT_TRUE(mostrar(aviso_con_botones()));
    EXPECT_TRUE(notificaciones().at(0).acciones.empty());

    parar_servidor();
    ASSERT_TRUE(esperar([&] { return cambios == 1; }));
    EXPECT_FALSE(mostrar(aviso_con_botones()));
    EXPECT_EQ(avisos_en_log().size(), 1U);

    arrancar_servidor("actions");
    ASSERT_TRUE(esperar([&] { return cambios == 2; }));
    ASSERT_TRUE(mostrar(aviso_con_botones()));
    const auto n = notificaciones();
    ASSERT_EQ(n.size(), 1U);
    // The new server is asked again, and the old server's id is not offered to it.
    EXPECT_EQ(n[0].acciones.size(), 6U);
    EXPECT_EQ(n[0].reemplaza, 0U);
    g_dbus_connection_signal_unsubscribe(propia, vigia);
    g_object_unref(propia);
}

TEST_F(AvisosDBus, TrasElActivadorLosClicsLleganPorSuHilo) {
    arrancar_servidor("actions,inline-reply");
    arrancar_programa();
    ASSERT_TRUE(mostrar(aviso_con_botones()));
    registrar_activador(sistema, kIdAppDesarrollo, kIdAppDesarrollo, false);
    ASSERT_TRUE(activador_registrado());
    constexpr const char* kOtro = "22222222-2222-4333-8444-555555555555";
    ASSERT_TRUE(mostrar(aviso_con_botones("C", kOtro)));
    const auto n = notificaciones();
    ASSERT_EQ(n.size(), 2U);

    emitir("ActionInvoked", n[1].id, "default");
    emitir("NotificationReplied", n[1].id, "hola");
    ASSERT_TRUE(esperar([&] { return !abiertas().empty() && !cola().empty(); }));
    EXPECT_EQ(abiertas(), std::vector<std::string>{"tirk-activador " + ruta()});
    EXPECT_EQ(cola().at(0).aviso, kOtro);
    // The earlier toast stays in process.
    sincronizar(n[0].id);
    EXPECT_EQ(abiertas().back(), "main " + ruta());
}

// The icon a toast names: the theme's name once some size of it is installed in any of the
// data folders, else the program's artwork written into its data folder (rewritten when it
// differs), else nothing.
TEST(IconoAvisos, ElTemaOElArchivoDeLosDatos) {
    const std::string png = "\x89PNG\r\n\x1a\n-icono";
    const auto bytes = [&] { return png; };
    struct Caso {
        const char* nombre;
        const char* en_el_tema;    // file under the second folder's hicolor, or null
        const char* en_los_datos;  // what the data folder holds before, or null
        bool con_carpeta_datos;
        bool da_el_nombre;
    };
    const Caso casos[] = {
        {"nada instalado", nullptr, nullptr, true, false},
        {"archivo viejo", nullptr, "otro", true, false},
        {"archivo al día", nullptr, "\x89PNG\r\n\x1a\n-icono", true, false},
        {"un tamaño en el tema", "48x48/apps/tirk.png", nullptr, true, true},
        {"vectorial en el tema", "scalable/apps/tirk.svg", nullptr, false, true},
        {"otro nombre en el tema", "48x48/apps/otro.png", nullptr, true, false},
        {"sin carpeta de datos", nullptr, nullptr, false, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        prueba::CarpetaTemporal carpeta;
        const std::vector<std::filesystem::path> temas{carpeta / "usuario", carpeta / "sistema"};
        const auto datos = carpeta / "datos";
        if (caso.en_el_tema != nullptr) {
            const auto archivo = temas[1] / "icons" / "hicolor" / caso.en_el_tema;
            std::filesystem::create_directories(archivo.parent_path());
            ASSERT_TRUE(escribir_atomico(archivo, "x"));
        }
        if (caso.en_los_datos != nullptr) {
            std::filesystem::create_directories(datos);
            ASSERT_TRUE(escribir_atomico(datos / "tirk.png", caso.en_los_datos));
        }
        const auto icono = gtk::icono_para_avisos(
            "tirk", bytes, temas, caso.con_carpeta_datos ? datos : std::filesystem::path());
        if (caso.da_el_nombre) {
            EXPECT_EQ(icono, "tirk");
            continue;
        }
        if (!caso.con_carpeta_datos) {
            EXPECT_EQ(icono, "");
            continue;
        }
        gtk::CadenaG uri(g_filename_to_uri((datos / "tirk.png").c_str(), nullptr, nullptr));
        EXPECT_EQ(icono, uri.get());
        EXPECT_EQ(leer_acotado(datos / "tirk.png", 1024), png);
    }
}

// Debian's dunst, a server no one here wrote, on this case's display and bus: its own
// command-line client clicks the body (dunstctl action) and picks a button from the toast's
// menu (dunstctl context, through a menu program that chooses the mark-as-read line). The
// toasts carry the program's artwork from its data folder, and dunst draws it.
TEST_F(AvisosDBus, ConDunstElBotonYElCuerpoLleganAlPrograma) {
    if (getenv("DISPLAY") == nullptr || !gtk::CadenaG(g_find_program_in_path("dunst"))) {
        GTEST_SKIP() << "sin dunst o sin pantalla";
    }
    const auto menu = carpeta.ruta() / "elegir.sh";
    {
        std::FILE* f = std::fopen(menu.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("#!/bin/sh\ngrep -m1 'Marcar leído'\n", f);
        std::fclose(f);
        ASSERT_EQ(chmod(menu.c_str(), 0755), 0);
        f = std::fopen((carpeta.ruta() / "dunstrc").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[global]\n    dmenu = %s\n", menu.c_str());
        std::fclose(f);
    }
    const std::string rc = (carpeta.ruta() / "dunstrc").string();
    const char* argv[] = {"dunst", "-config", rc.c_str(), nullptr};
    ErrorG error;
    ASSERT_TRUE(g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                              GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                          G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                              nullptr, nullptr, &servidor, salida(error)))
        << error->message;
    ASSERT_TRUE(esperar([&] {
        VarianteG r(g_dbus_connection_call_sync(
            control.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        gboolean tiene = FALSE;
        if (r) g_variant_get(r.get(), "(b)", &tiene);
        return tiene != FALSE;
    }));
    const std::vector<std::filesystem::path> sin_tema{carpeta / "sin-tema"};
    {
        gtk::ObjetoG<GdkPixbuf> imagen(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48));
        ASSERT_TRUE(imagen);
        gdk_pixbuf_fill(imagen.get(), 0x33aa33ff);
        gchar* png = nullptr;
        gsize largo = 0;
        ASSERT_TRUE(gdk_pixbuf_save_to_buffer(imagen.get(), &png, &largo, "png", nullptr, nullptr));
        const std::string bytes(png, largo);
        g_free(png);
        const auto icono = gtk::icono_para_avisos(
            "tirk", [&] { return bytes; }, sin_tema, carpeta / "datos");
        ASSERT_TRUE(icono.starts_with("file://")) << icono;
        arrancar_programa(icono);
    }
    std::string historia;
    const auto dunstctl = [&historia](const char* orden) {
        const std::string linea = std::string("dunstctl ") + orden;
        gint estado = -1;
        gchar* salida_orden = nullptr;
        const bool hecho =
            g_spawn_command_line_sync(linea.c_str(), &salida_orden, nullptr, &estado, nullptr) &&
            estado == 0;
        historia = salida_orden != nullptr ? salida_orden : "";
        g_free(salida_orden);
        return hecho;
    };

    // What dunst draws a toast with, as its history tells once the toast is closed: the file
    // the program wrote.
    ASSERT_TRUE(
        mostrar(DatosAviso{"icono", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    ASSERT_TRUE(dunstctl("close"));
    ASSERT_TRUE(dunstctl("history"));
    const std::string archivo = (carpeta / "datos" / "tirk.png").string();
    EXPECT_NE(historia.find("\"data\" : \"" + archivo + "\""), std::string::npos) << historia;

    ASSERT_TRUE(mostrar(aviso_con_botones()));
    ASSERT_TRUE(dunstctl("context"));
    ASSERT_TRUE(esperar([&] { return !cola().empty(); }));
    EXPECT_EQ(cola().at(0).accion.tipo, TipoAccion::leido);
    EXPECT_EQ(cola().at(0).aviso, kAviso);

    constexpr const char* kOtro = "22222222-2222-4333-8444-555555555555";
    ASSERT_TRUE(mostrar(aviso_con_botones("C", kOtro)));
    ASSERT_TRUE(dunstctl("action 0"));
    ASSERT_TRUE(esperar([&] { return !abiertas().empty(); }));
    EXPECT_EQ(abiertas(), std::vector<std::string>{"main " + ruta()});
    EXPECT_EQ(cola().size(), 1U);
}

}  // namespace
}  // namespace tirk
