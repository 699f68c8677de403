#pragma once

// The text of a fatal error raised inside a test's code, caught at a boundary of the test's own.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "comun/fallo.hpp"

namespace tirk::prueba {

// Catches the text of a fatal error raised inside `cuerpo`, the hook chain being replaced for
// the while.
inline std::optional<std::string> fatal_de(const std::function<void()>& cuerpo) {
    std::optional<std::string> texto;
    auto previo = tomar_gancho();
    poner_gancho([&texto](const InfoFallo& info) { texto = info.mensaje.value_or(""); });
    auto r = contener_fallo(cuerpo);
    poner_gancho(std::move(previo));
    if (r) return std::nullopt;
    return texto.value_or("");
}

}  // namespace tirk::prueba
