/*
 * Routes log records to the one logger installed for the process, and implements two: one that
 * appends lines to a size-limited file and can echo them to standard output, and one that keeps
 * records in memory. The slot for the logger is guarded by a mutex, while the maximum level is a
 * separate atomic that starts switched off. Installing a logger does not raise that level, so the
 * program has to do both. Each logger also applies a level of its own and guards its output or
 * records with its own mutex.
 */
#include "comun/log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

#include "comun/archivo.hpp"

namespace tirk::log {

namespace {

std::atomic<std::uint8_t> filtro_actual{static_cast<std::uint8_t>(Filtro::apagado)};

struct Instalado {
    std::mutex mutex;
    std::shared_ptr<Registrador> registrador;
};

// Built on first use, so code that runs during static initialization in another source file finds
// it ready.
Instalado& instalado() {
    static Instalado i;
    return i;
}

// Hands out a shared copy and releases the lock before the logger is used. A slow write therefore
// does not hold up this slot, and the logger stays alive for a call in progress even if the slot
// is emptied meanwhile.
std::shared_ptr<Registrador> registrador_actual() {
    auto& i = instalado();
    std::lock_guard bloqueo(i.mutex);
    return i.registrador;
}

// Compares by number across two enums, so their values must stay aligned: a level passes when its
// number is not above the filter's.
bool nivel_cabe(Nivel nivel, Filtro filtro) {
    return static_cast<std::uint8_t>(nivel) <= static_cast<std::uint8_t>(filtro);
}

std::string texto_errno(int codigo) { return std::system_category().message(codigo); }

}  // namespace

std::string_view nombre_del_nivel(Nivel nivel) noexcept {
    switch (nivel) {
        case Nivel::error:
            return "ERROR";
        case Nivel::warn:
            return "WARN";
        case Nivel::info:
            return "INFO";
        case Nivel::debug:
            return "DEBUG";
        case Nivel::trace:
            return "TRACE";
    }
    return "?";
}

// Test and assignment share one lock, so of two threads installing at once only one succeeds. A
// refused logger is destroyed on return, as this function owns it.
std::expected<void, std::string> instalar(std::unique_ptr<Registrador> registrador) {
    auto& i = instalado();
    std::lock_guard bloqueo(i.mutex);
    if (i.registrador) {
        return std::unexpected(
            std::string("ya hay un registrador instalado para el proceso; no se instala otro"));
    }
    i.registrador = std::move(registrador);
    return {};
}

// Relaxed order is enough because no other data is published through the level; the logger itself
// travels under the mutex.
void fijar_nivel_maximo(Filtro filtro) noexcept {
    filtro_actual.store(static_cast<std::uint8_t>(filtro), std::memory_order_relaxed);
}

Filtro nivel_maximo() noexcept {
    return static_cast<Filtro>(filtro_actual.load(std::memory_order_relaxed));
}

bool habilitado(Nivel nivel, std::string_view objetivo) {
    if (!detalle::pasa(nivel)) return false;
    auto r = registrador_actual();
    return r && r->habilitado(Metadatos{nivel, objetivo});
}

void registrar(Nivel nivel, std::string_view objetivo, std::string_view mensaje) {
    if (!detalle::pasa(nivel)) return;
    if (auto r = registrador_actual()) r->registrar(Registro{nivel, objetivo, mensaje});
}

void vaciar() {
    if (auto r = registrador_actual()) r->vaciar();
}

// Does not test the level, which is left to the caller. Without a logger nothing is formatted. The
// message is a view into a local buffer, so a logger that keeps it past the call has to copy it.
void detalle::registrar_formateado(Nivel nivel, std::string_view objetivo, fmt::string_view formato,
                                   fmt::format_args args) {
    auto r = registrador_actual();
    if (!r) return;
    fmt::memory_buffer mensaje;
    fmt::vformat_to(std::back_inserter(mensaje), formato, args);
    r->registrar(Registro{nivel, objetivo, std::string_view(mensaje.data(), mensaje.size())});
}

// The time is UTC with milliseconds cut off, so 1999 ms is still second 1. tm_year counts from
// 1900 and tm_mon from 0, hence the additions. The line end is left to the caller.
std::string formatear_linea(const Registro& registro, std::uint64_t unix_ms) {
    const auto segundos = static_cast<std::time_t>(unix_ms / 1000);
    std::tm utc{};
    gmtime_r(&segundos, &utc);
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                       registro.objetivo, nombre_del_nivel(registro.nivel), registro.mensaje);
}

// ---------------------------------------------------------------------------------------

struct RegistradorArchivo::Estado {
    // Guards the descriptor, the size and the order of output. The remaining fields are set before
    // the logger is handed out and only read afterwards, so they are used without it.
    std::mutex mutex;
    std::filesystem::path ruta;
    int fd = -1;
    // A running count, read from the file once on opening and then increased by what is written
    // here, which spares a system call per line.
    std::uint64_t tamano = 0;
    Filtro nivel = Filtro::info;
    bool salida_estandar = true;
    // Not owned; null selects the process clock.
    const Reloj* reloj = nullptr;

    ~Estado() {
        if (fd >= 0) ::close(fd);
    }

    std::expected<void, std::string> abrir_archivo() {
        fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            return std::unexpected(fmt::format("no se pudo abrir el archivo de registro {}: {}",
                                               ruta.string(), texto_errno(errno)));
        }
        struct stat datos {};
        tamano = ::fstat(fd, &datos) == 0 ? static_cast<std::uint64_t>(datos.st_size) : 0;
        return {};
    }

    // The file keeps no history: once full it goes, and the next line starts a new one.
    void empezar_de_nuevo() {
        // The name has to go before reopening, or O_CREAT would just open the full file again. If
        // reopening fails, `tamano` keeps its old value, so the next line comes here and tries
        // again.
        if (fd >= 0) ::close(fd);
        fd = -1;
        ::unlink(ruta.c_str());
        (void)abrir_archivo();
    }

    void escribir(std::string_view linea) {
        // Tested before the write, so a line is not split between files and the last one may pass
        // the limit: with a limit of 100 and 99 bytes present, a line of 50 is still written, and
        // the one after it starts the new file.
        if (tamano >= kTopeArchivo) empezar_de_nuevo();
        if (fd < 0) return;
        std::size_t hecho = 0;
        // write may take only part of the line, so the rest is offered again; an interrupted call
        // is repeated, and any other failure gives up the rest of this line.
        while (hecho < linea.size()) {
            const ssize_t n = ::write(fd, linea.data() + hecho, linea.size() - hecho);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            hecho += static_cast<std::size_t>(n);
        }
        tamano += hecho;
    }
};

RegistradorArchivo::RegistradorArchivo(std::unique_ptr<Estado> estado)
    : estado_(std::move(estado)) {}

// Defined here because deleting the state through its unique_ptr needs the complete type.
RegistradorArchivo::~RegistradorArchivo() = default;

// Fails when the folder or the file cannot be made ready, and then the half-built state closes
// whatever it opened. A bare file name has no parent, so no folder is created for it.
std::expected<std::unique_ptr<RegistradorArchivo>, std::string> RegistradorArchivo::abrir(
    std::filesystem::path archivo, Filtro nivel, bool salida_estandar, const Reloj* reloj) {
    auto estado = std::make_unique<Estado>();
    estado->ruta = std::move(archivo);
    estado->nivel = nivel;
    estado->salida_estandar = salida_estandar;
    estado->reloj = reloj;
    if (estado->ruta.has_parent_path()) {
        std::error_code ec;
        crear_carpetas(estado->ruta.parent_path(), ec);
        if (ec) {
            return std::unexpected(fmt::format("no se pudo crear la carpeta de registros {}: {}",
                                               estado->ruta.parent_path().string(), ec.message()));
        }
    }
    if (auto abierto = estado->abrir_archivo(); !abierto) return std::unexpected(abierto.error());
    if (estado->tamano >= kTopeArchivo) estado->empezar_de_nuevo();
    return std::unique_ptr<RegistradorArchivo>(new RegistradorArchivo(std::move(estado)));
}

bool RegistradorArchivo::habilitado(const Metadatos& metadatos) const {
    return nivel_cabe(metadatos.nivel, estado_->nivel);
}

void RegistradorArchivo::registrar(const Registro& registro) {
    // Repeated here because the free `registrar` calls this without asking `habilitado`.
    if (!nivel_cabe(registro.nivel, estado_->nivel)) return;
    const Reloj& r = estado_->reloj != nullptr ? *estado_->reloj : reloj();
    std::string linea = formatear_linea(registro, r.unix_ms());
    linea.push_back('\n');
    // Taken after formatting to keep the locked part short, so two threads' lines may land in
    // another order than their times were read. One lock spans both outputs, which gives them the
    // same order.
    std::lock_guard bloqueo(estado_->mutex);
    if (estado_->salida_estandar) {
        // Redirected standard output is block-buffered: whoever follows it (a service manager, a
        // terminal pipe) would see lines only when the buffer fills or the process ends.
        std::fwrite(linea.data(), 1, linea.size(), stdout);
        std::fflush(stdout);
    }
    estado_->escribir(linea);
}

void RegistradorArchivo::vaciar() {
    std::lock_guard bloqueo(estado_->mutex);
    if (estado_->salida_estandar) std::fflush(stdout);
    // write only hands the bytes to the kernel; this waits until they reach the disk.
    if (estado_->fd >= 0) ::fdatasync(estado_->fd);
}

// ---------------------------------------------------------------------------------------

struct RegistradorMemoria::Estado {
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    Filtro nivel;
    std::vector<Guardado> registros;
    std::size_t vaciados = 0;
};

RegistradorMemoria::RegistradorMemoria(Filtro nivel) : estado_(std::make_unique<Estado>()) {
    estado_->nivel = nivel;
}

RegistradorMemoria::~RegistradorMemoria() = default;

bool RegistradorMemoria::habilitado(const Metadatos& metadatos) const {
    return nivel_cabe(metadatos.nivel, estado_->nivel);
}

// Copies target and text into owned strings, since the record's views need not outlive the call.
void RegistradorMemoria::registrar(const Registro& registro) {
    if (!nivel_cabe(registro.nivel, estado_->nivel)) return;
    std::lock_guard bloqueo(estado_->mutex);
    estado_->registros.push_back(
        Guardado{registro.nivel, std::string(registro.objetivo), std::string(registro.mensaje)});
}

void RegistradorMemoria::vaciar() {
    std::lock_guard bloqueo(estado_->mutex);
    ++estado_->vaciados;
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<RegistradorMemoria::Guardado> RegistradorMemoria::registros() const {
    std::lock_guard bloqueo(estado_->mutex);
    return estado_->registros;
}

std::vector<std::string> RegistradorMemoria::mensajes() const {
    std::lock_guard bloqueo(estado_->mutex);
    std::vector<std::string> v;
    v.reserve(estado_->registros.size());
    for (const auto& r : estado_->registros) v.push_back(r.mensaje);
    return v;
}

std::size_t RegistradorMemoria::vaciados() const {
    std::lock_guard bloqueo(estado_->mutex);
    return estado_->vaciados;
}

// Empties the records and the flush count but leaves the level as it was.
void RegistradorMemoria::limpiar() {
    std::lock_guard bloqueo(estado_->mutex);
    estado_->registros.clear();
    estado_->vaciados = 0;
}

// Replaces whatever logger is installed, where `instalar` would refuse. The slot and the caller
// share ownership, so the records stay readable after `restablecer_para_prueba`.
std::shared_ptr<RegistradorMemoria> capturar_para_prueba() {
    auto memoria = std::make_shared<RegistradorMemoria>();
    {
        auto& i = instalado();
        std::lock_guard bloqueo(i.mutex);
        i.registrador = memoria;
    }
    fijar_nivel_maximo(Filtro::trace);
    return memoria;
}

void restablecer_para_prueba() {
    {
        auto& i = instalado();
        std::lock_guard bloqueo(i.mutex);
        i.registrador.reset();
    }
    // Back to the state at program start: no logger, level off, and `instalar` accepts one again.
    fijar_nivel_maximo(Filtro::apagado);
}

}  // namespace tirk::log
