// External links, a conversation opened from the panel, and the admin menu flags.

#include <gtest/gtest.h>

#include "acceso/estado_acceso.hpp"
#include "banco.hpp"
#include "contrato/eventos.hpp"
#include "nucleo/ajustes.hpp"
#include "nucleo/menu_admin.hpp"

namespace tirk {
namespace {

using armazon::Json;

constexpr std::string_view kCanal = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";

class Enlaces : public prueba::BancoPropios {
  protected:
    void SetUp() override {
        BancoPropios::SetUp();
        construir_propios();
        // What the program has set up before a page can call: the panel and the settings.
        ASSERT_TRUE(app->gestionar<acceso::EstadoAcceso>());
        ASSERT_TRUE(app->gestionar<EstadoAjustes>(Ajustes{}));
        ventana("principal");
        ventana("secundaria");
        ventana("acceso-rapido");
    }
    std::vector<std::string> abiertas() { return motor->fabrica().ultimo_abridor->direcciones(); }

    // What the command did that the page's windows saw since the last `olvidar`: the panel told
    // it was hidden, the main window sent to a route.
    std::vector<std::string> llamadas() {
        std::vector<std::string> r;
        const auto& eventos = motor->eventos();
        for (auto i = vistos_; i < eventos.size(); ++i) {
            const auto& [etiqueta, e] = eventos[i];
            if (etiqueta == "acceso-rapido" && e.nombre == evento::kAccesoOculto)
                r.push_back("ocultar_panel");
            if (etiqueta == "principal" && e.nombre == evento::kNavegar)
                r.push_back("navegar " + e.carga.value("ruta", std::string()));
        }
        return r;
    }
    void olvidar() { vistos_ = motor->eventos().size(); }
    // The native menu rebuilt since the last `olvidar_menu`, with the flags it was built with.
    std::vector<std::string> reconstrucciones(const BanderasMenu& banderas) {
        std::vector<std::string> r;
        if (menu_puesto() != menu_visto_)
            r.push_back(std::string("menu ") + (banderas.admin ? "admin" : "-") + " " +
                        (banderas.acerca ? "acerca" : "-"));
        return r;
    }
    void olvidar_menu() { menu_visto_ = menu_puesto(); }
    // Each rebuild sets a menu of its own.
    const void* menu_puesto() {
        const auto& menu = motor->menu_app();
        return menu ? menu->raiz().get() : nullptr;
    }

  private:
    std::size_t vistos_ = 0;
    const void* menu_visto_ = nullptr;
};

TEST_F(Enlaces, AbrirFueraSoloDireccionesWebComprobadas) {
    struct Caso {
        std::string url;
        std::optional<std::string> abierta;  // none: refused with "url_no_valida"
    };
    const Caso casos[] = {
        {"https://ejemplo.com/a b", std::nullopt},
        {"HTTPS://Ejemplo.com", "https://ejemplo.com/"},
        {"http://ejemplo.com/x?y=1", "http://ejemplo.com/x?y=1"},
        {"ftp://ejemplo.com/", std::nullopt},
        {"mailto:a@ejemplo.com", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"https://usuario:clave@ejemplo.com/", std::nullopt},
        {"https://usuario@ejemplo.com/", std::nullopt},
        // The path and query go to the system as the page wrote them.
        {"HTTPS://Ejemplo.com?q=a|b&f[x]={y}", "https://ejemplo.com/?q=a|b&f[x]={y}"},
        {"https://ejemplo.com/a^b`c\\d?q=%zz#a#b", "https://ejemplo.com/a^b`c\\d?q=%zz#a#b"},
        {"https://ejemplo.com|otro.example/", std::nullopt},
    };
    for (const auto& c : casos) {
        const auto antes = abiertas().size();
        auto l = invocar("acceso-rapido", "tirk_abrir_fuera", Json{{"url", c.url}});
        if (c.abierta) {
            EXPECT_EQ(l.valor(), Json(nullptr)) << c.url;
            ASSERT_EQ(abiertas().size(), antes + 1) << c.url;
            EXPECT_EQ(abiertas().back(), *c.abierta);
        } else {
            EXPECT_EQ(error_de(l), "url_no_valida") << c.url;
            EXPECT_EQ(abiertas().size(), antes) << c.url;
        }
    }
}

TEST_F(Enlaces, AbrirFueraCuandoElSistemaNoPuede) {
    motor->fabrica().ultimo_abridor->fallar("sin navegador");
    EXPECT_EQ(error_de(invocar("principal", "tirk_abrir_fuera", Json{{"url", "https://a.com"}})),
              "no_se_abrio");
    EXPECT_EQ(registros->mensajes(),
              (std::vector<std::string>{"no se pudo abrir fuera: sin navegador"}));
}

TEST_F(Enlaces, AbrirEnTirkOcultaElPanelYNavegaLaPrincipal) {
    struct Caso {
        std::string org;
        std::string canal;
        bool valido;
    };
    const Caso casos[] = {
        {"acme", std::string(kCanal), true},
        {"acme-2", "0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0", true},
        {"a", std::string(kCanal), false},
        {"-acme", std::string(kCanal), false},
        {"Acme", std::string(kCanal), false},
        {"acme", std::string(kCanal).substr(1), false},
        {"acme/x", std::string(kCanal), false},
    };
    for (const auto& c : casos) {
        olvidar();
        auto l = invocar("acceso-rapido", "tirk_acceso_abrir_en_tirk",
                         Json{{"org", c.org}, {"canal", c.canal}});
        if (c.valido) {
            EXPECT_EQ(l.valor(), Json(nullptr));
            // The route keeps the id's case.
            EXPECT_EQ(llamadas(), (std::vector<std::string>{
                                      "ocultar_panel", "navegar /t/" + c.org + "/c/" + c.canal}));
        } else {
            EXPECT_EQ(error_de(l), "forma_invalida") << c.org << " " << c.canal;
            EXPECT_TRUE(llamadas().empty());
        }
    }
}

TEST_F(Enlaces, MenuAdminGuardaLasBanderasYReconstruyeSoloSiCambian) {
    ASSERT_TRUE(app->gestionar<MenuAdmin>());
    auto& menu = app->estado<MenuAdmin>();
    const auto banderas = [&] { return *menu.banderas.bloquear_aun_envenenado(); };
    struct Paso {
        std::string_view ventana;
        Json argumentos;
        std::optional<std::string> error;
        BanderasMenu despues;
        std::vector<std::string> reconstrucciones;
    };
    const Paso pasos[] = {
        {"principal", Json{{"visible", true}}, std::nullopt, {true, false}, {"menu admin -"}},
        {"principal", Json{{"visible", true}}, std::nullopt, {true, false}, {}},
        {"principal",
         Json{{"visible", true}, {"acerca", true}},
         std::nullopt,
         {true, true},
         {"menu admin acerca"}},
        {"secundaria", Json{{"visible", false}}, std::nullopt, {true, true}, {}},
        {"principal",
         Json{{"visible", false}, {"acerca", nullptr}},
         std::nullopt,
         {false, false},
         {"menu - -"}},
        {"principal",
         Json{{"visible", false}, {"acerca", false}},
         std::nullopt,
         {false, false},
         {}},
        {"secundaria",
         Json{{"acerca", true}},
         "invalid args `visible` for command `tirk_menu_admin`: command tirk_menu_admin missing "
         "required key visible",
         {false, false},
         {}},
    };
    for (const auto& paso : pasos) {
        olvidar_menu();
        auto l = invocar(paso.ventana, "tirk_menu_admin", paso.argumentos);
        EXPECT_EQ(error_de(l), paso.error.value_or("<éxito>")) << paso.argumentos.dump();
        EXPECT_EQ(banderas(), paso.despues) << paso.argumentos.dump();
        EXPECT_EQ(reconstrucciones(banderas()), paso.reconstrucciones) << paso.argumentos.dump();
    }
}

TEST_F(Enlaces, MenuAdminConFallosDelMenuYCerrojoEnvenenado) {
    ASSERT_TRUE(app->gestionar<MenuAdmin>());
    auto& menu = app->estado<MenuAdmin>();
    motor->fallar(memoria::PuntoFallo::menu, "sin barra");
    EXPECT_EQ(error_de(invocar("principal", "tirk_menu_admin", Json{{"visible", true}})),
              "menu_no_puesto");
    // The flags stay stored even so.
    EXPECT_TRUE(menu.banderas.bloquear_aun_envenenado()->admin);
    menu.banderas.envenenar_para_prueba();
    olvidar_menu();
    EXPECT_EQ(error_de(invocar("principal", "tirk_menu_admin", Json{{"visible", false}})),
              "menu_bloqueado");
    EXPECT_TRUE(reconstrucciones({}).empty());
}

}  // namespace
}  // namespace tirk
