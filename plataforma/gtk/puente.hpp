#pragma once

// The page bridge of the WebKitGTK back end, the part that does not touch GTK: the scripts put
// into every top frame, and the texts that travel between them and the native side.
//
// Two scripts go into the top frame only, at document start. The page's own world gets
// window.__ARMAZON__ (invoke, listen); a named script world of ours holds the script message
// handler. WebKit shows a handler to every frame of the world it lives in and does not say which
// frame posted, so keeping it out of the page's world and out of every sub-frame is what stops a
// cross-origin iframe from calling with its parent's grants. The two worlds share the top
// document, and talk through DOM events on it whose detail is always a string: a cross-origin
// frame cannot reach that document, and a string crosses worlds without being cloned.
//
//   page world                     our world (top frame)             native
//   invoke  -- "armazon:pedido"  -> postMessage(href \n id \n json) -> al_invocar
//           <- "armazon:respuesta" (id \n answer)  <------------------  id \n answer
//   listeners <- "armazon:evento" (JSON text) <- evaluate_javascript in our world

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/armazon/invocacion.hpp"
#include "plataforma/armazon/tipos.hpp"

namespace tirk::gtk::puente {

// Name of our script world and of the script message handler inside it.
inline constexpr const char* kMundo = "armazon-puente";
inline constexpr const char* kManejador = "armazon";

// The script of the page's world: window.__ARMAZON__.
[[nodiscard]] const std::string& script_pagina();
// The script of our world: the handler's only caller, and the drag region.
[[nodiscard]] const std::string& script_mundo();

// One call as our world posts it.
struct Mensaje {
    std::string direccion;  // location.href of the top document, read in our world
    std::string id;         // the page's number for the call, given back with the answer
    std::string comando;
    armazon::Carga carga;
};

// Reads a posted message; the error text goes back to the page as the rejection.
[[nodiscard]] armazon::Res<Mensaje> leer_mensaje(std::string_view texto);

// The id of a message even when the rest cannot be read; empty when it has none.
[[nodiscard]] std::string_view id_del_mensaje(std::string_view texto);

// The answer text (after the id and a line feed): "j" + JSON, "b" + base64, "e" + error.
[[nodiscard]] std::string codificar_respuesta(const armazon::Respuesta& respuesta);

// A script for our world that delivers one event to the page's listeners with these ids.
[[nodiscard]] std::string script_evento(std::string_view nombre, const armazon::Json& carga,
                                        const std::vector<std::uint32_t>& oyentes);

}  // namespace tirk::gtk::puente
