/*
 * Pins the pure functions that turn a context or a text into what a toast carries: the route it
 * opens, its trimmed text, its tag and group, and the key of an action. Several expectations are
 * literal hashes, so a change in what is hashed, or in how it is printed, shows up here.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "avisos/acciones_aviso.hpp"
#include "avisos/rutas.hpp"
#include "comun/codificacion.hpp"

namespace tirk {
namespace {

constexpr const char* kCanal = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kMensaje = "6a2f41a3-c54c-4ce8-82d2-0324e1c32e22";
constexpr const char* kRaiz = "7b3f52b4-d65d-4df9-93e3-1435f2d43f33";

Contexto contexto(std::optional<std::string> raiz = std::nullopt) {
    return Contexto{"acme", kCanal, kMensaje, std::move(raiz), "group", true, true};
}

// Without a root the route is the channel's; with one it points at the message and names the
// thread in the query. An invalid context gives no route at all.
TEST(RutaConversacion, ConversacionOMensajeDelHilo) {
    EXPECT_EQ(ruta_conversacion(contexto()), std::string("/t/acme/c/") + kCanal);
    EXPECT_EQ(ruta_conversacion(contexto(kRaiz)),
              std::string("/t/acme/p/") + kMensaje + "?hilo=" + kRaiz);
    Contexto malo = contexto();
    malo.org = "a/../b";
    EXPECT_EQ(ruta_conversacion(malo), std::nullopt);
}

TEST(TextoParaAviso, LimpiaYCorta) {
    struct Caso {
        std::string texto;
        std::size_t maximo;
        std::string esperado;
    };
    // The limit counts characters, not bytes, and includes the ellipsis: 121 letters become 119
    // plus the ellipsis, and four two-byte letters with a limit of 3 become two plus the ellipsis.
    // A line feed survives while the carriage return before it is dropped.
    const Caso casos[] = {
        {std::string(120, 'a'), 120, std::string(120, 'a')},
        {std::string(121, 'a'), 120, std::string(119, 'a') + "\u2026"},
        {"A\r\nB", 120, "A\nB"},
        {"\t\r\x01\x7F\xC2\x85", 120, ""},
        // Dropped characters do not count towards the limit.
        {std::string(10, '\t') + "abc", 3, "abc"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\u2026"},
        {"\xF0\x9F\x91\x8D \xE2\x80\xA8", 120, "\xF0\x9F\x91\x8D \xE2\x80\xA8"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(texto_para_aviso(c.texto, c.maximo), c.esperado) << c.texto;
    }
}

TEST(EtiquetaToast, ClaveDeLaConversacionYDelHilo) {
    EXPECT_EQ(etiqueta_toast(kCanal, std::nullopt), "68beb9387715de9c");
    EXPECT_NE(etiqueta_toast(kCanal, std::string(kRaiz)), etiqueta_toast(kCanal, std::nullopt));
    EXPECT_NE(etiqueta_toast(kCanal, std::string(kRaiz)),
              etiqueta_toast(kCanal, std::string(kMensaje)));
    // The channel takes no part in a thread's key.
    EXPECT_EQ(etiqueta_toast(kMensaje, std::string(kRaiz)),
              etiqueta_toast(kCanal, std::string(kRaiz)));
    // Leading zeros are printed: FNV-1a of "" is cbf29ce484222325, of "c:" a full 16 too.
    for (const char* canal : {"", "x", kCanal}) {
        EXPECT_EQ(etiqueta_toast(canal, std::nullopt).size(), 16U);
    }
}

TEST(GrupoToast, ContextoRutaONinguno) {
    const std::string conversacion = std::string("/t/acme/c/") + kCanal;
    const Contexto c = contexto();
    // A context wins over the route and gives the channel's tag. With the route alone, an extra
    // path segment after the channel does not alter the group but a query does, and a thread's
    // route is hashed whole, query included.
    EXPECT_EQ(grupo_toast(&c, std::string("/t/otra")), etiqueta_toast(kCanal, std::nullopt));
    EXPECT_EQ(grupo_toast(nullptr, conversacion), "da6ee0c99a610308");
    EXPECT_EQ(grupo_toast(nullptr, conversacion + "/extra"), "da6ee0c99a610308");
    EXPECT_NE(grupo_toast(nullptr, conversacion + "?y=1"), "da6ee0c99a610308");
    EXPECT_EQ(grupo_toast(nullptr, std::string("/t/acme/p/M?hilo=R")),
              fmt::format("{:016x}", fnv1a("/t/acme/p/M?hilo=R")));
    EXPECT_EQ(grupo_toast(nullptr, std::nullopt), std::nullopt);
}

TEST(ClaveAccion, DosHashesFnvCortadosATreinta) {
    // The key is "zd" followed by 30 hexadecimal digits, 32 characters in all.
    EXPECT_EQ(clave_accion(kCanal, "leido", ""), "zd6c8c2e154f3a65a6fecd4db59400cb");
    EXPECT_EQ(clave_accion(kCanal, "responder", "Hola\nB"), "zdef09f5b5b9500f2ffb2c6159c1201a");
    // Runs of spaces are not collapsed before hashing, so these two replies count as different
    // actions.
    EXPECT_NE(clave_accion(kCanal, "responder", "Hola  B"),
              clave_accion(kCanal, "responder", "Hola B"));
}

TEST(NuevoUuid, FormaDeVersionCuatro) {
    const std::string a = nuevo_uuid();
    EXPECT_TRUE(es_texto_uuid(a)) << a;
    // In a version 4 UUID, position 14 holds the version and position 19 the variant, which is 8,
    // 9, a or b.
    EXPECT_EQ(a[14], '4');
    EXPECT_TRUE(std::string_view("89ab").contains(a[19])) << a;
    for (char ch : a) EXPECT_FALSE(ch >= 'A' && ch <= 'F') << a;
    EXPECT_NE(a, nuevo_uuid());
}

}  // namespace
}  // namespace tirk
