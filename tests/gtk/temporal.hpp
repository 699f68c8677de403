#pragma once

// A fresh folder of the test's own in the system's temporary folder.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tirk::gtk::prueba {

// Empty when it cannot be made.
inline std::filesystem::path carpeta_temporal(std::string_view prefijo) {
    std::string plantilla =
        (std::filesystem::temp_directory_path() / (std::string(prefijo) + "-XXXXXX")).string();
    if (::mkdtemp(plantilla.data()) == nullptr) return {};
    return plantilla;
}

}  // namespace tirk::gtk::prueba
