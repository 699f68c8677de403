// The restart asked by the page: when it is refused, what "reanudar.json" holds byte for byte,
// and that a restart answers nothing.

#include <gtest/gtest.h>

#include <fstream>

#include "comandos/propios.hpp"
#include "descargas/gestor.hpp"
#include "programa/reanudar.hpp"
#include "tests/comandos/banco.hpp"

namespace tirk {
namespace {

using armazon::Json;

constexpr std::string_view kCanal = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
// Expected records are compared byte for byte, so the command has to write exactly
// 1'700'000'600'000: ten minutes after the fixed instant 1'700'000'000'000.
constexpr std::uint64_t kHasta = 1'700'000'000'000 + 600'000;

// Opened as binary so that no line-ending translation hides a difference. A missing file reads as
// an empty string, which fails the comparison instead of throwing.
std::string leer(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// One call and all its visible effects. `error` and `reinicia` exclude each other in the table: a
// refused call answers with the error and leaves no file, and a restart answers nothing.
struct Caso {
    std::string_view que;
    Json argumentos;
    std::optional<EstadoDescarga> descarga;  // one entry in the list
    bool reinicia;
    std::optional<std::string> error;
    std::optional<std::string> registro;  // "reanudar.json"; none: no file
};

class Reiniciar : public prueba::BancoPropios {
  protected:
    // Plays the call; a restart ends the call without an answer, as the process would end.
    memoria::Llamado reiniciar(const Json& argumentos, bool& reinicio) {
        reinicio = false;
        try {
            return invocar("principal", "tirk_reiniciar", argumentos);
        } catch (const memoria::Reinicio&) {
            // The result of `invocar` is lost when it throws, so an empty `Llamado` goes back
            // instead. Callers should read an error from it only when `reinicio` stayed false.
            reinicio = true;
            return {};
        }
    }
};

// A missing or null `motivo` acts as `manual`, and the name is case-sensitive. `auto` is refused
// while a download is running or queued, but not for a completed one; `manual` goes ahead
// regardless. `auto` always leaves a record, `manual` only when a route was given, even a refused
// one, which is then saved as null. Missing `visible` and `foco` count as true, and hidden forces
// focus off.
TEST_F(Reiniciar, MotivoDescargasYRegistroDeReanudacion) {
    const std::string ruta = "/t/acme/c/" + std::string(kCanal);
    // `ruta_json` is raw JSON, quotes included. The key order and the lack of spaces are part of
    // what is checked.
    const auto registro = [](std::string ruta_json, bool visible, bool foco) {
        return R"({"ruta":)" + ruta_json + R"(,"visible":)" + (visible ? "true" : "false") +
               R"(,"foco":)" + (foco ? "true" : "false") + R"(,"hasta":)" + std::to_string(kHasta) +
               R"(,"app_previa":null})";
    };
    const Caso casos[] = {
        {"auto con ruta y oculta", Json{{"motivo", "auto"}, {"ruta", ruta}, {"visible", false}},
         std::nullopt, true, std::nullopt, registro("\"" + ruta + "\"", false, false)},
        {"auto sin ruta", Json{{"motivo", "auto"}}, EstadoDescarga::Completada, true, std::nullopt,
         registro("null", true, true)},
        {"manual sin ruta", Json{{"motivo", "manual"}}, std::nullopt, true, std::nullopt,
         std::nullopt},
        {"sin argumentos", Json::object(), std::nullopt, true, std::nullopt, std::nullopt},
        {"todo nulo",
         Json{{"motivo", nullptr}, {"visible", nullptr}, {"foco", nullptr}, {"ruta", nullptr}},
         std::nullopt, true, std::nullopt, std::nullopt},
        {"manual con ruta que sale", Json{{"ruta", "/t/acme/../../x"}}, std::nullopt, true,
         std::nullopt, registro("null", true, true)},
        {"oculta y con foco", Json{{"motivo", "auto"}, {"visible", false}, {"foco", true}},
         std::nullopt, true, std::nullopt, registro("null", false, false)},
        {"visible sin foco", Json{{"motivo", "auto"}, {"foco", false}}, std::nullopt, true,
         std::nullopt, registro("null", true, false)},
        {"Auto", Json{{"motivo", "Auto"}}, std::nullopt, false, "motivo_desconocido", std::nullopt},
        {"auto descargando", Json{{"motivo", "auto"}}, EstadoDescarga::Descargando, false,
         "ocupada", std::nullopt},
        {"auto en cola", Json{{"motivo", "auto"}}, EstadoDescarga::EnCola, false, "ocupada",
         std::nullopt},
        {"manual descargando", Json{{"motivo", "manual"}}, EstadoDescarga::Descargando, true,
         std::nullopt, std::nullopt},
        {"foco mal tipado", Json{{"motivo", "auto"}, {"foco", "si"}}, std::nullopt, false,
         R"(invalid args `foco` for command `tirk_reiniciar`: invalid type: string "si", )"
         "expected a boolean",
         std::nullopt},
    };
    for (const auto& c : casos) {
        // A new engine for each case, since `reiniciado()` must start out false: refused cases
        // come after ones that did restart.
        motor = std::make_shared<memoria::Motor>();
        construir_propios();
        ventana("principal");
        // The command takes the download manager as managed state, so it has to be registered
        // before the call.
        ASSERT_TRUE(app->gestionar<GestorDescargas>());
        if (c.descarga) {
            Descarga d;
            d.id = "d1";
            d.estado = *c.descarga;
            // The lock is held by a temporary and ends with this statement, before the command
            // looks at the list.
            app->estado<GestorDescargas>().lista.bloquear().value()->push_back(std::move(d));
        }
        const auto archivo = carpeta_app() / "reanudar.json";
        // Otherwise a record left by an earlier case could pass for one written by this call, or
        // break a case that expects none.
        std::filesystem::remove(archivo);
        bool reinicio = false;
        auto l = reiniciar(c.argumentos, reinicio);
        EXPECT_EQ(reinicio, c.reinicia) << c.que;
        // Checked apart from the caught exception, so the engine's own flag and the way the call
        // ended have to agree.
        EXPECT_EQ(motor->reiniciado(), c.reinicia) << c.que;
        if (c.error) {
            EXPECT_EQ(error_de(l), *c.error) << c.que;
        } else {
            EXPECT_FALSE(l.respondido()) << c.que;
        }
        if (c.registro) {
            EXPECT_EQ(leer(archivo), *c.registro) << c.que;
        } else {
            EXPECT_FALSE(std::filesystem::exists(archivo)) << c.que;
        }
    }
}

TEST_F(Reiniciar, LasNegativasYElReinicioQuedanEnElRegistro) {
    construir_propios();
    ventana("principal");
    ASSERT_TRUE(app->gestionar<GestorDescargas>());
    // The list is empty but poisoned, and `auto` treats that as busy. An unknown motive is still
    // reported as such, and `manual` restarts all the same.
    app->estado<GestorDescargas>().lista.envenenar_para_prueba();
    bool reinicio = false;
    EXPECT_EQ(error_de(reiniciar(Json{{"motivo", "auto"}}, reinicio)), "ocupada");
    EXPECT_EQ(error_de(reiniciar(Json{{"motivo", "ya"}}, reinicio)), "motivo_desconocido");
    (void)reiniciar(Json{{"motivo", "manual"}}, reinicio);
    EXPECT_TRUE(reinicio);
    // The whole list is compared, so each of the three calls logs exactly one message, in call
    // order.
    EXPECT_EQ(registros->mensajes(),
              (std::vector<std::string>{"reinicio: no ahora (ocupada)",
                                        "reinicio: no ahora (motivo_desconocido)",
                                        "reinicio: a mano para aplicar la actualización"}));
}

// `auto` restarts only if the place to return to could be saved. `manual` also tries, because a
// route was given, but restarts even though saving fails.
TEST_F(Reiniciar, SinCarpetaDeDatosElAutomaticoNoReiniciaYElManualSi) {
    construir_propios(/*carpeta_datos=*/false);
    ventana("principal");
    ASSERT_TRUE(app->gestionar<GestorDescargas>());
    bool reinicio = false;
    EXPECT_EQ(error_de(reiniciar(Json{{"motivo", "auto"}}, reinicio)), "no_se_guardo");
    EXPECT_FALSE(reinicio);
    auto l = reiniciar(Json{{"motivo", "manual"}, {"ruta", "/t/acme"}}, reinicio);
    EXPECT_TRUE(reinicio);
    EXPECT_FALSE(l.respondido());
    const auto mensajes = registros->mensajes();
    // Guards the indexing below. The message in the middle is counted but its text is left open.
    ASSERT_EQ(mensajes.size(), 3u);
    EXPECT_EQ(mensajes[0], "reinicio: no se pudo guardar adónde volver: unknown path");
    EXPECT_EQ(mensajes[2], "reinicio: a mano para aplicar la actualización");
}

TEST_F(Reiniciar, SinGestorDeDescargasElShellLoRechaza) {
    construir_propios();
    ventana("principal");
    // Called through `invocar` directly, as no restart is expected. The refusal comes from
    // resolving the `gestor` argument, so even `manual` does not get through.
    EXPECT_EQ(error_de(invocar("principal", "tirk_reiniciar", Json{{"motivo", "manual"}})),
              "state not managed for field `gestor` on command `tirk_reiniciar`");
    EXPECT_FALSE(motor->reiniciado());
}

// A quote inside the route is escaped, and `app_previa` is written as null rather than left out.
TEST(Reanudar, TextoCompactoEnSuOrden) {
    EXPECT_EQ(texto_reanudar(Reanudar{"/t/a\"b", false, false, 5}),
              R"({"ruta":"/t/a\"b","visible":false,"foco":false,"hasta":5,"app_previa":null})");
}

}  // namespace
}  // namespace tirk
