#include "descargas/descargas_gestor.hpp"

#include <system_error>

#include "comun/log.hpp"

namespace tirk {

std::filesystem::path ruta_parcial(const std::filesystem::path& destino) {
    std::filesystem::path parcial = destino;
    parcial += kSufijoParcial;
    return parcial;
}

void limpiar_descargas_al_salir(GestorDescargas& gestor) {
    auto lista = gestor.lista.bloquear();
    if (!lista) return;
    for (Descarga& d : **lista) {
        if (d.estado != EstadoDescarga::Descargando) continue;
        // The task may still be writing; the flag stops it, and the file goes now rather than
        // when it notices, since the process is about to end.
        if (d.cancelar) d.cancelar->store(true);
        if (!d.destino) continue;
        std::error_code ec;
        if (!std::filesystem::remove(ruta_parcial(*d.destino), ec) || ec) {
            if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
            log::warn(kObjetivoDescargasGestor, "no se pudo borrar un parcial al salir: {}",
                      ec.message());
        }
    }
}

}  // namespace tirk
