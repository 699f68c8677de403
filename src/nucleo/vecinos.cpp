/*
 * Stores and looks up the operations table as application state.
 */
#include "nucleo/vecinos.hpp"

#include <utility>

namespace tirk {

const Vecinos& vecinos(const armazon::App& app) {
    // Static because the caller receives a reference that must outlive this call.
    static const Vecinos vacios;
    const Vecinos* tabla = app.intentar_estado<Vecinos>();
    return tabla != nullptr ? *tabla : vacios;
}

bool poner_vecinos(const armazon::App& app, Vecinos tabla) {
    return app.gestionar(std::move(tabla));
}

}  // namespace tirk
