#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "comun/carpetas.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "evento_prueba.hpp"
#include "fallos/fallos.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "servidor_prueba.hpp"
#include "variante/variante.hpp"

namespace tirk {
namespace {

using prueba::CarpetaTemporal;
using prueba::escribir_todo;
using prueba::leer_todo;
using prueba::ServidorPrueba;
using namespace std::chrono_literals;

constexpr std::uint64_t kAhora = 1'700'000'000'123;

// The hook's body called directly, with the report's folder taken from the roaming data folder
// (the cell that setup fills is set once per process, so it is left to the crash tests).
class Gancho : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(carpeta_de_fallos().has_value());
        carpetas_.itinerantes = tmp_.ruta();
        antes_ = plataforma::poner_carpetas(&carpetas_);
        fijar_reloj(reloj_);
        log_ = log::capturar_para_prueba();
    }
    void TearDown() override {
        servidor_.soltar();
        plataforma::poner_carpetas(antes_);
        fijar_reloj(nullptr);
        log::restablecer_para_prueba();
    }

    EstadoGancho estado(bool con_destino = true) {
        return EstadoGancho{
            .destino =
                con_destino ? std::optional(ConfigSentry{servidor_.url(), "k1"}) : std::nullopt,
            .previo = [this](const InfoFallo& info) { previos_.push_back(info.mensaje); }};
    }
    std::filesystem::path archivo() const {
        return tmp_.ruta() / std::string(variante_id()) / kArchivoPendiente;
    }
    static std::string_view variante_id() { return variante::actual().identificador; }
    std::vector<std::string> errores() const {
        std::vector<std::string> salida;
        for (const auto& r : log_->registros()) {
            EXPECT_EQ(r.objetivo, kObjetivoPanic);
            EXPECT_EQ(r.nivel, log::Nivel::error);
            salida.push_back(r.mensaje);
        }
        return salida;
    }

    CarpetaTemporal tmp_;
    plataforma::CarpetasFijas carpetas_;
    const plataforma::Carpetas* antes_ = nullptr;
    std::shared_ptr<RelojManual> reloj_ = std::make_shared<RelojManual>(kAhora);
    std::shared_ptr<log::RegistradorMemoria> log_;
    ServidorPrueba servidor_{202};
    std::vector<std::optional<std::string>> previos_;
};

InfoFallo info(std::optional<std::string> mensaje, std::optional<std::string> hilo,
               std::optional<Lugar> lugar = Lugar{"src/nucleo/ajustes.cpp", 42}) {
    return InfoFallo{std::move(mensaje), std::move(hilo), std::move(lugar)};
}

TEST_F(Gancho, ElEventoSegunElHiloYElMensaje) {
    struct Caso {
        InfoFallo info;
        std::string_view level;
        std::string_view hilo;
        std::string_view mensaje;
        std::string_view lugar;
    };
    const Caso casos[] = {
        {info("ajustes bloqueados", "main"), "fatal", "main", "panic: ajustes bloqueados",
         "src/nucleo/ajustes.cpp:42"},
        {info("x", "tirk-acciones-aviso"), "error", "tirk-acciones-aviso", "panic: x",
         "src/nucleo/ajustes.cpp:42"},
        {info("x", std::nullopt), "error", "sin nombre", "panic: x", "src/nucleo/ajustes.cpp:42"},
        {info(std::nullopt, "main", std::nullopt), "fatal", "main", "panic: (panic sin mensaje)",
         "(lugar desconocido)"},
        {info("en /home/ana/f para ana@x.com: Bearer sekreto", "main",
              Lugar{"/home/ana/src/a.cpp", 7}),
         "fatal", "main", "panic: en /home/[usuario]/f para [correo] Bearer [token]",
         "/home/[usuario]/src/a.cpp:7"},
    };
    for (const auto& c : casos) {
        servidor_.fijar_estado(500);
        const auto antes = servidor_.recibidos().size();
        gancho_panic(estado(), c.info);
        ASSERT_EQ(servidor_.recibidos().size(), antes + 1);
        const auto evento = json::Valor::parse(servidor_.recibidos().back().cuerpo);
        EXPECT_EQ(evento["level"], c.level);
        EXPECT_EQ(evento["tags"]["hilo"], c.hilo);
        EXPECT_EQ(evento["tags"]["mecanismo"], "panic");
        EXPECT_EQ(evento["message"]["formatted"], c.mensaje);
        EXPECT_EQ(evento["logger"], kObjetivoPanic);
        EXPECT_EQ(evento["extra"]["lugar"], c.lugar);
        EXPECT_EQ(evento["fingerprint"], json::Valor::array({"panic", c.lugar}));
        EXPECT_FALSE(evento["extra"]["backtrace"].get<std::string>().empty());
        EXPECT_EQ(evento.size(), 14U) << evento.dump();
        EXPECT_TRUE(prueba::es_id_de_evento(evento["event_id"]));
        EXPECT_EQ(evento["debug_meta"]["images"][0]["type"], "elf");
        // The exact millisecond, as a fraction of seconds.
        EXPECT_EQ(json::escribir(evento["timestamp"]), "1700000000.123");
        // What was saved is what was sent.
        const auto guardado = leer_pendiente(leer_todo(archivo()));
        ASSERT_TRUE(guardado.has_value());
        EXPECT_EQ(*guardado, (Pendiente{evento, 0, kAhora}));
    }
    // Nothing personal in any line the hook logged either (the credential is no hex word, which
    // a backtrace's addresses could hold).
    for (const auto& linea : errores()) {
        EXPECT_EQ(linea.find("/home/ana"), std::string::npos) << linea;
        EXPECT_EQ(linea.find("ana@x.com"), std::string::npos) << linea;
        EXPECT_EQ(linea.find("sekreto"), std::string::npos) << linea;
    }
    EXPECT_EQ(previos_.size(), std::size(casos));
}

TEST_F(Gancho, ElArchivoSeBorraSoloSiElServicioLoAcepta) {
    struct Caso {
        int estado;
        bool retener;
        bool queda;
        std::string_view resultado;
    };
    const Caso casos[] = {
        {202, false, false, ""},
        {500, false, true, "Ok(500)"},
        {200, true, true, "Err(\"sin respuesta a tiempo\")"},
    };
    for (const auto& c : casos) {
        log_->limpiar();
        std::filesystem::remove(archivo());
        servidor_.fijar_estado(c.estado);
        if (c.retener) servidor_.retener();
        auto hecho =
            std::async(std::launch::async, [&] { gancho_panic(estado(), info("roto", "main")); });
        // Time moves only for the service that keeps the request.
        while (hecho.wait_for(1ms) != std::future_status::ready) {
            if (c.retener) reloj_->avanzar(250ms);
        }
        servidor_.soltar();
        EXPECT_EQ(std::filesystem::exists(archivo()), c.queda) << c.estado;
        const auto lineas = errores();
        ASSERT_FALSE(lineas.empty());
        EXPECT_TRUE(
            lineas[0].starts_with("PANIC en el hilo «main» (src/nucleo/ajustes.cpp:42): "
                                  "roto\nbacktrace:\n"))
            << lineas[0];
        if (c.queda) {
            ASSERT_EQ(lineas.size(), 2U);
            EXPECT_EQ(lineas[1], fmt::format("el panic no llegó a Sentry ahora ({}); se reintenta "
                                             "al arrancar",
                                             c.resultado));
        } else {
            EXPECT_EQ(lineas.size(), 1U);
        }
        // Every line was flushed as soon as it was written.
        EXPECT_GE(log_->vaciados(), lineas.size());
    }
    EXPECT_EQ(previos_.size(), std::size(casos));
}

TEST_F(Gancho, LaDistribucionSePreguntaAlFallar) {
    sistema::olvidar_empaquetada_para_prueba();
    sistema::fijar_identidad_paquete(
        std::make_shared<sistema::IdentidadPaqueteFija>(sistema::kPaqueteExito));
    gancho_panic(estado(), info("roto", "main"));
    sistema::olvidar_empaquetada_para_prueba();
    ASSERT_EQ(servidor_.recibidos().size(), 1U);
    EXPECT_EQ(json::Valor::parse(servidor_.recibidos()[0].cuerpo)["dist"], "msstore");
}

// A logger that fails inside the hook (out of memory) keeps neither the save nor the send
// from happening, nor the previous hook from running.
TEST_F(Gancho, UnRegistradorQueLanzaNoImpideGuardarNiEnviar) {
    struct Lanzador final : log::Registrador {
        bool habilitado(const log::Metadatos&) const override { return true; }
        void registrar(const log::Registro&) override { throw std::bad_alloc(); }
        void vaciar() override { throw std::bad_alloc(); }
    };
    log::restablecer_para_prueba();
    ASSERT_TRUE(log::instalar(std::make_unique<Lanzador>()).has_value());
    log::fijar_nivel_maximo(log::Filtro::trace);
    gancho_panic(estado(false), info("roto", "main"));
    EXPECT_TRUE(std::filesystem::exists(archivo()));
    gancho_panic(estado(), info("roto", "main"));
    ASSERT_EQ(servidor_.recibidos().size(), 1U);
    EXPECT_EQ(json::Valor::parse(servidor_.recibidos()[0].cuerpo)["message"]["formatted"],
              "panic: roto");
    EXPECT_EQ(previos_.size(), 2U);
}

// The payload is scrubbed before its 16 KiB cut: a mailbox the cut goes through leaves nothing
// of itself, in the report nor in the log.
TEST_F(Gancho, UnSecretoEnElTopeDelMensajeNoDejaSuPrimeraParte) {
    constexpr std::size_t kTope = 16 * 1024;
    std::string payload(kTope - 8, 'x');
    payload += " lucia.mendez@example.com sigue";
    gancho_panic(estado(), info(payload, "main"));
    ASSERT_FALSE(servidor_.recibidos().empty());
    const auto evento = json::Valor::parse(servidor_.recibidos().back().cuerpo);
    const auto mensaje = evento["message"]["formatted"].get<std::string>();
    EXPECT_EQ(mensaje.find("lucia"), std::string::npos) << mensaje.substr(mensaje.size() - 40);
    for (const auto& linea : errores()) EXPECT_EQ(linea.find("lucia"), std::string::npos);
}

TEST_F(Gancho, SinDestinoSoloSeGuarda) {
    gancho_panic(estado(false), info("roto", "main"));
    EXPECT_TRUE(std::filesystem::exists(archivo()));
    EXPECT_TRUE(servidor_.recibidos().empty());
    EXPECT_EQ(errores().size(), 1U);
    EXPECT_EQ(previos_.size(), 1U);
}

TEST_F(Gancho, SiNoSePuedeGuardarSeEnviaIgual) {
    // The roaming data folder is a file: the report's folder cannot be made.
    escribir_todo(tmp_.ruta() / "archivo", "x");
    carpetas_.itinerantes = tmp_.ruta() / "archivo";
    gancho_panic(estado(), info("roto", "main"));
    EXPECT_EQ(servidor_.recibidos().size(), 1U);
    const auto lineas = errores();
    ASSERT_EQ(lineas.size(), 2U);
    EXPECT_TRUE(lineas[1].starts_with("no se pudo guardar el fallo pendiente: ")) << lineas[1];
    EXPECT_EQ(previos_.size(), 1U);
}

TEST_F(Gancho, SinCeldaVaALosDatosItinerantesOANingunaParte) {
    carpetas_.itinerantes = tmp_.ruta() / "itinerante";
    gancho_panic(estado(false), info("roto", "main"));
    EXPECT_TRUE(std::filesystem::exists(tmp_.ruta() / "itinerante" / std::string(variante_id()) /
                                        kArchivoPendiente));

    // No folder known at all: nothing is saved, the report is still sent, and the missing
    // folder is not worth a line.
    std::filesystem::remove_all(tmp_.ruta() / "itinerante");
    carpetas_.itinerantes.reset();
    log_->limpiar();
    servidor_.fijar_estado(500);
    gancho_panic(estado(), info("roto", "main"));
    EXPECT_EQ(servidor_.recibidos().size(), 1U);
    EXPECT_TRUE(std::filesystem::is_empty(tmp_.ruta()));
    EXPECT_EQ(errores().size(), 2U);  // the panic, and that it did not reach the service
}

TEST_F(Gancho, ElCruceDeUnCallbackNativoTrasOtroFalloSoloSeAnota) {
    gancho_panic(estado(false), info("el primero", "main"));
    const auto primero = leer_todo(archivo());
    log_->limpiar();
    gancho_panic(estado(), info(fmt::format("{}: el primero", kPrefijoCruceNativo), "main"));
    EXPECT_EQ(errores(), std::vector<std::string>{"el panic anterior cruzó un callback nativo: la "
                                                  "app aborta (src/nucleo/ajustes.cpp:42)"});
    EXPECT_EQ(leer_todo(archivo()), primero);
    EXPECT_TRUE(servidor_.recibidos().empty());
    EXPECT_EQ(previos_.size(), 2U);
}

}  // namespace
}  // namespace tirk
