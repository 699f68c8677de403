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
#include <string_view>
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
// Where links to the program live when its own path cannot stand bare in an Exec value:
// "<identifier>/bin" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share), where the
// install step puts its own.
[[nodiscard]] std::filesystem::path carpeta_enlaces(std::string_view identificador);
// What an Exec value names to run `programa`. A path of plain ASCII (letters, digits and
// "/._+-,=@:") is itself. Any other goes through a link in `enlaces`, named after the path and
// made or mended here: launchers differ in how they read quotes, escapes and "%", and an entry
// is UTF-8 text, which a path need not be. Where no link can be made (or `enlaces` is not plain
// either), the path itself, which linea_exec then quotes.
[[nodiscard]] std::filesystem::path programa_para_exec(const std::filesystem::path& programa,
                                                       const std::filesystem::path& enlaces);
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
