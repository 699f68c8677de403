/*
 * Decides whether a window may run a command: the label becomes a window kind, which is tested
 * against the mask in the command's row. `ventana_rechazada` also answers the refusal, so a body
 * must return when it gets true.
 */
#include "comandos/guardia_ventana.hpp"

#include <cstdint>
#include <string>

#include "contrato/comandos.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"

namespace tirk {

namespace {

std::uint8_t tipo_de(std::string_view rotulo) noexcept {
    if (rotulo == etiqueta::kPanel) return ventanas::kPanel;
    if (rotulo == etiqueta::kVisor) return ventanas::kVisor;
    // Both labels share one kind, so a row cannot admit one and refuse the other.
    if (rotulo == etiqueta::kPrincipal || rotulo == etiqueta::kSecundaria) {
        return ventanas::kPrincipalOSecundaria;
    }
    return ventanas::kNinguna;
}

}  // namespace

std::optional<std::string_view> comprobar_ventana_del_comando(std::string_view comando,
                                                              std::string_view etiqueta) noexcept {
    const auto indice = buscar_comando(comando);
    if (!indice) return error_pagina::kComandoDesconocido;
    const auto& regla = kTablaComandos[*indice].regla;
    // Tested apart from the mask so that a label of no known kind passes too.
    if (regla.admitidas == ventanas::kCualquiera) return std::nullopt;
    if ((regla.admitidas & tipo_de(etiqueta)) != 0) return std::nullopt;
    return regla.rechazo;
}

bool ventana_rechazada(armazon::Invocacion& inv) {
    auto no = comprobar_ventana_del_comando(inv.comando(), inv.etiqueta_ventana());
    if (no) inv.respondedor().rechazar(std::string(*no));
    return no.has_value();
}

}  // namespace tirk
