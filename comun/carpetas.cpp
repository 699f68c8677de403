/*
 * Works out where a user's config, data, cache, downloads, temporary and runtime folders are, from
 * environment variables with fallbacks under the home folder or /tmp. CarpetasDeEntorno answers
 * each question from the environment function it holds, and an empty optional means there is no
 * usable folder. The free functions at the end go through carpetas(), which gives the installed
 * Carpetas if there is one and an environment-based default otherwise. poner_codigo_privado builds
 * on that to place bytes in the first base folder that admits code. Most queries only compose
 * paths, but ejecucion() may create its folder.
 */
#include "comun/carpetas.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <utility>

#include "comun/archivo.hpp"
#include "comun/marca.hpp"

namespace tirk::plataforma {

namespace fs = std::filesystem;

namespace {

// Not owned here: carpetas() hands out a reference to the pointed object, so whoever installs it
// must keep it alive while it can still be used. Null means the environment-based default.
std::atomic<const Carpetas*> instaladas{nullptr};

// user-dirs.dirs is a small file of shell assignments; anything larger is not one.
constexpr std::size_t kTopeUserDirs = 64 * 1024;

// One line of user-dirs.dirs, read the way xdg-user-dir does: XDG_DOWNLOAD_DIR="..." with
// a value that is "$HOME" followed by the rest, or an absolute path; "\" escapes the next
// character. Anything else is no answer.
std::optional<fs::path> valor_descargas(std::string_view linea,
                                        const std::optional<fs::path>& casa) {
    // Captures the view by reference, so each call advances the same `linea` that the parsing
    // below consumes.
    const auto saltar_blancos = [&linea] {
        while (!linea.empty() && (linea.front() == ' ' || linea.front() == '\t')) {
            linea.remove_prefix(1);
        }
    };
    saltar_blancos();
    constexpr std::string_view kClave = "XDG_DOWNLOAD_DIR";
    if (!linea.starts_with(kClave)) {
        return std::nullopt;
    }
    linea.remove_prefix(kClave.size());
    saltar_blancos();
    if (!linea.starts_with('=')) {
        return std::nullopt;
    }
    linea.remove_prefix(1);
    saltar_blancos();
    if (!linea.starts_with('"')) {
        return std::nullopt;
    }
    linea.remove_prefix(1);
    bool relativa = false;
    if (linea.starts_with("$HOME")) {
        linea.remove_prefix(5);
        relativa = true;
    } else if (!linea.starts_with('/')) {
        return std::nullopt;
    }
    // Collects up to the closing quote, dropping each escaping backslash, so a\"b inside the value
    // becomes a"b. A backslash with nothing after it is kept as a plain character.
    std::string resto;
    while (!linea.empty() && linea.front() != '"') {
        if (linea.front() == '\\' && linea.size() > 1) {
            linea.remove_prefix(1);
        }
        resto += linea.front();
        linea.remove_prefix(1);
    }
    if (!relativa) {
        return fs::path(resto);
    }
    if (!casa) {
        return std::nullopt;
    }
    if (resto.empty() || resto == "/") {
        return *casa;
    }
    if (resto.front() != '/') {
        return std::nullopt;  // "$HOMEx" names another variable
    }
    // The leading slash has to go: fs::path's operator/ lets an absolute right side replace the
    // left one. With home /home/u, "$HOME/Bajadas" leaves "/Bajadas" in `resto` and gives
    // /home/u/Bajadas.
    return *casa / resto.substr(1);
}

// Makes sure `ruta` is a folder of this user that nobody else may enter, without
// following a link planted at its name.
bool carpeta_privada(const fs::path& ruta) {
    // A name that already exists is not a failure yet; the checks below decide whether what is
    // there will do.
    if (::mkdir(ruta.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    // The owner check and the mode change both go through this descriptor, so they apply to the
    // same folder even if the name is changed meanwhile.
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat datos {};
    bool bien = ::fstat(fd, &datos) == 0 && S_ISDIR(datos.st_mode) && datos.st_uid == ::geteuid();
    // Group and other bits are removed only once the owner is known to be this user: 0755 & 077 is
    // 055, so the mode becomes 0700. If that fails, the folder is refused.
    if (bien && (datos.st_mode & 077) != 0) {
        bien = ::fchmod(fd, 0700) == 0;
    }
    ::close(fd);
    return bien;
}

}  // namespace

CarpetasDeEntorno::CarpetasDeEntorno(Entorno entorno) : entorno_(std::move(entorno)) {}

// Unset, empty and relative values all count as no answer, which sends the callers to their
// fallbacks.
std::optional<fs::path> CarpetasDeEntorno::absoluta(std::string_view variable) const {
    const auto valor = entorno_(variable);
    if (!valor || valor->empty() || valor->front() != '/') {
        return std::nullopt;
    }
    return fs::path(*valor);
}

std::optional<fs::path> CarpetasDeEntorno::casa() const { return absoluta("HOME"); }

std::optional<fs::path> CarpetasDeEntorno::datos_itinerantes() const {
    if (auto propia = absoluta("XDG_CONFIG_HOME")) {
        return propia;
    }
    if (auto c = casa()) {
        return *c / ".config";
    }
    return std::nullopt;
}

std::optional<fs::path> CarpetasDeEntorno::datos_locales() const {
    if (auto propia = absoluta("XDG_DATA_HOME")) {
        return propia;
    }
    if (auto c = casa()) {
        return *c / ".local" / "share";
    }
    return std::nullopt;
}

std::optional<fs::path> CarpetasDeEntorno::descargas() const {
    const auto c = casa();
    if (const auto config = datos_itinerantes()) {
        std::ifstream archivo(*config / "user-dirs.dirs");
        // Only a line that valor_descargas accepts replaces this, so a malformed assignment
        // further down keeps the earlier answer. A file that cannot be opened yields no lines and
        // leads to the fallback.
        std::optional<fs::path> hallada;
        std::string linea;
        std::size_t leido = 0;
        while (leido < kTopeUserDirs && std::getline(archivo, linea)) {
            // The extra one stands for the newline that getline removes.
            leido += linea.size() + 1;
            // The last assignment wins, as in the shell.
            if (auto valor = valor_descargas(linea, c)) {
                hallada = std::move(valor);
            }
        }
        if (hallada) {
            return hallada;
        }
    }
    if (c) {
        return *c / "Downloads";
    }
    return std::nullopt;
}

std::optional<fs::path> CarpetasDeEntorno::temporal() const {
    if (auto propia = absoluta("TMPDIR")) {
        return propia;
    }
    return fs::path("/tmp");
}

std::optional<fs::path> CarpetasDeEntorno::ejecucion() const {
    if (auto propia = absoluta("XDG_RUNTIME_DIR")) {
        return propia;
    }
    const auto base = temporal();
    if (!base) {
        return std::nullopt;
    }
    // The temporary folder may be shared between users, so the name carries the user id, as in
    // /tmp/tirk-1000, and carpeta_privada must accept it before it is answered.
    fs::path propia = *base / ("tirk-" + std::to_string(::geteuid()));
    if (!carpeta_privada(propia)) {
        return std::nullopt;
    }
    return propia;
}

std::optional<fs::path> CarpetasDeEntorno::cache() const {
    if (auto propia = absoluta("XDG_CACHE_HOME")) {
        return propia;
    }
    if (auto c = casa()) {
        return *c / ".cache";
    }
    return std::nullopt;
}

std::expected<fs::path, std::string> poner_codigo_privado(std::span<const std::uint8_t> bytes,
                                                          std::string_view prefijo,
                                                          std::string_view nombre,
                                                          bool ejecutable) {
    const auto& c = carpetas();
    // In order of preference. Both are asked before the loop starts, so the runtime folder may be
    // created whichever base ends up used.
    const std::pair<const char*, std::optional<fs::path>> bases[] = {
        {"la carpeta de ejecución", c.ejecucion()}, {"la caché", c.cache()}};
    std::string motivos;
    for (const auto& [que, base] : bases) {
        std::string motivo;
        if (!base) {
            motivo = "no hay";
        } else {
            // Not examined after the creation: if the base is still no folder, the first noexec
            // check is skipped and poner_en_carpeta_privada supplies the reason.
            std::error_code error;
            // The cache may not exist yet; the runtime folder always does.
            crear_carpetas(*base, error);
            const std::string sin_ejecucion =
                base->string() + " está montada sin ejecución (noexec)";
            // Asked before writing, so that nothing is left where it could not run, and again of
            // the folder made, which a mount of its own could cover.
            if (std::filesystem::is_directory(*base, error) && !admite_codigo(*base)) {
                motivo = sin_ejecucion;
            } else if (auto carpeta =
                           poner_en_carpeta_privada(bytes, *base, prefijo, nombre, ejecutable);
                       !carpeta) {
                motivo = carpeta.error();
            } else if (!admite_codigo(*carpeta)) {
                motivo = sin_ejecucion;
            } else {
                return carpeta;
            }
        }
        // Reasons add up across bases, for example "la carpeta de ejecución: no hay; la caché: no
        // hay", and are returned only when no base worked.
        motivos += (motivos.empty() ? "" : "; ") + std::string(que) + ": " + motivo;
    }
    return std::unexpected(motivos);
}

const Carpetas& carpetas() {
    if (const Carpetas* propias = instaladas.load(std::memory_order_acquire)) {
        return *propias;
    }
    // Built on the first call that finds nothing installed; the language makes that initialisation
    // happen once even with several threads.
    static const CarpetasDeEntorno del_sistema;
    return del_sistema;
}

// Answers the previous pointer so that the caller can put it back later; nullptr restores the
// default.
const Carpetas* poner_carpetas(const Carpetas* nuevas) {
    return instaladas.exchange(nuevas, std::memory_order_acq_rel);
}

std::optional<fs::path> carpeta_datos_app(std::string_view identificador) {
    if (auto raiz = carpetas().datos_itinerantes()) {
        return *raiz / identificador;
    }
    return std::nullopt;
}

std::optional<fs::path> archivo_log(std::string_view identificador) {
    if (auto raiz = carpetas().datos_locales()) {
        return *raiz / identificador / "logs" / (std::string(kMarca) + ".log");
    }
    return std::nullopt;
}

}  // namespace tirk::plataforma
