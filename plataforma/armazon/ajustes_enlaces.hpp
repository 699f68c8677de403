#pragma once

// The deep-link schemes of the plug-ins' settings:
// {"deep-link": {"desktop": {"schemes": "tirk" or ["tirk", ...]}}}.

#include <string>
#include <vector>

#include "plataforma/armazon/tipos.hpp"

namespace tirk::armazon {

// Lower-cased. Read leniently, as both back ends always have: anything else at any level, or a
// list's value that is not a text, counts as no scheme.
[[nodiscard]] std::vector<std::string> esquemas_configurados(const Json& complementos);

}  // namespace tirk::armazon
