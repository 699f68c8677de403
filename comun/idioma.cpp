/*
 * Chooses a language from the system's preferences and produces the tray texts in it.
 * idioma_del_sistema reduces a preferred name to a language number, textos_bandeja uses that
 * number as a row of kBandeja, and rellenar_plantilla fills the {name} holes of a template. A name
 * or number that matches no language falls back to Spanish.
 */
#include "comun/idioma.hpp"

#include <array>

#include "comun/ascii.hpp"
#include "comun/idiomas.hpp"
#include "comun/marca.hpp"

namespace tirk {

namespace {

struct PlantillasBandeja {
    std::string_view abrir;
    std::string_view salir;
    std::string_view al_dia;
    std::string_view al_iniciar;
    std::string_view recargar;
};

// Indexed by language number, so the row order must agree with the kIdioma constants. The last two
// texts of a row are used unfilled: a hole written there would show up as is.
constexpr std::array<PlantillasBandeja, kNumeroIdiomas> kBandeja = {{
    {"Abrir {marca}", "Salir de {marca}", "{marca} {v} está al día", "Abrir al iniciar sesión",
     "Recargar ventana"},
    {"Open {marca}", "Quit {marca}", "{marca} {v} is up to date", "Open at login", "Reload Window"},
    {"Abrir {marca}", "Sair do {marca}", "{marca} {v} está atualizado", "Abrir ao iniciar sessão",
     "Recarregar janela"},
    {"Ouvrir {marca}", "Quitter {marca}", "{marca} {v} est à jour",
     "Ouvrir à l'ouverture de session", "Recharger la fenêtre"},
    {"{marca} öffnen", "{marca} beenden", "{marca} {v} ist aktuell", "Beim Anmelden öffnen",
     "Fenster neu laden"},
}};

// The language part of a name such as "pt-BR" or "de_DE", compared in small letters.
std::uint8_t idioma_de_nombre(std::string_view nombre) {
    // "pt-BR" is cut to "pt"; a name without a separator, such as "de", stays whole.
    nombre = nombre.substr(0, nombre.find_first_of("-_"));
    if (nombre.size() != 2) {
        return kIdiomaEspanol;
    }
    const std::string dos = ascii::en_minusculas(nombre);
    if (dos == "en") {
        return kIdiomaIngles;
    }
    if (dos == "pt") {
        return kIdiomaPortugues;
    }
    if (dos == "fr") {
        return kIdiomaFrances;
    }
    if (dos == "de") {
        return kIdiomaAleman;
    }
    return kIdiomaEspanol;
}

}  // namespace

std::uint8_t idioma_del_sistema() {
    for (const std::string& nombre : plataforma::idiomas().preferidos()) {
        // Only the first non-empty name counts: with "", "it", "fr" the result is Spanish, not
        // French.
        if (!nombre.empty()) {
            return idioma_de_nombre(nombre);
        }
    }
    return kIdiomaEspanol;
}

TextosBandeja textos_bandeja(std::uint8_t idioma) {
    const PlantillasBandeja& p = kBandeja[idioma < kNumeroIdiomas ? idioma : kIdiomaEspanol];
    return {rellenar_plantilla(p.abrir), rellenar_plantilla(p.salir), rellenar_plantilla(p.al_dia),
            p.al_iniciar, p.recargar};
}

std::string rellenar_plantilla(std::string_view plantilla, std::initializer_list<Hueco> huecos) {
    const Hueco propios[] = {{"marca", kMarca}, {"v", kVersion}};
    const auto valor_de = [&](std::string_view resto) -> const Hueco* {
        const auto encaja = [&](const Hueco& h) {
            // The closing brace must follow the name directly, so "v" does not match "{version}".
            // The strict size test keeps the index in range.
            return resto.size() > h.nombre.size() && resto.starts_with(h.nombre) &&
                   resto[h.nombre.size()] == '}';
        };
        // The caller's holes are tried first, so they can override "marca" and "v".
        for (const auto& h : huecos) {
            if (encaja(h)) return &h;
        }
        for (const auto& h : propios) {
            if (encaja(h)) return &h;
        }
        return nullptr;
    };
    std::string salida;
    salida.reserve(plantilla.size());
    for (;;) {
        const auto llave = plantilla.find('{');
        // With no brace left, llave is npos and this appends the whole remainder.
        salida += plantilla.substr(0, llave);
        if (llave == std::string_view::npos) return salida;
        plantilla.remove_prefix(llave + 1);
        if (const Hueco* h = valor_de(plantilla)) {
            salida += h->valor;
            // Skips name and closing brace: "v} x" leaves " x". The inserted value is not scanned
            // again, so braces inside it stay literal.
            plantilla.remove_prefix(h->nombre.size() + 1);
        } else {
            // An unknown hole keeps its brace and the scan goes on after it: "{x}" comes out
            // unchanged, and in "{{v}" the second brace still opens a hole.
            salida += '{';
        }
    }
}

}  // namespace tirk
