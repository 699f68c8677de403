#pragma once

// Where downloads land and what the page and the user see of them: safe file names, the
// Downloads folder and unique targets; the page's eight download commands; the main web view's
// own downloads and the download notice.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/ventana.hpp"

namespace tirk {

// Code of the library's root module logs here (commands, web-view hook, notice).
inline constexpr std::string_view kObjetivoRaiz = "tirk_lib";
inline constexpr std::string_view kNombrePorDefecto = "descarga";

// ---- File names -------------------------------------------------------------------------------

// One file name out of a suggestion: its last component, control characters, the invisible or
// direction-changing ones (es_invisible_o_de_direccion) and "/", ":", "\" as "_", white space
// trimmed, leading dots dropped; "descarga" when nothing is left. No other character is touched and
// no length limit applies.
[[nodiscard]] std::string nombre_archivo_seguro(std::string_view sugerido);

// The user's Downloads folder, made (0755) when it is missing; "unknown path" when there is
// none, or why it could not be made.
[[nodiscard]] std::expected<std::filesystem::path, std::string> carpeta_descargas();

// "stem (n).ext", split at the last dot that is not the first character.
[[nodiscard]] std::string nombre_numerado(std::string_view nombre, std::string_view n);

// A target in `carpeta` for `nombre` that neither something on disk (under the name or under
// its partial file's name) nor a path of `reservados` takes: the safe name, else its numbered
// forms 1 to 9999, else the one with the process id (untested). A name too long to take the
// partial file's suffix within 255 bytes is shortened first, keeping its extension. The
// choice is added to `reservados`, which the caller holds locked.
[[nodiscard]] std::filesystem::path destino_unico_descarga(
    const std::filesystem::path& carpeta, std::string_view nombre,
    std::set<std::filesystem::path>& reservados);

// The file name of a path as text, with bytes that are not UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string nombre_de_ruta(const std::filesystem::path& ruta);

// ---- Page commands ---------------------------------------------------------------------------

// The eight download commands. The error names the first that could not be registered.
armazon::Hecho registrar_comandos_descargas(const armazon::App& app);

// ---- Web-view downloads and the notice --------------------------------------------------------

// The web views' download hook: a requested download gets a free name in the Downloads folder,
// reserved against the managed downloads until it ends; a finished one is logged, its name is
// freed and, with `avisar` (the main window's), it is announced. Always lets the download go
// on.
bool manejar_descarga_webview(const armazon::App& app, armazon::EventoDescarga& evento,
                              bool avisar = true);

// The handler above as a window's download hook, holding the application weakly: with the
// notice for the main window.
[[nodiscard]] armazon::AlDescargar gancho_descargas(const armazon::App& app, bool avisar);

// The hook for a web window other than the main one ("secundaria", "sala-pantalla"): the same
// naming, without the notice.
[[nodiscard]] armazon::AlDescargar gancho_descargas_sin_aviso(const armazon::App& app);

// A toast without buttons in the system's language: "Downloaded" with the name, or that saving
// it failed. A failure to show it is logged.
void avisar_descarga(const armazon::App& app, std::string_view nombre, bool exito);

// Title and body of the notice for a language index (0 Spanish ... 4 German; others Spanish).
[[nodiscard]] std::pair<std::string, std::string> textos_aviso_descarga(std::uint8_t idioma,
                                                                        std::string_view nombre,
                                                                        bool exito);

}  // namespace tirk
