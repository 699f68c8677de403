/*
 * Translates between the bridge's texts and the shell's types, keeping nothing from one call to
 * the next. Inbound, the arguments are parsed before the headers, and the first of them to fail
 * ends the reading with an error text. Outbound, a reply becomes one string whose leading mark
 * tells the reader how to take the rest, and an event becomes the text of one JSON object.
 */
#include "plataforma/gtk/puente.hpp"

#include <map>

#include "comun/codificacion.hpp"
#include "comun/esquema.hpp"
#include "comun/json.hpp"
#include "plataforma/armazon/carga_pagina.hpp"
#include "plataforma/armazon/marcas_puente.hpp"

namespace tirk::gtk::puente {

armazon::Res<armazon::LlamadaPagina> leer_llamada(std::string_view direccion,
                                                  std::string_view comando,
                                                  std::string_view argumentos,
                                                  std::string_view cabeceras) {
    auto carga = armazon::leer_carga(argumentos);
    if (!carga) return std::unexpected(std::move(carga.error()));
    auto valor = json::leer(cabeceras, json::Repetidas::gana_la_ultima);
    std::map<std::string, std::string> leidas;
    // One text answers both failures: headers that are not JSON, and JSON that does not fit a map
    // of text to text, such as {"a": 1}.
    if (!valor || !json::leer_valor(*valor, leidas)) {
        return std::unexpected(std::string("invalid IPC message"));
    }
    armazon::LlamadaPagina llamada;
    llamada.comando = std::string(comando);
    llamada.carga = std::move(*carga);
    llamada.direccion = std::string(direccion);
    for (auto& [nombre, texto] : leidas) {
        // Header values travel as texts but are kept as bytes, copied one for one: "ab" becomes
        // 0x61, 0x62.
        llamada.cabeceras.poner(nombre, std::vector<std::uint8_t>(texto.begin(), texto.end()));
    }
    return llamada;
}

std::string codificar_respuesta(const armazon::Respuesta& respuesta) {
    if (const auto* valor = std::get_if<armazon::Json>(&respuesta)) {
        return marcas::kJson + json::escribir(*valor);
    }
    if (const auto* ordenado = std::get_if<armazon::JsonOrdenado>(&respuesta)) {
        return marcas::kJson + json::escribir(*ordenado);
    }
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&respuesta)) {
        return marcas::kBytes + codificar_base64(*bytes);
    }
    // std::get throws on another kind, so every kind but the error must have returned above; a
    // kind added to Respuesta needs its own branch before this line.
    return marcas::kError + std::get<armazon::ErrorRespuesta>(respuesta).texto;
}

std::string texto_evento(std::string_view nombre, const armazon::Json& carga,
                         const std::vector<std::uint32_t>& oyentes) {
    // Listeners 3 and 7 give "ids":[3,7]; with no listeners the object is still written, its list
    // empty.
    return json::escribir(
        json::Valor{{"event", std::string(nombre)}, {"ids", oyentes}, {"payload", carga}});
}

std::string texto_evento_ordenado(std::string_view nombre, const armazon::JsonOrdenado& carga,
                                  const std::vector<std::uint32_t>& oyentes) {
    return json::escribir(armazon::JsonOrdenado{
        {"event", std::string(nombre)}, {"ids", oyentes}, {"payload", carga}});
}

}  // namespace tirk::gtk::puente
