#include "nucleo/pendientes.hpp"

#include "nucleo/ayudas_ventana.hpp"

namespace tirk {

void preparar_al_iniciar(const armazon::App& /*app*/, std::uint8_t /*idioma*/) {}

armazon::Hecho crear_bandeja(armazon::App& /*app*/, std::uint8_t /*idioma*/) { return {}; }

void tarea_actualizador(const armazon::App& /*app*/, std::uint8_t /*idioma*/) {}

}  // namespace tirk
