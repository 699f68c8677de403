#pragma once

// The page of a headless window listening for events, as a loaded page does: on the real back
// end, and on the headless one told to (`exigir_oyentes`), only a page that listens hears an
// event. The window is granted the right to listen first, on the origin of the page it shows,
// whatever the test's own grants, so the listen goes the way a page's own does.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/memoria/motor.hpp"

namespace tirk::prueba {

inline void escuchar(const armazon::App& app, memoria::Motor& motor, std::string_view etiqueta,
                     std::initializer_list<std::string_view> eventos) {
    auto* ventana = motor.ventana(etiqueta);
    ASSERT_NE(ventana, nullptr) << etiqueta;
    auto capacidad = armazon::Capacidad::crear("escucha-" + std::string(etiqueta));
    const std::string& direccion = ventana->direccion;
    if (const auto esquema = direccion.find("://");
        direccion.starts_with("http") && esquema != std::string::npos) {
        capacidad.con_remoto(direccion.substr(0, direccion.find('/', esquema + 3)) + "/*");
    }
    capacidad.con_ventana(std::string(etiqueta))
        .con_permiso(std::string(armazon::kPermisoEscuchar));
    ASSERT_TRUE(app.agregar_capacidad(capacidad));
    for (auto evento : eventos) {
        auto r = motor.jugar_escuchar(etiqueta, std::string(evento));
        EXPECT_TRUE(r.exito()) << etiqueta << " " << evento << ": " << r.error().value_or("");
    }
}

}  // namespace tirk::prueba
