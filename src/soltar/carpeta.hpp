#pragma once

// The drop folder, "<temporary folder>/tirk-soltados-<uid>", with one folder of copies per
// batch, named as a UUID. The system temporary folder is shared on Linux, so the folder carries
// the user's id and is used only when it is a real folder of this user that nobody else may
// write; only UUID-named folders directly inside it are ever deleted.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tirk::soltar {

inline constexpr std::uint64_t kEdadBarrido = 86'400'000;
inline constexpr std::chrono::seconds kEsperaBorrado{360};

// The canonical drop folder, created 0700 when missing; none (after a warning) when it cannot
// be created or what stands at its name is a link, not a folder, another user's, or writable by
// group or others.
[[nodiscard]] std::optional<std::filesystem::path> carpeta_soltados();

// A path as the sequence of its components: repeated separators and "." do not count.
[[nodiscard]] std::vector<std::string> componentes(const std::filesystem::path& ruta);

// Deletes `lote` with everything in it when its parent is `soltados` component by component and
// its name is a UUID. A link at that name is removed itself, never what it points to. Silent.
void borrar_carpeta_soltada(const std::filesystem::path& soltados,
                            const std::filesystem::path& lote);

// Waits kEsperaBorrado on the process clock, then deletes the batch folder from the drop folder.
void borrar_soltado_tras_espera(std::filesystem::path lote);

// Deletes the UUID-named folders of the drop folder that are not in use and were last written
// kEdadBarrido or longer before `ahora_ms`; answers how many went.
std::size_t barrer_soltados(const std::filesystem::path& soltados,
                            const std::set<std::vector<std::string>>& en_uso,
                            std::uint64_t ahora_ms);

}  // namespace tirk::soltar
