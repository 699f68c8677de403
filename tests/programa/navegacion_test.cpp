// Where the web views may go, the windows their pages may open, and what a page load of the
// main window resets.

#include "programa/navegacion.hpp"

#include <gtest/gtest.h>

#include "comun/url.hpp"
#include "tests/programa/banco.hpp"

namespace tirk {
namespace {

namespace p = armazon::peticion;

TEST(ClasificarDestino, PorOrigenYPorEsquema) {
    const auto permitida = *analizar_url("https://app.tirk.chat");
    const std::vector<std::pair<std::string, ClaseDestino>> casos = {
        {"https://app.tirk.chat/t/acme/c/1", ClaseDestino::Dentro},
        {"https://APP.Tirk.chat:443/cualquier/cosa?q=1#f", ClaseDestino::Dentro},
        {"armazon://localhost/index.html", ClaseDestino::Dentro},
        {"ARMAZON://localhost/index.html", ClaseDestino::Dentro},
        // Only the scheme serves the local pages; anything else goes by its scheme.
        {"armazon://LOCALHOST/index.html", ClaseDestino::Rechazado},
        {"http://armazon.localhost/index.html", ClaseDestino::Fuera},
        {"https://armazon.localhost/carga/capa.js", ClaseDestino::Fuera},
        {"about:blank", ClaseDestino::Dentro},
        {"http://app.tirk.chat/", ClaseDestino::Fuera},
        {"https://app.tirk.chat:8443/", ClaseDestino::Fuera},
        {"https://otra.example/pagina", ClaseDestino::Fuera},
        {"mailto:alguien@example.com", ClaseDestino::Fuera},
        {"tel:+34600000000", ClaseDestino::Fuera},
        {"about:srcdoc", ClaseDestino::Rechazado},
        {"file:///etc/passwd", ClaseDestino::Rechazado},
        {"data:text/plain,hola", ClaseDestino::Rechazado},
        {"blob:https://app.tirk.chat/0f8fad5b-d9cb-469f-a165-70867728950e",
         ClaseDestino::Rechazado},
        {"javascript:void(0)", ClaseDestino::Rechazado},
        {"tirk://t/acme/c/1", ClaseDestino::Rechazado},
        {"ws://app.tirk.chat/socket", ClaseDestino::Rechazado},
        {"ftp://app.tirk.chat/", ClaseDestino::Rechazado},
        // What a browser leaves unescaped changes nothing.
        {"https://app.tirk.chat/buscar?q=a|b", ClaseDestino::Dentro},
        {"https://app.tirk.chat/t/acme/c/general?filtro[estado]=abierto#a#b", ClaseDestino::Dentro},
        {"https://otra.example/{x}?q=%zz^`", ClaseDestino::Fuera},
        {"armazon://localhost/index.html?ruta=/t/a|b", ClaseDestino::Dentro},
        {"tirk://t/acme/c/1?q=a|b", ClaseDestino::Rechazado},
    };
    for (const auto& [texto, clase] : casos) {
        SCOPED_TRACE(texto);
        auto destino = analizar_url(texto);
        ASSERT_TRUE(destino) << destino.error();
        EXPECT_EQ(clasificar_destino(*destino, permitida), clase);
    }
}

class Navegacion : public prueba::Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        capturar();
        app_.emplace(construir());
        web_url_ = *analizar_url("https://app.tirk.chat");
        auto v = armazon::ConstructorVentana(app(), "principal", armazon::PaginaLocal{"index.html"})
                     .al_navegar(filtro_navegacion(app(), web_url_))
                     .al_ventana_nueva(filtro_ventana_nueva(app(), web_url_))
                     .al_cargar_pagina(manejar_carga_pagina)
                     .construir();
        ASSERT_TRUE(v) << v.error();
    }
    armazon::App& app() { return *app_; }
    std::vector<std::string> abiertas() { return motor->fabrica().ultimo_abridor->direcciones(); }

    std::optional<armazon::App> app_;
    boost::urls::url web_url_;
};

TEST_F(Navegacion, CadaClaseTieneSuDestino) {
    EXPECT_TRUE(motor->jugar_navegacion("principal", "https://app.tirk.chat/t/acme"));
    EXPECT_TRUE(motor->jugar_navegacion("principal", "about:blank"));
    EXPECT_FALSE(motor->jugar_navegacion("principal", "https://otra.example/a"));
    EXPECT_FALSE(motor->jugar_navegacion("principal", "mailto:x@example.com",
                                         motor->jugar_entrada("principal")));
    EXPECT_FALSE(motor->jugar_navegacion("principal", "file:///etc/passwd"));
    EXPECT_FALSE(motor->jugar_navegacion("principal", "no es una dirección"));
    EXPECT_EQ(abiertas(),
              (std::vector<std::string>{"https://otra.example/a", "mailto:x@example.com"}));
    EXPECT_EQ(mensajes(), (std::vector<std::string>{
                              "navegación rechazada: file:",
                              "navegación rechazada: (no es una dirección)",
                          }));
}

// The system's browser and the second window get the address as the page wrote it, not the
// escaped form the policy reads.
TEST_F(Navegacion, LasDireccionesSalenComoLaPaginaLasEscribio) {
    const std::string fuera = "https://otra.example/buscar?q=a|b&f[x]=%zz#a#b";
    const std::string dentro = "https://app.tirk.chat/t/acme/c/general?filtro[estado]=abierto";
    EXPECT_TRUE(motor->jugar_navegacion("principal", dentro));
    EXPECT_FALSE(motor->jugar_navegacion("principal", fuera, motor->jugar_entrada("principal")));
    EXPECT_FALSE(motor->jugar_ventana_nueva("principal", fuera, motor->jugar_entrada("principal")));
    EXPECT_EQ(abiertas(), (std::vector<std::string>{fuera, fuera}));
    EXPECT_FALSE(motor->jugar_ventana_nueva("principal", dentro));
    ASSERT_NE(motor->ventana("secundaria"), nullptr);
    EXPECT_EQ(motor->ventana("secundaria")->direccion, dentro);
    EXPECT_FALSE(motor->jugar_ventana_nueva("principal", dentro + "&q=a|b"));
    EXPECT_EQ(motor->ventana("secundaria")->navegaciones,
              (std::vector<std::string>{dentro + "&q=a|b"}));
    EXPECT_TRUE(mensajes().empty());
}

TEST_F(Navegacion, SiElSistemaNoAbreSeAvisaYLaVentanaSeQueda) {
    motor->fabrica().ultimo_abridor->fallar("sin navegador");
    EXPECT_FALSE(motor->jugar_navegacion("principal", "https://otra.example/a"));
    EXPECT_EQ(
        mensajes(),
        (std::vector<std::string>{"no se pudo abrir fuera https://otra.example: sin navegador"}));
}

// Rejected addresses are warned of, and warnings are reported: only the scheme and host go.
TEST_F(Navegacion, LosAvisosDicenSoloElEsquemaYElHost) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"file:///home/ana/Contrato%20Ana%20Ruiz.pdf", "file:"},
        {"data:text/html;base64,PGgxPkhvbGE8L2gxPg==", "data:"},
        {"file://servidor/compartida/nominas.xlsx", "file://servidor"},
    };
    for (const auto& [direccion, aviso] : casos) {
        SCOPED_TRACE(direccion);
        EXPECT_FALSE(motor->jugar_navegacion("principal", direccion));
        EXPECT_FALSE(motor->jugar_ventana_nueva("principal", direccion));
    }
    std::vector<std::string> esperados;
    for (const auto& [direccion, aviso] : casos) {
        esperados.push_back("navegación rechazada: " + aviso);
        esperados.push_back("ventana nueva rechazada: " + aviso);
    }
    EXPECT_EQ(mensajes(), esperados);
}

TEST_F(Navegacion, NingunaVentanaNuevaSeAbreSola) {
    const std::vector<std::pair<std::string, std::string>> rechazadas = {
        {"about:blank", "ventana nueva rechazada: about:"},
        {"about:srcdoc", "ventana nueva rechazada: about:"},
        {"file:///tmp/x", "ventana nueva rechazada: file:"},
        {"javascript:void(0)", "ventana nueva rechazada: javascript:"},
    };
    for (const auto& [direccion, aviso] : rechazadas) {
        SCOPED_TRACE(direccion);
        EXPECT_FALSE(motor->jugar_ventana_nueva("principal", direccion));
        EXPECT_EQ(mensajes().back(), aviso);
    }
    EXPECT_FALSE(motor->jugar_ventana_nueva("principal", "https://otra.example/b"));
    EXPECT_EQ(abiertas(), (std::vector<std::string>{"https://otra.example/b"}));
    EXPECT_EQ(motor->ventana("secundaria"), nullptr);
}

TEST_F(Navegacion, LaSecundariaSeCreaUnaVezYLuegoSeReutiliza) {
    EXPECT_FALSE(motor->jugar_ventana_nueva("principal", "https://app.tirk.chat/t/acme/c/1"));
    auto* s = motor->ventana("secundaria");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->direccion, "https://app.tirk.chat/t/acme/c/1");
    EXPECT_EQ(s->descripcion.tamano_interior, (armazon::TamanoLogico{1040, 760}));
    EXPECT_EQ(s->descripcion.tamano_minimo, (armazon::TamanoLogico{720, 480}));
    motor->jugar_titulo("secundaria", "Acme · Tirk");
    EXPECT_EQ(s->titulo, "Acme · Tirk");

    s->visible = false;
    EXPECT_FALSE(motor->jugar_ventana_nueva("principal", "https://app.tirk.chat/t/acme/c/2"));
    EXPECT_EQ(motor->historial().size(), 2U);  // "principal" and one "secundaria"
    EXPECT_EQ(s->navegaciones, (std::vector<std::string>{"https://app.tirk.chat/t/acme/c/2"}));
    EXPECT_TRUE(s->visible);
    EXPECT_TRUE(s->enfocada);
    EXPECT_TRUE(s->pedidas<p::Desminimizar>().empty());
}

// The second window is held to the same policy as the main one: its navigations and the windows
// its pages open are filtered alike, so no page escapes the filter through it.
TEST_F(Navegacion, LaSecundariaTieneLaMismaPolitica) {
    ASSERT_FALSE(motor->jugar_ventana_nueva("principal", "https://app.tirk.chat/a"));
    auto* s = motor->ventana("secundaria");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(motor->jugar_navegacion("secundaria", "file:///etc/passwd"));
    EXPECT_TRUE(motor->jugar_navegacion("secundaria", "https://app.tirk.chat/b"));

    EXPECT_FALSE(motor->jugar_ventana_nueva("secundaria", "https://app.tirk.chat/c"));
    EXPECT_EQ(s->navegaciones, (std::vector<std::string>{"https://app.tirk.chat/c"}));
    EXPECT_FALSE(motor->jugar_ventana_nueva("secundaria", "https://otra.example/d"));
    EXPECT_EQ(abiertas(), (std::vector<std::string>{"https://otra.example/d"}));
    EXPECT_FALSE(motor->jugar_ventana_nueva("secundaria", "about:blank"));
    EXPECT_EQ(mensajes().back(), "ventana nueva rechazada: about:");
    EXPECT_EQ(motor->historial().size(), 2U);
}

TEST_F(Navegacion, SiLaSecundariaNoSePuedeAbrirSeAvisa) {
    motor->fallar(memoria::PuntoFallo::creacion, "sin memoria");
    EXPECT_FALSE(motor->jugar_ventana_nueva("principal", "https://app.tirk.chat/a"));
    EXPECT_EQ(mensajes().back(), "no se pudo abrir la ventana secundaria: sin memoria");
    motor->fallar(memoria::PuntoFallo::creacion, std::nullopt);
    ASSERT_FALSE(motor->jugar_ventana_nueva("principal", "https://app.tirk.chat/a"));
    motor->fallar_peticion<p::Navegar>("secundaria", "ocupada");
    EXPECT_FALSE(motor->jugar_ventana_nueva("principal", "https://app.tirk.chat/b"));
    EXPECT_EQ(mensajes().back(), "no se pudo reutilizar la ventana secundaria: ocupada");
    EXPECT_TRUE(motor->ventana("secundaria")->pedidas<p::Mostrar>().empty());
}

// What the pages hand to the system's handlers: one address for each of the user's inputs,
// whichever way the page asks; without one, web addresses alone, one a second at the most and
// never the same twice within a few seconds. The clock moves only when the test moves it.
class Entrega : public Navegacion {
  protected:
    void SetUp() override {
        Navegacion::SetUp();
        reloj_ = std::make_shared<RelojManual>();
        fijar_reloj(reloj_);
    }
    // The page asks, one way or the other, with the user's input `entrada` (0: none).
    enum class Camino { navegacion, ventana_nueva };
    void pedir(Camino camino, const std::string& direccion, std::uint64_t entrada,
               std::uint64_t desde = 0, const char* etiqueta = "principal") {
        if (camino == Camino::navegacion) {
            EXPECT_FALSE(motor->jugar_navegacion(etiqueta, direccion, entrada, desde));
        } else {
            EXPECT_FALSE(motor->jugar_ventana_nueva(etiqueta, direccion, entrada, desde));
        }
    }
    std::vector<std::string> abiertas_desde(std::size_t n) {
        auto todas = abiertas();
        return {todas.begin() + static_cast<std::ptrdiff_t>(std::min(n, todas.size())),
                todas.end()};
    }
    std::shared_ptr<RelojManual> reloj_;
};

// One click in a frame that asks for many addresses, by every way, right then and from timers
// and handlers that run within the same input, hands over its first; the next input, one more.
TEST_F(Entrega, UnaEntradaDelUsuarioEntregaUnaDireccionPorCualquierCamino) {
    const std::vector<std::pair<Camino, std::string>> pedidos = {
        {Camino::ventana_nueva, "mailto:a@example.com"},
        {Camino::navegacion, "mailto:b@example.com"},
        {Camino::ventana_nueva, "tel:+34600000001"},
        {Camino::navegacion, "tel:+34600000002"},
        {Camino::ventana_nueva, "https://otra.example/1"},
        {Camino::navegacion, "https://otra.example/2"},
    };
    for (std::size_t primero = 0; primero < pedidos.size(); ++primero) {
        SCOPED_TRACE(pedidos[primero].second);
        const std::size_t antes = abiertas().size();
        const std::uint64_t clic = motor->jugar_entrada("principal");
        for (int vuelta = 0; vuelta < 20; ++vuelta) {
            for (std::size_t i = 0; i < pedidos.size(); ++i) {
                const auto& [camino, direccion] = pedidos[(primero + i) % pedidos.size()];
                pedir(camino, direccion, clic);
            }
            reloj_->avanzar(std::chrono::milliseconds(25));
        }
        // An earlier input, spent or not, is no gesture once a later one handed over.
        pedir(Camino::ventana_nueva, "mailto:viejo@example.com", clic - 1);
        EXPECT_EQ(abiertas_desde(antes), (std::vector<std::string>{pedidos[primero].second}));
        reloj_->avanzar(std::chrono::seconds(10));
    }
}

// Without the user's input: nothing but the web, and of it only a trickle, whatever the page
// does; the loop that sends the top to one refused address 10,000 times in ten seconds hands it
// over twice.
TEST_F(Entrega, SinEntradaDelUsuarioSoloLaWebYPocoAPoco) {
    for (const Camino camino : {Camino::navegacion, Camino::ventana_nueva}) {
        for (int i = 0; i < 50; ++i) {
            pedir(camino, "mailto:x" + std::to_string(i) + "@example.com", 0);
            pedir(camino, "tel:+3460000000" + std::to_string(i), 0);
        }
    }
    EXPECT_EQ(abiertas(), std::vector<std::string>{});

    struct Paso {
        int ms;  // after the step before
        const char* direccion;
        bool va;
    };
    const Paso pasos[] = {
        {0, "https://otra.example/a", true},
        {999, "https://otra.example/b", false},  // within a second of the last
        {1, "https://otra.example/b", true},
        {1000, "https://otra.example/a", false},  // the same within five
        {0, "https://otra.example/c", true},      // another a second later
        {3000, "https://otra.example/a", true},   // five seconds after it went
    };
    std::vector<std::string> esperadas;
    for (const auto& paso : pasos) {
        reloj_->avanzar(std::chrono::milliseconds(paso.ms));
        pedir(Camino::navegacion, paso.direccion, 0);
        if (paso.va) esperadas.emplace_back(paso.direccion);
    }
    EXPECT_EQ(abiertas(), esperadas);

    const std::size_t antes = abiertas().size();
    reloj_->avanzar(std::chrono::seconds(10));
    for (int i = 0; i < 10'000; ++i) {
        pedir(Camino::navegacion, "https://otra.example/entrar", 0);
        reloj_->avanzar(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(abiertas_desde(antes), (std::vector<std::string>(2, "https://otra.example/entrar")));
}

// The service page's links the user clicks open one each, however fast and however often the
// same one, while its page (or a frame in it) floods the window with asks of its own.
TEST_F(Entrega, LosEnlacesQueElUsuarioPulsaSeAbrenUnoCadaUno) {
    ASSERT_FALSE(motor->jugar_ventana_nueva("principal", "https://app.tirk.chat/sala"));
    std::vector<std::string> esperadas;
    for (int i = 0; i < 5; ++i) {
        const std::string enlace = i % 2 ? "https://otra.example/doc" : "mailto:equipo@example.com";
        for (int j = 0; j < 100; ++j) pedir(Camino::ventana_nueva, "https://spam.example/", 0);
        pedir(Camino::navegacion, enlace, motor->jugar_entrada("principal"));
        esperadas.push_back(enlace);
        for (int j = 0; j < 100; ++j) pedir(Camino::navegacion, "https://spam.example/", 0);
        reloj_->avanzar(std::chrono::milliseconds(100));
    }
    esperadas.insert(esperadas.begin(), "https://spam.example/");
    EXPECT_EQ(abiertas(), esperadas);

    // A busy page hears the user's clicks late, each maybe after the next came: two clicks open
    // two, whichever of them the engine's asks come from, and nothing more.
    const std::uint64_t primero = motor->jugar_entrada("principal");
    const std::uint64_t segundo = motor->jugar_entrada("principal");
    for (const char* tarde : {"mailto:uno@example.com", "mailto:dos@example.com"}) {
        pedir(Camino::navegacion, tarde, segundo, primero);
        esperadas.emplace_back(tarde);
    }
    pedir(Camino::ventana_nueva, "mailto:tres@example.com", segundo, primero);
    EXPECT_EQ(abiertas(), esperadas);

    // The main window's flood leaves the second window's page its own trickle.
    pedir(Camino::navegacion, "https://otra.example/secundaria", 0, 0, "secundaria");
    esperadas.emplace_back("https://otra.example/secundaria");
    EXPECT_EQ(abiertas(), esperadas);
}

class CargaPagina : public Navegacion {
  protected:
    void SetUp() override {
        Navegacion::SetUp();
        reloj_ = std::make_shared<RelojManual>(1'700'000'000'000);
        fijar_reloj(reloj_);
        app().gestionar<recuperar::Estado>(false);
        app().gestionar<EstadoCarga>(reloj_->monotono());
        app().gestionar<EstadoBarra>();
        app().gestionar<MenuAdmin>();
        Cola cola;
        Entrada e;
        e.enviando = true;
        e.entregada = true;
        cola.entradas = {e, e};
        app().gestionar<ColaAcciones>(std::nullopt, cola, TextosAcciones{}, 0);
        app().estado<ColaAcciones>().web_lista = true;
        app().gestionar<EstadoAjustes>(Ajustes{});
    }
    // The number of entries in the menu bar's first menu, which the administration item adds to.
    std::optional<std::size_t> primer_menu() {
        if (!motor->menu_app()) return std::nullopt;
        return motor->menu_app()->elementos().at(0).hijos().size();
    }
    recuperar::Vigia vigia() {
        return *app().estado<recuperar::Estado>().vigia.bloquear_aun_envenenado();
    }
    std::vector<Entrada> entradas() {
        return app().estado<ColaAcciones>().cola.bloquear_aun_envenenado()->entradas;
    }
    std::shared_ptr<RelojManual> reloj_;
};

TEST_F(CargaPagina, UnaCargaQueEmpiezaReiniciaLoDeLaPaginaAnterior) {
    struct Caso {
        std::string direccion;
        bool reinicia_reloj;
    };
    // The start page (and anything not served over https) starts a new load; the service's own
    // page does not.
    for (const auto& c : {Caso{"armazon://localhost/index.html", true},
                          Caso{"http://armazon.localhost/index.html", true},
                          Caso{"https://app.tirk.chat/t/acme", false}}) {
        SCOPED_TRACE(c.direccion);
        auto& carga = app().estado<EstadoCarga>();
        carga.avisado = true;
        const Instante antes = *carga.inicio.bloquear_aun_envenenado();
        {
            auto v = app().estado<recuperar::Estado>().vigia.bloquear_aun_envenenado();
            v->ping = recuperar::PingPendiente{1, 15000};
            v->en_carga = false;
        }
        for (auto& e : app().estado<ColaAcciones>().cola.bloquear_aun_envenenado()->entradas) {
            e.entregada = true;
        }
        app().estado<ColaAcciones>().web_lista = true;
        reloj_->avanzar(std::chrono::milliseconds(1500));

        motor->jugar_carga("principal", c.direccion, armazon::FaseCarga::Iniciada);

        EXPECT_EQ(carga.avisado.load(), !c.reinicia_reloj);
        EXPECT_EQ(*carga.inicio.bloquear_aun_envenenado() != antes, c.reinicia_reloj);
        const auto v = vigia();
        EXPECT_TRUE(v.en_carga);
        EXPECT_FALSE(v.ping);
        EXPECT_EQ(v.ultimo_latido_ms, app().estado<recuperar::Estado>().ahora_ms());
        EXPECT_FALSE(app().estado<ColaAcciones>().web_lista.load());
        for (const auto& e : entradas()) {
            EXPECT_FALSE(e.entregada);
            // The saved «sending» mark stays: its toast must not be shown twice.
            EXPECT_TRUE(e.enviando);
        }
    }
    EXPECT_EQ(veces("vidrio (carga): ninguno"), 0U);
    EXPECT_FALSE(motor->menu_app());
}

TEST_F(CargaPagina, UnaCargaQueTerminaSoloAplicaElVidrio) {
    motor->jugar_carga("principal", "https://app.tirk.chat/", armazon::FaseCarga::Iniciada);
    for (auto& e : app().estado<ColaAcciones>().cola.bloquear_aun_envenenado()->entradas) {
        e.entregada = true;
    }
    app().estado<ColaAcciones>().web_lista = true;
    app().estado<MenuAdmin>().banderas.bloquear_aun_envenenado()->acerca = true;

    motor->jugar_carga("principal", "https://app.tirk.chat/", armazon::FaseCarga::Terminada);

    EXPECT_EQ(veces("vidrio (carga): ninguno"), 1U);
    EXPECT_FALSE(motor->menu_app());
    EXPECT_FALSE(vigia().en_carga);
    EXPECT_TRUE(app().estado<ColaAcciones>().web_lista.load());
    EXPECT_TRUE(entradas()[0].entregada);
    EXPECT_TRUE(app().estado<MenuAdmin>().banderas.bloquear_aun_envenenado()->acerca);
}

TEST_F(CargaPagina, ElMenuSeRehaceUnaVezCuandoLaPaginaDejaElAcercaDe) {
    *app().estado<MenuAdmin>().banderas.bloquear_aun_envenenado() = BanderasMenu{true, true};
    motor->jugar_carga("principal", "https://app.tirk.chat/", armazon::FaseCarga::Iniciada);
    // Rebuilt with the administration item, without the about one.
    EXPECT_EQ(primer_menu(), 6U);
    EXPECT_EQ((*app().estado<MenuAdmin>().banderas.bloquear_aun_envenenado()),
              (BanderasMenu{true, false}));
    ASSERT_TRUE(app().quitar_menu());
    motor->jugar_carga("principal", "https://app.tirk.chat/", armazon::FaseCarga::Iniciada);
    EXPECT_FALSE(motor->menu_app());
}

TEST_F(CargaPagina, LaBarraSoloOlvidaSuRevisionSiEstaEncendida) {
    auto& barra = app().estado<EstadoBarra>();
    *barra.ultima_rev.bloquear_aun_envenenado() = 7;
    motor->jugar_carga("principal", "https://app.tirk.chat/", armazon::FaseCarga::Iniciada);
    EXPECT_EQ(*barra.ultima_rev.bloquear_aun_envenenado(), 7U);
    barra.barra_activa = true;
    motor->jugar_carga("principal", "https://app.tirk.chat/", armazon::FaseCarga::Iniciada);
    EXPECT_EQ(*barra.ultima_rev.bloquear_aun_envenenado(), std::nullopt);
}

TEST_F(CargaPagina, LosCerrojosEnvenenadosSeSaltan) {
    auto& recuperar = app().estado<recuperar::Estado>();
    recuperar.vigia.bloquear_aun_envenenado()->ping = recuperar::PingPendiente{1, 15000};
    recuperar.vigia.envenenar_para_prueba();
    *app().estado<MenuAdmin>().banderas.bloquear_aun_envenenado() = BanderasMenu{false, true};
    app().estado<MenuAdmin>().banderas.envenenar_para_prueba();
    auto& barra = app().estado<EstadoBarra>();
    barra.barra_activa = true;
    *barra.ultima_rev.bloquear_aun_envenenado() = 3;
    barra.ultima_rev.envenenar_para_prueba();
    // The queue is taken even poisoned: a reloaded page must get every action again.
    app().estado<ColaAcciones>().cola.envenenar_para_prueba();

    motor->jugar_carga("principal", "https://app.tirk.chat/", armazon::FaseCarga::Iniciada);

    EXPECT_TRUE(recuperar.vigia.bloquear_aun_envenenado()->ping);
    EXPECT_EQ(*barra.ultima_rev.bloquear_aun_envenenado(), 3U);
    EXPECT_FALSE(motor->menu_app());
    for (const auto& e : entradas()) EXPECT_FALSE(e.entregada);
}

TEST_F(CargaPagina, ReconstruirElMenuDiceQueFallo) {
    motor->fallar(memoria::PuntoFallo::menu, "sin barra");
    EXPECT_EQ(reconstruir_menu(app(), true, false), std::unexpected(std::string("menu_no_puesto")));
    EXPECT_EQ(mensajes().back(), "no se pudo poner el menú: sin barra");
    motor->fallar(memoria::PuntoFallo::menu, std::nullopt);
    EXPECT_EQ(reconstruir_menu(app(), false, true), (std::expected<void, std::string>{}));
    EXPECT_EQ(primer_menu(), 5U);
}

}  // namespace
}  // namespace tirk
