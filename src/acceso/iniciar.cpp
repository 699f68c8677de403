#include "acceso/acceso.hpp"
#include "comun/fallo.hpp"
#include "comun/hilos.hpp"

namespace tirk::acceso {

void iniciar_acceso_rapido(armazon::App& app) {
    app.gestionar(EstadoAcceso{});
    registrar_atajo(app);
    auto hilo = lanzar_hilo("", [debil = AppDebil(app)] { liberar_panel_inactivo(debil); });
    if (!hilo) fallo_fatal("acceso rápido: no se pudo lanzar el hilo del panel: " + hilo.error());
    hilo->soltar();
}

}  // namespace tirk::acceso
