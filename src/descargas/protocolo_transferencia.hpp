#pragma once

// What the program and a transfer process (transferencia_aparte.hpp) say to each other over
// their socket pair, each message with its one writer and its one reader. A message is a tag
// byte and then its fields, each one its length in decimal, a colon and its bytes: paths travel
// as the bytes they are, whatever their encoding.
//   request   'Q' url parcial destino conexion_s certificados silencio_s|"" solo_https
//                 parcial_nuevo
//   cancel    'X', or any byte at all after the request
//   answered  'R' largo|""
//   received  'B' bytes written so far
//   outcome   'F' tipo motivo recibidos parcial_creado parcial_sin_marca destino error
// Both ends are always the same build; the readers' harness (fuzz/transferencia.cpp) and its
// seeds speak the same bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "descargas/cliente_http.hpp"
#include "descargas/transferencia.hpp"

namespace tirk {

// One transfer, as a transfer process is asked to make it.
struct PedidoTransferencia {
    std::string url;
    std::filesystem::path parcial;
    std::filesystem::path destino;
    ClienteHttp cliente;
    bool parcial_nuevo = false;  // EscuchaTransferencia::parcial_nuevo

    friend bool operator==(const PedidoTransferencia&, const PedidoTransferencia&) = default;
};

// The final answer is a success (EscuchaTransferencia::al_responder): its announced length,
// none when it gave none, or when what came does not read as one.
struct RespuestaTransferencia {
    std::optional<std::uint64_t> largo;
    friend bool operator==(const RespuestaTransferencia&, const RespuestaTransferencia&) = default;
};

// Bytes written so far (EscuchaTransferencia::al_recibir); none when what came does not read
// as a count.
struct AvanceTransferencia {
    std::optional<std::uint64_t> recibidos;
    friend bool operator==(const AvanceTransferencia&, const AvanceTransferencia&) = default;
};

// What a transfer process reports: progress, then the outcome, after which nothing may come.
using InformeTransferencia =
    std::variant<RespuestaTransferencia, AvanceTransferencia, ResultadoTransferencia>;

// The cancel the program sends once the request is out.
inline constexpr char kCancelarTransferencia = 'X';

// A reading of the message at the front of a buffer, which may hold less than one (Incompleto:
// wait for more) or more (what follows `largo` is the next message's).
enum class PasoLectura : std::uint8_t { Mensaje, Incompleto, Roto };
template <class Mensaje>
struct LecturaTransferencia {
    PasoLectura paso = PasoLectura::Incompleto;
    Mensaje mensaje{};      // Mensaje only
    std::size_t largo = 0;  // the message's bytes; Mensaje only
};

[[nodiscard]] std::string escribir_pedido(const PedidoTransferencia& pedido);
// Roto: another tag, a broken length, a number that does not read. A flag is yes only as "1".
[[nodiscard]] LecturaTransferencia<PedidoTransferencia> leer_pedido(std::string_view bufer);

[[nodiscard]] std::string escribir_informe(const InformeTransferencia& informe);
// Roto: another tag, a broken length, an outcome whose fields do not read (a progress number
// that does not read is none instead).
[[nodiscard]] LecturaTransferencia<InformeTransferencia> leer_informe(std::string_view bufer);

}  // namespace tirk
