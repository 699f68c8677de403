#pragma once

// An application on the headless back end with the dispatcher, the start-at-login plug-in
// keeping its entry in the in-memory registry, the opener, a main window, the start-at-login
// state registered and the log captured.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bandeja/al_iniciar.hpp"
#include "comandos/comandos.hpp"
#include "contrato/etiquetas.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/memoria/complementos.hpp"
#include "plataforma/memoria/motor.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "plataforma/sistema/tarea_inicio.hpp"
#include "tests/comandos/banco.hpp"

namespace tirk::prueba {

class BancoBandeja : public Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        sistema::olvidar_empaquetada_para_prueba();
        sistema::fijar_identidad_paquete(std::make_shared<sistema::IdentidadPaqueteFija>(
            empaquetada ? sistema::kPaqueteExito : sistema::kSinPaquete));
        auto& fabrica = motor->fabrica();
        al_iniciar = std::static_pointer_cast<memoria::AlIniciarSesionMemoria>(
            fabrica.al_iniciar_sesion({}));
        al_iniciar->escribir_en(sistema.registro, "Tirk");
        abridor = std::static_pointer_cast<memoria::AbridorMemoria>(fabrica.abridor());
        actualizador =
            std::static_pointer_cast<memoria::ActualizadorMemoria>(fabrica.actualizador());
        auto c = constructor();
        c.manejador_invocacion(despachar_comando_entrada)
            .complemento(al_iniciar)
            .complemento(abridor)
            .complemento(actualizador_propio ? actualizador_propio : actualizador);
        ASSERT_NO_FATAL_FAILURE(construir_app(std::move(c), acceso_total(), ajustes_complementos));
        arrancar();
        ventana(std::string(etiqueta::kPrincipal));
        preparar_al_iniciar(*app, idioma);
        ASSERT_TRUE(registrar_comandos_al_iniciar(*app));
    }
    void TearDown() override {
        sistema::olvidar_empaquetada_para_prueba();
        Banco::TearDown();
    }

    Compartido& compartido() { return app->estado<Compartido>(); }

    // Registry entries as the system's plug-in and settings leave them.
    void entrada_run() {
        ASSERT_TRUE(sistema.registro->poner(sistema::Raiz::UsuarioActual, sistema::kClaveRun,
                                            "Tirk", sistema::ValorRegistro::de_texto("tirk")));
    }
    void aprobacion(std::vector<std::uint8_t> bytes) {
        ASSERT_TRUE(sistema.registro->poner(sistema::Raiz::UsuarioActual,
                                            sistema::kClaveAprobacionRun, "Tirk",
                                            sistema::ValorRegistro::de_bytes(std::move(bytes))));
    }
    void politica(sistema::Raiz raiz, sistema::ValorRegistro valor) {
        ASSERT_TRUE(sistema.registro->poner(raiz, sistema::kClavePoliticaExplorer,
                                            sistema::kValorPoliticaRun, std::move(valor)));
    }
    // Every start-at-login value gone, as on a machine that never had one.
    void vaciar_registro() {
        using sistema::Raiz;
        auto& r = *sistema.registro;
        (void)r.borrar_valor(Raiz::UsuarioActual, sistema::kClaveRun, "Tirk");
        (void)r.borrar_valor(Raiz::UsuarioActual, sistema::kClaveAprobacionRun, "Tirk");
        for (const auto raiz : {Raiz::Maquina, Raiz::UsuarioActual})
            (void)r.borrar_valor(raiz, sistema::kClavePoliticaExplorer, sistema::kValorPoliticaRun);
    }
    [[nodiscard]] bool hay_run() const {
        return sistema.registro
            ->tamano_valor(sistema::Raiz::UsuarioActual, sistema::kClaveRun, "Tirk")
            .has_value();
    }

    // Turns the loop until the call is answered: an asynchronous body may wait for it.
    memoria::Llamado invocar_y_esperar(std::string comando, Json argumentos) {
        auto l = invocar(etiqueta::kPrincipal, std::move(comando), std::move(argumentos));
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!l.respondido() && std::chrono::steady_clock::now() < limite) {
            if (!motor->paso()) std::this_thread::yield();
        }
        return l;
    }

    bool empaquetada = false;
    std::uint8_t idioma = 0;
    std::shared_ptr<memoria::AlIniciarSesionMemoria> al_iniciar;
    std::shared_ptr<memoria::AbridorMemoria> abridor;
    std::shared_ptr<memoria::ActualizadorMemoria> actualizador;
    // Set before SetUp: the updater registered in place of the headless one, and the plug-ins'
    // settings.
    std::shared_ptr<armazon::Actualizador> actualizador_propio;
    Json ajustes_complementos = Json::object();
};

}  // namespace tirk::prueba
