#pragma once

// The constant tables that the build generates from arranque/ (tirk_empaquetar). Only
// activos.cpp reads them; everyone else goes through contexto/activos.hpp.

#include <span>
#include <string_view>

#include "contexto/activos.hpp"

namespace tirk::contexto::tabla {

extern const std::span<const ActivoIncrustado> entradas;  // sorted by key, brotli streams
extern const std::span<const std::string_view> hashes_script;
extern const std::span<const ActivoIncrustado> planas;  // sorted by key, plain bytes

}  // namespace tirk::contexto::tabla
