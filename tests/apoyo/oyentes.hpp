#pragma once

// The page of a headless window listening for events, as a loaded page does: only a page that
// listens is handed an event, on the headless back end as on the real one. The window is granted
// the right to listen first (on local pages, and on the remote pages of `remoto` when given),
// whatever the test's own grants, so the listen goes the way a page's own does.

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/memoria/motor.hpp"

namespace tirk::prueba {

inline void escuchar(const armazon::App& app, memoria::Motor& motor, std::string_view etiqueta,
                     std::initializer_list<std::string_view> eventos,
                     std::optional<std::string> remoto = std::nullopt) {
    auto capacidad = armazon::Capacidad::crear("escucha-" + std::string(etiqueta));
    if (remoto) capacidad.con_remoto(*remoto);
    capacidad.con_ventana(std::string(etiqueta))
        .con_permiso(std::string(armazon::kPermisoEscuchar));
    ASSERT_TRUE(app.agregar_capacidad(capacidad));
    for (auto evento : eventos) {
        auto r = motor.jugar_escuchar(etiqueta, std::string(evento));
        EXPECT_TRUE(r.exito()) << etiqueta << " " << evento << ": " << r.error().value_or("");
    }
}

}  // namespace tirk::prueba
