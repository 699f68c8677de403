#pragma once

// The local-origin server: requests on the local origin are answered from the program's
// embedded assets, each stored as one brotli stream under its key ("/index.html").

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/armazon/tipos.hpp"

namespace tirk::armazon {

// The embedded assets as the program carries them.
struct RecursoServido;

class FuenteRecursos {
  public:
    virtual ~FuenteRecursos() = default;
    // The compressed bytes stored under a key; none when the key does not exist.
    [[nodiscard]] virtual std::optional<std::span<const std::uint8_t>> buscar(
        std::string_view clave) const = 0;
    // Answers one request of the local origin; by default `servir_recurso` over `buscar`.
    [[nodiscard]] virtual Res<RecursoServido> servir(std::string_view ruta) const;
};

struct RecursoServido {
    std::string clave;  // the key that was served
    std::string tipo;   // content type
    std::vector<std::uint8_t> cuerpo;
};

// Answers a request path (it may carry a query or fragment): the trailing "/" removed, percent
// escapes decoded, then the first key of: the path, path + ".html", path + "/index.html",
// "/index.html". The content type comes from the content where it has a signature, else from
// the extension. Fails only when not even "/index.html" exists or a stream is damaged.
[[nodiscard]] Res<RecursoServido> servir_recurso(const FuenteRecursos& fuente,
                                                 std::string_view ruta);

// The content type of a served file.
[[nodiscard]] std::string tipo_de_contenido(std::string_view clave,
                                            std::span<const std::uint8_t> contenido);

}  // namespace tirk::armazon
