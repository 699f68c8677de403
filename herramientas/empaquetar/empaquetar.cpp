// Packs the local pages into C++ source: every regular file of the folder becomes one
// brotli stream in a sorted table, every script gets its content-security hash, and the
// files named with --plana are also written uncompressed for the code that needs their
// bytes without decompressing them.
//
//   tirk_empaquetar --origen <carpeta> --salida <archivo.cpp> [--plana /clave]...
//                   [--espacio <namespace>]
//
// --espacio lets a test build a second table from a folder of its own beside the
// program's.
//
// The output is deterministic: the same folder gives the same bytes.

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Archivo {
    std::string clave;  // "/carga/estado.js"
    std::string bytes;
};

[[noreturn]] void fallar(const std::string& texto) {
    std::cerr << "empaquetar: " << texto << '\n';
    std::exit(1);
}

std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) fallar("no se pudo leer " + ruta.string());
    std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (f.bad()) fallar("no se pudo leer " + ruta.string());
    return bytes;
}

// Recursive walk in the order of the file names inside each folder. Links are not
// followed: only what is really inside the folder goes into the program.
void recorrer(const fs::path& carpeta, const std::string& prefijo, std::vector<Archivo>& salida) {
    std::vector<fs::directory_entry> entradas;
    std::error_code ec;
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        entradas.push_back(*it);
    }
    if (ec) fallar("no se pudo recorrer " + carpeta.string() + ": " + ec.message());
    std::sort(entradas.begin(), entradas.end(), [](const auto& a, const auto& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    for (const auto& e : entradas) {
        const std::string nombre = e.path().filename().string();
        const auto estado = e.symlink_status();
        if (fs::is_directory(estado)) {
            recorrer(e.path(), prefijo + nombre + "/", salida);
        } else if (fs::is_regular_file(estado)) {
            salida.push_back({prefijo + nombre, leer(e.path())});
        }
    }
}

bool es_script(std::string_view clave) { return clave.ends_with(".js") || clave.ends_with(".mjs"); }

std::string comprimir(const std::string& plano) {
    std::string salida(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(plano.size()), 64),
                       '\0');
    std::size_t tamano = salida.size();
    const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, plano.size(),
                                          reinterpret_cast<const std::uint8_t*>(plano.data()),
                                          &tamano, reinterpret_cast<std::uint8_t*>(salida.data()));
    if (!ok) fallar("brotli no pudo comprimir");
    salida.resize(tamano);
    return salida;
}

// "'sha256-" + base64(SHA-256(bytes)) + "'": a source expression for script-src.
std::string hash_script(const std::string& bytes) {
    unsigned char resumen[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(resumen, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, resumen, sizeof resumen, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + b64 + "'";
}

// A C++ string literal for arbitrary bytes. Printable ASCII stays as it is (the text
// files stay readable and the output small); everything else is a three-digit octal
// escape, which cannot swallow a following digit.
void literal(std::ostream& o, std::string_view bytes) {
    constexpr std::size_t kPorLinea = 96;
    if (bytes.empty()) {
        o << "\"\"";
        return;
    }
    for (std::size_t i = 0; i < bytes.size(); i += kPorLinea) {
        o << "\n    \"";
        const auto trozo = bytes.substr(i, kPorLinea);
        for (const char c : trozo) {
            const auto u = static_cast<unsigned char>(c);
            // '?' is escaped too: "??" followed by some characters was a trigraph once,
            // and a quiet compiler is worth one byte.
            if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\' && c != '?') {
                o << c;
            } else {
                char esc[5];
                std::snprintf(esc, sizeof esc, "\\%03o", u);
                o << esc;
            }
        }
        o << '"';
    }
}

std::string texto_cxx(std::string_view s) {
    std::ostringstream o;
    literal(o, s);
    return o.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> origen;
    std::optional<fs::path> destino;
    std::set<std::string> planas;
    std::string espacio = "tirk::contexto::tabla";
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (i + 1 >= argc) fallar("falta el valor de " + std::string(a));
        if (a == "--origen") {
            origen = argv[++i];
        } else if (a == "--salida") {
            destino = argv[++i];
        } else if (a == "--espacio") {
            espacio = argv[++i];
        } else if (a == "--plana") {
            planas.insert(argv[++i]);
        } else {
            fallar("argumento desconocido " + std::string(a));
        }
    }
    if (!origen || !destino) fallar("uso: --origen <carpeta> --salida <archivo.cpp>");
    if (sodium_init() < 0) fallar("libsodium no arrancó");

    std::vector<Archivo> archivos;
    if (fs::exists(*origen)) recorrer(*origen, "/", archivos);
    // The look-up is a binary search over the keys.
    std::sort(archivos.begin(), archivos.end(),
              [](const Archivo& a, const Archivo& b) { return a.clave < b.clave; });

    std::ostringstream o;
    o << "// Generated by tirk_empaquetar from arranque/. Do not edit.\n"
         "#include <span>\n#include <string_view>\n\n#include \"contexto/activos.hpp\"\n\n"
         "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n\n"
         "namespace "
      << espacio << " {\n\n";
    o << "using Entrada = ::tirk::contexto::ActivoIncrustado;\n\n"
         "extern const std::span<const Entrada> entradas;\n"
         "extern const std::span<const std::string_view> hashes_script;\n"
         "extern const std::span<const Entrada> planas;\n\n"
         "namespace {\n\n";
    for (std::size_t i = 0; i < archivos.size(); ++i) {
        const auto& a = archivos[i];
        if (es_script(a.clave) && a.bytes.find('\r') != std::string::npos) {
            fallar(a.clave + " tiene finales de línea CR; los scripts van solo con LF");
        }
        o << "constexpr char c" << i << "[] =";
        literal(o, comprimir(a.bytes));
        o << ";\n";
        if (planas.contains(a.clave)) {
            o << "constexpr char p" << i << "[] =";
            literal(o, a.bytes);
            o << ";\n";
        }
        o << '\n';
    }
    o << "constexpr Entrada kEntradas[] = {\n";
    for (std::size_t i = 0; i < archivos.size(); ++i) {
        o << "    {" << texto_cxx(archivos[i].clave) << ", {c" << i << ", sizeof c" << i
          << " - 1}},\n";
    }
    if (archivos.empty()) o << "    {\"\", {}},\n";
    o << "};\n\nconstexpr std::string_view kHashes[] = {\n";
    std::size_t n_hashes = 0;
    for (const auto& a : archivos) {
        if (!es_script(a.clave)) continue;
        o << "    \"" << hash_script(a.bytes) << "\",\n";
        ++n_hashes;
    }
    if (n_hashes == 0) o << "    \"\",\n";
    o << "};\n\nconstexpr Entrada kPlanas[] = {\n";
    std::size_t n_planas = 0;
    for (std::size_t i = 0; i < archivos.size(); ++i) {
        if (!planas.contains(archivos[i].clave)) continue;
        o << "    {" << texto_cxx(archivos[i].clave) << ", {p" << i << ", sizeof p" << i
          << " - 1}},\n";
        ++n_planas;
    }
    if (n_planas == 0) o << "    {\"\", {}},\n";
    o << "};\n\n}  // namespace\n\n"
      << "constinit const std::span<const Entrada> entradas{kEntradas, " << archivos.size()
      << "};\n"
      << "constinit const std::span<const std::string_view> hashes_script{kHashes, " << n_hashes
      << "};\n"
      << "constinit const std::span<const Entrada> planas{kPlanas, " << n_planas << "};\n\n"
      << "}  // namespace " << espacio << "\n";

    for (const auto& clave : planas) {
        if (std::none_of(archivos.begin(), archivos.end(),
                         [&](const Archivo& a) { return a.clave == clave; })) {
            std::cerr << "empaquetar: aviso: " << clave << " no está en la carpeta\n";
        }
    }

    const std::string nuevo = o.str();
    fs::create_directories(destino->parent_path());
    const fs::path temporal = destino->string() + ".tmp";
    {
        std::ofstream f(temporal, std::ios::binary | std::ios::trunc);
        f << nuevo;
        f.flush();
        if (!f) fallar("no se pudo escribir " + temporal.string());
    }
    fs::rename(temporal, *destino);
    return 0;
}
