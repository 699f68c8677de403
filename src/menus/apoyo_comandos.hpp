#pragma once

// What the commands of this folder share: the window rule before the call is read, and the
// two forms of answer.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/guardia_ventana.hpp"
#include "comun/json.hpp"
#include "plataforma/armazon/invocacion.hpp"

namespace tirk {

// The calling window and its rule for the command; false once the call has been answered.
inline bool comando_admitido(armazon::Invocacion& inv) {
    return ventana_del_comando(inv) && !ventana_rechazada(inv);
}

// Null, or the code.
inline void responder_nulo_o_codigo(armazon::Respondedor& r, std::optional<std::string> codigo) {
    if (codigo) {
        r.rechazar(std::move(*codigo));
    } else {
        r.resolver(nullptr);
    }
}

// A JSON string, or the code.
inline void responder_texto_o_codigo(armazon::Respondedor& r,
                                     std::expected<std::string, std::string> hecho) {
    if (hecho) {
        r.resolver(json::Valor(std::move(*hecho)));
    } else {
        r.rechazar(std::move(hecho.error()));
    }
}

}  // namespace tirk
