#pragma once

// The application context the shell starts from: configuration, package information,
// access control and the embedded assets. It is pure data, the same on every start.

#include <expected>
#include <memory>
#include <string>

#include "contexto/activos.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/recursos.hpp"

namespace tirk::contexto {

// The embedded assets as the shell's local-origin server reads them. Owns the assets record.
class FuenteActivos final : public armazon::FuenteRecursos {
  public:
    explicit FuenteActivos(Activos activos) : activos_(std::move(activos)) {}
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> buscar(
        std::string_view clave) const override;
    [[nodiscard]] const Activos& activos() const { return activos_; }

  private:
    Activos activos_;
};

// Builds the whole context from the assets record, which it takes over. Either answers a
// complete context or ends the calling thread with a fatal error.
[[nodiscard]] armazon::Contexto contexto_generado(Activos activos);

// Why the context thread gave no context. The run function stops with the fatal error
// "unable to create thread with 8MiB stack" for the first, and with one line on standard
// error and exit code 101 for the second.
enum class FalloContexto {
    SinHilo,      // the thread could not be started
    AlConstruir,  // a fatal error ended the thread (the hook has already seen it)
};

struct ErrorContexto {
    FalloContexto tipo;
    std::string detalle;
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
[[nodiscard]] std::expected<armazon::Contexto, ErrorContexto> contexto_en_hilo(Activos activos);

}  // namespace tirk::contexto
