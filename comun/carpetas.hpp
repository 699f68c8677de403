#pragma once

// The user's known folders, behind an interface that a test can replace. Each one may be
// absent (no home folder, a variable that is not an absolute path ...); the program then
// goes on without what lives there.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comun/entorno.hpp"

namespace tirk::plataforma {

class Carpetas {
  public:
    virtual ~Carpetas() = default;
    // The user's roaming application data.
    virtual std::optional<std::filesystem::path> datos_itinerantes() const = 0;
    // The user's local (not roaming) application data.
    virtual std::optional<std::filesystem::path> datos_locales() const = 0;
    virtual std::optional<std::filesystem::path> descargas() const = 0;
    virtual std::optional<std::filesystem::path> temporal() const = 0;
    // A folder for sockets and other per-session files that only this user may enter.
    virtual std::optional<std::filesystem::path> ejecucion() const = 0;
    // The user's cache, for files the program can make again.
    virtual std::optional<std::filesystem::path> cache() const = 0;
};

// Linux, after the XDG base-directory rules (a variable that is empty or not an absolute
// path counts as unset):
// - roaming data: $XDG_CONFIG_HOME, else $HOME/.config;
// - local data: $XDG_DATA_HOME, else $HOME/.local/share;
// - downloads: XDG_DOWNLOAD_DIR of user-dirs.dirs in the roaming folder, else
//   $HOME/Downloads;
// - temporary: $TMPDIR, else /tmp;
// - runtime: $XDG_RUNTIME_DIR, else the folder "tirk-<uid>" in the temporary folder,
//   created with mode 0700 and used only when it is a real folder (not a link) owned by
//   this user; a wider mode is narrowed to 0700;
// - cache: $XDG_CACHE_HOME, else $HOME/.cache.
class CarpetasDeEntorno final : public Carpetas {
  public:
    explicit CarpetasDeEntorno(Entorno entorno = entorno_del_proceso());
    std::optional<std::filesystem::path> datos_itinerantes() const override;
    std::optional<std::filesystem::path> datos_locales() const override;
    std::optional<std::filesystem::path> descargas() const override;
    std::optional<std::filesystem::path> temporal() const override;
    std::optional<std::filesystem::path> ejecucion() const override;
    std::optional<std::filesystem::path> cache() const override;

  private:
    std::optional<std::filesystem::path> absoluta(std::string_view variable) const;
    std::optional<std::filesystem::path> casa() const;

    Entorno entorno_;
};

// Fixed answers, for tests.
class CarpetasFijas final : public Carpetas {
  public:
    std::optional<std::filesystem::path> itinerantes;
    std::optional<std::filesystem::path> locales;
    std::optional<std::filesystem::path> bajadas;
    std::optional<std::filesystem::path> temporal_fija;
    std::optional<std::filesystem::path> de_ejecucion;
    std::optional<std::filesystem::path> de_cache;

    std::optional<std::filesystem::path> datos_itinerantes() const override { return itinerantes; }
    std::optional<std::filesystem::path> datos_locales() const override { return locales; }
    std::optional<std::filesystem::path> descargas() const override { return bajadas; }
    std::optional<std::filesystem::path> temporal() const override { return temporal_fija; }
    std::optional<std::filesystem::path> ejecucion() const override { return de_ejecucion; }
    std::optional<std::filesystem::path> cache() const override { return de_cache; }
};

// The installed implementation; the system's own until poner_carpetas installs another.
const Carpetas& carpetas();
// Installs `nuevas` for the whole process (nullptr puts the system's back) and answers
// the one installed before. The caller keeps `nuevas` alive while it is installed.
const Carpetas* poner_carpetas(const Carpetas* nuevas);

// Puts `bytes` where another process of this user will map or run them, in a private folder
// named by their digest (see poner_en_carpeta_privada): under the runtime folder, else under
// the cache folder, whichever first takes them and lets code run from there. Hardened systems
// mount /tmp, and with it the runtime folder's stand-in, without execution; a module written
// there cannot be mapped. The error names what went wrong with each folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> poner_codigo_privado(
    std::span<const std::uint8_t> bytes, std::string_view prefijo, std::string_view nombre,
    bool ejecutable);

// The application's data folder: <roaming data>/<identifier>. Not created here.
std::optional<std::filesystem::path> carpeta_datos_app(std::string_view identificador);
// The log file: <local data>/<identifier>/logs/Tirk.log. Not created here.
std::optional<std::filesystem::path> archivo_log(std::string_view identificador);

}  // namespace tirk::plataforma
