#pragma once

// Desktop entry files ("<id>.desktop"): read through GKeyFile with their comments and
// translations, changed, and written back whole through the atomic writer, so that a reader
// (the desktop's menu, a second writer) sees either the old file or the new one. The jump
// list's actions, the start at login and the install step's entry all go through here.

#include <glib.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tirk::gtk {

struct SoltarClaves {
    void operator()(GKeyFile* claves) const noexcept { g_key_file_unref(claves); }
};
using ClavesG = std::unique_ptr<GKeyFile, SoltarClaves>;

// One "[Desktop Action <id>]" group.
struct AccionEscritorio {
    std::string id;  // letters, digits and "-" only
    std::string nombre;
    std::vector<std::string> orden;  // the program, then its arguments
};

// The Exec value that runs `orden`: an argument holding a reserved character (or none at all)
// quoted, with the characters the format reserves inside quotes escaped; any other bare; "%"
// doubled everywhere, so that no field code is expanded.
[[nodiscard]] std::string linea_exec(std::span<const std::string> orden);
// The command an Exec value runs, as a launcher reads it: split as the shell does, then "%%"
// is a "%". Nothing when the value does not split. Other field codes are left as they are.
[[nodiscard]] std::optional<std::vector<std::string>> orden_exec(const char* exec);

// The file's groups and keys; nothing when it does not exist.
[[nodiscard]] std::expected<std::optional<ClavesG>, std::string> leer_escritorio(
    const std::filesystem::path& ruta);

// Replaces the file with `claves` (a new one is made when it is missing; its folder must
// exist). On failure the old file is untouched and nothing else is left in the folder.
[[nodiscard]] std::expected<void, std::string> escribir_escritorio(
    const std::filesystem::path& ruta, GKeyFile* claves);

// Every "Desktop Action" group goes and these take their place; the main group's "Actions"
// lists their ids in order (and goes with the last action). The main group's other keys stay.
void poner_acciones(GKeyFile* claves, std::span<const AccionEscritorio> acciones);

}  // namespace tirk::gtk
