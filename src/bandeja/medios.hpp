#pragma once

// The tray's media, drawn by herramientas/icono/medios_bandeja.py and packed into the program
// from src/bandeja/medios/: constant data the callers borrow.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tirk::medios {

// The tray icon: an ICO file with 16, 20, 24 and 32 pixel images, 32 bits with alpha.
[[nodiscard]] std::span<const std::uint8_t> icono_bandeja();

inline constexpr std::size_t kInsignias = 10;

// Unread-count badge `indice` (0 .. 9) as a 32 x 32 RGBA PNG: image k shows k + 1, the last
// nine and a plus sign. Empty beyond the last.
[[nodiscard]] std::span<const std::uint8_t> insignia(std::size_t indice);

}  // namespace tirk::medios
