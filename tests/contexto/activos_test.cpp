#include "contexto/activos.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "comun/codificacion.hpp"
#include "contexto/activos_tabla.hpp"
#include "contexto/contexto.hpp"
#include "plataforma/armazon/recursos.hpp"

namespace tirk::contexto::prueba {
extern const std::span<const ActivoIncrustado> entradas;
extern const std::span<const std::string_view> hashes_script;
extern const std::span<const ActivoIncrustado> planas;
}  // namespace tirk::contexto::prueba

namespace tirk::contexto {
namespace {

namespace fs = std::filesystem;

std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Every regular file under the folder, by key.
std::map<std::string, std::string> archivos_de(const fs::path& carpeta) {
    std::map<std::string, std::string> r;
    if (!fs::exists(carpeta)) return r;
    for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
        if (!e.is_regular_file()) continue;
        r["/" + fs::relative(e.path(), carpeta).generic_string()] = leer(e.path());
    }
    return r;
}

std::string hash_esperado(const std::string& bytes) {
    const auto resumen = resumen_sha256(bytes);
    return "'sha256-" + codificar_base64(std::span<const std::uint8_t>(resumen)) + "'";
}

std::string texto(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The file under this exact key, as the local origin serves it.
std::optional<std::string> servido(const Activos& activos, std::string_view clave) {
    const auto r = FuenteActivos(activos).servir(clave);
    if (!r || r->clave != clave) return std::nullopt;
    return texto(r->cuerpo);
}

Activos activos_prueba() {
    Activos a;
    a.tabla = prueba::entradas;
    a.hashes_script.assign(prueba::hashes_script.begin(), prueba::hashes_script.end());
    return a;
}

// The packed table holds every file of its folder, and each stream gives the file back.
void comprobar_tabla(const Activos& activos, const fs::path& carpeta) {
    const auto archivos = archivos_de(carpeta);
    std::set<std::string> claves;
    for (const auto& e : activos.tabla) claves.insert(std::string(e.clave));
    std::set<std::string> esperadas;
    for (const auto& [clave, _] : archivos) esperadas.insert(clave);
    EXPECT_EQ(claves, esperadas);
    EXPECT_TRUE(std::is_sorted(activos.tabla.begin(), activos.tabla.end(),
                               [](const auto& a, const auto& b) { return a.clave < b.clave; }));

    std::vector<std::string> hashes;
    for (const auto& [clave, bytes] : archivos) {
        const auto* activo = buscar_activo(activos, clave);
        ASSERT_NE(activo, nullptr) << clave;
        // The stream header's first bits: 1, then 5 for a 22-bit window.
        if (!bytes.empty()) {
            EXPECT_EQ(static_cast<unsigned char>(activo->bytes.at(0)) & 0x0f, 0x0b) << clave;
        }
        EXPECT_EQ(servido(activos, clave), bytes) << clave;
        if (clave.ends_with(".js") || clave.ends_with(".mjs"))
            hashes.push_back(hash_esperado(bytes));
    }
    // std::map keeps the keys in order, which is the order the list must have.
    EXPECT_EQ(activos.hashes_script, hashes);
    for (const auto& h : activos.hashes_script) EXPECT_EQ(h.size(), 53u) << h;
}

TEST(Activos, LaTablaDePruebaGuardaCadaArchivoYSuHash) {
    comprobar_tabla(activos_prueba(), TIRK_CARPETA_ARRANQUE_PRUEBA);
}

TEST(Activos, LaTablaDelProgramaGuardaCadaArchivoDeArranque) {
    comprobar_tabla(activos_incrustados(), TIRK_CARPETA_ARRANQUE);
}

TEST(Activos, LasCopiasPlanasYLosMediosDesplegadosSonLosArchivosDeLaTabla) {
    // The fixture's plain copies, packed beside its table.
    ASSERT_EQ(prueba::planas.size(), 2u);
    for (const auto& p : prueba::planas) {
        EXPECT_EQ(servido(activos_prueba(), p.clave), std::string(p.bytes)) << p.clave;
    }
    // The program's: each is the table's file, or empty while the folder lacks it. The media
    // are unpacked on demand and must not sit in the program a second time, uncompressed.
    const auto activos = activos_incrustados();
    struct Caso {
        std::string_view clave;
        std::string bytes;
        bool copia_plana;
    };
    const Caso casos[] = {
        {"/carga/estado.js", std::string(plana::estado_js()), true},
        {"/carga/capa.js", std::string(plana::capa_js()), true},
        {"/carga/encima.js", std::string(plana::encima_js()), true},
        {"/carga/giro.webm", medio_carga::giro_webm(), false},
        {"/carga/giro-primero.png", medio_carga::giro_primero_png(), false},
        {"/carga/giro-final.webp", medio_carga::giro_final_webp(), false},
        {"/icono.png", icono_png(), false},
    };
    std::set<std::string_view> con_copia;
    for (const auto& p : tabla::planas) con_copia.insert(p.clave);
    for (const auto& [clave, bytes, copia_plana] : casos) {
        if (buscar_activo(activos, clave) == nullptr) {
            EXPECT_TRUE(bytes.empty()) << clave;
            continue;
        }
        EXPECT_EQ(servido(activos, clave), bytes) << clave;
        EXPECT_EQ(con_copia.contains(clave), copia_plana) << clave;
    }
}

struct CasoRuta {
    std::string_view ruta;
    std::string_view clave;
};

TEST(Activos, CadaPeticionEncuentraSuArchivoOElDeRespaldo) {
    const CasoRuta casos[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/llamada.html?llamada=1&nombre=Ana", "/llamada.html"},
        {"/llamada", "/llamada.html"},
        {"/llamada/", "/llamada.html"},
        {"/llamada?idioma=en#x", "/llamada.html"},
        {"/sala", "/sala/index.html"},
        {"/sala/", "/sala/index.html"},
        {"/carga", "/index.html"},  // no "/carga.html", no "/carga/index.html"
        {"/carga/", "/index.html"},
        {"/carga/estado.js", "/carga/estado.js"},
        {"/carga/estado.js?v=2", "/carga/estado.js"},
        {"/no/existe", "/index.html"},
        {"/Index.html", "/index.html"},  // keys are case-sensitive: this one falls back
        {"/carga/estado.js/", "/carga/estado.js"},
    };
    const FuenteActivos fuente(activos_prueba());
    for (const auto& c : casos) {
        const auto r = fuente.servir(c.ruta);
        ASSERT_TRUE(r.has_value()) << c.ruta;
        EXPECT_EQ(r->clave, c.clave) << c.ruta;
        EXPECT_EQ(texto(r->cuerpo), servido(activos_prueba(), c.clave)) << c.ruta;
    }
}

// Escapes are decoded before the look-up, so a spelled-out character finds the same file.
TEST(Activos, UnEscapeDaElMismoArchivoQueElCaminoLlano) {
    const CasoRuta casos[] = {
        {"/%6Clamada.html", "/llamada.html"},
        {"/%6clamada", "/llamada.html"},
        {"/carga/giro%2Ewebm", "/carga/giro.webm"},
        {"/carga%2Festado.js", "/carga/estado.js"},
        {"/s%61la/", "/sala/index.html"},
        {"/%zz", "/index.html"},  // a malformed escape finds nothing of its own
    };
    const FuenteActivos fuente(activos_prueba());
    for (const auto& c : casos) {
        const auto r = fuente.servir(c.ruta);
        ASSERT_TRUE(r.has_value()) << c.ruta;
        EXPECT_EQ(r->clave, c.clave) << c.ruta;
    }
}

TEST(Activos, ElTipoSaleDelContenidoYSiNoDelNombre) {
    const std::pair<std::string_view, std::string_view> casos[] = {
        {"/carga/giro.webm", "video/webm"},
        {"/carga/giro-final.webp", "image/webp"},
        {"/carga/giro-primero.png", "image/png"},
        {"/carga/giro-prod.mp4", "video/mp4"},
        {"/carga/giro.json", "application/json"},
        {"/carga/estado.js", "text/javascript"},
        {"/index.html", "text/html"},
        {"/llamada.html", "text/html"},
        {"/carga/sin-extension", "text/html"},  // the content says HTML; the name says nothing
    };
    const FuenteActivos fuente(activos_prueba());
    for (const auto& [clave, tipo] : casos) {
        const auto r = fuente.servir(clave);
        ASSERT_TRUE(r.has_value()) << clave;
        EXPECT_EQ(r->clave, clave);
        EXPECT_EQ(r->tipo, tipo) << clave;
    }
}

TEST(Activos, LaFuenteDelContextoDaLosBytesGuardados) {
    const FuenteActivos fuente(activos_prueba());
    const auto* activo = buscar_activo(activos_prueba(), "/llamada.html");
    ASSERT_NE(activo, nullptr);
    const auto bytes = fuente.buscar("/llamada.html");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
              activo->bytes);
    EXPECT_FALSE(fuente.buscar("/llamada").has_value());  // exact keys only
}

}  // namespace
}  // namespace tirk::contexto
