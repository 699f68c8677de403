#pragma once

// The program's hooks for a test that builds web windows without the program's assembly. They
// do what a window without handlers does: every navigation goes on, no page opens a window of
// its own, a page load changes nothing. A test replaces the member it observes before it
// registers them.

#include <boost/url/url.hpp>
#include <string>
#include <utility>

#include "plataforma/armazon/app.hpp"
#include "ventanas/ganchos.hpp"

namespace tirk::prueba {

inline GanchosPrograma ganchos_neutros() {
    GanchosPrograma g;
    g.navegacion = [](const armazon::App&, const boost::urls::url&, const std::string&,
                      const armazon::Gesto&) { return true; };
    g.ventana_nueva = [](const armazon::App&, const boost::urls::url&, const std::string&,
                         const armazon::Gesto&) { return false; };
    g.carga_pagina = [](armazon::Ventana&, const armazon::CargaPagina&) {};
    return g;
}

inline void registrar_ganchos(const armazon::App& app, GanchosPrograma g = ganchos_neutros()) {
    registrar_ganchos_programa(app, std::move(g));
}

}  // namespace tirk::prueba
