#pragma once

// An application on the headless back end with the dispatcher, the shortcut plug-in calling
// the panel's handler, the settings, the panel's state and the program's hooks registered, a
// main window, one monitor, a manual clock and the log captured.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "acceso/acceso.hpp"
#include "comandos/comandos.hpp"
#include "contrato/etiquetas.hpp"
#include "nucleo/ajustes.hpp"
#include "plataforma/memoria/complementos.hpp"
#include "tests/apoyo/ganchos.hpp"
#include "tests/comandos/banco.hpp"

namespace tirk::acceso::prueba {

using tirk::prueba::acceso_total;
using tirk::prueba::kIdentificador;

// The command bench's set-up and grants; the application is built here, with the shortcut
// plug-in.
class BancoAcceso : public tirk::prueba::Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        motor->fijar_monitores({monitor()});
        atajos = std::static_pointer_cast<memoria::AtajosGlobalesMemoria>(
            motor->fabrica().atajos_globales(al_pulsar_atajo));
        auto c = constructor();
        c.manejador_invocacion(despachar_comando_entrada).complemento(atajos);
        ASSERT_NO_FATAL_FAILURE(construir_app(std::move(c), acceso_total()));
        app->gestionar<EstadoAjustes>(Ajustes{});
        app->gestionar<EstadoAcceso>();
        tirk::prueba::registrar_ganchos(*app);
        ASSERT_TRUE(registrar_comando_ajustes(*app));
        arrancar();
        ventana(std::string(etiqueta::kPrincipal));
    }
    static armazon::Monitor monitor() {
        armazon::Monitor m;
        m.tamano = {1920, 1080};
        m.tamano_trabajo = {1920, 1040};
        return m;
    }

    EstadoAcceso& estado() { return app->estado<EstadoAcceso>(); }

    // The main page's model with these rows, as the model command would store it.
    void modelo(std::vector<Item> filas) {
        estado().modelo.bloquear_aun_envenenado()->items = std::move(filas);
        estado().activo = true;
    }

    memoria::Llamado invocar_ajustes(armazon::Json argumentos,
                                     std::string_view ventana = etiqueta::kPrincipal) {
        return motor->jugar_invocacion(ventana, "tirk_acceso_ajustes", std::move(argumentos));
    }

    memoria::VentanaMemoria* panel() { return motor->ventana(etiqueta::kPanel); }

    // The jump lists written so far, once the workers started so far are done.
    std::vector<sistema::ListaSaltosNueva> listas(std::size_t esperadas) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto r = sistema.lista_saltos->confirmadas();
        while (r.size() < esperadas && std::chrono::steady_clock::now() < limite) {
            std::this_thread::yield();
            r = sistema.lista_saltos->confirmadas();
        }
        return r;
    }

    std::shared_ptr<memoria::AtajosGlobalesMemoria> atajos;
};

}  // namespace tirk::acceso::prueba
