#pragma once

// The texts of the native screen-recording box, as the page sends them in its language. The
// recording order and the quick-access model both carry this record; it has one reader and
// one validator for both.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "comun/esquema.hpp"
#include "comun/json.hpp"

namespace tirk {

struct PantallaEstado {
    std::uint8_t v = 0;
    std::string idioma;
    std::map<std::string, std::string> textos;
    friend bool operator==(const PantallaEstado&, const PantallaEstado&) = default;
};

// The 31 keys that `textos` must hold, in the order they are tested.
inline constexpr std::array<std::string_view, 31> kClavesPantalla = {
    "menu",       "accion",        "titulo",     "que",       "modo_selector",  "modo_area",
    "microfono",  "camara",        "privacidad", "empezar",   "cancelar",       "sin_micro",
    "sin_camara", "abrir_ajustes", "area_ayuda", "area_otra", "cuenta",         "grabando",
    "detener",    "queda",         "tope",       "corta",     "error",          "sin_pantalla",
    "previa",     "enviar",        "descartar",  "anuncio",   "anuncio_previa", "nombre_clip",
    "burbuja",
};

inline constexpr std::size_t kMaximoTextoPantalla = 200;

// Reads the record from an object with the keys "v", "idioma" and "textos" (other keys are
// ignored) or from an array of exactly those three values. The refusal is the JSON reader's
// reason ("invalid type: ...", "invalid length ...", "missing field `v`", ...). Page texts
// come through the strict reader, which has already refused a key given twice.
[[nodiscard]] std::expected<PantallaEstado, std::string> leer_pantalla_estado(
    const json::Valor& valor);
// The record's description, for the records that carry it as a field.
[[nodiscard]] const json::Registro<PantallaEstado>& registro_pantalla();

// None when the record is valid; otherwise the refused field: "pantalla.v",
// "pantalla.idioma" or "pantalla.textos". Empty texts are allowed.
[[nodiscard]] std::optional<std::string_view> campo_rechazado_pantalla(
    const PantallaEstado& pantalla);

}  // namespace tirk
