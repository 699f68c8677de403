/*
 * Checks the separate room window: the address and size it opens with, how it is reused, pinned
 * and closed, and how messages cross between it and the main window. Address and size are pure
 * functions tested with tables; the rest goes through the two commands a page would call, over an
 * in-memory engine that holds the windows. Closing is posted, so the engine has to be drained
 * before the window is gone, its size is in the settings and the main window has heard "cerrada".
 */
#include "ventanas/sala.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "banco.hpp"
#include "contrato/etiquetas.hpp"
#include "variante/variante.hpp"

namespace tirk::prueba {
namespace {

// Written in upper case on purpose: the address expected when the room opens carries the same id
// in lower case.
constexpr std::string_view kId = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

TEST(SalaDatos, DireccionConOrganizacion) {
    const boost::urls::url origen("https://app.tirk.chat");
    const std::string base =
        "https://app.tirk.chat/lv/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0/pantalla";
    // A name goes into the address only if it has 1 to 63 characters, with lower-case letters,
    // digits and hyphens accepted and no hyphen in front. Upper case, "_", an empty text or 64
    // characters don't make the call fail: the room opens without `org`.
    const std::vector<std::pair<std::optional<std::string>, std::string>> casos = {
        {"acme-2", base + "?org=acme-2"},
        {std::nullopt, base},
        {"-acme", base},
        {"Acme", base},
        {"acme_2", base},
        {"", base},
        {std::string(64, 'a'), base},
        {std::string(63, 'a'), base + "?org=" + std::string(63, 'a')},
    };
    for (const auto& [org, esperada] : casos) {
        EXPECT_EQ(sala::direccion_sala(origen, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", org),
                  esperada)
            << org.value_or("<nada>");
    }
}

TEST(SalaDatos, TamanoDeApertura) {
    // Comparisons with NaN are false, so a check written only as "smaller than the minimum" would
    // let it through as a size.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The minimum is 480 × 320, both included. One short side discards the whole pair instead of
    // stretching that side: 479 × 900 becomes 960 × 600, not 480 × 900.
    const std::vector<std::pair<std::optional<Par>, Par>> casos = {
        {Par{480, 320}, Par{480, 320}}, {Par{479, 900}, Par{960, 600}},
        {Par{900, 319}, Par{960, 600}}, {std::nullopt, Par{960, 600}},
        {Par{nan, 700}, Par{960, 600}}, {Par{1200, 800}, Par{1200, 800}},
    };
    for (const auto& [dado, esperado] : casos) EXPECT_EQ(sala::tamano_de_apertura(dado), esperado);
}

class Sala : public Banco {
  protected:
    // The settings go in when the application is built, so a saved size is there before the first
    // "abrir". "principal" must exist because `sala_ventana` calls from it.
    void preparar(Ajustes ajustes = {}) {
        construir(true, std::move(ajustes));
        ASSERT_TRUE(sala::registrar_comandos_sala(*app));
        ventana("principal");
    }
    memoria::Llamado sala_ventana(std::string accion, std::string_view id = kId,
                                  Json extra = Json::object()) {
        Json args{{"accion", accion}, {"llamada", id}};
        // Keys in `extra` replace those already set.
        args.update(extra);
        return invocar("principal", "tirk_sala_ventana", args);
    }
    // The grants of the test cover local pages; the room page is on the web.
    memoria::Llamado mensaje(std::string_view etiqueta, Json m) {
        auto l =
            motor->jugar_invocacion(etiqueta, "tirk_sala_mensaje", Json{{"mensaje", std::move(m)}},
                                    "armazon://localhost/index.html");
        // Without this the events and the closing caused by a message would still be queued when
        // the caller looks.
        motor->vaciar();
        return l;
    }
    // Reads the setting held in memory; the test of the closing looks at the file separately.
    std::optional<Par> guardado() {
        return (*app->estado<EstadoAjustes>().ajustes.bloquear())->ventana_sala;
    }
};

TEST_F(Sala, AbreConElTamanoGuardadoYReutilizaLaVentana) {
    Ajustes a;
    a.ventana_sala = Par{1000, 700};
    preparar(a);
    auto l = sala_ventana("abrir", kId, {{"org", "acme-2"}});
    ASSERT_EQ(error_de(l), "<éxito>");
    EXPECT_EQ(l.valor(), (Json{{"abierta", true}}));
    // The pointer is used until the room closes, which also relies on the second "abrir" keeping
    // this same window.
    auto* v = motor->ventana(etiqueta::kSala);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::get<armazon::DireccionExterna>(v->descripcion.destino).direccion,
              std::string(variante::actual().origen_web) +
                  "/lv/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0/pantalla?org=acme-2");
    EXPECT_EQ(v->descripcion.tamano_interior, (armazon::TamanoLogico{1000, 700}));
    EXPECT_EQ(v->descripcion.tamano_minimo, (armazon::TamanoLogico{480, 320}));

    motor->jugar_titulo(etiqueta::kSala, "Sala de Ana");
    EXPECT_EQ(v->titulo, "Sala de Ana");

    ASSERT_EQ(error_de(sala_ventana("fijar")), "<éxito>");
    EXPECT_TRUE(v->siempre_encima);
    auto otra = sala_ventana("abrir", "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(otra.valor(), (Json{{"abierta", true}}));
    // Two windows in the whole history, "principal" and one room: the second call navigated the
    // existing window instead of creating another. The pin set before must survive that.
    EXPECT_EQ(motor->historial().size(), 2u);
    EXPECT_NE(v->navegaciones.back().find("/lv/11111111-2222-3333-4444-555555555555/pantalla"),
              std::string::npos);
    EXPECT_TRUE(v->siempre_encima);

    auto cerrar = sala_ventana("cerrar");
    EXPECT_EQ(cerrar.valor(), (Json{{"abierta", true}}));  // the close is posted
    motor->vaciar();
    EXPECT_EQ(motor->ventana(etiqueta::kSala), nullptr);
    // Closing a room that isn't there is a normal answer, but "soltar" needs a window to act on
    // and gives an error.
    EXPECT_EQ(sala_ventana("cerrar").valor(), (Json{{"abierta", false}}));
    EXPECT_EQ(error_de(sala_ventana("soltar")), "sin_ventana");
    // The id is wrong here too, so this error shows that the action is checked first. The next
    // line shows that a bad id is refused even with no room open.
    EXPECT_EQ(error_de(sala_ventana("mirar", "x")), "accion_desconocida");
    EXPECT_EQ(error_de(sala_ventana("cerrar", "x")), "llamada_no_valida");
}

TEST_F(Sala, GuardaElTamanoAlCerrar) {
    struct Caso {
        const char* nombre;
        bool pantalla_completa;
        bool minimizada;
        std::optional<Par> esperado;
    };
    // The window's size is in physical pixels and the saved one is logical: 1200 / 1.5 = 800 and
    // 800 / 1.5 = 533.3, saved as 533. Full screen and minimized sizes are not what the user chose
    // for the window, so nothing is saved.
    const std::vector<Caso> casos = {
        {"normal", false, false, Par{800, 533}},
        {"pantalla completa", true, false, std::nullopt},
        {"minimizada", false, true, std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case starts from a fresh application and engine, so a size saved by the first can't
        // show up in the ones that expect none.
        TearDown();
        motor = std::make_shared<memoria::Motor>();
        SetUp();
        preparar();
        ASSERT_EQ(error_de(sala_ventana("abrir")), "<éxito>");
        auto* v = motor->ventana(etiqueta::kSala);
        v->tamano_interior = {1200, 800};
        v->escala = 1.5;
        v->pantalla_completa = c.pantalla_completa;
        v->minimizada = c.minimizada;
        motor->jugar_cierre(etiqueta::kSala);
        motor->vaciar();
        EXPECT_EQ(guardado(), c.esperado);
        if (c.esperado) {
            EXPECT_NE(leer_archivo(archivo_ajustes()).find("800"), std::string::npos);
        }
        auto avisos = motor->ventana("principal")->eventos_llamados("tirk:sala");
        // The main window is told once that the room closed, whether or not a size was saved.
        ASSERT_EQ(avisos.size(), 1u);
        EXPECT_EQ(avisos[0].carga, (Json{{"tipo", "cerrada"}}));
        EXPECT_EQ(motor->ventana(etiqueta::kSala), nullptr);
    }
}

TEST_F(Sala, Mensajes) {
    preparar();
    // Neither the main window nor the room: a valid message from here has nowhere to go.
    ventana("secundaria");
    ASSERT_EQ(error_de(sala_ventana("abrir")), "<éxito>");
    // `total` must be at least 24, because the subtraction is unsigned and would wrap round below
    // that.
    auto relleno = [](std::size_t total) {
        // {"tipo":"estado","x":"..."} is 24 bytes around the padding.
        return Json{{"tipo", "estado"}, {"x", std::string(total - 24, 'a')}};
    };
    ASSERT_EQ(relleno(4096).dump().size(), 4096u);
    struct Caso {
        const char* ventana;
        Json mensaje;
        const char* error;
    };
    // The limit is 4096 bytes of serialized JSON, that size included. Size is checked before
    // shape, so the long array is "mensaje_grande" and the short one "mensaje_no_valido". Shape is
    // checked before destination: from "secundaria", an unknown type gets "mensaje_no_valido" and
    // a good one "sin_destino".
    const std::vector<Caso> casos = {
        {"principal", relleno(4096), "<éxito>"},
        {"principal", relleno(4097), "mensaje_grande"},
        {"principal", Json::array({std::string(5000, 'a')}), "mensaje_grande"},
        {"principal", Json{{"tipo", "otro"}}, "mensaje_no_valido"},
        {"principal", Json{{"tipo", 3}}, "mensaje_no_valido"},
        {"principal", Json::array(), "mensaje_no_valido"},
        {"principal", Json("estado"), "mensaje_no_valido"},
        {"principal", Json::array({"volver"}), "mensaje_no_valido"},
        {"principal", Json{{"tipo", nullptr}}, "mensaje_no_valido"},
        {"principal", Json::object(), "mensaje_no_valido"},
        {"secundaria", Json{{"tipo", "micro"}}, "sin_destino"},
        {"secundaria", Json{{"tipo", "nada"}}, "mensaje_no_valido"},
        {"sala-pantalla", Json{{"tipo", "micro"}, {"on", true}}, "<éxito>"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(error_de(mensaje(c.ventana, c.mensaje)), c.error)
            << c.ventana << " " << c.mensaje.dump().substr(0, 40);
    }
    // Of all the messages sent by "principal", only the one of exactly 4096 bytes reached the
    // room; the refused ones were not relayed.
    EXPECT_EQ(motor->ventana(etiqueta::kSala)->eventos_llamados("tirk:sala").size(), 1u);
    EXPECT_EQ(motor->ventana("principal")->eventos_llamados("tirk:sala").back().carga,
              (Json{{"tipo", "micro"}, {"on", true}}));

    // "volver" from the room: relayed, the room closes and the main window hears it closed.
    EXPECT_EQ(error_de(mensaje(etiqueta::kSala, Json{{"tipo", "volver"}})), "<éxito>");
    EXPECT_EQ(motor->ventana(etiqueta::kSala), nullptr);
    auto avisos = motor->ventana("principal")->eventos_llamados("tirk:sala");
    ASSERT_GE(avisos.size(), 2u);
    // Counted from the end because the earlier "micro" is in the same list. The order matters:
    // "volver" has to arrive before the notice that the room closed.
    EXPECT_EQ(avisos[avisos.size() - 2].carga, (Json{{"tipo", "volver"}}));
    EXPECT_EQ(avisos.back().carga, (Json{{"tipo", "cerrada"}}));

    // With the room gone, the main window's message is not taken for delivered.
    EXPECT_EQ(error_de(mensaje("principal", Json{{"tipo", "micro"}})),
              "window `sala-pantalla` not found");
}

}  // namespace
}  // namespace tirk::prueba
