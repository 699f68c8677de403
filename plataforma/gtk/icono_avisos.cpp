/*
 * Finds the name or address by which a notification can show the program's icon. The theme folders
 * are searched first, and a hit returns the bare name without unpacking the artwork. Otherwise the
 * artwork goes into the data folder as a PNG, and the file's URI is returned. An empty string
 * means there is no icon to name.
 */
#include "plataforma/gtk/icono_avisos.hpp"

#include <glib.h>

#include <system_error>

#include "comun/archivo.hpp"
#include "plataforma/gtk/glib.hpp"

namespace tirk::gtk {

std::vector<std::filesystem::path> carpetas_de_temas() {
    std::vector<std::filesystem::path> carpetas{g_get_user_data_dir()};
    for (const gchar* const* d = g_get_system_data_dirs(); *d != nullptr; ++d) {
        carpetas.emplace_back(*d);
    }
    return carpetas;
}

namespace {

// Any size: the theme's own sizes and "scalable" are each a folder under hicolor.
bool en_el_tema(std::string_view nombre, std::span<const std::filesystem::path> carpetas) {
    for (const auto& carpeta : carpetas) {
        std::error_code e;
        const auto hicolor = carpeta / "icons" / "hicolor";
        // A folder without hicolor sets `e` and is skipped. Looking for an absent file may set `e`
        // too, but the increment sets it afresh before the condition reads it.
        for (std::filesystem::directory_iterator it(hicolor, e), fin; !e && it != fin;
             it.increment(e)) {
            for (const char* extension : {".png", ".svg"}) {
                const auto archivo = it->path() / "apps" / (std::string(nombre) + extension);
                if (std::filesystem::is_regular_file(archivo, e)) return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string icono_para_avisos(std::string_view nombre, const std::function<std::string()>& png,
                              std::span<const std::filesystem::path> carpetas,
                              const std::filesystem::path& carpeta_datos) {
    if (en_el_tema(nombre, carpetas)) return std::string(nombre);
    if (carpeta_datos.empty()) return {};
    const std::string contenido = png();
    if (contenido.empty()) return {};
    const auto archivo = carpeta_datos / (std::string(nombre) + ".png");
    auto actual = leer_acotado(archivo, contenido.size());
    // Rewriting only on a difference lets changed artwork replace an old file while an equal one
    // stays untouched.
    if (!actual || *actual != contenido) {
        std::error_code e;
        crear_carpetas(carpeta_datos, e);
        if (e || !escribir_atomico(archivo, contenido)) return {};
    }
    CadenaG uri(g_filename_to_uri(archivo.c_str(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : std::string();
}

}  // namespace tirk::gtk
