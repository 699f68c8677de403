#pragma once

// The program's own updater plug-in. The check fetches a release description from the one
// endpoint; a newer release for this platform is fetched into the local data folder, checked
// against the minisign key of the built-in settings and written over the running executable,
// whose process keeps its image until the restart starts the new one. Description:
//   {"version": "0.43.0", "notas": "...",
//    "plataformas": {"linux-x86_64": {"url": "https://...", "firma": "<base64 of the .minisig>"}}}

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "plataforma/armazon/complementos.hpp"

namespace tirk::actualizador {

inline constexpr std::string_view kPlataforma = "linux-x86_64";
inline constexpr std::size_t kTopeDescripcion = 64 * 1024;
inline constexpr std::uint64_t kTopeArtefacto = 512ULL * 1024 * 1024;

// The description's text, read by the strict reader; what it gives for this platform: a
// semantic version, an https address and the signature text (decoded).
[[nodiscard]] std::expected<armazon::Actualizacion, std::string> leer_descripcion(
    std::string_view texto);

// A file that did not exist, made in a folder and open for writing.
struct ArchivoNuevo {
    int fd = -1;
    std::filesystem::path ruta;
};
using CrearNuevo =
    std::function<std::expected<ArchivoNuevo, std::error_code>(const std::filesystem::path&)>;
// The default: a hidden file of a random name, mode 0600.
[[nodiscard]] std::expected<ArchivoNuevo, std::error_code> crear_nuevo_en(
    const std::filesystem::path& carpeta);

// Puts the content of `origen` in place of `destino` in one step: a new file beside it, flushed,
// made executable, renamed over it. The folder must let a file be made there; on any failure
// `destino` is untouched and nothing is left beside it.
[[nodiscard]] std::expected<void, std::string> instalar_sobre(const std::filesystem::path& origen,
                                                              const std::filesystem::path& destino,
                                                              const CrearNuevo& crear = {});

// The artifact is a program this machine runs: an ELF executable of this machine's class, byte
// order and architecture, either fixed (ET_EXEC) or position-independent (ET_DYN asking for a
// program interpreter); a shared library, ET_DYN without one, is not. A program header table
// that does not lie whole inside the file is refused. A release that replaced the program with
// anything else would leave nothing to start at the next login.
[[nodiscard]] std::expected<void, std::string> comprobar_programa_elf(
    const std::filesystem::path& archivo);

// Whether the program at `ejecutable` can be replaced by this process: a plain file (not a
// link) of this user, in a folder that lets a new file be made (tried, not guessed from the
// mode: a read-only mount says no even to root). A system-wide, Flatpak or AppImage install
// answers no, with the reason.
[[nodiscard]] std::expected<void, std::string> comprobar_instalable(
    const std::filesystem::path& ejecutable, const CrearNuevo& crear = {});

struct OpcionesActualizador {
    // The running program's real path, read when it started: once replaced, the process's own
    // link names the old, deleted image.
    std::filesystem::path ejecutable;
    // Certificates to trust instead of the system's; empty: the system's.
    std::filesystem::path certificados_ca;
    // How new files are made (the temporary ones and the one beside the executable).
    CrearNuevo crear_nuevo;
    // Where the transfers run (transferir_archivo); none: in this process, which then loads
    // the HTTP library with the first check.
    std::function<std::filesystem::path()> ayudante_http;
};

class ComplementoActualizador final : public armazon::Actualizador {
  public:
    explicit ComplementoActualizador(OpcionesActualizador opciones);

    // Reads the settings, the installed version and the data folder; a fault among them is an
    // error of every later check, not of the application.
    armazon::Hecho iniciar(armazon::App& app) override;
    armazon::Hecho fijar_puntos(std::vector<std::string> direcciones) override;
    [[nodiscard]] armazon::Res<std::optional<armazon::Actualizacion>> buscar() override;
    armazon::Hecho descargar_e_instalar(const armazon::Actualizacion& actualizacion,
                                        armazon::AlTrozoDescargado al_trozo,
                                        std::function<void()> al_terminar) override;
    [[nodiscard]] armazon::Hecho instalable() const override;
    void cerrar() override;
    [[nodiscard]] bool cerrando() const override;

  private:
    struct Preparado;
    [[nodiscard]] std::expected<Preparado, std::string> preparar() const;

    OpcionesActualizador opciones_;
    mutable std::mutex mutex_;
    std::vector<std::string> puntos_;
    std::string clave_;
    std::string version_;
    std::expected<std::filesystem::path, std::string> carpeta_ =
        std::unexpected(std::string("el actualizador no se ha iniciado"));
    std::optional<std::string> error_ajustes_;
    std::atomic<bool> cerrando_ = false;
};

}  // namespace tirk::actualizador
