// The shared window helpers: bringing the main window to the front, sending its page a route,
// the glass applied twice (seen in its log line), and whether the window still shows the start
// page.

#include <gtest/gtest.h>

#include "tests/programa/banco.hpp"
#include "ventanas/ayudas_ventana.hpp"

namespace tirk {
namespace {

namespace p = armazon::peticion;

class Ayudas : public prueba::Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        capturar();
        app_.emplace(construir());
        app_->gestionar<Vigilia>();
        app_->gestionar<EstadoAjustes>(Ajustes{});
    }
    armazon::App& app() { return *app_; }
    memoria::VentanaMemoria& principal(bool visible = true) {
        auto v = armazon::ConstructorVentana(app(), "principal", armazon::PaginaLocal{"index.html"})
                     .visible(visible)
                     .construir();
        EXPECT_TRUE(v) << v.error();
        return *motor->ventana("principal");
    }
    DatosVigilia vigilia() {
        auto d = app().estado<Vigilia>().datos.bloquear_aun_envenenado();
        return DatosVigilia{d->sesion_activa, d->ventana_oculta, std::nullopt};
    }
    std::optional<armazon::App> app_;
};

TEST_F(Ayudas, TraerSinVentanaSoloAvisa) {
    traer_ventana_al_frente(app());
    EXPECT_EQ(mensajes(), (std::vector<std::string>{"sin ventana que mostrar"}));
}

TEST_F(Ayudas, TraerDesminimizaMuestraEnfocaYAplicaElVidrio) {
    auto& v = principal(false);
    v.minimizada = true;
    app().estado<Vigilia>().datos.bloquear_aun_envenenado()->ventana_oculta = true;
    v.peticiones.clear();

    traer_ventana_al_frente(app());

    // The three requests, then the glass's.
    ASSERT_GE(v.peticiones.size(), 3U);
    EXPECT_TRUE(std::holds_alternative<p::Desminimizar>(v.peticiones[0]));
    EXPECT_TRUE(std::holds_alternative<p::Mostrar>(v.peticiones[1]));
    EXPECT_TRUE(std::holds_alternative<p::Enfocar>(v.peticiones[2]));
    EXPECT_TRUE(v.visible);
    EXPECT_FALSE(v.minimizada);
    EXPECT_TRUE(v.enfocada);
    EXPECT_EQ(veces("vidrio (mostrar): ninguno"), 1U);
    EXPECT_FALSE(vigilia().ventana_oculta);
}

TEST_F(Ayudas, UnaPeticionFallidaCortaLasSiguientesPeroNoElVidrio) {
    auto& v = principal(false);
    app().estado<Vigilia>().datos.bloquear_aun_envenenado()->ventana_oculta = true;
    motor->fallar_peticion<p::Mostrar>("principal", "sin pantalla");
    v.peticiones.clear();

    traer_ventana_al_frente(app());

    EXPECT_TRUE(v.pedidas<p::Enfocar>().empty());
    EXPECT_TRUE(registrado("no se pudo traer la ventana al frente: sin pantalla"));
    EXPECT_EQ(veces("vidrio (mostrar): ninguno"), 1U);
    EXPECT_FALSE(vigilia().ventana_oculta);
}

TEST_F(Ayudas, NavegarLlevaLaRutaALaPagina) {
    principal();
    navegar_en_principal(app(), "/t/acme/c/canal");
    const auto eventos = motor->ventana("principal")->eventos_llamados("tirk:navegar");
    ASSERT_EQ(eventos.size(), 1U);
    EXPECT_EQ(eventos[0].carga, (json::Valor{{"ruta", "/t/acme/c/canal"}}));
}

// Without a main window the route is still sent, and that it reached no page is logged; the
// caller is told nothing.
TEST_F(Ayudas, NavegarSinVentanaSoloQuedaEnElRegistro) {
    navegar_en_principal(app(), "/t/acme/c/canal");
    EXPECT_EQ(mensajes(),
              (std::vector<std::string>{"sin ventana que mostrar",
                                        "no se pudo pedir navegar a /t/…: window `principal` "
                                        "not found"}));
}

// The second application of the glass, 300 ms after the first, only on a visible window.
TEST_F(Ayudas, ElVidrioSeAplicaOtraVezSiLaVentanaSeVe) {
    struct Caso {
        std::string nombre;
        std::function<void()> preparar;
        bool aplica;
    };
    const std::vector<Caso> casos = {
        {"visible", [this] { principal(true); }, true},
        {"oculta", [this] { principal(false); }, false},
        {"sin ventana", [] {}, false},
        {"no contesta",
         [this] {
             principal(true);
             motor->fallar_consulta("principal", armazon::Consulta::Visible, "ocupada");
         },
         false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Failures belong to a window; the next one starts without them.
        if (auto v = app().ventana("principal")) (void)v->destruir();
        c.preparar();
        registros->limpiar();
        fijar_reloj(
            std::make_shared<RelojManual>(1'700'000'000'000, RelojManual::AlDormir::avanza));
        vidrio_tras_mostrar(app());
        EXPECT_EQ(veces("vidrio (mostrar+300ms): ninguno"), c.aplica ? 1U : 0U);
    }
}

TEST_F(Ayudas, ElVidrioAlMostrarVuelveTrasTrescientosMilisegundos) {
    auto reloj = std::make_shared<RelojManual>(1'700'000'000'000);
    fijar_reloj(reloj);
    principal(true);
    vidrio_al_mostrar(app());
    EXPECT_EQ(veces("vidrio (mostrar): ninguno"), 1U);
    reloj->esperar_durmientes(1);
    reloj->avanzar(std::chrono::milliseconds(299));
    EXPECT_EQ(reloj->durmientes(), 1U);
    reloj->avanzar(std::chrono::milliseconds(1));
    EXPECT_TRUE(esperar_registro("vidrio (mostrar+300ms): ninguno"));
    // What the thread asked of the window waits for the main thread's loop, which this case does
    // not run; left queued, it would hold the application past the case.
    motor->vaciar();
}

TEST_F(Ayudas, LaPaginaLocalSeReconocePorSuOrigen) {
    EXPECT_TRUE(principal_en_pagina_local(app()));  // no window at all
    principal();
    const std::vector<std::pair<std::string, bool>> casos = {
        {"armazon://localhost/index.html", true},
        {"armazon://localhost/index.html?recarga=1#tirk-carga=10", true},
        {"http://armazon.localhost/index.html", true},
        {"https://armazon.localhost/index.html", true},
        {"https://app.tirk.chat/t/acme", false},
        {"https://armazon.localhost.evil.example/", false},
        {"about:blank", false},
        // Scheme and host decide, whatever the path and query hold, read or not.
        {"https://app.tirk.chat/buscar?q=a|b", false},
        {"https://app.tirk.chat/t/acme/c/general?filtro[estado]=abierto", false},
        {"https://app.tirk.chat/a b?q=\xC3\xA9#%zz", false},
        {"armazon://localhost/index.html?ruta=/t/a|b#tirk-carga=10&d", true},
        {"http://armazon.localhost/index.html?x=\xC3\xA9", true},
    };
    for (const auto& [direccion, local] : casos) {
        SCOPED_TRACE(direccion);
        motor->jugar_carga("principal", direccion, armazon::FaseCarga::Iniciada);
        EXPECT_EQ(principal_en_pagina_local(app()), local);
    }
    motor->fallar_consulta("principal", armazon::Consulta::Direccion, "sin web");
    EXPECT_TRUE(principal_en_pagina_local(app()));
}

}  // namespace
}  // namespace tirk
