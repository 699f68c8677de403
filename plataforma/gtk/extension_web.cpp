#include "plataforma/gtk/extension_web.hpp"

#include "comun/archivo.hpp"
#include "comun/carpetas.hpp"

// The module's bytes, put in by the assembler (see plataforma/CMakeLists.txt).
extern "C" const std::uint8_t tirk_extension_modulo[];
extern "C" const std::uint8_t tirk_extension_modulo_fin[];

namespace tirk::gtk {

namespace fs = std::filesystem;

namespace {
constexpr const char* kPrefijo = "tirk-puente";
}  // namespace

std::span<const std::uint8_t> extension_incorporada() {
    return {tirk_extension_modulo, tirk_extension_modulo_fin};
}

std::expected<fs::path, std::string> instalar_extension(std::span<const std::uint8_t> modulo,
                                                        const fs::path& ejecucion) {
    // Another user's module would run inside every page: the folder must be ours alone.
    return poner_en_carpeta_privada(modulo, ejecucion, kPrefijo, kArchivoExtension, false);
}

std::expected<fs::path, std::string> poner_extension(std::span<const std::uint8_t> modulo) {
    return plataforma::poner_codigo_privado(modulo, kPrefijo, kArchivoExtension, false);
}

}  // namespace tirk::gtk
