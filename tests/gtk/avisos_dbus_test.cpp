// The desktop notification service against a fake server on this test's own session bus: what
// each toast sends, and what the server's signals become once they have been through the
// activation and the action handler.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "avisos/activador_windows.hpp"
#include "avisos/rutas.hpp"
#include "comun/hilos.hpp"
#include "comun/log.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/gtk/avisos_gtk.hpp"
#include "plataforma/gtk/glib.hpp"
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
    void arrancar_programa() {
        avisos = std::make_shared<gtk::ServicioAvisosDBus>();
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
        preparar_avisos(kIdApp, *app, ventana);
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
        auto r = controlar("Notificaciones", nullptr, "(a(usussasa{sv}i))");
        if (!r) return lista;
        VarianteG filas(g_variant_get_child_value(r.get(), 0));
        for (gsize i = 0; i < g_variant_n_children(filas.get()); ++i) {
            VarianteG fila(g_variant_get_child_value(filas.get(), i));
            Notificacion n;
            const gchar *app_ = nullptr, *titulo = nullptr, *cuerpo = nullptr;
            GVariantIter* acciones = nullptr;
            GVariantIter* pistas = nullptr;
            g_variant_get(fila.get(), "(u&su&s&sasa{sv}i)", &n.id, &app_, &n.reemplaza, &titulo,
                          &cuerpo, &acciones, &pistas, &n.expira);
            n.app = app_;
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
            if (m.starts_with("Windows no mostró el aviso")) lista.push_back(m);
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
        ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones("1 < 2 && 3 > 2 \"'")));
        const auto n = notificaciones();
        ASSERT_EQ(n.size(), 1U);
        EXPECT_EQ(n[0].app, "Tirk");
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
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones("uno")));
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones("dos")));
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones("tres", kOtro)));
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones("cuatro", kTercero)));
    // Not of the conversation: the reference for waiting on signals.
    ASSERT_TRUE(mostrar_toast(
        *app, DatosAviso{"ref", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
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
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones("cinco")));
    n = notificaciones();
    ASSERT_EQ(n.size(), 6U);
    EXPECT_EQ(n[5].reemplaza, 0U);
    const guint32 quinto = n[5].id;

    Entrada entrada;
    entrada.aviso = kAviso;
    entrada.accion.contexto = contexto();
    retirar_aviso(*app, entrada);
    EXPECT_EQ(cerradas(), std::vector<guint32>{quinto});
    // Already withdrawn: out of reach, and no error.
    retirar_aviso(*app, entrada);
    retirar_avisos_conversacion(*app, std::string(kCanal), std::nullopt);
    auto resto = cerradas();
    ASSERT_EQ(resto.size(), 3U);
    std::sort(resto.begin() + 1, resto.end());
    EXPECT_EQ(resto, (std::vector<guint32>{quinto, n[2].id, n[3].id}));
    EXPECT_TRUE(registros->mensajes().empty());
}

TEST_F(AvisosDBus, RespuestaEnLineaSeEncolaLimpia) {
    arrancar_servidor("actions,inline-reply");
    arrancar_programa();
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones()));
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
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones()));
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
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones()));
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
        const auto r = tirk_notificar(*app, "T", "C", ruta(), std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "sin servicio de avisos");
    }
    EXPECT_EQ(avisos_en_log(),
              std::vector<std::string>(2, "Windows no mostró el aviso: sin servicio de avisos"));
    std::vector<std::string> causas;
    for (const auto& m : registros->mensajes()) {
        if (m.starts_with("el servicio de avisos falló: ")) causas.push_back(m);
    }
    ASSERT_EQ(causas.size(), 1U);
    EXPECT_NE(causas[0].find("org.freedesktop.Notifications"), std::string::npos) << causas[0];
    EXPECT_EQ(tirk_permiso_notificaciones(*app), "denegado");

    arrancar_servidor("actions");
    EXPECT_EQ(tirk_permiso_notificaciones(*app), "concedido");
    EXPECT_TRUE(tirk_notificar(*app, "T", "C", ruta(), std::nullopt));
}

TEST_F(AvisosDBus, UnServidorQueNoContestaEsUnaMuestraFallida) {
    arrancar_servidor("actions");
    arrancar_programa();
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones()));
    controlar("Callar", nullptr, "()");
    const auto inicio = std::chrono::steady_clock::now();
    const auto r = mostrar_toast(*app, aviso_con_botones());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "el servicio de avisos no contestó");
    // The call's own time-out, not a hang.
    const auto tardado = std::chrono::steady_clock::now() - inicio;
    EXPECT_GE(tardado, std::chrono::milliseconds(1900));
    EXPECT_LT(tardado, kLimite);
    EXPECT_EQ(avisos_en_log().size(), 1U);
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
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones()));
    EXPECT_TRUE(notificaciones().at(0).acciones.empty());

    parar_servidor();
    ASSERT_TRUE(esperar([&] { return cambios == 1; }));
    EXPECT_FALSE(mostrar_toast(*app, aviso_con_botones()));
    EXPECT_EQ(avisos_en_log().size(), 1U);

    arrancar_servidor("actions");
    ASSERT_TRUE(esperar([&] { return cambios == 2; }));
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones()));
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
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones()));
    registrar_activador(sistema, kIdAppDesarrollo, kIdAppDesarrollo, false);
    ASSERT_TRUE(activador_registrado());
    constexpr const char* kOtro = "22222222-2222-4333-8444-555555555555";
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones("C", kOtro)));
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

// Debian's dunst, a server no one here wrote, on this case's display and bus: its own
// command-line client clicks the body (dunstctl action) and picks a button from the toast's
// menu (dunstctl context, through a menu program that chooses the mark-as-read line).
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
    arrancar_programa();
    const auto dunstctl = [](const char* orden) {
        const std::string linea = std::string("dunstctl ") + orden;
        gint estado = -1;
        return g_spawn_command_line_sync(linea.c_str(), nullptr, nullptr, &estado, nullptr) &&
               estado == 0;
    };

    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones()));
    ASSERT_TRUE(dunstctl("context"));
    ASSERT_TRUE(esperar([&] { return !cola().empty(); }));
    EXPECT_EQ(cola().at(0).accion.tipo, TipoAccion::leido);
    EXPECT_EQ(cola().at(0).aviso, kAviso);

    constexpr const char* kOtro = "22222222-2222-4333-8444-555555555555";
    ASSERT_TRUE(mostrar_toast(*app, aviso_con_botones("C", kOtro)));
    ASSERT_TRUE(dunstctl("action 0"));
    ASSERT_TRUE(esperar([&] { return !abiertas().empty(); }));
    EXPECT_EQ(abiertas(), std::vector<std::string>{"main " + ruta()});
    EXPECT_EQ(cola().size(), 1U);
}

}  // namespace
}  // namespace tirk
