/*
 * Assembles the Linux facilities into one value; the pointers it does not assign stay null, so
 * they must be filled or tested before use.
 */
#include "plataforma/sistema/sistema.hpp"

#include "plataforma/sistema/salida_audio_pulse.hpp"

namespace tirk::sistema {

Sistema sistema_linux(std::filesystem::path archivo_registro) {
    Sistema s;
    s.registro = std::make_shared<RegistroArchivo>(std::move(archivo_registro));
    s.paquete = std::make_shared<IdentidadPaqueteFija>(kSinPaquete);
    s.lanzador = std::make_shared<LanzadorXdg>();
    s.teclas = std::make_shared<InyectorTeclasNulo>();
    s.salida_audio = fuente_salida_audio_pulse();
    return s;
}

}  // namespace tirk::sistema
