/*
 * Tests how an output device is sorted into headphones, loudspeakers or unknown, and how a change
 * of it travels to the windows. The classifier is checked by a table. The watcher loop runs on the
 * test's own thread against a script that hands it messages and device reads and records its
 * waits, sends and attempts to reconnect. The slot and the channel, which carry the class and the
 * messages between threads, are tested alone. Last, the command is called in an application with
 * two windows and a fake sound system.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "bandeja/salida_audio_app.hpp"
#include "comun/reloj.hpp"
#include "tests/comandos/banco.hpp"

namespace tirk::prueba {
namespace {

using namespace std::chrono_literals;
using sistema::DispositivoSalida;
using Recibido = CanalSalidaAudio::Recibido;

// The shape number is looked at first and the name after it, with one exception: a name that
// speaks of headphones overrides shape 1.
TEST(ClaseSalidaAudio, LaFormaDecideAntesQueLasPalabras) {
    struct Caso {
        std::optional<std::uint32_t> forma;
        const char* nombre;
        SalidaAudio clase;
    };
    // Shapes 3, 5 and 6 mean headphones whatever the name says, even "Speaker". With shape 0 or
    // none the name decides, without regard to case, and headphone words beat loudspeaker words
    // when both occur. The last row holds a byte that is not valid UTF-8: it must not stop the
    // words after it from being found.
    const Caso casos[] = {
        {3, "Realtek", SalidaAudio::audifonos},
        {5, "", SalidaAudio::audifonos},
        {6, "Speaker", SalidaAudio::audifonos},
        {1, "Altavoces (Realtek)", SalidaAudio::altavoz},
        {1, "Sin palabras", SalidaAudio::altavoz},
        {1, "Auriculares (Realtek)", SalidaAudio::audifonos},
        {1, "Speaker and headphone", SalidaAudio::audifonos},
        {2, "SOUNDBAR HDMI", SalidaAudio::altavoz},
        {9, "LG TV", SalidaAudio::desconocido},
        {0, "Kopfhörer", SalidaAudio::audifonos},
        {std::nullopt, "Écouteurs USB", SalidaAudio::audifonos},
        {std::nullopt, "Audífonos", SalidaAudio::audifonos},
        {std::nullopt, "Bluetooth hands-free", SalidaAudio::audifonos},
        {std::nullopt, "Haut-Parleurs", SalidaAudio::altavoz},
        {std::nullopt, "Lautsprecher und Kopfhörer", SalidaAudio::audifonos},
        {std::nullopt, "Built-in Audio", SalidaAudio::desconocido},
        // Only the five vowels lose their accents: "ø" is no "o".
        {std::nullopt, "Høretelefon fone", SalidaAudio::audifonos},
        {std::nullopt, "Kø\xff speaker", SalidaAudio::altavoz},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(clase_salida_audio(DispositivoSalida{c.forma, c.nombre}), c.clase) << c.nombre;
    }
    EXPECT_EQ(clase_salida_audio(std::nullopt), SalidaAudio::desconocido);
    // `ninguna` marks a slot without a class; as text it reads the same as unknown, so the page
    // has no extra value to handle.
    EXPECT_EQ(texto_salida_audio(SalidaAudio::ninguna), "desconocido");
}

// The loop over a scripted channel: what each wait allowed, what each read found, what went
// out.
struct Guion {
    // What each wait returns, in order. Once it is empty the next wait says `cerrado`, which ends
    // the loop, so the length of this list decides how long a run is.
    std::deque<Recibido> recibidos;
    std::deque<SalidaAudio> lecturas;  // the device class each read finds
    // One entry for each wait, the last one that finds the channel closed included; an empty value
    // is a wait without a limit.
    std::vector<std::optional<std::chrono::milliseconds>> esperas;
    std::vector<SalidaAudio> emitidas;
    bool fallar_emision = false;
    // How many attempts to connect again fail before one holds, and when each was made.
    int reconexiones_fallidas = 0;
    std::vector<Instante> reconexiones;

    // The lambdas hold `this`, so the script must outlive the pieces. No lock is needed, since the
    // loop runs on the thread that later reads the records.
    PiezasVigiaSalida piezas() {
        PiezasVigiaSalida p;
        p.leer = [this]() -> std::optional<DispositivoSalida> {
            // The last read is never removed and answers all later ones, so a test lists reads
            // only up to the last change. The list must hold at least one entry, as front() on an
            // empty deque is undefined.
            const SalidaAudio c = lecturas.front();
            if (lecturas.size() > 1) lecturas.pop_front();
            // Works back from a class to a device that the classifier sorts into it: shape 3 for
            // headphones, shape 1 for loudspeakers, no device for unknown. The name "x" holds no
            // word that could change the result.
            if (c == SalidaAudio::audifonos) return DispositivoSalida{3, "x"};
            if (c == SalidaAudio::altavoz) return DispositivoSalida{1, "x"};
            return std::nullopt;
        };
        p.recibir = [this](std::optional<std::chrono::milliseconds> limite) {
            esperas.push_back(limite);
            if (recibidos.empty()) return Recibido::cerrado;
            const Recibido r = recibidos.front();
            recibidos.pop_front();
            return r;
        };
        p.emitir = [this](SalidaAudio c) -> armazon::Hecho {
            // Recorded before the failure is returned, so a failed send shows up in the list as
            // well.
            emitidas.push_back(c);
            if (fallar_emision) return std::unexpected(std::string("no"));
            return {};
        };
        p.reconectar = [this]() -> std::expected<void, std::string> {
            reconexiones.push_back(reloj().monotono());
            // The count drops with each attempt, the successful one included. With 8, attempts one
            // to eight fail and the ninth, which sees 0, holds.
            if (reconexiones_fallidas-- > 0) return std::unexpected(std::string("rechazada"));
            return {};
        };
        return p;
    }
};

// Five reads are expected: one at the start, one for each of the three messages and one when the
// time limit passes. The change is found at the second message, and the two reads after it find
// nothing new.
TEST(CicloSalidaAudio, UnaRafagaLeeAlPrincipioEnCadaPalabraYAlAsentarse) {
    Guion g;
    g.recibidos = {Recibido::mensaje, Recibido::mensaje, Recibido::mensaje, Recibido::plazo};
    g.lecturas = {SalidaAudio::altavoz, SalidaAudio::altavoz, SalidaAudio::audifonos,
                  SalidaAudio::audifonos, SalidaAudio::audifonos};
    RanuraSalidaAudio ranura;
    ciclo_salida_audio(ranura, g.piezas());
    // Each message starts the 700 ms limit afresh; after the limit has passed the loop waits
    // without one. The fifth wait is the one that finds the script at its end.
    const std::vector<std::optional<std::chrono::milliseconds>> esperadas = {
        std::nullopt, 700ms, 700ms, 700ms, std::nullopt};
    EXPECT_EQ(g.esperas, esperadas);
    // The first class is never sent; the change goes out once.
    EXPECT_EQ(g.emitidas, std::vector<SalidaAudio>{SalidaAudio::audifonos});
    EXPECT_EQ(ranura.esperar(0ms), SalidaAudio::audifonos);
}

// The loudspeaker class fails to go out at the first message. The read after the time limit finds
// the same class and does not send it again; only the next different class goes out.
TEST(CicloSalidaAudio, UnaEmisionFallidaCuentaComoEnviada) {
    Guion g;
    g.fallar_emision = true;
    g.recibidos = {Recibido::mensaje, Recibido::plazo, Recibido::mensaje, Recibido::plazo};
    g.lecturas = {SalidaAudio::desconocido, SalidaAudio::altavoz, SalidaAudio::altavoz,
                  SalidaAudio::audifonos};
    RanuraSalidaAudio ranura;
    ciclo_salida_audio(ranura, g.piezas());
    EXPECT_EQ(g.emitidas, (std::vector<SalidaAudio>{SalidaAudio::altavoz, SalidaAudio::audifonos}));
}

// The sound server goes away: the watcher tries again after 1, 2, 4 ... seconds of the process
// clock, never more than 60 apart, and reads the device after each attempt. A server that is
// back at the first attempt changes nothing the page sees; one that stays away reads as
// "desconocido" until it is back. Words of change are heard again afterwards.
TEST(CicloSalidaAudio, TrasPerderElServidorReconectaConEsperasCrecientes) {
    struct Caso {
        int fallidas;
        std::vector<int> segundos;  // of each attempt, since the loss
        std::vector<SalidaAudio> emitidas;
    };
    // The pauses for eight failures are 1, 2, 4, 8, 16, 32, 60, 60 and 60 seconds, which add up to
    // the instants listed. Unknown is sent once although eight reads find it, because only a
    // change goes out.
    const Caso casos[] = {
        {0, {1}, {SalidaAudio::audifonos}},
        {8,
         {1, 3, 7, 15, 31, 63, 123, 183, 243},
         {SalidaAudio::desconocido, SalidaAudio::altavoz, SalidaAudio::audifonos}},
    };
    for (const auto& c : casos) {
        // With this mode a sleep moves the clock itself, so the four minutes of pauses take no
        // real time.
        auto propio =
            std::make_shared<RelojManual>(1'700'000'000'000, RelojManual::AlDormir::avanza);
        fijar_reloj(propio);
        // The loss is the first thing the script delivers and nothing sleeps before it, so this
        // instant is also that of the loss.
        const Instante perdida = propio->monotono();
        Guion g;
        g.reconexiones_fallidas = c.fallidas;
        g.recibidos = {Recibido::perdida, Recibido::mensaje, Recibido::plazo};
        g.lecturas = {SalidaAudio::altavoz};
        // One unknown read for each failed attempt, as the loop reads after failures too. The two
        // entries that follow serve the successful attempt and the message after it; the read
        // after the time limit repeats the last.
        for (int i = 0; i < c.fallidas; ++i) g.lecturas.push_back(SalidaAudio::desconocido);
        g.lecturas.insert(g.lecturas.end(), {SalidaAudio::altavoz, SalidaAudio::audifonos});
        RanuraSalidaAudio ranura;
        ciclo_salida_audio(ranura, g.piezas());
        // The loop has returned, so nothing sleeps on the manual clock any more.
        fijar_reloj(nullptr);
        std::vector<int> segundos;
        for (const auto& t : g.reconexiones) {
            segundos.push_back(static_cast<int>(
                std::chrono::duration_cast<std::chrono::seconds>(t - perdida).count()));
        }
        EXPECT_EQ(segundos, c.segundos) << c.fallidas;
        EXPECT_EQ(g.emitidas, c.emitidas) << c.fallidas;
        EXPECT_EQ(ranura.esperar(0ms), SalidaAudio::audifonos);
    }
}

TEST(RanuraSalidaAudio, SinClaseOEnvenenadaDiceDesconocido) {
    RanuraSalidaAudio ranura;
    // An empty slot gives unknown once the wait runs out, not the mark for "no class yet".
    EXPECT_EQ(ranura.esperar(20ms), SalidaAudio::desconocido);
    std::thread t([&] { ranura.guardar(SalidaAudio::altavoz); });
    // The other thread may store before this wait or during it. The check asks only that the empty
    // mark does not come out; the exact class is checked after the join, when the store has surely
    // happened.
    EXPECT_NE(ranura.esperar(10s), SalidaAudio::ninguna);
    t.join();
    EXPECT_EQ(ranura.esperar(0ms), SalidaAudio::altavoz);
    // A poisoned slot answers unknown even though it held a class a moment ago.
    ranura.envenenar_para_prueba();
    EXPECT_EQ(ranura.esperar(0ms), SalidaAudio::desconocido);
}

// Two sends give two messages: they are queued and not merged into one. The wait without a limit
// is used only where something is queued or the channel is closed, as it would block otherwise.
TEST(CanalSalidaAudio, GuardaCadaMensajeYSeCierra) {
    CanalSalidaAudio canal;
    canal.enviar();
    canal.enviar();
    EXPECT_EQ(canal.recibir(0ms), Recibido::mensaje);
    EXPECT_EQ(canal.recibir(std::nullopt), Recibido::mensaje);
    EXPECT_EQ(canal.recibir(1ms), Recibido::plazo);
    // A loss goes ahead of what is queued, once.
    canal.enviar();
    canal.perder();
    EXPECT_EQ(canal.recibir(std::nullopt), Recibido::perdida);
    EXPECT_EQ(canal.recibir(0ms), Recibido::mensaje);
    EXPECT_EQ(canal.recibir(0ms), Recibido::plazo);
    // After the close even a wait without a limit returns at once, which is how a watcher's thread
    // is brought to its end.
    canal.cerrar();
    EXPECT_EQ(canal.recibir(std::nullopt), Recibido::cerrado);
}

// Two windows exist so that a test can ask from one and see that the other is told too.
class SalidaAudioApp : public Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        construir();
        ventana("principal");
        ventana("otra");
    }

    // Delivers what the watcher posted until `hecho` holds.
    template <class F>
    bool hasta(F hecho) {
        for (int i = 0; i < 2000; ++i) {
            // The watcher posts from its own thread, and what it posted is carried out only when
            // the test's thread empties the queue. Sleeping alone would wait in vain.
            motor->vaciar();
            if (hecho()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_F(SalidaAudioApp, ElPrimerPedidoArrancaElVigiaYUnCambioLlegaATodas) {
    // The device is set before the first request, because that request starts the watcher and its
    // first read gives the answer.
    sistema.salida_audio->fijar_salida(DispositivoSalida{3, "Auriculares"});
    ASSERT_TRUE(registrar_comando_salida_audio(*app));
    auto l = invocar("otra", "salida_audio", Json::object());
    ASSERT_TRUE(l.esperar());
    EXPECT_EQ(*l.valor(), (Json{{"tipo", "audifonos"}}));

    sistema.salida_audio->fijar_salida(DispositivoSalida{1, "Altavoces"});
    // Setting the device changes only what a read finds. The watcher is waiting for a message, so
    // it has to be told before it reads again.
    ASSERT_TRUE(sistema.salida_audio->avisar());
    ASSERT_TRUE(hasta(
        [&] { return !motor->ventana("otra")->eventos_llamados("tirk:salida-audio").empty(); }));
    for (auto etiqueta : {"principal", "otra"}) {
        const auto e = motor->ventana(etiqueta)->eventos_llamados("tirk:salida-audio");
        // Exactly one event: the first class was the answer to the command and is not sent as a
        // change.
        ASSERT_EQ(e.size(), 1U) << etiqueta;
        EXPECT_EQ(e[0].carga, (Json{{"tipo", "altavoz"}}));
    }
    // The second request gets the new class without another change being announced.
    auto otra = invocar("otra", "salida_audio", Json::object());
    ASSERT_TRUE(otra.esperar());
    EXPECT_EQ(otra.valor(), (Json{{"tipo", "altavoz"}}));
}

TEST_F(SalidaAudioApp, SinServidorDeSonidoDiceDesconocidoYAvisaUnaVez) {
    sistema.salida_audio->fallar_inicio("conexión rechazada");
    // Both calls share this object, so the second one finds that the start was already tried and
    // neither logs the error again nor asks for anything new.
    VigiaSalidaAudio vigia;
    EXPECT_EQ(responder_salida_audio(*app, vigia, 10s), (Json{{"tipo", "desconocido"}}));
    EXPECT_EQ(responder_salida_audio(*app, vigia, 10s), (Json{{"tipo", "desconocido"}}));
    EXPECT_EQ(registros->mensajes(),
              std::vector<std::string>{"salida de audio: conexión rechazada"});
    // The source did not start, so the device was not read even once; the answer comes from the
    // failure alone.
    EXPECT_EQ(sistema.salida_audio->lecturas(), 0);
}

}  // namespace
}  // namespace tirk::prueba
