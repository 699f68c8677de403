#pragma once

// The decoded copy the scrubbing rules read: what limpieza_decodificar.cpp writes for them, and
// where each of its bytes came from in the text. Internal to the crash-report module.
//
// A secret reaches a report encoded as often as plainly: percent-encoded inside another
// address's value (in any letter case, or twice), form-encoded ("+" for a space), escaped
// for JSON or a C string ("\u0040", "\x40"), as an HTML character reference ("&#64;",
// "&#x40;", "&commat;"), as a MIME encoded word or quoted-printable. The scrubbing rules read
// a decoded copy of the text, decoded again until it no longer changes, and each cut found
// there is made on the text itself, over the bytes that spelled what was cut. A cut that ends
// inside one escape takes the whole escape.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comun/ascii.hpp"
#include "fallos/detalle_limpieza.hpp"

namespace tirk::detalle {

[[nodiscard]] constexpr int valor_hex(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    const char m = ascii::minuscula(c);
    return m >= 'a' && m <= 'f' ? m - 'a' + 10 : -1;
}

// The decoded copy of a text in two buffers, the last round's and the one being written;
// where each byte of a copy starts in the text (one entry more, for the end). A text with
// nothing to decode is its own copy.
struct BorradorLibre {
    std::array<std::string, 2> copia;
    std::array<std::vector<std::uint32_t>, 2> origen;
    int actual = 0;
    bool identidad = true;
    // The rounds ran out before the copy stopped changing (see `kRondasDeDecodificacion`).
    bool inacabado = false;

    void empezar(std::size_t tam) {
        const int otra = 1 - actual;
        copia[otra].clear();
        origen[otra].clear();
        copia[otra].reserve(tam);
        origen[otra].reserve(tam + 1);
    }
    void poner(char c, std::size_t desde) {
        copia[1 - actual] += c;
        origen[1 - actual].push_back(static_cast<std::uint32_t>(desde));
    }
    void cerrar(std::size_t fin) {
        origen[1 - actual].push_back(static_cast<std::uint32_t>(fin));
        actual = 1 - actual;
    }
    [[nodiscard]] std::string_view vista_copia() const noexcept { return copia[actual]; }
    [[nodiscard]] std::span<const std::uint32_t> vista_origen() const noexcept {
        return origen[actual];
    }
};

// The same in fixed storage, for the signal handler.
template <std::size_t N>
struct BorradorFijo {
    std::array<std::array<char, N>, 2> copia{};
    std::array<std::array<std::uint32_t, N + 1>, 2> origen{};
    std::array<std::size_t, 2> tam{};
    int actual = 0;
    bool identidad = true;
    bool inacabado = false;

    void empezar(std::size_t /*tam*/) noexcept { tam[1 - actual] = 0; }
    // A copy is never longer than what it decodes, which fits.
    void poner(char c, std::size_t desde) noexcept {
        auto& t = tam[1 - actual];
        if (t >= N) return;
        copia[1 - actual][t] = c;
        origen[1 - actual][t++] = static_cast<std::uint32_t>(desde);
    }
    void cerrar(std::size_t fin) noexcept {
        origen[1 - actual][tam[1 - actual]] = static_cast<std::uint32_t>(fin);
        actual = 1 - actual;
    }
    [[nodiscard]] std::string_view vista_copia() const noexcept {
        return {copia[actual].data(), tam[actual]};
    }
    [[nodiscard]] std::span<const std::uint32_t> vista_origen() const noexcept {
        return {origen[actual].data(), tam[actual] + 1};
    }
};

// Where byte `i` of the decoded copy starts in the text, and where a cut that ends before
// byte `i` ends in it: past the whole escape that `i` is inside of.
template <class Borrador>
[[nodiscard]] std::size_t origen_inicio(const Borrador& b, std::size_t i) noexcept {
    return b.identidad ? i : b.vista_origen()[i];
}
template <class Borrador>
[[nodiscard]] std::size_t origen_fin(const Borrador& b, std::size_t i) noexcept {
    if (b.identidad) return i;
    const auto origen = b.vista_origen();
    const auto o = origen[i];
    if (i == 0 || origen[i - 1] != o) return o;
    while (i + 1 < origen.size() && origen[i] == o) ++i;
    return origen[i];
}

// The most rounds a text is decoded for. Each round costs the whole text, and a text may nest
// an escape inside another's digits as deep as it is long ("%%%…333…41" takes one round for
// each "%"); what chained escapes spell ("%252540") is decoded within one round. A text that
// still changes after these is no developer's: `inacabado` says so, and each word of the copy
// that still holds an escape is cut whole.
inline constexpr int kRondasDeDecodificacion = 8;

// Decodes `v` into `borrador`, round after round until a round changes nothing or the rounds
// run out.
void decodificar(std::string_view v, BorradorLibre& borrador);
void decodificar(std::string_view v, BorradorFijo<kTopeLineaFija>& borrador);

// Whether some byte of `texto` starts an escape the decoder reads.
[[nodiscard]] bool hay_escape(std::string_view texto) noexcept;

}  // namespace tirk::detalle
