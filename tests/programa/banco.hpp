#pragma once

// A headless application for the program's tests: known folders of its own under the shared
// bench's temporary folder, its in-memory system facilities, the program's real context and
// plug-ins, and the bench's logger, which setup installs itself. What the program does is seen
// on the headless back end.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "avisos/acciones_aviso.hpp"
#include "comandos/comandos.hpp"
#include "comun/async.hpp"
#include "comun/fallo.hpp"
#include "comun/idiomas.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "contexto/contexto.hpp"
#include "descargas/gestor.hpp"
#include "fallos/fallos.hpp"
#include "menus/barra_estado.hpp"
#include "nucleo/actualizacion_lista.hpp"
#include "nucleo/ajustes.hpp"
#include "nucleo/carga_estado.hpp"
#include "nucleo/menu_admin.hpp"
#include "nucleo/recuperar_estado.hpp"
#include "nucleo/vigilia.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/memoria/motor.hpp"
#include "plataforma/memoria/sistema.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "programa/instancia.hpp"
#include "programa/preparar.hpp"
#include "programa/run.hpp"
#include "tests/apoyo/banco_memoria.hpp"
#include "tests/apoyo/fatal.hpp"
#include "ventanas/principal.hpp"

namespace tirk::prueba {

using Temporal = CarpetaTemporal;

// Hands every record to a memory logger the test keeps.
class Reenvio final : public log::Registrador {
  public:
    explicit Reenvio(std::shared_ptr<log::RegistradorMemoria> destino)
        : destino_(std::move(destino)) {}
    [[nodiscard]] bool habilitado(const log::Metadatos& m) const override {
        return destino_->habilitado(m);
    }
    void registrar(const log::Registro& r) override { destino_->registrar(r); }
    void vaciar() override { destino_->vaciar(); }

  private:
    std::shared_ptr<log::RegistradorMemoria> destino_;
};

class Banco : public BancoMemoria {
  protected:
    void SetUp() override {
        log::restablecer_para_prueba();
        plataforma::poner_idiomas(&idiomas_);
        sistema::olvidar_empaquetada_para_prueba();
        sistema::fijar_identidad_paquete(sistema.paquete);
    }
    void TearDown() override {
        log::restablecer_para_prueba();
        fijar_reloj(nullptr);
        plataforma::poner_idiomas(nullptr);
        sistema::olvidar_empaquetada_para_prueba();
        // Setup stores the crash folder once per process; the next case has a data folder of its
        // own, or none.
        olvidar_carpeta_de_fallos_para_prueba();
    }

    // For tests that run no setup: the records land in `registros` from now on.
    void capturar() {
        ASSERT_TRUE(log::instalar(std::make_unique<Reenvio>(registros)));
        log::fijar_nivel_maximo(log::Filtro::trace);
    }

    [[nodiscard]] std::filesystem::path roaming() const {
        return carpeta.ruta() / ("roaming" + caso_);
    }
    [[nodiscard]] std::filesystem::path locales() const {
        return carpeta.ruta() / ("local" + caso_);
    }
    [[nodiscard]] std::filesystem::path datos() const {
        return roaming() / "chat.tirk.cliente.desktop";
    }

    // What setup takes from the platform: the back end's log plug-in (its settings kept), the
    // test's logger (or the failure asked for), and the command line.
    PiezasPreparar piezas() {
        PiezasPreparar p;
        p.complemento_registro = [this](armazon::AjustesRegistro ajustes) {
            ajustes_registro_ = ajustes;
            return motor->fabrica().registro(std::move(ajustes));
        };
        p.abrir_registro = [this](const armazon::App&, const armazon::AjustesRegistro&)
            -> armazon::Res<std::unique_ptr<log::Registrador>> {
            if (fallo_registro_) return std::unexpected(*fallo_registro_);
            return std::make_unique<Reenvio>(registros);
        };
        p.argumentos = argumentos_;
        return p;
    }

    // The application on the headless back end with the program's plug-ins, its invoke handler
    // and its setup. Not started.
    armazon::App construir() {
        auto c = constructor_con_complementos(motor->fabrica());
        c.manejador_invocacion(despachar_comando_entrada)
            .sistema(sistema.sistema())
            .carpetas(armazon::CarpetasBase{sin_roaming_ ? std::nullopt : std::optional(roaming()),
                                            locales()})
            .preparar([piezas = piezas()](armazon::App& app) { return preparar_app(app, piezas); });
        auto app = c.construir(std::move(contexto_), motor);
        EXPECT_TRUE(app) << app.error();
        return *app;
    }

    // Setup, as the loop's ready event runs it; the fatal error's text when it failed.
    std::optional<std::string> arrancar() {
        return fatal_de([this] { motor->arrancar(); });
    }

    // The process's async runtime on a clock nobody moves: the tasks setup starts wait.
    void sin_tareas(std::shared_ptr<RelojManual> reloj) {
        fijar_ejecutor_del_proceso(Ejecutor::manual(std::move(reloj)));
    }

    // Runs the loop's posted work until a record with this message shows up (another thread
    // writes it).
    bool esperar_registro(const std::string& mensaje) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!registrado(mensaje)) {
            if (std::chrono::steady_clock::now() > limite) return false;
            motor->vaciar();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Which shared states (and the main window and menu) exist, in setup's order.
    static std::string presentes(const armazon::App& app);

    plataforma::IdiomasFijos idiomas_{{"de-AT"}};
    armazon::Contexto contexto_ = contexto::contexto_generado(contexto::activos_incrustados());
    bool sin_roaming_ = false;
    std::vector<std::string> argumentos_{"tirk"};
    // Each case of a table gets folders of its own.
    std::string caso_;

    // What the platform answers and what it saw.
    std::optional<std::string> fallo_registro_;
    std::optional<armazon::AjustesRegistro> ajustes_registro_;
};

inline std::string Banco::presentes(const armazon::App& app) {
    std::vector<std::string> v;
    if (app.intentar_estado<EstadoAjustes>()) v.emplace_back("ajustes");
    if (app.intentar_estado<ActualizacionLista>()) v.emplace_back("actualizacion");
    if (app.intentar_estado<Vigilia>()) v.emplace_back("vigilia");
    if (app.intentar_estado<EstadoCarga>()) v.emplace_back("carga");
    if (app.intentar_estado<EstadoBarra>()) v.emplace_back("barra");
    if (app.intentar_estado<ColaAcciones>()) v.emplace_back("cola");
    if (app.intentar_estado<recuperar::Estado>()) v.emplace_back("recuperar");
    if (app.intentar_estado<GestorDescargas>()) v.emplace_back("descargas");
    if (app.acceso().permitido(
            {"tirk_version", "principal", "principal", "https://app.tirk.chat/"})) {
        v.emplace_back("acl");
    }
    if (app.intentar_estado<MenuAdmin>()) v.emplace_back("menu_admin");
    if (app.ventana("principal")) v.emplace_back("principal");
    if (app.menu()) v.emplace_back("menu");
    std::string r;
    for (const auto& x : v) r += (r.empty() ? "" : " ") + x;
    return r;
}

}  // namespace tirk::prueba
