#pragma once

// The viewer: a window "visor" the panel's page opens over the others, destroyed by a thread of
// its own once it has stayed closed a while, and the files its page and the panel's offer for a
// drag out. Its shared state is registered at start-up by the quick-access panel.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "comun/bloqueo.hpp"
#include "comun/reloj.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

inline constexpr std::string_view kObjetivoVisor = "tirk_lib::visor_app";

// One file a page offers for a drag out.
struct Ofrecido {
    std::string id;  // 8-4-4-4-12 hexadecimal digits
    std::string nombre;
    std::string tipo;  // MIME type
    std::uint64_t tamano = 0;
};

// A pending drag-out promise, under a key of its own. No path of this program gives one a
// folder, so a delivery ends before anything is written.
struct PromesaArrastre {
    Ofrecido ofrecido;
    std::string nombre_archivo;  // the offer's name made safe
    std::string ventana_origen;
    std::optional<std::filesystem::path> carpeta;
};

struct EstadoVisor {
    static constexpr std::string_view kNombreEstado = "tirk_lib::visor_app::EstadoVisor";

    EstadoVisor() = default;

    // Shared by the panel and the viewer; each accepted offer replaces them all.
    Bloqueo<std::map<std::string, PromesaArrastre>> promesas;
    // When the viewer's page last said it was closed (monotonic); none while no close waits
    // for the release.
    Bloqueo<std::optional<Instante>> cerrado_en;
};

inline constexpr std::chrono::seconds kPeriodoLiberarVisor{30};
inline constexpr std::chrono::seconds kUmbralLiberarVisor{120};

// One pass of the release thread: destroys the viewer once its close is more than two minutes
// old. The check, the clearing and the destruction run as one main-thread step.
void pasada_liberar_visor(const armazon::App& app);
// That main-thread step: empties `cerrado_en` only while it still holds `leido` (no opening or
// later close came in between) and then destroys the window; true when it emptied it.
bool liberar_visor_en_principal(const armazon::App& app, Instante leido,
                                std::optional<armazon::Hecho>& destruir);
// The viewer-release thread's body: runs while the application lives.
void hilo_liberar_visor(const armazon::AppDebil& app);

}  // namespace tirk
