#pragma once

// The process logger: every record goes to the wrapped logger (the log file), and errors and
// warnings are also reported to the crash-report service, at most once an hour for the same
// target and message, never for the network and windowing layers or for crash reporting's
// own records, and only when the build has a destination.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "comun/bloqueo.hpp"
#include "comun/json.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "fallos/fallos.hpp"
#include "plataforma/armazon/tipos.hpp"

namespace tirk {

// Log targets of the HTTP client and its HTTP, TLS and HTTP/2 layers, and of the shell's
// window layer (GTK and GLib messages) and web-view layer (WebKit messages). What those
// layers log is their own noise, not the program's faults.
inline constexpr std::string_view kObjetivoHttp = "tirk_http";
inline constexpr std::string_view kObjetivoHttpProtocolo = "tirk_http::h1";
inline constexpr std::string_view kObjetivoHttpTls = "tirk_tls";
inline constexpr std::string_view kObjetivoHttp2 = "tirk_http::h2";
using armazon::kObjetivoVentana;
using armazon::kObjetivoVistaWeb;
inline constexpr std::string_view kObjetivoRastro = "tirk_lib::rastro_remoto";

// Targets never reported, compared as prefixes.
inline constexpr std::array<std::string_view, 8> kObjetivosSinInforme{
    kObjetivoHttp,    kObjetivoHttpProtocolo, kObjetivoHttpTls, kObjetivoHttp2,
    kObjetivoVentana, kObjetivoVistaWeb,      kObjetivoRastro,  kObjetivoPanic};

class RastroRemoto final : public log::Registrador {
  public:
    static constexpr auto kIntervalo = std::chrono::seconds(3600);
    static constexpr std::size_t kTopeRecientes = 500;

    // How a report leaves: address, "X-Sentry-Auth" value, event. The default spawns
    // `tarea_enviar_rastro`.
    using Enviar = std::function<void(std::string, std::string, json::Valor)>;

    // `reloj` null means the process clock.
    RastroRemoto(std::optional<ConfigSentry> destino, std::unique_ptr<log::Registrador> interno,
                 Enviar enviar = {}, const Reloj* reloj = nullptr);

    [[nodiscard]] bool habilitado(const log::Metadatos& metadatos) const override;
    void registrar(const log::Registro& registro) override;
    void vaciar() override;

    // Whether records of this target are never reported.
    [[nodiscard]] static bool objetivo_excluido(std::string_view objetivo) noexcept;

  private:
    std::optional<ConfigSentry> destino_;
    std::unique_ptr<log::Registrador> interno_;
    Enviar enviar_;
    const Reloj* reloj_;
    Bloqueo<std::map<std::string, Instante, std::less<>>> recientes_;
};

}  // namespace tirk
