// The decoders behind the scrubbing rules' decoded copy, for the two kinds of copy of
// detalle_decodificar.hpp.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "comun/ascii.hpp"
#include "fallos/detalle_decodificar.hpp"
#include "fallos/detalle_limpieza.hpp"

namespace tirk::detalle {

namespace {

// Appends the UTF-8 bytes of code point `cp` through `poner`, all from the text's byte `desde`.
template <class Poner>
void poner_utf8(char32_t cp, std::size_t desde, Poner& poner) {
    const auto b = [&](std::uint32_t x) { poner(static_cast<char>(x), desde); };
    if (cp < 0x80) {
        b(cp);
    } else if (cp < 0x800) {
        b(0xC0 | (cp >> 6)), b(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        b(0xE0 | (cp >> 12)), b(0x80 | ((cp >> 6) & 0x3F)), b(0x80 | (cp & 0x3F));
    } else {
        b(0xF0 | (cp >> 18)), b(0x80 | ((cp >> 12) & 0x3F)), b(0x80 | ((cp >> 6) & 0x3F));
        b(0x80 | (cp & 0x3F));
    }
}

// The value of `cifras` hex digits at `i`, or -1.
[[nodiscard]] constexpr long hex_en(std::string_view v, std::size_t i,
                                    std::size_t cifras) noexcept {
    if (i + cifras > v.size()) return -1;
    long valor = 0;
    for (std::size_t k = 0; k < cifras; ++k) {
        const int h = valor_hex(v[i + k]);
        if (h < 0) return -1;
        valor = valor * 16 + h;
    }
    return valor;
}

[[nodiscard]] constexpr bool es_punto_valido(long cp) noexcept {
    return cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// The HTML named references that spell the bytes an address, a key or a value is made of.
struct Entidad {
    std::string_view nombre;
    std::string_view texto;
};
inline constexpr Entidad kEntidades[] = {
    {"amp", "&"},    {"AMP", "&"},      {"lt", "<"},     {"LT", "<"},     {"gt", ">"},
    {"GT", ">"},     {"quot", "\""},    {"QUOT", "\""},  {"apos", "'"},   {"nbsp", "\xC2\xA0"},
    {"commat", "@"}, {"equals", "="},   {"period", "."}, {"sol", "/"},    {"bsol", "\\"},
    {"colon", ":"},  {"semi", ";"},     {"quest", "?"},  {"num", "#"},    {"percnt", "%"},
    {"lowbar", "_"}, {"UnderBar", "_"}, {"plus", "+"},   {"comma", ","},  {"excl", "!"},
    {"lpar", "("},   {"rpar", ")"},     {"ast", "*"},    {"dollar", "$"}, {"lsqb", "["},
    {"rsqb", "]"},   {"lbrack", "["},   {"rbrack", "]"}, {"lcub", "{"},   {"rcub", "}"},
    {"lbrace", "{"}, {"rbrace", "}"},   {"verbar", "|"}, {"vert", "|"},   {"Hat", "^"},
    {"grave", "`"},  {"hyphen", "-"},   {"dash", "-"},   {"tab", "\t"},
};

// At `i` ("&"), a character reference: how many bytes it spans (0 when none) and what it
// stands for through `poner`.
template <class Poner>
std::size_t entidad_en(std::string_view v, std::size_t i, Poner& poner) {
    if (i + 2 >= v.size()) return 0;
    if (v[i + 1] == '#') {
        const bool hexadecimal = v[i + 2] == 'x' || v[i + 2] == 'X';
        auto j = i + (hexadecimal ? 3 : 2);
        const auto inicio = j;
        long cp = 0;
        while (j < v.size() && j - inicio < 8) {
            const int d = hexadecimal ? valor_hex(v[j]) : (es_cifra(v[j]) ? v[j] - '0' : -1);
            if (d < 0) break;
            cp = cp * (hexadecimal ? 16 : 10) + d;
            ++j;
        }
        if (j == inicio || !es_punto_valido(cp)) return 0;
        if (j < v.size() && v[j] == ';') ++j;
        poner_utf8(static_cast<char32_t>(cp), i, poner);
        return j - i;
    }
    // A name is short: a form body's "&" with no ";" after it must not look to the end.
    const auto largo = v.substr(i + 1, 10).find(';');
    if (largo == std::string_view::npos) return 0;
    const auto fin = i + 1 + largo;
    const auto nombre = v.substr(i + 1, fin - i - 1);
    for (const auto& e : kEntidades) {
        if (e.nombre == nombre) {
            for (const char c : e.texto) poner(c, i);
            return fin + 1 - i;
        }
    }
    return 0;
}

[[nodiscard]] constexpr int valor_base64(char c) noexcept {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// At `i` ("=?"), a MIME encoded word ("=?charset?B?...?=" or "?Q?", RFC 2047, kept short):
// how many bytes it spans (0 when none) and its decoded bytes through `poner`, each from `i`.
template <class Poner>
std::size_t palabra_mime_en(std::string_view v, std::size_t i, Poner& poner) {
    constexpr std::size_t kMaximo = 256;
    // Each look is bounded by the word's longest form: an unclosed word must not look to the
    // end of the text, once for each.
    const auto en_q1 = v.substr(i + 2, 63).find('?');
    if (en_q1 == std::string_view::npos) return 0;
    const auto q1 = i + 2 + en_q1;
    if (q1 == i + 2 || q1 + 3 >= v.size() || v[q1 + 2] != '?') return 0;
    const char codigo = ascii::minuscula(v[q1 + 1]);
    if (codigo != 'b' && codigo != 'q') return 0;
    const auto datos = q1 + 3;
    const auto en_cierre = v.substr(datos, kMaximo + 2 - (datos - i)).find("?=");
    if (en_cierre == std::string_view::npos) return 0;
    const auto cierre = datos + en_cierre;
    const auto cuerpo = v.substr(datos, cierre - datos);
    for (const char c : v.substr(i + 2, q1 - i - 2)) {
        if (!es_alfanumerico(c) && c != '-' && c != '_' && c != '.' && c != '*') return 0;
    }
    if (cuerpo.find_first_of(" \t\r\n") != std::string_view::npos) return 0;
    if (codigo == 'b') {
        std::uint32_t acumulado = 0;
        int bits = 0;
        for (const char c : cuerpo) {
            if (c == '=') break;
            const int x = valor_base64(c);
            if (x < 0) return 0;
        }
        for (const char c : cuerpo) {
            if (c == '=') break;
            acumulado = (acumulado << 6) | static_cast<std::uint32_t>(valor_base64(c));
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                poner(static_cast<char>((acumulado >> bits) & 0xFF), i);
            }
        }
    } else {
        for (std::size_t k = 0; k < cuerpo.size(); ++k) {
            const auto h = cuerpo[k] == '=' ? hex_en(cuerpo, k + 1, 2) : -1;
            if (h >= 0) {
                poner(static_cast<char>(h), i);
                k += 2;
            } else {
                poner(cuerpo[k] == '_' ? ' ' : cuerpo[k], i);
            }
        }
    }
    return cierre + 2 - i;
}

// Whether a domain at `i` ends in a label of two letters or more: "=40" is read as an at sign
// only before one, since a key's "=" before "40" is far more common ("key=40x.y").
[[nodiscard]] constexpr bool tld_de_letras(std::string_view v, std::size_t i) noexcept {
    const auto largo = largo_dominio(v, i);
    if (largo == 0) return false;
    const auto dominio = v.substr(i, largo);
    const auto ultima = dominio.substr(dominio.rfind('.') + 1);
    return ultima.size() >= 2 && std::ranges::all_of(ultima, es_letra);
}

// At `i`, one escape of `v`: how many bytes it spans (0 when none) and what it stands for,
// through `poner(byte, i)`. `%XX` in any letter case; "\uXXXX" (surrogate pairs joined),
// "\xHH" and the escaped "\\", "\/", "\"", "\'"; character references; MIME encoded words; and
// quoted-printable "=3D" and, before a domain, "=40" (other "=HH" read as a key and a value far
// more often than as an escape).
template <class Poner>
std::size_t escape_en(std::string_view v, std::size_t i, Poner& poner) {
    const char c = v[i];
    if (c == '%') {
        if (const auto h = hex_en(v, i + 1, 2); h >= 0) {
            poner(static_cast<char>(h), i);
            return 3;
        }
    } else if (c == '\\' && i + 1 < v.size()) {
        const char n = v[i + 1];
        if (n == 'u') {
            auto cp = hex_en(v, i + 2, 4);
            std::size_t largo = 6;
            if (cp >= 0xD800 && cp <= 0xDBFF && v.substr(i + 6).starts_with("\\u")) {
                const auto baja = hex_en(v, i + 8, 4);
                if (baja >= 0xDC00 && baja <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (baja - 0xDC00);
                    largo = 12;
                }
            }
            if (!es_punto_valido(cp)) return 0;
            poner_utf8(static_cast<char32_t>(cp), i, poner);
            return largo;
        }
        if (n == 'x') {
            if (const auto h = hex_en(v, i + 2, 2); h > 0) {
                poner(static_cast<char>(h), i);
                return 4;
            }
        } else if (n == '\\' || n == '/' || n == '"' || n == '\'') {
            poner(n, i);
            return 2;
        }
    } else if (c == '&') {
        return entidad_en(v, i, poner);
    } else if (c == '=' && i + 1 < v.size() && v[i + 1] == '?') {
        return palabra_mime_en(v, i, poner);
    } else if (c == '=' && i + 2 < v.size() && !(v[i + 1] >= 'a' && v[i + 1] <= 'f') &&
               !(v[i + 2] >= 'a' && v[i + 2] <= 'f')) {
        // Quoted-printable writes its escapes in capitals.
        const auto h = hex_en(v, i + 1, 2);
        if (h == '=' || (h == '@' && i > 0 && es_de_token(v[i - 1]) && tld_de_letras(v, i + 3))) {
            poner(static_cast<char>(h), i);
            return 3;
        }
    }
    return 0;
}

// The bytes one escape stands for; an encoded word's are the most, under its 256 bytes.
struct Decodificado {
    std::array<char, 256> bytes;
    std::size_t n = 0;

    void operator()(char c, std::size_t /*desde*/) noexcept {
        if (n < bytes.size()) bytes[n++] = c;
    }
};

// After the escape of `largo` bytes at `i` decoded into `d`: when what it stands for is one
// byte that starts an escape with the bytes after it ("%2540": "%" and "40"), that escape is
// decoded too, as the next round would. A text encoded many times over then costs one round,
// not one for each time. Answers how many bytes of `v` the escapes span.
inline std::size_t encadenar(std::string_view v, std::size_t i, std::size_t largo,
                             Decodificado& d) {
    constexpr std::size_t kVentana = 264;
    while (d.n == 1 && std::string_view("%\\&=").find(d.bytes[0]) != std::string_view::npos &&
           i + largo < v.size()) {
        const auto resto = v.substr(i + largo);
        // Only an encoded word is longer than 16 bytes.
        const auto tomar =
            std::min(resto.size(), d.bytes[0] == '=' && resto[0] == '?' ? kVentana - 1 : 15);
        std::array<char, kVentana> ventana;  // NOLINT: only the bytes written are read
        ventana[0] = d.bytes[0];
        std::copy_n(resto.data(), tomar, ventana.data() + 1);
        Decodificado siguiente;
        const auto tomado = escape_en(std::string_view(ventana.data(), tomar + 1), 0, siguiente);
        if (tomado < 2) break;
        largo += tomado - 1;
        d = siguiente;
    }
    return largo;
}

// One round of decoding of `v` through `poner(byte, where in v)`; answers whether anything
// was decoded. The escapes of `escape_en`, and "+" as a space once a "=" came before it in the
// same word (form encoding, first round only; elsewhere "+" is itself, as in "C++" or
// "tel:+34"; a quote or an angle bracket, which form encoding never leaves as they are, starts
// markup or code instead).
template <class Poner>
bool decodificar_capa(std::string_view v, bool formularios, Poner&& poner) {
    bool formulario = false;
    bool cambio = false;
    Decodificado d;
    for (std::size_t i = 0; i < v.size();) {
        const char c = v[i];
        d.n = 0;
        if (auto largo = escape_en(v, i, d); largo > 0) {
            largo = encadenar(v, i, largo, d);
            for (std::size_t k = 0; k < d.n; ++k) poner(d.bytes[k], i);
            formulario = formulario || (c == '%' && d.n == 1 && d.bytes[0] == '=');
            cambio = true;
            i += largo;
            continue;
        }
        char salida = c;
        if (c == '+' && formulario && formularios) {
            salida = ' ';
            cambio = true;
        } else if (std::string_view(" \t\n\"'<>").find(c) != std::string_view::npos) {
            formulario = false;
        }
        formulario = formulario || c == '=';
        poner(salida, i);
        ++i;
    }
    return cambio;
}

// Decodes `v` into `borrador`, round after round until a round changes nothing or
// `kRondasDeDecodificacion` rounds were made.
template <class Borrador>
void decodificar_rondas(std::string_view v, Borrador& borrador) {
    borrador.identidad = true;
    borrador.inacabado = false;
    auto actual = v;
    for (int ronda = 0;; ++ronda) {
        if (actual.find_first_of(ronda == 0 ? "%+\\&=" : "%\\&=") == std::string_view::npos) {
            return;
        }
        if (ronda == kRondasDeDecodificacion) {
            borrador.inacabado = hay_escape(actual);
            return;
        }
        const bool primera = borrador.identidad;
        // The previous round's origins, read while the next round is written beside them.
        const auto previo = primera ? std::span<const std::uint32_t>{} : borrador.vista_origen();
        const auto en_texto = [&](std::size_t i) { return primera ? i : std::size_t{previo[i]}; };
        borrador.empezar(actual.size());
        const bool cambio = decodificar_capa(
            actual, ronda == 0, [&](char c, std::size_t i) { borrador.poner(c, en_texto(i)); });
        borrador.cerrar(en_texto(actual.size()));
        // A round that changed nothing wrote the copy before it again.
        if (!cambio) return;
        borrador.identidad = false;
        actual = borrador.vista_copia();
    }
}

}  // namespace

bool hay_escape(std::string_view texto) noexcept {
    Decodificado d;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        if (std::string_view("%\\&=").find(texto[i]) == std::string_view::npos) continue;
        d.n = 0;
        if (escape_en(texto, i, d) > 0) return true;
    }
    return false;
}

void decodificar(std::string_view v, BorradorLibre& borrador) { decodificar_rondas(v, borrador); }
void decodificar(std::string_view v, BorradorFijo<kTopeLineaFija>& borrador) {
    decodificar_rondas(v, borrador);
}

}  // namespace tirk::detalle
