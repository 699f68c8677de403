/*
 * Lets a test call the menu commands as a page would and then look at the state they leave behind.
 * SetUp puts states, windows and services in place and registers the commands last; calls then go
 * through con_cabeceras or crudo, and a test steers the panel service with fallo_panel.
 */
#pragma once

// The window bench with the viewer's, the message menu's and the native bar's states and their
// fifteen commands, a main window and the panel window. The services record what they are asked.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comandos/eventos.hpp"
#include "contrato/etiquetas.hpp"
#include "menus/comandos_menus.hpp"
#include "menus/estado_menu_mensaje.hpp"
#include "menus/visor.hpp"
#include "tests/ventanas/banco.hpp"

namespace tirk::prueba {

class BancoMenus : public Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        construir();
        app->gestionar<EstadoVisor>();
        app->gestionar<EstadoMenuMensaje>();
        app->gestionar<EstadoBarra>();
        ventana(std::string(etiqueta::kPrincipal));
        ventana(std::string(etiqueta::kPanel), "barra.html");
        ServiciosMenus s;
        s.retener_panel = [this](const armazon::App&, bool si) { retenido = si; };
        s.emitir_al_panel = [this](const armazon::App& a, std::string_view evento) {
            // Looked up on each call through the captured fixture, so a test can make the panel
            // fail after SetUp has run.
            if (fallo_panel) return armazon::Hecho(std::unexpected(*fallo_panel));
            return emitir_a_ventana(a, etiqueta::kPanel, evento, nullptr);
        };
        s.archivo_soltado_json = [](const ArchivoSoltado& a) {
            return Json{{"nombre", a.nombre}, {"tamano", a.tamano}, {"tipo", a.tipo}};
        };
        s.rechazados_json = [](const std::vector<ArchivoRechazado>& lista) {
            Json r = Json::array();
            for (const auto& a : lista) r.push_back({{"motivo", a.motivo}, {"nombre", a.nombre}});
            return r;
        };
        auto r = registrar_comandos_menus(*app, s);
        ASSERT_TRUE(r) << r.error();
    }

    // A call with its headers: a raw body, or JSON arguments.
    memoria::Llamado con_cabeceras(
        std::string_view etiqueta, std::string comando, armazon::Carga carga,
        const std::vector<std::pair<std::string, std::string>>& cabeceras) {
        armazon::Cabeceras h;
        // Values go in as plain bytes, which lets a test send ones outside ASCII, such as 0x80.
        for (const auto& [n, v] : cabeceras) h.poner(n, {v.begin(), v.end()});
        auto l = motor->jugar_invocacion(etiqueta, std::move(comando), std::move(carga),
                                         std::nullopt, std::move(h));
        // Drains the engine before handing the call back, so tests check the result without
        // waiting.
        motor->vaciar();
        return l;
    }
    memoria::Llamado crudo(std::string_view etiqueta, std::string comando, std::string_view cuerpo,
                           const std::vector<std::pair<std::string, std::string>>& cabeceras) {
        // The body is copied, so the view need only last for this call.
        return con_cabeceras(etiqueta, std::move(comando),
                             armazon::CuerpoCrudo{{cuerpo.begin(), cuerpo.end()}}, cabeceras);
    }

    EstadoVisor& visor() { return app->estado<EstadoVisor>(); }

    // Empty until the service is asked; afterwards it holds the latest request.
    std::optional<bool> retenido;
    std::optional<std::string> fallo_panel;
};

}  // namespace tirk::prueba
