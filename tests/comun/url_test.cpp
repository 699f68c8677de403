#include "comun/url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tirk {
namespace {

using Pares = std::vector<std::pair<std::string, std::string>>;

TEST(Url, NormalizaComoUnNavegador) {
    struct Caso {
        std::string texto;
        std::string normalizada;
    };
    const Caso casos[] = {
        {"HTTPS://App.Tirk.CHAT", "https://app.tirk.chat/"},
        {"https://app.tirk.chat:443/X?Q=A#F", "https://app.tirk.chat/X?Q=A#F"},
        {"http://h:80", "http://h/"},
        {"http://h:/a", "http://h/a"},
        {"http://h:0080/", "http://h/"},
        {"http://h:08080/", "http://h:8080/"},
        {"http://h:65535/", "http://h:65535/"},
        {"https://h:80/", "https://h:80/"},
        {"Ws://h:80", "ws://h/"},
        {"wss://H:443", "wss://h/"},
        {"ftp://h:21/", "ftp://h/"},
        {"http://[::AB]:80", "http://[::ab]/"},
        {"https://Ana:Clave@H/", "https://Ana:Clave@h/"},
        {"file:///tmp/A", "file:///tmp/A"},
        // Other schemes keep their host's case and an empty path, as browsers do.
        {"TIRK://Acceso-Rapido/Org/ID", "tirk://Acceso-Rapido/Org/ID"},
        {"tirk://acceso-rapido", "tirk://acceso-rapido"},
        {"tirk://x:0012", "tirk://x:12"},
        {"armazon://localhost/index.html?recarga=1", "armazon://localhost/index.html?recarga=1"},
        {"about:blank", "about:blank"},
        {"mailto:Ana@Example.com", "mailto:Ana@Example.com"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        const auto u = analizar_url(caso.texto);
        ASSERT_TRUE(u.has_value()) << u.error();
        EXPECT_EQ(u->buffer(), caso.normalizada);
    }
}

TEST(Url, RechazaLoQueNoEsUnaDireccionAbsoluta) {
    const char* malas[] = {
        "",
        "/t/org",
        "app.tirk.chat",
        "http:app.tirk.chat",  // a browser would add the slashes; we do not guess
        "https://",
        "http:///x",
        "http://h:65536/",
        "http://h:99999/",  // would wrap around to 34463
        "http://a b/",
        "https:\\\\evil.example",
        "https://h/\xC3\xA9",
    };
    for (const char* mala : malas) {
        SCOPED_TRACE(mala);
        EXPECT_FALSE(analizar_url(mala).has_value());
    }
}

TEST(Url, Origen) {
    struct Caso {
        std::string texto;
        std::string origen;
    };
    const Caso casos[] = {
        {"https://App.Tirk.chat/x?y#z", "https://app.tirk.chat"},
        {"https://ana:clave@app.tirk.chat:443/", "https://app.tirk.chat"},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080"},
        {"http://h:80", "http://h"},
        {"https://h:80", "https://h:80"},
        {"ws://[::1]:9000/s", "ws://[::1]:9000"},
        {"blob:https://a.example:8443/0d5c", "https://a.example:8443"},
        {"blob:tirk://x/y", "null"},
        {"armazon://localhost/index.html", "null"},
        {"tirk://acceso-rapido/o/c", "null"},
        {"file:///tmp/a", "null"},
        {"about:blank", "null"},
        {"data:text/html,hola", "null"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        const auto u = analizar_url(caso.texto);
        ASSERT_TRUE(u.has_value()) << u.error();
        EXPECT_EQ(origen_de(*u), caso.origen);
    }
    // An address that did not go through analizar_url gets the same origin.
    EXPECT_EQ(origen_de(boost::urls::url_view("HTTP://Host:0080/a")), "http://host");
}

TEST(Url, MismoOrigen) {
    struct Caso {
        std::string a;
        std::string b;
        bool mismo;
    };
    const Caso casos[] = {
        {"https://app.tirk.chat/a", "https://APP.tirk.chat/b?c#d", true},
        {"https://app.tirk.chat", "https://app.tirk.chat:443/x", true},
        {"https://ana@app.tirk.chat", "https://app.tirk.chat", true},
        {"http://app.tirk.chat", "https://app.tirk.chat", false},
        {"https://app.tirk.chat", "https://app.tirk.chat:8443", false},
        {"https://app.tirk.chat", "https://app.tirk.chat.evil.example", false},
        {"https://app.tirk.chat", "https://evil.example/app.tirk.chat", false},
        {"https://app.tirk.chat", "https://x.app.tirk.chat", false},
        {"tirk://x/a", "tirk://X/b", true},
        {"tirk://x", "tirk://x:1", false},  // no default port to stand in
        {"about:blank", "about:blank", true},
        {"about:blank", "https://app.tirk.chat", false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.a + " " + caso.b);
        const auto a = analizar_url(caso.a);
        const auto b = analizar_url(caso.b);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(mismo_origen(*a, *b), caso.mismo);
        EXPECT_EQ(mismo_origen(*b, *a), caso.mismo);
    }
    // Scheme texts are compared exactly; hosts without regard to case; ports by value.
    EXPECT_FALSE(
        mismo_origen(boost::urls::url_view("HTTPS://h"), boost::urls::url_view("https://h")));
    EXPECT_TRUE(
        mismo_origen(boost::urls::url_view("https://H:443"), boost::urls::url_view("https://h")));
}

TEST(Url, CodificaComoFormulario) {
    struct Caso {
        std::string texto;
        std::string codificado;
    };
    const Caso casos[] = {
        {"", ""},
        {"a b", "a+b"},
        {"/t/org/c/0a1b", "%2Ft%2Forg%2Fc%2F0a1b"},
        {"AZaz09*-._", "AZaz09*-._"},
        {"~!'()", "%7E%21%27%28%29"},
        {"&=+%?#", "%26%3D%2B%25%3F%23"},
        {"José Ñ", "Jos%C3%A9+%C3%91"},
        {std::string("\0\n", 2), "%00%0A"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        EXPECT_EQ(codificar_componente_formulario(caso.texto), caso.codificado);
    }
    EXPECT_EQ(codificar_formulario({{"recarga", "1"}, {"ruta", "/t/x y"}}),
              "recarga=1&ruta=%2Ft%2Fx+y");
    EXPECT_EQ(codificar_formulario({}), "");
}

TEST(Url, DecodificaComoFormulario) {
    struct Caso {
        std::string consulta;
        Pares pares;
    };
    const Caso casos[] = {
        {"", {}},
        {"&&", {}},
        {"a=1&&b=x+y&c&=v", {{"a", "1"}, {"b", "x y"}, {"c", ""}, {"", "v"}}},
        {"e=a=b", {{"e", "a=b"}}},
        // "+" becomes a space before escapes are decoded, so "%2B" stays a plus.
        {"d=%2B+%20", {{"d", "+  "}}},
        {"bad=%zz%4%", {{"bad", "%zz%4%"}}},
        {"%C3%A9=%c3%a9", {{"\xC3\xA9", "\xC3\xA9"}}},
        {"ruta=%2Ft%2Fo%2Fc%2F1&ruta=2", {{"ruta", "/t/o/c/1"}, {"ruta", "2"}}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.consulta);
        EXPECT_EQ(decodificar_formulario(caso.consulta), caso.pares);
    }
    const Pares ida = {{"a b&c", "1+1=2 %"}, {"José", "/t/x?y#z"}};
    EXPECT_EQ(decodificar_formulario(codificar_formulario(ida)), ida);
}

}  // namespace
}  // namespace tirk
