#pragma once

// A fresh folder of the test's own in the system's temporary folder, and an environment variable
// set for the while of a case (tests/apoyo/entorno.hpp).

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/apoyo/entorno.hpp"

namespace tirk::gtk::prueba {

// Empty when it cannot be made.
inline std::filesystem::path carpeta_temporal(std::string_view prefijo) {
    std::string plantilla =
        (std::filesystem::temp_directory_path() / (std::string(prefijo) + "-XXXXXX")).string();
    if (::mkdtemp(plantilla.data()) == nullptr) return {};
    return plantilla;
}

using ::tirk::prueba::EntornoPrestado;

}  // namespace tirk::gtk::prueba
