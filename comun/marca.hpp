#pragma once

#include <string_view>

namespace tirk {

// The product's name and version as the program shows them.
inline constexpr std::string_view kMarca = "Tirk";
// The project's version (top-level CMakeLists.txt), which the build writes into the core.
extern const std::string_view kVersion;

}  // namespace tirk
