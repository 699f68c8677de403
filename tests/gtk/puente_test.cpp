#include "plataforma/gtk/puente.hpp"

#include <gtest/gtest.h>

#include "comun/json.hpp"

namespace tirk::gtk::puente {
namespace {

TEST(PuenteMensaje, JsonArgumentsKeepThePageAndTheTopDocumentAddress) {
    auto m =
        leer_mensaje("k3.x9\narmazon://localhost/index.html?x=1\n7\ntirk_version\n{\"n\":[1,2]}");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->pagina, "k3.x9");
    EXPECT_EQ(m->direccion, "armazon://localhost/index.html?x=1");
    EXPECT_EQ(m->id, "7");
    EXPECT_EQ(m->comando, "tirk_version");
    ASSERT_TRUE(std::holds_alternative<armazon::Json>(m->carga));
    EXPECT_EQ(std::get<armazon::Json>(m->carga), (armazon::Json{{"n", {1, 2}}}));
}

TEST(PuenteMensaje, RawBodyWithHeadersFoundWithoutCase) {
    // "AQID+g==" is the bytes 1, 2, 3, 250.
    auto m = leer_mensaje(
        "p\nhttps://app.tirk.chat/t\n3\ntirk_acceso_trozo\nb{\"b\":\"AQID+g==\","
        "\"h\":{\"X-Tirk-Clave\":\"k\\u00e9\"}}");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->comando, "tirk_acceso_trozo");
    const auto* cuerpo = std::get_if<armazon::CuerpoCrudo>(&m->carga);
    ASSERT_NE(cuerpo, nullptr);
    EXPECT_EQ(cuerpo->bytes, (std::vector<std::uint8_t>{1, 2, 3, 250}));
    auto clave = cuerpo->cabeceras.obtener("x-tirk-clave");
    ASSERT_TRUE(clave);
    EXPECT_EQ(std::string(clave->begin(), clave->end()), "k\xC3\xA9");
}

TEST(PuenteMensaje, EmptyRawBodyIsABodyNotArguments) {
    auto m = leer_mensaje("p\narmazon://localhost/\n1\nx\nb{\"b\":\"\",\"h\":{}}");
    ASSERT_TRUE(m) << m.error();
    ASSERT_TRUE(std::holds_alternative<armazon::CuerpoCrudo>(m->carga));
    EXPECT_TRUE(std::get<armazon::CuerpoCrudo>(m->carga).bytes.empty());
}

TEST(PuenteMensaje, ArgumentsAreAnyJsonValue) {
    auto m = leer_mensaje("p\narmazon://localhost/\n2\nx\n[1,\"dos\"]");
    ASSERT_TRUE(m) << m.error();
    ASSERT_TRUE(std::holds_alternative<armazon::Json>(m->carga));
    EXPECT_EQ(std::get<armazon::Json>(m->carga), (armazon::Json{1, "dos"}));
}

TEST(PuenteMensaje, DamagedMessagesAreRefused) {
    const char* casos[] = {
        "",
        "p\narmazon://localhost/ sin saltos",
        "p\narmazon://localhost/\n1\nx",                     // no arguments part
        "armazon://localhost/\n1\nx\n{}",                    // no page
        "\narmazon://localhost/\n1\nx\n{}",                  // an empty page
        "p\narmazon://localhost/\n1\nx\n",                   // empty arguments
        "p\narmazon://localhost/\n1\nx\nundefined",          // what a function turns into
        "p\narmazon://localhost/\n1\nx\n{\"a\":1,\"a\":2}",  // a key given twice
        "p\narmazon://localhost/\n1\nx\n{} {}",              // more after the value
        "p\narmazon://localhost/\n1\nx\nb{\"b\":7}",         // body not a text
        "p\narmazon://localhost/\n1\nx\nb{\"h\":{}}",        // no body
        "p\narmazon://localhost/\n1\nx\nb{\"b\":\"\",\"h\":{\"k\":1}}",  // header not a text
        "p\narmazon://localhost/\n1\nx\nb{\"b\":\"\",\"h\":[]}",
        "p\narmazon://localhost/\n1\nx\nb[1]",
        "p\narmazon://localhost/\n1\nx\nb[\"\"]",  // a body's fields as an array
        "p\narmazon://localhost/\n1\nx\nb{\"b\":\"\",\"h\":null}",
        "p\narmazon://localhost/\n1\nx\nb{\"b\":\"\",\"b\":\"\"}",
        "!k3.x9",  // a greeting
    };
    for (const char* caso : casos) {
        EXPECT_FALSE(leer_mensaje(caso)) << caso;
    }
    // A refusal still finds its way back to the call when the id can be read.
    EXPECT_EQ(id_del_mensaje("p\narmazon://localhost/\n12\nx\n{"), "12");
    EXPECT_EQ(id_del_mensaje("p\narmazon://localhost/\n12"), "");
    EXPECT_EQ(id_del_mensaje(""), "");
}

TEST(PuenteMensaje, AGreetingNamesItsPageAndIsNoCall) {
    EXPECT_EQ(saludo("!k3.x9"), "k3.x9");
    for (const char* caso : {"", "!", "k3.x9", "!k3\narmazon://localhost/\n1\nx\n{}",
                             "k3\narmazon://localhost/\n1\nx\n{}"}) {
        EXPECT_FALSE(saludo(caso)) << caso;
    }
}

TEST(PuenteRespuesta, EachKindHasItsMark) {
    EXPECT_EQ(codificar_respuesta(armazon::Json{{"b", 1}, {"a", "x"}}), "j{\"a\":\"x\",\"b\":1}");
    EXPECT_EQ(codificar_respuesta(armazon::Json(nullptr)), "jnull");
    EXPECT_EQ(codificar_respuesta(std::vector<std::uint8_t>{1, 2, 3, 250}), "bAQID+g==");
    EXPECT_EQ(codificar_respuesta(std::vector<std::uint8_t>{}), "b");
    EXPECT_EQ(codificar_respuesta(armazon::ErrorRespuesta{"Command x not allowed by ACL"}),
              "eCommand x not allowed by ACL");
    // Its place in the window's series and the call's id go before it.
    EXPECT_EQ(respuesta_numerada(41, "7", "jnull"), "41\n7\njnull");
    EXPECT_EQ(respuesta_numerada(0, "", "einvalid IPC message"), "0\n\neinvalid IPC message");
}

TEST(PuenteEvento, NumberedAndOneStringLiteralHoldingTheEvent) {
    const std::string s =
        script_evento(42, "tirk:navegar", armazon::Json{{"ruta", "</script>\"\\\u2028"}}, {3, 9});
    const std::string inicio = "__armazonEvento(42,";
    const std::string fin = ");";
    ASSERT_TRUE(s.starts_with(inicio)) << s;
    ASSERT_TRUE(s.ends_with(fin)) << s;
    // The literal is a JSON string; what the page parses out of it is the event.
    auto literal = json::leer(s.substr(inicio.size(), s.size() - inicio.size() - fin.size()));
    ASSERT_TRUE(literal && literal->is_string());
    auto evento = json::leer(literal->get<std::string>());
    ASSERT_TRUE(evento);
    EXPECT_EQ(*evento, (json::Valor{{"event", "tirk:navegar"},
                                    {"ids", {3, 9}},
                                    {"payload", {{"ruta", "</script>\"\\\u2028"}}}}));
}

// A payload whose key order the contract fixes reaches the page in that order, not sorted.
TEST(PuenteEvento, AnOrderedPayloadKeepsItsKeyOrder) {
    armazon::JsonOrdenado carga = armazon::JsonOrdenado::object();
    carga["id"] = "x";
    carga["tipo"] = "leido";
    carga["clave"] = "zd";
    const std::string s = script_evento_ordenado(7, "tirk:aviso-accion", carga, {1});
    const std::string inicio = "__armazonEvento(7,";
    ASSERT_TRUE(s.starts_with(inicio)) << s;
    auto literal = json::leer(s.substr(inicio.size(), s.size() - inicio.size() - 2));
    ASSERT_TRUE(literal && literal->is_string());
    EXPECT_EQ(literal->get<std::string>(),
              R"({"event":"tirk:aviso-accion","ids":[1],"payload":{"id":"x","tipo":"leido","clave":"zd"}})");
}

}  // namespace
}  // namespace tirk::gtk::puente
