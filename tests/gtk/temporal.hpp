#pragma once

// A fresh folder of the test's own in the system's temporary folder, and an environment variable
// set for the while of a case.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tirk::gtk::prueba {

// Empty when it cannot be made.
inline std::filesystem::path carpeta_temporal(std::string_view prefijo) {
    std::string plantilla =
        (std::filesystem::temp_directory_path() / (std::string(prefijo) + "-XXXXXX")).string();
    if (::mkdtemp(plantilla.data()) == nullptr) return {};
    return plantilla;
}

// Sets the variable, and puts back what it was when the case ends.
class EntornoPrestado {
  public:
    EntornoPrestado(std::string nombre, const std::string& valor) : nombre_(std::move(nombre)) {
        if (const char* antes = ::getenv(nombre_.c_str())) antes_ = antes;
        ::setenv(nombre_.c_str(), valor.c_str(), 1);
    }
    ~EntornoPrestado() {
        if (antes_) {
            ::setenv(nombre_.c_str(), antes_->c_str(), 1);
        } else {
            ::unsetenv(nombre_.c_str());
        }
    }
    EntornoPrestado(const EntornoPrestado&) = delete;
    EntornoPrestado& operator=(const EntornoPrestado&) = delete;

  private:
    std::string nombre_;
    std::optional<std::string> antes_;
};

}  // namespace tirk::gtk::prueba
