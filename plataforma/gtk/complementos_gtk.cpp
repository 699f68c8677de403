// The factory of the GTK back end's plug-ins; each plug-in lives in a file of its own.

#include "plataforma/gtk/complementos_gtk.hpp"

#include <memory>
#include <string>
#include <vector>

#include "plataforma/gtk/autoarranque.hpp"
#include "plataforma/gtk/motor_gtk.hpp"

namespace tirk::gtk {

namespace {

class Fabrica final : public armazon::FabricaComplementos {
  public:
    explicit Fabrica(MotorGtk& motor) : motor_(motor) {}
    std::shared_ptr<armazon::InstanciaUnica> instancia_unica(
        armazon::AlSegundaInstancia manejador) override {
        return crear_instancia_unica(motor_, std::move(manejador));
    }
    std::shared_ptr<armazon::EnlacesProfundos> enlaces_profundos() override {
        return std::make_shared<EnlacesGtk>(motor_.argumentos());
    }
    std::shared_ptr<armazon::AlIniciarSesion> al_iniciar_sesion(std::vector<std::string>) override {
        return std::make_shared<AlIniciarXdg>();
    }
    std::shared_ptr<armazon::Abridor> abridor() override { return crear_abridor(); }
    std::shared_ptr<armazon::Actualizador> actualizador() override {
        return crear_actualizador_ausente();
    }
    std::shared_ptr<armazon::AtajosGlobales> atajos_globales(armazon::AlAtajo manejador) override {
        return crear_atajos_globales(std::move(manejador));
    }
    std::shared_ptr<armazon::EstadoVentanas> estado_ventanas(
        armazon::AjustesEstadoVentanas ajustes) override {
        return std::make_shared<EstadoVentanasGtk>(std::move(ajustes));
    }
    std::shared_ptr<armazon::ComplementoRegistro> registro(
        armazon::AjustesRegistro ajustes) override {
        return std::make_shared<RegistroGtk>(std::move(ajustes));
    }

  private:
    MotorGtk& motor_;
};

}  // namespace

std::unique_ptr<armazon::FabricaComplementos> crear_fabrica(MotorGtk& motor) {
    return std::make_unique<Fabrica>(motor);
}

}  // namespace tirk::gtk
