#pragma once

// The scrubbing rules, written once for two kinds of text: std::string for the ordinary
// paths, and `TextoFijo`, which never allocates, for the report written from a fatal
// signal's handler. Internal to the crash-report module.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "comun/ascii.hpp"
#include "fallos/fallos.hpp"

namespace tirk::detalle {

// A text in a fixed buffer: what does not fit is cut off. Only memory moves, so it is safe
// inside a signal handler.
template <std::size_t N>
class TextoFijo {
  public:
    static constexpr std::size_t npos = std::string_view::npos;

    [[nodiscard]] std::size_t size() const noexcept { return tam_; }
    [[nodiscard]] bool empty() const noexcept { return tam_ == 0; }
    [[nodiscard]] const char* data() const noexcept { return datos_.data(); }
    [[nodiscard]] std::string_view vista() const noexcept { return {datos_.data(), tam_}; }
    [[nodiscard]] bool recortado() const noexcept { return recortado_; }
    [[nodiscard]] char back() const noexcept { return datos_[tam_ - 1]; }

    [[nodiscard]] std::size_t find(std::string_view buscado, std::size_t desde = 0) const noexcept {
        return vista().find(buscado, desde);
    }
    [[nodiscard]] std::size_t find(char buscado, std::size_t desde = 0) const noexcept {
        return vista().find(buscado, desde);
    }

    void clear() noexcept {
        tam_ = 0;
        recortado_ = false;
    }
    void resize(std::size_t tam) noexcept {
        if (tam < tam_) tam_ = tam;
    }
    TextoFijo& operator+=(std::string_view texto) noexcept {
        const auto cabe = std::min(texto.size(), N - tam_);
        if (cabe < texto.size()) recortado_ = true;
        if (cabe > 0) std::memcpy(datos_.data() + tam_, texto.data(), cabe);
        tam_ += cabe;
        return *this;
    }
    TextoFijo& operator+=(char c) noexcept { return *this += std::string_view(&c, 1); }

    // Replaces [pos, pos + cuantos) with `con`; the tail moves and is cut at the capacity.
    void replace(std::size_t pos, std::size_t cuantos, std::string_view con) noexcept {
        const std::size_t cola = tam_ - pos - cuantos;
        std::size_t nuevo = pos + con.size() + cola;
        if (nuevo > N) {
            recortado_ = true;
            nuevo = N;
        }
        const std::size_t destino_cola = pos + con.size();
        if (destino_cola < N) {
            std::memmove(datos_.data() + destino_cola, datos_.data() + pos + cuantos,
                         std::min(cola, N - destino_cola));
        }
        std::memcpy(datos_.data() + pos, con.data(), std::min(con.size(), N - pos));
        tam_ = nuevo;
    }

  private:
    std::array<char, N> datos_{};
    std::size_t tam_ = 0;
    bool recortado_ = false;
};

[[nodiscard]] inline std::string_view vista(const std::string& texto) noexcept { return texto; }
template <std::size_t N>
[[nodiscard]] std::string_view vista(const TextoFijo<N>& texto) noexcept {
    return texto.vista();
}

// ---- Bytes ----------------------------------------------------------------------------------

[[nodiscard]] constexpr bool es_alfanumerico(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Whether `texto` holds `buscado` at `pos`, ASCII letters compared without case.
[[nodiscard]] constexpr bool hay_en(std::string_view texto, std::size_t pos,
                                    std::string_view buscado) noexcept {
    return pos <= texto.size() &&
           ascii::iguales_sin_caso(texto.substr(pos, buscado.size()), buscado);
}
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
inline constexpr std::string_view kBearer = "Bearer ";
inline constexpr std::string_view kBearerLimpio = "Bearer [token]";
inline constexpr std::string_view kTelefono = "[telefono]";

// ---- User folders ---------------------------------------------------------------------------

// A user-folder marker: [drive ':'] separator name separator. A folder name reaches a report
// written plainly, escaped inside JSON ("\/", "\\") or percent-encoded inside an address, so
// each marker comes in those spellings too; Windows matches its names in any letter case.
struct Marcador {
    bool unidad;                 // a drive letter and ':' come first
    std::string_view separador;  // also ends the account-name component
    std::string_view nombre;
    bool sin_caso;
};

inline constexpr std::array<Marcador, 10> kMarcadores{{
    {false, "/", "Users", false},
    {false, "\\/", "Users", false},
    {false, "%2F", "Users", false},
    {true, "\\", "users", true},
    {true, "\\\\", "users", true},
    {true, "%5C", "users", true},
    {true, "/", "users", true},
    {false, "/", "home", false},
    {false, "\\/", "home", false},
    {false, "%2F", "home", false},
}};

// Where the separator `sep` stands at `pos` (percent escapes in any letter case).
[[nodiscard]] constexpr bool hay_separador(std::string_view texto, std::size_t pos,
                                           std::string_view sep) noexcept {
    return sep.starts_with('%') ? hay_en(texto, pos, sep) : texto.substr(pos).starts_with(sep);
}

// Length of marker `m` at `pos`, 0 when it is not there.
[[nodiscard]] constexpr std::size_t largo_marcador(std::string_view texto, std::size_t pos,
                                                   const Marcador& m) noexcept {
    std::size_t i = pos;
    if (m.unidad) {
        if (i + 2 > texto.size() ||
            !((ascii::minuscula(texto[i]) >= 'a' && ascii::minuscula(texto[i]) <= 'z') &&
              texto[i + 1] == ':')) {
            return 0;
        }
        i += 2;
    }
    if (!hay_separador(texto, i, m.separador)) return 0;
    i += m.separador.size();
    const bool nombre =
        m.sin_caso ? hay_en(texto, i, m.nombre) : texto.substr(i).starts_with(m.nombre);
    if (!nombre) return 0;
    i += m.nombre.size();
    if (!hay_separador(texto, i, m.separador)) return 0;
    return i + m.separador.size() - pos;
}

// The user's own home folder and account name, read once at start (see
// `leer_usuario_local`): a home outside the usual places, or a name written anywhere, still
// names the user. Fixed storage, so that a signal handler can read them.
struct UsuarioLocal {
    std::array<char, 512> carpeta{};
    std::size_t largo_carpeta = 0;
    // Where the last component of `carpeta` starts.
    std::size_t inicio_nombre = 0;
    std::array<char, 256> cuenta{};
    std::size_t largo_cuenta = 0;
    // The account's real name (the first field of its GECOS entry).
    std::array<char, 256> nombre_real{};
    std::size_t largo_nombre_real = 0;

    [[nodiscard]] std::string_view vista_carpeta() const noexcept {
        return {carpeta.data(), largo_carpeta};
    }
    [[nodiscard]] std::string_view vista_cuenta() const noexcept {
        return {cuenta.data(), largo_cuenta};
    }
    [[nodiscard]] std::string_view vista_nombre_real() const noexcept {
        return {nombre_real.data(), largo_nombre_real};
    }
};
[[nodiscard]] const UsuarioLocal& usuario_local() noexcept;
// Sets them (empty: none). Before other threads read them: at start, or in a test.
void fijar_usuario_local(std::string_view carpeta, std::string_view cuenta,
                         std::string_view nombre_real = {}) noexcept;

[[nodiscard]] constexpr bool es_de_nombre(char c) noexcept {
    return es_alfanumerico(c) || c == '_' || (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Every whole occurrence of `buscado` (not inside a longer name, and not an already scrubbed
// "[...]") becomes `[usuario]` from its byte `desde_nombre` on.
template <class Texto>
void limpiar_apariciones(Texto& linea, std::string_view buscado, std::size_t desde_nombre) {
    if (buscado.empty()) return;
    std::size_t desde = 0;
    while (true) {
        const auto hallado = linea.find(buscado, desde);
        if (hallado == Texto::npos) break;
        const auto fin = hallado + buscado.size();
        const auto v = vista(linea);
        const bool suelto_antes = hallado == 0 || !es_de_nombre(v[hallado - 1]);
        const bool suelto_despues = fin == v.size() || !es_de_nombre(v[fin]);
        const bool ya_limpio =
            hallado > 0 && v[hallado - 1] == '[' && fin < v.size() && v[fin] == ']';
        if (!suelto_antes || !suelto_despues || ya_limpio) {
            desde = hallado + 1;
            continue;
        }
        linea.replace(hallado + desde_nombre, buscado.size() - desde_nombre, kUsuario);
        desde = hallado + desde_nombre + kUsuario.size();
        if (desde > linea.size()) break;
    }
}

// The account-name component after each marker, up to its separator or the end of `linea`
// (one line, without its line end); empty and "." components before it are passed over. Then
// the user's own home folder and account name wherever they stand.
template <class Texto>
void limpiar_carpetas_en_linea(Texto& linea) {
    std::size_t pos = 0;
    while (pos < linea.size()) {
        const Marcador* marcador = nullptr;
        std::size_t largo = 0;
        for (const auto& m : kMarcadores) {
            if ((largo = largo_marcador(vista(linea), pos, m)) > 0) {
                marcador = &m;
                break;
            }
        }
        if (marcador == nullptr) {
            ++pos;
            continue;
        }
        const auto& sep = marcador->separador;
        auto inicio = pos + largo;
        std::size_t fin = 0;
        while (true) {
            fin = inicio;
            while (fin < linea.size() && !hay_separador(vista(linea), fin, sep)) ++fin;
            const auto componente = vista(linea).substr(inicio, fin - inicio);
            if ((componente.empty() || componente == ".") && fin < linea.size()) {
                inicio = fin + sep.size();
                continue;
            }
            break;
        }
        const auto componente = vista(linea).substr(inicio, fin - inicio);
        if (componente.empty() || componente == "." || componente == "Shared" ||
            componente == kUsuario) {
            pos = inicio;
            continue;
        }
        linea.replace(inicio, fin - inicio, kUsuario);
        pos = std::min(inicio + kUsuario.size(), linea.size());
    }
    const auto& propio = usuario_local();
    limpiar_apariciones(linea, propio.vista_carpeta(), propio.inicio_nombre);
    limpiar_apariciones(linea, propio.vista_cuenta(), 0);
    limpiar_apariciones(linea, propio.vista_nombre_real(), 0);
}

// ---- Words ----------------------------------------------------------------------------------

// The service's tokens: the prefix in any letter case, one more byte, then "_".
[[nodiscard]] constexpr bool empieza_token(std::string_view texto, std::size_t pos) noexcept {
    return hay_en(texto, pos, kPrefijoToken) && pos + 5 <= texto.size() && texto[pos + 4] == '_';
}
[[nodiscard]] constexpr bool es_de_token(char c) noexcept {
    return es_alfanumerico(c) || c == '_' || c == '-';
}

[[nodiscard]] constexpr bool es_correo(std::string_view palabra) noexcept {
    return (palabra.find('@') != std::string_view::npos ||
            buscar_sin_caso(palabra, "%40") != std::string_view::npos) &&
           palabra.find('.') != std::string_view::npos;
}

[[nodiscard]] constexpr bool es_letra(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] constexpr bool es_cifra(char c) noexcept { return c >= '0' && c <= '9'; }

// End of the run of token bytes from `i`.
[[nodiscard]] constexpr std::size_t fin_de_token(std::string_view texto, std::size_t i) noexcept {
    while (i < texto.size() && es_de_token(texto[i])) ++i;
    return i;
}

// A run of 16 or more token bytes that mixes letters and digits: generated, not written.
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

inline constexpr std::string_view kDatos = "[datos]";

[[nodiscard]] constexpr bool es_marca(std::string_view texto) noexcept {
    return texto == kToken || texto == kCorreo || texto == kUsuario || texto == kDatos ||
           texto == kTelefono;
}

// Appends `palabra` to `salida`: the values of an address's query, fragment and path
// parameters become "[token]" (keys kept), and so do an address's generated path segments,
// JWT-shaped words, and every token that starts after a byte that is no letter or digit; a
// "data:" address keeps only its media type.
template <class Texto>
void agregar_palabra(std::string_view palabra, Texto& salida) {
    const auto esquema = palabra.find("://");
    const bool direccion =
        esquema != std::string_view::npos || palabra.find('?') != std::string_view::npos;
    const auto consulta = direccion ? palabra.find_first_of("?#;") : std::string_view::npos;
    // Where an address's path starts: the first "/" after its host.
    const auto ruta = esquema == std::string_view::npos ? std::string_view::npos
                                                        : palabra.find('/', esquema + 3);
    std::size_t i = 0;
    while (i < palabra.size()) {
        const bool tras_separador = i == 0 || !es_alfanumerico(palabra[i - 1]);
        if (consulta != std::string_view::npos && i > consulta && palabra[i - 1] == '=' &&
            std::string_view("?#&;").find(palabra[i]) == std::string_view::npos) {
            // A value runs to the next pair.
            auto fin = palabra.find_first_of("?#&;", i);
            if (fin == std::string_view::npos) fin = palabra.size();
            salida += kToken;
            i = fin;
            continue;
        }
        if (tras_separador && empieza_token(palabra, i) && i + 5 < palabra.size() &&
            es_de_token(palabra[i + 5])) {
            salida += kToken;
            i = fin_de_token(palabra, i + 5);
            continue;
        }
        if (i == 0 || !es_de_token(palabra[i - 1])) {
            if (const auto jwt = largo_jwt(palabra, i); jwt > 0) {
                salida += kToken;
                i += jwt;
                continue;
            }
        }
        if (ruta != std::string_view::npos && i > ruta &&
            std::string_view("/#;=").find(palabra[i - 1]) != std::string_view::npos) {
            // A segment of the path or the fragment, whole up to the next separator.
            const auto fin = fin_de_token(palabra, i);
            const bool entero =
                fin == palabra.size() || std::string_view("/?#;&.").find(palabra[fin]) !=
                                             std::string_view::npos;
            if (entero && parece_generado(palabra.substr(i, fin - i))) {
                salida += kToken;
                i = fin;
                continue;
            }
        }
        if (tras_separador && hay_en(palabra, i, "data:")) {
            // The media type says what it was; the content may be anything the user had.
            auto fin = i + 5;
            while (fin < palabra.size() && palabra[fin] != ';' && palabra[fin] != ',') ++fin;
            salida += palabra.substr(i, fin - i);
            if (fin < palabra.size()) salida += kDatos;
            i = palabra.size();
            continue;
        }
        salida += palabra[i];
        ++i;
    }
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

// What a scrubbed line leaves open for the next one, the stronger claim last.
enum class Pendiente : std::uint8_t {
    nada,
    // A secret header's value ran to the end of the line: a next line that starts with white
    // space folds onto it.
    continuacion,
    // A scheme or a secret header's name ended the line: its credential is the next line.
    credencial,
};

[[nodiscard]] constexpr Pendiente mayor(Pendiente a, Pendiente b) noexcept {
    return std::max(a, b);
}

// A header value that was cut up to the line end at `pos` goes on over the following lines
// that start with a space or a tab (a folded header): each one's content becomes "[token]",
// its indentation kept. Answers where the value ends.
template <class Texto>
std::size_t cortar_continuaciones(Texto& salida, std::size_t pos) {
    while (true) {
        const auto v = vista(salida);
        if (pos + 1 >= v.size() || v[pos] != '\n' || (v[pos + 1] != ' ' && v[pos + 1] != '\t')) {
            return pos;
        }
        auto i = pos + 1;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        auto fin = v.find('\n', i);
        if (fin == std::string_view::npos) fin = v.size();
        // A blank line ends the headers.
        if (i == fin || (fin == i + 1 && v[i] == '\r')) return pos;
        if (v.substr(i, fin - i) != kToken) salida.replace(i, fin - i, kToken);
        pos = i + kToken.size();
    }
}

// After "Authorization" (any letter case) and its separators, a "Bearer", "Basic", "Token",
// "Digest" or "ApiKey" scheme and white space: what follows, to the end of its line and over
// its folded lines, is the credential. Cuts each one in `salida` from `desde` on to "[token]".
template <class Texto>
Pendiente cortar_credenciales(Texto& salida, std::size_t desde) {
    auto pendiente = Pendiente::nada;
    while (true) {
        const auto v = vista(salida);
        const auto hallado = buscar_sin_caso(v, "authorization", desde);
        if (hallado == std::string_view::npos) return pendiente;
        auto i = hallado + std::string_view("authorization").size();
        desde = i;
        // ": ", "=", quotes, and their percent-encoded forms.
        while (i < v.size()) {
            if (std::string_view(" \t:=\"'").find(v[i]) != std::string_view::npos) {
                ++i;
            } else if (v.substr(i).starts_with("\xC2\xA0")) {
                i += 2;
            } else if (hay_en(v, i, "%3A") || hay_en(v, i, "%20") || hay_en(v, i, "%22") ||
                       hay_en(v, i, "%3D")) {
                i += 3;
            } else {
                break;
            }
        }
        std::size_t esquema = 0;
        for (const auto e : kEsquemas) {
            if (hay_en(v, i, e)) esquema = e.size();
        }
        if (esquema == 0) continue;
        i += esquema;
        const auto antes_del_blanco = i;
        while (const auto b = largo_blanco(v, i)) i += b;
        if (i == v.size()) return Pendiente::credencial;
        if (i == antes_del_blanco) continue;
        auto fin = v.find('\n', i);
        if (fin == std::string_view::npos) fin = v.size();
        salida.replace(i, fin - i, kToken);
        desde = cortar_continuaciones(salida, i + kToken.size());
        if (desde == salida.size()) pendiente = Pendiente::continuacion;
    }
}

// Headers whose whole value is a credential (any letter case).
inline constexpr std::array<std::string_view, 4> kCabecerasSecretas{
    "set-cookie:", "cookie:", "x-auth-token:", "x-api-key:"};

// Cuts the value of each secret header in `salida` from `desde` on to "[token]", to the end of
// its line and over its folded lines.
template <class Texto>
Pendiente cortar_cabeceras(Texto& salida, std::size_t desde) {
    auto pendiente = Pendiente::nada;
    for (const auto cabecera : kCabecerasSecretas) {
        std::size_t pos = desde;
        while (true) {
            const auto v = vista(salida);
            const auto hallado = buscar_sin_caso(v, cabecera, pos);
            if (hallado == std::string_view::npos) break;
            pos = hallado + cabecera.size();
            // "set-cookie:" holds "cookie:"; either one cuts the same value.
            if (hallado > 0 && (es_alfanumerico(v[hallado - 1]) || v[hallado - 1] == '-')) {
                continue;
            }
            auto i = pos;
            while (const auto b = largo_blanco(v, i)) i += b;
            if (i == v.size()) {
                pendiente = Pendiente::credencial;
                break;
            }
            auto fin = v.find('\n', i);
            if (fin == std::string_view::npos) fin = v.size();
            if (v.substr(i, fin - i) != kToken) salida.replace(i, fin - i, kToken);
            pos = cortar_continuaciones(salida, i + kToken.size());
            if (pos == salida.size()) pendiente = mayor(pendiente, Pendiente::continuacion);
        }
    }
    return pendiente;
}

// Whether a key names a secret.
[[nodiscard]] constexpr bool clave_secreta(std::string_view clave) noexcept {
    constexpr std::string_view kNombres[] = {"token",  "secret",  "password", "passwd",
                                             "apikey", "api_key", "api-key",  "cookie"};
    return std::ranges::any_of(kNombres, [clave](std::string_view nombre) {
        return buscar_sin_caso(clave, nombre) != std::string_view::npos;
    });
}

// The value of every JSON key naming a token, a secret or a password, in `salida` from
// `desde` on, becomes "[token]": a string's content, or a bare value up to its end.
template <class Texto>
void cortar_claves_json(Texto& salida, std::size_t desde) {
    std::size_t pos = desde;
    while (true) {
        const auto v = vista(salida);
        const auto abre = v.find('"', pos);
        if (abre == std::string_view::npos) return;
        const auto cierra = v.find('"', abre + 1);
        if (cierra == std::string_view::npos) return;
        pos = cierra;
        auto i = cierra + 1;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        if (i >= v.size() || v[i] != ':' || !clave_secreta(v.substr(abre + 1, cierra - abre - 1))) {
            continue;
        }
        ++i;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        if (i >= v.size()) return;
        std::size_t inicio = i;
        std::size_t fin = i;
        if (v[i] == '"') {
            inicio = fin = i + 1;
            while (fin < v.size() && v[fin] != '"' && v[fin] != '\n') fin += v[fin] == '\\' ? 2 : 1;
            fin = std::min(fin, v.size());
        } else if (v.substr(i).starts_with(kToken)) {
            fin = i + kToken.size();
        } else {
            while (fin < v.size() && std::string_view(",}] \t\r\n").find(v[fin]) == std::string_view::npos) {
                ++fin;
            }
        }
        if (fin > inicio && v.substr(inicio, fin - inicio) != kToken) {
            salida.replace(inicio, fin - inicio, kToken);
        }
        pos = inicio + 1;
    }
}

// Where a bearer credential starts in `v` from `desde`: "Bearer" in any letter case followed
// by white space or ":"; npos when none. `tras` gets where its value starts.
[[nodiscard]] constexpr std::size_t buscar_bearer(std::string_view v, std::size_t desde,
                                                  std::size_t& tras) noexcept {
    while (true) {
        const auto hallado = buscar_sin_caso(v, "bearer", desde);
        if (hallado == std::string_view::npos) return hallado;
        desde = hallado + 1;
        auto i = hallado + 6;
        const auto antes = i;
        while (true) {
            if (const auto b = largo_blanco(v, i)) {
                i += b;
            } else if (i < v.size() && v[i] == ':') {
                ++i;
            } else {
                break;
            }
        }
        if (i == antes) continue;
        tras = i;
        return hallado;
    }
}

// ---- Words split by spaces ------------------------------------------------------------------

// Whether `palabra`, when it is an address, ends inside a value of its query.
[[nodiscard]] constexpr bool termina_en_valor(std::string_view palabra) noexcept {
    if (palabra.find("://") == std::string_view::npos &&
        palabra.find('?') == std::string_view::npos) {
        return false;
    }
    const auto consulta = palabra.find_first_of("?#;");
    const auto igual = palabra.rfind('=');
    return consulta != std::string_view::npos && igual != std::string_view::npos &&
           igual > consulta && palabra.find_first_of("?#&;", igual) == std::string_view::npos;
}

// After a query value that a space seemed to end, from `desde`: where the query goes on, the
// "&" of the first of the next few words that holds "&key=", when the words before it are
// plain; npos when the query ended there. Only plain words are looked over, and they start
// no query of their own, so no word is looked at twice.
[[nodiscard]] constexpr std::size_t reanudacion_de_consulta(std::string_view texto,
                                                            std::size_t desde) noexcept {
    for (int n = 0; n < 4 && desde < texto.size(); ++n) {
        auto fin = texto.find(' ', desde);
        if (fin == std::string_view::npos) fin = texto.size();
        const auto palabra = texto.substr(desde, fin - desde);
        if (palabra.find("://") != std::string_view::npos ||
            palabra.find_first_of("?#\n") != std::string_view::npos) {
            return std::string_view::npos;
        }
        const auto y = palabra.find('&');
        const auto igual = palabra.find('=');
        if (y != std::string_view::npos && igual != std::string_view::npos && y < igual) {
            return desde + y;
        }
        if (y != std::string_view::npos || igual != std::string_view::npos) {
            return std::string_view::npos;
        }
        desde = fin + 1;
    }
    return std::string_view::npos;
}

// Appends the pairs of a query ("&key=value..."), each value as "[token]".
template <class Texto>
void agregar_pares(std::string_view pares, Texto& salida) {
    std::size_t i = 0;
    while (i < pares.size()) {
        salida += pares[i];
        if (pares[i++] != '=') continue;
        auto fin = pares.find_first_of("&;#", i);
        if (fin == std::string_view::npos) fin = pares.size();
        if (fin > i) salida += kToken;
        i = fin;
    }
}

// A surname's particles, which stand between the capitalized words of a name.
inline constexpr std::string_view kParticulas[] = {"de", "del", "la",  "las", "los", "y",
                                                   "e",  "da",  "das", "do",  "dos", "di",
                                                   "du", "van", "von", "der", "den", "le"};

// Whether `palabra` reads as a capitalized word of a name: a capital letter (ASCII or
// Latin-1), then letters, apostrophes, hyphens and dots.
[[nodiscard]] constexpr bool es_nombre_propio(std::string_view palabra) noexcept {
    if (palabra.empty()) return false;
    const auto c = static_cast<unsigned char>(palabra[0]);
    const bool mayuscula =
        (c >= 'A' && c <= 'Z') ||
        (c == 0xC3 && palabra.size() > 1 && static_cast<unsigned char>(palabra[1]) < 0x9F);
    return mayuscula && std::ranges::all_of(palabra, [](char x) {
               return es_letra(x) || (static_cast<unsigned char>(x) & 0x80) != 0 || x == '\'' ||
                      x == '-' || x == '.';
           });
}

// Before an address in angle brackets, its owner's name as the sender wrote it: a quoted one,
// or up to six capitalized words and particles. The name becomes "[usuario]". `salida` ends
// with the space before the address; nothing before `comienzo` is looked at.
template <class Texto>
void cortar_nombre_mostrado(Texto& salida, std::size_t comienzo) {
    const auto v = vista(salida);
    if (v.size() < comienzo + 2 || v.back() != ' ') return;
    const auto fin = v.size() - 1;
    if (v[fin - 1] == '"') {
        const auto cierra = fin - 1;
        // A display name is short; a longer look would make a line of addresses quadratic.
        const auto tope = cierra - std::min<std::size_t>(cierra - comienzo, 128);
        auto abre = cierra;
        bool hallada = false;
        while (abre > tope && !hallada) {
            --abre;
            if (v[abre] == '\n') return;
            hallada = v[abre] == '"';
        }
        const auto nombre = v.substr(abre + 1, cierra - abre - 1);
        if (hallada && !nombre.empty() && nombre != kUsuario) {
            salida.replace(abre + 1, nombre.size(), kUsuario);
        }
        return;
    }
    auto inicio = std::string_view::npos;
    auto hasta = fin;
    for (int n = 0; n < 6 && hasta > comienzo; ++n) {
        auto desde = hasta;
        while (desde > comienzo && v[desde - 1] != ' ') --desde;
        const auto palabra = v.substr(desde, hasta - desde);
        if (es_nombre_propio(palabra)) {
            inicio = desde;
        } else if (std::ranges::find(kParticulas, palabra) == std::end(kParticulas)) {
            break;
        }
        if (desde == comienzo) break;
        hasta = desde - 1;
    }
    if (inicio != std::string_view::npos) salida.replace(inicio, fin - inicio, kUsuario);
}

// ---- Encoded spellings ----------------------------------------------------------------------
//
// A secret reaches a report percent-encoded (inside another address's value, in any letter
// case) or form-encoded ("+" for a space) as often as plainly. The rules below read a decoded
// copy of the text, and each cut found there is made on the text itself, over the bytes that
// spelled what was cut.

[[nodiscard]] constexpr int valor_hex(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    const char m = ascii::minuscula(c);
    return m >= 'a' && m <= 'f' ? m - 'a' + 10 : -1;
}

// The decoded copy of a text, where each of its bytes starts in the text (one entry more, for
// the end), and the text itself once it is to be written again. A text with nothing to decode
// is its own copy; one with nothing to cut is never copied.
struct BorradorLibre {
    std::string original;
    std::string copia;
    std::vector<std::uint32_t> origen;
    bool identidad = true;

    void empezar(std::size_t tam) {
        copia.clear();
        origen.clear();
        copia.reserve(tam);
        origen.reserve(tam + 1);
    }
    void poner(char c, std::size_t desde) {
        copia += c;
        origen.push_back(static_cast<std::uint32_t>(desde));
    }
    void cerrar(std::size_t fin) { origen.push_back(static_cast<std::uint32_t>(fin)); }
    void guardar(std::string_view texto) { original.assign(texto); }
    [[nodiscard]] std::string_view vista_original() const noexcept { return original; }
    [[nodiscard]] std::string_view vista_copia() const noexcept { return copia; }
    [[nodiscard]] std::size_t origen_de(std::size_t i) const noexcept {
        return identidad ? i : origen[i];
    }
};

// The same in fixed storage, for the signal handler.
template <std::size_t N>
struct BorradorFijo {
    TextoFijo<N> original;
    std::array<char, N> copia{};
    std::array<std::uint32_t, N + 1> origen{};
    std::size_t tam = 0;
    bool identidad = true;

    void empezar(std::size_t /*tam*/) noexcept { tam = 0; }
    // The copy is never longer than the text, which fits.
    void poner(char c, std::size_t desde) noexcept {
        copia[tam] = c;
        origen[tam++] = static_cast<std::uint32_t>(desde);
    }
    void cerrar(std::size_t fin) noexcept { origen[tam] = static_cast<std::uint32_t>(fin); }
    void guardar(std::string_view texto) noexcept {
        original.clear();
        original += texto;
    }
    [[nodiscard]] std::string_view vista_original() const noexcept { return original.vista(); }
    [[nodiscard]] std::string_view vista_copia() const noexcept { return {copia.data(), tam}; }
    [[nodiscard]] std::size_t origen_de(std::size_t i) const noexcept {
        return identidad ? i : origen[i];
    }
};

template <class Texto>
struct Borradores;
template <>
struct Borradores<std::string> {
    using Tipo = BorradorLibre;
};
template <std::size_t N>
struct Borradores<TextoFijo<N>> {
    using Tipo = BorradorFijo<N>;
};

// Decodes `%XX` in any letter case, and "+" as a space once a "=" came before it in the same
// word (form encoding; elsewhere "+" is itself, as in "C++" or "tel:+34"). A quote or an angle
// bracket, which form encoding never leaves as they are, starts markup or code instead
// (`href="tel:+34..."`).
template <class Borrador>
void decodificar(std::string_view v, Borrador& borrador) {
    borrador.identidad = v.find_first_of("%+") == std::string_view::npos;
    if (borrador.identidad) return;
    borrador.empezar(v.size());
    bool formulario = false;
    for (std::size_t i = 0; i < v.size();) {
        char c = v[i];
        std::size_t largo = 1;
        if (c == '%' && i + 2 < v.size() && valor_hex(v[i + 1]) >= 0 && valor_hex(v[i + 2]) >= 0) {
            c = static_cast<char>(valor_hex(v[i + 1]) * 16 + valor_hex(v[i + 2]));
            largo = 3;
        } else if (c == '+' && formulario) {
            c = ' ';
        } else if (std::string_view(" \t\n\"'<>").find(c) != std::string_view::npos) {
            formulario = false;
        }
        formulario = formulario || c == '=';
        borrador.poner(c, i);
        i += largo;
    }
    borrador.cerrar(v.size());
}

// A cut in the decoded copy: [inicio, fin) becomes `marca`; none when `fin` is 0.
struct Corte {
    std::size_t inicio = 0;
    std::size_t fin = 0;
    std::string_view marca;
};

[[nodiscard]] constexpr bool es_blanco_de_linea(char c) noexcept { return c == ' ' || c == '\t'; }

// At `i`, "Bearer", or "Authorization" with its separators and a scheme, then blanks: the rest
// of the line. The plain spellings are cut later as well; this one sees "Bearer+abc" in a form.
[[nodiscard]] constexpr Corte credencial_en(std::string_view d, std::size_t i) noexcept {
    std::size_t j = 0;
    if (hay_en(d, i, "bearer")) {
        j = i + 6;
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
    auto fin = d.find('\n', j);
    if (fin == std::string_view::npos) fin = d.size();
    if (j == blanco || j == fin || d.substr(j, fin - j) == kToken) return {};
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

// At `i`, the "=" of a key that names a secret ("api_key=", "document.cookie = "): its value,
// a quoted string's content or a bare word.
[[nodiscard]] constexpr Corte clave_secreta_en(std::string_view d, std::size_t i,
                                               std::size_t limite) noexcept {
    if (d[i] != '=' || (i + 1 < d.size() && d[i + 1] == '=') ||
        (i > 0 && std::string_view("=!<>").find(d[i - 1]) != std::string_view::npos)) {
        return {};
    }
    auto fin_clave = i;
    while (fin_clave > limite && i - fin_clave < 4 && es_blanco_de_linea(d[fin_clave - 1])) {
        --fin_clave;
    }
    const auto inicio_clave = inicio_de_clave(d, fin_clave, limite);
    if (inicio_clave == fin_clave ||
        !clave_secreta(d.substr(inicio_clave, fin_clave - inicio_clave))) {
        return {};
    }
    const auto j = tras_blancos(d, i + 1);
    if (d.substr(j).starts_with(kToken)) return {};
    std::size_t inicio = j;
    std::size_t fin = j;
    if (j < d.size() && (d[j] == '"' || d[j] == '\'' || d[j] == '`')) {
        inicio = fin = j + 1;
        while (fin < d.size() && d[fin] != d[j] && d[fin] != '\n') ++fin;
    } else {
        while (fin < d.size() &&
               std::string_view(" \t\r\n&;,\"'<>)}]#?").find(d[fin]) == std::string_view::npos) {
            ++fin;
        }
    }
    if (fin == inicio || es_marca(d.substr(inicio, fin - inicio))) return {};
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
        int clase = -1;
        if (es_cifra(c)) {
            clase = 0;
        } else if (c >= 'a' && c <= 'z') {
            clase = 1;
        } else if (c >= 'A' && c <= 'Z') {
            clase = 2;
        }
        if (clase >= 0 && antes >= 0 && clase != antes) ++cambios;
        antes = clase;
    }
    return cambios * 4 >= run.size();
}

// At `i`, the "=" or ":" after a key of any name ("sid=", "\"sesion\":", "codigo: "): a
// generated value. Host and file names ("x.example"), addresses and ports stay.
[[nodiscard]] constexpr Corte generado_bajo_clave_en(std::string_view d, std::size_t i,
                                                     std::size_t limite) noexcept {
    if (d[i] != '=' && d[i] != ':') return {};
    auto fin_clave = i;
    if (fin_clave > limite && (d[fin_clave - 1] == '"' || d[fin_clave - 1] == '\'')) --fin_clave;
    if (inicio_de_clave(d, fin_clave, limite) == fin_clave) return {};
    auto j = tras_blancos(d, i + 1);
    if (j < d.size() && (d[j] == '"' || d[j] == '\'')) ++j;
    const auto fin = fin_de_token(d, j);
    if (!parece_base64url(d.substr(j, fin - j))) return {};
    if (fin < d.size() && (d[fin] == '@' || d[fin] == ':' ||
                           (d[fin] == '.' && fin + 1 < d.size() && es_alfanumerico(d[fin + 1])))) {
        return {};
    }
    return {j, fin, kToken};
}

// The word of the decoded copy that holds `i` (split at white space), and where its query
// starts when it is an address.
struct PalabraDecodificada {
    std::size_t fin = 0;
    std::size_t consulta = std::string_view::npos;
};

[[nodiscard]] constexpr bool es_blanco_de_palabra(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

[[nodiscard]] constexpr PalabraDecodificada palabra_en(std::string_view d, std::size_t i) noexcept {
    auto fin = i;
    while (fin < d.size() && !es_blanco_de_palabra(d[fin])) ++fin;
    const auto palabra = d.substr(i, fin - i);
    PalabraDecodificada p{fin, std::string_view::npos};
    if (palabra.find("://") != std::string_view::npos ||
        palabra.find('?') != std::string_view::npos) {
        const auto consulta = palabra.find_first_of("?#;");
        if (consulta != std::string_view::npos) p.consulta = i + consulta;
    }
    return p;
}

// The first cut that starts at `i` of the decoded copy `d`; `limite` is where the last cut
// ended, which no rule looks back past.
[[nodiscard]] constexpr Corte corte_en(std::string_view d, std::size_t i, std::size_t limite,
                                       const PalabraDecodificada& palabra) noexcept {
    // Every rule but a query's value starts at one of a few bytes; this runs at every byte.
    const char c = ascii::minuscula(d[i]);
    if (c == 'b' || c == 'a') {
        if (const auto corte = credencial_en(d, i); corte.fin > 0) return corte;
    } else if (c == 't') {
        if (const auto corte = telefono_en(d, i); corte.fin > 0) return corte;
        if ((i == 0 || !es_alfanumerico(d[i - 1])) && empieza_token(d, i) && i + 5 < d.size() &&
            es_de_token(d[i + 5])) {
            return {i, fin_de_token(d, i + 5), kToken};
        }
    } else if (c == '=' || c == ':') {
        if (const auto corte = clave_secreta_en(d, i, limite); corte.fin > 0) return corte;
        if (const auto corte = generado_bajo_clave_en(d, i, limite); corte.fin > 0) return corte;
    } else if (c == 'e' && (i == 0 || !es_de_token(d[i - 1]))) {
        if (const auto jwt = largo_jwt(d, i); jwt > 0) return {i, i + jwt, kToken};
    }
    if (palabra.consulta != std::string_view::npos && i > palabra.consulta && i < palabra.fin &&
        d[i - 1] == '=' && std::string_view("?#&;").find(d[i]) == std::string_view::npos) {
        auto fin = i;
        while (fin < palabra.fin &&
               std::string_view("?#&;").find(d[fin]) == std::string_view::npos) {
            ++fin;
        }
        if (!es_marca(d.substr(i, fin - i))) return {i, fin, kToken};
    }
    return {};
}

// Cuts in `salida` from `comienzo` on what the rules above find in its decoded copy. One pass
// left to right: each cut starts after the last one ended, and `salida` is written again once.
template <class Texto, class Borrador>
void cortar_decodificado(Texto& salida, std::size_t comienzo, Borrador& borrador) {
    auto original = vista(salida).substr(comienzo);
    decodificar(original, borrador);
    auto d = borrador.identidad ? original : borrador.vista_copia();
    bool cortado = false;
    std::size_t hecho = 0;  // in the original
    std::size_t limite = 0;
    PalabraDecodificada palabra;
    std::size_t i = 0;
    while (i < d.size()) {
        if (es_blanco_de_palabra(d[i])) {
            ++i;
            continue;
        }
        if (i >= palabra.fin) palabra = palabra_en(d, i);
        const auto corte = corte_en(d, i, limite, palabra);
        if (corte.fin == 0) {
            ++i;
            continue;
        }
        if (!cortado) {
            // `salida` is written again from here: the text is read from a copy.
            borrador.guardar(original);
            original = borrador.vista_original();
            if (borrador.identidad) d = original;
            salida.resize(comienzo);
            cortado = true;
        }
        const auto desde = borrador.origen_de(corte.inicio);
        salida += original.substr(hecho, desde - hecho);
        salida += corte.marca;
        hecho = borrador.origen_de(corte.fin);
        i = limite = corte.fin;
    }
    if (cortado) salida += original.substr(hecho);
}

template <class Texto>
void cortar_decodificado(Texto& salida, std::size_t comienzo) {
    if constexpr (std::is_same_v<Texto, std::string>) {
        BorradorLibre borrador;
        cortar_decodificado(salida, comienzo, borrador);
    } else {
        // Static: the signal handler's stack is small, and only that handler scrubs into
        // fixed storage, on one thread.
        static typename Borradores<Texto>::Tipo borrador;
        cortar_decodificado(salida, comienzo, borrador);
    }
}

// Appends `texto` to `salida` word by word (words split at U+0020 only), then cuts at the
// first bearer credential of what it appended, then cuts what its decoded copy shows, the
// credentials after "Authorization", the values of secret headers and of JSON keys naming
// secrets. Answers what is left open for the next line.
template <class Texto>
Pendiente limpiar_palabras(std::string_view texto, Texto& salida) {
    const auto comienzo = salida.size();
    std::size_t inicio = 0;
    // Where a query that an unencoded space split goes on, at its "&".
    auto reanuda = std::string_view::npos;
    while (true) {
        const auto espacio = texto.find(' ', inicio);
        const auto fin = espacio == std::string_view::npos ? texto.size() : espacio;
        const auto palabra = texto.substr(inicio, fin - inicio);
        bool en_valor = false;
        if (reanuda != std::string_view::npos && !palabra.empty()) {
            // Still the value the address before left open.
            if (reanuda > inicio) salida += kToken;
            if (reanuda < fin) {
                const auto pares = texto.substr(reanuda, fin - reanuda);
                agregar_pares(pares, salida);
                const auto igual = pares.rfind('=');
                en_valor = igual != std::string_view::npos &&
                           pares.find_first_of("&;#", igual) == std::string_view::npos;
                reanuda = std::string_view::npos;
            }
        } else if (es_correo(palabra)) {
            if (palabra.starts_with('<')) cortar_nombre_mostrado(salida, comienzo);
            salida += kCorreo;
        } else if (palabra.size() >= 6 && empieza_token(palabra, 0)) {
            salida += kToken;
        } else {
            agregar_palabra(palabra, salida);
            en_valor = termina_en_valor(palabra);
        }
        if (espacio == std::string_view::npos) break;
        if (en_valor) reanuda = reanudacion_de_consulta(texto, espacio + 1);
        salida += ' ';
        inicio = espacio + 1;
    }
    cortar_decodificado(salida, comienzo);
    auto pendiente = Pendiente::nada;
    std::size_t resto = 0;
    if (buscar_bearer(vista(salida), comienzo, resto) != std::string_view::npos) {
        // Nothing but white space after it: the credential is on the next line.
        if (resto == salida.size()) pendiente = Pendiente::credencial;
        salida.resize(resto);
        salida += kToken;
    }
    cortar_claves_json(salida, comienzo);
    pendiente = mayor(pendiente, cortar_cabeceras(salida, comienzo));
    return mayor(pendiente, cortar_credenciales(salida, comienzo));
}

// A line whose credential was announced at the end of the line before: its first non-blank
// byte on becomes "[token]".
template <class Texto>
void cortar_linea_de_credencial(Texto& linea) {
    std::size_t i = 0;
    while (const auto b = largo_blanco(vista(linea), i)) i += b;
    if (i < linea.size()) linea.replace(i, linea.size() - i, kToken);
}

// Scrubs `texto` line by line into `salida` (lines joined by single line feeds; "\r\n" ends a
// line as "\n" does; a final line feed starts no line). `linea` and `palabras` are scratch.
template <class Texto, class Salida>
void limpiar_lineas(std::string_view texto, Texto& linea, Texto& palabras, Salida& salida) {
    std::size_t inicio = 0;
    auto pendiente = Pendiente::nada;
    while (inicio < texto.size()) {
        const auto salto = texto.find('\n', inicio);
        const auto fin = salto == std::string_view::npos ? texto.size() : salto;
        auto cruda = texto.substr(inicio, fin - inicio);
        if (salto != std::string_view::npos && cruda.ends_with('\r')) cruda.remove_suffix(1);
        linea.clear();
        linea += cruda;
        limpiar_carpetas_en_linea(linea);
        palabras.clear();
        auto propio = limpiar_palabras(vista(linea), palabras);
        // The credential announced at the end of the line before, or a folded line of a secret
        // header's value; either keeps the value open for a folded line after it.
        const auto contenido = cruda.find_first_not_of(" \t");
        const bool plegada = pendiente == Pendiente::continuacion && contenido != 0 &&
                             contenido != std::string_view::npos;
        if (pendiente == Pendiente::credencial || plegada) {
            cortar_linea_de_credencial(palabras);
            // A blank line ends the headers.
            if (contenido != std::string_view::npos) {
                propio = mayor(propio, Pendiente::continuacion);
            }
        }
        pendiente = propio;
        if (inicio > 0) salida += '\n';
        salida += vista(palabras);
        if (salto == std::string_view::npos) break;
        inicio = salto + 1;
    }
}

// Length of the valid UTF-8 sequence that `s` starts with (1 for ASCII); 0 when it is not
// one (a stray continuation byte, a cut sequence, an overlong form, a surrogate).
[[nodiscard]] inline std::size_t largo_utf8(std::string_view s) noexcept {
    if (s.empty()) return 0;
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) return 1;
    std::size_t largo = 0;
    std::uint32_t punto = 0;
    std::uint32_t minimo = 0;
    if ((c & 0xE0) == 0xC0) {
        largo = 2, punto = c & 0x1FU, minimo = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        largo = 3, punto = c & 0x0FU, minimo = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        largo = 4, punto = c & 0x07U, minimo = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < largo) return 0;
    for (std::size_t k = 1; k < largo; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return 0;
        punto = (punto << 6) | (b & 0x3FU);
    }
    if (punto < minimo || punto > 0x10FFFF || (punto >= 0xD800 && punto <= 0xDFFF)) return 0;
    return largo;
}

}  // namespace tirk::detalle
