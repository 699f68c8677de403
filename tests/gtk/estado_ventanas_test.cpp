/*
 * Checks how window states are turned into text and read back, and how a saved state is merged
 * with a live one, all on plain values with no window open. One case pins the exact text and reads
 * it back, two feed the reader damaged input, and the last picks fields by flag. Whole states are
 * compared, so a field that changes by mistake fails the case too.
 */
#include "plataforma/gtk/estado_ventanas.hpp"

#include <gtest/gtest.h>

#include "plataforma/armazon/complementos.hpp"

namespace tirk::gtk {
namespace {

TEST(EstadoVentanas, WrittenWithTwoSpacesInTheFileOrder) {
    EstadosVentanas e;
    // The six numbers all differ, so two of them swapped in the writer would show in the text.
    e["principal"] = EstadoVentana{1280, 800, -5, 10, 3, 4, true, true, false, false};
    EXPECT_EQ(escribir_estados(e),
              "{\n"
              "  \"principal\": {\n"
              "    \"width\": 1280,\n"
              "    \"height\": 800,\n"
              "    \"x\": -5,\n"
              "    \"y\": 10,\n"
              "    \"prev_x\": 3,\n"
              "    \"prev_y\": 4,\n"
              "    \"maximized\": true,\n"
              "    \"visible\": true,\n"
              "    \"decorated\": false,\n"
              "    \"fullscreen\": false\n"
              "  }\n"
              "}");
    EXPECT_EQ(leer_estados(escribir_estados(e)), e);
}

TEST(EstadoVentanas, DamagedFilesAndEntriesCountAsNothingSaved) {
    EXPECT_TRUE(leer_estados("").empty());
    EXPECT_TRUE(leer_estados("[1]").empty());
    EXPECT_TRUE(leer_estados("{\"a\":{\"x\":1},\"a\":{\"x\":2}}").empty());
    // One bad entry does not spoil its neighbours, while the repeated name above voids the whole
    // text. Here a negative width, a number for a boolean and a bare 3 each drop out, and "corta"
    // keeps the defaults for what it lacks.
    auto r = leer_estados(
        "{\"mala\":{\"width\":-1},\"tipo\":{\"maximized\":1},\"corta\":{\"x\":7},\"nada\":3}");
    ASSERT_EQ(r.size(), 1u);
    EstadoVentana corta;
    corta.x = 7;
    EXPECT_EQ(r.at("corta"), corta);
}

TEST(EstadoVentanas, AnEntryIsAnObjectAndNothingElse) {
    // An array of the fields in file order, or a null, is a damaged entry too.
    auto r = leer_estados(
        "{\"arreglo\":[100,200],\"nulo\":null,\"texto\":\"x\",\"vacia\":{},"
        "\"nulo_dentro\":{\"x\":null},\"otra\":{\"z\":1,\"y\":-2}}");
    // Unknown keys such as "z" are passed over, but a known field holding null drops its entry.
    EstadoVentana otra;
    otra.y = -2;
    EXPECT_EQ(r, (EstadosVentanas{{"vacia", EstadoVentana{}}, {"otra", otra}}));
}

TEST(EstadoVentanas, OnlyTrackedPropertiesAreTakenFromTheWindow) {
    const EstadoVentana guardado{100, 200, 1, 2, 3, 4, false, true, true, false};
    const EstadoVentana actual{900, 800, 50, 60, 70, 80, true, false, false, true};
    // Position, maximized and full screen: the program's flags.
    const auto r = mezclar(
        guardado, actual,
        armazon::kEstadoPosicion | armazon::kEstadoMaximizada | armazon::kEstadoPantallaCompleta);
    // The position flag brings prev_x and prev_y along with x and y; the size stays 100 by 200.
    EXPECT_EQ(r, (EstadoVentana{100, 200, 50, 60, 70, 80, true, true, true, true}));
    EXPECT_EQ(mezclar(guardado, actual, 0), guardado);
    EXPECT_EQ(mezclar(guardado, actual, 0x3f), actual);
}

}  // namespace
}  // namespace tirk::gtk
