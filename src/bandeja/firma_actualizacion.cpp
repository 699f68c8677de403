/*
 * Parses and orders version texts, decodes a minisign public key, and checks a file on disk
 * against a minisign signature text. The key that leer_clave_minisign builds goes into
 * verificar_minisign, which proves the comment first and the file second, then hands back the
 * comment in the form comprobar_comentario_confiable splits into words. That last step ties the
 * file to one version and platform, which the signature alone does not. Refusals come back as
 * values: no version, or a Spanish message for the key, signature and comment checks. No state is
 * kept between calls.
 */
#include "bandeja/firma_actualizacion.hpp"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>

#include "comun/codificacion.hpp"

namespace tirk::actualizador {

namespace {

bool es_numero(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// "0" is a number here but "01" is not. A value that does not fit in 64 bits, such as
// 18446744073709551616, makes from_chars report an error and also yields nothing.
std::optional<std::uint64_t> numero_sin_ceros(std::string_view s) {
    if (!es_numero(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t n = 0;
    const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
    return n;
}

bool identificador_valido(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty part;
// callers rely on this to refuse missing identifiers. The parts are views into the caller's text
// and must not outlive it.
std::vector<std::string_view> partir(std::string_view s, char separador) {
    std::vector<std::string_view> partes;
    for (;;) {
        const auto p = s.find(separador);
        partes.push_back(s.substr(0, p));
        if (p == std::string_view::npos) return partes;
        s.remove_prefix(p + 1);
    }
}

// The lines of a minisign file, without their line ends (LF or CRLF).
std::vector<std::string_view> lineas(std::string_view texto) {
    // Trailing empty lines are dropped below, so a final line end does not add to the count that
    // leer_clave_minisign compares with two. Empty lines in the middle stay, which keeps the
    // positions of the others.
    std::vector<std::string_view> r = partir(texto, '\n');
    for (auto& l : r) {
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    }
    while (!r.empty() && r.back().empty()) r.pop_back();
    return r;
}

constexpr std::string_view kComentarioConfiable = "trusted comment: ";
constexpr std::string_view kComentarioSinConfianza = "untrusted comment: ";

}  // namespace

std::optional<VersionSemantica> leer_version(std::string_view texto) {
    if (texto.starts_with('v')) texto.remove_prefix(1);
    // The build part is cut off before the hyphen is looked for, because it may hold hyphens
    // itself: in "1.2.3+a-b" the "b" must not be read as a pre-release.
    if (const auto mas = texto.find('+'); mas != std::string_view::npos) {
        for (auto id : partir(texto.substr(mas + 1), '.')) {
            if (!identificador_valido(id)) return std::nullopt;
        }
        texto = texto.substr(0, mas);
    }
    VersionSemantica v;
    if (const auto guion = texto.find('-'); guion != std::string_view::npos) {
        for (auto id : partir(texto.substr(guion + 1), '.')) {
            // The leading-zero rule binds only identifiers made wholly of digits: "beta.01" is
            // refused, "beta.0a1" is accepted. Build identifiers above are spared it, so "+001"
            // passes.
            if (!identificador_valido(id) || (es_numero(id) && !numero_sin_ceros(id))) {
                return std::nullopt;
            }
            v.previa.emplace_back(id);
        }
        texto = texto.substr(0, guion);
    }
    const auto nucleo = partir(texto, '.');
    if (nucleo.size() != 3) return std::nullopt;
    const auto a = numero_sin_ceros(nucleo[0]);
    const auto b = numero_sin_ceros(nucleo[1]);
    const auto c = numero_sin_ceros(nucleo[2]);
    if (!a || !b || !c) return std::nullopt;
    v.mayor = *a;
    v.menor = *b;
    v.parche = *c;
    return v;
}

std::strong_ordering comparar_versiones(const VersionSemantica& a, const VersionSemantica& b) {
    if (auto c = std::tie(a.mayor, a.menor, a.parche) <=> std::tie(b.mayor, b.menor, b.parche);
        c != 0) {
        return c;
    }
    // A release comes after its pre-releases.
    if (a.previa.empty() || b.previa.empty()) return b.previa.size() <=> a.previa.size();
    for (std::size_t i = 0; i < a.previa.size() && i < b.previa.size(); ++i) {
        const auto& x = a.previa[i];
        const auto& y = b.previa[i];
        const bool nx = es_numero(x);
        const bool ny = es_numero(y);
        std::strong_ordering c = std::strong_ordering::equal;
        if (nx && ny) {
            // Digits are compared without converting them: with no leading zeros the longer text
            // is the larger number, so "9" comes before "10", and texts of equal length order as
            // their numbers do. This depends on leer_version having refused forms such as "01".
            c = x.size() != y.size() ? x.size() <=> y.size() : x <=> y;
        } else if (nx != ny) {
            // A numeric identifier comes before one with letters: 1.0.0-1 precedes 1.0.0-alpha.
            c = nx ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            c = x <=> y;
        }
        if (c != 0) return c;
    }
    // All shared identifiers are equal, so the shorter list comes first: alpha precedes alpha.1.
    return a.previa.size() <=> b.previa.size();
}

std::expected<ClaveMinisign, std::string> leer_clave_minisign(std::string_view ajuste) {
    const auto texto = decodificar_base64(ajuste);
    if (!texto) return std::unexpected(std::string("clave pública: base64 inválido"));
    // The lines are views into the decoded bytes, so `texto` has to stay alive until l[1] is
    // decoded.
    const auto l =
        lineas(std::string_view(reinterpret_cast<const char*>(texto->data()), texto->size()));
    if (l.size() != 2) return std::unexpected(std::string("clave pública: no son dos líneas"));
    const auto bytes = decodificar_base64(l[1]);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The fixed offsets copied below rely
    // on this length test.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return std::unexpected(std::string("clave pública: no es una clave Ed25519 de minisign"));
    }
    ClaveMinisign c;
    std::memcpy(c.id.data(), bytes->data() + 2, 8);
    std::memcpy(c.publica.data(), bytes->data() + 10, 32);
    return c;
}

std::expected<std::string, std::string> verificar_minisign(const ClaveMinisign& clave,
                                                           std::string_view texto_firma,
                                                           const std::filesystem::path& archivo,
                                                           std::uintmax_t limite) {
    using std::unexpected;
    // sodium_init answers 1 when the library is already running, so only a negative result is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0) return unexpected(std::string("firma: libsodium no arranca"));
    const auto l = lineas(texto_firma);
    // The count is tested first because l[1], l[2] and l[3] are indexed without another check.
    if (l.size() < 4 || !l[0].starts_with(kComentarioSinConfianza) ||
        !l[2].starts_with(kComentarioConfiable)) {
        return unexpected(std::string("firma: el texto no tiene la forma de minisign"));
    }
    const auto firma = decodificar_base64(l[1]);
    // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
    if (!firma || firma->size() != 74) return unexpected(std::string("firma: largo inválido"));
    const auto global = decodificar_base64(l[3]);
    if (!global || global->size() != 64) {
        return unexpected(std::string("firma global: largo inválido"));
    }
    const bool previo_hash = (*firma)[0] == 'E' && (*firma)[1] == 'D';
    if (!previo_hash && !((*firma)[0] == 'E' && (*firma)[1] == 'd')) {
        return unexpected(std::string("firma: algoritmo desconocido"));
    }
    // The id only tells which key was used, giving a clearer message than a failed check; the
    // proof lies in the two verifications below.
    if (!std::equal(clave.id.begin(), clave.id.end(), firma->begin() + 2)) {
        return unexpected(std::string("firma: hecha con otra clave"));
    }
    const std::uint8_t* sig = firma->data() + 10;

    // The trusted comment is signed together with the signature it comes with.
    const std::string_view comentario = l[2].substr(kComentarioConfiable.size());
    // The signed bytes are the 64 of the signature, without algorithm or key id, followed by the
    // comment without its prefix.
    std::vector<std::uint8_t> firmado(sig, sig + 64);
    firmado.insert(firmado.end(), comentario.begin(), comentario.end());
    if (crypto_sign_verify_detached(global->data(), firmado.data(), firmado.size(),
                                    clave.publica.data()) != 0) {
        return unexpected(std::string("firma global: no verifica"));
    }

    std::error_code ec;
    const auto tamano = std::filesystem::file_size(archivo, ec);
    if (ec) return unexpected("firma: " + ec.message());
    std::ifstream f(archivo, std::ios::binary);
    if (!f) return unexpected(std::string("firma: el archivo no se abre"));
    std::vector<std::uint8_t> mensaje;
    if (previo_hash) {
        crypto_generichash_state estado;
        crypto_generichash_init(&estado, nullptr, 0, crypto_generichash_BYTES_MAX);
        std::vector<char> trozo(1 << 16);
        // The last, short read sets the fail state but still has bytes to hash, hence the gcount
        // test. A file of 100000 bytes gives pieces of 65536 and 34464, then a read of nothing
        // ends the loop.
        while (f.read(trozo.data(), static_cast<std::streamsize>(trozo.size())) || f.gcount() > 0) {
            crypto_generichash_update(&estado, reinterpret_cast<const unsigned char*>(trozo.data()),
                                      static_cast<unsigned long long>(f.gcount()));
        }
        // The loop ends alike at the end of the file and on a read error; only bad() tells them
        // apart.
        if (f.bad()) return unexpected(std::string("firma: lectura del archivo fallida"));
        mensaje.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&estado, mensaje.data(), mensaje.size());
    } else {
        // Tested before the buffer is sized, so a file past the limit is never allocated for; one
        // of exactly `limite` bytes is accepted.
        if (tamano > limite) return unexpected(std::string("firma: archivo demasiado grande"));
        mensaje.resize(static_cast<std::size_t>(tamano));
        if (!f.read(reinterpret_cast<char*>(mensaje.data()),
                    static_cast<std::streamsize>(tamano))) {
            return unexpected(std::string("firma: lectura del archivo fallida"));
        }
    }
    if (crypto_sign_verify_detached(sig, mensaje.data(), mensaje.size(), clave.publica.data()) !=
        0) {
        return unexpected(std::string("firma: no verifica"));
    }
    return std::string(comentario);
}

std::expected<void, std::string> comprobar_comentario_confiable(std::string_view comentario,
                                                                std::string_view version,
                                                                std::string_view plataforma) {
    // Each name counts when some word gives it and no word gives another: a comment that says
    // two things says neither.
    struct Nombre {
        std::string_view clave;
        std::string_view esperado;
        bool dicho = false;
        bool otro = false;
    };
    // The order is fixed: the checks at the end take index 0 as the version and 1 as the platform.
    Nombre nombres[] = {{"version:", version}, {"plataforma:", plataforma}};
    while (!comentario.empty()) {
        const auto fin = comentario.find_first_of(" \t");
        const std::string_view palabra = comentario.substr(0, fin);
        for (auto& n : nombres) {
            // The value must match to the letter: "version:v1.2.0" does not give 1.2.0 but counts
            // as another. Repeating the expected value does no harm, while "version:1.2.0
            // version:1.3.0" sets both flags and is refused.
            if (palabra.starts_with(n.clave)) {
                (palabra.substr(n.clave.size()) == n.esperado ? n.dicho : n.otro) = true;
            }
        }
        // The last word needs its own case: npos + 1 wraps to 0, which would keep the same text
        // and loop forever.
        comentario =
            fin == std::string_view::npos ? std::string_view() : comentario.substr(fin + 1);
    }
    if (!nombres[0].dicho || nombres[0].otro) {
        return std::unexpected("firma: no es de la versión " + std::string(version));
    }
    if (!nombres[1].dicho || nombres[1].otro) {
        return std::unexpected("firma: no es de la plataforma " + std::string(plataforma));
    }
    return {};
}

}  // namespace tirk::actualizador
