// The deep-link plug-in of the GTK back end: the start links are read from the command line.

#include <glib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comun/url.hpp"
#include "plataforma/gtk/complementos_gtk.hpp"

namespace tirk::gtk {

EnlacesGtk::EnlacesGtk(std::vector<std::string> argumentos) : argumentos_(std::move(argumentos)) {}

armazon::Hecho EnlacesGtk::iniciar(armazon::App& app) {
    const auto& ajustes = app.configuracion().complementos;
    auto it = ajustes.find("deep-link");
    if (it != ajustes.end() && it->is_object()) {
        auto escritorio = it->find("desktop");
        if (escritorio != it->end() && escritorio->is_object()) {
            auto esquemas = escritorio->find("schemes");
            if (esquemas != escritorio->end() && esquemas->is_string()) {
                esquemas_.push_back(esquemas->get<std::string>());
            } else if (esquemas != escritorio->end() && esquemas->is_array()) {
                for (const auto& e : *esquemas) {
                    if (e.is_string()) esquemas_.push_back(e.get<std::string>());
                }
            }
        }
    }
    for (auto& e : esquemas_) {
        std::ranges::transform(e, e.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    }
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
