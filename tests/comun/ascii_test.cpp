// Letter case of protocol names: ASCII letters only, whatever the locale.

#include "comun/ascii.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <map>

namespace tirk::ascii {
namespace {

TEST(Ascii, SoloCambianLasLetrasAscii) {
    // GTK sets the user's locale; a Latin-1 one would lower "\xC9" ("É") with <cctype>.
    std::setlocale(LC_ALL, "");
    EXPECT_EQ(en_minusculas("HTTPS://Ünï.EXAMPLE/\xC9_Z[`"), "https://Ünï.example/\xC9_z[`");
    EXPECT_EQ(en_mayusculas("tirk://a-z_é"), "TIRK://A-Z_é");
    EXPECT_TRUE(iguales_sin_caso("Content-TYPE", "content-type"));
    EXPECT_FALSE(iguales_sin_caso("content-type", "content-typ"));
    EXPECT_FALSE(iguales_sin_caso("\xC9", "\xE9"));
    // "[" and "`" sit between the upper and lower letters: a compare without case sees "z".
    EXPECT_FALSE(iguales_sin_caso("Z", "["));
}

TEST(Ascii, ElOrdenSinCasoEsElDeLosBytesEnMinusculas) {
    // '_' (0x5F) falls between 'Z' and 'a': lowered first, "Z" sorts after it; bytes past ASCII
    // sort after every ASCII byte, as unsigned values.
    std::map<std::string, int,
             decltype([](std::string_view a, std::string_view b) { return menor_sin_caso(a, b); })>
        claves{{"b", 1}, {"_", 2}, {"Z", 3}, {"\xC3\xA9", 4}, {"A", 5}, {"ab", 6}};
    std::vector<int> orden;
    for (const auto& [clave, n] : claves) orden.push_back(n);
    EXPECT_EQ(orden, (std::vector<int>{2, 5, 6, 1, 3, 4}));
    EXPECT_FALSE(menor_sin_caso("ABC", "abc"));
    EXPECT_FALSE(menor_sin_caso("abc", "ABC"));
}

static_assert(minuscula('Q') == 'q' && mayuscula('q') == 'Q' && minuscula('@') == '@');

}  // namespace
}  // namespace tirk::ascii
