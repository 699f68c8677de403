/*
 * Decides whether this launch becomes the running instance or hands its command line to the one
 * already there. Under a file lock it tries to connect to a Unix socket: if someone answers, the
 * encoded hand-over is sent and a one-byte acknowledgement awaited; if nobody listens, the old
 * socket file is removed and this process binds and listens in its place. One deadline, set at the
 * start, bounds the acknowledgement. The receiving end's counterparts are here too: the decoder
 * and the check of the peer's user.
 */
#include "plataforma/gtk/instancia.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "comun/archivo.hpp"

namespace tirk::gtk::instancia {

namespace {

constexpr std::string_view kMarca = "TIRKINS1";
constexpr std::uint32_t kMaxArgumentos = 4096;

// Lowest byte first, whatever the machine's own order: 300 goes out as 2C 01 00 00, and
// `Lector::u32` rebuilds it the same way.
void poner_u32(std::string& s, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

void poner_texto(std::string& s, std::string_view t) {
    poner_u32(s, static_cast<std::uint32_t>(t.size()));
    s.append(t);
}

// Reads from the front of a view it does not own, dropping what it has read. A failed `texto` may
// already have consumed the length, so decoding has to stop at the first failure.
struct Lector {
    std::string_view datos;
    std::optional<std::uint32_t> u32() {
        if (datos.size() < 4) return std::nullopt;
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i) {
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(datos[i])) << (8 * i);
        }
        datos.remove_prefix(4);
        return n;
    }
    std::optional<std::string> texto() {
        auto n = u32();
        // The length is checked against what is left before anything is copied, so a length larger
        // than the message ends the decoding.
        if (!n || *n > datos.size()) return std::nullopt;
        std::string t(datos.substr(0, *n));
        datos.remove_prefix(*n);
        return t;
    }
};

// Reads `errno`, so it has to come straight after the call that failed, before another can change
// it.
std::string error_sistema(std::string_view que) {
    return std::string(que) + ": " + std::strerror(errno);
}

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    // Gives the descriptor up to the caller; the -1 left behind keeps the destructor from closing
    // it.
    int soltar() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

sockaddr_un direccion(const std::filesystem::path& ruta) {
    sockaddr_un d{};
    d.sun_family = AF_UNIX;
    // The structure starts zeroed and one byte is held back, so the path stays terminated. A
    // longer path would be cut short; `ruta_socket` refuses those beforehand.
    std::strncpy(d.sun_path, ruta.c_str(), sizeof(d.sun_path) - 1);
    return d;
}

using Reloj = std::chrono::steady_clock;

// What is left of the wait; zero once it is over.
std::chrono::milliseconds resta(Reloj::time_point limite) {
    // Rounding up turns 0.4 ms left into 1, so a poll does not end before the deadline. The floor
    // of zero matters because poll takes a negative time as no limit.
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(limite - Reloj::now()),
                    std::chrono::milliseconds(0));
}

std::string en(std::chrono::milliseconds espera) {
    return "within " + std::to_string(espera.count()) + " ms";
}

// Connecting to an instance whose queue is full, or writing to one that does not read, gives
// up after `plazo` instead of blocking for good. A zero `plazo` would mean no limit at all.
bool limitar_envio(int fd, std::chrono::milliseconds plazo) {
    timeval t{};
    // The wait is split into seconds and microseconds: 1500 ms gives 1 s and 500000 us.
    t.tv_sec = static_cast<time_t>(plazo.count() / 1000);
    t.tv_usec = static_cast<suseconds_t>((plazo.count() % 1000) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof(t)) == 0;
}

// None once the acknowledgement has come; otherwise what came instead.
std::optional<SinAcuse> esperar_acuse(int fd, Reloj::time_point limite,
                                      std::chrono::milliseconds espera) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The time left is worked out again on each turn, so interrupting signals do not lengthen
        // the wait.
        const int r = ::poll(&p, 1, static_cast<int>(resta(limite).count()));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return SinAcuse{error_sistema("poll")};
        if (r == 0) return SinAcuse{"no acknowledgement " + en(espera)};
        char c = 0;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 1 && c == kAcuse) return std::nullopt;
        if (n == 0) return SinAcuse{"it closed the connection without acknowledging"};
        if (n == 1) return SinAcuse{"it answered something other than the acknowledgement"};
        return SinAcuse{error_sistema("acknowledgement")};
    }
}

// Once connected, an instance is there: whatever happens next, this launch is not the first.
Reclamo entregar(int fd, const Traspaso& traspaso, Reloj::time_point limite,
                 std::chrono::milliseconds espera) {
    const auto queda = resta(limite);
    // Zero must stop here, since as a send time-out it would lift the limit.
    if (queda.count() == 0) return SinAcuse{"it accepted the connection only as the wait ended"};
    if (!limitar_envio(fd, queda)) return SinAcuse{error_sistema("socket time-out")};
    if (!enviar_todo(fd, codificar(traspaso))) {
        if (errno == EAGAIN) return SinAcuse{"it took no hand-over " + en(espera)};
        return SinAcuse{error_sistema("hand-over")};
    }
    ::shutdown(fd, SHUT_WR);
    // Only the sending side has been shut down, which marks the end of the message; the
    // acknowledgement still arrives on the same connection.
    if (auto sin = esperar_acuse(fd, limite, espera)) return std::move(*sin);
    return Entregado{};
}

}  // namespace

// Layout: the mark, the number of arguments, each argument, the folder and the start id, every
// text preceded by its length. One argument "a" with the other two empty takes 8 + 4 + 5 + 4 + 4 =
// 25 bytes.
std::string codificar(const Traspaso& traspaso) {
    std::string s(kMarca);
    poner_u32(s, static_cast<std::uint32_t>(traspaso.argumentos.size()));
    for (const auto& a : traspaso.argumentos) poner_texto(s, a);
    poner_texto(s, traspaso.carpeta);
    poner_texto(s, traspaso.id_arranque);
    return s;
}

std::optional<Traspaso> decodificar(std::string_view datos) {
    if (datos.size() > kTope || !datos.starts_with(kMarca)) return std::nullopt;
    Lector l{datos.substr(kMarca.size())};
    auto n = l.u32();
    if (!n || *n > kMaxArgumentos) return std::nullopt;
    Traspaso t;
    for (std::uint32_t i = 0; i < *n; ++i) {
        auto a = l.texto();
        if (!a) return std::nullopt;
        t.argumentos.push_back(std::move(*a));
    }
    auto carpeta = l.texto();
    auto id = l.texto();
    // Bytes left over refuse the message just as missing ones do.
    if (!carpeta || !id || !l.datos.empty()) return std::nullopt;
    t.carpeta = std::move(*carpeta);
    t.id_arranque = std::move(*id);
    return t;
}

std::optional<std::filesystem::path> ruta_socket(
    const std::optional<std::filesystem::path>& carpeta_ejecucion, std::string_view identificador) {
    if (!carpeta_ejecucion || identificador.empty()) return std::nullopt;
    auto ruta = *carpeta_ejecucion / (std::string(identificador) + ".instancia");
    // The field must also hold the terminating zero, so a path as long as the field is already too
    // long.
    if (ruta.native().size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
    return ruta;
}

std::expected<Reclamo, std::string> reclamar_o_entregar(const std::filesystem::path& ruta,
                                                        const Traspaso& traspaso,
                                                        std::chrono::milliseconds espera) {
    const auto limite = Reloj::now() + espera;
    auto cerrojo_ruta = ruta;
    cerrojo_ruta += ".lock";
    // The lock lasts until this function returns and closes it. Of two launches at once, the
    // second waits here and then finds the first one listening. The lock file is left in place: if
    // it were deleted, two launches could each lock a different file.
    Descriptor cerrojo(
        ::open(cerrojo_ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (cerrojo.get() < 0) return std::unexpected(error_sistema("lock file"));
    while (::flock(cerrojo.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return std::unexpected(error_sistema("lock"));
    }

    const sockaddr_un d = direccion(ruta);
    {
        Descriptor cliente(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (cliente.get() < 0) return std::unexpected(error_sistema("socket"));
        // At least 1 ms, because zero would mean no limit.
        if (!limitar_envio(cliente.get(), std::max(espera, std::chrono::milliseconds(1)))) {
            return std::unexpected(error_sistema("socket time-out"));
        }
        if (::connect(cliente.get(), reinterpret_cast<const sockaddr*>(&d), sizeof(d)) == 0) {
            // Someone listens: it is the first instance.
            return entregar(cliente.get(), traspaso, limite, espera);
        }
        // The queue stayed full for the whole wait: an instance listens but accepts no one.
        if (errno == EAGAIN) return SinAcuse{"it accepted no connection " + en(espera)};
        // No file, or a file nobody listens on: only these two show that the place is free. After
        // any other error the socket file is left alone.
        if (errno != ENOENT && errno != ECONNREFUSED) {
            return std::unexpected(error_sistema("connect"));
        }
    }
    // Nobody listens: a socket file left by a process that ended goes, and this one listens.
    if (::unlink(ruta.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(error_sistema("stale socket"));
    }
    Descriptor servidor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (servidor.get() < 0) return std::unexpected(error_sistema("socket"));
    // The mask makes the socket file readable and writable by its owner alone from the moment bind
    // creates it. It applies to the whole process, so it is put back at once.
    const mode_t antes = ::umask(0177);
    const int enlazado = ::bind(servidor.get(), reinterpret_cast<const sockaddr*>(&d), sizeof(d));
    ::umask(antes);
    if (enlazado != 0) return std::unexpected(error_sistema("bind"));
    if (::listen(servidor.get(), 16) != 0) return std::unexpected(error_sistema("listen"));
    // The listening descriptor passes to the caller, who must close it.
    return servidor.soltar();
}

// Asks the kernel who is at the other end, not the message. When that cannot be learnt, the peer
// counts as another user.
bool mismo_usuario(int conexion) {
    ucred c{};
    socklen_t largo = sizeof(c);
    if (::getsockopt(conexion, SOL_SOCKET, SO_PEERCRED, &c, &largo) != 0) return false;
    return c.uid == ::getuid();
}

}  // namespace tirk::gtk::instancia
