#pragma once

// The tray's application with the two states the update task writes: the version waiting for a
// restart and the tray's update item, still disabled.

#include <optional>
#include <string>

#include "bandeja/bandeja.hpp"
#include "nucleo/actualizacion_lista.hpp"
#include "tests/bandeja/banco.hpp"

namespace tirk::prueba {

class BancoActualizador : public BancoBandeja {
  protected:
    void SetUp() override {
        BancoBandeja::SetUp();
        ASSERT_TRUE(app->gestionar<ActualizacionLista>());
        ASSERT_TRUE(app->gestionar(ElementoActualizar{
            armazon::ElementoMenu::normal("actualizar", "Tirk 0.42.0 está al día", false)}));
    }

    armazon::ElementoMenu& elemento() { return app->estado<ElementoActualizar>().elemento; }
    std::optional<std::string> lista() {
        return *app->estado<ActualizacionLista>().version.bloquear_aun_envenenado();
    }
};

}  // namespace tirk::prueba
