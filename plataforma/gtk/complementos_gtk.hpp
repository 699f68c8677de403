#pragma once

// The plug-ins of the GTK back end, as the program may reach them beyond their common
// interface (see the notes on each).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comun/log.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/complementos.hpp"
#include "plataforma/gtk/estado_ventanas.hpp"

namespace tirk::gtk {

class MotorGtk;

// Deep links: the start links come from the command line (the arguments after the program
// path whose scheme is one of the configuration's desktop schemes).
class EnlacesGtk final : public armazon::EnlacesProfundosBase {
  public:
    explicit EnlacesGtk(std::vector<std::string> argumentos);
    armazon::Hecho iniciar(armazon::App& app) override;
    [[nodiscard]] const std::vector<std::string>& esquemas() const { return esquemas_; }

  private:
    std::vector<std::string> argumentos_;
    std::vector<std::string> esquemas_;
};

// The log plug-in. Its file logger is made for the program to install (wrapped in its own
// process logger) through `crear_registrador`; the plug-in itself installs nothing.
class RegistroGtk final : public armazon::ComplementoRegistro {
  public:
    explicit RegistroGtk(armazon::AjustesRegistro ajustes) : ajustes_(std::move(ajustes)) {}
    // Standard output and "<name>.log" in the application's log folder (created there).
    [[nodiscard]] armazon::Res<std::unique_ptr<log::Registrador>> crear_registrador(
        const armazon::App& app) const;
    [[nodiscard]] log::Filtro filtro() const;

  private:
    armazon::AjustesRegistro ajustes_;
};

// Window state: restores a window when it is built and saves every window at exit.
class EstadoVentanasGtk final : public armazon::EstadoVentanas,
                                public std::enable_shared_from_this<EstadoVentanasGtk> {
  public:
    explicit EstadoVentanasGtk(armazon::AjustesEstadoVentanas ajustes)
        : ajustes_(std::move(ajustes)) {}
    armazon::Hecho iniciar(armazon::App& app) override;
    void al_evento(armazon::App& app, const armazon::EventoEjecucion& evento) override;
    void al_crear_ventana(armazon::Ventana& ventana) override;
    armazon::Hecho guardar() override;

  private:
    [[nodiscard]] bool excluida(const std::string& etiqueta) const;
    void tomar(armazon::Ventana& ventana);

    armazon::AjustesEstadoVentanas ajustes_;
    // Weak: the application keeps its plug-ins.
    armazon::AppDebil app_;
    std::mutex mutex_;
    EstadosVentanas guardados_;  // as read at start, then as last seen
};

}  // namespace tirk::gtk
