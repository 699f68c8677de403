#pragma once

// An environment variable set, or taken away, for the while of a case: the cases of one test
// program run in one process, and each finds the environment as the program started with it.

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

namespace tirk::prueba {

// Sets the variable (takes it away when `valor` is none), and puts back what it was when it goes.
class EntornoPrestado {
  public:
    EntornoPrestado(std::string nombre, const std::optional<std::string>& valor)
        : nombre_(std::move(nombre)) {
        if (const char* antes = ::getenv(nombre_.c_str())) antes_ = antes;
        poner(valor);
    }
    ~EntornoPrestado() { poner(antes_); }
    EntornoPrestado(const EntornoPrestado&) = delete;
    EntornoPrestado& operator=(const EntornoPrestado&) = delete;

  private:
    void poner(const std::optional<std::string>& valor) const {
        if (valor) {
            ::setenv(nombre_.c_str(), valor->c_str(), 1);
        } else {
            ::unsetenv(nombre_.c_str());
        }
    }

    std::string nombre_;
    std::optional<std::string> antes_;
};

}  // namespace tirk::prueba
