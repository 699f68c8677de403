#pragma once

// The grants of the benches that reach the dispatcher: every page command, to every window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comandos/comandos.hpp"
#include "plataforma/armazon/acceso.hpp"

namespace tirk::prueba {

// The names of the dispatcher's list, with `extra` beside them to reach the dispatcher with
// names it does not know; on local pages and on the remote ones `remotos` matches.
inline armazon::TablaAcceso acceso_total(const std::vector<std::string>& extra = {},
                                         const std::vector<std::string>& remotos = {}) {
    armazon::TablaAcceso t;
    t.manifiestos = armazon::manifiestos_core();
    armazon::Manifiesto m;
    m.clave = std::string(armazon::kManifiestoApp);
    armazon::Permiso todo{"allow-todo", "", {}, {}};
    for (const auto& c : kTablaComandos) todo.permitidos.emplace_back(c.nombre);
    for (const auto& e : extra) todo.permitidos.push_back(e);
    m.permisos.emplace(todo.identificador, std::move(todo));
    t.manifiestos.emplace(m.clave, std::move(m));
    auto cap = armazon::Capacidad::crear("todo");
    for (const auto& r : remotos) cap.con_remoto(r);
    cap.con_ventana("*").con_permiso("allow-todo");
    EXPECT_TRUE(armazon::resolver_capacidad(t.manifiestos, cap, t.concesiones, t.negaciones));
    return t;
}

}  // namespace tirk::prueba
