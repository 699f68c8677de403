#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "avisos/acciones_aviso.hpp"

namespace tirk {

// Whether the ids and kind of a notification's context have the forms the page uses; the two
// flags are not looked at.
bool contexto_valido(const Contexto& contexto);

// The route that opens the conversation of a context, or the message itself inside its thread
// ("/t/{org}/p/{mensaje}?hilo={raiz}"); none when the route would be refused.
std::optional<std::string> ruta_conversacion(const Contexto& contexto);

// What a toast may show of a page's text: line feeds and printable characters only, cut to
// `maximo` characters with a final "…" when longer. Titles take 120, bodies 300.
std::string texto_para_aviso(std::string_view texto, std::size_t maximo);
inline constexpr std::size_t kTituloAviso = 120;
inline constexpr std::size_t kCuerpoAviso = 300;

// The key every toast of one conversation (or of one thread) carries as its group, so that
// they can be withdrawn together: 16 lower-case hexadecimal digits.
std::string etiqueta_toast(std::string_view canal, const std::optional<std::string>& raiz);
// The group of a toast: the context's key; without a context, a key of the route's
// conversation part; none without either.
std::optional<std::string> grupo_toast(const Contexto* contexto,
                                       const std::optional<std::string>& ruta);

}  // namespace tirk
