#include "fallos/rastro_remoto.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "evento_prueba.hpp"

namespace tirk {
namespace {

using namespace std::chrono_literals;
using Guardado = log::RegistradorMemoria::Guardado;

struct Informe {
    std::string url;
    std::string cabecera;
    json::Valor evento;
};

class Rastro : public ::testing::Test {
  protected:
    std::unique_ptr<RastroRemoto> crear(std::optional<ConfigSentry> destino = kDestino) {
        auto interno = std::make_unique<log::RegistradorMemoria>();
        interno_ = interno.get();
        return std::make_unique<RastroRemoto>(
            std::move(destino), std::move(interno),
            [this](std::string url, std::string cabecera, json::Valor evento) {
                informes_.push_back({std::move(url), std::move(cabecera), std::move(evento)});
            },
            &reloj_);
    }

    static inline const ConfigSentry kDestino{"https://h.io/api/1/store/", "k1"};
    RelojManual reloj_;
    log::RegistradorMemoria* interno_ = nullptr;
    std::vector<Informe> informes_;
};

TEST_F(Rastro, CadaRegistroLlegaAlInternoSeInformeONo) {
    auto rastro = crear();
    const Guardado registros[] = {
        {log::Nivel::warn, "tirk_lib::ajustes", "a"},
        {log::Nivel::warn, "tirk_lib::ajustes", "a"},
        {log::Nivel::info, "tirk_lib", "b"},
        {log::Nivel::error, "tirk_lib::fallos::panic", "c"},
        {log::Nivel::trace, "tirk_http", "d"},
    };
    for (const auto& r : registros) rastro->registrar({r.nivel, r.objetivo, r.mensaje});
    EXPECT_EQ(interno_->registros(), std::vector(std::begin(registros), std::end(registros)));
    EXPECT_EQ(informes_.size(), 1U);
}

TEST_F(Rastro, QueNivelesYObjetivosSeInforman) {
    struct Caso {
        log::Nivel nivel;
        std::string_view objetivo;
        bool informado;
    };
    const Caso casos[] = {
        {log::Nivel::error, "tirk_lib", true},
        {log::Nivel::warn, "tirk_lib::acceso_app", true},
        {log::Nivel::warn, "tirk_lib::fallos", true},
        {log::Nivel::info, "tirk_lib", false},
        {log::Nivel::debug, "tirk_lib", false},
        {log::Nivel::trace, "tirk_lib", false},
        {log::Nivel::error, "tirk_lib::fallos::panic", false},
        {log::Nivel::error, "tirk_lib::rastro_remoto", false},
        {log::Nivel::error, "tirk_http", false},
        {log::Nivel::error, "tirk_http::h2::conexion", false},
        {log::Nivel::error, "tirk_httpx", false},
        {log::Nivel::error, "tirk_tls", false},
        {log::Nivel::warn, "tirk_shell::ventana", false},
        {log::Nivel::warn, "tirk_shell::webview::gst", false},
        {log::Nivel::warn, "tirk_shell::app", true},
        {log::Nivel::warn, "Tirk_http", true},
    };
    for (const auto& c : casos) {
        informes_.clear();
        auto rastro = crear();
        rastro->registrar({c.nivel, c.objetivo, "mensaje"});
        EXPECT_EQ(informes_.size(), c.informado ? 1U : 0U) << c.objetivo;
    }
    for (const auto prefijo : kObjetivosSinInforme) {
        EXPECT_TRUE(RastroRemoto::objetivo_excluido(prefijo)) << prefijo;
    }
}

TEST_F(Rastro, ElInformeLlevaDestinoCabeceraYEventoLimpio) {
    auto rastro = crear();
    rastro->registrar({log::Nivel::error, "tirk_lib::ajustes",
                       "no se pudo guardar /home/ana/.config/x para ana@x.com"});
    ASSERT_EQ(informes_.size(), 1U);
    EXPECT_EQ(informes_[0].url, kDestino.url_store);
    EXPECT_EQ(informes_[0].cabecera, cabecera_sentry(kDestino));
    const auto& evento = informes_[0].evento;
    EXPECT_EQ(evento["level"], "error");
    EXPECT_EQ(evento["logger"], "tirk_lib::ajustes");
    EXPECT_EQ(evento["message"]["formatted"],
              "no se pudo guardar /home/[usuario]/.config/x para [correo]");
    EXPECT_TRUE(prueba::es_id_de_evento(evento["event_id"]));
    // The logger's clock, not the process's.
    EXPECT_EQ(json::escribir(evento["timestamp"]), "1700000000.0");
    EXPECT_FALSE(evento.contains("extra"));
}

TEST_F(Rastro, UnaVezPorHoraCadaObjetivoYMensaje) {
    auto rastro = crear();
    const auto warn = [&](std::string_view objetivo, std::string_view mensaje) {
        rastro->registrar({log::Nivel::warn, objetivo, mensaje});
    };
    warn("tirk_lib::a", "se cayó");
    warn("tirk_lib::a", "se cayó");
    EXPECT_EQ(informes_.size(), 1U);
    // The same text from another target, and a text that differs only in a number, are new
    // keys; the numbers do not split their group, though.
    warn("tirk_lib::b", "se cayó");
    warn("tirk_lib::a", "descarga 1 falló");
    warn("tirk_lib::a", "descarga 2 falló");
    ASSERT_EQ(informes_.size(), 4U);
    EXPECT_EQ(informes_[2].evento["fingerprint"], informes_[3].evento["fingerprint"]);

    reloj_.avanzar(3599s);
    warn("tirk_lib::a", "se cayó");
    EXPECT_EQ(informes_.size(), 4U);
    reloj_.avanzar(1s);
    warn("tirk_lib::a", "se cayó");
    EXPECT_EQ(informes_.size(), 5U);
    warn("tirk_lib::a", "se cayó");
    EXPECT_EQ(informes_.size(), 5U);
}

// A huge message keys the hourly limit by its first bytes: two messages that differ only past
// the cut are one report, whose text is scrubbed, then cut.
TEST_F(Rastro, UnMensajeEnormeSeComparaPorSuPrincipioYSeLimpiaAntesDeCortarlo) {
    auto rastro = crear();
    // "/home/ana/" over and over, then an "é" that the cut must not split, then the tail.
    std::string base;
    while (base.size() < kTopeMensajeRegistrado - 1) base += "/home/ana/";
    base.resize(kTopeMensajeRegistrado - 1);
    base += "\xC3\xA9";
    const auto uno = base + std::string(1024 * 1024, 'a');
    const auto otro = base + std::string(1024 * 1024, 'b');
    rastro->registrar({log::Nivel::warn, "tirk_lib::a", uno});
    rastro->registrar({log::Nivel::warn, "tirk_lib::a", otro});
    ASSERT_EQ(informes_.size(), 1U);
    const auto formateado = informes_[0].evento["message"]["formatted"].get<std::string>();
    EXPECT_EQ(formateado.find("ana"), std::string::npos);
    EXPECT_EQ(formateado.find("aaaa"), std::string::npos);
    EXPECT_LT(formateado.size(), 2 * kTopeMensajeRegistrado);
    EXPECT_FALSE(formateado.ends_with("\xC3"));
    // The whole record still reaches the log file.
    ASSERT_EQ(interno_->registros().size(), 2U);
    EXPECT_EQ(interno_->registros()[0].mensaje, uno);
}

TEST_F(Rastro, ElMapaSeVaciaPasadasLasQuinientasClaves) {
    auto rastro = crear();
    for (int i = 0; i <= 500; ++i) {
        rastro->registrar({log::Nivel::warn, "tirk_lib", fmt::format("clave {}", i)});
    }
    ASSERT_EQ(informes_.size(), 501U);
    rastro->registrar({log::Nivel::warn, "tirk_lib", "clave 0"});
    EXPECT_EQ(informes_.size(), 501U);
    // A new key finds 501 stored: the map is emptied first, so old keys go out again.
    rastro->registrar({log::Nivel::warn, "tirk_lib", "nueva"});
    rastro->registrar({log::Nivel::warn, "tirk_lib", "clave 0"});
    EXPECT_EQ(informes_.size(), 503U);
}

TEST_F(Rastro, SinDestinoSoloEscribeElRegistro) {
    auto rastro = crear(std::nullopt);
    rastro->registrar({log::Nivel::error, "tirk_lib", "x"});
    EXPECT_EQ(interno_->registros().size(), 1U);
    EXPECT_TRUE(informes_.empty());
}

TEST_F(Rastro, HabilitadoYVaciarSonLosDelInterno) {
    auto interno = std::make_unique<log::RegistradorMemoria>(log::Filtro::warn);
    auto* visto = interno.get();
    RastroRemoto rastro(kDestino, std::move(interno));
    EXPECT_TRUE(rastro.habilitado({log::Nivel::warn, "tirk_lib"}));
    EXPECT_FALSE(rastro.habilitado({log::Nivel::info, "tirk_lib"}));
    rastro.vaciar();
    EXPECT_EQ(visto->vaciados(), 1U);
}

// Installed as the process logger, a record logged through the facade is reported.
TEST_F(Rastro, InstaladoComoRegistradorDelProceso) {
    log::restablecer_para_prueba();
    ASSERT_TRUE(log::instalar(crear()).has_value());
    log::fijar_nivel_maximo(log::Filtro::info);
    log::warn("tirk_lib::prueba", "algo {} falló", 3);
    log::debug("tirk_lib::prueba", "no pasa");
    EXPECT_EQ(interno_->mensajes(), std::vector<std::string>{"algo 3 falló"});
    ASSERT_EQ(informes_.size(), 1U);
    EXPECT_EQ(informes_[0].evento["message"]["formatted"], "algo 3 falló");
    log::restablecer_para_prueba();
}

}  // namespace
}  // namespace tirk
