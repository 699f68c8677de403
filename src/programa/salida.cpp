#include "programa/salida.hpp"

#include "descargas/descargas_gestor.hpp"
#include "fallos/fallos.hpp"
#include "nucleo/recuperar_estado.hpp"
#include "nucleo/vigilia.hpp"
#include "plataforma/armazon/app.hpp"
#include "ventanas/preferencias.hpp"

namespace tirk {

void manejar_evento_ejecucion(armazon::App& app, const armazon::EventoEjecucion& evento) {
    using Tipo = armazon::EventoEjecucion::Tipo;
    switch (evento.tipo()) {
        case Tipo::SalidaPedida: {
            // Without a code the shell asks because its last window is gone, which is what a
            // recreation of the main window looks like for a moment.
            auto* recuperar = app.intentar_estado<recuperar::Estado>();
            if (!evento.codigo() && recuperar != nullptr && recuperar->recreando.load()) {
                evento.prevenir_salida();
                return;
            }
            guardar_tamano_ventana(app);
            return;
        }
        case Tipo::Salida:
            if (auto* gestor = app.intentar_estado<GestorDescargas>()) {
                limpiar_descargas_al_salir(*gestor);
            }
            if (auto* vigilia = app.intentar_estado<Vigilia>()) soltar_actividad_al_salir(*vigilia);
            // An update attempt would hold the runtime's join at process end for its download.
            if (auto actualizador = app.complemento<armazon::Actualizador>())
                actualizador->cerrar();
            // Reports still in flight stop too: the runtime's join at exit does not wait for
            // their threads, this does, a few seconds at most (the process's end sees to any
            // that outlast it).
            (void)cerrar_envios_de_fallos();
            return;
        case Tipo::Listo:
            return;
    }
}

}  // namespace tirk
