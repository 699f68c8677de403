// "tirk_reiniciar": the page restarts the program to apply an installed update, leaving in
// "reanudar.json" where it was and whether the main window comes back shown.

#include <fmt/core.h>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/propios.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "contrato/errores.hpp"
#include "contrato/rutas.hpp"
#include "descargas/gestor.hpp"
#include "programa/comandos_programa.hpp"
#include "programa/reanudar.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivo = "tirk_lib";
// In milliseconds, ten minutes. `leer_reanudar` drops a record whose limit lies more than 660'000
// ahead of its own clock, so this must stay below that: the 60'000 between them absorb a clock set
// back before the next start.
constexpr std::uint64_t kVigenciaReanudar = 600'000;

// Queued or running downloads; a poisoned list counts as busy.
bool hay_descargas_activas(GestorDescargas& gestor) {
    auto lista = gestor.lista.bloquear();
    if (!lista) return true;
    for (const auto& d : **lista) {
        if (descarga_activa(d)) return true;
    }
    return false;
}

void rechazar(armazon::Respondedor& respuesta, std::string_view codigo) {
    log::info(kObjetivo, "reinicio: no ahora ({})", codigo);
    respuesta.rechazar(std::string(codigo));
}

struct ArgsReiniciar {
    std::optional<std::string> motivo;
    std::optional<bool> visible;
    std::optional<bool> foco;
    std::optional<std::string> ruta;
};
const Argumentos<ArgsReiniciar> kArgsReiniciar{
    {"motivo", &ArgsReiniciar::motivo},
    {"visible", &ArgsReiniciar::visible},
    {"foco", &ArgsReiniciar::foco},
    {"ruta", &ArgsReiniciar::ruta},
};

}  // namespace

// The refusals for an unknown reason or busy downloads come before the record is written, so
// neither leaves a "reanudar.json" behind.
void comando_reiniciar(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    const auto app = inv.app();
    auto* gestor = app.intentar_estado<GestorDescargas>();
    if (gestor == nullptr) {
        respuesta.rechazar(estado_no_gestionado(inv.comando(), "gestor"));
        return;
    }
    auto args = kArgsReiniciar.leer(inv);
    if (!args) return;
    const auto& [motivo, visible, foco, ruta] = *args;

    // An absent reason compares unequal to "auto" and passes the next check too, so it is treated
    // like "manual".
    const bool automatico = motivo == "auto";
    if (!automatico && motivo && *motivo != "manual") {
        rechazar(respuesta, error_pagina::kMotivoDesconocido);
        return;
    }
    // The page's own decision waits for the downloads; the user's does not.
    if (automatico && hay_descargas_activas(*gestor)) {
        rechazar(respuesta, error_pagina::kOcupada);
        return;
    }

    // An automatic restart writes a record even without a route, to carry `visible` and `foco`; a
    // manual one without a route writes nothing.
    if (automatico || ruta) {
        Reanudar r;
        if (ruta) {
            // A route that fails validation is dropped, not refused: the record then holds a null
            // "ruta".
            if (auto valida = validar_ruta_chat(*ruta)) r.ruta = std::move(*valida);
        }
        r.visible = visible.value_or(true);
        // Focus follows visibility when not given and can't outlive it: visible=false with
        // foco=true gives false, the same rule the reader applies.
        r.foco = foco.value_or(r.visible) && r.visible;
        r.hasta = reloj().unix_ms() + kVigenciaReanudar;
        auto carpeta = app.carpeta_datos();
        // A missing data folder and a failed write end in the same error, handled once below.
        auto escrito = carpeta ? escribir_reanudar(*carpeta, r)
                               : std::expected<void, std::string>(std::unexpect, carpeta.error());
        if (!escrito) {
            log::warn(kObjetivo, "reinicio: no se pudo guardar adónde volver: {}", escrito.error());
            // Only the automatic restart is called off here; one the user asked for goes ahead
            // without its place saved.
            if (automatico) {
                respuesta.rechazar(std::string(error_pagina::kNoSeGuardo));
                return;
            }
        }
    }

    log::info(kObjetivo, "reinicio: {} para aplicar la actualización",
              automatico ? "solo" : "a mano");
    // Comes last because the next start reads the record from disk.
    app.reiniciar();
}

}  // namespace tirk
