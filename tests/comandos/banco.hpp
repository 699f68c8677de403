#pragma once

// An application on the headless back end with the dispatcher as its invoke handler, every
// page command granted to every window on local pages, a data folder of its own, a manual
// clock and the log captured.

#include <memory>
#include <string>
#include <vector>

#include "comandos/comandos.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "programa/comandos_programa.hpp"
#include "soltar/soltar.hpp"
#include "tests/apoyo/acceso_total.hpp"
#include "tests/apoyo/banco_memoria.hpp"

namespace tirk::prueba {

class Banco : public BancoApp {
  protected:
    void TearDown() override {
        BancoApp::TearDown();
        sistema::olvidar_empaquetada_para_prueba();
    }

    // Builds and starts the application; `carpeta_datos` false leaves it without known folders.
    void construir(bool carpeta_datos = true, const std::vector<std::string>& extra = {}) {
        auto c = constructor(carpeta_datos);
        c.manejador_invocacion(despachar_comando_entrada).complemento(motor->fabrica().abridor());
        ASSERT_NO_FATAL_FAILURE(construir_app(std::move(c), acceso_total(extra)));
        arrancar();
    }
};

// The dispatcher's own commands registered, with the program's commands that join several
// subsystems and the drop-destination results.
class BancoPropios : public Banco {
  protected:
    void construir_propios(bool carpeta_datos = true) {
        construir(carpeta_datos);
        sistema::olvidar_empaquetada_para_prueba();
        sistema::fijar_identidad_paquete(std::make_shared<sistema::IdentidadPaqueteFija>(
            empaquetada ? sistema::kPaqueteExito : sistema::kSinPaquete));
        for (auto registrar : {registrar_comandos_propios, registrar_comandos_programa,
                               soltar::registrar_comando_resultados}) {
            auto r = registrar(*app);
            ASSERT_TRUE(r) << r.error();
        }
    }

    // The commands registered, the main window and the quick-access panel open.
    void construir_con_ventanas() {
        construir_propios();
        ventana("principal");
        ventana("acceso-rapido");
    }

    bool empaquetada = false;
};

}  // namespace tirk::prueba
