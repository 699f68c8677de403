#pragma once

// The update task: outside a store package it asks the updater plug-in for a newer release at
// start and six hours after each attempt ends, lets the plug-in download, verify and install
// it, and after an install turns the tray's update item into a restart offer. Nobody is asked
// and nothing else announces it.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "comun/async.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

inline constexpr std::string_view kObjetivoActualizador = "tirk_lib::actualizador";
inline constexpr std::chrono::milliseconds kIntervaloActualizador = std::chrono::hours(6);

struct SinActualizacion {};
struct ActualizacionInstalada {
    std::string version;
};
struct FalloActualizacion {
    std::string texto;
};
using ResultadoActualizacion =
    std::variant<SinActualizacion, ActualizacionInstalada, FalloActualizacion>;

// One attempt against this endpoint: check, and with a newer release download and install it.
[[nodiscard]] ResultadoActualizacion revisar_actualizacion(const armazon::App& app,
                                                           std::string_view punto);

// "Reiniciar para actualizar a {v}" in the language, on the tray's update item, then enabled;
// the version is kept for "tirk_version" in every case.
void ofrecer_reinicio(const armazon::App& app, std::uint8_t idioma, const std::string& version);

// The task body: attempts on the blocking pool, the waits on `ejecutor`'s clock; it ends after
// an install's offer, or once the application is gone.
boost::asio::awaitable<void> tarea_actualizador(armazon::AppDebil debil, std::uint8_t idioma,
                                                std::string punto, Ejecutor& ejecutor);

// The setup step: the task on the process runtime, against the variant's endpoint.
void lanzar_tarea_actualizador(const armazon::App& app, std::uint8_t idioma);

}  // namespace tirk
