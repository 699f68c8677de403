#pragma once

// Inside of the application object, shared by the shell's own sources. Not for the program:
// it talks to App, Ventana, Menu and Bandeja.

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/motor.hpp"

namespace tirk::armazon::detalle {

// Log target of the application object.
inline constexpr std::string_view kObjetivoApp = "tirk_shell::app";

// Event names a page may listen to and the program may emit: letters, digits, "-", "/", ":" and
// "_".
[[nodiscard]] bool nombre_de_evento_valido(std::string_view nombre);
[[nodiscard]] Hecho evento_invalido(std::string_view nombre);

struct NodoMenu {
    TipoElemento tipo = TipoElemento::Normal;
    std::string id;
    std::string texto;
    bool activo = true;
    bool marcado = false;
    std::optional<Acelerador> acelerador;
    std::optional<Predefinido> predefinido;
    std::optional<std::string> version;
    std::vector<std::shared_ptr<NodoMenu>> hijos;
    // The application showing this node, if any: changes are redrawn through it.
    std::weak_ptr<Nucleo> app;
};

// Every menu node shares this lock: menus are small and rarely touched.
std::mutex& mutex_menus();

// Marks a tree as shown by an application (its changes are redrawn from then on).
void enlazar_menu(const std::shared_ptr<NodoMenu>& raiz, const std::shared_ptr<Nucleo>& nucleo);

// Redraws a node on the main thread; a caller elsewhere waits.
Hecho notificar_menu(const std::shared_ptr<NodoMenu>& nodo);

struct DatosVentana {
    IdVentana id = 0;
    std::string etiqueta;
    AlCargarPagina al_cargar;
    AlNavegar al_navegar;
    AlVentanaNueva al_ventana_nueva;
    AlCambiarTitulo al_titulo;
    AlDescargar al_descargar;
    std::vector<AlEventoVentana> al_evento;
    std::vector<AlFalloProceso> al_fallo;
    // Page listeners: event name -> listener ids, each with the document that gave it (its ids
    // are its own: the next document counts from 1 again). Kept until another document speaks.
    struct Oyente {
        std::uint32_t id;
        std::uint64_t documento;
        bool operator==(const Oyente&) const = default;
    };
    std::map<std::string, std::vector<Oyente>, std::less<>> oyentes;
    // The document that speaks for the page now (LlamadaPagina::documento).
    std::uint64_t documento = 0;
    // From the window's creation, and from each page's start, until that page has loaded.
    // Under the same lock as the listeners.
    bool cargando = true;
};

struct DatosBandeja {
    IdBandeja id = 0;
    DescripcionBandeja descripcion;
    AlEventoMenu al_menu;
    AlEventoBandeja al_icono;
};

struct Nucleo : Receptor, std::enable_shared_from_this<Nucleo> {
    std::shared_ptr<Motor> motor;
    Contexto contexto;
    std::unique_ptr<ControlAcceso> acceso;
    CarpetasBase carpetas;
    std::shared_ptr<sistema::Sistema> sistema;
    ManejadorInvocacion manejador_invocacion;
    GanchoPreparar preparar;
    ManejadorEjecucion manejador_ejecucion;

    // Plug-ins and menu handlers: added from any thread, read on the main thread.
    mutable std::mutex mutex_complementos;
    std::vector<std::shared_ptr<Complemento>> complementos;
    std::vector<AlEventoMenu> al_menu;

    mutable std::shared_mutex mutex_estados;
    std::unordered_map<std::type_index, std::shared_ptr<void>> estados;

    // Windows and trays, by id; labels map to the live window.
    mutable std::recursive_mutex mutex_ventanas;
    std::map<IdVentana, std::shared_ptr<DatosVentana>> ventanas;
    std::map<std::string, IdVentana, std::less<>> por_etiqueta;
    std::map<IdBandeja, std::shared_ptr<DatosBandeja>> bandejas;
    std::optional<Menu> menu_app;

    std::atomic<bool> listo{false};
    std::atomic<bool> saliendo{false};

    // Receptor.
    void al_listo() override;
    void al_pedir_salida(std::optional<int> codigo) override;
    void al_evento_ventana(IdVentana id, const EventoVentana& evento) override;
    void al_cargar_pagina(IdVentana id, const CargaPagina& carga) override;
    void al_documento(IdVentana id, std::uint64_t documento) override;
    bool al_navegar(IdVentana id, const std::string& direccion, Gesto gesto) override;
    bool al_ventana_nueva(IdVentana id, const std::string& direccion, Gesto gesto) override;
    void al_cambiar_titulo(IdVentana id, const std::string& titulo) override;
    bool al_descargar(IdVentana id, EventoDescarga& evento) override;
    void al_fallar_proceso(IdVentana id, const FalloProceso& fallo) override;
    void al_invocar(LlamadaPagina llamada) override;
    void al_elegir_menu(const EventoMenu& evento) override;
    void al_evento_bandeja(IdBandeja id, const EventoBandeja& evento) override;
    Res<RecursoServido> servir_local(const std::string& ruta) override;

    [[nodiscard]] std::shared_ptr<DatosVentana> datos(IdVentana id) const;
    [[nodiscard]] App app() { return App(shared_from_this()); }
    // Delivers a run event to the plug-ins, then to the program's handler.
    void evento_ejecucion(const EventoEjecucion& evento);
    // The exit path shared by App::salir, the last window and the system's request.
    void pedir_salida(std::optional<int> codigo);

  private:
    // The back end's report of the destruction (evento_ventana::Destruida) is its only caller.
    void ventana_destruida(IdVentana id);

    // The commands the shell answers itself, by name: al_invocar hands one to its handler once
    // the grants let the caller call it, and the program never hears of it.
    struct OrdenPropia {
        std::string_view nombre;
        void (Nucleo::*manejar)(Invocacion& inv, DatosVentana& ventana, std::uint64_t documento);
    };
    static const std::array<OrdenPropia, 4> kOrdenesPropias;
    void escuchar(Invocacion& inv, DatosVentana& ventana, std::uint64_t documento);
    void dejar_de_escuchar(Invocacion& inv, DatosVentana& ventana, std::uint64_t documento);
    void arrastrar(Invocacion& inv, DatosVentana& ventana, std::uint64_t documento);
    void alternar_maximizado(Invocacion& inv, DatosVentana& ventana, std::uint64_t documento);
};

}  // namespace tirk::armazon::detalle
