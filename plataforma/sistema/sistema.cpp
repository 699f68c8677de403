#include "plataforma/sistema/sistema.hpp"

namespace tirk::sistema {

Sistema sistema_linux(std::filesystem::path archivo_registro) {
    Sistema s;
    s.registro = std::make_shared<RegistroArchivo>(std::move(archivo_registro));
    s.paquete = std::make_shared<IdentidadPaqueteFija>(kSinPaquete);
    s.lanzador = std::make_shared<LanzadorXdg>();
    s.teclas = std::make_shared<InyectorTeclasNulo>();
    return s;
}

}  // namespace tirk::sistema
