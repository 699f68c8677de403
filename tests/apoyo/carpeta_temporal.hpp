#pragma once

// A fresh folder of the test's own under the system's temporary folder, removed with everything
// in it. Its path is empty when it cannot be made, which the test's first write then shows.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tirk::prueba {

class CarpetaTemporal {
  public:
    CarpetaTemporal() {
        std::string plantilla =
            (std::filesystem::temp_directory_path() / "tirk-prueba-XXXXXX").string();
        if (::mkdtemp(plantilla.data()) != nullptr) ruta_ = plantilla;
    }
    ~CarpetaTemporal() {
        std::error_code ec;
        std::filesystem::remove_all(ruta_, ec);
    }
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

    [[nodiscard]] const std::filesystem::path& ruta() const { return ruta_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view nombre) const {
        return ruta_ / nombre;
    }

  private:
    std::filesystem::path ruta_;
};

}  // namespace tirk::prueba
