/*
 * Exercises the life of a saved crash report: its JSON text, its file in the data folder, and the
 * review that later sends, keeps or drops it. The plain tests call the write, read and save
 * functions directly. The Revision tests put a file in a temporary folder, run the review against
 * a local test server, then compare the log records, what is left on disk and the requests
 * received. They share a process-wide clock, log capture and package identity, installed before
 * each test, so the review must have finished before those are put back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comun/carpetas.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "fallos/fallos.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "servidor_prueba.hpp"
#include "tests/apoyo/entorno.hpp"
#include "variante/variante.hpp"

namespace tirk {
namespace {

using prueba::CarpetaTemporal;
using prueba::escribir_todo;
using prueba::leer_todo;
using prueba::ServidorPrueba;
using namespace std::chrono_literals;

// Milliseconds, the unit of Pendiente's creation time. The fixture's manual clock starts here, so
// a record created at kAhora has age zero until a test moves the clock.
constexpr std::uint64_t kAhora = 1'700'000'000'000;
// One day in milliseconds: 24 * 60 * 60 * 1000.
constexpr std::uint64_t kDia = 86'400'000;

// Pins the exact bytes: no spaces, keys in the order evento, intentos, creado. Comparing the text
// as well as the round trip catches a change of layout that the reader would still accept.
TEST(Pendiente, SeEscribeCompactoYSeLeeIgual) {
    const Pendiente p{json::Valor::parse(R"({"level":"fatal","tags":{"hilo":"main"}})"), 2, kAhora};
    const auto texto = escribir_pendiente(p);
    EXPECT_EQ(texto, R"({"evento":{"level":"fatal","tags":{"hilo":"main"}},"intentos":2,)"
                     R"("creado":1700000000000})");
    EXPECT_EQ(leer_pendiente(texto), p);
}

// A record may be an object with its keys in any order and unknown keys ignored, or an array of
// exactly three values in the order evento, intentos, creado. Whitespace around it is accepted. A
// missing or repeated key, a wrong number type, text after the value or a leading byte order mark
// makes the read fail.
TEST(Pendiente, FormasQueSeLeenYFormasDanadas) {
    struct Caso {
        std::string_view texto;
        // Empty when the text must be rejected.
        std::optional<Pendiente> esperado;
    };
    const Pendiente base{json::Valor::object({{"a", 1}}), 1, 5};
    // The numeric cases sit on the edges of the field types: 4294967295 is the largest 32-bit
    // count and is read, 4294967296 is one more and must fail rather than wrap to 0.
    const Caso casos[] = {
        {R"({"creado":5,"evento":{"a":1},"intentos":1})", base},
        {R"({"x":[1,2],"evento":{"a":1},"intentos":1,"creado":5,"y":null})", base},
        {R"([{"a":1},1,5])", base},
        {" \n{\"evento\":{\"a\":1},\"intentos\":1,\"creado\":5}\r\n\t", base},
        {R"({"evento":"cualquier valor","intentos":0,"creado":0})",
         Pendiente{json::Valor("cualquier valor"), 0, 0}},
        {R"({"evento":null,"intentos":4294967295,"creado":18446744073709551615})",
         Pendiente{nullptr, 4294967295U, 18446744073709551615ULL}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"[]", std::nullopt},
        {R"([{"a":1},1])", std::nullopt},
        {R"([{"a":1},1,5,6])", std::nullopt},
        {R"({"evento":{},"intentos":1})", std::nullopt},
        {R"({"evento":{},"creado":1})", std::nullopt},
        {R"({"intentos":1,"creado":1})", std::nullopt},
        {R"({"evento":{},"intentos":1,"creado":1,"intentos":2})", std::nullopt},
        {R"({"evento":{},"intentos":-1,"creado":1})", std::nullopt},
        {R"({"evento":{},"intentos":4294967296,"creado":1})", std::nullopt},
        {R"({"evento":{},"intentos":1.5,"creado":1})", std::nullopt},
        {R"({"evento":{},"intentos":"1","creado":1})", std::nullopt},
        {R"({"evento":{},"intentos":1,"creado":-5})", std::nullopt},
        {R"({"evento":{},"intentos":1,"creado":1} x)", std::nullopt},
        {"\xEF\xBB\xBF{\"evento\":{},\"intentos\":1,\"creado\":1}", std::nullopt},
        {R"("texto")", std::nullopt},
        {R"({"evento":{},"intentos":1,"creado":1)", std::nullopt},
    };
    for (const auto& [texto, esperado] : casos) {
        const auto leido = leer_pendiente(texto);
        if (esperado) {
            ASSERT_TRUE(leido.has_value()) << texto << ": " << leido.error();
            EXPECT_EQ(*leido, *esperado) << texto;
        } else {
            ASSERT_FALSE(leido.has_value()) << texto;
            // The reason has to be non-empty because the review puts it in its log message.
            EXPECT_FALSE(leido.error().empty());
        }
    }
}

// The long record goes first on purpose: writing the short one over it without truncating would
// leave a tail of x characters, and the comparison with the exact text would fail. The two missing
// folder levels show that parents are created too.
TEST(Pendiente, GuardarCreaLaCarpetaYReemplazaElArchivoEntero) {
    CarpetaTemporal tmp;
    const auto carpeta = tmp.ruta() / "a" / "b";
    const Pendiente largo{json::Valor(std::string(5000, 'x')), 0, kAhora};
    const Pendiente corto{json::Valor::object(), 1, kAhora};
    ASSERT_TRUE(guardar_pendiente(carpeta, largo).has_value());
    ASSERT_TRUE(guardar_pendiente(carpeta, corto).has_value());
    EXPECT_EQ(leer_todo(carpeta / kArchivoPendiente), escribir_pendiente(corto));
    // Nothing but the report is left behind in the folder.
    std::size_t entradas = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(carpeta)) ++entradas;
    EXPECT_EQ(entradas, 1U);

    // A folder that cannot be made gives the system's text.
    escribir_todo(tmp.ruta() / "archivo", "x");
    // The parent is a regular file, so no folder can be made beneath it, whatever the user's
    // permissions.
    const auto fallo = guardar_pendiente(tmp.ruta() / "archivo" / "sub", corto);
    ASSERT_FALSE(fallo.has_value());
    EXPECT_FALSE(fallo.error().empty());
}

// The review with the process clock, the log and the service under the test's control.
class Revision : public ::testing::Test {
  protected:
    // The package identity is replaced and the remembered answer forgotten for each test, so the
    // count starts at zero and a test can expect exactly one query from its review.
    void SetUp() override {
        fijar_reloj(reloj_);
        log_ = log::capturar_para_prueba();
        contador_empaquetada() = 0;
        sistema::olvidar_empaquetada_para_prueba();
        sistema::fijar_identidad_paquete(std::make_shared<IdentidadContada>());
    }
    void TearDown() override {
        // Releases replies a test left held after retener(), as the silent-service test does.
        servidor_.soltar();
        fijar_reloj(nullptr);
        log::restablecer_para_prueba();
        sistema::olvidar_empaquetada_para_prueba();
    }

    // A static shared by the fixture and IdentidadContada, which has no pointer to the fixture. It
    // is atomic because a review may run on another thread while the test reads it.
    static std::atomic<int>& contador_empaquetada() {
        static std::atomic<int> n{0};
        return n;
    }
    // The system's package identity, counting how often it is asked: not packaged.
    class IdentidadContada final : public sistema::IdentidadPaquete {
      public:
        [[nodiscard]] std::uint32_t codigo_paquete_actual() const override {
            ++contador_empaquetada();
            return sistema::kSinPaquete;
        }
    };

    // Without a destination the review gets the same folder but nowhere to send.
    ContextoFallos contexto(bool con_destino = true) const {
        return ContextoFallos{.carpeta = tmp_.ruta(),
                              .destino = con_destino
                                             ? std::optional(ConfigSentry{servidor_.url(), "k1"})
                                             : std::nullopt};
    }
    std::filesystem::path archivo() const { return tmp_.ruta() / kArchivoPendiente; }
    // The ASSERT returns from this helper only; the calling test goes on after a failed save.
    void guardar(std::uint32_t intentos, std::uint64_t creado) {
        ASSERT_TRUE(guardar_pendiente(tmp_.ruta(), Pendiente{evento_, intentos, creado}));
    }
    // A missing file and an unreadable one both give nullopt, so comparing the result with a
    // Pendiente fails in either case.
    std::optional<Pendiente> en_disco() const {
        if (!std::filesystem::exists(archivo())) return std::nullopt;
        auto p = leer_pendiente(leer_todo(archivo()));
        if (!p) return std::nullopt;
        return *p;
    }
    std::vector<log::RegistradorMemoria::Guardado> registros() const { return log_->registros(); }

    std::shared_ptr<RelojManual> reloj_ = std::make_shared<RelojManual>(kAhora);
    std::shared_ptr<log::RegistradorMemoria> log_;
    CarpetaTemporal tmp_;
    ServidorPrueba servidor_{200};
    json::Valor evento_ = json::Valor::parse(R"({"level":"fatal","message":{"formatted":"x"}})");
};

using Guardado = log::RegistradorMemoria::Guardado;

// Builds the whole expected record, so comparing it with registros() checks level, target and
// exact text together, and the number of records as well.
Guardado aviso(std::string mensaje) {
    return {log::Nivel::warn, std::string(kObjetivoFallos), std::move(mensaje)};
}
Guardado informacion(std::string mensaje) {
    return {log::Nivel::info, std::string(kObjetivoFallos), std::move(mensaje)};
}

TEST_F(Revision, SinArchivoNoHaceNadaMasQueCalcularSiEstaEmpaquetada) {
    revisar_fallo_pendiente(contexto());
    EXPECT_TRUE(registros().empty());
    EXPECT_FALSE(std::filesystem::exists(archivo()));
    EXPECT_TRUE(servidor_.recibidos().empty());
    // The package query happens even when there is no report to handle.
    EXPECT_EQ(contador_empaquetada(), 1);
}

TEST_F(Revision, SinDestinoSoloAvisaYDejaElArchivo) {
    guardar(0, kAhora);
    const auto antes = leer_todo(archivo());
    revisar_fallo_pendiente(contexto(false));
    EXPECT_EQ(registros(), std::vector{informacion(
                               "fallos: hay un fallo pendiente, pero esta build no tiene DSN de "
                               "Sentry")});
    EXPECT_EQ(leer_todo(archivo()), antes);
    EXPECT_EQ(contador_empaquetada(), 1);
}

TEST_F(Revision, UnArchivoDanadoSeBorra) {
    // Covers an empty file, a wrong shape, a short array, cut-off JSON and a file one byte over
    // the size limit. The reason differs from case to case, so only the fixed start of the message
    // is compared.
    const std::string casos[] = {"", R"({"otra":"forma"})", "[1,2]",
                                 "{\"evento\":", std::string(kTopePendiente + 1, ' ')};
    for (const auto& contenido : casos) {
        log_->limpiar();
        escribir_todo(archivo(), contenido);
        revisar_fallo_pendiente(contexto());
        const auto r = registros();
        ASSERT_EQ(r.size(), 1U);
        EXPECT_EQ(r[0].nivel, log::Nivel::warn);
        EXPECT_TRUE(r[0].mensaje.starts_with("fallos: fallo-pendiente.json dañado, se borra: "))
            << r[0].mensaje;
        EXPECT_FALSE(std::filesystem::exists(archivo()));
    }
    EXPECT_TRUE(servidor_.recibidos().empty());
}

TEST_F(Revision, UnArchivoQueNoSePuedeLeerSeQueda) {
    // The data folder's place taken by a file: the path cannot be looked into, nothing there
    // is the review's to remove.
    escribir_todo(tmp_.ruta() / "datos", "no es una carpeta");
    // Looking up a path below a regular file fails with ENOTDIR. std::filesystem::exists reports
    // that as plain absence, so a review relying on it would log nothing and fail the count below.
    revisar_fallo_pendiente(
        ContextoFallos{tmp_.ruta() / "datos", ConfigSentry{servidor_.url(), "k1"}});
    const auto r = registros();
    ASSERT_EQ(r.size(), 1U);
    EXPECT_TRUE(r[0].mensaje.starts_with("fallos: no se pudo leer fallo-pendiente.json: "));
    EXPECT_EQ(leer_todo(tmp_.ruta() / "datos"), "no es una carpeta");
}

// What stands at the path and is no readable text is removed with one warning, so that the
// next start has nothing to say about it.
TEST_F(Revision, LoQueNoEsUnTextoLegibleSeBorraUnaVez) {
    namespace fs = std::filesystem;
    struct Caso {
        std::string_view motivo;
        // Puts the damaged entry at the path it is given, which must be free; the previous case's
        // review has to have removed its own entry first.
        std::function<void(const fs::path&)> poner;
    };
    // Each case needs different handling. The folder is not empty, so it needs a recursive
    // removal. A FIFO without a writer blocks an ordinary open for reading, so its type must be
    // known before reading. The last link points to itself and gets the same reason as one whose
    // target is missing.
    const Caso casos[] = {
        {"el contenido no es UTF-8 válido",
         [](const fs::path& a) {
             escribir_todo(a, "{\"evento\":\"\xFF\xFE\",\"intentos\":0,\"creado\":1}");
         }},
        {"es una carpeta",
         [](const fs::path& a) {
             fs::create_directories(a / "dentro");
             escribir_todo(a / "dentro" / "x", "x");
         }},
        {"no es un archivo corriente",
         [](const fs::path& a) { ASSERT_EQ(::mkfifo(a.c_str(), 0600), 0); }},
        {"es un enlace a nada",
         [](const fs::path& a) { fs::create_symlink(a.parent_path() / "nada", a); }},
        {"es un enlace a nada", [](const fs::path& a) { fs::create_symlink(a, a); }},
    };
    for (const auto& [motivo, poner] : casos) {
        log_->limpiar();
        poner(archivo());
        revisar_fallo_pendiente(contexto());
        EXPECT_EQ(registros(), std::vector{aviso(fmt::format(
                                   "fallos: fallo-pendiente.json dañado, se borra: {}", motivo))});
        std::error_code ec;
        // symlink_status looks at the link itself. exists() follows it and would report a dangling
        // link as gone while it was still there.
        EXPECT_EQ(fs::symlink_status(archivo(), ec).type(), fs::file_type::not_found) << motivo;
        log_->limpiar();
        revisar_fallo_pendiente(contexto());
        EXPECT_TRUE(registros().empty()) << motivo;
    }
    EXPECT_TRUE(servidor_.recibidos().empty());
}

// The fatal-signal path writes under ".fallo-pendiente.json.<pid>.senal" and renames; a
// process that died in between leaves that name behind.
TEST_F(Revision, LosRestosDeProcesosMuertosSeBorran) {
    // Yields a process id that belonged to a real process and is now dead. The child leaves
    // through _exit so that it runs none of the test program's exit handlers, and waitpid reaps
    // it, since an unreaped child still counts as an existing process.
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(hijo, nullptr, 0), hijo);
    const auto resto = [](auto pid) { return fmt::format(".fallo-pendiente.json.{}.senal", pid); };
    struct Caso {
        std::string nombre;
        bool queda;
    };
    // Only the first name may go: its process is dead. The second belongs to this running process,
    // the next two hold no numeric id, and the last has another ending.
    const Caso casos[] = {
        {resto(hijo), false},
        {resto(::getpid()), true},
        {resto("x1"), true},
        {resto(""), true},
        {fmt::format(".fallo-pendiente.json.{}.otro", hijo), true},
    };
    for (const auto& c : casos) escribir_todo(tmp_.ruta() / c.nombre, "{");
    // The cleanup must not depend on having a destination. The first pass removes the dead
    // process's file and the log is not cleared between passes, so a single record is expected for
    // both.
    for (const bool con_destino : {true, false}) {
        revisar_fallo_pendiente(contexto(con_destino));
        for (const auto& c : casos) {
            EXPECT_EQ(std::filesystem::exists(tmp_.ruta() / c.nombre), c.queda) << c.nombre;
        }
    }
    EXPECT_EQ(registros(), std::vector{informacion(fmt::format(
                               "fallos: se borra el resto de un fallo del proceso {}", hijo))});
}

// A crash of another run saves its report while the review is sending the one it read: what
// the review does with the old record must not touch the new one.
TEST_F(Revision, UnInformeGuardadoDuranteElEnvioSobrevive) {
    const Pendiente nuevo{json::Valor::parse(R"({"level":"fatal","message":{"formatted":"y"}})"), 0,
                          kAhora + 5};
    std::size_t enviados = 0;
    // Both outcomes would touch the file: after 200 the review deletes the record, after 500 it
    // writes it back with one more attempt. Either would destroy the newer report.
    for (const int estado : {200, 500}) {
        log_->limpiar();
        servidor_.fijar_estado(estado);
        // Holding the reply fixes the order: the review has read and sent the old record, the new
        // one is saved, and only then does the answer arrive. Received requests add up over the
        // rounds, so the second round waits for two.
        servidor_.retener();
        guardar(0, kAhora);
        auto revision =
            std::async(std::launch::async, [&] { revisar_fallo_pendiente(contexto()); });
        ASSERT_TRUE(servidor_.esperar_recibidos(++enviados));
        ASSERT_TRUE(guardar_pendiente(tmp_.ruta(), nuevo));
        servidor_.soltar();
        revision.get();
        EXPECT_EQ(en_disco(), nuevo) << estado;
        const auto r = registros();
        ASSERT_FALSE(r.empty());
        // Only the last record is compared, as the review may log the result of the sending before
        // it.
        EXPECT_EQ(r.back(),
                  informacion("fallos: fallo-pendiente.json cambió durante la revisión; se deja "
                              "como está"))
            << estado;
    }
}

// Reports saved before setup stored the data folder go where the next start's review looks,
// whatever tooling from another system left in the environment.
TEST_F(Revision, UnFalloAntesDeLaPreparacionLlegaALaRevisionAunConAPPDATA) {
    plataforma::CarpetasFijas carpetas;
    carpetas.itinerantes = tmp_.ruta() / "itinerante";
    // The previous pointer is kept because the replacement is a local object and must not stay
    // installed after this test.
    const auto* antes = plataforma::poner_carpetas(&carpetas);
    {
        const prueba::EntornoPrestado appdata("APPDATA", (tmp_.ruta() / "appdata").string());
        // With no destination the report can only wait on disk for the review. The empty previous
        // handler keeps the hook from passing the failure on to anything else.
        gancho_panic(EstadoGancho{.destino = std::nullopt, .previo = [](const InfoFallo&) {}},
                     InfoFallo{"roto", "main", std::nullopt});
    }
    // Resolved while the replacement folders are still installed, so it names the folder the hook
    // used. They are put back before the ASSERT, which could otherwise leave the function with the
    // pointer still set.
    const auto carpeta = plataforma::carpeta_datos_app(variante::actual().identificador);
    plataforma::poner_carpetas(antes);
    ASSERT_TRUE(carpeta.has_value());

    revisar_fallo_pendiente(ContextoFallos{*carpeta, ConfigSentry{servidor_.url(), "k1"}});
    EXPECT_EQ(servidor_.recibidos().size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(tmp_.ruta() / "appdata"));
}

// Which records are sent and which dropped, with the clock at kAhora.
TEST_F(Revision, TopesDeIntentosYDeEdad) {
    struct Caso {
        std::uint32_t intentos;
        std::uint64_t creado;
        std::optional<std::string_view> motivo;  // absent: sent
    };
    // Three attempts are already too many, and that reason wins when the record is also too old,
    // as with 7 attempts and 8 days. An age equal to kTopeEdadMs is still sent, one millisecond
    // more is not. A creation time in the future counts as not old; a bare unsigned subtraction
    // would wrap to a huge age and drop it.
    const Caso casos[] = {
        {3, kAhora, "tres intentos sin éxito"},  {7, kAhora - 8 * kDia, "tres intentos sin éxito"},
        {0, kAhora - kTopeEdadMs, std::nullopt}, {0, kAhora - kTopeEdadMs - 1, "más de siete días"},
        {2, kAhora + 30 * kDia, std::nullopt},   {2, 0, "más de siete días"},
    };
    std::size_t enviados = 0;
    for (const auto& c : casos) {
        log_->limpiar();
        guardar(c.intentos, c.creado);
        revisar_fallo_pendiente(contexto());
        if (c.motivo) {
            EXPECT_EQ(registros(), std::vector{aviso(fmt::format(
                                       "fallos: se descarta el fallo pendiente ({})", *c.motivo))});
        } else {
            ++enviados;
            EXPECT_EQ(registros(),
                      std::vector{informacion("fallos: el fallo pendiente llegó a Sentry")});
        }
        EXPECT_FALSE(std::filesystem::exists(archivo())) << c.intentos << " " << c.creado;
        // The total grows only for sent records, which shows that a dropped one never reaches the
        // server.
        EXPECT_EQ(servidor_.recibidos().size(), enviados);
    }
    ASSERT_FALSE(servidor_.recibidos().empty());
    // The body is the event alone, without the attempt count or creation time stored around it.
    EXPECT_EQ(servidor_.recibidos()[0].cuerpo, json::escribir(evento_));
}

TEST_F(Revision, UnEnvioFallidoSubeLosIntentosYGuardaElMismoEvento) {
    servidor_.fijar_estado(503);
    guardar(0, kAhora - kDia);
    // Keys in another order and one unknown key are read all the same.
    escribir_todo(archivo(), fmt::format(R"({{"otra":1,"creado":{},"intentos":0,"evento":{}}})",
                                         kAhora - kDia, json::escribir(evento_)));
    revisar_fallo_pendiente(contexto());
    EXPECT_EQ(registros(),
              std::vector{informacion(
                  "fallos: el fallo pendiente no se pudo mandar (intento 1): Ok(503)")});
    // Only the count changes. The creation time stays that of the crash, so failed attempts do not
    // extend the report's life.
    EXPECT_EQ(en_disco(), (Pendiente{evento_, 1, kAhora - kDia}));
}

TEST_F(Revision, LaVidaEnteraDeUnInformeQueNoLlega) {
    servidor_.fijar_estado(500);
    guardar(0, kAhora);
    // The stored count goes 0, 1, 2, 3 over three failed starts. The fourth finds 3 and drops the
    // report without sending, hence three requests in total. Moving the clock an hour each time
    // shows that the creation time is not refreshed.
    for (std::uint32_t arranque = 1; arranque <= 3; ++arranque) {
        log_->limpiar();
        reloj_->avanzar(std::chrono::hours(1));
        revisar_fallo_pendiente(contexto());
        EXPECT_EQ(registros(), std::vector{informacion(fmt::format(
                                   "fallos: el fallo pendiente no se pudo mandar (intento {}): "
                                   "Ok(500)",
                                   arranque))});
        EXPECT_EQ(en_disco(), (Pendiente{evento_, arranque, kAhora}));
    }
    log_->limpiar();
    revisar_fallo_pendiente(contexto());
    EXPECT_EQ(
        registros(),
        std::vector{aviso("fallos: se descarta el fallo pendiente (tres intentos sin éxito)")});
    EXPECT_FALSE(std::filesystem::exists(archivo()));
    EXPECT_EQ(servidor_.recibidos().size(), 3U);
}

TEST_F(Revision, SinRespuestaEnQuinceSegundosCuentaComoFallo) {
    servidor_.retener();
    guardar(1, kAhora);
    // Runs on another thread because the review blocks waiting for a reply that never comes. The
    // loop below adds one second of manual time per millisecond of real waiting, so the
    // fifteen-second limit passes quickly; it ends only if that wait follows the manual clock.
    auto revision = std::async(std::launch::async, [&] { revisar_fallo_pendiente(contexto()); });
    // The clock moves once the request is out, as in a review that waits for a silent service.
    ASSERT_TRUE(servidor_.esperar_recibidos(1));
    while (revision.wait_for(1ms) != std::future_status::ready) reloj_->avanzar(1s);
    EXPECT_EQ(registros(),
              std::vector{informacion("fallos: el fallo pendiente no se pudo mandar (intento 2): "
                                      "Err(\"sin respuesta a tiempo\")")});
    EXPECT_EQ(en_disco(), (Pendiente{evento_, 2, kAhora}));
}

TEST_F(Revision, ElHiloDeRevisionEnviaYBorra) {
    guardar(0, kAhora);
    lanzar_revision_fallos(contexto());
    ASSERT_TRUE(servidor_.esperar_recibidos(1));
    // Asking for the packaged flag is the review's last step.
    for (int i = 0; i < 30000 && contador_empaquetada() == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(contador_empaquetada(), 1);
    EXPECT_EQ(registros(), std::vector{informacion("fallos: el fallo pendiente llegó a Sentry")});
    EXPECT_FALSE(std::filesystem::exists(archivo()));
}

}  // namespace
}  // namespace tirk
