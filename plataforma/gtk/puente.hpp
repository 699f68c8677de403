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
//   invoke  -- "armazon:pedido"  -> postMessage(page \n href \n id \n command \n arguments)
//                                                                      -> al_invocar
//           <- "armazon:respuesta" (id \n answer) <- in order <- n \n id \n answer (reply)
//   listeners <- "armazon:evento" (JSON text)   <- in order <- n, JSON (evaluate_javascript)
//
// Answers go back as the replies to their messages and events as scripts run in our world: two
// roads, and WebKit does not keep one from overtaking the other (an event that a command sent
// before answering was seen to arrive after the answer). Sending answers as scripts too would put
// everything on one road, but a script evaluation makes the round trip clearly slower than a
// reply does, and the order would still be WebKit's to keep. So the native side numbers, per
// window, everything it sends to the page whose greeting it heard last, and our world hands it
// on strictly in that order. The greeting ("!" + page) is our world's first message in every
// document; its reply is where the count stood, so that what was numbered for the page before is
// told apart. An answer to a page that is no longer the greeted one goes unnumbered (0): its
// reply can only reach that page, never a later page's calls, whose ids start again from 1.

#include <cstdint>
#include <optional>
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
    std::string pagina;     // the document's own name, given in its greeting
    std::string direccion;  // location.href of the top document, read in our world
    std::string id;         // the page's number for the call, given back with the answer
    std::string comando;
    armazon::Carga carga;
};

// The page named by a greeting; none when the message is a call.
[[nodiscard]] std::optional<std::string_view> saludo(std::string_view texto);

// Reads a posted message; the error text goes back to the page as the rejection.
[[nodiscard]] armazon::Res<Mensaje> leer_mensaje(std::string_view texto);

// The id of a message even when the rest cannot be read; empty when it has none.
[[nodiscard]] std::string_view id_del_mensaje(std::string_view texto);

// The answer text (after the id and a line feed): "j" + JSON, "b" + base64, "e" + error.
[[nodiscard]] std::string codificar_respuesta(const armazon::Respuesta& respuesta);

// A reply as our world reads it: its number in the window's series (0: none), the call's id, the
// answer.
[[nodiscard]] std::string respuesta_numerada(std::uint64_t numero, std::string_view id,
                                             std::string_view respuesta);

// A script for our world that delivers one event, number `numero` in the window's series, to the
// page's listeners with these ids.
[[nodiscard]] std::string script_evento(std::uint64_t numero, std::string_view nombre,
                                        const armazon::Json& carga,
                                        const std::vector<std::uint32_t>& oyentes);
// The same with the payload's keys in the order given.
[[nodiscard]] std::string script_evento_ordenado(std::uint64_t numero, std::string_view nombre,
                                                 const armazon::JsonOrdenado& carga,
                                                 const std::vector<std::uint32_t>& oyentes);

}  // namespace tirk::gtk::puente
