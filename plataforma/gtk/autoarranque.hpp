#pragma once

// Start at login on a Linux desktop: the XDG autostart entry "<identifier>.desktop" in
// $XDG_CONFIG_HOME/autostart. The desktop keeps what it acts on, so the program keeps nothing
// else: the Run value and the user's switch that the start-at-login logic reads from the
// registry are views of that file, and enabling writes it, disabling deletes it. What Linux has
// no place for (the policy values) stays in the registry file.

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/armazon/complementos.hpp"
#include "plataforma/gtk/glib.hpp"
#include "plataforma/sistema/registro.hpp"

namespace tirk::gtk {

// $XDG_CONFIG_HOME/autostart/<identificador>.desktop ($HOME/.config when the variable is unset,
// empty or relative, as the XDG base-directory rules have it).
[[nodiscard]] std::filesystem::path archivo_autoarranque(std::string_view identificador);

struct EntradaAutoarranque {
    bool nuestra = false;  // its Exec starts this program
    bool apagada = false;  // Hidden=true, or X-GNOME-Autostart-enabled=false
};
// None when there is no readable entry.
[[nodiscard]] std::optional<EntradaAutoarranque> leer_autoarranque(
    const std::filesystem::path& archivo, const std::filesystem::path& programa);
// Writes the entry whole, under a temporary name moved into place. A program whose path cannot
// stand bare in Exec is named through a link in `enlaces` (programa_para_exec).
armazon::Hecho escribir_autoarranque(const std::filesystem::path& archivo,
                                     const std::filesystem::path& programa, std::string_view nombre,
                                     const std::filesystem::path& enlaces);

// The running program's own file, as it was when the process started.
[[nodiscard]] std::filesystem::path programa_actual();

// The entry of the application's identifier, named with its product name.
class AlIniciarXdg final : public armazon::AlIniciarSesion {
  public:
    armazon::Hecho iniciar(armazon::App& app) override;
    armazon::Hecho activar() override;
    armazon::Hecho desactivar() override;
    armazon::Res<bool> activo() override;
    // Watches the entry's file: the desktop's settings change or delete it.
    void al_cambiar(std::function<void()> manejador) override;

  private:
    std::filesystem::path archivo_;
    std::filesystem::path enlaces_;
    std::string nombre_;
    ObjetoG<GFileMonitor> monitor_;
};

// The registry with the start-at-login entry of `nombre` read from the autostart file: the Run
// value exists while the file starts this program; its approval entry is 12 bytes beginning
// with 3 (off) when the desktop was told not to start it, else with 2.
class RegistroAutoarranque final : public sistema::Registro {
  public:
    RegistroAutoarranque(std::shared_ptr<sistema::Registro> base, std::string identificador,
                         std::string nombre);
    std::expected<void, std::string> crear_o_abrir(sistema::Raiz raiz,
                                                   std::string_view clave) override;
    std::expected<void, std::string> poner(sistema::Raiz raiz, std::string_view clave,
                                           std::string_view nombre,
                                           sistema::ValorRegistro valor) override;
    std::expected<void, std::string> borrar_valor(sistema::Raiz raiz, std::string_view clave,
                                                  std::string_view nombre) override;
    [[nodiscard]] std::expected<sistema::ValorRegistro, sistema::FalloLectura> leer(
        sistema::Raiz raiz, std::string_view clave, std::string_view nombre) const override;

  private:
    std::shared_ptr<sistema::Registro> base_;
    std::filesystem::path archivo_;
    std::string nombre_;
};

}  // namespace tirk::gtk
