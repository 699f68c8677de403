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
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "contrato/etiquetas.hpp"
#include "nucleo/ajustes.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/memoria/complementos.hpp"
#include "plataforma/memoria/motor.hpp"
#include "plataforma/memoria/sistema.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"
#include "tests/apoyo/ganchos.hpp"
#include "tests/comandos/banco.hpp"

namespace tirk::acceso::prueba {

using tirk::prueba::acceso_total;
using tirk::prueba::kIdentificador;

// The fields and the log and clock set-up are the command bench's; the application is built
// here, with the shortcut plug-in.
class BancoAcceso : public tirk::prueba::Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        motor->fijar_monitores({monitor()});
        atajos = std::static_pointer_cast<memoria::AtajosGlobalesMemoria>(
            motor->fabrica().atajos_globales(al_pulsar_atajo));
        auto r = armazon::Constructor()
                     .manejador_invocacion(despachar_comando_entrada)
                     .sistema(sistema.sistema())
                     .complemento(atajos)
                     .carpetas({carpeta.ruta(), carpeta.ruta()})
                     .construir(armazon::Contexto{{std::string(kIdentificador), "Tirk", "0.42.0"},
                                                  {"tirk", "0.42.0"},
                                                  acceso_total(),
                                                  nullptr},
                                motor);
        ASSERT_TRUE(r) << r.error();
        app = *r;
        app->gestionar<EstadoAjustes>(Ajustes{});
        app->gestionar<EstadoAcceso>();
        tirk::prueba::registrar_ganchos(*app);
        ASSERT_TRUE(registrar_comando_ajustes(*app));
        app->preparar_ejecucion([](armazon::App&, const armazon::EventoEjecucion&) {});
        motor->arrancar();
        ASSERT_TRUE(armazon::ConstructorVentana(*app, std::string(etiqueta::kPrincipal),
                                                armazon::PaginaLocal{"index.html"})
                        .construir());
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

    // Events delivered to a label, by name, in order.
    std::vector<armazon::Json> eventos(std::string_view etiqueta, std::string_view nombre) {
        std::vector<armazon::Json> r;
        for (const auto& [e, ev] : motor->eventos())
            if (e == etiqueta && ev.nombre == nombre) r.push_back(ev.carga);
        return r;
    }

    std::vector<std::string> avisos() {
        std::vector<std::string> r;
        for (const auto& g : registros->registros())
            if (g.nivel == log::Nivel::warn) r.push_back(g.mensaje);
        return r;
    }

    bool registrado(std::string_view mensaje) {
        for (const auto& m : registros->mensajes())
            if (m == mensaje) return true;
        return false;
    }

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
