#pragma once

// What only the program's assembly can give the windows: the navigation filter, the new-window
// answer and the page-load handler join subsystems above this one. The assembly registers them
// once, before any window is built; a window never goes without them, so their absence is a
// fatal error rather than a window that navigates unfiltered.

#include <boost/url/url.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/ventana.hpp"

namespace tirk {

struct GanchosPrograma {
    static constexpr std::string_view kNombreEstado = "tirk_lib::GanchosPrograma";

    // Given the address whose origin the window's pages may stay on, the target and the user's
    // gesture behind it; true lets the window go there (or open it itself, for a new window).
    using Filtro = std::function<bool(const armazon::App&, const boost::urls::url& permitida,
                                      const std::string& direccion, const armazon::Gesto& gesto)>;

    Filtro navegacion;
    Filtro ventana_nueva;
    armazon::AlCargarPagina carga_pagina;
};

// A filter of the record as a window builder takes it (`AlNavegar`, `AlVentanaNueva`), for
// pages that may stay on `permitida`'s origin. It holds the application weakly: the window it
// is given to is the application's.
[[nodiscard]] armazon::AlNavegar filtro_para_ventana(const armazon::App& app,
                                                     GanchosPrograma::Filtro filtro,
                                                     boost::urls::url permitida);

// Registers the record, once. An empty member or a second record is a fatal error.
void registrar_ganchos_programa(const armazon::App& app, GanchosPrograma ganchos);

// The registered record; a fatal error when there is none. Setup reads it once before its
// first window, so that a setup without it stops there.
[[nodiscard]] const GanchosPrograma& ganchos_programa(const armazon::App& app);

}  // namespace tirk
