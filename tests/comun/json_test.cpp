/*
 * Pins the JSON layer from text to value and back. Reading gives either a value or an error text
 * that ends with a line and column; the como_ functions turn a value into one exact C++ type or a
 * reason for refusing it; the writers produce compact or indented text. Valor comes out with
 * sorted keys, ValorOrdenado with keys in the order they were added. Several reading tests compare
 * through escribir, so a change in the writer can fail them too, and many error texts are compared
 * word for word.
 */
#include "comun/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tirk::json {
namespace {

using namespace std::string_literals;

TEST(JsonLeer, AceptaUnValorRodeadoSoloDeBlancos) {
    struct Caso {
        std::string texto;
        std::string compacto;
    };
    // The expected text is the rewritten value, not the input, so it also shows what reading
    // normalises: "b" before "a" comes out sorted, -0 becomes the integer 0, and 1.5e2 becomes
    // 150.0 because an exponent makes it floating point. An escaped and a raw é end as the same
    // two bytes, and the surrogate pair d83d, de00 joins into one four-byte character.
    const Caso casos[] = {
        {" \t\r\n{\"b\":1,\"a\":[true,null,\"x\"]}\r\n\t ", R"({"a":[true,null,"x"],"b":1})"},
        {"0", "0"},
        {"-0", "0"},
        {"\"\"", R"("")"},
        {"[]", "[]"},
        {"{}", "{}"},
        {"1.5e2", "150.0"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        // Keys that differ only in case are two keys.
        {R"({"a":1,"A":2})", R"({"A":2,"a":1})"},
        {R"({"a":{"k":1},"b":{"k":2}})", R"({"a":{"k":1},"b":{"k":2}})"},
        {"\"\\u00e9\xC3\xA9\\ud83d\\ude00\"", "\"\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80\""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        const auto valor = leer(caso.texto);
        ASSERT_TRUE(valor.has_value()) << valor.error();
        EXPECT_EQ(escribir(*valor), caso.compacto);
    }
}

TEST(JsonLeer, RechazaConRazonYLugar) {
    // An empty razon matches any error, since searching for an empty string succeeds at position
    // 0; such rows pin only the place.
    struct Caso {
        std::string texto;
        std::string razon;  // contained in the error text
        std::string lugar;  // the error text ends with it
    };
    const Caso casos[] = {
        {"", "", "at line 1 column 0"},
        {"  \n ", "", "at line 2 column 1"},
        {"\xEF\xBB\xBF{}", "byte order mark", "at line 1 column 1"},
        {"\xEF\xBB\xBF", "byte order mark", "at line 1 column 1"},
        // Anything after the value, a second value included.
        {"{} x", "", "at line 1 column 4"},
        {"1 2", "expected end of input", "at line 1 column 3"},
        {"{}{}", "expected end of input", "at line 1 column 3"},
        {"{}\n\n]", "", "at line 3 column 1"},
        {"{}\0"s, "trailing characters", "at line 1 column 3"},
        {"{} \0 x"s, "trailing characters", "at line 1 column 4"},
        // Equal keys, also when only their escapes differ, at any depth.
        {R"({"a":1,"a":2})", "duplicate field `a`", "at line 1 column 10"},
        {R"({"a":1,"\u0061":[]})", "duplicate field `a`", "at line 1 column 15"},
        {"{\"x\":[{\"ruta\":null,\n  \"ruta\":null}]}", "duplicate field `ruta`",
         "at line 2 column 8"},
        {R"({"":1,"":1})", "duplicate field ``", "at line 1 column 8"},
        // Syntax.
        {"[1,]", "", "at line 1 column 4"},
        {R"({"a":1,})", "", "at line 1 column 8"},
        {"{'a':1}", "", "at line 1 column 2"},
        {"NaN", "", "at line 1 column 1"},
        {"01", "", "at line 1 column 2"},
        {"// nota\n{}", "", "at line 1 column 1"},
        {"1e999", "number out of range", "at line 1 column 5"},
        {"-1e400", "number out of range", "at line 1 column 6"},
        {"\"\xFF\"", "ill-formed UTF-8", "at line 1 column 2"},
        {"\"\\ud800\"", "surrogate", "at line 1 column 8"},
        {"\"a\tb\"", "control character", "at line 1 column 3"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        const auto valor = leer(caso.texto);
        ASSERT_FALSE(valor.has_value());
        EXPECT_NE(valor.error().find(caso.razon), std::string::npos) << valor.error();
        EXPECT_TRUE(valor.error().ends_with(caso.lugar)) << valor.error();
    }
}

TEST(JsonLeer, LaRazonNoCitaElContenido) {
    // The bare word is a syntax error. Its reason must carry neither the offending input nor the
    // text json.exception, so the reader has to word the error itself. Duplicate keys are
    // different: their name is part of the reason.
    const auto valor = leer("{\"clave\": secreto}");
    ASSERT_FALSE(valor.has_value());
    EXPECT_EQ(valor.error().find("secreto"), std::string::npos) << valor.error();
    EXPECT_EQ(valor.error().find("json.exception"), std::string::npos) << valor.error();
}

TEST(JsonLeer, LimitaLaProfundidad) {
    // Builds n opening brackets followed by n closing ones, which is valid JSON of depth exactly
    // n. The limit is inclusive: kProfundidadMaxima levels are read and one more is refused.
    const auto anidado = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(leer(anidado(kProfundidadMaxima)).has_value());
    const auto hondo = leer(anidado(kProfundidadMaxima + 1));
    ASSERT_FALSE(hondo.has_value());
    EXPECT_NE(hondo.error().find("recursion limit exceeded"), std::string::npos);
    // Far deeper than any stack would take through the recursive writers.
    EXPECT_FALSE(leer(anidado(200000)).has_value());
    // A second { straight after the first is already bad syntax, so this row asks only for a
    // refusal and not for a particular reason.
    EXPECT_FALSE(leer(std::string(200000, '{')).has_value());
}

TEST(JsonLeer, OrdenadoGuardaElOrdenDelTextoYTambienRechazaRepetidas) {
    // With leer, "a" would come out before "z"; here the order of the text survives at both
    // levels.
    const auto valor = leer_ordenado(R"({"z":1,"a":{"y":2,"b":3}})");
    ASSERT_TRUE(valor.has_value()) << valor.error();
    EXPECT_EQ(escribir(*valor), R"({"z":1,"a":{"y":2,"b":3}})");

    // The repeated key sits in the inner object, so the check has to run at each depth and not
    // just at the top.
    const auto repetida = leer_ordenado(R"({"z":1,"a":{"y":2,"y":3}})");
    ASSERT_FALSE(repetida.has_value());
    EXPECT_NE(repetida.error().find("duplicate field `y`"), std::string::npos);
}

TEST(JsonCampos, EnterosExactos) {
    struct Caso {
        std::string texto;
        std::string esperado;  // the value as decimal text, or the whole reason
    };
    // Each of these readers folds the result into one string, the number or the error, so that a
    // single table can hold both outcomes. std::to_string promotes the std::uint8_t to int, which
    // gives "255" and not a character.
    const auto u8 = [](const Valor& v) {
        auto r = como_u8(v);
        return r ? std::to_string(*r) : r.error();
    };
    const auto u32 = [](const Valor& v) {
        auto r = como_u32(v);
        return r ? std::to_string(*r) : r.error();
    };
    const auto u64 = [](const Valor& v) {
        auto r = como_u64(v);
        return r ? std::to_string(*r) : r.error();
    };
    const auto i32 = [](const Valor& v) {
        auto r = como_i32(v);
        return r ? std::to_string(*r) : r.error();
    };
    const auto i64 = [](const Valor& v) {
        auto r = como_i64(v);
        return r ? std::to_string(*r) : r.error();
    };
    using Lector = std::string (*)(const Valor&);
    // One group of rows per target type. The unary plus in the table turns a lambda without
    // captures into the plain function pointer that lector stores.
    struct Tabla {
        const char* nombre;
        Lector lector;
        std::vector<Caso> casos;
    };
    // The way a number is written decides its type: 1.0 and 1e2 are floating point and refused
    // even though they are whole. 18446744073709551616 is one more than a 64-bit unsigned integer
    // holds, so it is read as floating point and reported as a wrong type. 9223372036854775808
    // still fits unsigned, so for i64 it is an integer with an invalid value.
    const Tabla tablas[] = {
        {"u8",
         +u8,
         {
             {"0", "0"},
             {"255", "255"},
             {"256", "invalid value: integer `256`, expected u8"},
             {"-1", "invalid value: integer `-1`, expected u8"},
             {"1.0", "invalid type: floating point `1.0`, expected u8"},
             {"1.5", "invalid type: floating point `1.5`, expected u8"},
             {"1e2", "invalid type: floating point `100.0`, expected u8"},
             {"\"1\"", "invalid type: string \"1\", expected u8"},
             {"null", "invalid type: null, expected u8"},
             {"true", "invalid type: boolean `true`, expected u8"},
             {"[1]", "invalid type: sequence, expected u8"},
             {"{}", "invalid type: map, expected u8"},
         }},
        {"u32",
         +u32,
         {
             {"4294967295", "4294967295"},
             {"4294967296", "invalid value: integer `4294967296`, expected u32"},
             {"-1", "invalid value: integer `-1`, expected u32"},
         }},
        {"u64",
         +u64,
         {
             {"18446744073709551615", "18446744073709551615"},
             {"18446744073709551616",
              "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
             {"-1", "invalid value: integer `-1`, expected u64"},
             {"-9223372036854775808",
              "invalid value: integer `-9223372036854775808`, expected u64"},
             {"1.5", "invalid type: floating point `1.5`, expected u64"},
         }},
        {"i32",
         +i32,
         {
             {"-2147483648", "-2147483648"},
             {"2147483647", "2147483647"},
             {"2147483648", "invalid value: integer `2147483648`, expected i32"},
             {"-2147483649", "invalid value: integer `-2147483649`, expected i32"},
         }},
        {"i64",
         +i64,
         {
             {"-9223372036854775808", "-9223372036854775808"},
             {"9223372036854775807", "9223372036854775807"},
             {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
             {"-0.5", "invalid type: floating point `-0.5`, expected i64"},
         }},
    };
    for (const auto& tabla : tablas) {
        for (const auto& caso : tabla.casos) {
            SCOPED_TRACE(std::string(tabla.nombre) + " " + caso.texto);
            const auto valor = leer(caso.texto);
            // A row that does not parse is a mistake in the table, so the test stops before
            // dereferencing the result.
            ASSERT_TRUE(valor.has_value()) << valor.error();
            EXPECT_EQ(tabla.lector(*valor), caso.esperado);
        }
    }
}

TEST(JsonCampos, OtrosTipos) {
    // An integer is accepted where a floating point number is wanted, but the reverse is refused,
    // and 0 does not stand for false.
    EXPECT_EQ(como_f64(Valor(3)).value(), 3.0);
    EXPECT_EQ(como_f64(Valor(-2.5)).value(), -2.5);
    EXPECT_EQ(como_f64(Valor("3")).error(), "invalid type: string \"3\", expected f64");
    EXPECT_EQ(como_booleano(Valor(false)).value(), false);
    EXPECT_EQ(como_booleano(Valor(0)).error(), "invalid type: integer `0`, expected a boolean");
    EXPECT_EQ(como_texto(Valor("a\"b\n")).value(), "a\"b\n");
    EXPECT_EQ(como_texto(Valor(nullptr)).error(), "invalid type: null, expected a string");
    // The description escapes the quote and the line break, so it stays on one line, whereas
    // como_texto returns the string untouched.
    EXPECT_EQ(describir(Valor("a\"b\n")), R"(string "a\"b\n")");
    EXPECT_EQ(longitud_invalida(4, "fewer elements in array"),
              "invalid length 4, expected fewer elements in array");
    EXPECT_EQ(campo_ausente("hasta"), "missing field `hasta`");
}

TEST(JsonEscribir, ClavesEnOrdenDeBytesYSangriaDeDosEspacios) {
    // The keys are listed out of order on purpose. By byte value "Z" (5A) comes before "a" (61),
    // and é, which starts with C3, comes after all the ASCII letters.
    Valor valor = {{"zoom", 1.0},          {"Zeta", 2},
                   {"\xC3\xA9", true},     {"a", Valor::array()},
                   {"b", Valor::object()}, {"par", {900.0, 600.0}}};
    // Whole floating point numbers keep their ".0", so reading the text again gives floating point
    // and not an integer.
    EXPECT_EQ(
        escribir(valor),
        "{\"Zeta\":2,\"a\":[],\"b\":{},\"par\":[900.0,600.0],\"zoom\":1.0,\"\xC3\xA9\":true}");
    // Even an array of plain numbers gets one line per element, and there is no line break at the
    // end.
    EXPECT_EQ(escribir_sangrado(Valor{{"par", {1, 2}}, {"v", nullptr}}),
              "{\n  \"par\": [\n    1,\n    2\n  ],\n  \"v\": null\n}");
}

TEST(JsonEscribir, OrdenFijoComoElArchivoDeAjustes) {
    // Keys are written in the order of these assignments, so moving one of these lines moves the
    // key in the expected text. The order inside acceso is kept when it becomes a member of
    // ajustes.
    ValorOrdenado acceso;
    acceso["tope_barra"] = 5;
    acceso["atajo"] = "Control+Alt+Z";
    acceso["propuesta_descartada"] = false;
    acceso["pista_bandeja_vista"] = false;
    acceso["tamano_panel"] = nullptr;
    acceso["tope_elegido"] = false;
    ValorOrdenado ajustes;
    ajustes["vidrio"] = true;
    ajustes["ventana"] = ValorOrdenado::array({900.0, 600.0});
    ajustes["lugar"] = nullptr;
    ajustes["zoom"] = 1.0;
    ajustes["acceso_rapido"] = acceso;
    ajustes["barra_ancho"] = 336.0;
    // Null members are written out as null, not left out, in the outer object as well as in the
    // nested one.
    EXPECT_EQ(escribir_sangrado(ajustes),
              "{\n"
              "  \"vidrio\": true,\n"
              "  \"ventana\": [\n"
              "    900.0,\n"
              "    600.0\n"
              "  ],\n"
              "  \"lugar\": null,\n"
              "  \"zoom\": 1.0,\n"
              "  \"acceso_rapido\": {\n"
              "    \"tope_barra\": 5,\n"
              "    \"atajo\": \"Control+Alt+Z\",\n"
              "    \"propuesta_descartada\": false,\n"
              "    \"pista_bandeja_vista\": false,\n"
              "    \"tamano_panel\": null,\n"
              "    \"tope_elegido\": false\n"
              "  },\n"
              "  \"barra_ancho\": 336.0\n"
              "}");
}

TEST(JsonEscribir, NuncaFallaYLoEscritoSeLeeIgual) {
    // A file name from the disk need not be UTF-8; the writer must not throw on it.
    const Valor malo = {{"ruta",
                         "a\xFF"
                         "b"},
                        {"c", "\x01\x1f/"}};
    const std::string texto = escribir(malo);
    EXPECT_EQ(texto,
              "{\"c\":\"\\u0001\\u001f/\",\"ruta\":\"a\xEF\xBF\xBD"
              "b\"}");
    const auto vuelta = leer(texto);
    ASSERT_TRUE(vuelta.has_value()) << vuelta.error();
    // Only "c" is compared with its original: "ruta" lost its bad byte in writing and cannot come
    // back the same.
    EXPECT_EQ((*vuelta)["c"], "\x01\x1f/");

    // 0.1 has no exact binary form and 5e-324 is the smallest positive double, so a writer that
    // dropped digits would give back different values.
    const Valor numeros = {0.1, 1e300, -0.0, 123456789.125, 5e-324};
    const auto leidos = leer(escribir(numeros));
    ASSERT_TRUE(leidos.has_value());
    EXPECT_EQ(*leidos, numeros);
}

}  // namespace
}  // namespace tirk::json
