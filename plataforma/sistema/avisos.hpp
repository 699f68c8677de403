#pragma once

// The system's notification service: shows a toast, withdraws toasts from the notification
// history by tag and group, and tells whether notifications are switched on for the program.
// A toast comes as data (what each back end needs to draw it) together with the XML the
// program builds from the same data, so that a back end that takes the XML has it whole.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tirk::sistema {

struct BotonAviso {
    std::string contenido;             // the label
    std::string argumentos;            // the form-encoded string handed back on a click
    std::optional<std::string> ayuda;  // tooltip
    bool con_respuesta = false;        // sends the reply box's text
};

// A click on a toast or one of its buttons: the clicked thing's argument string and the
// values typed into the toast's inputs, by name.
struct ActivacionToast {
    std::string argumentos;
    std::vector<std::pair<std::string, std::string>> entradas;
};

// Called on the thread that delivers the click; without an argument object when the system
// gave none.
using ManejadorToast = std::function<void(const std::optional<ActivacionToast>&)>;

struct Toast {
    std::string titulo;
    std::string cuerpo;
    std::string lanzamiento;  // the argument string of a click on the body
    // What a click on the body does, in the user's language: a service that draws the body's
    // action as a button shows this on it.
    std::string abrir;
    std::vector<BotonAviso> botones;
    std::optional<std::string>
        marcador_respuesta;            // placeholder of the reply box, when there is one
    std::string etiqueta;              // Tag
    std::optional<std::string> grupo;  // Group
    std::string xml;
};

// The outcome of a show or a withdrawal: handed over once, when the service has answered. A
// back end that talks to a service over a bus never waits for it on the calling thread: the
// outcome then arrives on the main loop (or on the calling thread's own loop, when it runs
// one); a back end with nothing to wait for hands it over before the call returns.
using AlTerminarAviso = std::function<void(std::expected<void, std::string>)>;
using AlSaberHabilitados = std::function<void(std::expected<bool, std::string>)>;

class ServicioAvisos {
  public:
    virtual ~ServicioAvisos() = default;
    // Parses the XML as the service would; the error is the system's text.
    virtual std::expected<void, std::string> cargar(const std::string& xml) = 0;
    // Shows the toast under the application identifier (none: the package's own identity).
    // `en_proceso`, when given, receives the toast's clicks inside this process.
    virtual void mostrar(const std::optional<std::string>& id_app, Toast toast,
                         ManejadorToast en_proceso, AlTerminarAviso al_terminar) = 0;
    // Withdraws the toast of this tag and group from the history, a toast still on its way to
    // the service included.
    virtual void retirar(const std::string& etiqueta, const std::string& grupo,
                         const std::optional<std::string>& id_app, AlTerminarAviso al_terminar) = 0;
    // Withdraws every toast of the group.
    virtual void retirar_grupo(const std::string& grupo, const std::optional<std::string>& id_app,
                               AlTerminarAviso al_terminar) = 0;
    // Whether the service lets the program's toasts through (a packaged program asks this).
    virtual void habilitados(AlSaberHabilitados al_saber) = 0;
    // The process's own application identifier, under which the service files its toasts.
    virtual std::expected<void, std::string> fijar_app_user_model_id(const std::string& id) = 0;
};

// The class identifier of the toast activator, as 16 bytes in text order.
using ClaseActivador = std::array<std::uint8_t, 16>;

// Where the clicks of toasts shown without an in-process handler arrive: a thread of its own
// prepares itself, subscribes, then serves them for the life of the process. Each stage
// answers success or the system's error text.
class ServidorActivacion {
  public:
    virtual ~ServidorActivacion() = default;
    // Makes the calling thread ready to serve the class.
    virtual std::expected<void, std::string> preparar(const ClaseActivador& clase) = 0;
    // From now on `manejador` gets those clicks, on the thread that calls `atender`.
    virtual std::expected<void, std::string> suscribir(ManejadorToast manejador) = 0;
    // Serves the clicks; never returns.
    [[noreturn]] virtual void atender() = 0;
};

}  // namespace tirk::sistema
