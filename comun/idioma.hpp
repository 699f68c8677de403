#pragma once

// The UI language of the program's own texts and the fill rule of their placeholders.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tirk {

// Index of the five-language text tables: 0 Spanish, 1 English, 2 Portuguese, 3 French,
// 4 German. Spanish is the fallback.
inline constexpr std::uint8_t kIdiomaEspanol = 0;
inline constexpr std::uint8_t kIdiomaIngles = 1;
inline constexpr std::uint8_t kIdiomaPortugues = 2;
inline constexpr std::uint8_t kIdiomaFrances = 3;
inline constexpr std::uint8_t kIdiomaAleman = 4;
inline constexpr std::uint8_t kNumeroIdiomas = 5;

// The language of the user's first preferred UI language only: "pt-BR" and "PT_br" are
// Portuguese, "zh-Hant-TW" and "es-MX" Spanish, a list of Italian then English Spanish too.
// Asks the system again on every call; never fails. Callable from any thread.
std::uint8_t idioma_del_sistema();

// The tray's five texts of one language. The first three have their placeholders
// filled; the last two are the stored constants themselves.
struct TextosBandeja {
    std::string texto_abrir;
    std::string texto_salir;
    std::string texto_al_dia;
    std::string_view texto_al_iniciar;
    std::string_view texto_recargar;
};

// `idioma` is 0 to 4; any other value gives the Spanish texts.
TextosBandeja textos_bandeja(std::uint8_t idioma);

// A value for the placeholder "{nombre}" of a text template.
struct Hueco {
    std::string_view nombre;
    std::string_view valor;
};

// The program's one template filler. Every "{nombre}" that `huecos` names becomes its value;
// "{marca}" and "{v}" not named there become the product name and its version. Anything else
// stays as written. One pass: a value put in is never read again as a template.
std::string rellenar_plantilla(std::string_view plantilla,
                               std::initializer_list<Hueco> huecos = {});

}  // namespace tirk
