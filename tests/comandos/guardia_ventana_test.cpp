#include "comandos/guardia_ventana.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "contrato/comandos.hpp"

namespace tirk {
namespace {

struct Caso {
    std::string_view comando;
    std::string_view etiqueta;
    std::optional<std::string_view> esperado;
};

TEST(GuardiaVentana, CadaFilaDejaPasarSoloSusVentanas) {
    const Caso casos[] = {
        {"tirk_acceso_lista", "acceso-rapido", std::nullopt},
        {"tirk_acceso_lista", "principal", "no_es_el_panel"},
        {"tirk_acceso_abrir", "visor", "no_es_el_panel"},
        {"tirk_acceso_archivo", "acceso-rapido", std::nullopt},
        {"tirk_acceso_expandir", "secundaria", "no_es_el_panel"},
        {"tirk_acceso_fijar", "acceso-rapido", std::nullopt},
        {"tirk_acceso_panel", "sala-pantalla", "no_es_el_panel"},
        {"tirk_acceso_reordenar", "acceso-rapido", std::nullopt},
        {"tirk_acceso_ajustes", "acceso-rapido", std::nullopt},
        {"tirk_acceso_ajustes", "principal", std::nullopt},
        {"tirk_acceso_ajustes", "secundaria", std::nullopt},
        {"tirk_acceso_ajustes", "sala-pantalla", "ventana_no_valida"},
        {"tirk_acceso_ajustes", "visor", "ventana_no_valida"},
        {"tirk_arrastre", "acceso-rapido", std::nullopt},
        {"tirk_arrastre", "visor", std::nullopt},
        {"tirk_arrastre", "principal", "ventana_no_valida"},
        {"tirk_arrastre_bytes", "visor", std::nullopt},
        {"tirk_arrastre_bytes", "llamada-entrante", "ventana_no_valida"},
        {"tirk_compartir", "acceso-rapido", std::nullopt},
        {"tirk_guardar_como", "visor", "no_es_el_panel"},
        {"tirk_menu_cerrar", "acceso-rapido", std::nullopt},
        {"tirk_menu_mensaje", "principal", "no_es_el_panel"},
        {"tirk_mostrar_en_finder", "acceso-rapido", std::nullopt},
        {"tirk_visor_abrir", "acceso-rapido", std::nullopt},
        {"tirk_visor_abrir", "visor", "no_es_el_panel"},
        {"tirk_visor_cerrar", "visor", std::nullopt},
        {"tirk_visor_cerrar", "acceso-rapido", "no_es_el_visor"},
        // Every label passes this row, also one of no kind.
        {"tirk_vidrio_estado", "principal", std::nullopt},
        {"tirk_vidrio_estado", "cualquiera", std::nullopt},
        {"tirk_vidrio_estado", "", std::nullopt},
        // Labels are whole and case-sensitive.
        {"tirk_acceso_lista", "Acceso-rapido", "no_es_el_panel"},
        {"tirk_acceso_lista", "acceso-rapido ", "no_es_el_panel"},
        {"tirk_acceso_ajustes", "PRINCIPAL", "ventana_no_valida"},
        {"tirk_visor_cerrar", "visores", "no_es_el_visor"},
        // Rows the guard does not know (no window rule), like names that are no command, are
        // refused for every window.
        {"tirk_acceso_rapido", "acceso-rapido", "comando_desconocido"},
        {"tirk_version", "principal", "comando_desconocido"},
        {"tirk_acceso_list", "acceso-rapido", "comando_desconocido"},
        {"TIRK_ACCESO_LISTA", "acceso-rapido", "comando_desconocido"},
        {"", "acceso-rapido", "comando_desconocido"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(comprobar_ventana_del_comando(c.comando, c.etiqueta), c.esperado)
            << c.comando << " desde «" << c.etiqueta << "»";
    }
}

// The table's two columns are held to each other while compiling; the rule that does it refuses
// a row whose window rule and families part ways, in either direction.
TEST(GuardiaVentana, LaReglaYLasFamiliasDeUnaFilaConcuerdan) {
    static_assert(
        regla_concuerda_con_familias({"tirk_x_bien", ModoComando::Sincrono, regla::kPanelOPrincipal,
                                      familia::kWeb | familia::kPanel}));
    static_assert(regla_concuerda_con_familias(
        {"tirk_x_libre", ModoComando::Sincrono, regla::kSinGuardia, familia::kLlamada}));
    // A family granted in a window the rule refuses.
    static_assert(
        !regla_concuerda_con_familias({"tirk_x_panel", ModoComando::Sincrono, regla::kSoloPanel,
                                       familia::kPanel | familia::kVisor}));
    // A window admitted that no granted family's page is shown in.
    static_assert(!regla_concuerda_con_familias(
        {"tirk_x_visor", ModoComando::Sincrono, regla::kPanelOVisor, familia::kPanel}));
    // The call page's window is of no kind a guard admits.
    static_assert(!regla_concuerda_con_familias(
        {"tirk_x_llamada", ModoComando::Sincrono, regla::kPanelOPrincipal,
         familia::kWeb | familia::kPanel | familia::kLlamada}));
    SUCCEED();
}

}  // namespace
}  // namespace tirk
