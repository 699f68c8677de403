#pragma once

// What the crash-report module needs of the scrubbing rules, which limpieza_reglas.cpp
// writes once for two kinds of text: std::string for the ordinary paths, and `TextoAcotado`,
// which never allocates, for the report written from a fatal signal's handler. Internal to
// the crash-report module.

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

// A text in fixed storage that `TextoFijo` provides: what does not fit is cut off. Only memory
// moves, so it is safe inside a signal handler. One type whatever the storage's size, so that
// the rules are compiled once for it.
class TextoAcotado {
  public:
    static constexpr std::size_t npos = std::string_view::npos;

    TextoAcotado(const TextoAcotado&) = delete;
    TextoAcotado& operator=(const TextoAcotado&) = delete;

    [[nodiscard]] std::size_t size() const noexcept { return tam_; }
    [[nodiscard]] std::size_t capacidad() const noexcept { return capacidad_; }
    [[nodiscard]] bool empty() const noexcept { return tam_ == 0; }
    [[nodiscard]] const char* data() const noexcept { return datos_; }
    [[nodiscard]] std::string_view vista() const noexcept { return {datos_, tam_}; }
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
    // Like resize, and the text says it lost its end.
    void recortar(std::size_t tam) noexcept {
        if (tam >= tam_) return;
        tam_ = tam;
        recortado_ = true;
    }
    TextoAcotado& operator+=(std::string_view texto) noexcept {
        const auto cabe = std::min(texto.size(), capacidad_ - tam_);
        if (cabe < texto.size()) recortado_ = true;
        if (cabe > 0) std::memcpy(datos_ + tam_, texto.data(), cabe);
        tam_ += cabe;
        return *this;
    }
    TextoAcotado& operator+=(char c) noexcept { return *this += std::string_view(&c, 1); }

    // Replaces [pos, pos + cuantos) with `con`; the tail moves and is cut at the capacity.
    void replace(std::size_t pos, std::size_t cuantos, std::string_view con) noexcept {
        const std::size_t cola = tam_ - pos - cuantos;
        std::size_t nuevo = pos + con.size() + cola;
        if (nuevo > capacidad_) {
            recortado_ = true;
            nuevo = capacidad_;
        }
        const std::size_t destino_cola = pos + con.size();
        if (destino_cola < capacidad_) {
            std::memmove(datos_ + destino_cola, datos_ + pos + cuantos,
                         std::min(cola, capacidad_ - destino_cola));
        }
        std::memcpy(datos_ + pos, con.data(), std::min(con.size(), capacidad_ - pos));
        tam_ = nuevo;
    }

  protected:
    constexpr TextoAcotado(char* datos, std::size_t capacidad) noexcept
        : datos_(datos), capacidad_(capacidad) {}
    ~TextoAcotado() = default;

  private:
    char* datos_;
    std::size_t capacidad_;
    std::size_t tam_ = 0;
    bool recortado_ = false;
};

// The storage comes before the text that points into it.
template <std::size_t N>
struct AlmacenFijo {
    std::array<char, N> datos{};
};

// A `TextoAcotado` of N bytes. Its constructor is constant, so a static one is ready before
// any code runs, a signal handler's too.
template <std::size_t N>
class TextoFijo : private AlmacenFijo<N>, public TextoAcotado {
  public:
    constexpr TextoFijo() noexcept : TextoAcotado(AlmacenFijo<N>::datos.data(), N) {}
};

// The most a `TextoAcotado` that the rules rewrite may hold (a line, and the words scrubbed
// from it): their scratch copies are this long, and so are the signal handler's line buffers.
inline constexpr std::size_t kTopeLineaFija = 8192;

// The most of a text that one field of a report keeps: the backtrace's, the largest, whether the
// crash hook or the signal handler writes it.
inline constexpr std::size_t kTopeCampoInforme = 64U << 10;

// The most of one text that is scrubbed, and so the time its scrubbing takes, whatever its
// size: twice the largest field a report keeps of a text, which is cut only after it is
// scrubbed, so that the markers that shorten it still leave the field full.
// What lies beyond is dropped from the last blank or control byte before it on, and "[token]"
// says so: a secret across the bound would otherwise go out in part. The logging thread and the
// crash hook scrub whatever text they are given: a bound of megabytes let a text of one rule's
// worst shape hold them for hours.
inline constexpr std::size_t kTopeLimpieza = 2 * kTopeCampoInforme;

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

[[nodiscard]] constexpr bool es_letra(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] constexpr bool es_cifra(char c) noexcept { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool valor_hex_ascii(char c) noexcept {
    return es_cifra(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline constexpr auto npos_vista = std::string_view::npos;

[[nodiscard]] constexpr bool es_de_etiqueta(char c) noexcept {
    return es_alfanumerico(c) || c == '-' || (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Whether the run at `i` (label bytes, "_" and dots) reads as a host's name: two parts or more,
// the last one starting with a letter, as a top-level domain does ("163.com", "v2.example.com",
// "example.xn--p1ai").
[[nodiscard]] constexpr bool termina_en_dominio(std::string_view resto) noexcept {
    const auto punto = resto.rfind('.');
    if (punto == std::string_view::npos || punto == 0 || punto + 1 >= resto.size()) return false;
    const auto c = resto[punto + 1];
    return es_letra(c) || (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Whether `resto` is a version as a package writes it, whole: a range's sign, then numbers
// joined by dots, then a pre-release and a build's tag ("18.2.0", "^1.2.3", "v20",
// "4.17.21-rc.1", "1.0.0+b7"). Four numbers up to 255 are an IPv4 host, however a version could
// be written so.
[[nodiscard]] constexpr bool es_forma_de_version(std::string_view resto) noexcept {
    std::size_t i = 0;
    while (i < resto.size() && i < 2 && std::string_view("^~=<>v").find(resto[i]) != npos_vista) {
        ++i;
    }
    std::size_t numeros = 0;
    bool hasta_255 = true;
    while (i < resto.size() && es_cifra(resto[i])) {
        unsigned valor = 0;
        const auto inicio = i;
        while (i < resto.size() && es_cifra(resto[i])) {
            valor = valor * 10 + static_cast<unsigned>(resto[i] - '0');
            if (valor > 255 || i - inicio > 3) hasta_255 = false;
            ++i;
        }
        ++numeros;
        if (i + 1 < resto.size() && resto[i] == '.' && es_cifra(resto[i + 1])) {
            ++i;
            continue;
        }
        break;
    }
    if (numeros == 0) return false;
    const bool ip = numeros == 4 && hasta_255;
    if (i < resto.size() && (resto[i] == '-' || resto[i] == '+')) {
        // The tag: the rest, of letters, digits, hyphens and dots.
        return !ip && i + 1 < resto.size();
    }
    return i == resto.size() && !ip;
}

// Whether what follows the at sign at `i - 1` names a version, not a host: a symbol's
// ("memcpy@GLIBC_2.14", "@@GLIB_2.80", "@Base", "@plt": a host never holds "_"), an object's
// address ("GtkWindow@0x55d1c0") or a package's ("react@18.2.0", "pkg@^2"). Only where no
// mailbox could be: what reads as a host's name ("li.wei@163.com", "x@v2.example.com") is one,
// and a package's version stands after a package's or a symbol's name, which holds none of the
// bytes only a mailbox or an address has ("sip:+34600111222@10.0.0.1"). Looks at the run after
// the at sign and at the name before it, no further than the at signs around.
[[nodiscard]] constexpr bool es_version_tras_arroba(std::string_view v, std::size_t i) noexcept {
    const bool doble = i < v.size() && v[i] == '@';
    if (doble) ++i;
    auto fin = i;
    while (fin < v.size() && fin - i < 2 && std::string_view("^~=<>").find(v[fin]) != npos_vista) {
        ++fin;
    }
    while (fin < v.size() && (es_de_etiqueta(v[fin]) || v[fin] == '_' || v[fin] == '.')) ++fin;
    auto resto = v.substr(i, fin - i);
    while (resto.ends_with('.')) resto.remove_suffix(1);
    if (termina_en_dominio(resto)) return false;
    if (doble || resto.find('_') != npos_vista || resto == "Base" || resto == "plt" ||
        resto == "PLT") {
        return true;
    }
    if (resto.size() > 2 && resto.starts_with("0x") &&
        std::all_of(resto.begin() + 2, resto.end(), valor_hex_ascii)) {
        return true;
    }
    if (!es_forma_de_version(resto)) return false;
    // The name before: a package's ("@scope/pkg") or a symbol's bytes only.
    if (!doble && i >= 2 && v[i - 1] == '@') {
        for (auto k = i - 1; k > 0 && v[k - 1] != '@'; --k) {
            const char c = v[k - 1];
            if (std::string_view(" \t\r\n\"'(<[{,;=").find(c) != npos_vista) break;
            if (!es_alfanumerico(c) && std::string_view("._-/").find(c) == npos_vista) {
                return false;
            }
        }
    }
    return true;
}

// Where the line and column that end a script's address start ("app.js:10:5": the ":10:5");
// npos when it does not end with them.
[[nodiscard]] constexpr std::size_t linea_y_columna(std::string_view direccion) noexcept {
    auto k = direccion.size();
    for (int n = 0; n < 2; ++n) {
        const auto fin = k;
        while (k > 0 && es_cifra(direccion[k - 1])) --k;
        if (k == fin || k == 0 || direccion[k - 1] != ':') return npos_vista;
        --k;
    }
    return k;
}

// Whether what follows the at sign at `i - 1` is the script's address of a script engine's stack
// frame ("render@https://h.example/app.js:10:5", "fn@moz-extension://id/a.js:3:7"): a scheme,
// "://", and an address that ends with a line and a column. A host before ":/" is a mailbox's
// ("ana@files.example.org:/home/x", as scp, rsync and git write it). The look ends at the next
// at sign, so that a word of them reads each byte a bounded number of times.
[[nodiscard]] constexpr bool es_marco_de_script(std::string_view v, std::size_t i) noexcept {
    auto k = i;
    if (k >= v.size() || !es_letra(v[k])) return false;
    while (k < v.size() && (es_alfanumerico(v[k]) || v[k] == '+' || v[k] == '-')) ++k;
    if (v.substr(k, 3) != "://") return false;
    auto fin = k + 3;
    while (fin < v.size() && std::string_view(" \t\r\n\"'@").find(v[fin]) == npos_vista) ++fin;
    const auto cola = linea_y_columna(v.substr(k + 3, fin - k - 3));
    return cola != npos_vista && cola > 0;
}

// Length of a mailbox's domain at `i` (right after the at sign): an address literal in
// brackets ("[192.168.1.1]", "[IPv6:2001:db8::1]"), or labels joined by dots, of letters,
// digits, hyphens and UTF-8 ("xn--p1ai", "рф", "c0m", "i2p"; a top-level domain a length cut
// left one byte of too). A single label ("intranet") only with `una_etiqueta`. 0 for none, and
// for a version (`es_version_tras_arroba`).
[[nodiscard]] constexpr std::size_t largo_dominio(std::string_view v, std::size_t i,
                                                  bool una_etiqueta = false) noexcept {
    if (i >= v.size() || es_version_tras_arroba(v, i)) return 0;
    if (v[i] == '[') {
        auto j = i + 1;
        while (j < v.size() && j - i < 64 &&
               (valor_hex_ascii(v[j]) || v[j] == ':' || v[j] == '.' || es_letra(v[j]))) {
            ++j;
        }
        return j > i + 1 && j < v.size() && v[j] == ']' ? j + 1 - i : 0;
    }
    std::size_t etiquetas = 0;
    std::size_t fin = i;
    std::size_t largo_ultima = 0;
    bool solo_cifras = true;
    auto j = i;
    while (true) {
        const auto inicio = j;
        while (j < v.size() && es_de_etiqueta(v[j])) ++j;
        if (j == inicio) break;
        ++etiquetas;
        fin = j;
        largo_ultima = j - inicio;
        for (auto k = inicio; k < j; ++k) solo_cifras = solo_cifras && es_cifra(v[k]);
        if (j + 1 < v.size() && v[j] == '.' && es_de_etiqueta(v[j + 1])) {
            ++j;
            continue;
        }
        break;
    }
    // A script engine's frame names its script's address after the at sign
    // ("render@https://h.example/app.js:10:5"): a scheme, not a host.
    if (etiquetas == 1 && es_marco_de_script(v, i)) return 0;
    if (etiquetas >= 2) return fin - i;
    return una_etiqueta && etiquetas == 1 && largo_ultima >= 2 && !solo_cifras ? fin - i : 0;
}

// The service's tokens: the prefix in any letter case, one more byte, then "_".
[[nodiscard]] constexpr bool empieza_token(std::string_view texto, std::size_t pos) noexcept {
    return hay_en(texto, pos, kPrefijoToken) && pos + 5 <= texto.size() && texto[pos + 4] == '_';
}
[[nodiscard]] constexpr bool es_de_token(char c) noexcept {
    return es_alfanumerico(c) || c == '_' || c == '-';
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

// What a scrubbed line leaves open for the next one, the stronger claim last.
enum class Pendiente : std::uint8_t {
    nada,
    // A generated run ended the line: its tail may be wrapped onto the next one.
    corrida,
    // A secret header's value ran to the end of the line: a next line that starts with white
    // space folds onto it.
    continuacion,
    // A scheme or a secret header's name ended the line: its credential is the next line.
    credencial,
    // A PEM private key was opened and not closed: its body is on the next lines.
    pem,
};

// ---- The rules, for either kind of text -----------------------------------------------------

// The account-name component after each user-folder marker, up to its separator or the end
// of `linea` (one line, without its line end), becomes "[usuario]"; so do the user's own home
// folder and account name wherever they stand.
void limpiar_carpetas_en_linea(std::string& linea);
void limpiar_carpetas_en_linea(TextoAcotado& linea);

// Appends `texto` to `salida` word by word (words split at U+0020 only), scrubbing tokens,
// mailboxes, credentials and secrets however they are spelled. Answers what is left open for
// the next line.
Pendiente limpiar_palabras(std::string_view texto, std::string& salida);
Pendiente limpiar_palabras(std::string_view texto, TextoAcotado& salida);

// Scrubs `texto` line by line into `salida` (lines joined by single line feeds; "\r\n" ends a
// line as "\n" does; a final line feed starts no line). `linea` and `palabras` are scratch.
void limpiar_lineas(std::string_view texto, std::string& linea, std::string& palabras,
                    std::string& salida);
void limpiar_lineas(std::string_view texto, TextoAcotado& linea, TextoAcotado& palabras,
                    TextoAcotado& salida);

// Length of the valid UTF-8 sequence that `s` starts with (1 for ASCII); 0 when it is not
// one (a stray continuation byte, a cut sequence, an overlong form, a surrogate).
[[nodiscard]] std::size_t largo_utf8(std::string_view s) noexcept;

}  // namespace tirk::detalle
