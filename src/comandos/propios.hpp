#pragma once

// The bodies of the commands that the dispatcher's own module carries out. Internal to the
// module: other subsystems reach them only through the dispatcher.

#include <string>

#include "comandos/comandos.hpp"
#include "plataforma/armazon/invocacion.hpp"

namespace tirk {

void comando_version(armazon::Invocacion invocacion);
void comando_latido(armazon::Invocacion invocacion);
void comando_canal_distribucion(armazon::Invocacion invocacion);
void comando_abrir_fuera(armazon::Invocacion invocacion);

// The version object of "tirk_version".
[[nodiscard]] armazon::Json objeto_version(const armazon::App& app, bool empaquetada);

// The build number of a version text: "0.42.0" gives 4200; anything but three small parts, 0.
[[nodiscard]] std::uint32_t numero_de_compilacion(std::string_view version);

// Whether a text is a page version: 1 to 64 ASCII letters, digits, "+", "-", "." or "_".
[[nodiscard]] bool es_version_web(std::string_view texto) noexcept;

// The refusal of a command whose shared state setup did not register.
[[nodiscard]] std::string estado_no_gestionado(std::string_view comando, std::string_view campo);

}  // namespace tirk
