#pragma once

#include <string_view>

namespace tirk {

// The product's name and version as the program shows them.
inline constexpr std::string_view kMarca = "Tirk";
inline constexpr std::string_view kVersion = "0.42.0";

}  // namespace tirk
