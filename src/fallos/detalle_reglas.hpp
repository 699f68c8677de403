#pragma once

// What the scrubbing rules share: the word and line rules of limpieza_reglas.cpp and the
// recognizers of the decoded copy in limpieza_reconocedores.cpp. Internal to the crash-report
// module.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "comun/ascii.hpp"
#include "fallos/detalle_decodificar.hpp"
#include "fallos/detalle_limpieza.hpp"

namespace tirk::detalle::reglas {

// First `buscado` at or after `desde`, without case; npos when none.
[[nodiscard]] constexpr std::size_t buscar_sin_caso(std::string_view texto,
                                                    std::string_view buscado,
                                                    std::size_t desde = 0) noexcept {
    for (std::size_t i = desde; i + buscado.size() <= texto.size(); ++i) {
        if (hay_en(texto, i, buscado)) return i;
    }
    return std::string_view::npos;
}

inline constexpr std::string_view kUsuario = "[usuario]";
inline constexpr std::string_view kCorreo = "[correo]";
inline constexpr std::string_view kToken = "[token]";
inline constexpr std::string_view kTelefono = "[telefono]";

// A plain mailbox: an at sign after something and before a domain; the encoded ones are found
// in the decoded copy. A host of one label ("maria.garcia@intranet") when a dot stands before
// the at sign: without one ("a@b", "x@y") it reads as anything else.
[[nodiscard]] constexpr bool es_correo(std::string_view palabra) noexcept {
    // Found once: looked for again before each at sign, a word of at signs was quadratic.
    const auto primer_punto = palabra.find('.');
    for (auto arroba = palabra.find('@'); arroba != std::string_view::npos;
         arroba = palabra.find('@', arroba + 1)) {
        const bool punto = primer_punto < arroba;
        if (arroba > 0 && palabra[arroba - 1] != '@' &&
            largo_dominio(palabra, arroba + 1, punto) > 0) {
            return true;
        }
    }
    return false;
}

// End of the run of token bytes from `i`.
[[nodiscard]] constexpr std::size_t fin_de_token(std::string_view texto, std::size_t i) noexcept {
    while (i < texto.size() && es_de_token(texto[i])) ++i;
    return i;
}

// Whether a hump of a CamelCase name reads as a word or a syllable: three letters or more,
// vowels and consonants both, and never four consonants in a row ("Web", "Process", "Impl";
// not "Xq", "Bgkqhk", "Gtk").
[[nodiscard]] constexpr bool es_joroba_legible(std::string_view joroba) noexcept {
    if (joroba.size() < 3) return false;
    std::size_t vocales = 0;
    std::size_t seguidas = 0;
    for (const char c : joroba) {
        if (std::string_view("aeiouyAEIOUY").find(c) != std::string_view::npos) {
            ++vocales;
            seguidas = 0;
        } else if (++seguidas >= 4) {
            return false;
        }
    }
    return vocales > 0 && vocales < joroba.size();
}

// Whether `run` reads as a name written in CamelCase ("WebKit2GtkWebProcessLoader"): two or
// more humps start with a capital, three or more read as words and make up half of it or more
// (acronyms and numbers make up the rest), and no more than one hump in four does not read.
// A generated run, even the base64 of a text, breaks into short, unreadable pieces.
[[nodiscard]] constexpr bool es_nombre_camel(std::string_view run) noexcept {
    constexpr auto es_minuscula = [](char c) { return c >= 'a' && c <= 'z'; };
    std::size_t capitales = 0;
    std::size_t legibles = 0;
    std::size_t otras = 0;
    std::size_t cubierto = 0;
    std::size_t i = 0;
    while (i < run.size()) {
        auto fin = i;
        if (run[i] >= 'A' && run[i] <= 'Z' && i + 1 < run.size() && es_minuscula(run[i + 1])) {
            ++capitales;
            ++fin;
        } else if (!es_minuscula(run[i])) {
            ++i;
            continue;
        }
        while (fin < run.size() && es_minuscula(run[fin])) ++fin;
        const auto joroba = run.substr(i, fin - i);
        if (es_joroba_legible(joroba)) {
            ++legibles;
            cubierto += joroba.size();
        } else {
            ++otras;
        }
        i = fin;
    }
    return capitales >= 2 && legibles >= 3 && otras * 3 <= legibles && cubierto * 2 >= run.size();
}

inline constexpr std::string_view kDatos = "[datos]";

[[nodiscard]] constexpr bool es_blanco_de_linea(char c) noexcept { return c == ' ' || c == '\t'; }

[[nodiscard]] constexpr bool es_marca(std::string_view texto) noexcept {
    return texto == kToken || texto == kCorreo || texto == kUsuario || texto == kDatos ||
           texto == kTelefono;
}

// White space a credential may follow: ASCII white space, a no-break space, "%20".
[[nodiscard]] constexpr std::size_t largo_blanco(std::string_view texto, std::size_t pos) noexcept {
    if (pos >= texto.size()) return 0;
    if (std::string_view(" \t\r\n\v\f").find(texto[pos]) != std::string_view::npos) return 1;
    if (texto.substr(pos).starts_with("\xC2\xA0")) return 2;
    if (texto.substr(pos).starts_with("%20")) return 3;
    return 0;
}

inline constexpr std::string_view kEsquemas[] = {"bearer", "basic", "token", "digest", "apikey"};

// What a key says of its value.
enum class Clave : std::uint8_t {
    // It names no secret.
    otra,
    // It names a secret: its value goes, whatever it is.
    secreta,
    // It names a secret's count, limit, rate or switch ("token_count", "cookies_enabled"): its
    // value stays only when it is one (`es_valor_de_cuenta`), since the same key may hold the
    // secret itself ("api_token_rate=<token>", "reset_password_required=<password>").
    cuenta,
};

// A key's word without the digits and the plural's "s" at its end ("password2", "cookies").
[[nodiscard]] constexpr std::string_view raiz_de_palabra(std::string_view palabra) noexcept {
    while (!palabra.empty() && es_cifra(palabra.back())) palabra.remove_suffix(1);
    if (palabra.size() > 3 && (palabra.back() == 's' || palabra.back() == 'S')) {
        palabra.remove_suffix(1);
    }
    return palabra;
}

// Calls `f` with each word of a key and the word before it: words split at anything but letters
// and digits, and where a capital follows a small letter or a digit ("otp_code", "tokenValue").
template <class F>
constexpr void por_palabra_de_clave(std::string_view clave, F&& f) noexcept {
    const auto es_minuscula = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto es_mayuscula = [](char c) { return c >= 'A' && c <= 'Z'; };
    std::string_view previa;
    std::size_t i = 0;
    while (i < clave.size()) {
        if (!es_alfanumerico(clave[i])) {
            ++i;
            continue;
        }
        auto fin = i + 1;
        while (fin < clave.size() && es_alfanumerico(clave[fin]) &&
               !(es_mayuscula(clave[fin]) &&
                 (es_minuscula(clave[fin - 1]) || es_cifra(clave[fin - 1])))) {
            ++fin;
        }
        const auto palabra = clave.substr(i, fin - i);
        f(palabra, previa);
        previa = palabra;
        i = fin;
    }
}

[[nodiscard]] constexpr bool es_palabra_de(std::string_view palabra,
                                           std::span<const std::string_view> lista) noexcept {
    return std::ranges::any_of(lista, [palabra](std::string_view nombre) {
        return ascii::iguales_sin_caso(palabra, nombre);
    });
}

// Whether a key names a secret: any of its words does ("password_new", "tokenValue",
// "auth_token_v2", "DB_PASS", "otp_code", "csrftoken"), or it says "key" after "api",
// "secret", "private" and the like ("api_key_value"). A key with a word of a count or a limit
// beside the secret's ("token_count", "max_tokens", "cookie_jar_size") names that count, and a
// longer word that only holds a name ("passwordless", "spinner", "bypass") names something else.
[[nodiscard]] constexpr Clave clase_de_clave(std::string_view clave) noexcept {
    // Words that are a secret's name within a longer one too ("csrftoken", "userpassword").
    constexpr std::string_view kNombres[] = {"token",  "secret", "password",   "passwd",
                                             "apikey", "cookie", "passphrase", "credential"};
    // Words that only name a secret whole.
    constexpr std::string_view kEnteros[] = {"pwd", "pass", "pin", "otp", "totp"};
    constexpr std::string_view kDeLlave[] = {"api",    "secret", "private", "access",
                                             "client", "auth",   "signing", "master"};
    // A count's, a limit's, a rate's or a switch's words ("tokens_per_second",
    // "cookies_enabled"). Not "enable", "second" nor "used": "enable_password",
    // "second_password" and "last_used_token" name secrets.
    constexpr std::string_view kCuentas[] = {
        "count",   "max",      "min",     "limit",    "size",      "len",      "length", "num",
        "total",   "type",     "ttl",     "expiry",   "expires",   "lifetime", "per",    "rate",
        "enabled", "disabled", "allowed", "required", "supported", "remaining"};
    bool secreta = false;
    bool cuenta = false;
    por_palabra_de_clave(clave, [&](std::string_view palabra, std::string_view previa) {
        const auto r = raiz_de_palabra(palabra);
        secreta = secreta || es_palabra_de(palabra, kEnteros) || es_palabra_de(r, kEnteros) ||
                  std::ranges::any_of(kNombres,
                                      [r](std::string_view nombre) {
                                          return r.size() >= nombre.size() &&
                                                 ascii::iguales_sin_caso(
                                                     r.substr(r.size() - nombre.size()), nombre);
                                      }) ||
                  (ascii::iguales_sin_caso(palabra, "key") && es_palabra_de(previa, kDeLlave));
        cuenta = cuenta || es_palabra_de(palabra, kCuentas) || es_palabra_de(r, kCuentas);
    });
    if (!secreta) return Clave::otra;
    return cuenta ? Clave::cuenta : Clave::secreta;
}

// Whether a key's words name what a user keeps to get into an account besides a password, as
// prose names it ("backup codes", "recovery key", "unlock phrase", "mnemonic"): the values after
// it are secrets, however many of them a list holds.
[[nodiscard]] constexpr bool nombra_codigos(std::string_view clave) noexcept {
    constexpr std::string_view kCodigos[] = {"code",   "phrase", "recovery",
                                             "backup", "unlock", "mnemonic"};
    bool codigos = false;
    por_palabra_de_clave(clave, [&](std::string_view palabra, std::string_view) {
        codigos = codigos || es_palabra_de(raiz_de_palabra(palabra), kCodigos);
    });
    return codigos;
}

// Whether `run` has the shape of a code made of words, as password managers and services'
// backup codes write them ("CopperLanternHarbor58Violet", "58ThunderstormLighthouseRiver"):
// 20 bytes or more of letters and digits (words may be joined by "-" or "_", as some generators
// join them), two or more capitalised words, and a digit. A type's
// name has it too ("VkPhysicalDeviceVulkan12Features"): it is read as a code only where a key
// says so.
[[nodiscard]] constexpr bool es_codigo_de_palabras(std::string_view run) noexcept {
    constexpr auto es_minuscula = [](char c) { return c >= 'a' && c <= 'z'; };
    if (run.size() < 20) return false;
    std::size_t palabras = 0;
    bool cifra = false;
    for (std::size_t k = 0; k < run.size(); ++k) {
        if (!es_de_token(run[k])) return false;
        cifra = cifra || es_cifra(run[k]);
        if (run[k] >= 'A' && run[k] <= 'Z' && k + 2 < run.size() && es_minuscula(run[k + 1]) &&
            es_minuscula(run[k + 2])) {
            ++palabras;
        }
    }
    return palabras >= 2 && cifra;
}

// Whether `valor` is what a count, a limit, a rate or a switch holds: a number ("42", "-1",
// "0.5", "50%"), a duration ("3600", "30s", "1h30m", "500ms"), a boolean or null.
[[nodiscard]] constexpr bool es_valor_de_cuenta(std::string_view valor) noexcept {
    constexpr std::string_view kPalabras[] = {"true", "false", "yes", "no", "on", "off", "null"};
    constexpr std::string_view kUnidades[] = {
        "%",     "ns",  "us",   "ms",     "s",       "sec",  "secs", "second", "seconds",
        "m",     "min", "mins", "minute", "minutes", "h",    "hr",   "hrs",    "hour",
        "hours", "d",   "day",  "days",   "w",       "week", "weeks"};
    if (es_palabra_de(valor, kPalabras)) return true;
    std::size_t k = 0;
    if (k < valor.size() && (valor[k] == '-' || valor[k] == '+')) ++k;
    if (k == valor.size()) return false;
    while (k < valor.size()) {
        const auto cifras = k;
        while (k < valor.size() && es_cifra(valor[k])) ++k;
        if (k + 1 < valor.size() && valor[k] == '.' && es_cifra(valor[k + 1])) {
            ++k;
            while (k < valor.size() && es_cifra(valor[k])) ++k;
        }
        if (k == cifras) return false;
        // A unit after each number: "1h30m" is one duration.
        const auto unidad = k;
        while (k < valor.size() && (es_letra(valor[k]) || valor[k] == '%')) ++k;
        if (k > unidad && !es_palabra_de(valor.substr(unidad, k - unidad), kUnidades)) {
            return false;
        }
        if (k == unidad && k < valor.size()) return false;
    }
    return true;
}

// Whether a key's value goes: the key names a secret, and the value is not what the key's count
// or switch holds.
[[nodiscard]] constexpr bool valor_secreto(Clave clave, std::string_view valor) noexcept {
    return clave == Clave::secreta || (clave == Clave::cuenta && !es_valor_de_cuenta(valor));
}

// Words that follow "bearer" in prose ("no bearer token in the response", "Bearer auth
// refused") rather than as its credential.
inline constexpr std::string_view kProsaTrasBearer[] = {"token",
                                                        "tokens",
                                                        "auth",
                                                        "authentication",
                                                        "authorization",
                                                        "credential",
                                                        "credentials",
                                                        "header",
                                                        "scheme",
                                                        "type",
                                                        "prefix",
                                                        "value",
                                                        "string",
                                                        "missing",
                                                        "invalid",
                                                        "expired",
                                                        "required",
                                                        "none",
                                                        "null",
                                                        "of",
                                                        "the",
                                                        "a",
                                                        "an",
                                                        "is",
                                                        "was",
                                                        "for",
                                                        "to",
                                                        "in",
                                                        "on",
                                                        "and",
                                                        "or",
                                                        "not",
                                                        "no",
                                                        "with",
                                                        "from",
                                                        "must",
                                                        "be"};

// The word at `j` in a credential's shape (RFC 6750's token68): its bytes, then padding, then
// the end of the word: its end, and whether anything but letters shows it generated (a digit,
// a sign, padding, a capital after a small letter); npos when it has no such shape. A ":" or
// "|" after it, as a log's fields put them, ends a word that a digit, a capital after a small
// letter, "+", "/" or padding shows generated: a key's name ("expires_in:") has none of them.
struct FormaCredencial {
    std::size_t fin = std::string_view::npos;
    bool senal = false;
};
[[nodiscard]] constexpr FormaCredencial forma_credencial(std::string_view v,
                                                         std::size_t j) noexcept {
    if (v.substr(j).starts_with(kToken)) return {j + kToken.size(), true};
    auto fin = j;
    bool senal = false;
    bool generado = false;
    while (fin < v.size() && (es_alfanumerico(v[fin]) ||
                              std::string_view("-._~+/").find(v[fin]) != std::string_view::npos)) {
        const bool joroba =
            fin > j && v[fin] >= 'A' && v[fin] <= 'Z' && v[fin - 1] >= 'a' && v[fin - 1] <= 'z';
        senal = senal || !es_letra(v[fin]) || joroba;
        generado = generado || es_cifra(v[fin]) || v[fin] == '+' || v[fin] == '/' || joroba;
        ++fin;
    }
    if (fin == j) return {};
    while (fin < v.size() && v[fin] == '=') {
        senal = generado = true;
        ++fin;
    }
    if (fin < v.size() && (v[fin] == ':' || v[fin] == '|')) {
        return generado ? FormaCredencial{fin, true} : FormaCredencial{};
    }
    if (fin < v.size() &&
        std::string_view(" \t\r\n\"',;)]}>&%\xC2").find(v[fin]) == std::string_view::npos) {
        return {};
    }
    return {fin, senal};
}

// Where the credential after "bearer" starts, from the word at `j`: that word, unless it is
// one that prose puts after "bearer" ("no bearer token in the response"); then a word a few
// prose words on that has a credential's length and shape ("bearer token: 9fK2x..."). npos
// when none.
[[nodiscard]] constexpr std::size_t inicio_de_credencial(std::string_view v,
                                                         std::size_t j) noexcept {
    const auto es_prosa = [](std::string_view palabra) {
        return std::ranges::any_of(kProsaTrasBearer, [palabra](std::string_view prosa) {
            return ascii::iguales_sin_caso(palabra, prosa);
        });
    };
    for (int n = 0; n < 4; ++n) {
        const auto forma = forma_credencial(v, j);
        if (forma.fin == std::string_view::npos) return std::string_view::npos;
        if (n == 0 && (forma.senal || !es_prosa(v.substr(j, forma.fin - j)))) return j;
        if (n > 0 && forma.senal && forma.fin - j >= 8) return j;
        if (forma.senal || !es_prosa(v.substr(j, forma.fin - j))) return std::string_view::npos;
        j = forma.fin;
        while (j < v.size() && (es_blanco_de_linea(v[j]) || v[j] == ':')) ++j;
    }
    return std::string_view::npos;
}

// Whether "bearer" at `i` stands as a word of its own, or joined after another as "xBearer".
[[nodiscard]] constexpr bool bearer_suelto(std::string_view v, std::size_t i) noexcept {
    return i == 0 || !es_letra(v[i - 1]) || v[i] == 'B';
}

// Whether `i` opens a JSON object or array: a "{", or a "[" before what an array holds (not a
// marker such as "[usuario]").
[[nodiscard]] constexpr bool abre_compuesto(std::string_view v, std::size_t i) noexcept {
    return i < v.size() && (v[i] == '{' || (v[i] == '[' && i + 1 < v.size() &&
                                            std::string_view("\"{[]- 0123456789").find(v[i + 1]) !=
                                                std::string_view::npos));
}

// Where the JSON object or array that `i` opens ends: after its closing bracket, its strings
// read whole; at the line's end when it does not close on its line. A secret's value goes whole,
// and the brackets around it stay matched.
[[nodiscard]] constexpr std::size_t fin_de_compuesto(std::string_view v, std::size_t i) noexcept {
    int hondo = 0;
    auto j = i;
    while (j < v.size() && v[j] != '\n') {
        const char c = v[j];
        if (c == '"') {
            ++j;
            while (j < v.size() && v[j] != '"' && v[j] != '\n') j += v[j] == '\\' ? 2 : 1;
            if (j >= v.size() || v[j] == '\n') return std::min(j, v.size());
        } else if (c == '{' || c == '[') {
            ++hondo;
        } else if ((c == '}' || c == ']') && --hondo == 0) {
            return j + 1;
        }
        ++j;
    }
    return j;
}

// A cut in the decoded copy: [inicio, fin) becomes `marca`; none when `fin` is 0. A span to
// keep (`conservar`) is passed over whole, so that no rule cuts inside it.
struct Corte {
    std::size_t inicio = 0;
    std::size_t fin = 0;
    std::string_view marca;
    bool conservar = false;
};

// The kind of byte a generated run keeps changing between: 0 a digit, 1 a small letter, 2 a
// capital, -1 anything else.
[[nodiscard]] constexpr int clase_de_byte(char c) noexcept {
    if (es_cifra(c)) return 0;
    if (c >= 'a' && c <= 'z') return 1;
    if (c >= 'A' && c <= 'Z') return 2;
    return -1;
}

[[nodiscard]] constexpr bool es_blanco_de_palabra(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the authority of the address whose "://" is at `i` ends: at its first "/", "?", "#"
// or white space.
[[nodiscard]] constexpr std::size_t fin_de_autoridad(std::string_view d, std::size_t i) noexcept {
    auto j = i + 3;
    while (j < d.size() && std::string_view("/?#\\ \t\r\n").find(d[j]) == std::string_view::npos) {
        ++j;
    }
    return j;
}

// Whether every at sign of `palabra` is in an address's user info ("https://u:p@host/"):
// then it names a host, not a mailbox.
[[nodiscard]] constexpr bool solo_arroba_de_usuario(std::string_view palabra) noexcept {
    const auto esquema = palabra.find("://");
    if (esquema == std::string_view::npos) return false;
    const auto arroba = palabra.find('@');
    const auto fin = fin_de_autoridad(palabra, esquema);
    return arroba != std::string_view::npos && arroba > esquema && arroba < fin &&
           palabra.find('@', fin) == std::string_view::npos;
}

// At `i`, the header of a PEM private key ("-----BEGIN RSA PRIVATE KEY-----"): where its body
// starts; 0 when there is none.
[[nodiscard]] constexpr std::size_t cuerpo_pem_en(std::string_view d, std::size_t i) noexcept {
    constexpr std::string_view kInicio = "-----BEGIN ";
    if (!d.substr(i).starts_with(kInicio)) return 0;
    const auto dentro = d.substr(i + kInicio.size(), 80).find("-----");
    const auto cierre = dentro == std::string_view::npos ? dentro : i + kInicio.size() + dentro;
    if (cierre == std::string_view::npos ||
        d.substr(i, cierre - i).find("PRIVATE KEY") == std::string_view::npos) {
        return 0;
    }
    return cierre + 5;
}

[[nodiscard]] constexpr bool es_de_cuerpo_pem(char c) noexcept {
    return es_alfanumerico(c) || c == '+' || c == '/' || c == '=';
}

// The header lines an encrypted PEM key carries before its body.
[[nodiscard]] constexpr bool es_cabecera_pem(std::string_view linea) noexcept {
    return linea.starts_with("Proc-Type:") || linea.starts_with("DEK-Info:");
}

[[nodiscard]] constexpr bool es_de_base64(char c) noexcept {
    return es_de_token(c) || c == '+' || c == '/';
}

// A UUID: 8-4-4-4-12 hex digits.
[[nodiscard]] constexpr bool es_uuid(std::string_view s) noexcept {
    if (s.size() != 36) return false;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const bool guion = k == 8 || k == 13 || k == 18 || k == 23;
        if (guion ? s[k] != '-' : valor_hex(s[k]) < 0) return false;
    }
    return true;
}

// A run of 24 (or `minimo`) or more base64 bytes that mixes letters and digits and keeps changing
// its kind of byte, as a key, a hash or a session does; a word, a number, a C++ mangled name
// ("_ZN...") does not, nor, with `nombres`, a name in CamelCase (see `en_texto_de_codigo`).
[[nodiscard]] constexpr bool corrida_generada(std::string_view run, std::size_t minimo = 24,
                                              bool nombres = true) noexcept {
    if (es_uuid(run)) return true;
    if (run.size() < minimo || run.starts_with("_Z") || (nombres && es_nombre_camel(run))) {
        return false;
    }
    std::array<bool, 3> clases{};
    std::size_t cambios = 0;
    int antes = -1;
    for (const char c : run) {
        const int clase = clase_de_byte(c);
        if (clase >= 0) clases[static_cast<std::size_t>(clase)] = true;
        if (clase >= 0 && antes >= 0 && clase != antes) ++cambios;
        antes = clase;
    }
    if (!clases[0] || (!clases[1] && !clases[2])) return false;
    // Encoded binary that starts with structure (a key's DER header, "MIIEvQIBADAN...") keeps
    // its capitals together for a while; with all three kinds of byte and some length, a
    // slower change is still not written by hand.
    const bool tres = clases[0] && clases[1] && clases[2] && run.size() >= 32;
    return cambios * (tres ? 5 : 3) >= run.size();
}

// Whether `s` reads as the tail of a base64 run wrapped onto a line of its own: base64 bytes
// only, with a digit, a "+", "/" or "=", or a capital after a small letter (no word of a
// sentence).
[[nodiscard]] constexpr bool es_cola_base64(std::string_view s) noexcept {
    bool relleno = false;
    for (int n = 0; n < 2 && s.ends_with('='); ++n) {
        s.remove_suffix(1);
        relleno = true;
    }
    if (s.empty()) return false;
    bool senal = relleno;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const char c = s[k];
        if (!es_de_base64(c)) return false;
        senal = senal || es_cifra(c) || c == '+' || c == '/' ||
                (c >= 'A' && c <= 'Z' && k > 0 && s[k - 1] >= 'a' && s[k - 1] <= 'z');
    }
    return senal;
}

// Whether a run with "/" in it is a path rather than base64: one of its parts is a word of
// three or more small letters ("usr", "objects").
[[nodiscard]] constexpr bool es_ruta(std::string_view run) noexcept {
    std::size_t letras = 0;
    bool palabra = true;
    for (std::size_t k = 0; k <= run.size(); ++k) {
        if (k == run.size() || run[k] == '/') {
            if (palabra && letras >= 3) return true;
            letras = 0;
            palabra = true;
        } else if (run[k] >= 'a' && run[k] <= 'z') {
            ++letras;
        } else {
            palabra = false;
        }
    }
    return false;
}

// Where the bytes of a decoded copy came from in the text it decodes.
struct Origenes {
    std::string_view texto;
    // Empty when the copy is the text itself.
    std::span<const std::uint32_t> origen;

    // Whether byte `k` of the copy `d` stands in the text as the same byte.
    [[nodiscard]] constexpr bool escrito(std::string_view d, std::size_t k) const noexcept {
        return origen.empty() || texto[origen[k]] == d[k];
    }

    // How an address's own encoding wrote byte `k` of the copy `d`: 0 when the byte stands as
    // itself, or escaped for the format around the address (JSON, HTML, a C string); else the
    // length of the percent-escape, or of the "+", that spelled it. A separator ends a value
    // only when it weighs no more than the "=" before it: "q=lucia+mendez" and
    // "hunter%26secret2" are one value each, while an address encoded inside another's value
    // ends its own values at its own "%26".
    [[nodiscard]] constexpr std::size_t peso(std::string_view d, std::size_t k) const noexcept {
        if (origen.empty() || k >= d.size()) return 0;
        const auto o = origen[k];
        const char crudo = texto[o];
        if (crudo == d[k] || (crudo != '%' && crudo != '+')) return 0;
        auto siguiente = k + 1;
        while (siguiente < d.size() && origen[siguiente] == o) ++siguiente;
        return origen[siguiente] - o;
    }
};

// The word of the decoded copy that holds `i` (split at white space), and whether it is a
// mailbox.
struct PalabraDecodificada {
    std::size_t inicio = 0;
    std::size_t fin = 0;
    // Its first byte that only a value, an address or a path holds ("\"'/?&=:%"); `fin` when
    // none.
    std::size_t primer_dato = 0;
    bool correo = false;
    // It still holds an escape when the decoding's rounds ran out.
    bool opaca = false;
};

// The word of the decoded copy that starts at `i` (split at white space), and whether it is a
// mailbox. `opaca` is the caller's.
[[nodiscard]] PalabraDecodificada palabra_en(std::string_view d, std::size_t i) noexcept;

// The address of the decoded copy that starts at `i`: split only at white space that weighs
// nothing (`Origenes::peso`), so that an encoded blank in a value ends neither the value nor
// the query; where its query and its path start, npos when it is no address or has none.
struct DireccionDecodificada {
    std::size_t inicio = 0;
    std::size_t fin = 0;
    std::size_t consulta = std::string_view::npos;
    // Where the line and column of a script engine's frame start, when the address is one's
    // ("render@https://h.example/app.js?v=3:10:5"): no query value holds them. `fin` else.
    std::size_t linea_de_marco = 0;
};
[[nodiscard]] DireccionDecodificada direccion_en(std::string_view d, std::size_t i,
                                                 const Origenes& origenes) noexcept;

// The word of the decoded copy that starts at `i`, split only at spaces written as themselves
// (a word of the text as it was written), and where its path starts when it is an address with
// a scheme: the first "/" after "://"; npos when none.
struct PalabraEscrita {
    std::size_t fin = 0;
    std::size_t ruta = std::string_view::npos;
};
[[nodiscard]] PalabraEscrita palabra_escrita_en(std::string_view d, std::size_t i,
                                                const Origenes& origenes) noexcept;

// What the lines around the keys of a build's hash were read for: marks that only move
// forward, as the keys come in the text's order.
struct VistaDeModulo {
    static constexpr auto kNinguno = std::string_view::npos;
    // Every byte before `leido` was read for line feeds and for bytes other than the blanks and
    // bullets a line starts with: the last of each.
    std::size_t leido = 0;
    std::size_t ultimo_salto = kNinguno;
    std::size_t ultimo_no_blanco = kNinguno;
    // Every byte before `explorado` was read for a module's signs: the last two (start, end),
    // and the last line feed.
    std::size_t explorado = 0;
    std::array<std::pair<std::size_t, std::size_t>, 2> senales{{{kNinguno, 0}, {kNinguno, 0}}};
    // Of them, the last two names of a shared object (".so").
    std::array<std::pair<std::size_t, std::size_t>, 2> objetos{{{kNinguno, 0}, {kNinguno, 0}}};
    std::size_t salto_delante = kNinguno;
};

// The list of values that a key naming a secret or a user's codes opened on the line
// ("backup codes: A, B C"): each value along it is the key's, until the line or the list ends.
// A list holds values and what stands between them (blanks, a separator, quotes, brackets);
// anything else ends it.
struct ListaSecreta {
    bool abierta = false;
    // Every byte of the line before it is the list's: the key, values and what stands between
    // them. Only moves forward, so each byte is read for the list once.
    std::size_t fin = 0;
};

// What the recognizers read of the decoded copy at a byte: the copy, where its bytes came
// from, the word and the address that hold the byte, and what the lines before were read for.
struct Lectura {
    std::string_view d;
    Origenes origenes;
    PalabraDecodificada palabra;
    DireccionDecodificada direccion;
    PalabraEscrita escrita;
    VistaDeModulo modulo;
    ListaSecreta lista;
};

// Whether the last cut, which ended at `fin` of the decoded copy, split a run of base64 bytes:
// what follows it is a run of its own, judged with `corrida_juzgada` once its end is known.
[[nodiscard]] constexpr bool es_corrida_partida(std::string_view d, std::size_t fin) noexcept {
    return fin > 0 && fin < d.size() && es_de_base64(d[fin]) &&
           (es_de_base64(d[fin - 1]) || d[fin - 1] == '@');
}

// The run of base64 bytes [inicio, fin) of the decoded copy under no key, judged: when it is
// generated, the cut of it, of its padding and of its tail wrapped onto the next line; none
// else. A host's or a file's name ("<hash>.png", "<run>.example.com") and a mailbox stay; so
// does a path, judged segment by segment.
[[nodiscard]] Corte corrida_juzgada(std::string_view d, std::size_t inicio,
                                    std::size_t fin) noexcept;

// The first cut that starts at `i` of the decoded copy; `limite` is where the last cut ended,
// which no rule looks back past.
[[nodiscard]] Corte corte_en(Lectura& lectura, std::size_t i, std::size_t limite) noexcept;

}  // namespace tirk::detalle::reglas
