#pragma once

// The page bridge of the WebKitGTK back end, the part that does not touch GTK: what the view reads
// from the page's messages and what it sends back.
//
// The bridge lives in a web process extension (extension/extension.cpp). It gives the top frame,
// and no other, window.__ARMAZON__ (extension/pagina.js); as a call does not say which document's
// script made it, no document of another origin (a frame, a window the page opened) is let
// script the top one. It carries everything as user messages on the one connection between the view
// and its page, so that what the native side sends arrives in the order it was sent:
//
//   page                                             view
//   greeting (document, address)             ->      the document now speaking
//   call (document, address, origin, command, args, headers) -> al_invocar; its reply is the answer
//   listeners  <- event (document, JSON text)  <-    entregar_evento
//
// Documents are numbered by the extension. An event carries the number of the document the view
// last heard greet; the extension drops one meant for another document, and an answer whose
// document has gone, so neither reaches the page after it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/armazon/invocacion.hpp"
#include "plataforma/armazon/motor.hpp"
#include "plataforma/armazon/tipos.hpp"

namespace tirk::gtk::puente {

// Reads a call's parts as the extension sends them (the top frame's address when the page
// called, the command, the arguments, the headers sent with every call) straight into the call
// the shell takes; the view adds the window, the document and where the answer goes. The error
// text goes back to the page as the rejection. The headers are a JSON object of texts; a key
// given twice, there or in the arguments, counts with its last occurrence.
[[nodiscard]] armazon::Res<armazon::LlamadaPagina> leer_llamada(std::string_view direccion,
                                                                std::string_view comando,
                                                                std::string_view argumentos,
                                                                std::string_view cabeceras);

// The answer text: a mark for its kind, then JSON, base64 bytes or the error text.
[[nodiscard]] std::string codificar_respuesta(const armazon::Respuesta& respuesta);

// An event as the page's listeners with these ids read it.
[[nodiscard]] std::string texto_evento(std::string_view nombre, const armazon::Json& carga,
                                       const std::vector<std::uint32_t>& oyentes);
// The same with the payload's keys in the order given.
[[nodiscard]] std::string texto_evento_ordenado(std::string_view nombre,
                                                const armazon::JsonOrdenado& carga,
                                                const std::vector<std::uint32_t>& oyentes);

}  // namespace tirk::gtk::puente
