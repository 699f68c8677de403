#pragma once

// An application on the headless back end with the dispatcher as its invoke handler, every
// page command granted to every window on local pages, a data folder of its own, a manual
// clock and the log captured.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comandos/comandos.hpp"
#include "programa/comandos_programa.hpp"
#include "soltar/soltar.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/memoria/motor.hpp"
#include "plataforma/memoria/sistema.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"

namespace tirk::prueba {

using armazon::Json;

// `extra`: names granted beside the list's, to reach the dispatcher with names it does not know.
inline armazon::TablaAcceso acceso_total(const std::vector<std::string>& extra = {}) {
    armazon::TablaAcceso t;
    t.manifiestos = armazon::manifiestos_core();
    armazon::Manifiesto m;
    m.clave = std::string(armazon::kManifiestoApp);
    armazon::Permiso todo{"allow-todo", "", {}, {}};
    for (const auto& c : lista_comandos()) todo.permitidos.emplace_back(c.nombre);
    for (const auto& e : extra) todo.permitidos.push_back(e);
    m.permisos.emplace(todo.identificador, std::move(todo));
    t.manifiestos.emplace(m.clave, std::move(m));
    auto cap = armazon::Capacidad::crear("todo").con_ventana("*").con_permiso("allow-todo");
    EXPECT_TRUE(armazon::resolver_capacidad(t.manifiestos, cap, t.concesiones, t.negaciones));
    return t;
}

inline constexpr std::string_view kIdentificador = "chat.tirk.prueba";

class Banco : public ::testing::Test {
  protected:
    void SetUp() override {
        registros = log::capturar_para_prueba();
        fijar_reloj(reloj);
    }
    void TearDown() override {
        fijar_reloj(nullptr);
        log::restablecer_para_prueba();
        sistema::olvidar_empaquetada_para_prueba();
    }

    // Builds and starts the application; `carpeta_datos` false leaves it without known folders.
    void construir(bool carpeta_datos = true, const std::vector<std::string>& extra = {}) {
        armazon::Constructor c;
        c.manejador_invocacion(despachar_comando_entrada)
            .sistema(sistema.sistema())
            .complemento(motor->fabrica().abridor());
        if (carpeta_datos) c.carpetas({carpeta.ruta(), carpeta.ruta()});
        auto r = c.construir(armazon::Contexto{{std::string(kIdentificador), "Tirk", "0.42.0"},
                                               {"tirk", "0.42.0"},
                                               acceso_total(extra),
                                               nullptr},
                             motor);
        ASSERT_TRUE(r) << r.error();
        app = *r;
        app->preparar_ejecucion([](armazon::App&, const armazon::EventoEjecucion&) {});
        motor->arrancar();
    }

    void ventana(std::string etiqueta) {
        auto v = armazon::ConstructorVentana(*app, std::move(etiqueta),
                                             armazon::PaginaLocal{"index.html"})
                     .construir();
        ASSERT_TRUE(v) << v.error();
    }

    memoria::Llamado invocar(std::string_view etiqueta, std::string comando, Json argumentos) {
        return motor->jugar_invocacion(etiqueta, std::move(comando), std::move(argumentos));
    }

    // The error of a call answered exactly once, or "" when it was not answered that way.
    static std::string error_de(const memoria::Llamado& l) {
        if (l.respuestas() != 1) return "<" + std::to_string(l.respuestas()) + " respuestas>";
        return l.error().value_or("<éxito>");
    }

    [[nodiscard]] std::filesystem::path carpeta_app() const {
        return carpeta.ruta() / kIdentificador;
    }

    std::shared_ptr<RelojManual> reloj =
        std::make_shared<RelojManual>(1'700'000'000'000, RelojManual::AlDormir::avanza);
    std::shared_ptr<log::RegistradorMemoria> registros;
    CarpetaTemporal carpeta;
    memoria::SistemaMemoria sistema;
    std::shared_ptr<memoria::Motor> motor = std::make_shared<memoria::Motor>();
    std::optional<armazon::App> app;
};

}  // namespace tirk::prueba

namespace tirk::prueba {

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

    bool empaquetada = false;
};

}  // namespace tirk::prueba
