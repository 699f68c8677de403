#pragma once

// The senders of the events the native side sends to the pages. Names, payloads and the
// warnings a failed delivery logs are the page contract's (contrato/eventos.hpp). Senders may
// run on any thread.

#include <string_view>

#include "comun/json.hpp"
#include "contrato/eventos.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

// Sends an event to the window with this label. A missing window is an error, like a refused
// delivery (the shell's); nothing is retried or queued.
armazon::Hecho emitir_a_ventana(const armazon::App& app, std::string_view etiqueta,
                                std::string_view nombre, json::Valor carga);
// Sends an event to every window with a web view.
armazon::Hecho emitir_a_todas(const armazon::App& app, std::string_view nombre, json::Valor carga);

// The same, logging a failure as the warning "{aviso}: {error}" under `objetivo`; the error
// is still answered, for senders that report it further.
armazon::Hecho emitir_a_ventana_o_avisar(const armazon::App& app, std::string_view etiqueta,
                                         std::string_view nombre, json::Valor carga,
                                         std::string_view objetivo, std::string_view aviso);
armazon::Hecho emitir_a_todas_o_avisar(const armazon::App& app, std::string_view nombre,
                                       json::Valor carga, std::string_view objetivo,
                                       std::string_view aviso);

}  // namespace tirk
