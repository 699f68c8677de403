#pragma once

// Two questions about the system asked from many places: whether the process runs from a
// store package (answered once per process) and whether the user's transparency effects are
// on (asked afresh every time).

#include <memory>

namespace tirk::armazon {
class App;
}
namespace tirk::sistema {
class IdentidadPaquete;
class Registro;
}  // namespace tirk::sistema

namespace tirk {

// Whether the process runs from a store package. The first question, from any thread, asks
// the system once and logs when packaged; every later one answers the same.
[[nodiscard]] bool esta_empaquetada();

// Where the first question of `esta_empaquetada` gets its answer; without one the process
// counts as not packaged. Set before the first question: a later one changes nothing.
void fijar_identidad_paquete(std::shared_ptr<const sistema::IdentidadPaquete> identidad);

// For tests: forgets the answer and the source, as at process start.
void olvidar_empaquetada_para_prueba();

// Whether the transparency effects are on: off only when "EnableTransparency" under the
// current user's "Personalize" key reads as the DWORD 0; on in every other case, a missing
// key or value and a registry that is not there included.
[[nodiscard]] bool leer_transparencia_sistema(const sistema::Registro* registro);
[[nodiscard]] bool leer_transparencia_sistema(const armazon::App& app);

}  // namespace tirk
