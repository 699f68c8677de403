/*
 * Builds the menu bar's model as plain data, without touching the shell, and looks up its labels.
 * modelo_menu appends the five submenus in display order; the small helpers turn a name and a
 * label id into an item, and each label goes through texto_menu, which falls back to Spanish and
 * then to the id. The only state is the constant label table, so the same arguments give an equal
 * model each time. The item ids made here are what the menu-event handler later receives, so
 * renaming one means changing whoever acts on it.
 */
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "menus/menu.hpp"

namespace tirk {

namespace {

struct Etiqueta {
    std::string_view id;
    // The position is the language number, so the order of the columns must match the numbering
    // that texto_menu receives.
    std::array<std::string_view, 5> textos;  // es, en, pt, fr, de
};

constexpr Etiqueta kEtiquetas[] = {
#include "menus/etiquetas.inc"
};

// `idioma` indexes the array unchecked, so callers must pass 0 to 4. The search is linear and the
// first row with the id wins.
std::optional<std::string_view> buscar_etiqueta(std::size_t idioma, std::string_view id) {
    for (const auto& e : kEtiquetas) {
        if (e.id == id) return e.textos[idioma];
    }
    return std::nullopt;
}

// `nombre` completes the item's id, while `etiqueta` is the key of its label. The two are spelled
// differently, as in "tamano-real" and "tamano_real", so one cannot stand in for the other.
ItemMenu normal(std::uint8_t idioma, std::string_view prefijo, std::string_view nombre,
                std::string_view etiqueta, std::optional<std::string> atajo = {}) {
    return ItemNormal{std::string(prefijo).append(nombre), texto_menu(idioma, etiqueta),
                      std::move(atajo)};
}

ItemMenu predefinido(std::uint8_t idioma, TipoPredefinido tipo, std::string_view etiqueta) {
    return ItemPredefinido{texto_menu(idioma, etiqueta), tipo};
}

constexpr std::string_view kTirk = "tirk:";
constexpr std::string_view kApp = "app:";

}  // namespace

std::string texto_menu(std::uint8_t idioma, std::string_view id,
                       std::initializer_list<Hueco> huecos) {
    std::optional<std::string_view> texto;
    // A language of 5 or more skips this lookup, which would read past the array, and gets Spanish
    // below. An id missing from the table comes out as its own text, placeholders filled in all
    // the same.
    if (idioma < 5) texto = buscar_etiqueta(idioma, id);
    if (!texto) texto = buscar_etiqueta(0, id);
    return rellenar_plantilla(texto.value_or(id), huecos);
}

ModeloMenu modelo_menu(std::uint8_t idioma, bool mostrar_administrar, bool acerca_en_web) {
    const auto titulo = [&](std::string_view id) { return texto_menu(idioma, id); };
    ModeloMenu m;

    // The reference points into an element of `m`, and the next emplace_back on `m` may move the
    // elements. Each submenu must therefore be filled completely before the following one is
    // added; going back to `archivo` after `edicion` exists would use a dangling reference.
    auto& archivo = m.emplace_back(SubmenuModelo{titulo("archivo"), {}}).items;
    archivo.push_back(normal(idioma, kTirk, "nuevo-mensaje", "nuevo_mensaje", "CmdOrCtrl+N"));
    archivo.emplace_back(Separador{});
    archivo.push_back(normal(idioma, kTirk, "configuracion", "configuracion", "CmdOrCtrl+Comma"));
    // Has no accelerator, and when it is left out the separators around it still enclose
    // "configuracion".
    if (mostrar_administrar) archivo.push_back(normal(idioma, kTirk, "administrar", "administrar"));
    archivo.emplace_back(Separador{});
    archivo.push_back(predefinido(idioma, TipoPredefinido::Salir, "salir"));

    auto& edicion = m.emplace_back(SubmenuModelo{titulo("edicion"), {}}).items;
    edicion.push_back(predefinido(idioma, TipoPredefinido::Deshacer, "deshacer"));
    edicion.push_back(predefinido(idioma, TipoPredefinido::Rehacer, "rehacer"));
    edicion.emplace_back(Separador{});
    edicion.push_back(predefinido(idioma, TipoPredefinido::Cortar, "cortar"));
    edicion.push_back(predefinido(idioma, TipoPredefinido::Copiar, "copiar"));
    edicion.push_back(predefinido(idioma, TipoPredefinido::Pegar, "pegar"));
    edicion.push_back(predefinido(idioma, TipoPredefinido::SeleccionarTodo, "seleccionar_todo"));
    edicion.emplace_back(Separador{});
    edicion.push_back(normal(idioma, kTirk, "buscar", "buscar", "CmdOrCtrl+K"));

    auto& ver = m.emplace_back(SubmenuModelo{titulo("ver"), {}}).items;
    ver.push_back(normal(idioma, kApp, "recargar", "recargar", "CmdOrCtrl+R"));
    ver.emplace_back(Separador{});
    ver.push_back(normal(idioma, kApp, "acercar", "acercar", "CmdOrCtrl+Equal"));
    ver.push_back(normal(idioma, kApp, "alejar", "alejar", "CmdOrCtrl+Minus"));
    ver.push_back(normal(idioma, kApp, "tamano-real", "tamano_real", "CmdOrCtrl+Digit0"));
    ver.emplace_back(Separador{});
    ver.push_back(normal(idioma, kApp, "pantalla-completa", "pantalla_completa", "F11"));

    auto& ir = m.emplace_back(SubmenuModelo{titulo("ir"), {}}).items;
    ir.push_back(normal(idioma, kTirk, "atras", "atras", "CmdOrCtrl+BracketLeft"));
    ir.push_back(normal(idioma, kTirk, "adelante", "adelante", "CmdOrCtrl+BracketRight"));
    ir.emplace_back(Separador{});
    ir.push_back(
        normal(idioma, kTirk, "conversacion-anterior", "conversacion_anterior", "Alt+ArrowUp"));
    ir.push_back(
        normal(idioma, kTirk, "conversacion-siguiente", "conversacion_siguiente", "Alt+ArrowDown"));
    ir.push_back(
        normal(idioma, kTirk, "no-leida-siguiente", "no_leida_siguiente", "Alt+Shift+ArrowDown"));
    ir.emplace_back(Separador{});
    // The order matters: the position gives the number in the item's id, and the accelerator
    // written beside it has to carry that same number.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kModulos{{
        {"modulo_inicio", "CmdOrCtrl+1"},
        {"modulo_dms", "CmdOrCtrl+2"},
        {"modulo_menciones", "CmdOrCtrl+3"},
        {"modulo_actividad", "CmdOrCtrl+4"},
        {"modulo_tableros", "CmdOrCtrl+5"},
        {"modulo_threads", "CmdOrCtrl+6"},
    }};
    // Ids count from 1: k = 0 gives "tirk:modulo-1" with "CmdOrCtrl+1", and k = 5 gives
    // "tirk:modulo-6".
    for (std::size_t k = 0; k < kModulos.size(); ++k) {
        const auto& [etiqueta, atajo] = kModulos[k];
        ir.push_back(
            normal(idioma, kTirk, "modulo-" + std::to_string(k + 1), etiqueta, std::string(atajo)));
    }
    ir.emplace_back(Separador{});
    ir.push_back(normal(idioma, kTirk, "hilos", "ir_hilos", "CmdOrCtrl+Shift+T"));
    ir.push_back(normal(idioma, kTirk, "menciones", "ir_menciones", "CmdOrCtrl+Shift+M"));
    ir.emplace_back(Separador{});
    static constexpr std::array<std::string_view, 9> kOrganizaciones{
        "CmdOrCtrl+Alt+1", "CmdOrCtrl+Alt+2", "CmdOrCtrl+Alt+3",
        "CmdOrCtrl+Alt+4", "CmdOrCtrl+Alt+5", "CmdOrCtrl+Alt+6",
        "CmdOrCtrl+Alt+7", "CmdOrCtrl+Alt+8", "CmdOrCtrl+Alt+9"};
    // All nine items are added, whatever organizations exist. For n = 3 the id is
    // "tirk:organizacion-3", the accelerator is kOrganizaciones[2] and the label's placeholder "n"
    // becomes "3".
    for (std::size_t n = 1; n <= kOrganizaciones.size(); ++n) {
        const std::string numero = std::to_string(n);
        ir.emplace_back(ItemNormal{std::string(kTirk).append("organizacion-").append(numero),
                                   texto_menu(idioma, "organizacion", {{"n", numero}}),
                                   std::string(kOrganizaciones[n - 1])});
    }

    auto& ayuda = m.emplace_back(SubmenuModelo{titulo("ayuda"), {}}).items;
    ayuda.push_back(normal(idioma, kTirk, "atajos", "atajos", "CmdOrCtrl+Slash"));
    ayuda.emplace_back(Separador{});
    // Same label either way. With `acerca_en_web` the choice arrives as a "tirk:" id for the page;
    // otherwise it is the shell's predefined item, which has no id in this model.
    ayuda.push_back(acerca_en_web ? normal(idioma, kTirk, "acerca", "acerca")
                                  : predefinido(idioma, TipoPredefinido::AcercaDe, "acerca"));
    return m;
}

}  // namespace tirk
