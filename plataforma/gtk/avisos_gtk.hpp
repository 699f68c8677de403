#pragma once

// Toasts on the desktop's notification service (org.freedesktop.Notifications on the session
// bus, through GDBus), and the activation server that serves the clicks of the toasts shown
// without an in-process handler on a thread of its own. Both use the one shared session-bus
// connection: some servers send their signals only to the connection that called Notify.

#include <memory>
#include <optional>
#include <string>

#include "plataforma/sistema/avisos.hpp"

namespace tirk::gtk {

class ServicioAvisosDBus final : public sistema::ServicioAvisos {
  public:
    // Takes the session bus and subscribes to the service's signals on the calling thread's
    // default main context, where the clicks of in-process toasts are then delivered. Without a
    // bus, every show fails with the bus's error. `icono` goes with every toast: an icon name
    // of the desktop's theme, or a file's URI (empty: none).
    explicit ServicioAvisosDBus(std::string icono = {});
    ~ServicioAvisosDBus() override;
    ServicioAvisosDBus(const ServicioAvisosDBus&) = delete;
    ServicioAvisosDBus& operator=(const ServicioAvisosDBus&) = delete;

    std::expected<void, std::string> cargar(const std::string& xml) override;
    // Never waits for the service: every outcome arrives on the calling thread's default main
    // context once the service has answered (or the call has timed out).
    void mostrar(const std::optional<std::string>& id_app, sistema::Toast toast,
                 sistema::ManejadorToast en_proceso, sistema::AlTerminarAviso al_terminar) override;
    void retirar(const std::string& etiqueta, const std::string& grupo,
                 const std::optional<std::string>& id_app,
                 sistema::AlTerminarAviso al_terminar) override;
    void retirar_grupo(const std::string& grupo, const std::optional<std::string>& id_app,
                       sistema::AlTerminarAviso al_terminar) override;
    void habilitados(sistema::AlSaberHabilitados al_saber) override;
    std::expected<void, std::string> fijar_app_user_model_id(const std::string& id) override;

    struct Estado;

  private:
    friend class ServidorActivacionDBus;
    std::shared_ptr<Estado> estado_;
};

class ServidorActivacionDBus final : public sistema::ServidorActivacion {
  public:
    explicit ServidorActivacionDBus(const ServicioAvisosDBus& avisos);
    ~ServidorActivacionDBus() override;
    ServidorActivacionDBus(const ServidorActivacionDBus&) = delete;
    ServidorActivacionDBus& operator=(const ServidorActivacionDBus&) = delete;

    // Takes the session bus and gives the calling thread a main context of its own.
    std::expected<void, std::string> preparar(const sistema::ClaseActivador& clase) override;
    // Subscribes to the service's clicks and replies on that context.
    std::expected<void, std::string> suscribir(sistema::ManejadorToast manejador) override;
    [[noreturn]] void atender() override;

  private:
    struct Hilo;
    std::shared_ptr<ServicioAvisosDBus::Estado> avisos_;
    std::unique_ptr<Hilo> hilo_;
};

}  // namespace tirk::gtk
