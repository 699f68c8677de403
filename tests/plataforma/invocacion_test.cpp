// The argument text of a page's call, as every bridge reads it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "plataforma/armazon/carga_pagina.hpp"

namespace tirk::armazon {
namespace {

TEST(LeerCarga, JsonArgumentsKeepTheLastOfARepeatedKeyAtEveryDepth) {
    struct Caso {
        std::string_view texto;
        Json esperado;
    };
    const Caso casos[] = {
        {R"({"a":1,"a":2})", Json{{"a", 2}}},
        {R"({"intensidad":0.2,"activo":true,"intensidad":0.7})",
         Json{{"activo", true}, {"intensidad", 0.7}}},
        {R"({"m":{"x":"uno","x":"dos"},"m2":[{"y":1,"y":null}]})",
         Json{{"m", {{"x", "dos"}}}, {"m2", Json::array({Json{{"y", nullptr}}})}}},
        {R"({"a":{"b":1},"a":"texto"})", Json{{"a", "texto"}}},
        {R"([1,"dos"])", Json{1, "dos"}},
        {"null", Json(nullptr)},
    };
    for (const auto& c : casos) {
        auto carga = leer_carga(c.texto);
        ASSERT_TRUE(carga) << c.texto << ": " << carga.error();
        ASSERT_TRUE(std::holds_alternative<Json>(*carga)) << c.texto;
        EXPECT_EQ(std::get<Json>(*carga), c.esperado) << c.texto;
    }
}

TEST(LeerCarga, ARawBodyKeepsTheLastOfARepeatedField) {
    // "AQID" is the bytes 1, 2, 3; "+g==" the byte 250.
    auto carga = leer_carga(R"(b{"b":"+g==","b":"AQID"})");
    ASSERT_TRUE(carga) << carga.error();
    const auto* cuerpo = std::get_if<CuerpoCrudo>(&*carga);
    ASSERT_NE(cuerpo, nullptr);
    EXPECT_EQ(cuerpo->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(LeerCarga, WhatIsNoArgumentTextIsRefusedAsAMessage) {
    const std::string_view casos[] = {
        "",
        "undefined",
        "{} {}",
        R"({"a":1,})",
        "b",
        "b{}",                  // no body
        R"(b{"b":7})",          // body not a text
        R"(b{"b":"AQ"})",       // base64 without its padding
        R"(b{"b":"A Q=="})",    // white space inside base64
        R"(b{"b":"","h":{}})",  // headers inside the body: they go beside the text
        R"(b{"b":"","h":{"k":1}})",
        R"(b{"b":"","h":null})",
        R"(b[""])",  // a body's fields as an array
    };
    for (const auto texto : casos) {
        auto carga = leer_carga(texto);
        ASSERT_FALSE(carga) << texto;
        EXPECT_EQ(carga.error(), "invalid IPC message") << texto;
    }
}

}  // namespace
}  // namespace tirk::armazon
