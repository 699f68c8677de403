/*
 * Maps the log settings' levels to the program's log filters and opens the log file. The opener
 * takes the folder from the application, builds the file name from the settings and passes the
 * mapped filter on, handing back the first error met.
 */
#include "plataforma/armazon/registro.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tirk::armazon {

log::Filtro filtro_de(NivelRegistro nivel) {
    switch (nivel) {
        case NivelRegistro::Apagado:
            return log::Filtro::apagado;
        case NivelRegistro::Error:
            return log::Filtro::error;
        case NivelRegistro::Aviso:
            return log::Filtro::warn;
        case NivelRegistro::Info:
            return log::Filtro::info;
        case NivelRegistro::Depuracion:
            return log::Filtro::debug;
        case NivelRegistro::Traza:
            return log::Filtro::trace;
    }
    // Reached only by a value outside the enumeration, which is treated as Info.
    return log::Filtro::info;
}

Res<std::unique_ptr<log::Registrador>> abrir_registro_archivo(const App& app,
                                                              const AjustesRegistro& ajustes) {
    auto carpeta = app.carpeta_registros();
    if (!carpeta) return std::unexpected(carpeta.error());
    std::optional<std::filesystem::path> archivo;
    // The suffix is appended, not swapped in: "app.1" gives "app.1.log". Without a name there is
    // no file, and the call fails below.
    if (ajustes.nombre_archivo) archivo = *carpeta / (*ajustes.nombre_archivo + ".log");
    if (!archivo) {
        return std::unexpected(std::string("el registro no tiene archivo"));
    }
    auto registrador = log::RegistradorArchivo::abrir(std::move(*archivo), filtro_de(ajustes.nivel),
                                                      ajustes.salida_estandar);
    if (!registrador) return std::unexpected(registrador.error());
    // Ownership passes to the caller through the general logger interface, so the file logger's
    // own type stays in here.
    return std::unique_ptr<log::Registrador>(std::move(*registrador));
}

}  // namespace tirk::armazon
