#pragma once

// Toasts: their building, display and withdrawal through the system's notification service,
// the argument strings they carry, and the activation that turns a click back into a request
// for the action handler. The process-wide values of notifications live here too: the
// application identifier toasts are shown under, the action handler and whether the toast
// activator is registered; start-up writes each once, everything else only reads them.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "avisos/acciones_aviso.hpp"
#include "plataforma/sistema/avisos.hpp"

namespace tirk::armazon {
class App;
}

namespace tirk {

// Marks the argument strings as the program's own. Letters and digits only, so that form
// encoding leaves it as it is.
inline constexpr std::string_view kMarcaArgumentos = "tk7Zr2q";
// Longest argument string an activation takes.
inline constexpr std::size_t kArgumentosMaximo = 4096;
inline constexpr std::string_view kAvisosSinIniciar = "avisos sin iniciar";

// ---- Process-wide values ------------------------------------------------------------------------

// The identifier toasts are shown under; only the first call stores it.
void fijar_id_app_avisos(std::string id);
[[nodiscard]] std::optional<std::string> id_app_avisos();
void fijar_activador_registrado(bool registrado);
[[nodiscard]] bool activador_registrado();
// Whether toasts go out as a packaged program's (the system's package question).
[[nodiscard]] bool avisos_empaquetados();

// What a click asks for: open the main window (at a checked route), or a toast's button.
struct Abrir {
    std::optional<std::string> ruta;
    friend bool operator==(const Abrir&, const Abrir&) = default;
};
struct BotonPulsado {
    std::string aviso;  // the toast's id
    Contexto contexto;
    TipoAccion tipo = TipoAccion::leido;
    friend bool operator==(const BotonPulsado&, const BotonPulsado&) = default;
};
using ActivacionAviso = std::variant<Abrir, BotonPulsado>;
using ManejadorAcciones =
    std::function<void(ActivacionAviso activacion, std::optional<std::string> respuesta)>;
// Stores the action handler; only the first call stores it.
void fijar_manejador_acciones_aviso(ManejadorAcciones manejador);

// For tests: forgets every process-wide value, as at process start.
void olvidar_avisos_para_prueba();

// ---- Toasts -------------------------------------------------------------------------------------

// What to show in one toast.
struct DatosAviso {
    std::string titulo;
    std::string cuerpo;
    std::optional<std::string> id;    // Tag, and the id its buttons carry
    std::optional<std::string> ruta;  // checked route opened by a click on the body
    std::optional<Contexto> contexto;
    std::optional<TextosAcciones> textos;
};

[[nodiscard]] std::string escapar_xml(std::string_view texto);
// The argument string of one button: the whole context, so that a click needs no stored state.
[[nodiscard]] std::string argumentos_accion_toast(TipoAccion tipo, std::string_view id,
                                                  const Contexto& contexto);
// The toast as data, its XML included; `etiqueta` is the Tag it is shown with.
[[nodiscard]] sistema::Toast construir_toast(const DatosAviso& datos, std::string etiqueta);
// The XML of a toast, in one line, every value escaped.
[[nodiscard]] std::string xml_toast(const sistema::Toast& toast);

// The service toasts go through, or "avisos sin iniciar" before start-up stored the identifier
// of an unpackaged process.
[[nodiscard]] std::expected<std::shared_ptr<sistema::ServicioAvisos>, std::string>
notificador_avisos(const armazon::App& app);
// Shows one silent toast. The calling thread never waits for the service: `al_terminar`, when
// given, gets the outcome once it is known (a failure before anything was sent at once). A
// failed show is logged.
void mostrar_toast(const armazon::App& app, const DatosAviso& datos,
                   sistema::AlTerminarAviso al_terminar = {});
// Withdraws the toast a queued action came from; failures are logged.
void retirar_aviso(const armazon::App& app, const Entrada& entrada);
// Withdraws every toast of a conversation (or of a thread, with a root); ids that are not UUID
// texts count as not given, and with neither nothing happens. Failures are logged.
void retirar_avisos_conversacion(const armazon::App& app, const std::optional<std::string>& canal,
                                 const std::optional<std::string>& raiz);

// ---- Page commands -----------------------------------------------------------------------------

// "tirk_notificar": a silent toast at a checked route; an unusable action context gives a toast
// without buttons and a warning, never an error. The answer is the show's outcome, handed to
// `responder` once the service has answered.
void tirk_notificar(const armazon::App& app, std::string_view titulo, std::string_view cuerpo,
                    std::string_view destino, const std::optional<json::Valor>& accion,
                    sistema::AlTerminarAviso responder);
// "tirk_permiso_notificaciones": "concedido" or "denegado", or the service's error text, handed
// to `responder` once known.
using RespuestaPermiso = std::function<void(std::expected<std::string, std::string>)>;
void tirk_permiso_notificaciones(const armazon::App& app, RespuestaPermiso responder);

// ---- Activation ---------------------------------------------------------------------------------

// A click as the system reports it: checks the argument string whole and hands the request to
// the action handler on the calling thread, or logs the refusal.
void al_activar_aviso(std::string_view argumentos,
                      const std::vector<std::pair<std::string, std::string>>& entradas);
// The in-process handler of a toast's clicks, used while the activator is not registered.
void activado_en_proceso(const std::optional<sistema::ActivacionToast>& activacion);

}  // namespace tirk
