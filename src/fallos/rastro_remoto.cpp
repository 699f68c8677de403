/*
 * Hands every record to the wrapped logger first, then lets errors and warnings through a row of
 * early returns: destination, level, target, recent repeats. What passes becomes an event for
 * `enviar_`. The map of recent keys is the state that calls share, and its lock is released before
 * the event is built and sent.
 */
#include "fallos/rastro_remoto.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "fallos/detalle_empaquetada.hpp"

namespace tirk {

RastroRemoto::RastroRemoto(std::optional<ConfigSentry> destino,
                           std::unique_ptr<log::Registrador> interno, Enviar enviar,
                           const Reloj* reloj)
    : destino_(std::move(destino)),
      interno_(std::move(interno)),
      enviar_(enviar ? std::move(enviar) : Enviar(&tarea_enviar_rastro)),
      reloj_(reloj) {}

bool RastroRemoto::habilitado(const log::Metadatos& metadatos) const {
    return interno_ && interno_->habilitado(metadatos);
}

void RastroRemoto::vaciar() {
    if (interno_) interno_->vaciar();
}

bool RastroRemoto::objetivo_excluido(std::string_view objetivo) noexcept {
    // By prefix, "tirk_http" also covers "tirk_http::h1" and a target such as "tirk_httpx".
    return std::any_of(kObjetivosSinInforme.begin(), kObjetivosSinInforme.end(),
                       [objetivo](std::string_view p) { return objetivo.starts_with(p); });
}

void RastroRemoto::registrar(const log::Registro& registro) {
    if (interno_) interno_->registrar(registro);
    if (!destino_) return;
    if (registro.nivel != log::Nivel::error && registro.nivel != log::Nivel::warn) return;
    if (objetivo_excluido(registro.objetivo)) return;

    // The key is never sent: a message cut raw keys it.
    const auto mensaje = recortar_utf8(registro.mensaje, kTopeMensajeRegistrado);
    std::string clave = fmt::format("{}|{}", registro.objetivo, mensaje);
    {
        auto recientes = recientes_.bloquear();
        if (!recientes) return;
        const auto ahora = (reloj_ != nullptr ? *reloj_ : reloj()).monotono();
        auto& mapa = recientes->valor();
        if (const auto hallada = mapa.find(clave); hallada != mapa.end()) {
            // A repeat at 3599 s is dropped, one at 3600 s goes out; drops leave the stored time
            // alone, so a steady repeat still reports hourly.
            if (hallada->second > ahora || ahora - hallada->second < kIntervalo) return;
        }
        // Checked before inserting, so the map can reach 501 keys; clearing forgets them all, and
        // their repeats may report early.
        if (mapa.size() > kTopeRecientes) mapa.clear();
        // Stored before the send, so a failed one also silences its repeats.
        mapa.insert_or_assign(std::move(clave), ahora);
    }

    const bool empaquetada = detalle::consultar_empaquetada();
    auto evento = armar_evento(registro.nivel, registro.mensaje, registro.objetivo, empaquetada,
                               reloj_ != nullptr ? *reloj_ : reloj());
    enviar_(destino_->url_store, cabecera_sentry(*destino_), std::move(evento));
}

}  // namespace tirk
