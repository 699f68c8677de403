#include "comun/url.hpp"

#include <gtest/gtest.h>

#include <optional>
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
        // What a browser leaves unescaped comes back escaped: a "%" at the very end, a "#"
        // after the one that opens the fragment; escapes that are whole stay as they are.
        {"https://h/a%", "https://h/a%25"},
        {"https://h/?q=%7C%c3%a9", "https://h/?q=%7C%c3%a9"},
        {"https://h/?q=1#a#b#", "https://h/?q=1#a%23b%23"},
        {"https://h#", "https://h/#"},
        {"https://h/t/acme/c/general?filtro[estado]=abierto&q=a|b",
         "https://h/t/acme/c/general?filtro%5Bestado%5D=abierto&q=a%7Cb"},
        {"mailto:a|b@example.com", "mailto:a%7Cb@example.com"},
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
        "https://h/a b",
        "https://h/?q=\xC3\xA9",
        // Only the path, query and fragment are read as a browser writes them: the scheme and
        // authority keep RFC 3986's rules.
        "https://app.tirk.chat|evil.example/",
        "https://app.tirk.chat\\@evil.example/",
        "https://h%zz/",
        "https://h^/",
        "https://[::1|]/",
        "ht|tps://h/",
        "https://h:8%30/",
        "http://h:80abc",
        "https://[::1]x/",
    };
    for (const char* mala : malas) {
        SCOPED_TRACE(mala);
        EXPECT_FALSE(analizar_url(mala).has_value());
    }
}

// What a browser leaves unescaped in a path, query or fragment is read, escaped, and written
// back as the page had it; the origin stays the scheme's and authority's.
TEST(Url, LeeLoQueUnNavegadorDejaSinEscapar) {
    struct Lugar {
        std::string antes;  // before the character, as written and as read
        std::string leido;
    };
    const Lugar lugares[] = {
        {"https://App.Tirk.chat/a", "https://app.tirk.chat/a"},
        {"https://App.Tirk.chat/buscar?q=a", "https://app.tirk.chat/buscar?q=a"},
        {"https://App.Tirk.chat#a", "https://app.tirk.chat/#a"},
        {"armazon://localhost/index.html?ruta=/t/a", "armazon://localhost/index.html?ruta=/t/a"},
        {"tirk://t/acme/c/1#a", "tirk://t/acme/c/1#a"},
    };
    const std::pair<std::string, std::string> caracteres[] = {
        {"|", "%7C"}, {"[", "%5B"},  {"]", "%5D"}, {"{", "%7B"},     {"}", "%7D"},
        {"^", "%5E"}, {"\\", "%5C"}, {"`", "%60"}, {"%zz", "%25zz"}, {"%4", "%254"},
    };
    for (const auto& lugar : lugares) {
        for (const auto& [caracter, escapado] : caracteres) {
            const std::string texto = lugar.antes + caracter + "x";
            SCOPED_TRACE(texto);
            const auto u = analizar_url(texto);
            ASSERT_TRUE(u.has_value()) << u.error();
            EXPECT_EQ(u->buffer(), lugar.leido + escapado + "x");
            EXPECT_EQ(escribir_como_navegador(*u, texto), lugar.leido + caracter + "x");
            const auto sin_ruta = analizar_url(lugar.antes);
            ASSERT_TRUE(sin_ruta.has_value());
            EXPECT_EQ(origen_de(*u), origen_de(*sin_ruta));
        }
    }
}

// An address of any shape: never a crash, and a byte put anywhere after the authority never
// moves the origin; put in the scheme or authority, the address and its scheme and authority
// alone read as the same origin.
TEST(Url, NingunByteCambiaElOrigenDesdeLaRuta) {
    const std::string base = "https://app.tirk.chat:8443/t/acme?q=1#f";
    const std::size_t inicio_ruta = base.find("/t/");
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t i = 0; i <= base.size(); ++i) {
            std::string texto = base;
            texto.insert(i, 1, static_cast<char>(byte));
            const auto u = analizar_url(texto);
            const auto origen = analizar_origen_url(texto);
            if (i <= inicio_ruta) {
                if (u) {
                    ASSERT_TRUE(origen.has_value()) << texto;
                    EXPECT_EQ(origen_de(*u), origen_de(*origen)) << texto;
                }
                continue;
            }
            ASSERT_TRUE(origen.has_value()) << texto;
            EXPECT_EQ(origen_de(*origen), "https://app.tirk.chat:8443") << texto;
            if (u) {
                EXPECT_EQ(origen_de(*u), "https://app.tirk.chat:8443") << texto;
                EXPECT_EQ(escribir_como_navegador(*u, texto), texto);
            }
        }
    }
}

TEST(Url, SoloElOrigen) {
    struct Caso {
        std::string texto;
        std::optional<std::string> leido;
    };
    const Caso casos[] = {
        {"HTTPS://App.Tirk.chat:443/a b?q=\xC3\xA9#\x01", "https://app.tirk.chat/"},
        {"armazon://localhost/index.html?ruta=%zz", "armazon://localhost"},
        {"https://ana@h:8080?x", "https://ana@h:8080/"},
        {"about:blank", "about:"},
        {"https://app.tirk.chat|evil.example/", std::nullopt},
        {"/t/acme", std::nullopt},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        const auto u = analizar_origen_url(caso.texto);
        ASSERT_EQ(u.has_value(), caso.leido.has_value());
        if (u) {
            EXPECT_EQ(u->buffer(), *caso.leido);
        }
    }
}

// A log line keeps of an address what tells a developer where it went, nothing of the page.
TEST(Url, ParaElRegistroSoloEsquemaYHost) {
    const std::pair<std::string, std::string> casos[] = {
        {"https://app.tirk.chat/t/acme/c/42?invite=AbC123#token=x", "https://app.tirk.chat"},
        {"HTTPS://ana:clave@App.Tirk.chat:8443/a b?q=\xC3\xA9", "https://app.tirk.chat"},
        {"armazon://localhost/index.html#tirk-carga=12", "armazon://localhost"},
        {"mailto:ana@example.com?subject=secreto", "mailto:"},
        {"data:text/html,<p>privado</p>", "data:"},
        {"about:srcdoc?x#y", "about:"},
        {"/t/acme?x", "(no es una dirección)"},
    };
    for (const auto& [texto, registro] : casos) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(direccion_para_registro(texto), registro);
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
        // The inner address is read as written, as a browser reads it: the host is evil.example.
        {"blob:https://app.tirk.chat%2F@evil.example/x", "https://evil.example"},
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

// The host as a WHATWG parser reads it. The answers are those of Node's URL (host with its port,
// and origin), written in; none where it refuses the address.
TEST(Url, ElHostComoLoLeeLaNorma) {
    struct Caso {
        std::string texto;
        std::optional<std::string> host;
        std::string origen;
    };
    const Caso casos[] = {
        {"https://10.0.0.1.sslip.io/", "10.0.0.1.sslip.io", "https://10.0.0.1.sslip.io"},
        {"http://1.2.3.4.nip.io:8080/", "1.2.3.4.nip.io:8080", "http://1.2.3.4.nip.io:8080"},
        {"https://1.2.3.4a.example/", "1.2.3.4a.example", "https://1.2.3.4a.example"},
        {"http://127.0.0.1.:27800/", "127.0.0.1:27800", "http://127.0.0.1:27800"},
        {"http://127.0.0.1/", "127.0.0.1", "http://127.0.0.1"},
        {"http://127.1/", "127.0.0.1", "http://127.0.0.1"},
        {"http://0x7f.1/", "127.0.0.1", "http://127.0.0.1"},
        {"http://0x7F.0.0.1/", "127.0.0.1", "http://127.0.0.1"},
        {"http://2130706433/", "127.0.0.1", "http://127.0.0.1"},
        {"http://017700000001/", "127.0.0.1", "http://127.0.0.1"},
        {"http://0177.0.0.1/", "127.0.0.1", "http://127.0.0.1"},
        {"http://1.2.3/", "1.2.0.3", "http://1.2.0.3"},
        {"http://4294967295/", "255.255.255.255", "http://255.255.255.255"},
        {"http://4294967296/", std::nullopt, ""},
        {"http://256.0.0.1/", std::nullopt, ""},
        {"http://1.256.0.0/", std::nullopt, ""},
        {"http://1.2.3.4.5/", std::nullopt, ""},
        {"http://1..2.3/", std::nullopt, ""},
        {"http://1.2.3.09/", std::nullopt, ""},
        {"http://0x/", "0.0.0.0", "http://0.0.0.0"},
        {"http://0x.0x.0x.0x/", "0.0.0.0", "http://0.0.0.0"},
        {"http://1.2.3.4a/", "1.2.3.4a", "http://1.2.3.4a"},
        {"http://1.2.3.0x4/", "1.2.3.4", "http://1.2.3.4"},
        {"http://a.1/", std::nullopt, ""},
        {"http://a.0x10/", std::nullopt, ""},
        {"http://example.1a/", "example.1a", "http://example.1a"},
        {"http://10.0.0.1.sslip.io./", "10.0.0.1.sslip.io.", "http://10.0.0.1.sslip.io."},
        {"https://user@10.0.0.1.sslip.io/x", "10.0.0.1.sslip.io", "https://10.0.0.1.sslip.io"},
        {"http://1.2.3.4.nip.io/", "1.2.3.4.nip.io", "http://1.2.3.4.nip.io"},
        {"http://999.example/", "999.example", "http://999.example"},
        {"http://1.2.3.4:0080/", "1.2.3.4", "http://1.2.3.4"},
        {"https://127.0.0.1.:443/", "127.0.0.1", "https://127.0.0.1"},
        {"http://[::1]:8080/", "[::1]:8080", "http://[::1]:8080"},
        {"ws://1.2.3.4.nip.io/s", "1.2.3.4.nip.io", "ws://1.2.3.4.nip.io"},
        {"http://0.0.0.0/", "0.0.0.0", "http://0.0.0.0"},
        {"http://00.00.00.00/", "0.0.0.0", "http://0.0.0.0"},
        {"http://1.2.3.4../", "1.2.3.4..", "http://1.2.3.4.."},
        {"http://EXAMPLE.1.2.3.4.COM/", "example.1.2.3.4.com", "http://example.1.2.3.4.com"},
        {"tirk://1.2.3.4.nip.io/x", "1.2.3.4.nip.io", "null"},
        {"http://1.0x100.0.0/", std::nullopt, ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        const auto u = analizar_url(caso.texto);
        ASSERT_EQ(u.has_value(), caso.host.has_value())
            << (u ? std::string(u->buffer()) : u.error());
        if (!u) continue;
        std::string host(u->encoded_host());
        if (u->has_port()) host += ":" + std::string(u->port());
        EXPECT_EQ(host, *caso.host);
        EXPECT_EQ(origen_de(*u), caso.origen);
        EXPECT_EQ(origen_de_texto(caso.texto), caso.origen);
    }
}

// A blob address's origin is that of the address inside it, read from the text as written.
TEST(Url, ElOrigenDeUnBlobSeLeeDelTexto) {
    const std::pair<std::string, std::string> casos[] = {
        {"blob:https://evil.example\\@trusted.example/x", "https://evil.example"},
        {"blob:https://evil.example%5C@trusted.example/x", "https://trusted.example"},
        {"blob:https://a.example:8443/0d5c", "https://a.example:8443"},
        {"blob:https://app.tirk.chat%2F@evil.example/x", "https://evil.example"},
        {"blob:tirk://x/y", "null"},
        {"blob:http://1.2.3.4.nip.io/x", "http://1.2.3.4.nip.io"},
    };
    for (const auto& [texto, origen] : casos) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(origen_de_texto(texto), origen);
        // Parsed, a "\\" and a written "%5C" look alike: neither gets an origin.
        const auto u = analizar_url(texto);
        ASSERT_TRUE(u.has_value()) << u.error();
        const bool ambigua =
            texto.find('\\') != std::string::npos || texto.find("%5C") != std::string::npos;
        EXPECT_EQ(origen_de(*u), ambigua ? "null" : origen);
    }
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
