/*
 * Sends JSON arguments to the quick-access settings command of an application on the headless back
 * end and compares its answer with the settings held in memory and the file on disk. A refused
 * change must leave the defaults in memory and no file; an accepted one must show in the answer,
 * in memory and on disk. The fixture supplies a reader for memory and the path of the file, and
 * each case starts from a freshly built application.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/acceso/banco.hpp"

namespace tirk::acceso::prueba {
namespace {

using armazon::Json;

class AjustesAcceso : public BancoAcceso {
  protected:
    // Returns a copy made while the lock is held, so it stays as it was when later calls change
    // the settings. The lock's result is dereferenced unchecked: the settings must not be
    // poisoned.
    AjustesAccesoGuardados en_memoria() {
        return (*app->estado<EstadoAjustes>().ajustes.bloquear())->acceso_rapido;
    }
    std::filesystem::path archivo() { return carpeta.ruta() / kIdentificador / kArchivoAjustes; }
};

TEST_F(AjustesAcceso, RechazosDeCambiosSinEscribirNada) {
    // One bad member refuses the whole object, even beside a valid `atajo`. `tope_elegido` is a
    // stored field, yet a caller may not send it. 2.0 is refused like 2.5: the JSON number must be
    // an integer, not merely have a whole value.
    const std::pair<Json, std::string_view> casos[] = {
        {Json::array(), "cambios_no_validos"},
        {Json("x"), "cambios_no_validos"},
        {Json{{"tamano_panel", Json::array({1, 2})}}, "campo_desconocido"},
        {Json{{"atajo", "Control+Alt+K"}, {"tope_elegido", true}}, "campo_desconocido"},
        // Keys in byte order: "atajo" is refused before the unknown key after it.
        {Json{{"atajo", 5}, {"zzz", 1}}, "atajo_no_valido"},
        {Json{{"atajo", "Control+Shift+a"}}, "tecla"},
        {Json{{"atajo", "Shift+A"}}, "sin_modificador"},
        {Json{{"atajo", "Super+Q"}}, "reservado"},
        // A valid key padded with zeros to a mebibyte: stored, it would outgrow the file's reader.
        {Json{{"atajo", "Control+F" + std::string(1024 * 1024, '0') + "1"}}, "tecla"},
        {Json{{"tope_barra", 6}}, "tope_no_valido"},
        {Json{{"tope_barra", -1}}, "tope_no_valido"},
        {Json{{"tope_barra", 2.5}}, "tope_no_valido"},
        {Json{{"tope_barra", 2.0}}, "tope_no_valido"},
        {Json{{"tope_barra", "2"}}, "tope_no_valido"},
        {Json{{"propuesta_descartada", 1}}, "propuesta_no_valida"},
        {Json{{"pista_bandeja_vista", nullptr}}, "pista_no_valida"},
    };
    for (const auto& [cambios, codigo] : casos) {
        auto l = invocar_ajustes(Json{{"cambios", cambios}});
        EXPECT_EQ(l.error(), std::string(codigo)) << cambios.dump();
    }
    EXPECT_FALSE(std::filesystem::exists(archivo()));
    EXPECT_EQ(en_memoria(), AjustesAccesoGuardados{});
}

TEST_F(AjustesAcceso, RespuestaYEscritura) {
    // No change: the current settings, nothing written.
    for (const Json& argumentos : {Json::object(), Json{{"cambios", nullptr}}}) {
        auto l = invocar_ajustes(argumentos);
        ASSERT_TRUE(l.valor()) << l.error().value_or("");
        EXPECT_EQ(*l.valor(), (Json{{"atajo", "Control+Alt+Z"},
                                    {"atajo_error", nullptr},
                                    {"ocultos", 0},
                                    {"plataforma", "windows"},
                                    {"propuesta_descartada", false},
                                    {"tirk_oculto", false},
                                    {"tope_barra", 5}}));
    }
    EXPECT_FALSE(std::filesystem::exists(archivo()));
    // With the flag up, the default cap of 5 is answered as 3. The flag stays up for the rest of
    // the case, and an explicit cap of 0 still comes back as 0.
    estado().tope_reducido = true;
    EXPECT_EQ(invocar_ajustes(Json::object()).valor()->at("tope_barra"), 3);

    ASSERT_TRUE(armazon::ConstructorVentana(*app, std::string(etiqueta::kPanel),
                                            armazon::PaginaLocal{"index.html"})
                    .construir());
    // Modifiers are put in a fixed order before being answered and saved: "Super+Alt+Space"
    // becomes "Alt+Super+Space" in both places.
    auto l = invocar_ajustes(Json{{"cambios",
                                   {{"atajo", "Super+Alt+Space"},
                                    {"tope_barra", 0},
                                    {"propuesta_descartada", true},
                                    {"pista_bandeja_vista", true}}}},
                             etiqueta::kPanel);
    ASSERT_TRUE(l.valor()) << l.error().value_or("");
    EXPECT_EQ(l.valor()->at("atajo"), "Alt+Super+Space");
    EXPECT_EQ(l.valor()->at("tope_barra"), 0);
    EXPECT_EQ(l.valor()->at("propuesta_descartada"), true);
    const auto guardados = en_memoria();
    // Not part of the request: sending `tope_barra` raises it, which lets a chosen 0 be told from
    // a cap nobody chose.
    EXPECT_TRUE(guardados.tope_elegido);
    EXPECT_TRUE(guardados.pista_bandeja_vista);
    ASSERT_TRUE(std::filesystem::exists(archivo()));
    std::ifstream f(archivo());
    const std::string texto((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(texto.find("Alt+Super+Space"), std::string::npos);

    ASSERT_TRUE(
        armazon::ConstructorVentana(*app, "otra", armazon::PaginaLocal{"index.html"}).construir());
    EXPECT_EQ(invocar_ajustes(Json::object(), "otra").error(), "ventana_no_valida");
}

TEST_F(AjustesAcceso, UnGuardadoFallidoDejaLoAnterior) {
    // A directory standing at the file's own path makes the save fail. Memory must then keep the
    // old shortcut, or the running program and the disk would disagree until the next start.
    std::filesystem::create_directories(carpeta.ruta() / kIdentificador / kArchivoAjustes);
    auto l = invocar_ajustes(Json{{"cambios", {{"atajo", "Control+Alt+K"}}}});
    ASSERT_TRUE(l.error());
    EXPECT_EQ(en_memoria(), AjustesAccesoGuardados{});
    EXPECT_EQ(invocar_ajustes(Json::object()).valor()->at("atajo"), "Control+Alt+Z");
}

}  // namespace
}  // namespace tirk::acceso::prueba
