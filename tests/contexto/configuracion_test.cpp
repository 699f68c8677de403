/*
 * Checks the data the program hands the shell at start: version, plugin settings, updater key,
 * window icon and built-in access state. Where a second source exists the expected value is read
 * from it, such as the project's CMakeLists.txt or the linked variant, so the two cannot drift
 * apart unnoticed. The last two tests build the whole context from the entradas table, once
 * directly and once through the thread helper, and look up a page in its assets.
 */
#include "contexto/configuracion.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "comun/codificacion.hpp"
#include "contexto/contexto.hpp"
#include "contexto/icono.hpp"
#include "variante/variante.hpp"

namespace tirk::contexto::prueba {
// The extern is needed: a const at namespace scope is otherwise private to its own source file and
// would not link from here.
extern const std::span<const ActivoIncrustado> entradas;
}

namespace tirk::contexto {
namespace {

using armazon::Json;

// Gives nothing when the text does not decode. The string is built from a range, so zero bytes
// inside a binary key are kept.
std::optional<std::string> desde_base64(std::string_view texto) {
    const auto bytes = decodificar_base64(texto);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

TEST(Configuracion, VersionesSemanticas) {
    struct Caso {
        std::string_view texto;
        std::optional<VersionSemantica> version;
    };
    // 18446744073709551615 is the largest 64-bit unsigned value; one more must be refused, not
    // wrapped to 0. A numeric pre-release part may not start with a zero ("-01" fails), but build
    // metadata may ("+b.05" passes). Only the first hyphen separates, so "rc-1" stays whole.
    const Caso casos[] = {
        {"0.42.0", VersionSemantica{0, 42, 0, "", ""}},
        {"1.2.3-rc.1+b.05", VersionSemantica{1, 2, 3, "rc.1", "b.05"}},
        {"1.2.3-rc-1", VersionSemantica{1, 2, 3, "rc-1", ""}},
        {"1.2.3+exp.sha-5114f85", VersionSemantica{1, 2, 3, "", "exp.sha-5114f85"}},
        {"18446744073709551615.0.0", VersionSemantica{18446744073709551615u, 0, 0, "", ""}},
        {"", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"1.2.3+", std::nullopt},
        {"1.2.3-01", std::nullopt},
        {"1.2.3-a..b", std::nullopt},
        {"1.2.3-a_b", std::nullopt},
        {"a.b.c", std::nullopt},
        {"1.-2.3", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"18446744073709551616.0.0", std::nullopt},
    };
    for (const auto& c : casos) {
        const auto v = analizar_version(c.texto);
        EXPECT_EQ(v.has_value(), c.version.has_value()) << c.texto;
        // Both sides are tested because the EXPECT above does not stop the loop, and either may be
        // empty when they disagree.
        if (v && c.version) {
            EXPECT_EQ(*v, *c.version) << c.texto;
        }
        if (!v) {
            EXPECT_FALSE(v.error().empty());
        }
    }
}

// The project's version is stated once, in the top-level CMakeLists.txt; what the program
// reports must be that, not a copy left behind by a release.
TEST(Configuracion, LaVersionEsLaDelProyecto) {
    std::ifstream lista(TIRK_LISTA_PROYECTO);
    ASSERT_TRUE(lista) << TIRK_LISTA_PROYECTO;
    const std::string texto((std::istreambuf_iterator<char>(lista)), {});
    constexpr std::string_view kProyecto = "project(tirk VERSION ";
    const auto inicio = texto.find(kProyecto);
    ASSERT_NE(inicio, std::string::npos);
    const auto desde = inicio + kProyecto.size();
    // Takes the run of digits and dots after the marker. From "project(tirk VERSION 0.42.0 ..."
    // the search stops at the space, six characters on, which leaves "0.42.0".
    const std::string del_proyecto =
        texto.substr(desde, texto.find_first_not_of("0123456789.", desde) - desde);

    const auto config = configuracion();
    const auto paquete = info_paquete();
    EXPECT_EQ(config.version, del_proyecto);
    EXPECT_EQ(paquete.version, del_proyecto);
    EXPECT_TRUE(analizar_version(paquete.version));
}

TEST(Configuracion, SoloDosComplementosTienenAjustes) {
    const Json ajustes = configuracion().complementos;
    ASSERT_TRUE(ajustes.is_object());
    EXPECT_EQ(ajustes.size(), 2u);
    EXPECT_EQ(ajustes.at("deep-link"), Json::parse(R"({"desktop":{"schemes":["tirk"]}})"));

    const Json& actualizador = ajustes.at("updater");
    ASSERT_TRUE(actualizador.is_object());
    EXPECT_EQ(actualizador.size(), 2u);
    ASSERT_EQ(actualizador.at("endpoints").size(), 1u);
    const std::string direccion = actualizador.at("endpoints")[0];
    EXPECT_EQ(direccion, variante::actual().direccion_actualizaciones);
    // The fixed start takes 8 characters and the fixed end 26, so exactly 13 lie between them.
    EXPECT_EQ(direccion.size(), 47u);
    EXPECT_TRUE(direccion.starts_with("https://"));
    EXPECT_TRUE(direccion.ends_with("/desktop/macos/latest.json"));
    EXPECT_EQ(direccion.find_first_of("?#{}"), std::string::npos);
}

// The key is minisign's public-key file in base64: a comment naming the key id, then the
// key line with the algorithm, the same key id and the Ed25519 key.
TEST(Configuracion, LaClaveDelActualizadorEsUnaClavePublicaDeMinisign) {
    const std::string clave = configuracion().complementos.at("updater").at("pubkey");
    EXPECT_EQ(clave.size(), 152u);
    EXPECT_EQ(clave.find('\n'), std::string::npos);
    const auto texto = desde_base64(clave);
    ASSERT_TRUE(texto.has_value());

    // Two lines, each ending in a line feed.
    constexpr std::string_view kComentario = "untrusted comment: minisign public key ";
    const auto salto = texto->find('\n');
    ASSERT_NE(salto, std::string::npos);
    const std::string comentario = texto->substr(0, salto);
    const std::string resto = texto->substr(salto + 1);
    ASSERT_TRUE(comentario.starts_with(kComentario)) << comentario;
    const std::string id_comentario = comentario.substr(kComentario.size());
    ASSERT_EQ(id_comentario.size(), 16u);
    EXPECT_EQ(id_comentario.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    ASSERT_TRUE(resto.ends_with('\n'));
    // Together with the check above, this proves that exactly one line follows the comment: its
    // first line feed is also its last byte.
    ASSERT_EQ(resto.find('\n'), resto.size() - 1);

    const auto linea = desde_base64(std::string_view(resto).substr(0, resto.size() - 1));
    ASSERT_TRUE(linea.has_value());
    // Two bytes of algorithm, eight of key id and 32 of key. The fixed size also makes the indexes
    // 2 to 9 below valid.
    ASSERT_EQ(linea->size(), 42u);
    EXPECT_EQ(linea->substr(0, 2), "Ed");

    // The comment prints the 8-byte key id as a little-endian number.
    std::string id_hex;
    // Goes from the last id byte to the first, so the bytes 01 02 ... 08 print as "0807...01". The
    // cast matters where char is signed: a byte such as 0x9A would widen to a negative int and
    // print as FFFFFF9A, cut to fit the buffer.
    for (int i = 9; i >= 2; --i) {
        char par[3];
        std::snprintf(par, sizeof par, "%02X", static_cast<unsigned char>((*linea)[i]));
        id_hex += par;
    }
    EXPECT_EQ(id_hex, id_comentario);
}

TEST(Configuracion, ElIconoTieneSusEsquinasTransparentes) {
    const auto px = icono_ventana_rgba();
    ASSERT_EQ(px.size(), 1024u);
    ASSERT_EQ(kLadoIcono * kLadoIcono * 4, 1024u);
    // Four bytes per pixel in rows from the top, with alpha last. For (8, 8) that is (8 * 16 + 8)
    // * 4 + 3 = 547.
    const auto alfa = [&](std::uint32_t x, std::uint32_t y) {
        return px[(y * kLadoIcono + x) * 4 + 3];
    };
    for (const auto& [x, y] : {std::pair{0u, 0u}, {15u, 0u}, {0u, 15u}, {15u, 15u}}) {
        EXPECT_EQ(alfa(x, y), 0) << x << "," << y;
    }
    // Softened edges: partly transparent along the border, opaque inside.
    bool borde_parcial = false;
    // Leaves out the corners at 0 and 15, which were checked above. No pixel of the top row or
    // left column may be opaque, and at least one in the top row must be partly transparent.
    for (std::uint32_t i = 1; i < 15; ++i) {
        borde_parcial |= alfa(i, 0) > 0 && alfa(i, 0) < 255;
        EXPECT_LT(alfa(i, 0), 255);
        EXPECT_LT(alfa(0, i), 255);
    }
    EXPECT_TRUE(borde_parcial);
    EXPECT_EQ(alfa(8, 8), 255);
    // The square is the start page's dark green.
    const std::size_t p = (2 * kLadoIcono + 2) * 4;
    // p is the offset of pixel (2, 2), (2 * 16 + 2) * 4 = 136, and the next bytes are its red,
    // green and blue.
    EXPECT_EQ(px[p], 0x0B);
    EXPECT_EQ(px[p + 1], 0x3D);
    EXPECT_EQ(px[p + 2], 0x24);
}

Activos activos_prueba() {
    Activos a;
    a.tabla = prueba::entradas;
    return a;
}

TEST(Configuracion, ElContextoReuneConfiguracionPaqueteAccesoYActivos) {
    const auto c = contexto_generado(activos_prueba());
    EXPECT_EQ(c.configuracion.identificador, variante::actual().identificador);
    EXPECT_EQ(c.configuracion.nombre_producto, std::optional<std::string>("Tirk"));
    // Written out as a literal, so this line has to change together with the project's version.
    EXPECT_EQ(c.paquete.version, "0.42.0");
    ASSERT_TRUE(c.acceso.manifiestos.contains("__app-acl__"));
    // One allow and one deny permission for each of 79 commands. A new command raises this by two.
    EXPECT_EQ(c.acceso.manifiestos.at("__app-acl__").permisos.size(), 158u);
    EXPECT_TRUE(c.acceso.negaciones.empty());
    // Of the program's commands, the built-in grants hold only the two loading-screen ones,
    // for local pages of "principal".
    for (const auto& [comando, concesiones] : c.acceso.concesiones) {
        // The shell's plugin commands have grants of their own, which this loop does not judge.
        if (comando.starts_with("plugin:")) continue;
        EXPECT_TRUE(comando == "tirk_carga_cubrir" || comando == "tirk_carga_pintada") << comando;
        for (const auto& k : concesiones) {
            EXPECT_TRUE(k.contexto.local);
            EXPECT_EQ(k.ventanas, std::vector<std::string>{"principal"});
        }
    }
    ASSERT_NE(c.recursos, nullptr);
    EXPECT_TRUE(c.recursos->buscar("/index.html").has_value());
}

TEST(Configuracion, ElContextoSeConstruyeEnSuPropioHilo) {
    auto c = contexto_en_hilo(activos_prueba());
    // On failure the result holds an error with its detalle in place of the context, so the test
    // has to stop before reading through c.
    ASSERT_TRUE(c.has_value()) << c.error().detalle;
    EXPECT_EQ(c->configuracion.identificador, variante::actual().identificador);
    ASSERT_NE(c->recursos, nullptr);
    EXPECT_TRUE(c->recursos->buscar("/llamada.html").has_value());
}

}  // namespace
}  // namespace tirk::contexto
