#pragma once

// What the fatal-error hook (gancho.cpp) and its fatal-signal path (senal.cpp) share. Every
// function here that the signal path calls from its handler is safe there. Internal to the
// crash-report module.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tirk::detalle {

inline constexpr int kMaxMarcos = 64;
inline constexpr std::string_view kSinNombre = "sin nombre";

// Set by the first fatal error of the process, on either path.
extern std::atomic<bool> ya_hubo_fallo;

// The folder of the pending report and its paths, prepared as C strings for the signal
// handler.
struct RutasInforme {
    std::filesystem::path carpeta;
    std::string carpeta_c;
    std::string archivo_c;
    std::string temporal_c;
};

[[nodiscard]] const RutasInforme* crear_rutas(const std::filesystem::path& carpeta);
// The folder setup stored (`fijar_carpeta_de_fallos`); null before.
[[nodiscard]] const RutasInforme* rutas_fijadas() noexcept;
// Where a report goes before setup stored its folder: the roaming data folder joined with the
// app id (on Windows, $APPDATA/<app id> first); none when nothing is known.
[[nodiscard]] std::optional<std::filesystem::path> carpeta_de_respaldo();

// Whether the hook has already saved, or tried to save, the report of this signal on this
// thread: the SIGABRT that std::terminate raises right after the hook (`por_abort`), or a
// fault inside the hook itself.
[[nodiscard]] bool gancho_ya_informo(bool por_abort) noexcept;

// The report's message of the fatal error the hook is handling on the calling thread, from
// before the hook logs it until its report is saved; empty otherwise. The signal path reads it
// so that a fault while the hook logs (a broken logger) or saves still reports that error
// rather than only the signal.
[[nodiscard]] std::string_view mensaje_del_gancho() noexcept;

// Prepares what the signal handler needs and puts it in front of the handlers installed now
// for SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL and SIGTRAP.
void preparar_senales();

}  // namespace tirk::detalle
