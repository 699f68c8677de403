#pragma once

// What the subsystems' benches share: a temporary folder of the test's own, the in-memory system
// facilities and back end, and a log the test reads (BancoMemoria, which installs nothing in the
// process: the program's bench lets setup install its own logger); then the process's manual
// clock, the log captured and the application built on all of it (BancoApp). A bench adds only
// what is its own: the plug-ins, states and commands it registers, and its helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/memoria/motor.hpp"
#include "plataforma/memoria/sistema.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"

namespace tirk::prueba {

using armazon::Json;

// The application every bench builds: its data lives in "<folder>/chat.tirk.prueba".
inline constexpr std::string_view kIdentificador = "chat.tirk.prueba";

class BancoMemoria : public ::testing::Test {
  protected:
    // The log's messages in order: all of them, those of one level, or of one level and target.
    [[nodiscard]] std::vector<std::string> mensajes() const { return registros->mensajes(); }
    [[nodiscard]] std::vector<std::string> mensajes(log::Nivel nivel) const {
        std::vector<std::string> r;
        for (const auto& g : registros->registros())
            if (g.nivel == nivel) r.push_back(g.mensaje);
        return r;
    }
    [[nodiscard]] std::vector<std::string> mensajes(log::Nivel nivel,
                                                    std::string_view objetivo) const {
        std::vector<std::string> r;
        for (const auto& g : registros->registros())
            if (g.nivel == nivel && g.objetivo == objetivo) r.push_back(g.mensaje);
        return r;
    }
    // The warnings, of every target or of one.
    [[nodiscard]] std::vector<std::string> avisos() const { return mensajes(log::Nivel::warn); }
    [[nodiscard]] std::vector<std::string> avisos_de(std::string_view objetivo) const {
        return mensajes(log::Nivel::warn, objetivo);
    }
    [[nodiscard]] std::size_t veces(std::string_view mensaje) const {
        const auto m = registros->mensajes();
        return static_cast<std::size_t>(std::ranges::count(m, mensaje));
    }
    [[nodiscard]] bool registrado(std::string_view mensaje) const { return veces(mensaje) != 0; }

    // The payloads of the events of one name delivered to a label, in order.
    [[nodiscard]] std::vector<Json> eventos(std::string_view etiqueta,
                                            std::string_view nombre) const {
        std::vector<Json> r;
        for (const auto& [e, ev] : motor->eventos())
            if (e == etiqueta && ev.nombre == nombre) r.push_back(ev.carga);
        return r;
    }

    // The error of a call answered exactly once, or a marker when it was not answered that way.
    static std::string error_de(const memoria::Llamado& l) {
        if (l.respuestas() != 1) return "<" + std::to_string(l.respuestas()) + " respuestas>";
        return l.error().value_or("<éxito>");
    }

    // BancoApp installs a fresh one for the process; a bench without it decides how records
    // reach this one.
    std::shared_ptr<log::RegistradorMemoria> registros =
        std::make_shared<log::RegistradorMemoria>(log::Filtro::trace);
    CarpetaTemporal carpeta;
    memoria::SistemaMemoria sistema;
    std::shared_ptr<memoria::Motor> motor = std::make_shared<memoria::Motor>();
};

class BancoApp : public BancoMemoria {
  protected:
    void SetUp() override {
        registros = log::capturar_para_prueba();
        fijar_reloj(reloj);
    }
    void TearDown() override {
        fijar_reloj(nullptr);
        log::restablecer_para_prueba();
    }

    // A builder on the in-memory system facilities with the test's folder as both data folders;
    // without them every write to the data folder fails.
    [[nodiscard]] armazon::Constructor constructor(bool carpeta_datos = true) const {
        armazon::Constructor c;
        c.sistema(sistema.sistema());
        if (carpeta_datos) c.carpetas({carpeta.ruta(), carpeta.ruta()});
        return c;
    }

    // Builds `app` from `c` on the test's back end, as kIdentificador 0.42.0 with these grants and
    // plug-in settings. Not started.
    void construir_app(armazon::Constructor c, armazon::TablaAcceso acceso,
                       Json complementos = Json::object()) {
        auto r = c.construir(armazon::Contexto{{std::string(kIdentificador), "Tirk", "0.42.0",
                                                std::move(complementos)},
                                               {"tirk", "0.42.0"},
                                               std::move(acceso),
                                               nullptr},
                             motor);
        ASSERT_TRUE(r) << r.error();
        app = *r;
    }

    // Starts the loop with no run handler of the program's: windows can be built from here on.
    void arrancar() {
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
        return motor->jugar_invocacion(etiqueta, std::move(comando), std::move(argumentos));
    }

    [[nodiscard]] std::filesystem::path carpeta_app() const {
        return carpeta.ruta() / kIdentificador;
    }

    std::shared_ptr<RelojManual> reloj =
        std::make_shared<RelojManual>(1'700'000'000'000, RelojManual::AlDormir::avanza);
    std::optional<armazon::App> app;
};

}  // namespace tirk::prueba
