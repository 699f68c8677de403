#pragma once

// One key of a payload that may not be an object at all: the commands' argument readers treat a
// payload of another kind like one that lacks every key, and let the reader of that key say what
// it wanted.

#include <string_view>

#include "comun/json.hpp"

namespace tirk::json {

// The key's value, or null when the payload is no object or has no such key.
[[nodiscard]] inline const Valor* clave_de(const Valor& carga, std::string_view clave) {
    if (!carga.is_object()) return nullptr;
    const auto it = carga.find(clave);
    return it == carga.end() ? nullptr : &*it;
}

}  // namespace tirk::json
