#pragma once

// The page's model of its drop notices, and a notice itself, which is also what the list of
// native notices holds. Nothing on this platform shows native notices, so that list only ever
// loses entries; its notices' id is all that is consulted.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "comun/json.hpp"

namespace tirk::soltar {

enum class EstadoAviso : std::uint8_t {
    preparando,
    confirmar,
    enviando,
    enviado,
    deshecho,
    fallido,
    rechazado
};
enum class IconoAviso : std::uint8_t { reloj, pregunta, flecha, check, deshacer, error, prohibido };
enum class AccionBoton : std::uint8_t { deshacer, nota, reintentar, enviar, cancelar, cerrar };

struct Boton {
    AccionBoton id = AccionBoton::cerrar;
    std::string etiqueta;
    std::optional<bool> principal;
};

struct Aviso {
    // The batch's token; the reader takes any text, the notices command checks the form.
    std::string id;
    EstadoAviso estado = EstadoAviso::preparando;
    IconoAviso icono = IconoAviso::reloj;
    std::string texto;
    std::optional<std::string> detalle;
    std::optional<std::uint8_t> progreso;
    std::vector<Boton> botones;
    std::string anuncio;
    std::optional<std::uint32_t> cuenta_ms;
};

struct Anillo {
    std::string id;
    std::uint8_t progreso = 0;
};

struct ModeloAvisos {
    std::uint8_t v = 0;
    std::vector<Aviso> avisos;
    std::vector<Anillo> anillos;
};

// Reads the model strictly, at every depth: an unknown key, a missing required key, a number
// outside its width or written with a fraction, a name outside its set fail; a record given
// as an array must hold exactly one value per field. A name may also come as {"name": null}.
// No limit of the notices command applies here; the reason is the JSON reader's.
[[nodiscard]] std::expected<ModeloAvisos, std::string> leer_modelo_avisos(const json::Valor& valor);

}  // namespace tirk::soltar
