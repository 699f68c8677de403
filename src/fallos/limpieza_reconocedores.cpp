// The recognizers of the decoded copy: each looks at one byte of it and answers the cut that
// starts there, or the span to keep. Every secret is looked for here, however it was spelled,
// since the decoded copy of a plain text is that text.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "comun/ascii.hpp"
#include "comun/marca.hpp"
#include "fallos/detalle_limpieza.hpp"
#include "fallos/detalle_reglas.hpp"

namespace tirk::detalle::reglas {

namespace {

// Length of a JWT-shaped word at `i` ("eyJ" header, payload and signature joined by dots; the
// signature may be empty, or missing with its dot when the payload is JSON too), 0 when there
// is none.
[[nodiscard]] constexpr std::size_t largo_jwt(std::string_view texto, std::size_t i) noexcept {
    if (!texto.substr(i).starts_with("eyJ")) return 0;
    auto fin = fin_de_token(texto, i);
    if (fin >= texto.size() || texto[fin] != '.') return 0;
    const auto carga = fin + 1;
    fin = fin_de_token(texto, carga);
    if (fin == carga) return 0;
    if (fin < texto.size() && texto[fin] == '.') return fin_de_token(texto, fin + 1) - i;
    // Two parts stand for a token only when both are encoded JSON; "eyJx.y" may be anything.
    return texto.substr(carga).starts_with("eyJ") ? fin - i : 0;
}

// At `i`, "Bearer", or "Authorization" with its separators and a scheme, then blanks: the rest
// of the line. The plain spellings are cut later as well; this one sees "Bearer+abc" in a form.
[[nodiscard]] constexpr Corte credencial_en(std::string_view d, std::size_t i) noexcept {
    std::size_t j = 0;
    bool portador = false;
    if (hay_en(d, i, "bearer") && bearer_suelto(d, i)) {
        j = i + 6;
        portador = true;
    } else if (hay_en(d, i, "authorization")) {
        j = i + 13;
        while (j < d.size() && std::string_view(" \t:=\"'").find(d[j]) != std::string_view::npos) {
            ++j;
        }
        std::size_t esquema = 0;
        for (const auto e : kEsquemas) {
            if (hay_en(d, j, e)) esquema = e.size();
        }
        if (esquema == 0) return {};
        j += esquema;
    } else {
        return {};
    }
    const auto blanco = j;
    while (j < d.size() && es_blanco_de_linea(d[j])) ++j;
    // Checked before the line's end is looked for: a line of "bearerx " would look for it
    // once for each.
    if (j == blanco || j == d.size() || d[j] == '\n') return {};
    if (portador && (j = inicio_de_credencial(d, j)) == std::string_view::npos) return {};
    auto fin = d.find('\n', j);
    if (fin == std::string_view::npos) fin = d.size();
    if (d.substr(j, fin - j) == kToken) return {};
    return {j, fin, kToken};
}

// At `i`, a "tel:" address: its number, with the visual separators and spaces between digits.
[[nodiscard]] constexpr Corte telefono_en(std::string_view d, std::size_t i) noexcept {
    if ((i > 0 && es_alfanumerico(d[i - 1])) || !hay_en(d, i, "tel:")) return {};
    // Spaces after the colon stay: "Tel: 600 111 222" is written by hand too.
    auto inicio = i + 4;
    while (inicio < d.size() && d[inicio] == ' ') ++inicio;
    std::size_t fin = inicio;
    std::size_t cifras = 0;
    for (auto j = inicio; j < d.size(); ++j) {
        const char c = d[j];
        if (es_cifra(c)) {
            ++cifras;
            fin = j + 1;
        } else if (c == ' ') {
            if (j + 1 >= d.size() || !(es_cifra(d[j + 1]) || d[j + 1] == '(' || d[j + 1] == '+')) {
                break;
            }
        } else if (std::string_view("+-.()").find(c) == std::string_view::npos) {
            break;
        }
    }
    if (cifras < 3) return {};
    return {inicio, fin, kTelefono};
}

// Where the key that ends at `fin` starts (letters, digits, "_", "-", "."), looking back no
// further than `limite` nor past a key's length.
[[nodiscard]] constexpr std::size_t inicio_de_clave(std::string_view d, std::size_t fin,
                                                    std::size_t limite) noexcept {
    auto i = fin;
    while (i > limite && fin - i < 64 && (es_de_token(d[i - 1]) || d[i - 1] == '.')) --i;
    return i;
}

// After a key's separator at `j`: up to four spaces.
[[nodiscard]] constexpr std::size_t tras_blancos(std::string_view d, std::size_t j) noexcept {
    for (int n = 0; n < 4 && j < d.size() && es_blanco_de_linea(d[j]); ++n) ++j;
    return j;
}

// Whether the value that the separator at `separador` opened ends at `k`: at a byte that ends
// values (`fines`), written no more encoded than the separator (`Origenes::peso`).
[[nodiscard]] constexpr bool fin_de_valor(const Lectura& lectura, std::size_t separador,
                                          std::size_t k, std::string_view fines) noexcept {
    return fines.find(lectura.d[k]) != std::string_view::npos &&
           lectura.origenes.peso(lectura.d, k) <= lectura.origenes.peso(lectura.d, separador);
}

// Where the JSON object or array that `j` of the decoded copy opens ends, read in the text as
// it was written where the bracket is written there: a quote escaped inside a string is the
// string's, which the decoded copy no longer tells from the string's end.
[[nodiscard]] constexpr std::size_t fin_de_compuesto_decodificado(const Lectura& lectura,
                                                                  std::size_t j) noexcept {
    const auto& o = lectura.origenes;
    if (o.origen.empty() || o.texto[o.origen[j]] != lectura.d[j]) {
        return fin_de_compuesto(lectura.d, j);
    }
    const auto fin_escrito = fin_de_compuesto(o.texto, o.origen[j]);
    auto k = j;
    while (k < lectura.d.size() && o.origen[k] < fin_escrito) ++k;
    return k;
}

// At `i`, the "=" of a pair of an address's query or fragment: its value, whole up to the
// separator of the query as it was written, whatever the value holds (blanks, "&", "#" and ";"
// that the address's own encoding spelled are the value's).
[[nodiscard]] constexpr Corte valor_de_consulta_en(const Lectura& lectura, std::size_t i) noexcept {
    const auto d = lectura.d;
    const auto& direccion = lectura.direccion;
    if (d[i] != '=' || direccion.consulta == std::string_view::npos || i <= direccion.consulta ||
        i + 1 >= direccion.fin) {
        return {};
    }
    // A quote written as itself ends the string the address stands in ("{\"u\":\"...?x=1\"}").
    const auto fin_de_direccion = std::min(direccion.fin, direccion.linea_de_marco);
    auto fin = i + 1;
    while (fin < fin_de_direccion && !fin_de_valor(lectura, i, fin, "?#&; \t\r\n") &&
           !((d[fin] == '"' || d[fin] == '\'') && lectura.origenes.escrito(d, fin))) {
        ++fin;
    }
    if (fin == i + 1 || es_marca(d.substr(i + 1, fin - i - 1))) return {};
    return {i + 1, fin, kToken};
}

// At `i`, the "=" or ":" of a key that names a secret ("api_key=", "document.cookie = ",
// "password: ", "'client_secret': "): its value, a quoted string's content or a bare word.
[[nodiscard]] constexpr Corte clave_secreta_en(const Lectura& lectura, std::size_t i,
                                               std::size_t limite) noexcept {
    const auto d = lectura.d;
    if (d[i] == ':') {
        // A scope ("a::b") or an address ("https://") is no key.
        if ((i + 1 < d.size() && (d[i + 1] == ':' || d[i + 1] == '/')) ||
            (i > 0 && d[i - 1] == ':')) {
            return {};
        }
    } else if (d[i] != '=' || (i + 1 < d.size() && d[i + 1] == '=') ||
               (i > 0 && std::string_view("=!<>").find(d[i - 1]) != std::string_view::npos)) {
        return {};
    }
    auto fin_clave = i;
    if (d[i] == ':' && fin_clave > limite &&
        (d[fin_clave - 1] == '"' || d[fin_clave - 1] == '\'')) {
        --fin_clave;
    }
    while (fin_clave > limite && i - fin_clave < 4 && es_blanco_de_linea(d[fin_clave - 1])) {
        --fin_clave;
    }
    const auto inicio_clave = inicio_de_clave(d, fin_clave, limite);
    const auto clave = clase_de_clave(d.substr(inicio_clave, fin_clave - inicio_clave));
    if (inicio_clave == fin_clave || clave == Clave::otra) return {};
    const auto j = tras_blancos(d, i + 1);
    if (d.substr(j).starts_with(kToken)) return {};
    std::size_t inicio = j;
    std::size_t fin = j;
    // A value's end is written no more encoded than its separator: "hunter%26secret2" and
    // "hunter+secret2" are one value.
    if (j < d.size() && (d[j] == '"' || d[j] == '\'' || d[j] == '`')) {
        inicio = fin = j + 1;
        const char cierre[] = {d[j], '\n'};
        while (fin < d.size() && !fin_de_valor(lectura, i, fin, {cierre, 2})) ++fin;
    } else if (abre_compuesto(d, j)) {
        fin = fin_de_compuesto_decodificado(lectura, j);
    } else {
        // A bracket the value opened is its own ("/home/[usuario]/x").
        int corchetes = 0;
        while (fin < d.size() && (!fin_de_valor(lectura, i, fin, " \t\r\n&;,\"'<>)}]#?") ||
                                  (d[fin] == ']' && corchetes > 0))) {
            corchetes += d[fin] == '[' ? 1 : d[fin] == ']' ? -1 : 0;
            ++fin;
        }
    }
    if (fin == inicio || es_marca(d.substr(inicio, fin - inicio)) ||
        !valor_secreto(clave, d.substr(inicio, fin - inicio))) {
        return {};
    }
    // "token_type=bearer": the value names a scheme, and the credential follows it, for the
    // scheme's own rule to cut.
    for (const auto e : kEsquemas) {
        if (ascii::iguales_sin_caso(d.substr(inicio, fin - inicio), e)) return {};
    }
    return {inicio, fin, kToken};
}

// A run of 20 or more base64url bytes whose kind of byte (lower case, upper case, digit) keeps
// changing: generated, as a session or a key is, and not a word, a name or a number.
[[nodiscard]] constexpr bool parece_base64url(std::string_view run) noexcept {
    if (run.size() < 20) return false;
    std::size_t cambios = 0;
    int antes = -1;
    for (const char c : run) {
        if (!es_de_token(c)) return false;
        const int clase = clase_de_byte(c);
        if (clase >= 0 && antes >= 0 && clase != antes) ++cambios;
        antes = clase;
    }
    return cambios * 4 >= run.size();
}

// Whether the name at [inicio, fin) of `d` is code, not a word of prose: a function's or a
// type's name in camelCase ("vkCreateDevice", "GtkWidget", "g_objectNew") standing in free text,
// or the last part of a qualified one ("Foo::bar"). A call ("open(): ") has no name before the
// colon, and its message is read as free text.
[[nodiscard]] constexpr bool nombre_de_codigo(std::string_view d, std::size_t inicio,
                                              std::size_t fin) noexcept {
    if (inicio >= 3 && d.substr(inicio - 2, 2) == "::" && es_alfanumerico(d[inicio - 3])) {
        return true;
    }
    if (inicio > 0 && std::string_view(" \t\r\n([").find(d[inicio - 1]) == std::string_view::npos) {
        return false;
    }
    for (auto k = inicio + 1; k < fin; ++k) {
        const bool minuscula_antes = (d[k - 1] >= 'a' && d[k - 1] <= 'z') || es_cifra(d[k - 1]);
        if (d[k] >= 'A' && d[k] <= 'Z' && minuscula_antes) return true;
    }
    return false;
}

// At `i`, the "=" or ":" after a key of any name ("sid=", "\"sesion\":", "codigo: "): a
// generated value. Host and file names ("x.example"), addresses and ports stay.
[[nodiscard]] constexpr Corte generado_bajo_clave_en(std::string_view d, std::size_t i,
                                                     std::size_t limite) noexcept {
    if (d[i] != '=' && d[i] != ':') return {};
    auto fin_clave = i;
    if (fin_clave > limite && (d[fin_clave - 1] == '"' || d[fin_clave - 1] == '\'')) --fin_clave;
    const auto inicio_clave = inicio_de_clave(d, fin_clave, limite);
    if (inicio_clave == fin_clave) return {};
    auto j = tras_blancos(d, i + 1);
    const bool comillas = j < d.size() && (d[j] == '"' || d[j] == '\'');
    if (comillas) ++j;
    const auto fin = fin_de_token(d, j);
    if (!parece_base64url(d.substr(j, fin - j))) return {};
    // A type's name after a name that is itself code and ": ", in a message's own words
    // ("vkCreateDevice: VkPhysicalDeviceVulkan12Features not supported"). After a word of
    // prose ("unlock phrase: ", "backup codes: "), after "=", in quotes or in a JSON value it
    // is a value, which a passphrase or a code made of words is as well.
    const bool en_mensaje =
        d[i] == ':' && fin_clave == i && !comillas && j > i + 1 &&
        nombre_de_codigo(d, inicio_clave, fin_clave) &&
        (fin == d.size() || std::string_view(" \t\r\n),;.").find(d[fin]) != std::string_view::npos);
    if (en_mensaje && es_nombre_camel(d.substr(j, fin - j))) return {};
    if (fin < d.size() && (d[fin] == '@' || d[fin] == ':' ||
                           (d[fin] == '.' && fin + 1 < d.size() && es_alfanumerico(d[fin + 1])))) {
        return {};
    }
    return {j, fin, kToken};
}

// Keys that say their value is a build's or a commit's hash, which a developer reads the
// report by. A content's hash ("sha256", "md5") is not among them: it may be a password's, a
// mailbox's or a telephone number's as well as a file's.
inline constexpr std::string_view kClavesDeHash[] = {"build-id", "build_id", "buildid", "build id",
                                                     "commit"};

// The farthest a module's line is looked at around its key: a line of a tool's output.
inline constexpr std::size_t kVistaDeModulo = 256;

// A module's sign that starts at `p` of `d` (".so", "version", a digit, a dot and a digit):
// where it ends, 0 when none starts there.
[[nodiscard]] constexpr std::size_t senal_de_modulo_en(std::string_view d, std::size_t p) noexcept {
    if (d.substr(p).starts_with(".so")) return p + 3;
    if (hay_en(d, p, "version")) return p + 7;
    if (es_cifra(d[p]) && p + 2 < d.size() && d[p + 1] == '.' && es_cifra(d[p + 2])) return p + 3;
    return 0;
}

// Which signs make a line a module's: any of them, or only a shared object's name.
enum class SenalesDeModulo : std::uint8_t { cualquiera, objeto };

// Whether the line of `d` that holds the key at [inicio, fin) is a module's or a version's:
// the key starts it ("Build ID: ...", as readelf writes it), or it names a shared object
// (".so") or a version ("version", "1.4.2"), no further than `kVistaDeModulo` from the key.
// With `objeto`, only a shared object's name will do: a version or the line's start are
// anyone's.
// The keys come in the text's order, so each byte is read once however many keys a line holds
// (looked at afresh for each, a line of keys took a thousand steps a byte).
[[nodiscard]] constexpr bool es_linea_de_modulo(
    std::string_view d, std::size_t inicio, std::size_t fin, VistaDeModulo& v,
    SenalesDeModulo cuales = SenalesDeModulo::cualquiera) noexcept {
    constexpr auto npos = std::string_view::npos;
    if (inicio < v.leido) v = VistaDeModulo{};
    for (; v.leido < inicio; ++v.leido) {
        const char c = d[v.leido];
        if (c == '\n') v.ultimo_salto = v.leido;
        if (std::string_view(" \t#*-").find(c) == npos) v.ultimo_no_blanco = v.leido;
    }
    const auto inicio_linea = v.ultimo_salto == npos ? 0 : v.ultimo_salto + 1;
    const auto desde = std::max(inicio_linea, inicio - std::min(inicio, kVistaDeModulo));
    const bool cualquiera = cuales == SenalesDeModulo::cualquiera;
    if (cualquiera && (v.ultimo_no_blanco == npos || v.ultimo_no_blanco < desde)) return true;
    // Up to the line's end, which a line feed already seen at or after the key may give.
    auto hasta = std::min(d.size(), fin + kVistaDeModulo);
    if (v.salto_delante != npos && v.salto_delante >= fin) hasta = std::min(hasta, v.salto_delante);
    if (v.explorado < inicio_linea) v.explorado = inicio_linea;
    while (v.explorado < hasta) {
        const auto p = v.explorado;
        if (d[p] == '\n') {
            v.salto_delante = p;
            if (p >= fin) {
                hasta = p;
                break;
            }
        } else {
            const auto anotar = [p](auto& ultimas, std::size_t fin_senal) {
                ultimas[1] = ultimas[0];
                ultimas[0] = {p, fin_senal};
            };
            if (const auto fin_senal = senal_de_modulo_en(d, p); fin_senal > 0) {
                anotar(v.senales, fin_senal);
                if (d[p] == '.') anotar(v.objetos, fin_senal);
            }
        }
        ++v.explorado;
    }
    return std::ranges::any_of(cualquiera ? v.senales : v.objetos, [&](const auto& senal) {
        return senal.first != npos && senal.first >= desde && senal.second <= hasta;
    });
}

// At `i`, the "=" or ":" after a key of `kClavesDeHash` on a module's or a version's line: the
// hex hash after it, to keep. The key must stand in the line's own text, not in a quoted
// value, an address or a path, where the same words name anything.
[[nodiscard]] constexpr Corte hash_nombrado_en(Lectura& lectura, std::size_t i,
                                               std::size_t limite) noexcept {
    const auto d = lectura.d;
    if (d[i] != '=' && d[i] != ':') return {};
    const auto fin_clave = i;
    auto inicio_clave = inicio_de_clave(d, fin_clave, limite);
    // "Build ID:", as readelf and file write it.
    if (inicio_clave >= limite + 6 && hay_en(d, inicio_clave - 6, "build ")) inicio_clave -= 6;
    const auto clave = d.substr(inicio_clave, fin_clave - inicio_clave);
    if (!std::ranges::any_of(kClavesDeHash, [clave](std::string_view nombre) {
            return ascii::iguales_sin_caso(clave, nombre);
        })) {
        return {};
    }
    if (lectura.palabra.primer_dato < inicio_clave ||
        !es_linea_de_modulo(d, inicio_clave, fin_clave, lectura.modulo)) {
        return {};
    }
    const auto j = tras_blancos(d, i + 1);
    auto fin = j;
    while (fin < d.size() && valor_hex(d[fin]) >= 0) ++fin;
    if (fin - j < 7 || (fin < d.size() && es_de_token(d[fin]))) return {};
    return {i, fin, {}, true};
}

// Whether "build" at `i` of `d` follows the program's own name and version, as the program
// writes them ("Tirk 1.4.2 (build", "tirk-escritorio@1.4.2 build"). Looks back a few bytes.
[[nodiscard]] constexpr bool tras_version_propia(std::string_view d, std::size_t i) noexcept {
    auto k = i;
    for (int n = 0; n < 2 && k > 0 && (d[k - 1] == ' ' || d[k - 1] == '('); ++n) --k;
    const auto fin_version = k;
    while (k > 0 && fin_version - k < 32 &&
           (es_alfanumerico(d[k - 1]) || std::string_view(".-+").find(d[k - 1]) != npos_vista)) {
        --k;
    }
    if (k == 0 || !es_forma_de_version(d.substr(k, fin_version - k)) ||
        std::string_view(" /@").find(d[k - 1]) == npos_vista) {
        return false;
    }
    const auto fin_nombre = --k;
    // A variant's name joined to it ("-escritorio").
    while (k > 0 && fin_nombre - k < 24 && (es_letra(d[k - 1]) || d[k - 1] == '-')) --k;
    const auto nombre = d.substr(k, fin_nombre - k);
    return (k == 0 || !es_alfanumerico(d[k - 1])) && hay_en(nombre, 0, kMarca) &&
           (nombre.size() == kMarca.size() || nombre[kMarca.size()] == '-');
}

// At `i`, "build" and a blank in the line's own text, on the program's own version line or on
// a module's line: the build's hash after it ("tirk 1.4.2 (build 3f786850e387)", "libfoo.so.1
// build 3f786850e387"), to keep. On any other line, a version's included, the hex after "build"
// may be anyone's hash ("password hash build 5f4dcc3b...").
[[nodiscard]] constexpr Corte hash_tras_build_en(Lectura& lectura, std::size_t i) noexcept {
    const auto d = lectura.d;
    if (!hay_en(d, i, "build ") || (i > 0 && es_de_token(d[i - 1])) ||
        lectura.palabra.primer_dato < i) {
        return {};
    }
    const auto j = tras_blancos(d, i + 5);
    auto fin = j;
    while (fin < d.size() && valor_hex(d[fin]) >= 0) ++fin;
    if (fin - j < 7 || (fin < d.size() && es_de_token(d[fin])) ||
        (!tras_version_propia(d, i) &&
         !es_linea_de_modulo(d, i, i + 5, lectura.modulo, SenalesDeModulo::objeto))) {
        return {};
    }
    return {i, fin, {}, true};
}

// At `i` ("://"), an address's user info, whatever its host looks like: it becomes "[token]".
[[nodiscard]] constexpr Corte usuario_de_direccion_en(std::string_view d, std::size_t i) noexcept {
    const auto inicio = i + 3;
    const auto fin = fin_de_autoridad(d, i);
    auto arroba = std::string_view::npos;
    for (auto j = inicio; j < fin; ++j) {
        if (d[j] == '@') arroba = j;
    }
    if (arroba == std::string_view::npos || arroba == inicio ||
        d.substr(inicio, arroba - inicio) == kToken) {
        return {};
    }
    return {inicio, arroba, kToken};
}

// At `i` ("-"), curl's user option ("-u user:password", "--user=...", "-uuser:password",
// "--proxy-user", "-U"): the password, when it is written there.
[[nodiscard]] constexpr Corte usuario_de_curl_en(std::string_view d, std::size_t i) noexcept {
    if (i > 0 && !es_blanco_de_palabra(d[i - 1])) return {};
    const auto resto = d.substr(i);
    std::size_t j = 0;
    bool larga = false;
    if (resto.starts_with("--proxy-user")) {
        j = i + 12, larga = true;
    } else if (resto.starts_with("--user")) {
        j = i + 6, larga = true;
    } else if (resto.starts_with("-u") || resto.starts_with("-U")) {
        j = i + 2;
    } else {
        return {};
    }
    if (larga) {
        // "--user-agent", "--username" are other options.
        if (j < d.size() && d[j] != '=' && !es_blanco_de_linea(d[j])) return {};
        if (j < d.size() && d[j] == '=') ++j;
    }
    while (j < d.size() && es_blanco_de_linea(d[j])) ++j;
    auto fin = j;
    if (j < d.size() && (d[j] == '"' || d[j] == '\'')) {
        const char comilla = d[j++];
        fin = j;
        while (fin < d.size() && d[fin] != comilla && d[fin] != '\n') ++fin;
    } else {
        while (fin < d.size() && !es_blanco_de_palabra(d[fin])) ++fin;
    }
    const auto dos_puntos = d.substr(j, fin - j).find(':');
    if (dos_puntos == std::string_view::npos) return {};
    const auto inicio = j + dos_puntos + 1;
    if (inicio >= fin || es_marca(d.substr(inicio, fin - inicio))) return {};
    return {inicio, fin, kToken};
}

// At `i`, a PEM private key: its body, without the white space around it (the block keeps its
// lines). What follows the header must be a body (base64, white space, line ends plain or
// escaped, an encrypted key's headers) up to its "-----END", or from the next line to the end
// of the text, where a key cut short ends; a header that is only named ("expected -----BEGIN
// PRIVATE KEY----- in key.pem") cuts nothing. The look stops at the first byte no body holds,
// at the latest the next header's "-", so no byte is looked at for two headers.
[[nodiscard]] constexpr Corte pem_en(std::string_view d, std::size_t i) noexcept {
    const auto cuerpo = cuerpo_pem_en(d, i);
    if (cuerpo == 0) return {};
    auto fin = cuerpo;
    bool salto = false;
    while (fin < d.size()) {
        const bool inicio_de_linea =
            d[fin - 1] == '\n' || (fin - cuerpo >= 2 && d.substr(fin - 2, 2) == "\\n");
        if (inicio_de_linea && es_cabecera_pem(d.substr(fin))) {
            while (fin < d.size() && d[fin] != '\n' && !d.substr(fin).starts_with("\\n")) ++fin;
        } else if (es_de_cuerpo_pem(d[fin]) || es_blanco_de_palabra(d[fin])) {
            salto = salto || d[fin] == '\n';
            ++fin;
        } else if (d.substr(fin).starts_with("\\n") || d.substr(fin).starts_with("\\r")) {
            salto = true;
            fin += 2;
        } else {
            break;
        }
    }
    if (fin < d.size() ? !d.substr(fin).starts_with("-----END") : !salto) return {};
    // White space and escaped line ends ("\n" inside a JSON string) stay around the body.
    auto inicio = cuerpo;
    while (true) {
        if (inicio < fin && es_blanco_de_palabra(d[inicio])) {
            ++inicio;
        } else if (d.substr(inicio, fin - inicio).starts_with("\\n") ||
                   d.substr(inicio, fin - inicio).starts_with("\\r")) {
            inicio += 2;
        } else {
            break;
        }
    }
    while (true) {
        if (fin > inicio && es_blanco_de_palabra(d[fin - 1])) {
            --fin;
        } else if (d.substr(inicio, fin - inicio).ends_with("\\n") ||
                   d.substr(inicio, fin - inicio).ends_with("\\r")) {
            fin -= 2;
        } else {
            break;
        }
    }
    if (inicio == fin) return {};
    // An already scrubbed body is cut again, to itself: the search for its end, which may run
    // to the end of the text, is not made again from inside it.
    return {inicio, fin, kToken};
}

// After a generated run that ends its line at `fin`: where its tail on the next line ends,
// when that line holds nothing else; else `fin`.
[[nodiscard]] constexpr std::size_t fin_envuelto(std::string_view d, std::size_t fin) noexcept {
    auto j = fin;
    while (j < d.size() && es_blanco_de_linea(d[j])) ++j;
    if (j < d.size() && d[j] == '\r') ++j;
    if (j >= d.size() || d[j] != '\n') return fin;
    ++j;
    while (j < d.size() && es_blanco_de_linea(d[j])) ++j;
    auto k = j;
    while (k < d.size() && !es_blanco_de_palabra(d[k])) ++k;
    auto e = k;
    while (e < d.size() && es_blanco_de_linea(d[e])) ++e;
    if (e < d.size() && d[e] != '\n' && d[e] != '\r') return fin;
    return es_cola_base64(d.substr(j, k - j)) ? k : fin;
}

// Whether the word at [inicio, fin) of `d` stands in a developer's own text, as a frame of a
// backtrace, a qualified name or a message's word do ("in Gtk3Foo::run", "(Foo2Bar)"): after
// white space or an opening bracket, before white space, punctuation or "::". A quoted value
// ("\"...\""), a key's value ("=...", ":...") and a path's segment ("/...") are data.
[[nodiscard]] constexpr bool en_texto_de_codigo(std::string_view d, std::size_t inicio,
                                                std::size_t fin) noexcept {
    constexpr std::string_view kAntes = " \t\r\n(<[,*&";
    constexpr std::string_view kDespues = " \t\r\n)>],;:(<*&.";
    // After a scope's "::" too: a qualified name's last part, a frame's method.
    const bool tras_ambito =
        inicio >= 3 && d.substr(inicio - 2, 2) == "::" && es_alfanumerico(d[inicio - 3]);
    return (inicio == 0 || kAntes.find(d[inicio - 1]) != std::string_view::npos || tras_ambito) &&
           (fin == d.size() || kDespues.find(d[fin]) != std::string_view::npos);
}

// At `i`, the start of a run of base64 bytes under no key: the run judged whole
// (`corrida_juzgada`). A run the last cut split is judged by the pass over the copy, up to its
// end or the next cut (`es_corrida_partida`).
[[nodiscard]] constexpr Corte corrida_en(std::string_view d, std::size_t i) noexcept {
    if (i > 0 && (es_de_base64(d[i - 1]) || d[i - 1] == '@')) return {};
    auto fin = i;
    while (fin < d.size() && es_de_base64(d[fin])) ++fin;
    return corrida_juzgada(d, i, fin);
}

// Whether a path segment names one thing among many: an id ("U12345", "C024BE91L",
// "1234567"), a UUID or a generated run. Words, versions ("v2") and years stay.
[[nodiscard]] constexpr bool es_identificador(std::string_view s) noexcept {
    if (s.size() < 5) return false;
    std::size_t cifras = 0;
    std::size_t mayusculas = 0;
    std::size_t minusculas = 0;
    for (const char c : s) {
        if (es_cifra(c)) ++cifras;
        if (c >= 'A' && c <= 'Z') ++mayusculas;
        if (c >= 'a' && c <= 'z') ++minusculas;
    }
    if (cifras == 0) return false;
    return (cifras >= 5 && cifras >= mayusculas + minusculas) ||
           (mayusculas > 0 && minusculas == 0) || corrida_generada(s, 16, false) ||
           // A CamelCase word with a number in a path is an invite's or a reset's code as
           // often as a name: a path names no types.
           (s.size() >= 16 && es_nombre_camel(s));
}

// Whether the segment [i, fin) is a process's or a thread's number under "/proc/"
// ("/proc/1234/task/1235/"): the kernel's, and what a developer needs to read the path.
[[nodiscard]] constexpr bool es_pid_de_proc(std::string_view d, std::size_t i,
                                            std::size_t fin) noexcept {
    if (!std::ranges::all_of(d.substr(i, fin - i), es_cifra)) return false;
    // "/proc/" at the root of a path of its own: in an address or under another folder
    // ("/api/proc/1234567") it is a site's, and the number an id.
    const auto en_raiz = [d](std::size_t proc) {
        return d.substr(proc).starts_with("/proc/") &&
               (proc == 0 ||
                std::string_view(" \t\r\n\"'(=:<[,").find(d[proc - 1]) != std::string_view::npos);
    };
    const auto antes = d.substr(0, i);
    if (antes.ends_with("/proc/")) return en_raiz(i - 6);
    if (!antes.ends_with("/task/")) return false;
    auto j = i - 6;
    while (j > 0 && es_cifra(d[j - 1])) --j;
    return j < i - 6 && j >= 6 && en_raiz(j - 6);
}

// A run of 16 or more token bytes that mixes letters and digits: generated, not written. In an
// address's path, where a CamelCase word is an invite code or a password as often as a name.
[[nodiscard]] constexpr bool parece_generado(std::string_view run) noexcept {
    if (run.size() < 16) return false;
    bool letra = false;
    bool cifra = false;
    for (const char c : run) {
        if (!es_de_token(c)) return false;
        letra = letra || es_letra(c);
        cifra = cifra || es_cifra(c);
    }
    return letra && cifra;
}

// At `i`, a whole path segment that names one thing among many: right after a "/" (not the
// "//" before a host), with or without a scheme before the path, one that `es_identificador`
// knows; or in an address's path or fragment as it was written, after a "/", "#", ";" or "=",
// one that `parece_generado` knows.
[[nodiscard]] constexpr Corte segmento_de_ruta_en(const Lectura& lectura, std::size_t i) noexcept {
    const auto d = lectura.d;
    if (i == 0) return {};
    const char antes = d[i - 1];
    if (antes == '/' && !(i >= 2 && d[i - 2] == '/')) {
        const auto fin = fin_de_token(d, i);
        // Only a whole segment: a file's name ("acta-20240105.pdf") stays.
        if (fin > i &&
            (fin == d.size() ||
             std::string_view("/?#;&\"'),]> \t\r\n").find(d[fin]) != std::string_view::npos) &&
            es_identificador(d.substr(i, fin - i)) && !es_pid_de_proc(d, i, fin)) {
            return {i, fin, kToken};
        }
    }
    const auto& escrita = lectura.escrita;
    const auto& o = lectura.origenes;
    if (escrita.ruta == std::string_view::npos || i <= escrita.ruta ||
        std::string_view("/#;=").find(antes) == std::string_view::npos || !o.escrito(d, i - 1)) {
        return {};
    }
    auto fin = i;
    while (fin < escrita.fin && es_de_token(d[fin]) && o.escrito(d, fin)) ++fin;
    const bool entero =
        fin == escrita.fin ||
        (std::string_view("/?#;&.").find(d[fin]) != std::string_view::npos && o.escrito(d, fin));
    if (!entero || !parece_generado(d.substr(i, fin - i))) return {};
    return {i, fin, kToken};
}

// Whether the ":" or "=" at `i` ends a key that opens a list of secrets (`ListaSecreta`): the
// key names a secret ("passphrase: ", "password="), or it or the word of prose before it names a
// user's codes ("backup codes: ", "recovery key: ", "Recovery: "). A count's key does not: its
// values are counts.
[[nodiscard]] constexpr bool abre_lista_secreta(std::string_view d, std::size_t i,
                                                std::size_t limite) noexcept {
    if ((d[i] != ':' && d[i] != '=') ||
        (i + 1 < d.size() && std::string_view(":/=").find(d[i + 1]) != std::string_view::npos) ||
        (i > 0 && std::string_view(":=!<>").find(d[i - 1]) != std::string_view::npos)) {
        return false;
    }
    auto fin_clave = i;
    if (fin_clave > limite && (d[fin_clave - 1] == '"' || d[fin_clave - 1] == '\'')) --fin_clave;
    const auto inicio_clave = inicio_de_clave(d, fin_clave, limite);
    if (inicio_clave == fin_clave) return false;
    const auto clave = d.substr(inicio_clave, fin_clave - inicio_clave);
    if (clase_de_clave(clave) == Clave::secreta || nombra_codigos(clave)) return true;
    if (inicio_clave < limite + 2 || d[inicio_clave - 1] != ' ') return false;
    const auto inicio_previa = inicio_de_clave(d, inicio_clave - 1, limite);
    return nombra_codigos(d.substr(inicio_previa, inicio_clave - 1 - inicio_previa));
}

// Whether `c` stands between a list's values: a separator, a quote or a bracket.
[[nodiscard]] constexpr bool entre_valores(char c) noexcept {
    return std::string_view(",;|\"'`[").find(c) != std::string_view::npos;
}

// Whether `i`, a byte the pass reads, still belongs to the open list: nothing but blanks came
// since the list's last byte. A line feed, or bytes a cut the list did not make went over, end
// it.
[[nodiscard]] constexpr bool sigue_la_lista(Lectura& lectura, std::size_t i) noexcept {
    auto& lista = lectura.lista;
    if (!lista.abierta) return false;
    for (; lista.fin < i; ++lista.fin) {
        if (!es_blanco_de_linea(lectura.d[lista.fin])) {
            lista.abierta = false;
            return false;
        }
    }
    return true;
}

// At `i`, a value of an open list: the value when it has a code's shape, made of words
// (`es_codigo_de_palabras`) or generated (`parece_base64url`), and ends where a list's value
// does. In free text the same word may be a type's name, and stays.
[[nodiscard]] constexpr Corte valor_de_lista_en(std::string_view d, std::size_t i) noexcept {
    const auto fin = fin_de_token(d, i);
    const auto valor = d.substr(i, fin - i);
    if (!es_codigo_de_palabras(valor) && !parece_base64url(valor)) return {};
    const bool termina =
        fin == d.size() ||
        std::string_view(" \t\r\n,;|\"'`)]}").find(d[fin]) != std::string_view::npos ||
        (d[fin] == '.' && (fin + 1 == d.size() || !es_alfanumerico(d[fin + 1])));
    if (!termina) return {};
    return {i, fin, kToken};
}

}  // namespace

PalabraDecodificada palabra_en(std::string_view d, std::size_t i) noexcept {
    auto fin = i;
    while (fin < d.size() && !es_blanco_de_palabra(d[fin])) ++fin;
    const auto palabra = d.substr(i, fin - i);
    const auto dato = palabra.find_first_of("\"'/?&=:%");
    return {i, fin, dato == std::string_view::npos ? fin : i + dato,
            es_correo(palabra) && !solo_arroba_de_usuario(palabra), false};
}

DireccionDecodificada direccion_en(std::string_view d, std::size_t i,
                                   const Origenes& origenes) noexcept {
    auto fin = i;
    while (fin < d.size() && !(es_blanco_de_palabra(d[fin]) && origenes.peso(d, fin) == 0)) ++fin;
    const auto palabra = d.substr(i, fin - i);
    DireccionDecodificada direccion{i, fin, std::string_view::npos, fin};
    if (palabra.find("://") != std::string_view::npos ||
        palabra.find('?') != std::string_view::npos) {
        const auto consulta = palabra.find_first_of("?#;");
        if (consulta != std::string_view::npos) direccion.consulta = i + consulta;
    }
    const auto arroba = palabra.find('@');
    const auto cola = linea_y_columna(palabra);
    if (direccion.consulta != std::string_view::npos && arroba != std::string_view::npos &&
        cola != std::string_view::npos && es_marco_de_script(palabra, arroba + 1)) {
        direccion.linea_de_marco = i + cola;
    }
    return direccion;
}

PalabraEscrita palabra_escrita_en(std::string_view d, std::size_t i,
                                  const Origenes& origenes) noexcept {
    auto fin = i;
    while (fin < d.size() && !(d[fin] == ' ' && origenes.escrito(d, fin))) ++fin;
    const auto palabra = d.substr(i, fin - i);
    PalabraEscrita escrita{fin, std::string_view::npos};
    // Its scheme's "://" and its path's "/" as written: a "%2F" is a byte of a segment.
    const auto escrita_en = [&](std::size_t k) { return origenes.escrito(d, i + k); };
    auto esquema = palabra.find("://");
    while (esquema != std::string_view::npos &&
           !(escrita_en(esquema) && escrita_en(esquema + 1) && escrita_en(esquema + 2))) {
        esquema = palabra.find("://", esquema + 1);
    }
    if (esquema == std::string_view::npos) return escrita;
    for (auto ruta = palabra.find('/', esquema + 3); ruta != std::string_view::npos;
         ruta = palabra.find('/', ruta + 1)) {
        if (escrita_en(ruta)) {
            escrita.ruta = i + ruta;
            break;
        }
    }
    return escrita;
}

Corte corrida_juzgada(std::string_view d, std::size_t inicio, std::size_t fin) noexcept {
    const auto run = d.substr(inicio, fin - inicio);
    if (run.size() < 24 || (run.find('/') != std::string_view::npos && es_ruta(run)) ||
        !corrida_generada(run, 24, en_texto_de_codigo(d, inicio, fin))) {
        return {};
    }
    // A class or interface id in braces, as COM writes them in a message, names a kind of
    // object, not a user's; in a quoted value or a path it is an id like any other.
    if (es_uuid(run) && inicio > 0 && d[inicio - 1] == '{' && fin < d.size() && d[fin] == '}' &&
        en_texto_de_codigo(d, inicio - 1, fin + 1)) {
        return {};
    }
    for (int n = 0; n < 2 && fin < d.size() && d[fin] == '='; ++n) ++fin;
    if (fin < d.size() &&
        (d[fin] == '@' || (d[fin] == '.' && fin + 1 < d.size() && es_alfanumerico(d[fin + 1])))) {
        return {};
    }
    return {inicio, fin_envuelto(d, fin), kToken};
}

namespace {

// The first cut of the rules that start at `i`, the list's aside.
[[nodiscard]] Corte corte_de_las_reglas(Lectura& lectura, std::size_t i,
                                        std::size_t limite) noexcept {
    const auto d = lectura.d;
    const auto& palabra = lectura.palabra;
    // A mailbox, however it was spelled, goes whole, as the plain word does.
    if (i == palabra.inicio && palabra.correo) return {i, palabra.fin, kCorreo};
    // What no number of rounds decodes cannot be read for a secret: it goes whole.
    if (i == palabra.inicio && palabra.opaca) return {i, palabra.fin, kToken};
    // Most rules start at one of a few bytes; this runs at every byte.
    const char c = ascii::minuscula(d[i]);
    if (c == 'b' || c == 'a') {
        if (const auto corte = credencial_en(d, i); corte.fin > 0) return corte;
        if (const auto corte = hash_tras_build_en(lectura, i); corte.fin > 0) return corte;
    } else if (c == 't') {
        if (const auto corte = telefono_en(d, i); corte.fin > 0) return corte;
        // The service's token, whatever byte comes before it.
        if (empieza_token(d, i) && i + 5 < d.size() && es_de_token(d[i + 5])) {
            return {i, fin_de_token(d, i + 5), kToken};
        }
    } else if (c == '=' || c == ':') {
        // A query's value goes whole whatever it holds, before any key's rule reads it.
        if (const auto corte = valor_de_consulta_en(lectura, i); corte.fin > 0) return corte;
        if (const auto corte = hash_nombrado_en(lectura, i, limite); corte.fin > 0) {
            return corte;
        }
        if (d.substr(i).starts_with("://")) {
            if (const auto corte = usuario_de_direccion_en(d, i); corte.fin > 0) return corte;
        }
        if (const auto corte = clave_secreta_en(lectura, i, limite); corte.fin > 0) return corte;
        if (const auto corte = generado_bajo_clave_en(d, i, limite); corte.fin > 0) return corte;
    } else if (c == 'e' && (i == 0 || !es_de_token(d[i - 1]))) {
        if (const auto jwt = largo_jwt(d, i); jwt > 0) return {i, i + jwt, kToken};
    } else if (c == '-') {
        if (const auto corte = pem_en(d, i); corte.fin > 0) return corte;
        if (const auto corte = usuario_de_curl_en(d, i); corte.fin > 0) return corte;
    }
    if (const auto corte = segmento_de_ruta_en(lectura, i); corte.fin > 0) return corte;
    return corrida_en(d, i);
}

}  // namespace

Corte corte_en(Lectura& lectura, std::size_t i, std::size_t limite) noexcept {
    const auto d = lectura.d;
    auto& lista = lectura.lista;
    // Inside a marker the list went over.
    if (lista.abierta && i < lista.fin) return corte_de_las_reglas(lectura, i, limite);
    const bool en_lista = sigue_la_lista(lectura, i);
    // A value an earlier pass cut already ("[correo]", "[token]") is one of the list's.
    if (en_lista) {
        for (const auto marca : std::array{kToken, kCorreo, kUsuario, kDatos, kTelefono}) {
            if (d.substr(i).starts_with(marca)) {
                lista.fin = i + marca.size();
                return {};
            }
        }
    }
    const bool valor = en_lista && !entre_valores(d[i]);
    if (en_lista && !valor) lista.fin = i + 1;
    if (valor) {
        if (const auto corte = valor_de_lista_en(d, i); corte.fin > 0) {
            lista.fin = corte.fin;
            return corte;
        }
    }
    const auto corte = corte_de_las_reglas(lectura, i, limite);
    // A value of another shape goes on with the list only when a rule of its own cuts it (a
    // mailbox, a JSON value); any other ends the list.
    if (valor) {
        if (corte.fin > 0 && corte.inicio == i && !corte.conservar) {
            lista.fin = corte.fin;
        } else {
            lista.abierta = false;
        }
    }
    if (abre_lista_secreta(d, i, limite)) {
        lista = {true, corte.fin > 0 && !corte.conservar ? corte.fin : i + 1};
    }
    return corte;
}

}  // namespace tirk::detalle::reglas
