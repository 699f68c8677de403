#pragma once

// The report threads the process's end waits for (sentry.cpp), for the other senders of the
// crash-report module. Internal to the crash-report module.

#include <expected>
#include <functional>
#include <string>

namespace tirk::detalle {

// Starts `cuerpo` on a thread `nombre` that the exit's wait (cerrar_envios_de_fallos) waits for
// and joins, as it does the remote-trace threads: none is left running while the process tears
// down what it uses. Refused with `kEnviosCerrados` once the exit closed the reports, and with
// the system's text when the thread cannot start.
[[nodiscard]] std::expected<void, std::string> lanzar_hilo_de_envio(std::string nombre,
                                                                    std::function<void()> cuerpo);

}  // namespace tirk::detalle
