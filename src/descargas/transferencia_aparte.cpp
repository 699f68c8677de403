#include "descargas/transferencia_aparte.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "comun/archivo.hpp"
#include "comun/log.hpp"
#include "descargas/compartido.hpp"
#include "descargas/protocolo_transferencia.hpp"

extern char** environ;

namespace tirk {

namespace {

// How often the caller's cancel is read while the other process is quiet.
constexpr int kIntervaloCancelarMs = 250;

class Hijo {
  public:
    Hijo() = default;
    Hijo(const Hijo&) = delete;
    Hijo& operator=(const Hijo&) = delete;
    ~Hijo() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0) esperar(true);
    }

    // Starts `programa`, its standard input and output on one end of a socket pair; nothing
    // else of this process is open in it.
    std::optional<std::string> lanzar(const std::filesystem::path& programa) {
        std::array<int, 2> par{-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par.data()) != 0) {
            return std::string("socketpair: ") + std::strerror(errno);
        }
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_adddup2(&acciones, par[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&acciones, par[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&acciones, STDERR_FILENO + 1);
        std::string ruta = programa.string();
        std::array<char*, 2> argumentos{ruta.data(), nullptr};
        // The calling thread may block signals (a worker's) that the new process must not.
        posix_spawnattr_t atributos;
        posix_spawnattr_init(&atributos);
        sigset_t ninguna;
        sigemptyset(&ninguna);
        posix_spawnattr_setsigmask(&atributos, &ninguna);
        posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK);
        const int r =
            ::posix_spawn(&pid_, ruta.c_str(), &acciones, &atributos, argumentos.data(), environ);
        posix_spawnattr_destroy(&atributos);
        posix_spawn_file_actions_destroy(&acciones);
        ::close(par[1]);
        fd_ = par[0];
        if (r != 0) {
            pid_ = -1;
            return programa.filename().string() + ": " + std::strerror(r);
        }
        return std::nullopt;
    }

    [[nodiscard]] int fd() const { return fd_; }

    // Reaps the process; `matar` ends it first. Answers how it ended, for a failure's text.
    std::string esperar(bool matar) {
        if (pid_ <= 0) return {};
        if (matar) ::kill(pid_, SIGKILL);
        int estado = 0;
        while (::waitpid(pid_, &estado, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        if (WIFSIGNALED(estado)) return "señal " + std::to_string(WTERMSIG(estado));
        return "código " + std::to_string(WEXITSTATUS(estado));
    }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

}  // namespace

std::expected<ResultadoTransferencia, std::string> transferir_aparte(
    const std::filesystem::path& programa, const ClienteHttp& cliente, std::string_view etiqueta,
    const std::string& url, const std::filesystem::path& parcial,
    const std::filesystem::path& destino, const EscuchaTransferencia& escucha) {
    auto registrar = [&](ResultadoTransferencia resultado) {
        if (!escucha.sin_registro && resultado.fin.tipo == FinDescarga::Tipo::Fallida) {
            log::warn(kObjetivoDescargasGestor, "descarga {}: {}", etiqueta, resultado.error);
        }
        return resultado;
    };
    // Once asked, the other process may have made the partial file at any moment, its first
    // report included: an end without an outcome says nothing of it, so whatever it may have
    // made goes here, with the process already reaped. What was at the name before the request
    // and the transfer would have refused (anything, for a new one; a link, always) stays.
    bool ajeno = false;
    auto fallar = [&](std::string error) {
        ResultadoTransferencia r;
        r.fin = FinDescarga::fallida(MotivoDescarga::Desconocido);
        r.error = std::move(error);
        if (!ajeno) {
            std::error_code e;
            std::filesystem::remove(parcial, e);
            if (e) {
                log::warn(kObjetivoDescargasGestor, "no se pudo borrar el parcial: {}",
                          e.message());
                r.parcial_creado = true;
            }
        }
        return registrar(std::move(r));
    };

    Hijo hijo;
    if (auto error = hijo.lanzar(programa)) return std::unexpected(std::move(*error));
    {
        std::error_code e;
        const auto antes = std::filesystem::symlink_status(parcial, e);
        ajeno = !e && std::filesystem::exists(antes) &&
                (escucha.parcial_nuevo || !std::filesystem::is_regular_file(antes));
    }
    const std::string pedido =
        escribir_pedido({url, parcial, destino, cliente, escucha.parcial_nuevo});
    // A process that could not read it ends at once, and that shows below as an end without
    // an outcome.
    (void)enviar_todo(hijo.fd(), pedido);

    std::string bufer;
    std::optional<ResultadoTransferencia> fin;
    bool cancelada = false;
    for (bool cerrado = false; !cerrado;) {
        pollfd p{hijo.fd(), POLLIN, 0};
        const int listos = ::poll(&p, 1, kIntervaloCancelarMs);
        if (listos < 0 && errno != EINTR) cerrado = true;
        if (listos > 0) {
            std::array<char, 4096> trozo{};
            const ssize_t n = ::recv(hijo.fd(), trozo.data(), trozo.size(), 0);
            if (n > 0) {
                bufer.append(trozo.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                cerrado = true;
            }
        }
        std::size_t leido = 0;
        for (;;) {
            auto l = leer_informe(std::string_view(bufer).substr(leido));
            if (l.paso == PasoLectura::Incompleto) break;
            // Nothing may follow the outcome, and the outcome must read.
            if (l.paso == PasoLectura::Roto || fin) {
                return fallar("la transferencia habló mal (" + hijo.esperar(true) + ")");
            }
            leido += l.largo;
            if (auto* r = std::get_if<ResultadoTransferencia>(&l.mensaje)) {
                fin = std::move(*r);
            } else if (const auto* respuesta = std::get_if<RespuestaTransferencia>(&l.mensaje)) {
                if (escucha.al_responder) escucha.al_responder(respuesta->largo);
            } else if (const auto n = std::get<AvanceTransferencia>(l.mensaje).recibidos;
                       n && escucha.al_recibir) {
                escucha.al_recibir(*n);
            }
        }
        bufer.erase(0, leido);
        if (!cancelada && escucha.cancelar && escucha.cancelar()) {
            cancelada = true;
            (void)enviar_todo(hijo.fd(), std::string_view(&kCancelarTransferencia, 1));
        }
    }
    const std::string como = hijo.esperar(false);
    if (!fin || !bufer.empty())
        return fallar("la transferencia terminó sin resultado (" + como + ")");
    return registrar(std::move(*fin));
}

int atender_transferencia() {
    std::string bufer;
    LecturaTransferencia<PedidoTransferencia> l;
    for (;;) {
        l = leer_pedido(bufer);
        if (l.paso == PasoLectura::Mensaje) break;
        if (l.paso == PasoLectura::Roto) return 2;
        std::array<char, 4096> trozo{};
        const ssize_t n = ::read(STDIN_FILENO, trozo.data(), trozo.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 2;
        bufer.append(trozo.data(), static_cast<std::size_t>(n));
    }
    const PedidoTransferencia& pedido = l.mensaje;

    // Whatever came after the request is a cancel already.
    bool cancelada = l.largo < bufer.size();
    EscuchaTransferencia escucha;
    escucha.sin_registro = true;
    escucha.parcial_nuevo = pedido.parcial_nuevo;
    escucha.cancelar = [&] {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (!cancelada && ::poll(&p, 1, 0) > 0) {
            // A cancel, or the caller gone: either way nobody waits for the rest.
            char byte = 0;
            if (::read(STDIN_FILENO, &byte, 1) >= 0) cancelada = true;
        }
        return cancelada;
    };
    // A caller that has gone reads nothing more; the cancel above stops the transfer.
    auto informar = [](const InformeTransferencia& informe) {
        (void)enviar_todo(STDOUT_FILENO, escribir_informe(informe));
    };
    escucha.al_responder = [&](std::optional<std::uint64_t> largo) {
        informar(RespuestaTransferencia{largo});
    };
    escucha.al_recibir = [&](std::uint64_t recibidos) { informar(AvanceTransferencia{recibidos}); };
    informar(
        transferir_aqui(pedido.cliente, "", pedido.url, pedido.parcial, pedido.destino, escucha));
    return 0;
}

}  // namespace tirk
