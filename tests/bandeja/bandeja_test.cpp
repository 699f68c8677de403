#include "bandeja/bandeja.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "acceso/acceso.hpp"
#include "bandeja/medios.hpp"
#include "comandos/validadores.hpp"
#include "comun/idioma.hpp"
#include "contrato/errores.hpp"
#include "contrato/eventos.hpp"
#include "nucleo/ajustes.hpp"
#include "tests/bandeja/banco.hpp"

namespace tirk::prueba {
namespace {

using sistema::Raiz;
using sistema::ValorRegistro;

class Bandeja : public BancoBandeja {
  protected:
    void crear() {
        // As setup leaves them before the tray: the glass the main window gets back reads the
        // settings.
        app->gestionar<EstadoAjustes>(Ajustes{});
        app->gestionar<acceso::EstadoAcceso>();
        auto r = crear_bandeja(*app, idioma);
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(registrar_comandos_bandeja(*app));
    }
    armazon::Menu menu() { return *app->bandeja_por_id("tirk")->menu(); }
    std::vector<std::string> ids() {
        std::vector<std::string> r;
        for (const auto& e : menu().elementos())
            r.push_back(e.tipo() == armazon::TipoElemento::Separador ? "-" : e.id());
        return r;
    }
    armazon::ElementoMenu elemento(std::string_view id) { return *menu().buscar(id); }
    std::size_t eventos(std::string_view etiqueta, std::string_view nombre) {
        std::size_t n = 0;
        for (const auto& [e, ev] : motor->eventos())
            if (e == etiqueta && ev.nombre == nombre) ++n;
        return n;
    }
    memoria::Llamado subidas(Json activas, Json porcentaje, Json texto) {
        return invocar(etiqueta::kPrincipal, "tirk_subidas_estado",
                       {{"activas", activas}, {"porcentaje", porcentaje}, {"texto", texto}});
    }
    std::string tooltip() { return motor->bandeja("tirk")->descripcion.tooltip.value_or(""); }
    memoria::Llamado no_leidos(Json total) {
        return invocar(etiqueta::kPrincipal, "tirk_no_leidos", {{"total", total}});
    }
    static std::vector<std::uint8_t> bytes(std::span<const std::uint8_t> s) {
        return {s.begin(), s.end()};
    }
};

class BandejaEmpaquetada : public Bandeja {
  protected:
    void SetUp() override {
        empaquetada = true;
        Bandeja::SetUp();
    }
};

class BandejaEnIngles : public Bandeja {
  protected:
    void SetUp() override {
        idioma = kIdiomaIngles;
        Bandeja::SetUp();
    }
};

TEST_F(Bandeja, SieteEntradasConLaMarcaSegunElEstado) {
    entrada_run();
    crear();
    EXPECT_EQ(ids(), (std::vector<std::string>{"abrir", "recargar_ventana", "-", "al_iniciar",
                                               "actualizar", "-", "salir"}));
    auto marca = elemento("al_iniciar");
    EXPECT_TRUE(marca.marcado());
    EXPECT_TRUE(marca.activo());
    auto actualizar = elemento("actualizar");
    EXPECT_FALSE(actualizar.activo());
    EXPECT_EQ(actualizar.texto(), textos_bandeja(0).texto_al_dia);
    ASSERT_NE(app->intentar_estado<ElementoActualizar>(), nullptr);
    EXPECT_TRUE(app->intentar_estado<ElementoActualizar>()->elemento.mismo(actualizar));
    EXPECT_TRUE(compartido().datos.bloquear_aun_envenenado()->elemento_bandeja->mismo(marca));
    EXPECT_FALSE(menu().buscar("subidas"));
    EXPECT_EQ(tooltip(), "Tirk");
    EXPECT_TRUE(motor->bandeja("tirk")->descripcion.menu_con_clic_izquierdo);
}

TEST_F(Bandeja, LaMarcaPorEstado) {
    struct Caso {
        EstadoAlIniciar estado;
        bool marcada;
        bool activa;
    };
    const std::vector<Caso> casos = {{EstadoAlIniciar::desactivado, false, true},
                                     {EstadoAlIniciar::activado, true, true},
                                     {EstadoAlIniciar::desactivado_por_persona, false, true},
                                     {EstadoAlIniciar::bloqueado_por_politica, false, false}};
    // Each state as the tray's refresh shows it on the item the builder made.
    crear();
    auto marca = elemento("al_iniciar");
    for (const auto& c : casos) {
        refrescar_marca_al_iniciar(compartido(), c.estado);
        EXPECT_EQ(marca.marcado(), c.marcada) << int(c.estado);
        EXPECT_EQ(marca.activo(), c.activa) << int(c.estado);
        EXPECT_EQ(marca.texto(), marca_al_iniciar(0, c.estado));
    }
}

TEST_F(Bandeja, BloqueadaPorPoliticaDesdeElPrincipio) {
    politica(Raiz::Maquina, ValorRegistro::de_dword(1));
    crear();
    auto marca = elemento("al_iniciar");
    EXPECT_FALSE(marca.marcado());
    EXPECT_FALSE(marca.activo());
    EXPECT_EQ(marca.texto(), "Abrir al iniciar sesión — La gestiona tu organización");
}

TEST_F(BandejaEmpaquetada, SinActualizarYUnFalloDeLecturaEsElEstadoCero) {
    sistema.tareas_inicio->fallar("E_FAIL");
    crear();
    EXPECT_EQ(ids(), (std::vector<std::string>{"abrir", "recargar_ventana", "-", "al_iniciar", "-",
                                               "salir"}));
    EXPECT_EQ(app->intentar_estado<ElementoActualizar>(), nullptr);
    EXPECT_EQ(avisos(),
              (std::vector<std::string>{"no se pudo leer «abrir al iniciar sesión»: E_FAIL"}));
    auto marca = elemento("al_iniciar");
    EXPECT_FALSE(marca.marcado());
    EXPECT_TRUE(marca.activo());
    EXPECT_EQ(marca.texto(), "Abrir al iniciar sesión");
}

TEST_F(BandejaEnIngles, LosTextosDelIdioma) {
    crear();
    EXPECT_EQ(elemento("abrir").texto(), "Open Tirk");
    EXPECT_EQ(elemento("recargar_ventana").texto(), "Reload Window");
    EXPECT_EQ(elemento("actualizar").texto(), textos_bandeja(kIdiomaIngles).texto_al_dia);
    EXPECT_EQ(elemento("salir").texto(), "Quit Tirk");
    EXPECT_EQ(elemento("al_iniciar").texto(), "Open at login");
}

TEST_F(Bandeja, UnFalloDelArmazonDetieneLaConstruccion) {
    motor->fallar(memoria::PuntoFallo::bandeja, "sin bandeja");
    EXPECT_EQ(crear_bandeja(*app, idioma), std::unexpected(std::string("sin bandeja")));
}

TEST_F(Bandeja, ElegirEnElMenu) {
    crear();
    motor->jugar_menu("tirk:zoom");
    motor->jugar_menu("app:acerca");
    EXPECT_TRUE(avisos().empty());
    motor->jugar_menu("abrirx");
    EXPECT_EQ(avisos(), (std::vector<std::string>{"menú desconocido: abrirx"}));

    // The tray's switch writes the entry, ticks the item and tells every page.
    motor->jugar_menu("al_iniciar");
    EXPECT_TRUE(hay_run());
    EXPECT_TRUE(elemento("al_iniciar").marcado());
    EXPECT_EQ(eventos(etiqueta::kPrincipal, evento::kAlIniciar), 1u);

    motor->jugar_menu("subidas");
    EXPECT_EQ(eventos(etiqueta::kPrincipal, evento::kMenu), 1u);

    motor->jugar_menu("salir");
    motor->vaciar();
    EXPECT_EQ(motor->codigo_salida(), 0);
}

TEST_F(Bandeja, ElInterruptorDeLaBandejaAunFallandoRefrescaYAvisa) {
    crear();
    politica(Raiz::UsuarioActual, ValorRegistro::de_dword(1));
    motor->jugar_menu("al_iniciar");
    EXPECT_FALSE(hay_run());
    EXPECT_FALSE(elemento("al_iniciar").activo());
    EXPECT_EQ(eventos(etiqueta::kPrincipal, evento::kAlIniciar), 1u);

    vaciar_registro();
    al_iniciar->fallar("sin permiso");
    motor->jugar_menu("al_iniciar");
    EXPECT_EQ(
        avisos(),
        (std::vector<std::string>{"no se pudo cambiar «abrir al iniciar sesión»: sin permiso"}));
    EXPECT_TRUE(elemento("al_iniciar").activo());
    EXPECT_EQ(elemento("al_iniciar").texto(), "Abrir al iniciar sesión");
    EXPECT_EQ(eventos(etiqueta::kPrincipal, evento::kAlIniciar), 2u);
}

TEST_F(Bandeja, ElMenuDelAvatar) {
    crear();
    // The panel the menu belongs to, which opening or calling hides.
    ventana(std::string(etiqueta::kPanel));
    const std::string canal = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Caso {
        std::string id;
        bool evento;
        bool aviso;
    };
    const std::vector<Caso> casos = {
        {"acceso-menu:abrir:acme:" + canal, true, false},
        {"acceso-menu:llamar:acme-:" + canal, true, false},
        {"acceso-menu:quitar:a1:" + canal, true, false},
        {"acceso-menu:mas:acme:" + canal, false, true},
        {"acceso-menu:abrir:-acme:" + canal, false, true},
        {"acceso-menu:abrir:Acme:" + canal, false, true},
        {"acceso-menu:abrir:acme:0f8fad5b-d9cb-469f-a165-70867728950g", false, true},
        {"acceso-menu:abrir:acme", false, false},
        {"acceso-menu:", false, false},
    };
    for (const auto& c : casos) {
        const auto antes = eventos(etiqueta::kPrincipal, evento::kAccesoMenu);
        const auto avisos_antes = avisos().size();
        motor->jugar_menu(c.id);
        EXPECT_EQ(eventos(etiqueta::kPrincipal, evento::kAccesoMenu) - antes, c.evento ? 1u : 0u)
            << c.id;
        EXPECT_EQ(avisos().size() - avisos_antes, c.aviso ? 1u : 0u) << c.id;
    }
    const auto& ultimo = motor->eventos();
    bool visto = false;
    for (const auto& [e, ev] : ultimo) {
        if (ev.nombre != evento::kAccesoMenu) continue;
        EXPECT_EQ(e, etiqueta::kPrincipal);
        if (!visto) {
            EXPECT_EQ(ev.carga, (Json{{"accion", "abrir"}, {"canal", canal}, {"org", "acme"}}));
        }
        visto = true;
    }
    EXPECT_EQ(avisos().back(), "acceso rápido: menú del avatar con forma inválida");
}

TEST(RutaCanal, FormaDelSlugYDelCanal) {
    const std::string canal = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    EXPECT_EQ(formar_ruta_canal("ab", canal), "/t/ab/c/" + canal);
    EXPECT_TRUE(formar_ruta_canal(std::string(50, 'a'), canal));
    EXPECT_FALSE(formar_ruta_canal("a", canal));
    EXPECT_FALSE(formar_ruta_canal(std::string(51, 'a'), canal));
    EXPECT_FALSE(formar_ruta_canal("ab", canal.substr(1)));
    EXPECT_FALSE(formar_ruta_canal("ab", canal + "0"));
}

TEST_F(Bandeja, ElIconoAbreElPanelSoloConAccesoRapidoActivoYRefrescaAlEntrar) {
    crear();
    armazon::EventoBandeja clic;
    clic.id = "tirk";
    motor->jugar_bandeja("tirk", clic);
    EXPECT_EQ(motor->ventana(etiqueta::kPanel), nullptr);

    entrada_run();
    // The entry changed in the desktop's settings.
    al_iniciar->jugar_cambio();
    EXPECT_TRUE(elemento("al_iniciar").marcado());
    vaciar_registro();
    armazon::EventoBandeja entrar;
    entrar.tipo = armazon::TipoEventoBandeja::Entrar;
    motor->jugar_bandeja("tirk", entrar);
    EXPECT_FALSE(elemento("al_iniciar").marcado());
}

TEST_F(Bandeja, EstadoDeLasSubidas) {
    crear();
    // Checks in order: the percentage first.
    EXPECT_EQ(error_de(subidas(20000, 101, "x")), error_pagina::kPorcentajeInvalido);
    EXPECT_EQ(error_de(subidas(20000, 100, "x")), error_pagina::kActivasInvalidas);
    EXPECT_EQ(error_de(subidas(1, 0, " \t\u0007\u0085 ")), error_pagina::kTextoVacio);
    EXPECT_TRUE(subidas(1, 0, 2.5).error());
    EXPECT_TRUE(subidas(-1, 0, "x").error());

    const std::string largo(100, 'z');
    ASSERT_EQ(error_de(subidas(3, 50, "  " + largo)), "<éxito>");
    EXPECT_EQ(tooltip(), "Tirk · " + std::string(80, 'z'));
    EXPECT_EQ(ids()[1], "subidas");
    EXPECT_EQ(elemento("subidas").texto(), std::string(80, 'z'));
    ASSERT_EQ(error_de(subidas(2, 50, "dos\u0001 fotos")), "<éxito>");
    EXPECT_EQ(elemento("subidas").texto(), "dos fotos");
    EXPECT_EQ(ids().size(), 8u);

    for (int vez = 0; vez < 2; ++vez) {
        ASSERT_EQ(error_de(subidas(0, 0, "")), "<éxito>");
        EXPECT_EQ(tooltip(), "Tirk");
        EXPECT_EQ(ids().size(), 7u);
        EXPECT_FALSE(menu().buscar("subidas"));
    }

    app->estado<EntradaSubidas>().datos.envenenar_para_prueba();
    EXPECT_EQ(error_de(subidas(1, 0, "x")), error_pagina::kBandejaBloqueada);
    EXPECT_EQ(tooltip(), "Tirk · x");
}

TEST_F(Bandeja, ElIconoPropioOElDeLasVentanas) {
    const armazon::Imagen propia{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    const armazon::Imagen de_ventanas{1, 1, {9, 9, 9, 255}};
    struct Caso {
        std::optional<std::string> fallo;
        std::optional<armazon::Imagen> predeterminado;
        std::optional<armazon::Imagen> esperado;
    };
    const Caso casos[] = {
        {std::nullopt, de_ventanas, propia},
        {"formato desconocido", de_ventanas, de_ventanas},
        {"formato desconocido", std::nullopt, std::nullopt},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.fallo.value_or("decodificable"));
        TearDown();
        motor = std::make_shared<memoria::Motor>();
        motor->fijar_decodificada(propia);
        motor->fallar(memoria::PuntoFallo::decodificacion, caso.fallo);
        motor->fijar_icono_predeterminado(caso.predeterminado);
        SetUp();
        crear();
        ASSERT_EQ(motor->decodificadas().size(), 1u);
        EXPECT_EQ(motor->decodificadas()[0], bytes(medios::icono_bandeja()));
        EXPECT_EQ(motor->bandeja("tirk")->descripcion.icono, caso.esperado);
        const auto esperados =
            caso.fallo
                ? std::vector<
                      std::string>{"no se pudo cargar el icono de la bandeja: formato desconocido"}
                : std::vector<std::string>{};
        EXPECT_EQ(avisos(), esperados);
    }
}

TEST_F(Bandeja, LaInsigniaDeNoLeidos) {
    crear();
    const armazon::Imagen insignia{1, 1, {220, 38, 38, 255}};
    motor->fijar_decodificada(insignia);
    struct Caso {
        Json total;
        std::string respuesta;
        std::optional<std::size_t> imagen;  // the badge decoded; none: the badge is removed
    };
    const Caso casos[] = {
        {1, "<éxito>", 0},
        {9, "<éxito>", 8},
        {10, "<éxito>", 9},
        {250, "<éxito>", 9},
        {0, "<éxito>", {}},
        {std::int64_t{1} << 62, "<éxito>", 9},
        {-1, std::string(error_pagina::kTotalNoValido), {}},
    };
    auto* principal = motor->ventana(etiqueta::kPrincipal);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.total.dump());
        const auto decodificadas = motor->decodificadas().size();
        const auto pedidas = principal->pedidas<armazon::peticion::IconoSuperpuesto>().size();
        EXPECT_EQ(error_de(no_leidos(caso.total)), caso.respuesta);
        if (caso.respuesta != "<éxito>") {
            // Refused before anything is asked of the shell.
            EXPECT_EQ(motor->decodificadas().size(), decodificadas);
            EXPECT_EQ(principal->pedidas<armazon::peticion::IconoSuperpuesto>().size(), pedidas);
            continue;
        }
        if (caso.imagen) {
            ASSERT_EQ(motor->decodificadas().size(), decodificadas + 1);
            EXPECT_EQ(motor->decodificadas().back(), bytes(medios::insignia(*caso.imagen)));
            EXPECT_EQ(principal->icono_superpuesto, insignia);
        } else {
            EXPECT_EQ(motor->decodificadas().size(), decodificadas);
            EXPECT_EQ(principal->icono_superpuesto, std::nullopt);
        }
        EXPECT_EQ(principal->cuenta_superpuesta, caso.total.get<std::int64_t>());
    }
    // Not an integer: refused by the shell's argument reader.
    EXPECT_TRUE(no_leidos(2.5).error());
    EXPECT_TRUE(no_leidos("3").error());

    // A badge that does not decode, or a window that refuses it, leaves the badge as it was.
    ASSERT_EQ(error_de(no_leidos(4)), "<éxito>");
    motor->fallar(memoria::PuntoFallo::decodificacion, "imagen rota");
    EXPECT_EQ(error_de(no_leidos(5)), "imagen rota");
    motor->fallar(memoria::PuntoFallo::decodificacion, std::nullopt);
    motor->fallar_peticion<armazon::peticion::IconoSuperpuesto>(etiqueta::kPrincipal, "rechazada");
    EXPECT_EQ(error_de(no_leidos(6)), "rechazada");
    EXPECT_EQ(principal->cuenta_superpuesta, 4);

    // Any window may ask; the badge is the main window's.
    ventana("otra");
    ASSERT_TRUE(app->ventana(etiqueta::kPrincipal)->destruir());
    motor->vaciar();
    EXPECT_EQ(error_de(invocar("otra", "tirk_no_leidos", {{"total", 1}})),
              error_pagina::kSinVentana);
}

TEST(MediosBandeja, InsigniasPngDe32RgbaYUnIcoDeCuatroTamanos) {
    for (std::size_t k = 0; k < medios::kInsignias; ++k) {
        SCOPED_TRACE(k);
        const auto png = medios::insignia(k);
        ASSERT_GT(png.size(), 33u);
        const std::uint8_t cabecera[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0,
                                         0,    0,   13,  'I', 'H',  'D',  'R',  0,    0,
                                         0,    32,  0,   0,   0,    32,   8,    6};
        EXPECT_TRUE(std::equal(std::begin(cabecera), std::end(cabecera), png.begin()));
    }
    EXPECT_TRUE(medios::insignia(medios::kInsignias).empty());
    // The directory: reserved 0, type 1 (icon), four entries of width, height, 32 bits.
    const auto ico = medios::icono_bandeja();
    ASSERT_GT(ico.size(), 6u + 4 * 16);
    EXPECT_EQ(ico[2], 1);
    EXPECT_EQ(ico[4], 4);
    const std::uint8_t lados[] = {16, 20, 24, 32};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto* entrada = ico.data() + 6 + 16 * i;
        EXPECT_EQ(entrada[0], lados[i]);
        EXPECT_EQ(entrada[1], lados[i]);
        EXPECT_EQ(entrada[6], 32);
    }
}

}  // namespace
}  // namespace tirk::prueba
