#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "avisos/acciones_aviso.hpp"

namespace tirk {

// Whether an in-app route may be handed to the page for navigation. Every route that reaches
// the main window goes through here, whatever its source (a toast, the queue, the resume
// record, the recovery). The accepted route comes back byte for byte, neither decoded nor
// normalised. The one refusal is "destino_no_valido"; callers answer it, log it or treat it as
// absence.
std::expected<std::string, std::string> validar_ruta_chat(std::string_view ruta);

// Whether the ids and kind of a notification's context have the forms the page uses; the two
// flags are not looked at.
bool contexto_valido(const Contexto& contexto);

// The route that opens the conversation of a context, or the message itself inside its thread
// ("/t/{org}/p/{mensaje}?hilo={raiz}"); none when the route would be refused.
std::optional<std::string> ruta_conversacion(const Contexto& contexto);

// The first `n` characters (Unicode scalar values) of a text; a UTF-8 sequence is never split.
std::string tomar_caracteres(std::string_view texto, std::size_t n);

// What a toast may show of a page's text: line feeds and printable characters only, cut to
// `maximo` characters with a final "…" when longer. Titles take 120, bodies 300.
std::string texto_para_aviso(std::string_view texto, std::size_t maximo);
inline constexpr std::size_t kTituloAviso = 120;
inline constexpr std::size_t kCuerpoAviso = 300;

// 64-bit FNV-1a of the text's bytes, from the given offset basis.
inline constexpr std::uint64_t kBaseFnv = 0xcbf29ce484222325ULL;
std::uint64_t fnv1a(std::string_view texto, std::uint64_t base = kBaseFnv);

// The key every toast of one conversation (or of one thread) carries as its group, so that
// they can be withdrawn together: 16 lower-case hexadecimal digits.
std::string etiqueta_toast(std::string_view canal, const std::optional<std::string>& raiz);
// The group of a toast: the context's key; without a context, a key of the route's
// conversation part; none without either.
std::optional<std::string> grupo_toast(const Contexto* contexto,
                                       const std::optional<std::string>& ruta);

// 36 bytes, hyphens at 8, 13, 18 and 23, a hexadecimal digit of either case elsewhere.
bool es_texto_uuid(std::string_view texto);

}  // namespace tirk
