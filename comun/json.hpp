#pragma once

// Strict JSON reading and the writers every file and page answer goes through.
//
// nlohmann::json alone is too lenient for files that must be judged damaged: it skips a
// leading byte-order mark and keeps the last of two equal keys without a word. `leer`
// refuses both, and the `como_*` readers take a number only when it fits the field
// exactly, with reasons worded "invalid type: ..." / "invalid value: ...".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tirk::json {

// Objects keep their members in ascending byte order of the keys.
using Valor = nlohmann::json;
// Objects keep their members in insertion order, for texts whose key order is fixed.
using ValorOrdenado = nlohmann::ordered_json;

// Containers nested deeper than this are refused, so that a hostile document cannot
// exhaust the stack of the recursive writers and comparisons.
inline constexpr std::size_t kProfundidadMaxima = 128;

// What `leer` does with a key given twice in one object: refuse the text, or keep the last.
enum class Repetidas { se_rechazan, gana_la_ultima };

// Reads exactly one JSON value, surrounded only by blanks, tabs, line feeds and carriage
// returns. Refused, with a reason ending in " at line L column C": a syntax error, a
// byte-order mark, anything after the value, a key given twice in one object (unless
// `repetidas` keeps the last), a number outside the range of a double, nesting deeper than
// kProfundidadMaxima.
std::expected<Valor, std::string> leer(std::string_view texto,
                                       Repetidas repetidas = Repetidas::se_rechazan);
std::expected<ValorOrdenado, std::string> leer_ordenado(std::string_view texto);

// Writers. Compact: no white space at all. Sangrado: two spaces per level, ": " after each
// key, no line end after the last brace. Whole doubles keep a ".0". A string that is not
// valid UTF-8 is written with U+FFFD in place of the bad bytes, so writing never fails.
std::string escribir(const Valor& valor);
std::string escribir(const ValorOrdenado& valor);
std::string escribir_sangrado(const Valor& valor);
std::string escribir_sangrado(const ValorOrdenado& valor);

// Field readers: the value when it has the type and fits it, else the reason. A fraction
// or another JSON type is "invalid type: ..."; a whole number outside the range (a negative
// one for an unsigned field) is "invalid value: ...".
std::expected<std::uint8_t, std::string> como_u8(const Valor& valor);
std::expected<std::uint16_t, std::string> como_u16(const Valor& valor);
std::expected<std::uint32_t, std::string> como_u32(const Valor& valor);
std::expected<std::uint64_t, std::string> como_u64(const Valor& valor);
std::expected<std::int32_t, std::string> como_i32(const Valor& valor);
std::expected<std::int64_t, std::string> como_i64(const Valor& valor);
// Any JSON number.
std::expected<double, std::string> como_f64(const Valor& valor);
std::expected<bool, std::string> como_booleano(const Valor& valor);
std::expected<std::string, std::string> como_texto(const Valor& valor);

// The reason texts, for readers of records built on top of the field readers.
// `describir` names what was found: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describir(const Valor& valor);
std::string tipo_invalido(const Valor& hallado, std::string_view esperado);
std::string valor_invalido(const Valor& hallado, std::string_view esperado);
std::string longitud_invalida(std::size_t longitud, std::string_view esperado);
std::string campo_ausente(std::string_view campo);
std::string campo_repetido(std::string_view campo);

}  // namespace tirk::json
