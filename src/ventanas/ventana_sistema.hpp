#pragma once

// The system window and picker commands. This program opens no system window: the picker
// address is checked and then refused as unavailable, its closing does nothing, the balloon
// query answers "desconocido" and the picker is reported available.

#include <string_view>

#include "plataforma/armazon/app.hpp"

namespace tirk::ventana_sistema {

inline constexpr std::size_t kLargoMaximo = 2048;
inline constexpr std::size_t kLargoMaximoFicha = 128;

// Whether the text is the service's cloud-picker address: its web origin, the path
// "/nube/selector", no query or user, and a fragment "t=<token>" with an optional final
// "&modo=ventana".
[[nodiscard]] bool es_direccion_selector(std::string_view texto);

// "tirk_ventana_sistema", "tirk_ventana_sistema_cerrar", "tirk_globos" and
// "tirk_selector_disponible".
armazon::Hecho registrar_comandos_ventana_sistema(const armazon::App& app);

}  // namespace tirk::ventana_sistema
