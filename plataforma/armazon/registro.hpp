#pragma once

// The log plug-in's settings as the program's log outputs: one mapping of its levels, one
// opener of its file, for the program and the back ends alike.

#include <memory>

#include "comun/log.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/complementos.hpp"

namespace tirk::armazon {

[[nodiscard]] log::Filtro filtro_de(NivelRegistro nivel);

// Standard output and "<name>.log" in the application's log folder, created when missing. The
// error is the reason the file cannot be opened.
[[nodiscard]] Res<std::unique_ptr<log::Registrador>> abrir_registro_archivo(
    const App& app, const AjustesRegistro& ajustes);

}  // namespace tirk::armazon
