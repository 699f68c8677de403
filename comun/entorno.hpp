#pragma once

// The process environment as the system back ends read it, so that a test can hand them
// a table instead of changing the real environment.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tirk::plataforma {

// The value of one environment variable; none when it is not set.
using Entorno = std::function<std::optional<std::string>(std::string_view nombre)>;

// Reads the real environment of the process.
Entorno entorno_del_proceso();

}  // namespace tirk::plataforma
