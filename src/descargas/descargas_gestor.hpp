#pragma once

// The download manager: the list's page form and its broadcast, the start of queued downloads
// (three at most run at once) and the task that runs one; the name of a download's partial
// file, and the clean-up at exit.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/json.hpp"
#include "descargas/compartido.hpp"
#include "descargas/gestor.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

inline constexpr std::string_view kSufijoParcial = ".tirkdescarga";
inline constexpr std::size_t kMaximoEnCurso = 3;
// Progress broadcasts naming one download are at least this far apart.
inline constexpr std::uint64_t kIntervaloDifusionMs = 250;

[[nodiscard]] std::string_view texto_estado_descarga(EstadoDescarga estado) noexcept;
[[nodiscard]] std::string_view texto_motivo_descarga(MotivoDescarga motivo) noexcept;

// The page's form of one entry: id, archivo, nombre, miniatura, total, recibidos, estado,
// motivo; absent optional ones left out, never null.
[[nodiscard]] json::Valor registro_descarga(const Descarga& d);
// Every entry's page form in ascending `numero`; empty when the list is poisoned. The event
// writes each record's keys sorted; the list's answer in the order above.
[[nodiscard]] json::Valor lista_descargas_json(GestorDescargas& gestor);
[[nodiscard]] json::ValorOrdenado lista_descargas_ordenada(GestorDescargas& gestor);

// Sends "tirk:descargas" to every web view. A broadcast that names a download and is not
// forced is dropped when the last one naming it went out less than 250 ms before.
armazon::Hecho difundir_descargas(GestorDescargas& gestor, const armazon::App& app,
                                  std::optional<std::string_view> nombrada, bool forzar,
                                  std::optional<std::string> nueva);

// The first entry with exactly this id, or null.
[[nodiscard]] Descarga* buscar_descarga(std::vector<Descarga>& lista, std::string_view id);

// The target of a completed download whose file is still there, or "lista_bloqueada",
// "no_encontrada", "estado_no_valido", "no_existe".
[[nodiscard]] std::expected<std::filesystem::path, std::string_view> ruta_descarga_completada(
    GestorDescargas& gestor, std::string_view id);

// Starts queued downloads, lowest `numero` first, while fewer than three run; each runs as a
// task of the process's async runtime. Once the manager is closed it starts nothing.
void arrancar_descargas(GestorDescargas& gestor, const armazon::App& app);

// The partial file of a target: the target's full path with ".tirkdescarga" appended, so that
// it always lies beside the target and moving it into place is a rename within one folder.
[[nodiscard]] std::filesystem::path ruta_parcial(const std::filesystem::path& destino);

// Whether a file name ends in the partial suffix, in any letter case: no finished file is given
// such a name, so that nothing this program saves looks like one of its partial files.
[[nodiscard]] bool parece_parcial(std::string_view nombre) noexcept;

// Whether `carpeta` lies on a file system that keeps no user extended attributes, so that its
// partial files carry no mark and no start-up sweep takes those a killed run leaves. A folder
// that cannot be asked (missing, unreadable) counts as keeping them.
[[nodiscard]] bool carpeta_sin_marcas(const std::filesystem::path& carpeta) noexcept;

// Removes the partial files of `carpeta` that no process writes any more: those of a transfer
// or a program that was killed. Only plain files named like a partial file and carrying the
// mark count; a transfer holds its partial file locked while it writes it (transferir_archivo),
// so that a living one's is told apart. Links, folders, a user's own files of that name and
// anything else stay. Each removal is logged as a warning; answers how many went.
std::size_t retirar_parciales_huerfanos(const std::filesystem::path& carpeta);

// At exit: closes the manager (no queued download starts any more, every running transfer
// stops at its next progress call), raises the cancel flag of every running download and
// deletes the partial file of each one whose target is known. Nothing else changes and nothing
// is broadcast; a poisoned list is left alone, but the manager is closed all the same.
void limpiar_descargas_al_salir(GestorDescargas& gestor);

}  // namespace tirk
