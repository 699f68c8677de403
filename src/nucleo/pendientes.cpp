#include "nucleo/pendientes.hpp"

#include "nucleo/ayudas_ventana.hpp"

namespace tirk {

void tarea_actualizador(const armazon::App& /*app*/, std::uint8_t /*idioma*/) {}

void iniciar_soltar(armazon::App& /*app*/) {}

void preparar_avisos(std::string_view /*identificador*/, const armazon::App& /*app*/) {}

void registrar_activador(std::string_view /*identificador*/, std::string_view /*aumid*/,
                         bool /*empaquetada*/) {}

}  // namespace tirk
