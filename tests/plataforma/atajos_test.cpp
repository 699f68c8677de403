/*
 * Checks that shortcut text is parsed strictly and that the parsed value prints as a GTK
 * accelerator while still holding the text it came from.
 */
#include <gtest/gtest.h>

#include "plataforma/armazon/complementos.hpp"

namespace tirk::armazon {
namespace {

TEST(AtajosGtk, TextoComprobadoAAcelerador) {
    // F01 prints as F1, yet texto keeps the zero, so the accelerator is rebuilt from parsed parts.
    const std::pair<const char*, const char*> casos[] = {
        {"Control+Alt+Z", "<Control><Alt>z"}, {"Alt+Super+Space", "<Alt><Super>space"},
        {"Control+F01", "<Control>F1"},       {"Control+Shift+Super+7", "<Control><Shift><Super>7"},
        {"Super+F12", "<Super>F12"},
    };
    for (const auto& [texto, acelerador] : casos) {
        auto a = analizar_atajo_gtk(texto);
        ASSERT_TRUE(a) << texto << ": " << a.error();
        EXPECT_EQ(acelerador_gtk(*a), acelerador);
        EXPECT_EQ(a->texto, texto);
    }
    for (const char* malo : {"Control+Control+Z", "Control+", "Ctrl+Z", "Control+Tab", "Alt+F0",
                             "Alt+F25", "Control+z"}) {
        EXPECT_FALSE(analizar_atajo_gtk(malo)) << malo;
    }
}

}  // namespace
}  // namespace tirk::armazon
