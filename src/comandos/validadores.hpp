#pragma once

// Checks of values that come from the pages, shared by the commands of every subsystem, and
// the refusal texts of two command families. All pure: no state, no lock, no log.

#include <boost/url/url.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "comun/json.hpp"

namespace tirk {

inline constexpr std::size_t kLargoMaximoDireccion = 4096;

// An external web address the program may open or download: at most 4096 bytes, an absolute
// address with the scheme https or http, a host, and no user information before the host (not
// even an empty one). Answers the parsed, normalised address; callers answer a refusal with
// "url_no_valida".
[[nodiscard]] std::optional<boost::urls::url> validar_direccion_web(std::string_view texto);

// A 36-character id (8-4-4-4-12 hexadecimal digits of either case) in lower case.
[[nodiscard]] std::optional<std::string> leer_uuid(std::string_view texto);

// A copy of the text when every character is U+0020 or above and outside U+007F..U+009F, and
// there are at most `maximo` characters (Unicode scalar values, not bytes). The empty text
// passes; a text that is not UTF-8 does not.
[[nodiscard]] std::optional<std::string> texto_imprimible(std::string_view texto,
                                                          std::size_t maximo);

// The number of characters (Unicode scalar values) of a UTF-8 text; none when it is not UTF-8.
[[nodiscard]] std::optional<std::size_t> contar_caracteres(std::string_view texto) noexcept;

// The text trimmed of Unicode white space at both ends, then without characters below U+0020
// or in U+007F..U+009F, cut after `maximo` kept characters; no ellipsis.
[[nodiscard]] std::string limpiar_texto(std::string_view texto, std::size_t maximo);

// An org slug: 2 to 50 bytes of a-z, 0-9 and "-", beginning with a letter or a digit.
[[nodiscard]] bool es_slug(std::string_view org) noexcept;
// The in-app route "/t/{org}/c/{canal}" of a valid slug and channel id (hyphens at 8, 13, 18
// and 23, hexadecimal digits of either case elsewhere), both as given; none otherwise.
[[nodiscard]] std::optional<std::string> formar_ruta_canal(std::string_view org,
                                                           std::string_view canal);

// A conversation row id: an org slug (2 to 50 bytes of a-z, 0-9 and "-", beginning with a
// letter or a digit), ":" and a 36-byte channel id (hyphens at 8, 13, 18 and 23, hexadecimal
// digits of either case elsewhere).
[[nodiscard]] bool es_id_de_fila(std::string_view id) noexcept;

// Refusals of the to-do result, in declaration order.
enum class TipoErrorTodo { Forma, Elementos, Destino, Recordatorio, Solicitud, Desconocida };
struct ErrorTodo {
    TipoErrorTodo tipo = TipoErrorTodo::Desconocida;
    std::string campo;  // Forma only: the refused field
    [[nodiscard]] static ErrorTodo forma(std::string campo) {
        return {TipoErrorTodo::Forma, std::move(campo)};
    }
};
// "forma:{campo}", "elementos", "destino", "recordatorio", "solicitud", "desconocida".
[[nodiscard]] std::string texto_error_todo(const ErrorTodo& error);

// Refusals of the room window command, in declaration order.
enum class ErrorSala {
    LlamadaNoValida,
    AccionDesconocida,
    MensajeNoValido,
    MensajeGrande,
    SinDestino
};
[[nodiscard]] std::string texto_error_sala(ErrorSala error);

// A text as a JSON string value; the first takes the text over.
[[nodiscard]] json::Valor texto_a_valor_json(std::string texto);
[[nodiscard]] json::Valor copiar_texto_a_valor_json(std::string_view texto);

// Numbers of the page's records: the integers that fit the field exactly; a fraction (also a
// whole one written with a fraction or an exponent), a negative number or another JSON type
// fails with the JSON reader's "invalid type: " / "invalid value: " reason.
[[nodiscard]] inline std::expected<std::uint8_t, std::string> leer_u8_de_valor(
    const json::Valor& valor) {
    return json::como_u8(valor);
}
[[nodiscard]] inline std::expected<std::uint32_t, std::string> leer_u32_de_valor(
    const json::Valor& valor) {
    return json::como_u32(valor);
}

// Page text bound for a log line: written as a quoted JSON string (control characters
// escaped, bad UTF-8 replaced) and cut to `maximo` bytes of the original, so that a page can
// neither forge log lines nor flood the file.
[[nodiscard]] std::string dato_para_log(std::string_view texto, std::size_t maximo = 200);

}  // namespace tirk
