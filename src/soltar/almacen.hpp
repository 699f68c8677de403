#pragma once

// "soltados.json": the drop batches that survive a restart. It lies in the application's data
// folder, is read once at start-up and is always replaced whole.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/armazon/app.hpp"
#include "soltar/lote.hpp"

namespace tirk::soltar {

inline constexpr std::string_view kObjetivo = "tirk_lib::acceso_soltar";
inline constexpr std::string_view kArchivoSoltados = "soltados.json";

using MapaLotes = std::map<std::string, Lote>;

// <data folder>/soltados.json; none without a data folder.
[[nodiscard]] std::optional<std::filesystem::path> ruta_soltados_json(const armazon::App& app);

// 32 ASCII hexadecimal digits of either case: the names the file's reader takes. The page's
// commands take only lower case.
[[nodiscard]] bool es_token_de_archivo(std::string_view texto) noexcept;
// A drop token as the page names it: 32 digits 0-9 and a-f.
[[nodiscard]] bool token_valido(std::string_view texto) noexcept;

// The batches of a document, leniently: a document that is not an object with "v" the integer
// 1 and "lotes" an object gives none; a member with a bad name or a batch that fails anywhere
// inside is left out alone. Repeated keys count with their last occurrence.
[[nodiscard]] MapaLotes leer_documento_soltados(std::string_view texto);
// The file's batches; empty whatever goes wrong. Never logs and never touches the file.
[[nodiscard]] MapaLotes leer_soltados(const armazon::App& app);

// The document of these batches: compact, keys in ascending byte order, {"lotes":{},"v":1}
// without batches.
[[nodiscard]] std::string escribir_documento_soltados(const MapaLotes& lotes);
// Replaces the file with the batches held in the drop store. Nothing without a data folder or
// with the batch lock poisoned; a failed write is logged and leaves the old file.
void guardar_soltados(const armazon::App& app);

}  // namespace tirk::soltar
