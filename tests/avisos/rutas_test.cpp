#include "avisos/rutas.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tirk {
namespace {

struct CasoRuta {
    std::string ruta;
    bool aceptada;
};

TEST(ValidarRutaChat, AceptaORechazaCadaForma) {
    const std::string kPrefijo = "/t/";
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

constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

Contexto contexto_bueno() {
    return Contexto{.org = "acme",
                    .canal = kUuid,
                    .mensaje = kUuid,
                    .raiz = std::nullopt,
                    .tipo = "dm",
                    .responder = true,
                    .reaccion = true};
}

TEST(ContextoValido, CadaCampoPorSuForma) {
    struct Caso {
        const char* que;
        void (*cambiar)(Contexto&);
        bool valido;
    };
    const Caso casos[] = {
        {"bueno", [](Contexto&) {}, true},
        {"org de 1", [](Contexto& c) { c.org = "a"; }, false},
        {"org de 2", [](Contexto& c) { c.org = "a1"; }, true},
        {"org de 50", [](Contexto& c) { c.org = std::string(50, 'a'); }, true},
        {"org de 51", [](Contexto& c) { c.org = std::string(51, 'a'); }, false},
        {"org con guion al inicio", [](Contexto& c) { c.org = "-acme"; }, false},
        {"org con guion al final", [](Contexto& c) { c.org = "acme-"; }, true},
        {"org que empieza por cifra", [](Contexto& c) { c.org = "9acme"; }, true},
        {"org con mayuscula", [](Contexto& c) { c.org = "Acme"; }, false},
        {"org con guion bajo", [](Contexto& c) { c.org = "ac_me"; }, false},
        {"canal en mayusculas",
         [](Contexto& c) { c.canal = "0F8FAD5B-D9CB-469F-A165-70867728950E"; }, true},
        {"canal de 35", [](Contexto& c) { c.canal.pop_back(); }, false},
        {"canal de 37", [](Contexto& c) { c.canal += "a"; }, false},
        {"canal con guion fuera de sitio",
         [](Contexto& c) { c.canal = "0f8fad5bd-9cb-469f-a165-70867728950e"; }, false},
        {"canal con letra no hexadecimal",
         [](Contexto& c) { c.canal = "0f8fad5b-d9cb-469f-a165-70867728950g"; }, false},
        {"mensaje malo", [](Contexto& c) { c.mensaje = "x"; }, false},
        {"raiz buena", [](Contexto& c) { c.raiz = kUuid; }, true},
        {"raiz vacia", [](Contexto& c) { c.raiz = ""; }, false},
        {"raiz mala", [](Contexto& c) { c.raiz = "abc"; }, false},
        {"tipo group", [](Contexto& c) { c.tipo = "group"; }, true},
        {"tipo public", [](Contexto& c) { c.tipo = "public"; }, true},
        {"tipo private", [](Contexto& c) { c.tipo = "private"; }, true},
        {"tipo Public", [](Contexto& c) { c.tipo = "Public"; }, false},
        {"tipo vacio", [](Contexto& c) { c.tipo = ""; }, false},
        {"sin permisos", [](Contexto& c) { c.responder = c.reaccion = false; }, true},
    };
    for (const auto& caso : casos) {
        Contexto c = contexto_bueno();
        caso.cambiar(c);
        EXPECT_EQ(contexto_valido(c), caso.valido) << caso.que;
    }
}

}  // namespace
}  // namespace tirk
