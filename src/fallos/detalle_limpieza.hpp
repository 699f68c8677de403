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
// signature may be empty), 0 when there is none.
[[nodiscard]] constexpr std::size_t largo_jwt(std::string_view texto, std::size_t i) noexcept {
    if (!texto.substr(i).starts_with("eyJ")) return 0;
    auto fin = fin_de_token(texto, i);
    for (int punto = 0; punto < 2; ++punto) {
        if (fin >= texto.size() || texto[fin] != '.') return 0;
        const auto siguiente = fin_de_token(texto, fin + 1);
        if (punto == 0 && siguiente == fin + 1) return 0;
        fin = siguiente;
    }
    return fin - i;
}

inline constexpr std::string_view kDatos = "[datos]";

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

// After "Authorization" (any letter case) and its separators, a "Bearer", "Basic", "Token",
// "Digest" or "ApiKey" scheme and white space: what follows, to the end of its line, is the credential. Cuts each
// one in `salida` from `desde` on to "[token]". Answers whether `salida` ends right after a
// scheme and its white space: the credential then stands on the next line.
template <class Texto>
bool cortar_credenciales(Texto& salida, std::size_t desde) {
    static constexpr std::string_view kEsquemas[] = {"bearer", "basic", "token", "digest",
                                                      "apikey"};
    while (true) {
        const auto v = vista(salida);
        const auto hallado = buscar_sin_caso(v, "authorization", desde);
        if (hallado == std::string_view::npos) return false;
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
        if (i == v.size()) return true;
        if (i == antes_del_blanco) continue;
        auto fin = v.find('\n', i);
        if (fin == std::string_view::npos) fin = v.size();
        salida.replace(i, fin - i, kToken);
        desde = i + kToken.size();
    }
}

// Headers whose whole value is a credential (any letter case).
inline constexpr std::array<std::string_view, 4> kCabecerasSecretas{
    "set-cookie:", "cookie:", "x-auth-token:", "x-api-key:"};

// Cuts the value of each secret header in `salida` from `desde` on to "[token]", to the end of
// its line. Answers whether `salida` ends right after such a header's name: the value then
// stands on the next line.
template <class Texto>
bool cortar_cabeceras(Texto& salida, std::size_t desde) {
    bool pendiente = false;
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
                pendiente = true;
                break;
            }
            if (v.substr(i).starts_with(kToken) &&
                (i + kToken.size() == v.size() || v[i + kToken.size()] == '\n')) {
                continue;
            }
            auto fin = v.find('\n', i);
            if (fin == std::string_view::npos) fin = v.size();
            salida.replace(i, fin - i, kToken);
            pos = i + kToken.size();
        }
    }
    return pendiente;
}

// Whether a JSON key names a secret.
[[nodiscard]] constexpr bool clave_secreta(std::string_view clave) noexcept {
    return buscar_sin_caso(clave, "token") != std::string_view::npos ||
           buscar_sin_caso(clave, "secret") != std::string_view::npos ||
           buscar_sin_caso(clave, "password") != std::string_view::npos;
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

// Appends `texto` to `salida` word by word (words split at U+0020 only), then cuts at the
// first bearer credential of what it appended, then cuts the credentials after
// "Authorization", the values of secret headers and of JSON keys naming secrets. Answers
// whether a credential is still to come on the next line.
template <class Texto>
bool limpiar_palabras(std::string_view texto, Texto& salida) {
    const auto comienzo = salida.size();
    std::size_t inicio = 0;
    while (true) {
        const auto espacio = texto.find(' ', inicio);
        const auto fin = espacio == std::string_view::npos ? texto.size() : espacio;
        const auto palabra = texto.substr(inicio, fin - inicio);
        if (es_correo(palabra)) {
            salida += kCorreo;
        } else if (palabra.size() >= 6 && empieza_token(palabra, 0)) {
            salida += kToken;
        } else {
            agregar_palabra(palabra, salida);
        }
        if (espacio == std::string_view::npos) break;
        salida += ' ';
        inicio = espacio + 1;
    }
    bool pendiente = false;
    std::size_t resto = 0;
    if (buscar_bearer(vista(salida), comienzo, resto) != std::string_view::npos) {
        // Nothing but white space after it: the credential is on the next line.
        pendiente = resto == salida.size();
        salida.resize(resto);
        salida += kToken;
    }
    cortar_claves_json(salida, comienzo);
    const bool cabecera = cortar_cabeceras(salida, comienzo);
    return cortar_credenciales(salida, comienzo) || pendiente || cabecera;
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
    bool credencial_pendiente = false;
    while (inicio < texto.size()) {
        const auto salto = texto.find('\n', inicio);
        const auto fin = salto == std::string_view::npos ? texto.size() : salto;
        auto cruda = texto.substr(inicio, fin - inicio);
        if (salto != std::string_view::npos && cruda.ends_with('\r')) cruda.remove_suffix(1);
        linea.clear();
        linea += cruda;
        limpiar_carpetas_en_linea(linea);
        palabras.clear();
        const bool pendiente = limpiar_palabras(vista(linea), palabras);
        if (credencial_pendiente) cortar_linea_de_credencial(palabras);
        credencial_pendiente = pendiente;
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
