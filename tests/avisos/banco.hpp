#pragma once

// An application on the headless back end with a recording notification service, a data
// folder of its own, a manual clock and the log captured; the process-wide notification
// values are forgotten before and after each test.

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "avisos/avisos_sistema.hpp"
#include "tests/apoyo/banco_memoria.hpp"

namespace tirk::prueba {

inline constexpr const char* kCanal = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr const char* kMensaje = "6a2f41a3-c54c-4ce8-82d2-0324e1c32e22";
inline constexpr const char* kRaiz = "7b3f52b4-d65d-4df9-93e3-1435f2d43f33";
inline constexpr const char* kIdAviso = "11111111-2222-4333-8444-555555555555";

inline Contexto contexto_de_prueba(bool responder = true, bool reaccion = true,
                                   std::optional<std::string> raiz = std::nullopt) {
    return Contexto{"acme", kCanal, kMensaje, std::move(raiz), "group", responder, reaccion};
}

// The outcome of a show on the recording service, which hands it over before the call returns.
inline std::expected<void, std::string> mostrado(const armazon::App& app, const DatosAviso& datos) {
    std::optional<std::expected<void, std::string>> hecho;
    mostrar_toast(app, datos,
                  [&hecho](std::expected<void, std::string> h) { hecho = std::move(h); });
    return hecho.value_or(std::unexpected(std::string("sin respuesta")));
}

class BancoAvisos : public BancoApp {
  protected:
    void SetUp() override {
        BancoApp::SetUp();
        olvidar_avisos_para_prueba();
        ASSERT_NO_FATAL_FAILURE(construir_app(constructor(), {}));
    }
    void TearDown() override {
        olvidar_avisos_para_prueba();
        BancoApp::TearDown();
    }

    [[nodiscard]] std::vector<memoria::ServicioAvisosMemoria::Mostrado> mostrados() const {
        return sistema.avisos->mostrados();
    }
};

}  // namespace tirk::prueba
