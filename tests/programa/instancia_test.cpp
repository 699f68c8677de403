// A later launch of the program, as the running instance receives it.

#include "programa/instancia.hpp"

#include <gtest/gtest.h>

#include "tests/programa/banco.hpp"

namespace tirk {
namespace {

class Instancia : public prueba::Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        capturar();
        reloj_ = std::make_shared<RelojManual>(1'700'000'000'000);
        fijar_reloj(reloj_);
        app_.emplace(construir());
        app_->gestionar<recuperar::Estado>(false);
        app_->gestionar<EstadoAjustes>(Ajustes{});
        app_->complemento<armazon::EnlacesProfundos>()->al_abrir(
            [this](std::vector<std::string> e) { entregados_.push_back(std::move(e)); });
        auto v = armazon::ConstructorVentana(*app_, "principal", armazon::PaginaLocal{"index.html"})
                     .visible(false)
                     .construir();
        ASSERT_TRUE(v);
    }
    void en_la_web() {
        motor->jugar_carga("principal", "https://app.tirk.chat/", armazon::FaseCarga::Iniciada);
    }
    recuperar::Vigia vigia() {
        return *app_->estado<recuperar::Estado>().vigia.bloquear_aun_envenenado();
    }
    void segunda(std::vector<std::string> argumentos) {
        motor->fabrica().ultima_instancia_unica->jugar_segunda_instancia(std::move(argumentos),
                                                                         "/home/alguien");
    }
    bool al_frente() { return motor->ventana("principal")->visible; }
    // The pings the main window's page was sent.
    std::size_t pings() {
        return motor->ventana("principal")->eventos_llamados("tirk:ping").size();
    }

    std::vector<std::vector<std::string>> entregados_;

    std::shared_ptr<RelojManual> reloj_;
    std::optional<armazon::App> app_;
};

TEST_F(Instancia, CadaLanzamientoSegunSusArgumentos) {
    struct Caso {
        std::vector<std::string> argumentos;
        std::optional<std::string> entregado;
        bool aviso;
    };
    const std::string p = "/usr/bin/tirk";
    const std::vector<Caso> casos = {
        {{p}, std::nullopt, false},
        {{p, "tirk://t/acme/c/1"}, "tirk://t/acme/c/1", false},
        {{p, "TIRK://t/acme/c/1"}, "tirk://t/acme/c/1", false},
        {{p, "TIRK://t/acme/c/1?q=a|b#%zz"}, "tirk://t/acme/c/1?q=a|b#%zz", false},
        // Only a lone argument is taken as a link.
        {{p, "tirk://t/acme/c/1", "--otro"}, std::nullopt, false},
        {{p, "https://app.tirk.chat/"}, std::nullopt, false},
        {{p, "no es un enlace"}, std::nullopt, false},
        {{p, "\xff\xfe\x80"}, std::nullopt, false},
        {{p, "-ToastActivated"}, std::nullopt, true},
        {{p, "--x", "-TOASTACTIVATED"}, std::nullopt, true},
        {{p, "-toastactivated!"}, std::nullopt, false},
        {{p, "toastactivated"}, std::nullopt, false},
        {{p, "-toastactivat\xc3\xa9"}, std::nullopt, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(::testing::PrintToString(c.argumentos));
        (void)app_->ventana("principal")->ocultar();
        entregados_.clear();
        registros->limpiar();

        segunda(c.argumentos);

        EXPECT_EQ(!entregados_.empty(), c.entregado.has_value());
        if (c.entregado) {
            EXPECT_EQ(entregados_, (std::vector<std::vector<std::string>>{{*c.entregado}}));
            // It is also the plug-in's current link from now on.
            const auto actuales = app_->complemento<armazon::EnlacesProfundos>()->actuales();
            ASSERT_TRUE(actuales && *actuales);
            EXPECT_EQ(**actuales, std::vector<std::string>{*c.entregado});
        }
        EXPECT_EQ(al_frente(), !c.aviso);
        EXPECT_EQ(registrado("instancia única: la lanzó un aviso; sin mostrar la ventana"),
                  c.aviso);
    }
}

// The page is asked to prove it answers only when it is the service's page and has ever sent a
// heartbeat; the ping then waits 6 s, whatever ping was waiting before.
TEST_F(Instancia, LaPaginaDeLaWebDebeContestar) {
    segunda({"tirk"});  // the start page: no question
    EXPECT_FALSE(vigia().ping);

    en_la_web();
    segunda({"tirk"});  // no heartbeat yet: no question either
    EXPECT_FALSE(vigia().ping);
    EXPECT_EQ(pings(), 0U);

    reloj_->avanzar(std::chrono::seconds(3));
    {
        auto v = app_->estado<recuperar::Estado>().vigia.bloquear_aun_envenenado();
        v->latido_visto = true;
        v->ping = recuperar::PingPendiente{100, 15000};
    }
    segunda({"tirk", "tirk://t/acme/c/1"});  // a link still brings the window forward and asks
    EXPECT_EQ(vigia().ping, (recuperar::PingPendiente{3000, 6000}));
    EXPECT_EQ(pings(), 1U);

    segunda({"tirk", "-ToastActivated"});  // a toast leaves everything as it is
    EXPECT_EQ(vigia().ping, (recuperar::PingPendiente{3000, 6000}));

    app_->estado<recuperar::Estado>().vigia.envenenar_para_prueba();
    segunda({"tirk"});
    EXPECT_EQ(pings(), 1U);
}

TEST_F(Instancia, SinAjustesDeEnlacesNoSeEntregaNada) {
    // Another application without the deep-link settings.
    contexto_ = contexto::contexto_generado(contexto::activos_incrustados());
    contexto_.configuracion.complementos = armazon::Json::object();
    motor = std::make_shared<memoria::Motor>();
    auto otra = construir();
    EXPECT_TRUE(esquemas_de_enlace(otra).empty());
    EXPECT_EQ(esquemas_de_enlace(*app_), (std::vector<std::string>{"tirk"}));
    manejar_instancia_unica(otra, {"tirk", "tirk://t/acme/c/1"}, "");
    EXPECT_TRUE(entregados_.empty());
}

}  // namespace
}  // namespace tirk
