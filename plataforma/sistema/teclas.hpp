#pragma once

// Synthetic key presses (the Snap Layouts shortcut). Linux has no Snap Layouts: its injector
// inserts nothing and says so, and the caller logs the shortfall.

#include <cstdint>
#include <span>

namespace tirk::sistema {

inline constexpr std::uint16_t kTeclaWindowsIzquierda = 0x5B;
inline constexpr std::uint16_t kTeclaZ = 0x5A;
inline constexpr std::uint32_t kTeclaSoltada = 0x2;

struct EntradaTecla {
    std::uint16_t tecla = 0;  // virtual key code
    std::uint32_t banderas = 0;
    friend bool operator==(const EntradaTecla&, const EntradaTecla&) = default;
};

class InyectorTeclas {
  public:
    virtual ~InyectorTeclas() = default;
    // Answers how many inputs the system took.
    virtual std::uint32_t enviar(std::span<const EntradaTecla> entradas) = 0;
};

class InyectorTeclasNulo final : public InyectorTeclas {
  public:
    std::uint32_t enviar(std::span<const EntradaTecla> /*entradas*/) override { return 0; }
};

}  // namespace tirk::sistema
