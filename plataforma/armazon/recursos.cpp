/*
 * Turns a request path into a decompressed asset with its content type. The path is cleaned and
 * expanded into an ordered list of keys, the source's buscar is asked for each in turn, and the
 * first hit is decompressed and then typed from its plain bytes. A source that implements buscar
 * alone gets this whole path through the default servir. Nothing is kept between requests.
 */
#include "plataforma/armazon/recursos.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <boost/url/decode_view.hpp>
#include <boost/url/pct_string_view.hpp>
#include <cctype>
#include <cstring>

#include "comun/ascii.hpp"

namespace tirk::armazon {

namespace {

// Gives none both when the decoder cannot be created and when the stream is bad, so the caller
// reports the two alike.
std::optional<std::vector<std::uint8_t>> descomprimir(std::span<const std::uint8_t> entrada) {
    BrotliDecoderState* estado = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (estado == nullptr) return std::nullopt;
    std::vector<std::uint8_t> salida;
    std::array<std::uint8_t, 64 * 1024> trozo{};
    std::size_t disponible_entrada = entrada.size();
    const std::uint8_t* siguiente_entrada = entrada.data();
    // This starting value makes the loop run at least once. The whole input is offered on the
    // first call, so a result asking for more input ends the loop and counts as a failure below.
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t disponible_salida = trozo.size();
        std::uint8_t* siguiente_salida = trozo.data();
        r = BrotliDecoderDecompressStream(estado, &disponible_entrada, &siguiente_entrada,
                                          &disponible_salida, &siguiente_salida, nullptr);
        // The decoder has moved siguiente_salida past the last byte it wrote, so only the filled
        // part of the 65536-byte buffer is appended, even on a short last round.
        salida.insert(salida.end(), trozo.data(), siguiente_salida);
    }
    BrotliDecoderDestroyInstance(estado);
    // A stream that ends early or carries bytes after its end is damaged.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || disponible_entrada != 0) return std::nullopt;
    return salida;
}

// The length is tested first so that memcmp stays inside the content: "ftyp" at offset 4 needs at
// least 8 bytes.
bool empieza(std::span<const std::uint8_t> c, std::size_t desde, std::string_view firma) {
    return c.size() >= desde + firma.size() &&
           std::memcmp(c.data() + desde, firma.data(), firma.size()) == 0;
}

// Skips leading white space, then compares at most 14 lowered characters, the length of "<!doctype
// html". Empty content is not HTML.
bool parece_html(std::span<const std::uint8_t> c) {
    std::size_t i = 0;
    while (i < c.size() && std::isspace(c[i]) != 0) ++i;
    std::string inicio;
    for (std::size_t j = i; j < c.size() && inicio.size() < 14; ++j) {
        inicio.push_back(ascii::minuscula(static_cast<char>(c[j])));
    }
    return inicio.starts_with("<!doctype html") || inicio.starts_with("<html");
}

// Decoding is all or nothing: "/a%20b" becomes "/a b", but "/a%20b%" has a malformed escape and
// comes back whole, with its "%20" still encoded.
std::string decodificar(std::string_view ruta) {
    auto pct = boost::urls::make_pct_string_view(ruta);
    if (!pct) return std::string(ruta);  // a stray "%" stays as it is
    std::string r;
    for (char c : **pct) r.push_back(c);
    return r;
}

}  // namespace

Res<RecursoServido> FuenteRecursos::servir(std::string_view ruta) const {
    return servir_recurso(*this, ruta);
}

// Content wins over the name: a "/logo.png" that holds WebP bytes is answered as image/webp.
std::string tipo_de_contenido(std::string_view clave, std::span<const std::uint8_t> contenido) {
    if (empieza(contenido, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (empieza(contenido, 0, "RIFF") && empieza(contenido, 8, "WEBP")) return "image/webp";
    if (empieza(contenido, 0, "\x1a\x45\xdf\xa3")) return "video/webm";
    if (empieza(contenido, 4, "ftyp")) return "video/mp4";
    if (parece_html(contenido)) return "text/html";
    // The last dot may sit in a folder name: "/v1.2/datos" gives ".2/datos", which matches no
    // extension and ends as application/octet-stream.
    auto punto = clave.rfind('.');
    const std::string extension =
        punto == std::string_view::npos ? "" : ascii::en_minusculas(clave.substr(punto));
    if (extension == ".html" || extension == ".htm") return "text/html";
    if (extension == ".js" || extension == ".mjs") return "text/javascript";
    if (extension == ".json") return "application/json";
    if (extension == ".mp4") return "video/mp4";
    if (extension == ".webm") return "video/webm";
    if (extension == ".png") return "image/png";
    if (extension == ".webp") return "image/webp";
    if (extension == ".css") return "text/css";
    return "application/octet-stream";
}

Res<RecursoServido> servir_recurso(const FuenteRecursos& fuente, std::string_view ruta) {
    // Cut before decoding, so an escaped "%3F" stays in the key: "/a%3Fb?x=1" looks up "/a?b".
    auto corte = ruta.find_first_of("?#");
    if (corte != std::string_view::npos) ruta = ruta.substr(0, corte);
    // One slash only is removed. "/" becomes empty, which leaves "/index.html" as the sole
    // candidate.
    if (ruta.ends_with('/')) ruta.remove_suffix(1);
    std::string camino = decodificar(ruta);
    if (!camino.empty() && camino.front() != '/') camino.insert(camino.begin(), '/');

    std::vector<std::string> candidatos;
    if (!camino.empty()) {
        candidatos = {camino, camino + ".html", camino + "/index.html"};
    }
    // The last resort for an unknown path: "/ajustes" tries "/ajustes", "/ajustes.html" and
    // "/ajustes/index.html", then gets the front page instead of an error.
    candidatos.emplace_back("/index.html");
    for (auto& clave : candidatos) {
        auto comprimido = fuente.buscar(clave);
        if (!comprimido) continue;
        auto plano = descomprimir(*comprimido);
        // A damaged asset ends the search; falling through would hide it behind the front page.
        if (!plano) return std::unexpected("damaged asset " + clave);
        RecursoServido r;
        // The type is worked out before the key and the body are moved into the answer, since it
        // reads both.
        r.tipo = tipo_de_contenido(clave, *plano);
        r.clave = std::move(clave);
        r.cuerpo = std::move(*plano);
        return r;
    }
    return std::unexpected(std::string("no asset /index.html"));
}

}  // namespace tirk::armazon
