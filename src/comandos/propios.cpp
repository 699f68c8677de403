#include "comandos/propios.hpp"

#include <utility>

#include "comandos/ventana.hpp"
#include "soltar/estado_soltar.hpp"

namespace tirk {

armazon::Hecho registrar_comandos_propios(const armazon::App& app, ServiciosComandos servicios) {
    // The results command keeps its ids there until the drop store's own start-up, which takes
    // over a state it finds registered.
    if (estado_soltar_si_hay(app) == nullptr) (void)app.gestionar<EstadoSoltar>();

    auto s = std::make_shared<const ServiciosComandos>(std::move(servicios));
    std::vector<std::pair<std::string_view, CuerpoComando>> cuerpos = {
        {"tirk_version", comando_version},
        {"tirk_latido", comando_latido},
        {"tirk_canal_distribucion", comando_canal_distribucion},
        {"tirk_reiniciar", comando_reiniciar},
        {"tirk_acceso_soltar_resultados", comando_soltar_resultados},
        {"tirk_ventana", comando_ventana},
        {"tirk_abrir_fuera", comando_abrir_fuera},
    };
    if (s->navegar_en_principal) {
        cuerpos.emplace_back("tirk_acceso_abrir_en_tirk", [s](armazon::Invocacion inv) {
            comando_abrir_en_tirk(std::move(inv), *s);
        });
    }
    if (s->reconstruir_menu) {
        cuerpos.emplace_back("tirk_menu_admin", [s](armazon::Invocacion inv) {
            comando_menu_admin(std::move(inv), *s);
        });
    }
    for (auto& [nombre, cuerpo] : cuerpos) {
        if (auto r = registrar_comando(app, nombre, std::move(cuerpo)); !r) return r;
    }
    return {};
}

}  // namespace tirk
