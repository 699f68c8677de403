/*
 * Checks the text format of the page bridge in both directions, with literal strings and no window
 * or web process. Calls go through leer_llamada, which splits them into address, command, headers
 * and a payload that is either JSON or a raw body. Replies and events go the other way, through
 * codificar_respuesta, texto_evento and texto_evento_ordenado. The cases share no state, so their
 * order does not matter.
 */
#include "plataforma/gtk/puente.hpp"

#include <gtest/gtest.h>

#include "comun/json.hpp"

namespace tirk::gtk::puente {
namespace {

// An absent header becomes "(ninguna)", so a failed lookup shows up as a readable mismatch; a
// header present but empty would give "".
std::string texto_de(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(ninguna)";
}

TEST(PuenteLlamada, JsonArgumentsKeepTheTopDocumentAddressAndTheirHeaders) {
    auto m = leer_llamada("armazon://localhost/index.html?x=1", "tirk_arrastre_bytes",
                          R"({"n":[1,2]})", R"({"X-Tirk-Clave":"k\u00e9","x-tirk-error":"e"})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->direccion, "armazon://localhost/index.html?x=1");
    EXPECT_EQ(m->comando, "tirk_arrastre_bytes");
    // Asserted before std::get, which throws when the variant holds the other alternative.
    ASSERT_TRUE(std::holds_alternative<armazon::Json>(m->carga));
    EXPECT_EQ(std::get<armazon::Json>(m->carga), (armazon::Json{{"n", {1, 2}}}));
    // The raw string hands the parser a JSON escape; U+00E9 must come out as the two UTF-8 bytes
    // C3 A9.
    EXPECT_EQ(texto_de(m->cabeceras.obtener("x-tirk-clave")), "k\xC3\xA9");
    EXPECT_EQ(texto_de(m->cabeceras.obtener("X-TIRK-ERROR")), "e");
}

TEST(PuenteLlamada, RawBodyWithHeadersFoundWithoutCase) {
    // "AQID+g==" is the bytes 1, 2, 3, 250.
    auto m = leer_llamada("https://app.tirk.chat/t", "tirk_acceso_trozo", R"(b{"b":"AQID+g=="})",
                          R"({"X-Tirk-Clave":"k\u00e9"})");
    ASSERT_TRUE(m) << m.error();
    const auto* cuerpo = std::get_if<armazon::CuerpoCrudo>(&m->carga);
    ASSERT_NE(cuerpo, nullptr);
    EXPECT_EQ(cuerpo->bytes, (std::vector<std::uint8_t>{1, 2, 3, 250}));
    EXPECT_EQ(texto_de(m->cabeceras.obtener("x-tirk-clave")), "k\xC3\xA9");
}

// The leading b is what marks a raw body: the same object without it would be ordinary JSON
// arguments.
TEST(PuenteLlamada, EmptyRawBodyIsABodyNotArguments) {
    auto m = leer_llamada("armazon://localhost/", "x", R"(b{"b":""})", "{}");
    ASSERT_TRUE(m) << m.error();
    ASSERT_TRUE(std::holds_alternative<armazon::CuerpoCrudo>(m->carga));
    EXPECT_TRUE(std::get<armazon::CuerpoCrudo>(m->carga).bytes.empty());
}

TEST(PuenteLlamada, ArgumentsAreAnyJsonValue) {
    auto m = leer_llamada("armazon://localhost/", "x", R"([1,"dos"])", "{}");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(std::get<armazon::Json>(m->carga), (armazon::Json{1, "dos"}));
}

// The repeats are not adjacent: 0.2 gives way to 0.7 and "uno" to "tres", while the key between
// them survives.
TEST(PuenteLlamada, AKeyGivenTwiceCountsWithItsLastOccurrence) {
    auto m = leer_llamada("armazon://localhost/", "tirk_vidrio",
                          R"({"intensidad":0.2,"activo":true,"intensidad":0.7})",
                          R"({"x-tirk-clave":"uno","x-tirk-error":"e","x-tirk-clave":"tres"})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(std::get<armazon::Json>(m->carga),
              (armazon::Json{{"activo", true}, {"intensidad", 0.7}}));
    EXPECT_EQ(texto_de(m->cabeceras.obtener("x-tirk-clave")), "tres");
}

TEST(PuenteLlamada, DamagedPartsAreRefused) {
    // Each row pairs one damaged text with a well-formed "{}", so a refusal can only come from the
    // damaged one.
    struct Caso {
        const char* argumentos;
        const char* cabeceras;
    };
    const Caso casos[] = {
        {"", "{}"},                     // empty arguments
        {"undefined", "{}"},            // what a function turns into
        {"{} {}", "{}"},                // more after the value
        {R"(b{"b":7})", "{}"},          // body not a text
        {R"(b{"h":{}})", "{}"},         // no body
        {R"(b{"b":"","h":{}})", "{}"},  // headers inside the body, not beside it
        {R"(b{"b":"","h":[]})", "{}"},
        {"b[1]", "{}"},
        {R"(b[""])", "{}"},  // a body's fields as an array
        {R"(b{"b":"","h":null})", "{}"},
        {R"(b{"b":"A"})", "{}"},  // not base64
        {"{}", ""},               // headers missing
        {"{}", "[]"},
        {"{}", "null"},
        {"{}", R"({"k":1})"},  // a header that is not a text
        {"{}", "{"},
    };
    for (const auto& c : casos) {
        auto m = leer_llamada("armazon://localhost/", "x", c.argumentos, c.cabeceras);
        // Stops at the first row accepted by mistake and prints both texts, since error() has a
        // meaning only after a refusal.
        ASSERT_FALSE(m) << c.argumentos << " / " << c.cabeceras;
        EXPECT_EQ(m.error(), "invalid IPC message");
    }
}

// The first character tells the kind: j for JSON, b for base64 bytes, e for an error, whose text
// follows unquoted.
TEST(PuenteRespuesta, EachKindHasItsMark) {
    // Given as b then a, the keys come out sorted.
    EXPECT_EQ(codificar_respuesta(armazon::Json{{"b", 1}, {"a", "x"}}), "j{\"a\":\"x\",\"b\":1}");
    EXPECT_EQ(codificar_respuesta(armazon::Json(nullptr)), "jnull");
    EXPECT_EQ(codificar_respuesta(std::vector<std::uint8_t>{1, 2, 3, 250}), "bAQID+g==");
    // No bytes leaves the mark alone, distinct from the "jnull" of a null result.
    EXPECT_EQ(codificar_respuesta(std::vector<std::uint8_t>{}), "b");
    EXPECT_EQ(codificar_respuesta(armazon::ErrorRespuesta{"Command x not allowed by ACL"}),
              "eCommand x not allowed by ACL");
}

TEST(PuenteEvento, TheEventItsListenersAndItsPayloadAsOneJsonText) {
    const std::string s =
        texto_evento("tirk:navegar", armazon::Json{{"ruta", "</script>\"\\\u2028"}}, {3, 9});
    // Parsed back rather than compared as text, so the encoder may escape the awkward characters
    // in any way that decodes to the same payload.
    auto evento = json::leer(s);
    ASSERT_TRUE(evento) << s;
    EXPECT_EQ(*evento, (json::Valor{{"event", "tirk:navegar"},
                                    {"ids", {3, 9}},
                                    {"payload", {{"ruta", "</script>\"\\\u2028"}}}}));
}

// A payload whose key order the contract fixes reaches the page in that order, not sorted.
TEST(PuenteEvento, AnOrderedPayloadKeepsItsKeyOrder) {
    // Insertion order is the expected order here; sorting would put "clave" first.
    armazon::JsonOrdenado carga = armazon::JsonOrdenado::object();
    carga["id"] = "x";
    carga["tipo"] = "leido";
    carga["clave"] = "zd";
    // Compared as text, because equality of sorted JSON values would not notice a change in key
    // order.
    EXPECT_EQ(
        texto_evento_ordenado("tirk:aviso-accion", carga, {1}),
        R"({"event":"tirk:aviso-accion","ids":[1],"payload":{"id":"x","tipo":"leido","clave":"zd"}})");
}

}  // namespace
}  // namespace tirk::gtk::puente
