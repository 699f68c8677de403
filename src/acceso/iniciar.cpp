#include <string>
#include <string_view>

#include "acceso/acceso.hpp"
#include "comun/entorno.hpp"
#include "comun/fallo.hpp"
#include "comun/hilos.hpp"
#include "menus/estado_menu_mensaje.hpp"
#include "menus/visor.hpp"
#include "variante/variante.hpp"

namespace tirk::acceso {

namespace {

// Neither thread is ever joined: each ends on its own once the application is gone.
template <class F>
void lanzar_para_siempre(armazon::App& app, std::string_view cual, std::string nombre, F cuerpo) {
    auto hilo = lanzar_hilo(std::move(nombre), [debil = app.debil(), cuerpo] { cuerpo(debil); });
    if (!hilo) {
        fallo_fatal("acceso rápido: no se pudo lanzar el hilo " + std::string(cual) + ": " +
                    hilo.error());
    }
    hilo->soltar();
}

// Until the main page's model turns the panel on, the end-to-end build lets its tests do it.
void activar_para_pruebas(EstadoAcceso& estado) {
    if (variante::actual().ganchos_prueba &&
        plataforma::entorno_del_proceso()("TIRK_PRUEBA_ACCESO_ACTIVO") == "1") {
        estado.activo.store(true);
    }
}

}  // namespace

void iniciar_acceso_rapido(armazon::App& app) {
    app.gestionar<EstadoAcceso>();
    activar_para_pruebas(app.estado<EstadoAcceso>());
    app.gestionar<EstadoMenuMensaje>();
    app.gestionar<EstadoVisor>();
    lanzar_para_siempre(app, "del visor", "tirk-lib-visor", hilo_liberar_visor);
    registrar_atajo(app);
    lanzar_para_siempre(app, "del panel", "tirk-lib-panel", liberar_panel_inactivo);
}

}  // namespace tirk::acceso
