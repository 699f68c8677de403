#pragma once

// An application on the headless back end with the page commands as their dispatcher serves
// them, every command granted to every window, the settings and loading states and the
// program's hooks registered, a data folder of its own, a manual clock and runtime, and the log
// captured.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/vigilia.hpp"
#include "comandos/comandos.hpp"
#include "comun/async.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "nucleo/ajustes.hpp"
#include "nucleo/carga_estado.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/memoria/motor.hpp"
#include "plataforma/memoria/sistema.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"
#include "tests/apoyo/ganchos.hpp"
#include "ventanas/carga.hpp"
#include "ventanas/vidrio.hpp"

namespace tirk::prueba {

using armazon::Json;

inline armazon::TablaAcceso acceso_total() {
    armazon::TablaAcceso t;
    t.manifiestos = armazon::manifiestos_core();
    armazon::Manifiesto m;
    m.clave = std::string(armazon::kManifiestoApp);
    armazon::Permiso todo{"allow-todo", "", {}, {}};
    for (const auto& c : lista_comandos()) todo.permitidos.emplace_back(c.nombre);
    m.permisos.emplace(todo.identificador, std::move(todo));
    t.manifiestos.emplace(m.clave, std::move(m));
    // Remote pages too: the service's, and addresses that only look like the local origin.
    auto cap = armazon::Capacidad::crear("todo")
                   .con_remoto("https://app.tirk.chat/*")
                   .con_remoto("https://localhost/*")
                   .con_remoto("armazon://otro/*")
                   .con_remoto("ftp://armazon.localhost/*")
                   .con_remoto("http://armazon.localhost/*")
                   .con_ventana("*")
                   .con_permiso("allow-todo");
    EXPECT_TRUE(armazon::resolver_capacidad(t.manifiestos, cap, t.concesiones, t.negaciones));
    return t;
}

inline std::string leer_archivo(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline constexpr std::string_view kIdentificador = "chat.tirk.prueba";

class Banco : public ::testing::Test {
  protected:
    void SetUp() override {
        registros = log::capturar_para_prueba();
        fijar_reloj(reloj);
        fijar_ejecutor_del_proceso(ejecutor);
    }
    void TearDown() override {
        fijar_ejecutor_del_proceso(nullptr);
        fijar_reloj(nullptr);
        log::restablecer_para_prueba();
    }

    // Builds and starts the application; without a data folder every settings save fails.
    void construir(bool carpeta_datos = true, Ajustes ajustes = {}) {
        armazon::Constructor c;
        c.manejador_invocacion(despachar_comando_entrada).sistema(sistema.sistema());
        if (carpeta_datos) {
            c.carpetas({carpeta.ruta(), carpeta.ruta()});
        } else {
            c.carpetas({std::nullopt, std::nullopt});
        }
        auto r = c.construir(armazon::Contexto{{std::string(kIdentificador), "Tirk", "0.42.0"},
                                               {"tirk", "0.42.0"},
                                               acceso_total(),
                                               nullptr},
                             motor);
        ASSERT_TRUE(r) << r.error();
        app = *r;
        app->gestionar<EstadoAjustes>(std::move(ajustes));
        app->gestionar<EstadoCarga>(reloj->monotono());
        app->gestionar<Vigilia>();
        if (ganchos) prueba::registrar_ganchos(*app, *ganchos);
        ASSERT_TRUE(registrar_comandos_carga(*app));
        ASSERT_TRUE(registrar_comandos_vidrio(*app));
        app->preparar_ejecucion([](armazon::App&, const armazon::EventoEjecucion&) {});
        motor->arrancar();
    }

    void ventana(std::string etiqueta, std::string pagina = "index.html") {
        auto v = armazon::ConstructorVentana(*app, std::move(etiqueta),
                                             armazon::PaginaLocal{std::move(pagina)})
                     .construir();
        ASSERT_TRUE(v) << v.error();
    }

    memoria::Llamado invocar(std::string_view etiqueta, std::string comando, Json argumentos) {
        auto l = motor->jugar_invocacion(etiqueta, std::move(comando), std::move(argumentos));
        ejecutor->ejecutar_pendientes();
        motor->vaciar();
        return l;
    }

    // The error of a call answered exactly once, or a marker when it was not.
    static std::string error_de(const memoria::Llamado& l) {
        if (l.respuestas() != 1) return "<" + std::to_string(l.respuestas()) + " respuestas>";
        return l.error().value_or("<éxito>");
    }

    [[nodiscard]] std::vector<std::string> mensajes(log::Nivel nivel,
                                                    std::string_view objetivo) const {
        std::vector<std::string> r;
        for (const auto& g : registros->registros()) {
            if (g.nivel == nivel && g.objetivo == objetivo) r.push_back(g.mensaje);
        }
        return r;
    }

    [[nodiscard]] std::filesystem::path archivo_ajustes() const {
        return carpeta.ruta() / kIdentificador / kArchivoAjustes;
    }

    std::shared_ptr<RelojManual> reloj =
        std::make_shared<RelojManual>(1'700'000'000'000, RelojManual::AlDormir::avanza);
    std::shared_ptr<Ejecutor> ejecutor = Ejecutor::manual(reloj);
    std::shared_ptr<log::RegistradorMemoria> registros;
    CarpetaTemporal carpeta;
    memoria::SistemaMemoria sistema;
    std::shared_ptr<memoria::Motor> motor = std::make_shared<memoria::Motor>();
    std::optional<armazon::App> app;
    // The program's hooks `construir` registers: a test changes what it observes before, or
    // empties it to build without them.
    std::optional<GanchosPrograma> ganchos = prueba::ganchos_neutros();
};

}  // namespace tirk::prueba
