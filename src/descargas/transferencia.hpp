#pragma once

// One HTTP GET streamed into a partial file and moved onto its target, made in this process: by
// a transfer process (transferencia_aparte.hpp), and by the program when none can start
// (transferir.hpp chooses). It knows nothing of the download list: what it learns on the way
// goes to the caller's callbacks, which run on the calling thread, inside the transfer. It
// blocks: callers run it on the blocking pool.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "descargas/cliente_http.hpp"
#include "descargas/gestor.hpp"

namespace tirk {

// How one transfer ended.
struct FinDescarga {
    enum class Tipo : std::uint8_t { Completada, Cancelada, Fallida };
    Tipo tipo = Tipo::Completada;
    MotivoDescarga motivo = MotivoDescarga::Desconocido;  // Fallida only

    [[nodiscard]] static FinDescarga completada() { return {}; }
    [[nodiscard]] static FinDescarga cancelada() { return {Tipo::Cancelada, {}}; }
    [[nodiscard]] static FinDescarga fallida(MotivoDescarga m) { return {Tipo::Fallida, m}; }
    friend bool operator==(const FinDescarga&, const FinDescarga&) = default;
};

struct EscuchaTransferencia {
    // Read for every piece and about once a second while nothing arrives; true stops the
    // transfer, which then ends cancelled.
    std::function<bool()> cancelar;
    // The final answer is a success; its announced body length, when it gave one.
    std::function<void(std::optional<std::uint64_t> largo)> al_responder;
    // After each piece is written: the bytes written so far.
    std::function<void(std::uint64_t recibidos)> al_recibir;
    // The caller reports failures itself, from the result's `error`: none is logged here.
    bool sin_registro = false;
    // The partial file must not exist yet: it is created here, exclusively, and a file already
    // at its name is left alone and fails the transfer. Otherwise the caller may have made it
    // (empty) itself, and it is emptied. Either way a link at the name is never followed.
    bool parcial_nuevo = false;
};

struct ResultadoTransferencia {
    FinDescarga fin;
    std::uint64_t recibidos = 0;
    // Where the file landed: the target, or the next free numbered name beside it when
    // something appeared at the target meanwhile. Completed transfers only.
    std::filesystem::path destino;
    // Failed runs: what went wrong, as the log line says it.
    std::string error;
    // This run made (or emptied) the partial file; when not, what is at its name is not ours
    // to delete.
    bool parcial_creado = false;
    // The partial file carries no mark (its file system keeps no user extended attributes), so
    // no start-up sweep will ever take it if this run is killed.
    bool parcial_sin_marca = false;

    friend bool operator==(const ResultadoTransferencia&, const ResultadoTransferencia&) = default;
};

// Fetches `url` into `parcial` and moves it onto `destino` without ever replacing a file.
// Follows up to 10 redirects; waits `cliente.conexion` to connect, then, for the answer, as long
// as `cliente.silencio_maximo` allows between two of its bytes (forever without one). Failures
// are logged with `etiqueta` under the downloads' log target (unless the listener asks not)
// and answered as an outcome with their text; the
// partial file of a failed or cancelled run stays for the caller to delete. The partial file is
// held locked (flock) from its making until the transfer returns, so that another instance's
// start-up sweep (retirar_parciales_huerfanos) tells it from one nobody writes any more.
[[nodiscard]] ResultadoTransferencia transferir_aqui(const ClienteHttp& cliente,
                                                     std::string_view etiqueta,
                                                     const std::string& url,
                                                     const std::filesystem::path& parcial,
                                                     const std::filesystem::path& destino,
                                                     const EscuchaTransferencia& escucha);

// The reason of a refused status: 401, 403, 410 enlace_caducado; 404 no_encontrado; 5xx
// servidor; any other desconocido.
[[nodiscard]] MotivoDescarga motivo_de_estado(long estado) noexcept;
// The reason of a file error: no permission, a read-only file system: sin_permiso; no space or
// quota: disco_lleno; anything else desconocido.
[[nodiscard]] MotivoDescarga motivo_de_error(const std::error_code& error) noexcept;
// "404 Not Found"; a status without a standard phrase: "599 <unknown status code>".
[[nodiscard]] std::string texto_estado(long estado);

// Moves the partial file onto the target, never over an existing file: when the target is
// taken, onto the next free "name (n).ext" beside it. A file system that cannot rename without
// replacing gets a hard link and the partial's removal instead, and one without hard links a
// copy into a new file, deleted again when it fails part-way. Answers where the file landed.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> mover_a_destino(
    const std::filesystem::path& parcial, const std::filesystem::path& destino);

}  // namespace tirk
