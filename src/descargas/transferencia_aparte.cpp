#include "descargas/transferencia_aparte.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comun/archivo.hpp"
#include "comun/log.hpp"
#include "descargas/descargas_gestor.hpp"

extern char** environ;

namespace tirk {

namespace {

// The two processes speak over one socket pair. Every message is a tag byte and then its
// fields, each one its length in decimal, a colon and its bytes: paths travel as the bytes they
// are, whatever their encoding.
//   request   'Q' url parcial destino conexion_s certificados silencio_s|"" solo_https
//   parcial_nuevo cancel    'X' answered  'R' largo|"" received  'B' bytes written so far outcome
//   'F' tipo motivo recibidos parcial_creado destino error
constexpr char kPedido = 'Q';
constexpr char kCancelar = 'X';
constexpr char kRespondida = 'R';
constexpr char kRecibido = 'B';
constexpr char kFin = 'F';
constexpr std::size_t kCamposPedido = 8;
constexpr std::size_t kCamposFin = 6;
// A length is a 64-bit count: more digits than it can have, and no colon yet, is no length.
constexpr std::size_t kCifrasLargo = 20;
// How often the caller's cancel is read while the other process is quiet.
constexpr int kIntervaloCancelarMs = 250;

void agregar_campo(std::string& mensaje, std::string_view valor) {
    mensaje += std::to_string(valor.size());
    mensaje += ':';
    mensaje += valor;
}

std::string numero(std::uint64_t n) { return std::to_string(n); }

template <class N>
std::optional<N> leer_numero(std::string_view texto) {
    N n{};
    const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
    if (error != std::errc{} || fin != texto.data() + texto.size() || texto.empty()) {
        return std::nullopt;
    }
    return n;
}

// Reads complete messages off the front of a buffer.
class Lector {
  public:
    enum class Paso : std::uint8_t { Mensaje, Incompleto, Roto };

    explicit Lector(std::string_view bufer) : resto_(bufer) {}

    // The next message's tag and fields; `campos_de` says how many fields a tag carries (none:
    // a tag that does not belong here).
    template <class F>
    Paso siguiente(F&& campos_de, char& etiqueta, std::vector<std::string_view>& campos) {
        if (resto_.empty()) return Paso::Incompleto;
        etiqueta = resto_.front();
        const std::optional<std::size_t> cuantos = campos_de(etiqueta);
        if (!cuantos) return Paso::Roto;
        std::string_view r = resto_.substr(1);
        campos.clear();
        for (std::size_t i = 0; i < *cuantos; ++i) {
            const auto dos_puntos = r.find(':');
            if (dos_puntos == std::string_view::npos) {
                return r.size() > kCifrasLargo ? Paso::Roto : Paso::Incompleto;
            }
            const auto largo = leer_numero<std::size_t>(r.substr(0, dos_puntos));
            if (!largo) return Paso::Roto;
            if (r.size() - dos_puntos - 1 < *largo) return Paso::Incompleto;
            campos.push_back(r.substr(dos_puntos + 1, *largo));
            r.remove_prefix(dos_puntos + 1 + *largo);
        }
        resto_ = r;
        return Paso::Mensaje;
    }

    [[nodiscard]] std::size_t consumido_de(std::string_view bufer) const {
        return bufer.size() - resto_.size();
    }

  private:
    std::string_view resto_;
};

std::optional<std::size_t> campos_del_hijo(char etiqueta) {
    switch (etiqueta) {
        case kRespondida:
        case kRecibido:
            return 1;
        case kFin:
            return kCamposFin;
        default:
            return std::nullopt;
    }
}

std::optional<std::size_t> campos_del_padre(char etiqueta) {
    if (etiqueta == kPedido) return kCamposPedido;
    return std::nullopt;
}

std::optional<ResultadoTransferencia> leer_fin(const std::vector<std::string_view>& c) {
    const auto tipo = leer_numero<unsigned>(c[0]);
    const auto motivo = leer_numero<unsigned>(c[1]);
    const auto recibidos = leer_numero<std::uint64_t>(c[2]);
    if (!tipo || *tipo > static_cast<unsigned>(FinDescarga::Tipo::Fallida) || !motivo ||
        *motivo > static_cast<unsigned>(MotivoDescarga::Desconocido) || !recibidos ||
        (c[3] != "0" && c[3] != "1")) {
        return std::nullopt;
    }
    ResultadoTransferencia r;
    r.fin = {static_cast<FinDescarga::Tipo>(*tipo), static_cast<MotivoDescarga>(*motivo)};
    r.recibidos = *recibidos;
    r.parcial_creado = c[3] == "1";
    r.destino = std::string(c[4]);
    r.error = std::string(c[5]);
    return r;
}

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
    std::string pedido(1, kPedido);
    agregar_campo(pedido, url);
    agregar_campo(pedido, parcial.native());
    agregar_campo(pedido, destino.native());
    agregar_campo(pedido, numero(static_cast<std::uint64_t>(cliente.conexion.count())));
    agregar_campo(pedido, cliente.certificados_ca.native());
    agregar_campo(pedido, cliente.silencio_maximo
                              ? numero(static_cast<std::uint64_t>(cliente.silencio_maximo->count()))
                              : std::string());
    agregar_campo(pedido, cliente.solo_https ? "1" : "0");
    agregar_campo(pedido, escucha.parcial_nuevo ? "1" : "0");
    // A process that could not read it ends at once, and that shows below as an end without
    // an outcome.
    (void)enviar_todo(hijo.fd(), pedido);

    std::string bufer;
    std::vector<std::string_view> campos;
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
        Lector lector(bufer);
        char etiqueta_mensaje = 0;
        for (;;) {
            const auto paso = lector.siguiente(campos_del_hijo, etiqueta_mensaje, campos);
            if (paso == Lector::Paso::Incompleto) break;
            // Nothing may follow the outcome, and the outcome must read.
            if (paso == Lector::Paso::Mensaje && !fin && etiqueta_mensaje == kFin) {
                fin = leer_fin(campos);
                if (fin) continue;
            }
            if (paso == Lector::Paso::Roto || fin || etiqueta_mensaje == kFin) {
                return fallar("la transferencia habló mal (" + hijo.esperar(true) + ")");
            }
            if (etiqueta_mensaje == kRespondida) {
                if (escucha.al_responder) {
                    escucha.al_responder(campos[0].empty() ? std::nullopt
                                                           : leer_numero<std::uint64_t>(campos[0]));
                }
            } else {
                if (const auto n = leer_numero<std::uint64_t>(campos[0]); n && escucha.al_recibir) {
                    escucha.al_recibir(*n);
                }
            }
        }
        bufer.erase(0, lector.consumido_de(bufer));
        if (!cancelada && escucha.cancelar && escucha.cancelar()) {
            cancelada = true;
            (void)enviar_todo(hijo.fd(), std::string_view(&kCancelar, 1));
        }
    }
    const std::string como = hijo.esperar(false);
    if (!fin || !bufer.empty())
        return fallar("la transferencia terminó sin resultado (" + como + ")");
    return registrar(std::move(*fin));
}

int atender_transferencia() {
    std::string bufer;
    std::vector<std::string_view> campos;
    char etiqueta = 0;
    std::size_t consumido = 0;
    for (;;) {
        Lector lector(bufer);
        const auto paso = lector.siguiente(campos_del_padre, etiqueta, campos);
        if (paso == Lector::Paso::Mensaje) {
            consumido = lector.consumido_de(bufer);
            break;
        }
        if (paso == Lector::Paso::Roto) return 2;
        std::array<char, 4096> trozo{};
        const ssize_t n = ::read(STDIN_FILENO, trozo.data(), trozo.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 2;
        bufer.append(trozo.data(), static_cast<std::size_t>(n));
    }
    const auto conexion_s = leer_numero<std::uint64_t>(campos[3]);
    const auto silencio_s =
        campos[5].empty() ? std::optional<std::uint64_t>(0) : leer_numero<std::uint64_t>(campos[5]);
    if (!conexion_s || !silencio_s) return 2;

    ClienteHttp cliente;
    cliente.conexion = std::chrono::seconds(*conexion_s);
    cliente.certificados_ca = std::string(campos[4]);
    if (!campos[5].empty()) cliente.silencio_maximo = std::chrono::seconds(*silencio_s);
    cliente.solo_https = campos[6] == "1";
    const std::string url(campos[0]);
    const std::filesystem::path parcial = std::string(campos[1]);
    const std::filesystem::path destino = std::string(campos[2]);

    // Whatever came after the request is a cancel already.
    bool cancelada = consumido < bufer.size();
    EscuchaTransferencia escucha;
    escucha.sin_registro = true;
    escucha.parcial_nuevo = campos[7] == "1";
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
    auto informar = [](const std::string& mensaje) { (void)enviar_todo(STDOUT_FILENO, mensaje); };
    escucha.al_responder = [&](std::optional<std::uint64_t> largo) {
        std::string m(1, kRespondida);
        agregar_campo(m, largo ? numero(*largo) : std::string());
        informar(m);
    };
    escucha.al_recibir = [&](std::uint64_t recibidos) {
        std::string m(1, kRecibido);
        agregar_campo(m, numero(recibidos));
        informar(m);
    };
    const auto r = transferir_aqui(cliente, "", url, parcial, destino, escucha);
    std::string m(1, kFin);
    agregar_campo(m, numero(static_cast<std::uint64_t>(r.fin.tipo)));
    agregar_campo(m, numero(static_cast<std::uint64_t>(r.fin.motivo)));
    agregar_campo(m, numero(r.recibidos));
    agregar_campo(m, r.parcial_creado ? "1" : "0");
    agregar_campo(m, r.destino.native());
    agregar_campo(m, r.error);
    informar(m);
    return 0;
}

}  // namespace tirk
