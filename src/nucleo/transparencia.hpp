#pragma once

// Whether the user's transparency effects are on, asked afresh every time. (Whether the process
// runs from a store package is the system's question: plataforma/sistema/paquete.hpp.)

namespace tirk::armazon {
class App;
}
namespace tirk::sistema {
class Registro;
}  // namespace tirk::sistema

namespace tirk {

// Whether the transparency effects are on: off only when "EnableTransparency" under the
// current user's "Personalize" key reads as the DWORD 0; on in every other case, a missing
// key or value and a registry that is not there included.
[[nodiscard]] bool leer_transparencia_sistema(const sistema::Registro* registro);
[[nodiscard]] bool leer_transparencia_sistema(const armazon::App& app);

}  // namespace tirk
