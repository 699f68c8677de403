// The fatal-signal path of the crash-report hook. A signal handler may only do what is safe
// there: everything it needs is prepared when the hook is installed (the report's template cut
// at its fields, the folder's paths as C strings, a descriptor for the backtrace, an alternate
// stack), and it writes the report with plain system calls before it hands the signal on.

#include <execinfo.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "comun/hilos.hpp"
#include "fallos/detalle_empaquetada.hpp"
#include "fallos/detalle_escritor_senal.hpp"
#include "fallos/detalle_gancho.hpp"
#include "fallos/detalle_imagen.hpp"
#include "fallos/detalle_limpieza.hpp"
#include "fallos/fallos.hpp"

namespace tirk {

namespace {

using detalle::kMaxMarcos;
using detalle::kSinNombre;
using detalle::ya_hubo_fallo;

// SIGTRAP: GLib's fatal errors (a failed allocation among them) end with a breakpoint.
constexpr std::array<int, 6> kSenales{SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

std::string_view nombre_senal(int senal) {
    switch (senal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            return "señal";
    }
}

enum class Campo { nada, id, nivel, mensaje, hilo, lugar, backtrace, timestamp, creado, dist };

// A field of the template, held by a marker text while the template is written.
struct Marca {
    Campo campo;
    std::string_view texto;
};
constexpr Marca kMarcaId{Campo::id, "TIRK-CAMPO-ID"};
constexpr Marca kMarcaNivel{Campo::nivel, "TIRK-CAMPO-NIVEL"};
constexpr Marca kMarcaMensaje{Campo::mensaje, "TIRK-CAMPO-MENSAJE"};
constexpr Marca kMarcaHilo{Campo::hilo, "TIRK-CAMPO-HILO"};
constexpr Marca kMarcaLugar{Campo::lugar, "TIRK-CAMPO-LUGAR"};
constexpr Marca kMarcaBacktrace{Campo::backtrace, "TIRK-CAMPO-BACKTRACE"};
constexpr Marca kMarcaTimestamp{Campo::timestamp, "TIRK-CAMPO-TIMESTAMP"};
constexpr Marca kMarcaDist{Campo::dist, "TIRK-CAMPO-DIST"};
constexpr std::array kMarcas{kMarcaId,    kMarcaNivel,     kMarcaMensaje,   kMarcaHilo,
                             kMarcaLugar, kMarcaBacktrace, kMarcaTimestamp, kMarcaDist};

// The pending report's text cut at its variable fields; filled in by the signal handler.
struct Trozo {
    std::string literal;
    Campo campo;
};

struct Preparado {
    std::vector<Trozo> trozos;
    const detalle::ImagenPrograma* imagen = nullptr;
    int memfd = -1;  // backtrace_symbols_fd writes here; read back without allocating
};

std::atomic<const Preparado*> preparado{nullptr};
std::array<struct sigaction, NSIG> previas{};
// The thread writing the report of the first fatal signal; 0 before one came.
std::atomic<pid_t> hilo_que_informa{0};
std::atomic<bool> informe_de_senal_terminado{false};
// The fallback folder, prepared when the hook is installed: the handler cannot look it up.
std::atomic<const detalle::RutasInforme*> rutas_de_respaldo{nullptr};

constexpr std::uint64_t kCentinelaCreado = 18'446'744'073'709'551'615ULL;

// The report of a fatal error (as `tratar` builds it) with a marker in every field the
// handler fills, written once, and cut at the markers. The creation time is a number: its
// marker is the largest one, which nothing else in the report writes.
std::vector<Trozo> cortar_plantilla() {
    auto texto_de = [](const Marca& m) { return std::string(m.texto); };
    auto evento = armar_evento(log::Nivel::error, "x", kObjetivoPanic, false);
    evento["dist"] = texto_de(kMarcaDist);
    evento["level"] = texto_de(kMarcaNivel);
    evento["message"]["formatted"] = texto_de(kMarcaMensaje);
    evento["tags"]["mecanismo"] = "panic";
    evento["tags"]["hilo"] = texto_de(kMarcaHilo);
    evento["extra"] = json::Valor::object();
    evento["extra"]["lugar"] = texto_de(kMarcaLugar);
    evento["extra"]["backtrace"] = texto_de(kMarcaBacktrace);
    evento["fingerprint"] = json::Valor::array({"panic", texto_de(kMarcaLugar)});
    evento["timestamp"] = texto_de(kMarcaTimestamp);
    evento["event_id"] = texto_de(kMarcaId);
    if (auto meta = detalle::meta_de_depuracion(detalle::imagen_del_programa()); !meta.is_null()) {
        evento["debug_meta"] = std::move(meta);
    }
    const auto texto = escribir_pendiente(Pendiente{evento, 0, kCentinelaCreado});
    const auto centinela = std::to_string(kCentinelaCreado);

    // A marker is found with its quotes: the handler writes the whole JSON value.
    auto entre_comillas = [](const Marca& m) { return fmt::format("\"{}\"", m.texto); };
    std::vector<Trozo> trozos;
    std::size_t desde = 0;
    while (true) {
        std::size_t mejor = std::string::npos;
        const Marca* cual = nullptr;
        for (const auto& marca : kMarcas) {
            const auto p = texto.find(entre_comillas(marca), desde);
            if (p < mejor) mejor = p, cual = &marca;
        }
        const auto donde_creado = texto.rfind(centinela);
        if (cual == nullptr || donde_creado < mejor) {
            trozos.push_back({texto.substr(desde, donde_creado - desde), Campo::creado});
            trozos.push_back({texto.substr(donde_creado + centinela.size()), Campo::nada});
            break;
        }
        trozos.push_back({texto.substr(desde, mejor - desde), cual->campo});
        desde = mejor + entre_comillas(*cual).size();
    }
    return trozos;
}

// Everything the handler fills is static: the alternate stack is small.
detalle::EscritorSenal escritor;
detalle::TextoFijo<detalle::kTopeCampoInforme> backtrace_crudo;
detalle::TextoFijo<detalle::kTopeCampoInforme> backtrace_limpio;
detalle::TextoFijo<detalle::kTopeLineaFija> linea_cruda;
detalle::TextoFijo<detalle::kTopeLineaFija> palabras;
detalle::TextoFijo<256> lugar;
std::array<char, 32> id_evento{};
std::array<void*, kMaxMarcos> marcos_senal{};
std::size_t n_marcos = 0;
std::array<char, 4096> carpeta_parcial{};
std::array<char, 16> nombre_sistema{};
alignas(16) std::array<char, 64 * 1024> pila_alternativa{};

void leer_backtrace(const Preparado& p) {
    backtrace_crudo.clear();
    backtrace_limpio.clear();
    n_marcos = 0;
    const int n = ::backtrace(marcos_senal.data(), kMaxMarcos);
    if (n <= 0) return;
    n_marcos = static_cast<std::size_t>(n);
    if (p.memfd >= 0 && ::lseek(p.memfd, 0, SEEK_SET) == 0) {
        ::backtrace_symbols_fd(marcos_senal.data(), n, p.memfd);
        const auto fin = ::lseek(p.memfd, 0, SEEK_CUR);
        ::lseek(p.memfd, 0, SEEK_SET);
        std::array<char, 4096> bloque{};
        off_t leidos = 0;
        while (leidos < fin) {
            const auto r = ::read(
                p.memfd, bloque.data(),
                std::min<std::size_t>(bloque.size(), static_cast<std::size_t>(fin - leidos)));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            backtrace_crudo += std::string_view(bloque.data(), static_cast<std::size_t>(r));
            leidos += r;
        }
    } else {
        // Without the descriptor only the addresses remain; they can be symbolised later.
        for (int i = 0; i < n; ++i) {
            static constexpr char kHex[] = "0123456789abcdef";
            auto valor =
                reinterpret_cast<std::uintptr_t>(marcos_senal[static_cast<std::size_t>(i)]);
            std::array<char, 2 + 2 * sizeof(std::uintptr_t)> hex{};
            hex[0] = '0';
            hex[1] = 'x';
            for (std::size_t k = hex.size(); k > 2; --k) {
                hex[k - 1] = kHex[valor & 0xF];
                valor >>= 4;
            }
            backtrace_crudo += std::string_view(hex.data(), hex.size());
            backtrace_crudo += '\n';
        }
    }
    // Scrubbed line by line, as every text that leaves the machine.
    detalle::limpiar_lineas(backtrace_crudo.vista(), linea_cruda, palabras, backtrace_limpio);
}

std::string_view hilo_de_la_senal() {
    if (static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid()) return "main";
    nombre_sistema.fill('\0');
    ::prctl(PR_GET_NAME, nombre_sistema.data(), 0, 0, 0);
    const std::string_view corto(nombre_sistema.data(), ::strnlen(nombre_sistema.data(), 15));
    // Threads of ours keep their full name beside the system's shortened one; reading it
    // never allocates, also on a thread that only inherited a name of ours.
    if (corto.starts_with("tirk-")) {
        if (const auto largo = nombre_del_hilo(); !largo.empty()) return largo;
    }
    if (corto.empty()) return kSinNombre;
    return corto;
}

// mkdir -p with mkdir(2) only.
bool crear_carpetas(std::string_view ruta) {
    if (ruta.empty() || ruta.size() >= carpeta_parcial.size()) return false;
    std::memcpy(carpeta_parcial.data(), ruta.data(), ruta.size());
    carpeta_parcial[ruta.size()] = '\0';
    for (std::size_t i = 1; i < ruta.size(); ++i) {
        if (carpeta_parcial[i] != '/') continue;
        carpeta_parcial[i] = '\0';
        if (::mkdir(carpeta_parcial.data(), 0700) != 0 && errno != EEXIST) return false;
        carpeta_parcial[i] = '/';
    }
    return ::mkdir(carpeta_parcial.data(), 0700) == 0 || errno == EEXIST;
}

void escribir_linea_de_error(int senal, std::string_view hilo) {
    escritor.empezar(STDERR_FILENO);
    escritor.poner("PANIC en el hilo «");
    escritor.poner(hilo);
    escritor.poner("» (");
    escritor.poner(nombre_senal(senal));
    escritor.poner("): ");
    if (const auto mensaje = detalle::mensaje_del_gancho(); !mensaje.empty()) {
        escritor.poner(
            mensaje.substr(std::min(mensaje.size(), std::string_view("panic: ").size())));
    } else {
        escritor.poner("señal ");
        escritor.poner(nombre_senal(senal));
    }
    escritor.poner("\nbacktrace:\n");
    escritor.poner(backtrace_limpio.vista());
    escritor.poner('\n');
    escritor.vaciar();
}

// "SIGSEGV en <program>+0x<offset>": crashes of one kind at different places of the program
// are told apart, and the offset can be symbolised against the build id.
void poner_lugar(int senal, const detalle::ImagenPrograma& imagen, std::uintptr_t direccion) {
    lugar.clear();
    lugar += nombre_senal(senal);
    if (direccion == 0) return;
    lugar += " en ";
    lugar += imagen.nombre;
    lugar += "+0x";
    static constexpr char kHex[] = "0123456789abcdef";
    std::array<char, 2 * sizeof(std::uintptr_t)> cifras{};
    std::size_t k = cifras.size();
    auto desplazamiento = direccion - imagen.sesgo;
    do {
        cifras[--k] = kHex[desplazamiento & 0xF];
        desplazamiento >>= 4;
    } while (desplazamiento != 0);
    lugar += std::string_view(cifras.data() + k, cifras.size() - k);
}

// Writes the report to the temporary file and renames it into place; what cannot be renamed
// is removed, so no temporary outlives the process.
void guardar_informe(const Preparado& p, const detalle::RutasInforme& rutas, int senal,
                     std::string_view hilo, std::uint64_t ms) {
    const int fd = ::open(rutas.temporal_c.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    escritor.empezar(fd);
    for (const auto& trozo : p.trozos) {
        escritor.poner(trozo.literal);
        switch (trozo.campo) {
            case Campo::nada:
                break;
            case Campo::id:
                escritor.poner('"');
                escritor.poner(std::string_view(id_evento.data(), id_evento.size()));
                escritor.poner('"');
                break;
            case Campo::nivel:
                escritor.poner_cadena_json(hilo == "main" ? "fatal" : "error");
                break;
            case Campo::mensaje:
                if (const auto mensaje = detalle::mensaje_del_gancho(); !mensaje.empty()) {
                    escritor.poner_cadena_json(mensaje);
                    break;
                }
                escritor.poner("\"panic: señal ");
                escritor.poner(nombre_senal(senal));
                escritor.poner('"');
                break;
            case Campo::hilo:
                escritor.poner_cadena_json(hilo);
                break;
            case Campo::lugar:
                escritor.poner_cadena_json(lugar.vista());
                break;
            case Campo::backtrace:
                escritor.poner_cadena_json(backtrace_limpio.vista());
                break;
            case Campo::timestamp:
                escritor.poner_segundos(ms);
                break;
            case Campo::creado:
                escritor.poner_numero(ms);
                break;
            case Campo::dist:
                escritor.poner_cadena_json(detalle::texto_dist(detalle::empaquetada_conocida()));
                break;
        }
    }
    escritor.vaciar();
    const bool bien = !escritor.fallo() && ::fsync(fd) == 0;
    ::close(fd);
    if (!bien || ::rename(rutas.temporal_c.c_str(), rutas.archivo_c.c_str()) != 0) {
        ::unlink(rutas.temporal_c.c_str());
    }
}

const detalle::RutasInforme* rutas_del_informe() {
    const auto* rutas = detalle::rutas_fijadas();
    if (rutas == nullptr) rutas = rutas_de_respaldo.load(std::memory_order_acquire);
    return rutas;
}

void escribir_informe_de_senal(int senal, std::uintptr_t pc) {
    const auto* p = preparado.load(std::memory_order_acquire);
    if (p == nullptr) return;
    const auto yo = static_cast<pid_t>(::syscall(SYS_gettid));
    pid_t quien = 0;
    if (!hilo_que_informa.compare_exchange_strong(quien, yo)) {
        if (quien == yo) {
            // A fault inside this very handler: the short report is already in place, and
            // waiting here would wait on ourselves. Only the half-written full one goes.
            if (const auto* rutas = rutas_del_informe()) ::unlink(rutas->temporal_c.c_str());
            return;
        }
        // Another thread is writing the report of an earlier signal: give it time to finish
        // before this one ends the process.
        const timespec paso{0, 10'000'000};
        for (int i = 0; i < 300 && !informe_de_senal_terminado.load(); ++i)
            ::nanosleep(&paso, nullptr);
        return;
    }
    ya_hubo_fallo.store(true);

    timespec ahora{};
    ::clock_gettime(CLOCK_REALTIME, &ahora);
    const std::uint64_t ms = ahora.tv_sec < 0
                                 ? 0
                                 : static_cast<std::uint64_t>(ahora.tv_sec) * 1000 +
                                       static_cast<std::uint64_t>(ahora.tv_nsec) / 1'000'000;
    detalle::nuevo_id_evento(id_evento);
    const auto hilo = hilo_de_la_senal();
    const auto* rutas = rutas_del_informe();
    const bool carpeta = rutas != nullptr && crear_carpetas(rutas->carpeta_c);

    // First a short report, without the backtrace: unwinding a broken stack is where a
    // handler most often faults, and a fault then must still leave a report.
    backtrace_limpio.clear();
    poner_lugar(senal, *p->imagen, detalle::primer_marco_propio(*p->imagen, nullptr, 0, pc));
    if (carpeta) guardar_informe(*p, *rutas, senal, hilo, ms);

    leer_backtrace(*p);
    poner_lugar(senal, *p->imagen,
                detalle::primer_marco_propio(*p->imagen, marcos_senal.data(), n_marcos, pc));
    escribir_linea_de_error(senal, hilo);
    if (carpeta) guardar_informe(*p, *rutas, senal, hilo, ms);
    informe_de_senal_terminado.store(true);
}

void encadenar(int senal, siginfo_t* info, void* contexto) {
    const auto& previa = previas[static_cast<std::size_t>(senal)];
    if ((previa.sa_flags & SA_SIGINFO) != 0) {
        if (previa.sa_sigaction != nullptr) previa.sa_sigaction(senal, info, contexto);
    } else if (previa.sa_handler != SIG_DFL && previa.sa_handler != SIG_IGN) {
        previa.sa_handler(senal);
    }
    // Whatever the previous handler did, the signal ends the process with its default action
    // once this handler returns: a fault would otherwise come straight back.
    struct sigaction defecto {};
    defecto.sa_handler = SIG_DFL;
    sigemptyset(&defecto.sa_mask);
    ::sigaction(senal, &defecto, nullptr);
    ::raise(senal);
}

// The interrupted instruction's address; 0 where it is not known.
std::uintptr_t contador_de_programa(void* contexto) {
    if (contexto == nullptr) return 0;
    [[maybe_unused]] const auto* uc = static_cast<const ucontext_t*>(contexto);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

void al_recibir_senal(int senal, siginfo_t* info, void* contexto) {
    const int errno_guardado = errno;
    if (!detalle::gancho_ya_informo(senal == SIGABRT)) {
        escribir_informe_de_senal(senal, contador_de_programa(contexto));
    }
    encadenar(senal, info, contexto);
    errno = errno_guardado;
}

}  // namespace

namespace detalle {

void preparar_senales() {
    auto* p = new Preparado;
    p->imagen = &detalle::imagen_del_programa();
    p->trozos = cortar_plantilla();
    p->memfd = ::memfd_create("tirk-backtrace", MFD_CLOEXEC);
    // The first backtrace() loads the unwinder, which allocates: never inside the handler.
    std::array<void*, 4> marcos{};
    (void)::backtrace(marcos.data(), static_cast<int>(marcos.size()));
    if (auto respaldo = detalle::carpeta_de_respaldo()) {
        rutas_de_respaldo.store(detalle::crear_rutas(*respaldo), std::memory_order_release);
    }
    preparado.store(p, std::memory_order_release);

    stack_t pila{};
    pila.ss_sp = pila_alternativa.data();
    pila.ss_size = pila_alternativa.size();
    ::sigaltstack(&pila, nullptr);

    for (const int senal : kSenales) {
        struct sigaction accion {};
        accion.sa_sigaction = &al_recibir_senal;
        accion.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&accion.sa_mask);
        ::sigaction(senal, &accion, &previas[static_cast<std::size_t>(senal)]);
    }
}

}  // namespace detalle

}  // namespace tirk
