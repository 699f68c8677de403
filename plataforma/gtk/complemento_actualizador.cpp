// The updater plug-in of a build without updates: endpoints are checked as anywhere else, and
// every search or install answers that there are none here.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/gtk/complementos_gtk.hpp"

namespace tirk::gtk {

namespace {

class ActualizadorAusente final : public armazon::Actualizador {
  public:
    armazon::Hecho fijar_puntos(std::vector<std::string> direcciones) override {
        for (const auto& d : direcciones) {
            if (!d.starts_with("https://")) return rechazo("an update endpoint must use https");
        }
        return {};
    }
    armazon::Res<std::optional<armazon::Actualizacion>> buscar() override {
        return rechazo("updates are not available here");
    }
    armazon::Hecho descargar_e_instalar(const armazon::Actualizacion&, armazon::AlTrozoDescargado,
                                        std::function<void()>) override {
        return rechazo("updates are not available here");
    }
};

}  // namespace

std::shared_ptr<armazon::Actualizador> crear_actualizador_ausente() {
    return std::make_shared<ActualizadorAusente>();
}

}  // namespace tirk::gtk
