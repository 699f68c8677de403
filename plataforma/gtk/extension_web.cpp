#include "plataforma/gtk/extension_web.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "comun/archivo.hpp"
#include "comun/codificacion.hpp"

// The module's bytes, put in by the assembler (see plataforma/CMakeLists.txt).
extern "C" const std::uint8_t tirk_extension_modulo[];
extern "C" const std::uint8_t tirk_extension_modulo_fin[];

namespace tirk::gtk {

namespace fs = std::filesystem;

namespace {

std::string hexadecimal(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kCifras = "0123456789abcdef";
    std::string s;
    for (const auto b : bytes) {
        s += kCifras[b >> 4];
        s += kCifras[b & 0xF];
    }
    return s;
}

std::string error_de(std::string_view que, const fs::path& ruta, int numero) {
    return std::string(que) + " " + ruta.string() + ": " + std::strerror(numero);
}

// The folder is made, or one found there is accepted, only as a real folder of this user that
// nobody else may enter: another user's module would run inside every page.
std::expected<void, std::string> carpeta_privada(const fs::path& carpeta) {
    if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(error_de("no se pudo crear", carpeta, errno));
    }
    struct stat st {};
    if (::lstat(carpeta.c_str(), &st) != 0) {
        return std::unexpected(error_de("no se pudo ver", carpeta, errno));
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return std::unexpected("no es una carpeta propia: " + carpeta.string());
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(carpeta.c_str(), 0700) != 0) {
        return std::unexpected(error_de("no se pudo cerrar", carpeta, errno));
    }
    return {};
}

bool intacto(const fs::path& archivo, std::span<const std::uint8_t> modulo) {
    struct stat st {};
    if (::lstat(archivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) != modulo.size()) {
        return false;
    }
    auto leido = leer_acotado(archivo, modulo.size());
    return leido && leido->size() == modulo.size() &&
           std::memcmp(leido->data(), modulo.data(), modulo.size()) == 0;
}

}  // namespace

std::span<const std::uint8_t> extension_incorporada() {
    return {tirk_extension_modulo, tirk_extension_modulo_fin};
}

std::expected<fs::path, std::string> instalar_extension(std::span<const std::uint8_t> modulo,
                                                        const fs::path& ejecucion) {
    const auto resumen = resumen_sha256(modulo);
    const fs::path carpeta =
        ejecucion / ("tirk-puente-" + hexadecimal(std::span(resumen).first(12)));
    if (auto hecho = carpeta_privada(carpeta); !hecho) return std::unexpected(hecho.error());
    const fs::path archivo = carpeta / kArchivoExtension;
    if (intacto(archivo, modulo)) return carpeta;
    const std::string_view bytes(reinterpret_cast<const char*>(modulo.data()), modulo.size());
    if (auto escrito = escribir_atomico(archivo, bytes); !escrito) {
        return std::unexpected("no se pudo escribir " + archivo.string() + ": " +
                               escrito.error().message());
    }
    return carpeta;
}

}  // namespace tirk::gtk
