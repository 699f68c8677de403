/*
 * Exercises the life of a notification action against an in-memory back end and a clock moved by
 * hand. A press goes in through the handler, is checked and cleaned, queued under a key that stops
 * repeats, saved to disk, and sent to the page if that page has said it is ready. The periodic
 * cycle then ages what is queued, shows toasts and drops what is too old or dated ahead. The
 * fixture's cases share the queue state the application holds, and read or replace it under its
 * lock; the table of states runs the cycle on plain queues, with no application at all.
 */
#include "avisos/acciones_app.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "avisos/rutas.hpp"
#include "comun/archivo.hpp"
#include "comun/codificacion.hpp"
#include "contrato/eventos.hpp"
#include "tests/apoyo/oyentes.hpp"
#include "tests/avisos/banco.hpp"

namespace tirk {
namespace {

using prueba::kCanal;
using prueba::kIdAviso;

// The same instant at which BancoApp starts its manual clock, so ages can be written as plain
// offsets: an entry received at kAhora - 5'000 is exactly five seconds old until a case advances
// the clock.
constexpr std::uint64_t kAhora = 1'700'000'000'000;

// The application with an empty action queue managed in it, and window callbacks that only take
// notes. No window exists and the loop is not started by this fixture's own code: the cases that
// deliver to a page do both themselves.
class Acciones : public prueba::BancoAvisos {
  protected:
    void SetUp() override {
        BancoAvisos::SetUp();
        // Without this the headless back end would accept an event for a page that never asked for
        // it, and the delivery that fails for lack of a listener could not be shown.
        motor->exigir_oyentes(true);
        TextosAcciones textos;
        textos.enviando = "Enviando…";
        // The state has to be managed before the next line looks it up. Only `enviando` is set
        // among the texts; the other titles the cases expect are the defaults of TextosAcciones.
        ASSERT_TRUE(app->gestionar<ColaAcciones>(carpeta.ruta(), Cola{}, textos, 3));
        estado = estado_cola_acciones(*app);
        // Both callbacks write to one list, so a case checks which was called, with what route and
        // in what order by comparing a single vector.
        ventana.traer_al_frente = [this](const armazon::App&) { abiertas.emplace_back("frente"); };
        ventana.navegar = [this](const armazon::App&, const std::string& r) {
            abiertas.push_back(r);
        };
        fijar_id_app_avisos(std::string(prueba::kIdentificador));
    }

    // Each press uses the same notification id, so two presses of one type share a key and the
    // second counts as a repeat. Replies with different texts get different keys. The two flags
    // are the permissions carried by the notification's context, not by the press.
    void pulsar(TipoAccion tipo, std::optional<std::string> respuesta = std::nullopt,
                bool responder = true, bool reaccion = true) {
        manejar_accion_aviso(
            *app, ventana,
            BotonPulsado{kIdAviso, prueba::contexto_de_prueba(responder, reaccion), tipo},
            std::move(respuesta));
    }
    // A copy made under the lock, which is released before the caller looks at it. It does not
    // follow later changes: a case has to call this again after each step.
    Cola cola() { return *estado->cola.bloquear_aun_envenenado(); }
    // A read that fails gives none, which is how a case sees that the file has been removed.
    std::optional<std::string> archivo() {
        auto t = leer_acotado(carpeta / std::string(kArchivoCola), kTopeArchivoEstado);
        if (!t) return std::nullopt;
        return *t;
    }

    // Borrowed: the application owns the state, and the pointer is good only while `app` lives.
    ColaAcciones* estado = nullptr;
    VentanaAvisos ventana;
    std::vector<std::string> abiertas;
};

// Opening never touches the queue. No destination brings the window to the front and ignores the
// reply text, a valid route is navigated to, and a route with `..` reaches neither callback and
// leaves only a warning.
TEST_F(Acciones, AbrirAlFrenteOEnLaRuta) {
    manejar_accion_aviso(*app, ventana, Abrir{}, std::string("x"));
    manejar_accion_aviso(*app, ventana, Abrir{std::string("/t/acme/c/") + kCanal}, std::nullopt);
    manejar_accion_aviso(*app, ventana, Abrir{std::string("/t/a/../b")}, std::nullopt);
    EXPECT_EQ(abiertas, (std::vector<std::string>{"frente", std::string("/t/acme/c/") + kCanal}));
    EXPECT_EQ(mensajes(),
              std::vector<std::string>{"aviso con destino inválido: destino_no_valido"});
    EXPECT_TRUE(cola().entradas.empty());
}

TEST_F(Acciones, RespuestaLimpiaYLimites) {
    struct Caso {
        TipoAccion tipo;
        std::optional<std::string> respuesta;
        bool responder, reaccion;
        std::optional<std::string> texto;  // queued with this text; none: refused with `log`
        std::string log;
    };
    // Exactly the longest reply accepted; one more character is refused.
    const std::string largo(50'000, 'x');
    // The limit applies after cleaning: a tab, 50,000 letters and a control character make 50,002
    // characters, yet are queued as 50,000. Line endings become a single newline and the ends are
    // trimmed, so "  A\r\nB\r  " ends as "A\nB". The ideographic space U+3000 counts as blank, so
    // a reply made only of such characters is empty.
    const Caso casos[] = {
        {TipoAccion::responder, "  A\r\nB\r  ", true, true, "A\nB", ""},
        {TipoAccion::responder, " \t\r\n\u3000", true, true, std::nullopt,
         "acción del aviso: respuesta vacía; no se publica nada"},
        {TipoAccion::responder, std::nullopt, true, true, std::nullopt,
         "acción del aviso: respuesta vacía; no se publica nada"},
        {TipoAccion::responder, "\t" + largo + "\x01", true, true, largo, ""},
        {TipoAccion::responder, largo + "y", true, true, std::nullopt,
         "acción del aviso rechazada (texto_largo); no se ejecuta"},
        {TipoAccion::responder, "hola", false, true, std::nullopt,
         "acción del aviso rechazada (accion_no_permitida); no se ejecuta"},
        {TipoAccion::reaccion, std::nullopt, true, false, std::nullopt,
         "acción del aviso rechazada (accion_no_permitida); no se ejecuta"},
    };
    // The rows share one notification, so the queue and the log are emptied before each; otherwise
    // an earlier row's entry or message would be counted in the next.
    for (const auto& c : casos) {
        *estado->cola.bloquear_aun_envenenado() = Cola{};
        registros->limpiar();
        pulsar(c.tipo, c.respuesta, c.responder, c.reaccion);
        const Cola q = cola();
        if (c.texto) {
            ASSERT_EQ(q.entradas.size(), 1U);
            EXPECT_EQ(q.entradas[0].accion.texto, c.texto);
            EXPECT_EQ(mensajes(), std::vector<std::string>{"acción del aviso: responder encolada"});
        } else {
            EXPECT_TRUE(q.entradas.empty());
            EXPECT_EQ(mensajes(), std::vector<std::string>{c.log});
        }
    }
}

TEST_F(Acciones, EncoladaGuardadaYRepetida) {
    // Marking as read needs neither permission, and a text that comes with it is dropped instead
    // of stored.
    pulsar(TipoAccion::leido, std::string("ignorado"), false, false);
    Cola q = cola();
    ASSERT_EQ(q.entradas.size(), 1U);
    // Refers into `q`, so it must not be used once `q` is assigned again below.
    const Accion& a = q.entradas[0].accion;
    EXPECT_EQ(a.clave, clave_accion(kIdAviso, "leido", ""));
    EXPECT_EQ(a.texto, std::nullopt);
    EXPECT_EQ(a.recibida, kAhora);
    EXPECT_TRUE(es_texto_uuid(a.id));
    EXPECT_FALSE(q.entradas[0].entregada);
    // No cycle has run yet: the press itself saved the queue.
    EXPECT_EQ(archivo(), escribir_cola(q));

    pulsar(TipoAccion::leido, std::string("otro texto"));  // same key: the reply is ignored
    EXPECT_EQ(cola().entradas.size(), 1U);

    // Finished: its key is kept, then expires.
    {
        // The block ends the guard before the next press, which needs the same lock.
        auto g = estado->cola.bloquear_aun_envenenado();
        g->entradas.clear();
        g->hechas = {{a.clave, kAhora + 600'000}};
    }
    // The finished key is held until kAhora + 600'000. At 599,999 ms the press is still a repeat;
    // one millisecond later the clock equals the limit and the key no longer counts. The press
    // that finds it expired also removes it, as the empty `hechas` shows.
    reloj->avanzar(std::chrono::milliseconds(599'999));
    pulsar(TipoAccion::leido);
    EXPECT_TRUE(cola().entradas.empty());
    reloj->avanzar(std::chrono::milliseconds(1));
    pulsar(TipoAccion::leido);
    q = cola();
    EXPECT_EQ(q.entradas.size(), 1U);
    EXPECT_TRUE(q.hechas.empty());
    EXPECT_EQ(mensajes(),
              (std::vector<std::string>{"acción del aviso: leido encolada",
                                        "acción del aviso repetida (misma clave); se descarta",
                                        "acción del aviso repetida (misma clave); se descarta",
                                        "acción del aviso: leido encolada"}));
}

TEST_F(Acciones, SoloConLaWebListaSeEntregaAlMomento) {
    app->preparar_ejecucion([](armazon::App&, const armazon::EventoEjecucion&) {});
    motor->arrancar();
    ASSERT_TRUE(armazon::ConstructorVentana(*app, "principal", armazon::PaginaLocal{"index.html"})
                    .construir());
    prueba::escuchar(*app, *motor, "principal", {evento::kAvisoAccion});
    pulsar(TipoAccion::leido);
    // The page already listens, but has not said it is ready: the action is queued and nothing is
    // sent.
    EXPECT_TRUE(motor->eventos().empty());
    estado->web_lista.store(true);
    // Another type, so that the key differs and this is not dropped as a repeat. Raising the flag
    // sends only the new action; the one queued earlier stays undelivered.
    pulsar(TipoAccion::reaccion);
    const Cola q = cola();
    ASSERT_EQ(q.entradas.size(), 2U);
    EXPECT_FALSE(q.entradas[0].entregada);
    EXPECT_TRUE(q.entradas[1].entregada);
    ASSERT_EQ(motor->eventos().size(), 1U);
    EXPECT_EQ(motor->eventos()[0].first, "principal");
    EXPECT_EQ(motor->eventos()[0].second.nombre, "tirk:aviso-accion");
    EXPECT_EQ(motor->eventos()[0].second.carga,
              json::Valor::parse(json::escribir(escribir_accion(q.entradas[1].accion))));
    // What the page gets keeps the contract's key order.
    const Accion& a = q.entradas[1].accion;
    const auto& en_orden = motor->eventos()[0].second.carga_en_orden;
    ASSERT_TRUE(en_orden);
    EXPECT_EQ(json::escribir(*en_orden),
              std::string(R"({"id":")") + a.id +
                  R"(","tipo":"reaccion","contexto":{"org":"acme",)" + R"("canal":")" + kCanal +
                  R"(","mensaje":")" + prueba::kMensaje +
                  R"(","raiz":null,"tipo":"group","responder":true,"reaccion":true},"clave":")" +
                  a.clave + R"(","recibida":)" + std::to_string(kAhora) + R"(,"vencida":false})");
}

// An action the page never received is not counted as handed over, so that the worker offers
// it as pending until the page's next request for the queue hands it over; from the
// activator's thread the answer comes once the main thread has tried the delivery.
TEST_F(Acciones, UnaEntregaFallidaNoCuentaComoEntregada) {
    app->preparar_ejecucion([](armazon::App&, const armazon::EventoEjecucion&) {});
    motor->arrancar();
    estado->web_lista.store(true);
    const std::string fallo = "acción del aviso: no se pudo entregar a la web: ";
    // `at` throws when the entry is missing, so a press that queued nothing fails the case instead
    // of reading past the end.
    const auto entregada = [this](std::size_t i) { return cola().entradas.at(i).entregada; };

    // The main window is being made again: there is none.
    pulsar(TipoAccion::leido);
    EXPECT_FALSE(entregada(0));
    EXPECT_EQ(mensajes().back(), fallo + "window `principal` not found");

    // Its new page said it was ready before it listened for actions.
    ASSERT_TRUE(armazon::ConstructorVentana(*app, "principal", armazon::PaginaLocal{"index.html"})
                    .construir());
    // Off the main thread the delivery is only posted. The join comes first so that the work is
    // surely posted, and `vaciar` then runs it here.
    std::thread([this] { pulsar(TipoAccion::reaccion); }).join();
    motor->vaciar();
    EXPECT_FALSE(entregada(1));
    EXPECT_EQ(mensajes().back(),
              fallo + "no listener for event `tirk:aviso-accion` in window `principal`");
    prueba::escuchar(*app, *motor, "principal", {evento::kAvisoAccion});
    // The page's request returns both waiting actions and marks them as handed over, with no event
    // involved.
    EXPECT_EQ(tirk_aviso_acciones_listas(*app).size(), 2U);
    EXPECT_TRUE(entregada(1));

    motor->fallar_eventos("principal", "sin página");
    std::thread([this] { pulsar(TipoAccion::responder, "hola"); }).join();
    // Already marked while the delivery is still waiting for the main thread; the mark is taken
    // back once the attempt fails.
    EXPECT_TRUE(entregada(2));
    motor->vaciar();
    EXPECT_FALSE(entregada(2));
    EXPECT_EQ(mensajes().back(), fallo + "sin página");

    motor->fallar_eventos("principal", std::nullopt);
    std::thread([this] { pulsar(TipoAccion::responder, "adiós"); }).join();
    motor->vaciar();
    EXPECT_TRUE(entregada(3));
    // Only the last reply arrived as an event: the failed attempts left none, and the first two
    // actions went out as the answer to the page's request.
    EXPECT_EQ(motor->eventos().size(), 1U);
}

TEST_F(Acciones, DosHilosIgualesEncolanUna) {
    // Looking for the key and adding the entry must happen under one hold of the lock, or both
    // threads could find it absent. The round is repeated because two threads started this way may
    // well not overlap.
    for (int ronda = 0; ronda < 20; ++ronda) {
        *estado->cola.bloquear_aun_envenenado() = Cola{};
        std::thread a([this] { pulsar(TipoAccion::leido); });
        std::thread b([this] { pulsar(TipoAccion::leido); });
        a.join();
        b.join();
        EXPECT_EQ(cola().entradas.size(), 1U);
    }
}

TEST_F(Acciones, SinColaSePierde) {
    ColaAcciones* antes = estado;
    ASSERT_NE(antes, nullptr);
    armazon::Constructor c;
    // A second application that never had a queue managed in it. The log belongs to the process,
    // so its warning still reaches this fixture's messages.
    auto otra = c.sistema(sistema.sistema())
                    .construir(armazon::Contexto{{"otra", "Tirk", "0"}, {"tirk", "0"}, {}, nullptr},
                               std::make_shared<memoria::Motor>());
    ASSERT_TRUE(otra);
    manejar_accion_aviso(*otra, ventana,
                         BotonPulsado{kIdAviso, prueba::contexto_de_prueba(), TipoAccion::leido},
                         std::nullopt);
    EXPECT_EQ(mensajes(),
              std::vector<std::string>{"acción del aviso antes de iniciar la cola; no se ejecuta"});
}

Entrada entrada(std::uint64_t recibida, TipoAccion tipo = TipoAccion::leido, bool entregada = false,
                bool enviando = false, bool vencida = false) {
    Entrada e;
    // Adding the remainder to a twelve-digit number keeps the last group at twelve digits, as a
    // UUID needs: kAhora - 5'000 gives 100000995000. Entries with the same `recibida` therefore
    // share an id.
    e.accion.id =
        std::string("00000000-0000-4000-8000-") + std::to_string(100000000000 + recibida % 1000000);
    e.accion.tipo = tipo;
    e.accion.contexto = prueba::contexto_de_prueba();
    e.accion.recibida = recibida;
    e.accion.vencida = vencida;
    if (tipo == TipoAccion::responder) e.accion.texto = "hola";
    e.aviso = kIdAviso;
    e.entregada = entregada;
    e.enviando = enviando;
    return e;
}

// One entry per case at `ahora`: what the cycle makes of it.
TEST(CicloAcciones, TablaDeEstados) {
    // `futura`: dropped as dated more than a minute ahead, and handed back for its warning.
    enum Resultado { nada, enviando, vencida, vencida_y_fuera, fuera, futura };
    struct Caso {
        const char* que;
        Entrada e;
        Resultado r;
    };
    const std::uint64_t t = kAhora;
    // Ages at each side of every limit. Expiry wins over sending: an undelivered reply of 600,000
    // ms is expired, not shown as being sent. An expired reply stays in the queue until it is a
    // day old, whereas a read mark leaves as it expires. The check for future dates comes before
    // the rest, so even an expired reply is dropped by it.
    const Caso casos[] = {
        {"4999 sin entregar", entrada(t - 4'999), nada},
        {"5000 sin entregar", entrada(t - 5'000), enviando},
        {"5000 entregada", entrada(t - 5'000, TipoAccion::leido, true), nada},
        {"5000 ya enviando", entrada(t - 5'000, TipoAccion::leido, false, true), nada},
        {"599999", entrada(t - 599'999, TipoAccion::leido, true), nada},
        {"600000 leido", entrada(t - 600'000, TipoAccion::leido, true), vencida_y_fuera},
        {"600000 respuesta", entrada(t - 600'000, TipoAccion::responder), vencida},
        {"respuesta vencida sin enviando",
         entrada(t - 700'000, TipoAccion::responder, false, false, true), nada},
        {"86399999", entrada(t - 86'399'999, TipoAccion::responder, false, true, true), nada},
        {"86400000", entrada(t - 86'400'000, TipoAccion::responder, false, true, true), fuera},
        {"futuro 60000", entrada(t + 60'000), nada},
        {"futuro 60001", entrada(t + 60'001), futura},
        {"respuesta futura 60001", entrada(t + 60'001, TipoAccion::responder), futura},
        {"respuesta futura vencida", entrada(t + 90'000, TipoAccion::responder, false, true, true),
         futura},
    };
    for (const auto& c : casos) {
        Cola cola;
        cola.entradas = {c.e};
        const EfectosCiclo ef = ciclo_acciones(cola, t);
        EXPECT_EQ(ef.enviando.size(), c.r == enviando ? 1U : 0U) << c.que;
        EXPECT_EQ(ef.vencidas.size(), c.r == vencida || c.r == vencida_y_fuera ? 1U : 0U) << c.que;
        EXPECT_EQ(ef.futuras.size(), c.r == futura ? 1U : 0U) << c.que;
        EXPECT_EQ(cola.entradas.size(),
                  c.r == fuera || c.r == vencida_y_fuera || c.r == futura ? 0U : 1U)
            << c.que;
        // Setting a flag counts as a change just as a removal does, since the flag has to be saved
        // too.
        EXPECT_EQ(ef.cambio, c.r != nada) << c.que;
        if (c.r == vencida) {
            EXPECT_TRUE(cola.entradas[0].accion.vencida) << c.que;
        }
        if (c.r == enviando) {
            EXPECT_TRUE(cola.entradas[0].enviando) << c.que;
        }
    }
    Cola solo_claves;
    // A key goes at its very limit: "a" expires at `t` and is removed, "b" has one millisecond
    // left. The second call finds nothing more to do and reports no change.
    solo_claves.hechas = {{"a", t}, {"b", t + 1}};
    EXPECT_TRUE(ciclo_acciones(solo_claves, t).cambio);
    EXPECT_EQ(solo_claves.hechas, (std::vector<Hecha>{{"b", t + 1}}));
    EXPECT_FALSE(ciclo_acciones(solo_claves, t).cambio);
}

TEST_F(Acciones, CicloMuestraYGuarda) {
    {
        auto g = estado->cola.bloquear_aun_envenenado();
        // One reply five seconds old and undelivered, then a reaction and a reply that have both
        // just expired. The cycle keeps the two replies, drops the reaction and shows one toast
        // for each of the three.
        g->entradas = {entrada(kAhora - 5'000, TipoAccion::responder),
                       entrada(kAhora - 600'000, TipoAccion::reaccion, true),
                       entrada(kAhora - 600'000, TipoAccion::responder, true)};
        g->entradas[0].accion.texto = std::string(301, 'r');
        g->hechas = {{"k", kAhora}};
    }
    ciclo_hilo_acciones(*app);
    const Cola q = cola();
    ASSERT_EQ(q.entradas.size(), 2U);
    EXPECT_EQ(archivo(), escribir_cola(q));
    const auto m = mostrados();
    ASSERT_EQ(m.size(), 3U);
    EXPECT_EQ(m[0].toast.titulo, "Enviando…");
    // Long texts are cut to 300 characters with the ellipsis included: 301 letters become 299 and
    // the sign.
    EXPECT_EQ(m[0].toast.cuerpo, std::string(299, 'r') + "…");
    EXPECT_EQ(m[0].toast.etiqueta, "tirk-envio-" + q.entradas[0].accion.id);
    EXPECT_EQ(m[1].toast.titulo, "Impossible de réagir");
    EXPECT_EQ(m[1].toast.cuerpo, "");
    EXPECT_EQ(m[2].toast.titulo, "Impossible d'envoyer votre réponse");
    EXPECT_EQ(m[2].toast.cuerpo, "Cliquez pour ouvrir la discussion ; votre texte vous attend.");
    // The destination is percent-encoded inside the launch string; decoded, it is the route
    // /t/acme/c/ followed by the channel.
    EXPECT_EQ(m[2].toast.lanzamiento,
              "z=tk7Zr2q&a=abrir&d=%2Ft%2Facme%2Fc%2F" + std::string(kCanal));
    EXPECT_TRUE(m[2].toast.botones.empty());
    EXPECT_EQ(sistema.avisos->retiradas().size(), 3U);

    // Nothing left to change: no save. Emptied: the file goes.
    registros->limpiar();
    ciclo_hilo_acciones(*app);
    // The flags set by the first cycle keep the same toasts from being shown again.
    EXPECT_EQ(mostrados().size(), 3U);
    *estado->cola.bloquear_aun_envenenado() = Cola{{}, {{"k", kAhora}}};
    // The key expires at this instant, which gives the cycle a change to save, and the queue left
    // behind is empty.
    ciclo_hilo_acciones(*app);
    EXPECT_EQ(archivo(), std::nullopt);
}

// An entry dated more than a minute ahead (the clock was set back) is dropped with a word in
// the log, and a reply also with the failure toast that leads back to the conversation.
TEST_F(Acciones, LoFechadoEnElFuturoNoSePierdeSinRastro) {
    *estado->cola.bloquear_aun_envenenado() =
        Cola{{entrada(kAhora + 60'001, TipoAccion::responder),
              entrada(kAhora + 60'001, TipoAccion::reaccion),
              // Given up before the clock moved back: its failure toast was shown then.
              entrada(kAhora + 70'000, TipoAccion::responder, false, true, true)},
             {}};
    ciclo_hilo_acciones(*app);
    EXPECT_TRUE(cola().entradas.empty());
    const auto m = mostrados();
    // Only the first reply gets a toast: the reaction is just logged, and the expired reply is not
    // announced twice.
    ASSERT_EQ(m.size(), 1U);
    EXPECT_EQ(m[0].toast.titulo, "Impossible d'envoyer votre réponse");
    const auto lineas = mensajes();
    // Both replies are logged, the expired one included; only its toast is left out.
    const std::pair<const char*, std::ptrdiff_t> por_tipo[] = {{"responder", 2}, {"reaccion", 1}};
    for (const auto& [tipo, veces] : por_tipo) {
        const auto linea = std::string("acción del aviso: ") + tipo +
                           " fechada más de un minuto en el futuro; se descarta";
        EXPECT_EQ(std::ranges::count(lineas, linea), veces) << linea;
    }
}

}  // namespace
}  // namespace tirk
