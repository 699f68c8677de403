#pragma once

// A headless application for the start-up core's tests: known folders of its own under a
// temporary folder, the in-memory system facilities, the program's real context, a logger whose
// records the test reads, and a table of neighbours that records every call.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "avisos/acciones_aviso.hpp"
#include "bandeja/actualizacion_lista.hpp"
#include "bandeja/vigilia.hpp"
#include "comun/fallo.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "contexto/contexto.hpp"
#include "descargas/gestor.hpp"
#include "menus/barra_estado.hpp"
#include "nucleo/ajustes.hpp"
#include "nucleo/carga_estado.hpp"
#include "nucleo/instancia.hpp"
#include "nucleo/menu_admin.hpp"
#include "nucleo/paquete.hpp"
#include "nucleo/preparar.hpp"
#include "nucleo/recuperar_estado.hpp"
#include "nucleo/vecinos.hpp"
#include "plataforma/armazon/app.hpp"
#include "comun/idiomas.hpp"
#include "plataforma/memoria/motor.hpp"
#include "plataforma/memoria/sistema.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"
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

// Catches the text of a fatal error raised inside `cuerpo`, the hook chain being replaced for
// the while.
inline std::optional<std::string> fatal_de(const std::function<void()>& cuerpo) {
    std::optional<std::string> texto;
    auto previo = tomar_gancho();
    poner_gancho([&texto](const InfoFallo& info) { texto = info.mensaje.value_or(""); });
    auto r = contener_fallo(cuerpo);
    poner_gancho(std::move(previo));
    if (r) return std::nullopt;
    return texto.value_or("");
}

class Banco : public ::testing::Test {
  protected:
    void SetUp() override {
        log::restablecer_para_prueba();
        plataforma::poner_idiomas(&idiomas_);
        olvidar_empaquetada_para_prueba();
        fijar_identidad_paquete(sistema_.paquete);
    }
    void TearDown() override {
        log::restablecer_para_prueba();
        fijar_reloj(nullptr);
        plataforma::poner_idiomas(nullptr);
        olvidar_empaquetada_para_prueba();
    }

    // For tests that run no setup: the records land in `registros_` from now on.
    void capturar() {
        ASSERT_TRUE(log::instalar(std::make_unique<Reenvio>(registros_)));
        log::fijar_nivel_maximo(log::Filtro::trace);
    }

    [[nodiscard]] std::filesystem::path roaming() const {
        return carpeta_.ruta() / ("roaming" + caso_);
    }
    [[nodiscard]] std::filesystem::path locales() const {
        return carpeta_.ruta() / ("local" + caso_);
    }
    [[nodiscard]] std::filesystem::path datos() const {
        return roaming() / "chat.tirk.cliente.desktop";
    }

    // The application on the headless back end with the plug-ins the core uses, the setup
    // hook and `vecinos_` registered. Not started.
    armazon::App construir() {
        auto& f = motor_->fabrica();
        armazon::Constructor c;
        c.complemento(f.instancia_unica([](armazon::App& app, std::vector<std::string> argumentos,
                                           std::string carpeta) {
             manejar_instancia_unica(app, argumentos, carpeta);
         }))
            .complemento(f.enlaces_profundos())
            .complemento(f.abridor())
            .sistema(sistema_.sistema())
            .carpetas(armazon::CarpetasBase{sin_roaming_ ? std::nullopt : std::optional(roaming()),
                                            locales()})
            .preparar(preparar_app);
        auto app = c.construir(std::move(contexto_), motor_);
        EXPECT_TRUE(app) << app.error();
        poner_vecinos(*app, vecinos_);
        return *app;
    }

    // Setup, as the loop's ready event runs it; the fatal error's text when it failed.
    std::optional<std::string> arrancar() {
        return fatal_de([this] { motor_->arrancar(); });
    }

    // Records the calls of the neighbours, by name; some record which states exist by then.
    void grabar_vecinos() {
        grabar_manejadores();
        vecinos_.complemento_registro = [this](armazon::AjustesRegistro ajustes) {
            ajustes_registro_ = ajustes;
            anotar("complemento_registro");
            return motor_->fabrica().registro(std::move(ajustes));
        };
        vecinos_.abrir_registro = [this](const armazon::App&, const armazon::AjustesRegistro&)
            -> armazon::Res<std::unique_ptr<log::Registrador>> {
            anotar("abrir_registro");
            if (fallo_registro_) return std::unexpected(*fallo_registro_);
            return std::make_unique<Reenvio>(registros_);
        };
        vecinos_.lanzar_revision_fallos = [this](ContextoFallos c) {
            contexto_fallos_ = std::move(c);
            anotar("lanzar_revision_fallos");
        };
        vecinos_.lanzar_vigia_acciones = [this](const armazon::App& app) {
            anotar("lanzar_vigia_acciones", app);
        };
        vecinos_.lanzado_por_aviso = [this] {
            anotar("lanzado_por_aviso");
            return por_aviso_;
        };
        vecinos_.registrar_servicios = [this](const armazon::App& app) -> armazon::Hecho {
            anotar("registrar_servicios", app);
            return {};
        };
        vecinos_.crear_ventana_principal =
            [this](const armazon::App& app, const boost::urls::url& web,
                   const std::optional<std::string>& ruta, bool visible, bool foco) {
                anotar("crear_ventana_principal", app);
                web_ = std::string(web.buffer());
                ruta_inicial_ = ruta;
                visible_ = visible;
                foco_ = foco;
                return crear_ventana_principal(app, web, ruta, visible, foco);
            };
        vecinos_.construir_menu_nativo = [this](const armazon::App& app, std::uint8_t idioma,
                                                bool admin,
                                                bool acerca) -> armazon::Res<armazon::Menu> {
            anotar("construir_menu_nativo", app);
            menus_.push_back({idioma, admin, acerca});
            if (fallo_menu_) return std::unexpected(*fallo_menu_);
            return armazon::Menu();
        };
        vecinos_.manejar_evento_menu = [this](armazon::App&, const armazon::EventoMenu& e) {
            anotar("manejar_evento_menu " + e.id);
        };
        vecinos_.aplicar_preferencias_ventana = [this](const armazon::App&) {
            anotar("aplicar_preferencias_ventana");
        };
        vecinos_.preparar_al_iniciar = [this](const armazon::App&, std::uint8_t idioma) {
            anotar("preparar_al_iniciar " + std::to_string(idioma));
        };
        vecinos_.crear_bandeja = [this](armazon::App&, std::uint8_t idioma) -> armazon::Hecho {
            anotar("crear_bandeja " + std::to_string(idioma));
            if (fallo_bandeja_) return std::unexpected(*fallo_bandeja_);
            return {};
        };
        vecinos_.iniciar_acceso_rapido = [this](armazon::App&) { anotar("iniciar_acceso_rapido"); };
        vecinos_.iniciar_soltar = [this](armazon::App&) { anotar("iniciar_soltar"); };
        vecinos_.tarea_recuperar = [this](const armazon::App& app) {
            anotar("tarea_recuperar", app);
        };
        vecinos_.tarea_actualizador = [this](const armazon::App&, std::uint8_t idioma) {
            anotar("tarea_actualizador " + std::to_string(idioma));
        };
        vecinos_.preparar_avisos = [this](std::string_view id, const armazon::App&) {
            anotar("preparar_avisos " + std::string(id));
        };
        vecinos_.registrar_activador = [this](std::string_view id, std::string_view aumid,
                                              bool empaquetada) {
            anotar("registrar_activador " + std::string(id) + " " + std::string(aumid) + " " +
                   (empaquetada ? "empaquetada" : "suelta"));
        };
    }

    // Only the neighbours the handlers call.
    void grabar_manejadores() {
        vecinos_.aplicar_vidrio = [this](const armazon::App&, armazon::Ventana& v,
                                         std::string_view razon) {
            anotar("aplicar_vidrio " + v.etiqueta() + " " + std::string(razon));
        };
        vecinos_.guardar_tamano_ventana = [this](const armazon::App&) {
            anotar("guardar_tamano_ventana");
        };
        vecinos_.acceso_rapido_activo = [this](const armazon::App&) { return acceso_activo_; };
        vecinos_.abrir_panel_por_enlace = [this](const armazon::App&, std::string org,
                                                 std::string canal) {
            anotar("abrir_panel_por_enlace " + org + ":" + canal);
        };
        vecinos_.preguntar_a_la_web = [this](const armazon::App&) { anotar("preguntar_a_la_web"); };
        vecinos_.construir_menu_nativo = [this](const armazon::App&, std::uint8_t idioma,
                                                bool admin,
                                                bool acerca) -> armazon::Res<armazon::Menu> {
            anotar("construir_menu_nativo");
            menus_.push_back({idioma, admin, acerca});
            if (fallo_menu_) return std::unexpected(*fallo_menu_);
            return armazon::Menu();
        };
    }

    // Which shared states (and the main window and menu) exist, in setup's order.
    static std::string presentes(const armazon::App& app);

    void anotar(std::string efecto) {
        std::scoped_lock b(mutex_);
        efectos_.push_back(std::move(efecto));
        cambio_.notify_all();
    }
    void anotar(const std::string& efecto, const armazon::App& app) {
        anotar(efecto + " [" + presentes(app) + "]");
    }
    [[nodiscard]] std::vector<std::string> efectos() const {
        std::scoped_lock b(mutex_);
        return efectos_;
    }
    void olvidar_efectos() {
        std::scoped_lock b(mutex_);
        efectos_.clear();
    }
    // Runs the loop's posted work until an effect that another thread records shows up.
    bool esperar_efecto(const std::string& efecto);

    [[nodiscard]] std::vector<std::string> mensajes() const { return registros_->mensajes(); }
    [[nodiscard]] bool registrado(const std::string& mensaje) const {
        for (const auto& m : registros_->mensajes()) {
            if (m == mensaje) return true;
        }
        return false;
    }

    struct MenuPedido {
        std::uint8_t idioma;
        bool admin;
        bool acerca;
        friend bool operator==(const MenuPedido&, const MenuPedido&) = default;
    };

    Temporal carpeta_;
    plataforma::IdiomasFijos idiomas_{{"de-AT"}};
    memoria::SistemaMemoria sistema_;
    std::shared_ptr<memoria::Motor> motor_ = std::make_shared<memoria::Motor>();
    std::shared_ptr<log::RegistradorMemoria> registros_ =
        std::make_shared<log::RegistradorMemoria>(log::Filtro::trace);
    armazon::Contexto contexto_ = contexto::contexto_generado(contexto::activos_incrustados());
    Vecinos vecinos_;
    bool sin_roaming_ = false;
    // Each case of a table gets folders of its own.
    std::string caso_;

    // What the recorders answer and what they saw.
    std::optional<std::string> fallo_registro_;
    std::optional<std::string> fallo_menu_;
    std::optional<std::string> fallo_bandeja_;
    bool por_aviso_ = false;
    bool acceso_activo_ = false;
    std::optional<armazon::AjustesRegistro> ajustes_registro_;
    std::optional<ContextoFallos> contexto_fallos_;
    std::string web_;
    std::optional<std::string> ruta_inicial_;
    bool visible_ = false;
    bool foco_ = false;
    std::vector<MenuPedido> menus_;

  private:
    mutable std::mutex mutex_;
    std::condition_variable cambio_;
    std::vector<std::string> efectos_;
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

inline bool Banco::esperar_efecto(const std::string& efecto) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        motor_->vaciar();
        std::unique_lock b(mutex_);
        if (std::find(efectos_.begin(), efectos_.end(), efecto) != efectos_.end()) return true;
        if (std::chrono::steady_clock::now() > limite) return false;
        // Woken by the effect itself; the short bound only lets posted work run meanwhile.
        cambio_.wait_for(b, std::chrono::milliseconds(5));
    }
}

}  // namespace tirk::prueba
