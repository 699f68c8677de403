// The deep-link plug-in of the GTK back end: the start links are read from the command line.

#include <algorithm>
#include <string>
#include <vector>

#include "comun/url.hpp"
#include "plataforma/armazon/ajustes_enlaces.hpp"
#include "plataforma/gtk/complementos_gtk.hpp"

namespace tirk::gtk {

EnlacesGtk::EnlacesGtk(std::vector<std::string> argumentos) : argumentos_(std::move(argumentos)) {}

armazon::Hecho EnlacesGtk::iniciar(armazon::App& app) {
    auto configurados = armazon::esquemas_configurados(app.configuracion().complementos);
    esquemas_.insert(esquemas_.end(), configurados.begin(), configurados.end());
    std::vector<std::string> enlaces;
    for (std::size_t i = 1; i < argumentos_.size(); ++i) {
        auto u = analizar_url(argumentos_[i]);
        if (!u) continue;
        if (std::ranges::find(esquemas_, std::string(u->scheme())) == esquemas_.end()) continue;
        enlaces.emplace_back(escribir_como_navegador(*u, argumentos_[i]));
    }
    if (!enlaces.empty()) fijar_actuales(std::move(enlaces));
    return {};
}

}  // namespace tirk::gtk
