#pragma once

// The tray icon (a status-notifier item on Linux) with its menu.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plataforma/armazon/menu.hpp"
#include "plataforma/armazon/tipos.hpp"

namespace tirk::armazon {

class App;

namespace detalle {
struct Nucleo;
}

enum class TipoEventoBandeja { Clic, DobleClic, Entrar, Mover, Salir };
enum class BotonRaton { Izquierdo, Derecho, Central };
enum class EstadoBoton { Abajo, Arriba };

struct EventoBandeja {
    TipoEventoBandeja tipo = TipoEventoBandeja::Clic;
    BotonRaton boton = BotonRaton::Izquierdo;
    EstadoBoton estado = EstadoBoton::Arriba;
    std::string id;               // the tray icon's id
    PosicionLogica posicion;      // the pointer's, when the platform says
    RectanguloLogico rectangulo;  // the icon's
};

using AlEventoMenu = std::function<void(App&, const EventoMenu&)>;
using AlEventoBandeja = std::function<void(App&, const EventoBandeja&)>;

struct DescripcionBandeja {
    std::string id;
    std::optional<std::string> tooltip;
    std::optional<Menu> menu;
    bool menu_con_clic_izquierdo = true;
    std::optional<Imagen> icono;
};

class Bandeja {
  public:
    Bandeja(std::shared_ptr<detalle::Nucleo> nucleo, IdBandeja id_interno, std::string id);

    [[nodiscard]] const std::string& id() const { return id_; }
    [[nodiscard]] IdBandeja id_interno() const { return id_interno_; }

    Hecho fijar_tooltip(std::optional<std::string> texto);
    Hecho fijar_menu(std::optional<Menu> menu);
    Hecho fijar_menu_con_clic_izquierdo(bool si);
    Hecho fijar_icono(Imagen icono);
    [[nodiscard]] std::optional<Menu> menu() const;
    // The icon's rectangle on the screen; none when the platform does not say.
    [[nodiscard]] Res<std::optional<RectanguloLogico>> rectangulo() const;

  private:
    std::shared_ptr<detalle::Nucleo> nucleo_;
    IdBandeja id_interno_;
    std::string id_;
};

class ConstructorBandeja {
  public:
    explicit ConstructorBandeja(std::string id);

    ConstructorBandeja& tooltip(std::string texto);
    ConstructorBandeja& menu(Menu menu);
    ConstructorBandeja& menu_con_clic_izquierdo(bool si);
    ConstructorBandeja& icono(Imagen icono);
    // The tray's handlers. Menu events also reach every handler of App::al_evento_menu.
    ConstructorBandeja& al_evento_menu(AlEventoMenu manejador);
    ConstructorBandeja& al_evento_icono(AlEventoBandeja manejador);

    [[nodiscard]] Res<Bandeja> construir(const App& app);

  private:
    DescripcionBandeja descripcion_;
    AlEventoMenu al_menu_;
    AlEventoBandeja al_icono_;
};

}  // namespace tirk::armazon
