#pragma once

// The download manager's shared state, registered by the setup sequence and handed by type to
// the download commands, the web view's download hooks, the exit clean-up and the restart
// (which must not cut a download short); the page never sends it. Only the state and its
// records are here: the manager's constructor, which sweeps the partial files, and what runs
// the downloads are in descargas_gestor.hpp.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/bloqueo.hpp"
#include "comun/reloj.hpp"
#include "descargas/cliente_http.hpp"

namespace tirk {

// In this order of value: below Completada the entry is still active.
enum class EstadoDescarga : std::uint8_t { EnCola, Descargando, Completada, Fallida, Cancelada };

enum class MotivoDescarga : std::uint8_t {
    SinConexion,
    EnlaceCaducado,
    NoEncontrado,
    Servidor,
    DiscoLleno,
    SinPermiso,
    Desconocido
};

struct Descarga {
    std::string id;  // "d{numero}"
    std::string archivo;
    std::string nombre;
    std::optional<std::string> miniatura;
    std::optional<std::uint64_t> total;
    std::uint64_t recibidos = 0;
    EstadoDescarga estado = EstadoDescarga::EnCola;
    std::optional<MotivoDescarga> motivo;  // only when Fallida
    std::string url;                       // normalised
    // The target chosen by the download's task; absent until then.
    std::optional<std::filesystem::path> destino;
    // Shared with the running task, which stops when it sees it raised; a retry gets a new one.
    std::shared_ptr<std::atomic<bool>> cancelar = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t numero = 0;
};

// Queued or running.
[[nodiscard]] inline bool descarga_activa(const Descarga& d) noexcept {
    return d.estado == EstadoDescarga::EnCola || d.estado == EstadoDescarga::Descargando;
}

struct GestorDescargas {
    static constexpr std::string_view kNombreEstado = "tirk_lib::descargas::GestorDescargas";

    GestorDescargas() = default;
    // The program's manager: its start removes the partial files a killed run left in the
    // Downloads folder (retirar_parciales_huerfanos).
    explicit GestorDescargas(ClienteHttp cliente_,
                             std::function<std::filesystem::path()> ayudante_ = {});

    // In list order, which is also ascending `numero`.
    Bloqueo<std::vector<Descarga>> lista;
    std::atomic<std::uint64_t> contador{0};
    // Targets promised to downloads whose run has not ended: the managed ones and the web
    // view's own, so that neither takes the other's name. Compared component by component,
    // exactly.
    Bloqueo<std::set<std::filesystem::path>> reservados;
    // The web view's reservations by download address, to free each when its download ends.
    Bloqueo<std::multimap<std::string, std::filesystem::path>> reservas_webview;
    // Download folders whose partial files could not be marked, each told in the log once.
    Bloqueo<std::set<std::filesystem::path>> carpetas_sin_marca;
    // Milliseconds since `inicio` of the last broadcast that named each id.
    Bloqueo<std::map<std::string, std::uint64_t>> ultima_difusion;
    Instante inicio = reloj().monotono();
    // What every transfer of the manager is made with, and where it runs (transferir_archivo).
    ClienteHttp cliente;
    std::function<std::filesystem::path()> ayudante;
    // Raised once by the exit clean-up: no queued download starts any more, and every running
    // transfer stops at its next progress call, whatever its own cancel flag says. Without it
    // a cancelled task would hand its slot to a queued download nobody can stop, and the
    // process would wait for that transfer at its end.
    std::atomic<bool> cerrando{false};

    void cerrar() noexcept { cerrando.store(true); }
    [[nodiscard]] bool cerrado() const noexcept { return cerrando.load(); }
};

}  // namespace tirk
