#include "nucleo/pendientes.hpp"

#include "nucleo/ayudas_ventana.hpp"

namespace tirk {

void tarea_actualizador(const armazon::App& /*app*/, std::uint8_t /*idioma*/) {}

}  // namespace tirk
