/*
 * Runs validar_ruta_chat over a table of paths: an accepted one must come back unchanged, byte for
 * byte, and every refusal must give the same error text.
 */
#include "contrato/rutas.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tirk {
namespace {

// Owns its text as a std::string, because some rows are built by concatenation and one holds a
// zero byte that needs an explicit length.
struct CasoRuta {
    std::string ruta;
    bool aceptada;
};

TEST(ValidarRutaChat, AceptaORechazaCadaForma) {
    const std::string kPrefijo = "/t/";
    // ".." is refused even inside a name, while ":/" passes and only "://" fails. Some literals
    // are split before "b" because a hex escape takes every hex digit after it, and "b" is one.
    const CasoRuta casos[] = {
        {"/t/", true},
        {"/t", false},
        {"t/x", false},
        {"", false},
        {"/T/acme", false},
        {"x/t/acme", false},
        {kPrefijo + std::string(509, 'a'), true},   // 512 bytes
        {kPrefijo + std::string(510, 'a'), false},  // 513 bytes
        {"/t/a/../b", false},
        {"/t/a..b", false},
        {"/t/x://y", false},
        {"/t/x:/y", true},
        {"/t/a\\b", false},
        {"/t/a\tb", false},
        {"/t/a\nb", false},
        {"/t/a\x7f"
         "b",
         false},
        {"/t/a\xc2\x85"
         "b",
         false},  // U+0085
        {"/t/a\xc2\x9f"
         "b",
         false},  // U+009F
        {"/t/a\xc2\xa0"
         "b",
         true},  // U+00A0, first character past the C1 block
        {std::string("/t/a\0b", 6), false},
        {"/t/acme/c/X?ancla=1#y", true},
        {"/t/acme/c/con espacio", true},
        {"/t/caf\xc3\xa9", true},       // é
        {"/t/%2e%2e/x", true},          // escapes are not decoded
        {"/t/\xff", false},             // not UTF-8
        {"/t/\xc3", false},             // cut sequence
        {"/t/\xe0\x80\xaf", false},     // overlong "/"
        {"/t/\xed\xa0\x80", false},     // surrogate
        {"/t/\xf0\x9f\x91\x8d", true},  // emoji
    };
    for (const auto& c : casos) {
        const auto r = validar_ruta_chat(c.ruta);
        EXPECT_EQ(r.has_value(), c.aceptada) << "ruta: " << c.ruta;
        if (r) {
            EXPECT_EQ(*r, c.ruta);
        } else {
            EXPECT_EQ(r.error(), "destino_no_valido");
        }
    }
}

}  // namespace
}  // namespace tirk
