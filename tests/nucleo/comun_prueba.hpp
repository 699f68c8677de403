#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tirk::prueba {

// A fresh folder under the temporary folder, removed with everything in it.
class Carpeta {
  public:
    Carpeta() {
        std::string plantilla =
            (std::filesystem::temp_directory_path() / "tirk-nucleo-XXXXXX").string();
        if (::mkdtemp(plantilla.data()) != nullptr) ruta_ = plantilla;
    }
    ~Carpeta() {
        std::error_code ec;
        std::filesystem::remove_all(ruta_, ec);
    }
    Carpeta(const Carpeta&) = delete;
    Carpeta& operator=(const Carpeta&) = delete;

    [[nodiscard]] const std::filesystem::path& ruta() const { return ruta_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view nombre) const {
        return ruta_ / nombre;
    }

  private:
    std::filesystem::path ruta_;
};

inline void escribir(const std::filesystem::path& ruta, std::string_view contenido) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
}

inline std::string leer(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace tirk::prueba
