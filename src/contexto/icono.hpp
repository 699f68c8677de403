#pragma once

// The shell's default window icon: 16 x 16 pixels, straight RGBA, rows top to bottom.

#include <cstdint>
#include <span>

#include "plataforma/armazon/tipos.hpp"

namespace tirk::contexto {

inline constexpr std::uint32_t kLadoIcono = 16;

// Constant data of the program; callers borrow it.
[[nodiscard]] std::span<const std::uint8_t, kLadoIcono * kLadoIcono * 4> icono_ventana_rgba();

// The same as the shell's image type, for whoever hands it to the shell.
[[nodiscard]] armazon::Imagen icono_ventana();

}  // namespace tirk::contexto
