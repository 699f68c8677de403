#pragma once

// The scrubbing rules, written once for two kinds of text: std::string for the ordinary
// paths, and `TextoFijo`, which never allocates, for the report written from a fatal
// signal's handler. Internal to the crash-report module.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

struct Marcador {
    std::string_view marcador;
    char separador;
};

// Windows spellings first, then the Linux home folders: a Linux account name is as personal
// as a Windows one.
inline constexpr std::array<Marcador, 4> kMarcadores{{
    {"/Users/", '/'},
    {"C:\\Users\\", '\\'},
    {"c:\\users\\", '\\'},
    {"/home/", '/'},
}};

inline constexpr std::string_view kUsuario = "[usuario]";
inline constexpr std::string_view kCorreo = "[correo]";
inline constexpr std::string_view kToken = "[token]";
inline constexpr std::string_view kBearer = "Bearer ";
inline constexpr std::string_view kBearerLimpio = "Bearer [token]";

// The account-name component after each marker, up to its separator or the end of `linea`
// (one line, without its line end).
template <class Texto>
void limpiar_carpetas_en_linea(Texto& linea) {
    for (const auto& [marcador, separador] : kMarcadores) {
        std::size_t desde = 0;
        while (true) {
            const auto hallado = linea.find(marcador, desde);
            if (hallado == Texto::npos) break;
            const auto inicio = hallado + marcador.size();
            auto fin = linea.find(separador, inicio);
            if (fin == Texto::npos) fin = linea.size();
            const std::string_view componente(linea.data() + inicio, fin - inicio);
            if (componente.empty() || componente == "Shared" || componente == kUsuario) {
                desde = inicio;
                continue;
            }
            linea.replace(inicio, fin - inicio, kUsuario);
            desde = inicio + kUsuario.size();
            if (desde > linea.size()) break;
        }
    }
}

[[nodiscard]] inline std::string_view palabra_limpia(std::string_view palabra) noexcept {
    if (palabra.find('@') != std::string_view::npos &&
        palabra.find('.') != std::string_view::npos) {
        return kCorreo;
    }
    if (palabra.size() >= 6 && palabra.substr(0, 3) == kPrefijoToken && palabra[4] == '_') {
        return kToken;
    }
    return palabra;
}

// Appends `texto` to `salida` word by word (words split at U+0020 only), then cuts at the
// first "Bearer " of what it appended.
template <class Texto>
void limpiar_palabras(std::string_view texto, Texto& salida) {
    const auto comienzo = salida.size();
    std::size_t inicio = 0;
    while (true) {
        const auto espacio = texto.find(' ', inicio);
        const auto fin = espacio == std::string_view::npos ? texto.size() : espacio;
        salida += palabra_limpia(texto.substr(inicio, fin - inicio));
        if (espacio == std::string_view::npos) break;
        salida += ' ';
        inicio = espacio + 1;
    }
    if (const auto bearer = salida.find(kBearer, comienzo); bearer != Texto::npos) {
        salida.resize(bearer);
        salida += kBearerLimpio;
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
