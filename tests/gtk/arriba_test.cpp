// The texts the web process makes about the top's navigations, as the view reads them back.

#include "plataforma/gtk/extension/arriba.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tirk::arriba {
namespace {

TEST(Arriba, AStoppedNavigationReadsBackAsItWasMadeAndNothingElseReadsAsOne) {
    // Made and read back: what a web address carries in its query and fragment survives.
    for (const char* uri : {"https://a.example/entrar?un-solo-uso=1&x=%2C#frag",
                            "http://127.0.0.1:8080/", "https://a.example/a,b,c?q=1,2"}) {
        for (const char* metodo : {"GET", "POST"}) {
            SCOPED_TRACE(std::string(metodo) + " " + uri);
            const auto d = leer_detenida(direccion_detenida(42, metodo, uri).c_str());
            ASSERT_TRUE(d);
            EXPECT_EQ(d->paso, 42u);
            EXPECT_EQ(d->metodo, metodo);
            EXPECT_EQ(d->uri, uri);
            EXPECT_EQ(d->se_envia_de_nuevo(), std::string(metodo) == "GET");
        }
    }
    // No method given: a plain load's.
    EXPECT_EQ(leer_detenida(direccion_detenida(1, nullptr, "https://a.example/").c_str())->metodo,
              "GET");
    struct Caso {
        const char* direccion;
        bool de_las_nuestras;  // of the scheme, so never a navigation
    };
    const Caso casos[] = {
        {"https://a.example/", false},
        {"tirk-arribax:1,GET,https%3A%2F%2Fa.example%2F", false},
        {nullptr, false},
        {"tirk-arriba:", true},
        {"TIRK-ARRIBA:1,GET,https%3A%2F%2Fa.example%2F", true},
        {"tirk-arriba:x,GET,https%3A%2F%2Fa.example%2F", true},
        {"tirk-arriba:,GET,https%3A%2F%2Fa.example%2F", true},
        {"tirk-arriba:1GET,https%3A%2F%2Fa.example%2F", true},
        {"tirk-arriba:1,GET,file%3A%2F%2F%2Fetc%2Fpasswd", true},
        {"tirk-arriba:1,GET,mailto%3Aa%40b.example", true},
        {"tirk-arriba:1,GET,", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.direccion != nullptr ? c.direccion : "(none)");
        EXPECT_EQ(es_detenida(c.direccion), c.de_las_nuestras);
        const auto d = leer_detenida(c.direccion);
        EXPECT_EQ(d.has_value(), c.de_las_nuestras);
        // Ours but malformed, or carrying no web address: nothing to judge, nothing sent again.
        if (d && std::string(c.direccion).find("TIRK") == std::string::npos) {
            EXPECT_TRUE(d->uri.empty());
            EXPECT_FALSE(d->se_envia_de_nuevo());
        }
    }
}

TEST(Arriba, OnlyTheWebProcesssOwnTextToStayNamesANavigation) {
    const std::string marca = "0123456789abcdef0123456789abcdef";
    for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{42}, ~std::uint64_t{0}}) {
        const Salida s{n, ~n};
        EXPECT_EQ(leer_salida(texto_de_salida(marca, s), marca), s);
    }
    struct Caso {
        std::string texto;
        std::string marca;
    };
    const Caso ajenos[] = {
        // A page's own request to stay, whatever it writes.
        {"", marca},
        {"You have an unsent message", marca},
        {"tirk-arriba:", marca},
        {"tirk-arriba::7", marca},
        {"tirk-arriba:" + marca + ":7", marca},
        {"tirk-arriba:" + marca + ":7:", marca},
        {"tirk-arriba:" + marca + "::7", marca},
        // Another secret, or none at all (the process was given none).
        {texto_de_salida("ffff", {7, 1}), marca},
        {texto_de_salida("", {7, 1}), ""},
        // The number cut, padded or carried on.
        {texto_de_salida(marca, {7, 1}).substr(0, texto_de_salida(marca, {7, 1}).size() - 1),
         marca},
        {texto_de_salida(marca, {7, 1}) + " ", marca},
        {texto_de_salida(marca, {7, 1}) + "x", marca},
        {"tirk-arriba:" + marca + ":-7", marca},
        {"tirk-arriba:" + marca + ":99999999999999999999", marca},
    };
    for (const auto& c : ajenos) {
        SCOPED_TRACE(c.texto);
        EXPECT_FALSE(leer_salida(c.texto, c.marca));
    }
}

}  // namespace
}  // namespace tirk::arriba
