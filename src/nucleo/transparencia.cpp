/*
 * Answers the transparency question from one registry value; the application overload only finds
 * the registry, and the pointer overload does the reading.
 */
#include "nucleo/transparencia.hpp"

#include <string_view>

#include "plataforma/armazon/app.hpp"
#include "plataforma/sistema/registro.hpp"
#include "plataforma/sistema/sistema.hpp"

namespace tirk {

namespace {

constexpr std::string_view kClavePersonalizar =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr std::string_view kValorTransparencia = "EnableTransparency";

}  // namespace

bool leer_transparencia_sistema(const sistema::Registro* registro) {
    if (registro == nullptr) return true;
    const auto valor =
        registro->leer_dword(sistema::Raiz::UsuarioActual, kClavePersonalizar, kValorTransparencia);
    // An empty result and any number but 0 give true.
    return !valor || *valor != 0;
}

bool leer_transparencia_sistema(const armazon::App& app) {
    const auto& sistema = app.sistema();
    // An application without a system passes null, which the other overload answers with true.
    return leer_transparencia_sistema(sistema ? sistema->registro.get() : nullptr);
}

}  // namespace tirk
