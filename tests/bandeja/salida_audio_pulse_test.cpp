// The sound server's source against a private pulseaudio daemon with two null sinks, one
// shaped as headphones and one as loudspeakers.

#include "plataforma/sistema/salida_audio_pulse.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bandeja/salida_audio_app.hpp"
#include "comun/reloj.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"
#include "tests/apoyo/entorno.hpp"

extern char** environ;

namespace tirk::prueba {
namespace {

using namespace std::chrono_literals;
using Recibido = CanalSalidaAudio::Recibido;

// Starts a program found on the path and returns without waiting; the caller owns the process and
// must reap it. The child inherits the current environment, so variables have to be set before the
// call. Returns -1 if it could not be started.
pid_t lanzar(const std::vector<std::string>& argumentos) {
    std::vector<char*> argv;
    // posix_spawnp wants pointers to non-const characters but does not write through them. They
    // point into `argumentos`, which outlives the call, and the list must end in a null pointer.
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Gives the exit code of a finished program, or -1 if it did not start or was ended by a signal,
// so that neither case can pass for success.
int correr(const std::vector<std::string>& argumentos) {
    const pid_t pid = lanzar(argumentos);
    int estado = 0;
    if (pid < 0 || waitpid(pid, &estado, 0) != pid) return -1;
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

// Asks again every 5 ms, up to 2000 times: about 10 seconds plus the time the condition itself
// takes. Returns as soon as it holds, so the limit costs time only on failure.
template <class F>
bool hasta(F hecho) {
    for (int i = 0; i < 2000; ++i) {
        if (hecho()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Each test gets its own daemon, with its socket, home and start script inside the temporary
// folder, apart from the sound server of the user's session. The order in SetUp matters: script,
// folder, environment, then the daemon, which reads all three when it starts.
class SalidaAudioPulse : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(guion())
            << "load-module module-native-protocol-unix auth-anonymous=1\n"
               "load-module module-null-sink sink_name=cascos sink_properties="
               "\"device.description=Cascos device.form_factor=headphone\"\n"
               "load-module module-null-sink sink_name=altavoces sink_properties="
               "\"device.description=Altavoces device.form_factor=speaker\"\n"
               "set-default-sink cascos\n";
        const auto ejecucion = carpeta.ruta() / "run";
        std::filesystem::create_directories(ejecucion);
        // The daemon and the client both find the socket through these.
        ejecucion_prestada.emplace("XDG_RUNTIME_DIR", ejecucion.string());
        // These are optional members because their values depend on the temporary folder, whose
        // path is known only once the fixture exists.
        casa_prestada.emplace("HOME", carpeta.ruta().string());
        servidor_prestado.emplace("PULSE_SERVER",
                                  "unix:" + (ejecucion / "pulse" / "native").string());
        arrancar();
    }
    void TearDown() override { parar(); }

    std::filesystem::path guion() const { return carpeta.ruta() / "servidor.pa"; }
    void arrancar() {
        // -n skips the default script so that only ours is loaded. Staying in the foreground keeps
        // `demonio` the daemon's own process id, which `parar` signals, and the idle time of -1
        // stops it from leaving when no client is connected.
        demonio = lanzar({"pulseaudio", "-n", "-F", guion().string(), "--daemonize=no",
                          "--exit-idle-time=-1", "--log-target=stderr", "--log-level=error"});
        ASSERT_GT(demonio, 0) << "pulseaudio is not installed";
        // A started process is not yet a listening one, so pactl is asked until the server
        // answers.
        ASSERT_TRUE(hasta([&] { return correr({"pactl", "info"}) == 0; }));
    }
    // Waits for the process to end, so a following `arrancar` does not meet the old daemon still
    // on the socket. Setting -1 makes a second call do nothing, which TearDown needs when a test
    // has already stopped the server.
    void parar() {
        if (demonio > 0) {
            kill(demonio, SIGTERM);
            waitpid(demonio, nullptr, 0);
        }
        demonio = -1;
    }

    CarpetaTemporal carpeta;
    std::optional<EntornoPrestado> ejecucion_prestada;
    std::optional<EntornoPrestado> casa_prestada;
    std::optional<EntornoPrestado> servidor_prestado;
    pid_t demonio = -1;
};

TEST_F(SalidaAudioPulse, ElSumideroPorDefectoYSuCambioLleganAlVigia) {
    auto fuente = sistema::fuente_salida_audio_pulse();
    auto canal = std::make_shared<CanalSalidaAudio>();
    // The first callback reports a change and the second the loss of the server. Both hold the
    // channel by shared pointer, so it lives as long as the source keeps them.
    ASSERT_TRUE(fuente->iniciar([canal] { canal->enviar(); }, [canal] { canal->perder(); }));
    auto salida = fuente->salida_por_defecto();
    ASSERT_TRUE(salida);
    EXPECT_EQ(salida->nombre, "Cascos");
    EXPECT_EQ(salida->forma, sistema::kFormaAuriculares);

    // Guards both lists, which the watcher's thread fills while the test's thread polls them.
    std::mutex mutex;
    std::vector<SalidaAudio> emitidas;
    std::vector<std::optional<std::chrono::milliseconds>> esperas;
    PiezasVigiaSalida piezas;
    piezas.leer = [&] { return fuente->salida_por_defecto(); };
    piezas.recibir = [&](std::optional<std::chrono::milliseconds> limite) {
        {
            // The lock ends before the channel is read. That call can block without a limit, and
            // holding the mutex meanwhile would also block the poll below.
            std::scoped_lock b(mutex);
            esperas.push_back(limite);
        }
        return canal->recibir(limite);
    };
    piezas.emitir = [&](SalidaAudio c) -> armazon::Hecho {
        std::scoped_lock b(mutex);
        emitidas.push_back(c);
        return {};
    };
    RanuraSalidaAudio ranura;
    std::thread vigia([&] { ciclo_salida_audio(ranura, piezas); });
    // The slot fills with the first read, made before any word of change: the default sink is
    // still "cascos".
    EXPECT_EQ(ranura.esperar(10s), SalidaAudio::audifonos);

    ASSERT_EQ(correr({"pactl", "set-default-sink", "altavoces"}), 0);
    // Settled: the change went out and the watcher waits without a limit again.
    const bool asentado = hasta([&] {
        std::scoped_lock b(mutex);
        // A full round takes at least three waits: one without a limit until the word comes, one
        // with a limit while things settle, and one without a limit again. An empty last entry
        // alone would also match the first wait.
        return !emitidas.empty() && esperas.size() > 2 && !esperas.back().has_value();
    });
    // Closing the channel ends the loop. The close and the join come before the assertion because
    // a failed one leaves the test, and destroying a thread that is still joinable ends the whole
    // process.
    canal->cerrar();
    vigia.join();
    ASSERT_TRUE(asentado);
    EXPECT_EQ(emitidas, std::vector<SalidaAudio>{SalidaAudio::altavoz});
    EXPECT_EQ(ranura.esperar(0s), SalidaAudio::altavoz);
}

TEST_F(SalidaAudioPulse, SinServidorNoArranca) {
    // Points at a socket path where nobody listens. It hides the fixture's address within this
    // test, although the fixture's daemon is running.
    const EntornoPrestado nadie("PULSE_SERVER", "unix:" + (carpeta.ruta() / "nadie").string());
    auto fuente = sistema::fuente_salida_audio_pulse();
    auto r = fuente->iniciar([] {}, [] {});
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    // Reading after the failed start gives no device rather than an error.
    EXPECT_FALSE(fuente->salida_por_defecto());
}

// The server restarts under a running watcher: the loss is heard, the watcher sleeps on the
// process clock, connects again when it wakes, and hears the server's words as before.
TEST_F(SalidaAudioPulse, TrasReiniciarseElServidorElVigiaVuelveAOirlo) {
    auto propio =
        std::make_shared<RelojManual>(1'700'000'000'000, RelojManual::AlDormir::espera_avance);
    // Set before the watcher's thread starts, so that all its sleeps go by the manual clock.
    fijar_reloj(propio);
    auto fuente = sistema::fuente_salida_audio_pulse();
    auto canal = std::make_shared<CanalSalidaAudio>();
    ASSERT_TRUE(fuente->iniciar([canal] { canal->enviar(); }, [canal] { canal->perder(); }));

    std::mutex mutex;
    std::vector<SalidaAudio> emitidas;
    int reconectadas = 0;
    PiezasVigiaSalida piezas;
    piezas.leer = [&] { return fuente->salida_por_defecto(); };
    piezas.recibir = [&](std::optional<std::chrono::milliseconds> limite) {
        return canal->recibir(limite);
    };
    piezas.emitir = [&](SalidaAudio c) -> armazon::Hecho {
        std::scoped_lock b(mutex);
        emitidas.push_back(c);
        return {};
    };
    piezas.reconectar = [&] {
        // The attempt runs outside the lock, which is taken just to count. Only attempts that
        // succeed are counted.
        auto r = fuente->reconectar();
        std::scoped_lock b(mutex);
        if (r) ++reconectadas;
        return r;
    };
    RanuraSalidaAudio ranura;
    std::thread vigia([&] { ciclo_salida_audio(ranura, piezas); });
    // The watcher may be waiting on the channel or asleep between attempts, so it is woken from
    // both: the close ends the first, an hour's advance outlasts any pause. The clock is given
    // back only after the join, as the watcher reads it until then.
    const auto cerrar = [&] {
        canal->cerrar();
        propio->avanzar(std::chrono::hours(1));
        vigia.join();
        fijar_reloj(nullptr);
    };
    EXPECT_EQ(ranura.esperar(10s), SalidaAudio::audifonos);

    parar();
    // The clock may move only once the watcher is asleep; advanced earlier, the second would pass
    // before the pause began and the watcher would sleep on.
    propio->esperar_durmientes(1);
    // The script makes "cascos" the default again, so the read after reconnecting finds the class
    // already known and sends nothing.
    arrancar();
    // The first pause is one second, and the server is up before it ends, so the first attempt
    // finds it.
    propio->avanzar(1s);
    const bool reconectado = hasta([&] {
        std::scoped_lock b(mutex);
        return reconectadas == 1;
    });
    // The thread has to be joined before the assertion below can leave the test.
    if (!reconectado) cerrar();
    ASSERT_TRUE(reconectado);
    ASSERT_EQ(correr({"pactl", "set-default-sink", "altavoces"}), 0);
    const bool oido = hasta([&] {
        std::scoped_lock b(mutex);
        return !emitidas.empty();
    });
    cerrar();
    ASSERT_TRUE(oido);
    // The server was back at the first attempt: the page heard of the new default alone.
    EXPECT_EQ(emitidas, std::vector<SalidaAudio>{SalidaAudio::altavoz});
}

}  // namespace
}  // namespace tirk::prueba
