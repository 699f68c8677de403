// The glass: the switch saved and told to every window, the state the page reads, the theme
// command, and the drawing applied again without ever changing the backdrop's name.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/ventanas/banco.hpp"
#include "ventanas/preferencias.hpp"

namespace tirk {
namespace {

using namespace std::chrono_literals;
using prueba::Json;

// Both tipo and material are fixed here because no backdrop gets applied in these tests; only the
// switch and the intensity vary.
Json estado_json(bool activo, int intensidad) {
    return Json{
        {"activo", activo}, {"tipo", "ninguno"}, {"intensidad", intensidad}, {"material", nullptr}};
}

class Vidrio : public prueba::Banco {
  protected:
    void ventanas() {
        ventana("principal");
        ventana("secundaria");
    }
    // Returns the payloads in the order they were sent, so a comparison with a full list checks
    // count and order too. The window must already exist, since its pointer is dereferenced.
    std::vector<Json> avisos(std::string_view etiqueta) {
        std::vector<Json> r;
        for (const auto& e : motor->ventana(etiqueta)->eventos_llamados("tirk:vidrio")) {
            r.push_back(e.carga);
        }
        return r;
    }
    // Filters by prefix so that other info lines under the same target do not disturb the exact
    // comparisons.
    std::vector<std::string> lineas_vidrio() {
        std::vector<std::string> r;
        for (const auto& m : mensajes(log::Nivel::info, log::kObjetivoRaiz)) {
            if (m.starts_with("vidrio (")) r.push_back(m);
        }
        return r;
    }
};

// Calls come from the secondary window, yet both windows must receive the same events, the caller
// included.
TEST_F(Vidrio, CadaCambioAceptadoSeGuardaYSeAvisaATodas) {
    struct Caso {
        Json argumentos;
        bool activo;
    };
    // The intensity argument may be missing, a number or null, and none of these replaces the
    // stored 55: sending 20 or 70 still answers 55.
    const std::vector<Caso> casos = {
        {{{"activo", false}}, false},
        {{{"activo", true}, {"intensidad", 20}}, true},
        {{{"activo", true}, {"intensidad", nullptr}}, true},
        {{{"activo", false}, {"intensidad", 70}}, false},
    };
    Ajustes a;
    a.intensidad = 55;  // a value put in the file by hand is answered, never changed
    construir(true, a);
    ventanas();
    std::vector<Json> esperados;
    for (const auto& c : casos) {
        auto l = invocar("secundaria", "tirk_vidrio", c.argumentos);
        // One expected state is added per call, so after the loop each window must hold exactly
        // four events in call order.
        esperados.push_back(estado_json(c.activo, 55));
        EXPECT_EQ(l.valor(), esperados.back()) << c.argumentos.dump();
        // The file is read back after every call, which proves that each change reaches the disk
        // and not just the last one. The ASSERT guards the dereference that follows.
        auto guardado = analizar_ajustes(prueba::leer_archivo(archivo_ajustes()));
        ASSERT_TRUE(guardado) << guardado.error();
        EXPECT_EQ(guardado->vidrio, c.activo) << c.argumentos.dump();
    }
    EXPECT_EQ(avisos("principal"), esperados);
    EXPECT_EQ(avisos("secundaria"), esperados);
    auto* p = motor->ventana("principal");
    // The last case leaves the switch off, and the window and its webview must still share the
    // same background colour.
    EXPECT_TRUE(p->efectos_quitados);
    EXPECT_EQ(p->color_fondo, kFondoVidrio);
    EXPECT_EQ(p->color_fondo_webview, kFondoVidrio);
}

TEST_F(Vidrio, RechazosDelInterruptor) {
    construir(false);  // no data folder: every save fails
    ventanas();
    auto l = invocar("principal", "tirk_vidrio", {{"activo", false}});
    EXPECT_EQ(error_de(l), "no_se_guardo");
    EXPECT_EQ(mensajes(log::Nivel::warn, log::kObjetivoRaiz),
              std::vector<std::string>{
                  "no se pudo guardar el ajuste del vidrio: sin_carpeta_de_ajustes"});
    EXPECT_TRUE(avisos("principal").empty());
    EXPECT_TRUE(avisos("secundaria").empty());
    // The new switch stays in memory for the next save.
    EXPECT_FALSE(app->estado<EstadoAjustes>().ajustes.bloquear_aun_envenenado()->vidrio);

    // The intensity is validated even though its value is not used: negative, fractional, text and
    // boolean values are refused, while the earlier test shows that null is accepted.
    for (const auto& intensidad : {Json(-1), Json(2.5), Json("70"), Json(true)}) {
        auto mal =
            invocar("principal", "tirk_vidrio", {{"activo", true}, {"intensidad", intensidad}});
        EXPECT_TRUE(
            error_de(mal).starts_with("invalid args `intensidad` for command `tirk_vidrio`"))
            << intensidad.dump() << " " << error_de(mal);
    }
    auto sin_activo = invocar("principal", "tirk_vidrio", Json::object());
    EXPECT_TRUE(error_de(sin_activo).starts_with("invalid args `activo`")) << error_de(sin_activo);

    // With a poisoned lock the switch is refused with its own error, unlike tirk_vidrio_estado,
    // which answers with fallback values.
    app->estado<EstadoAjustes>().ajustes.envenenar_para_prueba();
    EXPECT_EQ(error_de(invocar("principal", "tirk_vidrio", {{"activo", true}})),
              "ajustes_bloqueados");
    EXPECT_TRUE(avisos("principal").empty());
}

TEST_F(Vidrio, EstadoParaLaPagina) {
    construir();
    ventanas();
    // The state command answers the same fields as the switch plus panel_vidrio, so that key is
    // added only here.
    auto esperado = estado_json(true, 70);
    esperado["panel_vidrio"] = false;
    EXPECT_EQ(invocar("secundaria", "tirk_vidrio_estado", Json::object()).valor(), esperado);
    // Poisoned locks: switch on, 70, "ninguno".
    auto& estado = app->estado<EstadoAjustes>();
    // The stored switch is turned off before poisoning, so the expected true can only come from
    // the fallback and not from the value behind the lock.
    estado.ajustes.bloquear_aun_envenenado()->vidrio = false;
    estado.ajustes.envenenar_para_prueba();
    estado.vidrio_aplicado.envenenar_para_prueba();
    EXPECT_EQ(invocar("secundaria", "tirk_vidrio_estado", Json::object()).valor(), esperado);
}

TEST_F(Vidrio, TemaSiempreOscuro) {
    construir();
    ventana("secundaria");
    // The theme is applied to the main window whoever calls, so the command fails while only the
    // secondary one exists.
    EXPECT_EQ(error_de(invocar("secundaria", "tirk_tema", {{"oscuro", true}})), "sin_ventana");
    ventana("principal");
    // Asking for a light theme succeeds as well, but the window still ends up dark.
    for (bool oscuro : {false, true}) {
        auto l = invocar("secundaria", "tirk_tema", {{"oscuro", oscuro}});
        EXPECT_EQ(l.valor(), Json(nullptr));
        EXPECT_EQ(motor->ventana("principal")->tema, armazon::Tema::Oscuro);
    }
    // Two lines for the two successful calls: the earlier sin_ventana failure must not have logged
    // a drawing.
    EXPECT_EQ(lineas_vidrio(),
              (std::vector<std::string>{"vidrio (tema): ninguno", "vidrio (tema): ninguno"}));
    // The engine's error text reaches the caller unchanged, and the drawing step is not reached,
    // so the count of lines stays at two.
    motor->fallar_peticion<armazon::peticion::FijarTema>("principal", "sin tema");
    EXPECT_EQ(error_de(invocar("principal", "tirk_tema", {{"oscuro", true}})), "sin tema");
    EXPECT_EQ(lineas_vidrio().size(), 2U);
    EXPECT_TRUE(avisos("principal").empty());
}

TEST_F(Vidrio, TransparenciaReducida) {
    construir();
    ventana("principal");
    // Without the registry value, transparency counts as not reduced. The same application then
    // answers true once EnableTransparency is 0, so the answer is not fixed at startup.
    EXPECT_EQ(invocar("principal", "tirk_transparencia_reducida", Json::object()).valor(),
              Json(false));
    ASSERT_TRUE(
        sistema.registro->poner(sistema::Raiz::UsuarioActual,
                                "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                "EnableTransparency", sistema::ValorRegistro::de_dword(0)));
    EXPECT_EQ(invocar("principal", "tirk_transparencia_reducida", Json::object()).valor(),
              Json(true));
}

TEST_F(Vidrio, AplicarNuncaAvisaYSiempreAnota) {
    construir();
    ventanas();
    auto principal = *app->ventana("principal");
    // The repeated "carga" shows that a drawing with an unchanged result is still logged rather
    // than skipped.
    for (const auto* motivo : {"mostrar", "carga", "restaurar", "carga"}) {
        aplicar_vidrio(*app, principal, motivo);
    }
    EXPECT_EQ(lineas_vidrio(),
              (std::vector<std::string>{"vidrio (mostrar): ninguno", "vidrio (carga): ninguno",
                                        "vidrio (restaurar): ninguno", "vidrio (carga): ninguno"}));
    EXPECT_TRUE(avisos("principal").empty());
    EXPECT_TRUE(avisos("secundaria").empty());
    EXPECT_EQ(*app->estado<EstadoAjustes>().vidrio_aplicado.bloquear_aun_envenenado(), "ninguno");
}

// ---- Preferences and size ------------------------------------------------------------------

class Preferencias : public prueba::Banco {};

// Both ends of the range 0.5 to 2.0 are included. Values outside it, such as 0.49999 or 2.5, are
// ignored rather than clamped, and so are NaN and infinity. A zoom of 1.0 sends no request because
// there is nothing to change.
TEST_F(Preferencias, ZoomGuardadoSoloDentroDeSuRango) {
    struct Caso {
        double zoom;
        bool aplicado;
    };
    const std::vector<Caso> casos = {
        {1.0, false},
        {0.4, false},
        {2.5, false},
        {0.49999, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::infinity(), false},
        {0.5, true},
        {2.0, true},
        {1.25, true},
    };
    for (const auto& c : casos) {
        // A fresh engine for each case keeps the zoom requests of earlier cases out of the count.
        motor = std::make_shared<memoria::Motor>();
        Ajustes a;
        a.zoom = c.zoom;
        construir(true, a);
        aplicar_preferencias_ventana(*app);  // no window: nothing
        ventana("principal");
        aplicar_preferencias_ventana(*app);
        auto* v = motor->ventana("principal");
        // The menu is hidden in every case, whether or not the zoom is applied.
        EXPECT_TRUE(v->menu_oculto);
        EXPECT_EQ(v->pedidas<armazon::peticion::Zoom>().size(), c.aplicado ? 1U : 0U) << c.zoom;
        if (c.aplicado) {
            EXPECT_EQ(v->zoom, c.zoom);
        }
    }
    // A menu that cannot be hidden does not stop the zoom; a poisoned lock counts as 1.0.
    motor = std::make_shared<memoria::Motor>();
    Ajustes a;
    a.zoom = 1.5;
    construir(true, a);
    ventana("principal");
    motor->fallar_peticion<armazon::peticion::OcultarMenu>("principal", "sin menú");
    motor->fallar_peticion<armazon::peticion::Zoom>("principal", "sin zoom");
    aplicar_preferencias_ventana(*app);
    EXPECT_EQ(mensajes(log::Nivel::warn, log::kObjetivoRaiz),
              (std::vector<std::string>{"no se pudo ocultar la barra de menú: sin menú",
                                        "no se pudo aplicar el zoom guardado: sin zoom"}));
    app->estado<EstadoAjustes>().ajustes.envenenar_para_prueba();
    aplicar_preferencias_ventana(*app);
    // The single request is the failed 1.5 from the first call; the poisoned read counts as 1.0
    // and adds none.
    EXPECT_EQ(motor->ventana("principal")->pedidas<armazon::peticion::Zoom>().size(), 1U);
}

TEST_F(Preferencias, TamanoGuardadoSoloDeUnaVentanaNormal) {
    // The flags set up the window or make one query fail; ventana and lugar hold the settings
    // expected afterwards.
    struct Caso {
        std::string que;
        bool maximizada = false;
        bool pantalla_completa = false;
        bool minimizada = false;
        bool sin_posicion = false;
        bool sin_maximizada = false;
        std::optional<Par> ventana;
        std::optional<Par> lugar;
    };
    // These starting values differ from the measured ones, so a setting left alone can be told
    // from one written again.
    const Par antes_ventana{1000, 700};
    const Par antes_lugar{10, 20};
    // Maximized, full screen and minimized windows keep the old size and place. An unreadable
    // position loses only the place, as the size is still saved, and a failed maximized query
    // counts as not maximized.
    const std::vector<Caso> casos = {
        {"normal", false, false, false, false, false, Par{1281, 801}, Par{-67, -33}},
        {"maximizada", true, false, false, false, false, antes_ventana, antes_lugar},
        {"pantalla completa", false, true, false, false, false, antes_ventana, antes_lugar},
        {"minimizada", false, false, true, false, false, antes_ventana, antes_lugar},
        {"posición ilegible", false, false, false, true, false, Par{1281, 801}, antes_lugar},
        {"consulta de maximizado fallida", false, false, false, false, true, Par{1281, 801},
         Par{-67, -33}},
    };
    for (const auto& c : casos) {
        motor = std::make_shared<memoria::Motor>();
        Ajustes a;
        a.ventana = antes_ventana;
        a.lugar = antes_lugar;
        construir(true, a);
        ventana("principal");
        auto* v = motor->ventana("principal");
        // Physical pixels are divided by the scale and rounded to the nearest integer: 1921 / 1.5
        // = 1280.67 gives 1281, 1201 / 1.5 = 800.67 gives 801, and -100 / 1.5 = -66.67 gives -67.
        // Truncation would give 1280, 800 and -66.
        v->escala = 1.5;
        v->tamano_interior = {1921, 1201};
        v->posicion = {-100, -50};
        v->maximizada = c.maximizada;
        v->pantalla_completa = c.pantalla_completa;
        v->minimizada = c.minimizada;
        if (c.sin_posicion) {
            motor->fallar_consulta("principal", armazon::Consulta::PosicionExterior, "x");
        }
        if (c.sin_maximizada) {
            motor->fallar_consulta("principal", armazon::Consulta::Maximizada, "x");
        }
        guardar_tamano_ventana(*app);
        auto memoria = *app->estado<EstadoAjustes>().ajustes.bloquear_aun_envenenado();
        EXPECT_EQ(memoria.ventana, c.ventana) << c.que;
        EXPECT_EQ(memoria.lugar, c.lugar) << c.que;
        // An unchanged size means the call was skipped, and then no settings file may appear at
        // all.
        const bool guardado = c.ventana != antes_ventana;
        EXPECT_EQ(std::filesystem::exists(archivo_ajustes()), guardado) << c.que;
        if (guardado) {
            auto leido = analizar_ajustes(prueba::leer_archivo(archivo_ajustes()));
            ASSERT_TRUE(leido) << leido.error();
            EXPECT_EQ(leido->ventana, c.ventana) << c.que;
        }
        // Removes this case's file; otherwise the next case would find it and the existence check
        // would prove nothing.
        std::filesystem::remove_all(carpeta.ruta() / prueba::kIdentificador);
    }
}

// A failed save is only logged: the new size stays in memory, as the switch does in
// RechazosDelInterruptor.
TEST_F(Preferencias, TamanoSinGuardarSeQuedaEnMemoria) {
    construir(false);
    ventana("principal");
    motor->ventana("principal")->tamano_interior = {900, 600};
    guardar_tamano_ventana(*app);
    EXPECT_EQ(app->estado<EstadoAjustes>().ajustes.bloquear_aun_envenenado()->ventana,
              (Par{900, 600}));
    EXPECT_EQ(mensajes(log::Nivel::warn, log::kObjetivoRaiz),
              std::vector<std::string>{
                  "no se pudo guardar el tamaño de la ventana: sin_carpeta_de_ajustes"});
}

}  // namespace
}  // namespace tirk
