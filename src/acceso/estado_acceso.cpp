/*
 * Builds one panel state out of another field by field, since atomics and mutexes cannot be moved
 * themselves.
 */
#include "acceso/estado_acceso.hpp"

#include <utility>

namespace tirk::acceso {

namespace {

template <class T>
T sacar(Bloqueo<T>& campo) {
    // The temporary guard lives until the return value is built, so the move happens under the
    // lock.
    return std::move(*campo.bloquear_aun_envenenado());
}

}  // namespace

// Fields are locked one after another, never together, so nothing else may be changing `otro`
// meanwhile. The jump list's number restarts at 0 and its mutex is new.
EstadoAcceso::EstadoAcceso(EstadoAcceso&& otro) noexcept
    : modelo(sacar(otro.modelo)),
      abierto(sacar(otro.abierto)),
      abierto_en(sacar(otro.abierto_en)),
      atajo_registrado(sacar(otro.atajo_registrado)),
      atajo_error(sacar(otro.atajo_error)),
      soltados(sacar(otro.soltados)),
      archivos_pendientes(sacar(otro.archivos_pendientes)),
      activo(otro.activo.load()),
      retener(otro.retener.load()),
      pista_bandeja(otro.pista_bandeja.load()),
      ocultos(sacar(otro.ocultos)),
      precalentado(sacar(otro.precalentado)),
      tirk_oculto(otro.tirk_oculto.load()),
      tope_reducido(otro.tope_reducido.load()),
      gestionando(otro.gestionando.load()),
      ultima_clave_lista_saltos(sacar(otro.ultima_clave_lista_saltos)) {}

}  // namespace tirk::acceso
