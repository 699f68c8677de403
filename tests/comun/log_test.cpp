/*
 * Exercises the logger from the format of one line up to a file shared by several threads. A
 * message passes the process-wide maximum level, then goes to the one installed logger, which may
 * be a memory recorder, a test double or a file. Level and logger are global state, so the fixture
 * resets them after each test. File tests drive the time with a manual clock, which makes each
 * line and its length predictable, and work in a folder of their own.
 */
#include "comun/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "comun/hilos.hpp"

namespace tirk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using R = log::RegistradorMemoria::Guardado;
namespace fs = std::filesystem;

// The folder name joins the process id and the test name, so test processes running side by side
// do not collide. SetUp only clears leftovers; a test that needs the folder to exist creates it or
// lets the logger do so.
class Log : public ::testing::Test {
  protected:
    void SetUp() override {
        carpeta_ = fs::temp_directory_path() /
                   ("tirk-log-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(carpeta_);
    }
    void TearDown() override {
        // Reset comes before the removal because a test may leave a file logger installed whose
        // file lies in this folder.
        log::restablecer_para_prueba();
        fs::remove_all(carpeta_);
    }

    // Reads the raw bytes, so line ends are compared exactly. A file that cannot be opened gives
    // an empty string, not an error.
    static std::string leer(const fs::path& ruta) {
        std::ifstream f(ruta, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    fs::path carpeta_;
};

TEST_F(Log, LaLineaLlevaFechaYHoraUtcObjetivoYNivel) {
    struct Caso {
        std::uint64_t unix_ms;
        log::Nivel nivel;
        const char* esperada;
    };
    // Milliseconds are cut off, not rounded: 1709251199999 is the last millisecond of 29 February
    // 2024 and still prints 23:59:59, and one more starts 1 March.
    const Caso casos[] = {
        {0, log::Nivel::info, "[1970-01-01][00:00:00][tirk_lib][INFO] hola"},
        {1'709'251'199'999, log::Nivel::error, "[2024-02-29][23:59:59][tirk_lib][ERROR] hola"},
        {1'709'251'200'000, log::Nivel::warn, "[2024-03-01][00:00:00][tirk_lib][WARN] hola"},
        {946'684'800'500, log::Nivel::debug, "[2000-01-01][00:00:00][tirk_lib][DEBUG] hola"},
        {4'102'444'799'000, log::Nivel::trace, "[2099-12-31][23:59:59][tirk_lib][TRACE] hola"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(log::formatear_linea({caso.nivel, "tirk_lib", "hola"}, caso.unix_ms),
                  caso.esperada);
    }
    // A line break inside the message is written as it is, so one record can span several lines of
    // the log.
    EXPECT_EQ(log::formatear_linea({log::Nivel::info, "tirk_lib::acceso_app", "a: b\nc"}, 0),
              "[1970-01-01][00:00:00][tirk_lib::acceso_app][INFO] a: b\nc");
}

TEST_F(Log, ElNivelMaximoDelProcesoFiltraAntesDeFormatear) {
    auto memoria = log::capturar_para_prueba();
    struct Caso {
        log::Filtro filtro;
        std::vector<std::string> pasan;
    };
    const Caso casos[] = {
        {log::Filtro::apagado, {}},
        {log::Filtro::error, {"e"}},
        {log::Filtro::info, {"e", "w", "i"}},
        {log::Filtro::trace, {"e", "w", "i", "d", "t"}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(static_cast<int>(caso.filtro));
        // All rows share one recorder, so the messages of the row before have to go first.
        memoria->limpiar();
        log::fijar_nivel_maximo(caso.filtro);
        log::error("tirk_lib", "e");
        log::warn("tirk_lib", "w");
        log::info("tirk_lib", "i");
        log::debug("tirk_lib", "d");
        log::trace("tirk_lib", "t");
        EXPECT_EQ(memoria->mensajes(), caso.pasan);
        // The comparison relies on the filters being ordered from apagado up to trace. Of these
        // four rows only trace lets debug through.
        EXPECT_EQ(log::habilitado(log::Nivel::debug, "tirk_lib"),
                  caso.filtro >= log::Filtro::debug);
    }
    log::fijar_nivel_maximo(log::Filtro::info);
    memoria->limpiar();
    log::warn("tirk_lib::fallos", "fallos: no se pudo {}: {} ({})", "leer", "sin permiso", 13);
    EXPECT_THAT(memoria->registros(), ElementsAre(R{log::Nivel::warn, "tirk_lib::fallos",
                                                    "fallos: no se pudo leer: sin permiso (13)"}));
}

TEST_F(Log, SoloSeInstalaUnaVezYElSegundoSeDescarta) {
    log::restablecer_para_prueba();
    // instalar takes ownership, so the test can no longer look at the logger itself; it reports
    // messages and its own destruction through pointers to variables of the test.
    struct Testigo final : log::Registrador {
        std::vector<std::string>* mensajes;
        bool* destruido;
        Testigo(std::vector<std::string>* m, bool* d) : mensajes(m), destruido(d) {}
        ~Testigo() override { *destruido = true; }
        bool habilitado(const log::Metadatos& m) const override {
            return m.objetivo != "tirk_lib::callado";
        }
        void registrar(const log::Registro& r) override { mensajes->emplace_back(r.mensaje); }
        void vaciar() override { mensajes->emplace_back("<vaciado>"); }
    };
    std::vector<std::string> primero, segundo;
    bool primero_destruido = false, segundo_destruido = false;
    // With no logger installed the message is dropped, not queued: the logger installed next never
    // receives it.
    log::info("tirk_lib", "antes de instalar");
    ASSERT_TRUE(log::instalar(std::make_unique<Testigo>(&primero, &primero_destruido)));
    // The refused logger is already destroyed when the call returns, and the first one stays in
    // place.
    auto otra = log::instalar(std::make_unique<Testigo>(&segundo, &segundo_destruido));
    ASSERT_FALSE(otra.has_value());
    EXPECT_FALSE(otra.error().empty());
    EXPECT_TRUE(segundo_destruido);
    EXPECT_FALSE(primero_destruido);

    log::info("tirk_lib", "sin nivel");  // the level is still off
    log::fijar_nivel_maximo(log::Filtro::info);
    log::info("tirk_lib", "con nivel");
    log::vaciar();
    EXPECT_THAT(primero, ElementsAre("con nivel", "<vaciado>"));
    EXPECT_TRUE(segundo.empty());
    EXPECT_TRUE(log::habilitado(log::Nivel::info, "tirk_lib"));
    // The level would let this through; the refusal comes from the installed logger's own
    // habilitado, which is asked as well.
    EXPECT_FALSE(log::habilitado(log::Nivel::info, "tirk_lib::callado"));
}

TEST_F(Log, ElArchivoRecibeLasLineasYCreaSuCarpeta) {
    // One second before midnight UTC, so the advance further down changes both the date and the
    // time of the second line.
    RelojManual reloj(1'709'251'199'000);
    const fs::path ruta = carpeta_ / "chat.tirk.cliente.desktop" / "logs" / "Tirk.log";
    // The parent folders do not exist yet and abrir has to create them. The true asks for a copy
    // on standard output, captured below and expected to match the file byte for byte. The clock
    // is passed by address and read for each record, so it must outlive the logger.
    auto archivo = log::RegistradorArchivo::abrir(ruta, log::Filtro::info, true, &reloj);
    ASSERT_TRUE(archivo.has_value()) << archivo.error();
    ::testing::internal::CaptureStdout();
    (*archivo)->registrar({log::Nivel::info, "tirk_lib", "uno"});
    (*archivo)->registrar({log::Nivel::debug, "tirk_lib", "filtrado por su nivel"});
    reloj.avanzar(std::chrono::seconds(1));
    (*archivo)->registrar({log::Nivel::error, "tirk_lib::carga", "dos"});
    (*archivo)->vaciar();
    const std::string esperado =
        "[2024-02-29][23:59:59][tirk_lib][INFO] uno\n"
        "[2024-03-01][00:00:00][tirk_lib::carga][ERROR] dos\n";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), esperado);
    EXPECT_EQ(leer(ruta), esperado);
    EXPECT_FALSE((*archivo)->habilitado({log::Nivel::debug, "tirk_lib"}));
}

TEST_F(Log, ElArchivoSeBorraYEmpiezaDeNuevoAlLlegarAlTope) {
    const fs::path ruta = carpeta_ / "Tirk.log";
    RelojManual reloj(0);
    // Its length is the same for every record here because the clock stands still; the size
    // arithmetic below depends on that.
    const std::string linea = "[1970-01-01][00:00:00][tirk_lib][INFO] x\n";
    struct Caso {
        const char* nombre;
        std::size_t previo;       // bytes already in the file
        bool conserva_lo_previo;  // whether the old content survives the first line
    };
    // The size is compared before a line is written, not after. One byte below the limit the line
    // is still appended, taking the file past it, and only the next line starts afresh; at exactly
    // the limit the old content goes at once.
    const Caso casos[] = {
        {"sin archivo", 0, true},
        {"justo por debajo del tope", log::RegistradorArchivo::kTopeArchivo - 1, true},
        // Ten more lines bring this one to exactly the limit while in use.
        {"llega justo al tope en uso", log::RegistradorArchivo::kTopeArchivo - 10 * linea.size(),
         true},
        {"justo en el tope", log::RegistradorArchivo::kTopeArchivo, false},
        {"por encima del tope", log::RegistradorArchivo::kTopeArchivo + 500, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        fs::create_directories(carpeta_);
        fs::remove(ruta);
        const std::string previo(caso.previo, 'p');
        // With 0 previous bytes no file is made, so that row covers a missing file. The temporary
        // stream closes at the end of the statement, which puts the bytes on disk before abrir
        // looks at the size.
        if (caso.previo > 0) std::ofstream(ruta, std::ios::binary) << previo;

        auto archivo = log::RegistradorArchivo::abrir(ruta, log::Filtro::info, false, &reloj);
        ASSERT_TRUE(archivo.has_value());
        (*archivo)->registrar({log::Nivel::info, "tirk_lib", "x"});
        const std::string tras_una = leer(ruta);
        EXPECT_EQ(tras_una, caso.conserva_lo_previo ? previo + linea : linea);

        // A file that reaches the limit while in use also starts afresh, at the next line.
        std::size_t tamano = tras_una.size();
        while (tamano < log::RegistradorArchivo::kTopeArchivo) {
            (*archivo)->registrar({log::Nivel::info, "tirk_lib", "x"});
            tamano += linea.size();
            // There is no vaciar before this check, so each line must reach the file within its
            // own registrar call; a buffering logger would fail here.
            ASSERT_EQ(fs::file_size(ruta), tamano);
        }
        (*archivo)->registrar({log::Nivel::info, "tirk_lib", "x"});
        EXPECT_EQ(leer(ruta), linea);
    }
}

TEST_F(Log, UnaCarpetaImposibleEsUnErrorConSuTexto) {
    fs::create_directories(carpeta_);
    // A regular file stands where a folder is needed, so creating "logs" below it cannot succeed.
    // The failure must come back as an error that names the path.
    std::ofstream(carpeta_ / "ocupado") << "un archivo, no una carpeta";
    auto archivo = log::RegistradorArchivo::abrir(carpeta_ / "ocupado" / "logs" / "Tirk.log",
                                                  log::Filtro::info, false);
    ASSERT_FALSE(archivo.has_value());
    EXPECT_THAT(archivo.error(), HasSubstr("ocupado"));
}

TEST_F(Log, LineasDeVariosHilosNoSeMezclan) {
    RelojManual reloj(0);
    const fs::path ruta = carpeta_ / "Tirk.log";
    auto archivo = log::RegistradorArchivo::abrir(ruta, log::Filtro::info, false, &reloj);
    ASSERT_TRUE(archivo.has_value());
    // Ownership moves to the log module, so from here on the threads reach the file only through
    // log::info.
    ASSERT_TRUE(log::instalar(std::move(*archivo)));
    log::fijar_nivel_maximo(log::Filtro::info);
    std::vector<Hilo> hilos;
    for (int h = 0; h < 4; ++h) {
        auto hilo = lanzar_hilo("tirk-prueba", [h] {
            // One digit for the thread and three padded ones for the counter make all lines
            // equally long, which the size check below needs; ten threads or more would break it.
            for (int i = 0; i < 100; ++i) log::info("tirk_lib", "hilo {} línea {:03}", h, i);
        });
        ASSERT_TRUE(hilo.has_value());
        hilos.push_back(std::move(*hilo));
    }
    // All threads must have finished before the file is read, or lines would be missing from the
    // count of 4 times 100.
    for (auto& hilo : hilos) ASSERT_TRUE(hilo.unir().has_value());
    std::ifstream f(ruta);
    std::string linea;
    std::size_t n = 0;
    while (std::getline(f, linea)) {
        ++n;
        // Whole lines only: a torn write would split or glue them.
        const std::string prefijo = "[1970-01-01][00:00:00][tirk_lib][INFO] hilo ";
        // rfind with position 0 can match only at the start, so this is a prefix test.
        ASSERT_EQ(linea.rfind(prefijo, 0), 0U) << linea;
        ASSERT_EQ(linea.size(), prefijo.size() + std::string("0 línea 000").size()) << linea;
    }
    EXPECT_EQ(n, 400U);
}

}  // namespace
}  // namespace tirk
