#pragma once

// The writer of the report a fatal signal's handler leaves: buffered writes to one file
// descriptor with write(2) only, and the few JSON pieces the report needs, without allocating.
// Internal to the crash-report module.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fallos/detalle_limpieza.hpp"

namespace tirk::detalle {

class EscritorSenal {
  public:
    // Starts over on `fd`, forgetting an earlier failure.
    void empezar(int fd) noexcept {
        fd_ = fd;
        n_ = 0;
        fallo_ = false;
    }
    void poner(std::string_view texto) noexcept {
        while (!texto.empty()) {
            if (n_ == buffer_.size()) vaciar();
            const auto cabe = std::min(texto.size(), buffer_.size() - n_);
            std::memcpy(buffer_.data() + n_, texto.data(), cabe);
            n_ += cabe;
            texto.remove_prefix(cabe);
        }
    }
    void poner(char c) noexcept { poner(std::string_view(&c, 1)); }
    void vaciar() noexcept {
        std::size_t hecho = 0;
        while (hecho < n_) {
            const auto r = ::write(fd_, buffer_.data() + hecho, n_ - hecho);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                fallo_ = true;
                break;
            }
            hecho += static_cast<std::size_t>(r);
        }
        n_ = 0;
    }
    // Whether a write failed since `empezar`.
    [[nodiscard]] bool fallo() const noexcept { return fallo_; }

    // A JSON string; bytes that are not UTF-8 become U+FFFD.
    void poner_cadena_json(std::string_view texto) noexcept {
        static constexpr char kHex[] = "0123456789abcdef";
        poner('"');
        std::size_t i = 0;
        while (i < texto.size()) {
            const auto c = static_cast<unsigned char>(texto[i]);
            if (c == '"' || c == '\\') {
                poner('\\');
                poner(static_cast<char>(c));
            } else if (c == '\n') {
                poner("\\n");
            } else if (c == '\r') {
                poner("\\r");
            } else if (c == '\t') {
                poner("\\t");
            } else if (c < 0x20) {
                const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                poner(std::string_view(esc, sizeof esc));
            } else if (c < 0x80) {
                poner(static_cast<char>(c));
            } else {
                const auto largo = largo_utf8(texto.substr(i));
                if (largo == 0) {
                    poner("\xEF\xBF\xBD");
                    ++i;
                    continue;
                }
                poner(texto.substr(i, largo));
                i += largo;
                continue;
            }
            ++i;
        }
        poner('"');
    }

    void poner_numero(std::uint64_t n) noexcept {
        std::array<char, 20> cifras{};
        std::size_t k = cifras.size();
        do {
            cifras[--k] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        poner(std::string_view(cifras.data() + k, cifras.size() - k));
    }

    // Milliseconds as seconds, the way the JSON writer writes `ms / 1000.0`: no trailing
    // zeros, ".0" at least.
    void poner_segundos(std::uint64_t ms) noexcept {
        poner_numero(ms / 1000);
        poner('.');
        const auto resto = ms % 1000;
        if (resto == 0) {
            poner('0');
            return;
        }
        const char cifras[3] = {static_cast<char>('0' + resto / 100),
                                static_cast<char>('0' + resto / 10 % 10),
                                static_cast<char>('0' + resto % 10)};
        std::size_t largo = 3;
        while (cifras[largo - 1] == '0') --largo;
        poner(std::string_view(cifras, largo));
    }

  private:
    int fd_ = -1;
    std::array<char, 4096> buffer_{};
    std::size_t n_ = 0;
    bool fallo_ = false;
};

}  // namespace tirk::detalle
