/*
 * Checks which interface language is chosen and the texts that go with it. The language tests
 * install a back end through ConIdiomas, call idioma_del_sistema and compare the index it returns:
 * 0 is Spanish and also the fallback, 1 English, 2 Portuguese, 3 French and 4 German. The later
 * tests use the same indices to fetch the tray texts, then check how the named holes of a template
 * are filled. The installed back end is shared state, so a test that replaces it has to restore it
 * before the next one runs.
 */
#include "comun/idioma.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "comun/idiomas.hpp"
#include "comun/marca.hpp"

namespace tirk {
namespace {

// Installs a language back end for one test and puts the previous one back.
class ConIdiomas {
  public:
    // poner_idiomas returns the pointer it replaces, which is kept for the destructor. Only the
    // address of the new back end is handed over, so that object must be declared before this one
    // and outlive it.
    explicit ConIdiomas(const plataforma::Idiomas& idiomas)
        : anterior_(plataforma::poner_idiomas(&idiomas)) {}
    ~ConIdiomas() { plataforma::poner_idiomas(anterior_); }
    // A copy would restore the same previous back end a second time, possibly over one installed
    // since.
    ConIdiomas(const ConIdiomas&) = delete;
    ConIdiomas& operator=(const ConIdiomas&) = delete;

  private:
    const plataforma::Idiomas* anterior_;
};

TEST(IdiomaDelSistema, SoloCuentaElPrimerIdiomaPreferido) {
    struct Caso {
        std::vector<std::string> lista;
        std::uint8_t idioma;
    };
    // Only the part before the first separator counts, compared whole and without regard to case:
    // "PT-br" gives 2, but "eng" is not cut down to "en" and gives 0. An unknown first language
    // ends the search, so "it-IT" followed by "en-US" gives 0, while an empty entry is skipped, so
    // "" followed by "fr" gives 3.
    const Caso casos[] = {
        {{"pt-BR"}, 2},
        {{"PT-br"}, 2},
        {{"fr_CA"}, 3},
        {{"de"}, 4},
        {{"DE"}, 4},
        {{"en-GB"}, 1},
        {{"en"}, 1},
        {{"zh-Hant-TW"}, 0},
        {{"es-MX"}, 0},
        {{"eng"}, 0},
        {{"e"}, 0},
        {{"-en"}, 0},
        {{"d\xC3\xA9"}, 0},
        {{}, 0},
        {{"it-IT", "en-US"}, 0},
        {{"", "fr"}, 3},
    };
    for (const auto& caso : casos) {
        // front() on an empty vector is undefined, and one row has an empty list.
        SCOPED_TRACE(caso.lista.empty() ? "(empty)" : caso.lista.front());
        const plataforma::IdiomasFijos fijos(caso.lista);
        const ConIdiomas con(fijos);
        EXPECT_EQ(idioma_del_sistema(), caso.idioma);
    }
}

TEST(IdiomaDelSistema, PreguntaDeNuevoEnCadaLlamada) {
    // The lambda below holds this map by reference, so a later change to it is visible to the next
    // query. The transparent std::less<> lets find take a string_view directly.
    std::map<std::string, std::string, std::less<>> variables = {{"LANG", "de_DE.UTF-8"}};
    const plataforma::IdiomasDeEntorno del_entorno(
        [&variables](std::string_view nombre) -> std::optional<std::string> {
            const auto it = variables.find(nombre);
            if (it == variables.end()) {
                return std::nullopt;
            }
            return it->second;
        });
    const ConIdiomas con(del_entorno);
    EXPECT_EQ(idioma_del_sistema(), 4);
    // LANGUAGE now outranks LANG, so the answer moves from 4 to 1 under the same back end; a
    // result cached from the first call would still be 4.
    variables["LANGUAGE"] = "en_GB:de";
    EXPECT_EQ(idioma_del_sistema(), 1);
}

TEST(IdiomaDelSistema, VariablesDeLinux) {
    using Variables = std::map<std::string, std::string, std::less<>>;
    struct Caso {
        Variables variables;
        std::uint8_t idioma;
    };
    // The first usable entry decides even when its language is unknown: "it:en" gives 0 and
    // neither "en" nor LANG is tried. ".UTF-8" is not empty, so it stops the search before LANG,
    // yet nothing stands before its dot and the result is 0.
    const Caso casos[] = {
        {{}, 0},
        {{{"LANG", "de.UTF-8"}}, 4},
        {{{"LANG", "pt_BR.UTF-8"}}, 2},
        {{{"LANG", "fr_FR.ISO-8859-1@euro"}}, 3},
        {{{"LANG", "de@euro"}}, 4},
        {{{"LANG", "C"}}, 0},
        {{{"LANG", "C.UTF-8"}}, 0},
        {{{"LANG", "POSIX"}}, 0},
        // LANGUAGE first, its first entry that is not empty.
        {{{"LANGUAGE", "fr:en"}, {"LANG", "de_DE.UTF-8"}}, 3},
        {{{"LANGUAGE", "::en_US:fr"}, {"LANG", "de_DE.UTF-8"}}, 1},
        {{{"LANGUAGE", ""}, {"LANG", "de_DE.UTF-8"}}, 4},
        {{{"LANGUAGE", ":"}, {"LANG", "de_DE.UTF-8"}}, 4},
        {{{"LANGUAGE", "it:en"}, {"LANG", "en_US.UTF-8"}}, 0},
        // Then LC_ALL, LC_MESSAGES and LANG, the first one set and not empty.
        {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "fr_FR"}}, 1},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE"}, {"LANG", "fr_FR"}}, 4},
        {{{"LC_MESSAGES", "pt_PT.UTF-8"}, {"LANG", "fr_FR"}}, 2},
        {{{"LC_ALL", "C.UTF-8"}, {"LANG", "fr_FR"}}, 0},
        {{{"LC_ALL", ".UTF-8"}, {"LANG", "fr_FR"}}, 0},
    };
    for (const auto& caso : casos) {
        std::string traza;
        for (const auto& [k, v] : caso.variables) {
            traza += k + "=" + v + " ";
        }
        SCOPED_TRACE(traza);
        const plataforma::IdiomasDeEntorno del_entorno(
            [&caso](std::string_view nombre) -> std::optional<std::string> {
                const auto it = caso.variables.find(nombre);
                if (it == caso.variables.end()) {
                    return std::nullopt;
                }
                return it->second;
            });
        const ConIdiomas con(del_entorno);
        EXPECT_EQ(idioma_del_sistema(), caso.idioma);
    }
}

TEST(TextosBandeja, PlantillasRellenas) {
    // The program name comes first in German and last in Spanish, so its place has to come from
    // each language's own template. The version is spelled out in the German and Spanish checks,
    // which must change along with kVersion; the French one builds it from the constant.
    const auto aleman = textos_bandeja(4);
    EXPECT_EQ(aleman.texto_abrir, "Tirk öffnen");
    EXPECT_EQ(aleman.texto_salir, "Tirk beenden");
    EXPECT_EQ(aleman.texto_al_dia, "Tirk 0.42.0 ist aktuell");
    EXPECT_EQ(aleman.texto_al_iniciar, "Beim Anmelden öffnen");
    EXPECT_EQ(aleman.texto_recargar, "Fenster neu laden");

    const auto espanol = textos_bandeja(0);
    EXPECT_EQ(espanol.texto_abrir, "Abrir Tirk");
    EXPECT_EQ(espanol.texto_salir, "Salir de Tirk");
    EXPECT_EQ(espanol.texto_al_dia, "Tirk 0.42.0 está al día");
    EXPECT_EQ(espanol.texto_al_iniciar, "Abrir al iniciar sesión");
    EXPECT_EQ(espanol.texto_recargar, "Recargar ventana");

    EXPECT_EQ(textos_bandeja(1).texto_recargar, "Reload Window");
    EXPECT_EQ(textos_bandeja(2).texto_salir, "Sair do Tirk");
    EXPECT_EQ(textos_bandeja(2).texto_abrir, "Abrir Tirk");
    EXPECT_EQ(textos_bandeja(3).texto_al_iniciar, "Ouvrir à l'ouverture de session");
    EXPECT_EQ(textos_bandeja(3).texto_al_dia, "Tirk " + std::string(kVersion) + " est à jour");

    // The last two are the stored texts, not copies.
    EXPECT_EQ(textos_bandeja(4).texto_recargar.data(), aleman.texto_recargar.data());
    // An index outside the tables falls back to Spanish instead of reading past them.
    EXPECT_EQ(textos_bandeja(5).texto_abrir, "Abrir Tirk");
    // 5 is the first index past the five languages and 255 the largest a std::uint8_t can hold.
    EXPECT_EQ(textos_bandeja(255).texto_recargar, "Recargar ventana");
}

TEST(RellenarPlantilla, CadaHuecoEnUnaPasada) {
    const std::string v(kVersion);
    struct Caso {
        std::string plantilla;
        // An initializer_list only refers to its array. That array lives as long as the table
        // because the rows are brace-initialised in place; a Caso built elsewhere and returned
        // would dangle.
        std::initializer_list<Hueco> huecos;
        std::string rellena;
    };
    // Doubled braces are no escape: in "{{v}}" the inner hole is filled and the outer pair stays.
    // Names are case-sensitive, and an unclosed hole or one without a value is left as written.
    const Caso casos[] = {
        {"", {}, ""},
        {"Recargar ventana", {}, "Recargar ventana"},
        {"{marca} {v}", {}, "Tirk " + v},
        {"{marca}{marca}-{v}{v}", {}, "TirkTirk-" + v + v},
        {"{{v}}", {}, "{" + v + "}"},
        {"{{marca}}", {}, "{Tirk}"},
        {"{Marca} {V} {marca {v", {}, "{Marca} {V} {marca {v"},
        // A value given wins over the program's own; other names are filled only when given.
        {"Reiniciar para actualizar a {v}", {{"v", "1.2.3"}}, "Reiniciar para actualizar a 1.2.3"},
        {"Organización {n}", {{"n", "7"}}, "Organización 7"},
        {"Organización {n}", {}, "Organización {n}"},
        // A value put in is not read again as a template.
        {"{n}-{marca}", {{"n", "{marca}"}}, "{marca}-Tirk"},
        {"{marca}", {{"marca", "{v}"}}, "{v}"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.plantilla);
        EXPECT_EQ(rellenar_plantilla(caso.plantilla, caso.huecos), caso.rellena);
    }
}

}  // namespace
}  // namespace tirk
