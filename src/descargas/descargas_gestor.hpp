#pragma once

// What the rest of the program does with the download manager's files: the name of a
// download's partial file, and the clean-up at exit.

#include <filesystem>
#include <string_view>

#include "descargas/gestor.hpp"

namespace tirk {

inline constexpr std::string_view kObjetivoDescargasGestor = "tirk_lib::descargas_gestor";
inline constexpr std::string_view kSufijoParcial = ".tirkdescarga";

// The partial file of a target: the target's full path with ".tirkdescarga" appended, so that
// it always lies beside the target and moving it into place is a rename within one folder.
[[nodiscard]] std::filesystem::path ruta_parcial(const std::filesystem::path& destino);

// At exit: raises the cancel flag of every running download and deletes the partial file of
// each one whose target is known. Nothing else changes and nothing is broadcast; a poisoned
// list is left alone.
void limpiar_descargas_al_salir(GestorDescargas& gestor);

}  // namespace tirk
