#pragma once

// The plug-ins of the GTK back end, one file each (complemento_*.cpp), built by the factory of
// complementos_gtk.cpp. Declared here: those the program may reach beyond their common
// interface (see the notes on each), and the makers of the others.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/complementos.hpp"
#include "plataforma/gtk/estado_ventanas.hpp"

namespace tirk::gtk {

class MotorGtk;

// The error of a plug-in's call.
inline std::unexpected<std::string> rechazo(std::string texto) {
    return std::unexpected(std::move(texto));
}

// Single instance (complemento_instancia.cpp): the first process listens on a socket of the
// user's runtime folder; a later one hands its arguments over there and ends.
[[nodiscard]] std::shared_ptr<armazon::InstanciaUnica> crear_instancia_unica(
    MotorGtk& motor, armazon::AlSegundaInstancia manejador);
// Opener (complemento_abridor.cpp): addresses, files and folders in the desktop's programs.
[[nodiscard]] std::shared_ptr<armazon::Abridor> crear_abridor();
// Updater (complemento_actualizador.cpp): none on this back end; every search fails.
[[nodiscard]] std::shared_ptr<armazon::Actualizador> crear_actualizador_ausente();
// Global shortcuts (complemento_atajos.cpp), through keybinder on X11.
[[nodiscard]] std::shared_ptr<armazon::AtajosGlobales> crear_atajos_globales(
    armazon::AlAtajo manejador);

// Deep links (complemento_enlaces.cpp): the start links come from the command line (the arguments
// after the program path whose scheme is one of the configuration's desktop schemes).
class EnlacesGtk final : public armazon::EnlacesProfundosBase {
  public:
    explicit EnlacesGtk(std::vector<std::string> argumentos);
    armazon::Hecho iniciar(armazon::App& app) override;
    [[nodiscard]] const std::vector<std::string>& esquemas() const { return esquemas_; }

  private:
    std::vector<std::string> argumentos_;
    std::vector<std::string> esquemas_;
};

// The log plug-in. It installs nothing and opens nothing: the program opens its file with
// `armazon::abrir_registro_archivo` and installs its own process logger around it.
class RegistroGtk final : public armazon::ComplementoRegistro {
  public:
    explicit RegistroGtk(armazon::AjustesRegistro /*ajustes*/) {}
};

// Window state (complemento_estado_ventanas.cpp): restores a window when it is built and saves
// every window at exit.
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
