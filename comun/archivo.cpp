#include "comun/archivo.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "comun/codificacion.hpp"
#include "comun/copiar.hpp"

namespace tirk {

namespace {

std::error_code error_del_sistema(int numero = errno) { return {numero, std::system_category()}; }

// Closes on every path out, so that a failed write never leaks the descriptor.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // close() reports delayed write errors on some file systems, so its result counts.
    bool cerrar() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

// The temporary name is unique within the process by the counter and across processes by
// the pid; O_EXCL makes a leftover file or a planted link at that name a retry, never a
// write through it.
std::atomic<unsigned> contador_temporal{0};

std::string prefijo_temporal(const std::filesystem::path& nombre) {
    return "." + nombre.native() + ".tmp";
}

std::filesystem::path nombre_temporal(const std::filesystem::path& carpeta,
                                      const std::filesystem::path& nombre) {
    std::string propio = prefijo_temporal(nombre);
    propio += std::to_string(::getpid());
    propio += '.';
    propio += std::to_string(contador_temporal.fetch_add(1, std::memory_order_relaxed));
    return carpeta / propio;
}

void sincronizar_carpeta(const std::filesystem::path& carpeta) {
    const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // Best effort: the rename is done; this only hurries it to the disk.
        ::fsync(fd);
        ::close(fd);
    }
}

// The process whose id a temporary name of `nombre` carries, or 0 for any other name.
pid_t pid_del_temporal(std::string_view temporal, const std::string& prefijo) {
    if (!temporal.starts_with(prefijo)) return 0;
    temporal.remove_prefix(prefijo.size());
    const auto punto = temporal.find('.');
    if (punto == std::string_view::npos || punto == 0 || punto + 1 == temporal.size()) return 0;
    const auto es_numero = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!es_numero(temporal.substr(0, punto)) || !es_numero(temporal.substr(punto + 1))) return 0;
    pid_t pid = 0;
    const auto fin = temporal.data() + punto;
    if (std::from_chars(temporal.data(), fin, pid).ptr != fin) return 0;
    return pid;
}

// A process killed in the middle of a write leaves its temporary file, under a name no later
// write would pick again. The next write of the same file removes those of processes that are
// gone; another process's write may still be going on, so a living one's file is left.
void retirar_temporales_huerfanos(const std::filesystem::path& carpeta,
                                  const std::filesystem::path& nombre) {
    const std::string prefijo = prefijo_temporal(nombre);
    std::error_code error;
    for (std::filesystem::directory_iterator it(carpeta, error), fin; !error && it != fin;
         it.increment(error)) {
        const pid_t pid = pid_del_temporal(it->path().filename().native(), prefijo);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlink(it->path().c_str());
    }
}

}  // namespace

bool detalle::escribir_todo(int fd, std::string_view contenido, Escritor escribir) {
    while (!contenido.empty()) {
        const ssize_t n = escribir(fd, contenido.data(), contenido.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            // Nothing taken and no reason given: asking again would loop for ever.
            errno = EIO;
            return false;
        }
        contenido.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::error_code copiar_contenido(int entrada, int salida) {
    std::array<char, 1 << 16> bufer{};
    for (;;) {
        const ssize_t n = ::read(entrada, bufer.data(), bufer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {errno, std::system_category()};
        if (n == 0) return {};
        if (!detalle::escribir_todo(salida, {bufer.data(), static_cast<std::size_t>(n)}, ::write)) {
            return {errno, std::system_category()};
        }
    }
}

bool enviar_todo(int fd, std::string_view contenido) {
    return detalle::escribir_todo(fd, contenido, [](int f, const void* datos, std::size_t cuantos) {
        return ::send(f, datos, cuantos, MSG_NOSIGNAL);
    });
}

std::expected<void, std::error_code> escribir_atomico(const std::filesystem::path& ruta,
                                                      std::string_view contenido) {
    const std::filesystem::path nombre = ruta.filename();
    if (nombre.empty() || nombre == "." || nombre == "..") {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    std::filesystem::path carpeta = ruta.parent_path();
    if (carpeta.empty()) {
        carpeta = ".";
    }

    mode_t modo = 0600;
    bool modo_heredado = false;
    if (struct stat actual{}; ::stat(ruta.c_str(), &actual) == 0 && S_ISREG(actual.st_mode)) {
        modo = actual.st_mode & 07777;
        modo_heredado = true;
    }

    std::filesystem::path temporal;
    int fd = -1;
    for (int intento = 0; intento < 100 && fd < 0; ++intento) {
        temporal = nombre_temporal(carpeta, nombre);
        fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST && errno != EINTR) {
            return std::unexpected(error_del_sistema());
        }
    }
    if (fd < 0) {
        return std::unexpected(error_del_sistema());
    }

    Descriptor archivo(fd);
    const auto fallar = [&temporal](int numero) {
        ::unlink(temporal.c_str());
        return std::unexpected(error_del_sistema(numero));
    };
    if (modo_heredado && ::fchmod(archivo.get(), modo) != 0) {
        return fallar(errno);
    }
    if (!detalle::escribir_todo(archivo.get(), contenido, ::write)) {
        return fallar(errno);
    }
    if (::fsync(archivo.get()) != 0) {
        return fallar(errno);
    }
    if (!archivo.cerrar()) {
        return fallar(errno);
    }
    if (::rename(temporal.c_str(), ruta.c_str()) != 0) {
        return fallar(errno);
    }
    sincronizar_carpeta(carpeta);
    retirar_temporales_huerfanos(carpeta, nombre);
    return {};
}

std::expected<std::string, std::error_code> leer_acotado(const std::filesystem::path& ruta,
                                                         std::size_t maximo) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::unexpected(error_del_sistema());
    }
    Descriptor archivo(fd);
    struct stat datos {};
    if (::fstat(archivo.get(), &datos) != 0) {
        return std::unexpected(error_del_sistema());
    }
    if (S_ISDIR(datos.st_mode)) {
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
    if (!S_ISREG(datos.st_mode)) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    if (datos.st_size > 0 && static_cast<std::uintmax_t>(datos.st_size) > maximo) {
        return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }

    // The size seen above may be stale (the file grows, or a pseudo-file reports 0), so
    // the read itself stops one byte past the limit.
    std::string contenido;
    std::size_t leido = 0;
    const std::size_t tope = maximo == SIZE_MAX ? maximo : maximo + 1;
    contenido.resize(std::min<std::size_t>(tope, static_cast<std::size_t>(datos.st_size) + 1));
    while (leido < tope) {
        if (leido == contenido.size()) {
            contenido.resize(std::min(tope, contenido.size() * 2 + 4096));
        }
        const ssize_t n = ::read(archivo.get(), contenido.data() + leido, contenido.size() - leido);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(error_del_sistema());
        }
        if (n == 0) {
            break;
        }
        leido += static_cast<std::size_t>(n);
    }
    if (leido > maximo) {
        return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    contenido.resize(leido);
    return contenido;
}

bool crear_carpetas(const std::filesystem::path& carpeta, std::error_code& error) {
    error.clear();
    std::filesystem::path hecha;
    int fallo = 0;
    for (const auto& parte : carpeta) {
        hecha /= parte;
        if (parte.empty() || parte == "/" || parte == "." || parte == "..") continue;
        // A level above that is there but not ours to write answers EACCES or EROFS rather
        // than EEXIST; only the end decides.
        fallo = ::mkdir(hecha.c_str(), 0700) != 0 && errno != EEXIST ? errno : 0;
    }
    if (std::filesystem::is_directory(carpeta, error)) return true;
    if (fallo != 0) {
        error.assign(fallo, std::system_category());
    } else if (!error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    return false;
}

namespace {

std::string hexadecimal(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kCifras = "0123456789abcdef";
    std::string s;
    for (const auto b : bytes) {
        s += kCifras[b >> 4];
        s += kCifras[b & 0xF];
    }
    return s;
}

std::string error_en(std::string_view que, const std::filesystem::path& ruta, int numero) {
    return std::string(que) + " " + ruta.string() + ": " + std::strerror(numero);
}

// The folder is made, or one found there is accepted, only as a real folder of this user that
// nobody else may enter.
std::expected<void, std::string> carpeta_privada(const std::filesystem::path& carpeta) {
    if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(error_en("no se pudo crear", carpeta, errno));
    }
    struct stat st {};
    if (::lstat(carpeta.c_str(), &st) != 0) {
        return std::unexpected(error_en("no se pudo ver", carpeta, errno));
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return std::unexpected("no es una carpeta propia: " + carpeta.string());
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(carpeta.c_str(), 0700) != 0) {
        return std::unexpected(error_en("no se pudo cerrar", carpeta, errno));
    }
    return {};
}

bool intacto(const std::filesystem::path& archivo, std::span<const std::uint8_t> bytes,
             bool ejecutable) {
    struct stat st {};
    if (::lstat(archivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) != bytes.size() ||
        (ejecutable && (st.st_mode & S_IXUSR) == 0)) {
        return false;
    }
    auto leido = leer_acotado(archivo, bytes.size());
    return leido && leido->size() == bytes.size() &&
           std::memcmp(leido->data(), bytes.data(), bytes.size()) == 0;
}

}  // namespace

std::expected<std::filesystem::path, std::string> poner_en_carpeta_privada(
    std::span<const std::uint8_t> bytes, const std::filesystem::path& base,
    std::string_view prefijo, std::string_view nombre, bool ejecutable) {
    const auto resumen = resumen_sha256(bytes);
    const std::filesystem::path carpeta =
        base / (std::string(prefijo) + "-" + hexadecimal(std::span(resumen).first(12)));
    if (auto hecho = carpeta_privada(carpeta); !hecho) return std::unexpected(hecho.error());
    const std::filesystem::path archivo = carpeta / nombre;
    if (intacto(archivo, bytes, ejecutable)) return carpeta;
    const std::string_view texto(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto escrito = escribir_atomico(archivo, texto); !escrito) {
        return std::unexpected("no se pudo escribir " + archivo.string() + ": " +
                               escrito.error().message());
    }
    if (ejecutable && ::chmod(archivo.c_str(), 0700) != 0) {
        return std::unexpected(error_en("no se pudo hacer ejecutable", archivo, errno));
    }
    return carpeta;
}

bool admite_codigo(const std::filesystem::path& carpeta) {
    struct statvfs datos {};
    return ::statvfs(carpeta.c_str(), &datos) == 0 && (datos.f_flag & ST_NOEXEC) == 0;
}

}  // namespace tirk
