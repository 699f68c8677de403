#pragma once

// The notification start-up: the process's notification identity and action handler, then the
// toast activator. The activator is served from a thread of its own, "tirk-activador", which
// the system's activation server prepares and subscribes; the clicks of the toasts shown once
// it is registered arrive on that thread, those of earlier toasts on their in-process handler.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avisos/acciones_app.hpp"
#include "plataforma/sistema/sistema.hpp"

namespace tirk::armazon {
class App;
}

namespace tirk {

inline constexpr std::string_view kHiloActivador = "tirk-activador";
// How long start-up waits for the activator's thread, from the thread's start.
inline constexpr std::chrono::milliseconds kEsperaActivador{5000};
inline constexpr std::string_view kIdAppLanzamiento = "chat.tirk.cliente.desktop";
inline constexpr std::string_view kIdAppDesarrollo = "chat.tirk.cliente.desktop.dev";

// The activator's class identifier for an application identifier, in or outside a package;
// none when that variant has no activator.
[[nodiscard]] std::optional<std::string_view> clsid_activador(std::string_view identificador,
                                                              bool empaquetada);
// Parses "8-4-4-4-12" hexadecimal digits.
[[nodiscard]] std::optional<sistema::ClaseActivador> leer_clsid(std::string_view texto);

// One registry value the activator needs, under the current user, as text.
struct FilaActivador {
    std::string clave;
    std::string nombre;  // "" is the key's default value
    std::string datos;
    friend bool operator==(const FilaActivador&, const FilaActivador&) = default;
};
// The four values, in the order they are written.
[[nodiscard]] std::vector<FilaActivador> filas_activador(std::string_view clsid,
                                                         std::string_view app_user_model_id,
                                                         std::string_view ejecutable);

// Stores the identifier and an action handler bound to the application (the first call wins)
// and tells the notification service the identifier. Where the system has no such setting,
// the failure is a warning. A record with a member missing is refused before anything is stored.
[[nodiscard]] armazon::Hecho preparar_avisos(std::string_view identificador,
                                             const armazon::App& app, VentanaAvisos ventana);
// Registers the activator for the identifier's variant, through the facilities `preparar_avisos`
// was given, or those of `sistema`. Waits at most `kEsperaActivador`; every outcome is logged.
void registrar_activador(std::string_view identificador, std::string_view app_user_model_id,
                         bool empaquetada);
void registrar_activador(const std::shared_ptr<sistema::Sistema>& sistema,
                         std::string_view identificador, std::string_view app_user_model_id,
                         bool empaquetada);

}  // namespace tirk
