// The fatal-error hook: every fatal error is logged, saved to disk, sent with a short budget
// and handed on. Fatal signals take a path of their own, since a signal handler may only do
// what is safe there: everything it needs is prepared when the hook is installed, and it
// writes the report with plain system calls before it hands the signal on.

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "comun/carpetas.hpp"
#include "comun/hilos.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "fallos/detalle_empaquetada.hpp"
#include "fallos/detalle_limpieza.hpp"
#include "fallos/fallos.hpp"
#include "variante/variante.hpp"

namespace tirk {

namespace {

constexpr auto kLimiteGancho = std::chrono::seconds(2);
constexpr std::string_view kSinMensaje = "(panic sin mensaje)";
constexpr std::string_view kSinNombre = "sin nombre";
constexpr std::string_view kLugarDesconocido = "(lugar desconocido)";
constexpr int kMaxMarcos = 64;
// Six bytes each at worst once escaped ("\u0001"): about 500 KiB in all.
constexpr std::size_t kTopeMensaje = 16 * 1024;
constexpr std::size_t kTopeBacktrace = 64 * 1024;
constexpr std::size_t kTopeCorto = 1024;

std::atomic<bool> ya_hubo_fallo{false};

// Trivial thread-locals, so that a signal handler can read them. `tratado_en_este_hilo` is
// set once the hook's latest run has saved (or tried to save) its report on this thread: the
// SIGABRT that std::terminate raises right after, or a fault inside the hook, must not replace
// that report with a poorer one. A thread that survived a contained failure reports a later
// abort of its own.
thread_local bool en_gancho_en_este_hilo = false;
thread_local bool tratado_en_este_hilo = false;

// ---- Folder of pending reports ------------------------------------------------------------

// Prepared paths, as C strings, for the signal handler.
struct RutasInforme {
    std::filesystem::path carpeta;
    std::string carpeta_c;
    std::string archivo_c;
    std::string temporal_c;
};

const RutasInforme* crear_rutas(const std::filesystem::path& carpeta) {
    auto* rutas = new RutasInforme;
    rutas->carpeta = carpeta;
    rutas->carpeta_c = carpeta.string();
    rutas->archivo_c = (carpeta / kArchivoPendiente).string();
    rutas->temporal_c =
        (carpeta / fmt::format(".{}.{}.senal", kArchivoPendiente, getpid())).string();
    return rutas;
}

// The set-once cell: read without a lock by the hook on any thread, a signal handler too.
std::atomic<const RutasInforme*> celda_carpeta{nullptr};
// The fallback of the signal handler, prepared when the hook is installed.
std::atomic<const RutasInforme*> rutas_de_respaldo{nullptr};

std::optional<std::filesystem::path> carpeta_de_respaldo() {
    const auto identificador = std::string(variante::actual().identificador);
    if (const char* appdata = std::getenv("APPDATA"); appdata != nullptr && *appdata != '\0') {
        return std::filesystem::path(appdata) / identificador;
    }
    if (auto roaming = plataforma::carpetas().datos_itinerantes()) return *roaming / identificador;

    return std::nullopt;
}

// Where the hook saves: the folder setup stored, else $APPDATA/<app id>, else the roaming
// data folder joined with the app id; none when nothing is known.
std::optional<std::filesystem::path> carpeta_para_informe() {
    if (const auto* rutas = celda_carpeta.load(std::memory_order_acquire)) return rutas->carpeta;
    return carpeta_de_respaldo();
}

// ---- Ordinary path ------------------------------------------------------------------------

std::string demangle(std::string_view simbolo) {
    int estado = 0;
    std::unique_ptr<char, decltype(&std::free)> legible(
        abi::__cxa_demangle(std::string(simbolo).c_str(), nullptr, nullptr, &estado), &std::free);
    if (estado == 0 && legible) return legible.get();
    return std::string(simbolo);
}

// "module(symbol+offset) [address]" per frame, with C++ names made readable.
std::string capturar_backtrace() {
    std::array<void*, kMaxMarcos> marcos{};
    const int n = ::backtrace(marcos.data(), kMaxMarcos);
    std::unique_ptr<char*, decltype(&std::free)> simbolos(::backtrace_symbols(marcos.data(), n),
                                                          &std::free);
    std::string texto;
    for (int i = 0; i < n; ++i) {
        std::string linea = simbolos ? simbolos.get()[i] : fmt::format("{}", marcos[i]);
        const auto abre = linea.find('(');
        const auto mas = linea.find('+', abre == std::string::npos ? 0 : abre);
        if (abre != std::string::npos && mas != std::string::npos && mas > abre + 1) {
            linea.replace(abre + 1, mas - abre - 1,
                          demangle(linea.substr(abre + 1, mas - abre - 1)));
        }
        if (i > 0) texto += '\n';
        texto += fmt::format("{:>3}: {}", i, linea);
    }
    return texto;
}

// At most `tope` bytes, never splitting a UTF-8 sequence.
std::string recortar(std::string texto, std::size_t tope) {
    if (texto.size() <= tope) return texto;
    while (tope > 0 && (static_cast<unsigned char>(texto[tope]) & 0xC0U) == 0x80U) --tope;
    texto.resize(tope);
    return texto;
}

std::string texto_lugar(const std::optional<Lugar>& lugar) {
    if (!lugar) return std::string(kLugarDesconocido);
    return fmt::format("{}:{}", lugar->archivo, lugar->linea);
}

json::Valor evento_de_fallo(bool empaquetada, std::string_view payload, std::string_view hilo,
                            std::string_view lugar, std::string_view backtrace,
                            std::uint64_t unix_ms) {
    auto evento = armar_evento(log::Nivel::error, fmt::format("panic: {}", limpiar_texto(payload)),
                               kObjetivoPanic, empaquetada);
    evento["level"] = hilo == "main" ? "fatal" : "error";
    evento["tags"]["mecanismo"] = "panic";
    evento["tags"]["hilo"] = limpiar_texto(hilo);
    evento["extra"] = json::Valor::object();
    evento["extra"]["lugar"] = limpiar_texto(lugar);
    evento["extra"]["backtrace"] = limpiar_texto(backtrace);
    evento["fingerprint"] = json::Valor::array({"panic", limpiar_texto(lugar)});
    evento["timestamp"] = static_cast<double>(unix_ms) / 1000.0;
    return evento;
}

void tratar(const EstadoGancho& estado, const InfoFallo& info) {
    // The review at start refuses a report over its size limit as damaged: free texts are cut
    // so that even written with every byte escaped the report stays well below it.
    const std::string payload =
        recortar(info.mensaje.value_or(std::string(kSinMensaje)), kTopeMensaje);
    const std::string hilo = recortar(info.hilo.value_or(std::string(kSinNombre)), kTopeCorto);
    const std::string lugar = recortar(texto_lugar(info.lugar), kTopeCorto);

    if (std::string_view(payload).starts_with(kPrefijoCruceNativo) && ya_hubo_fallo.load()) {
        log::error(kObjetivoPanic, "el panic anterior cruzó un callback nativo: la app aborta ({})",
                   lugar);
        log::vaciar();
        return;
    }
    ya_hubo_fallo.store(true);

    const auto backtrace = recortar(capturar_backtrace(), kTopeBacktrace);
    log::registrar(log::Nivel::error, kObjetivoPanic,
                   limpiar_texto(fmt::format("PANIC en el hilo «{}» ({}): {}\nbacktrace:\n{}", hilo,
                                             lugar, payload, backtrace)));
    log::vaciar();

    const auto ahora = reloj().unix_ms();
    auto evento = evento_de_fallo(detalle::consultar_empaquetada(), payload,
                                  hilo, lugar, backtrace, ahora);

    const auto carpeta = carpeta_para_informe();
    if (carpeta) {
        if (auto guardado = guardar_pendiente(*carpeta, Pendiente{evento, 0, ahora}); !guardado) {
            log::error(kObjetivoPanic, "no se pudo guardar el fallo pendiente: {}",
                       guardado.error());
            log::vaciar();
        }
    }
    tratado_en_este_hilo = true;

    if (!estado.destino) return;
    const auto resultado = enviar_a_sentry(*estado.destino, evento, kLimiteGancho);
    if (entregado(resultado)) {
        if (carpeta) {
            std::error_code ec;
            std::filesystem::remove(*carpeta / kArchivoPendiente, ec);
        }
        return;
    }
    log::error(kObjetivoPanic, "el panic no llegó a Sentry ahora ({}); se reintenta al arrancar",
               describir_envio(resultado));
    log::vaciar();
}

// ---- Signal path --------------------------------------------------------------------------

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

enum class Campo { nada, nivel, mensaje, hilo, lugar, backtrace, timestamp, creado, dist };

// The pending report's text cut at its variable fields; filled in by the signal handler.
struct Trozo {
    std::string literal;
    Campo campo;
};

struct Preparado {
    std::vector<Trozo> trozos;
    int memfd = -1;  // backtrace_symbols_fd writes here; read back without allocating
};

std::atomic<const Preparado*> preparado{nullptr};
std::array<struct sigaction, NSIG> previas{};
std::atomic<bool> informe_de_senal_empezado{false};
std::atomic<bool> informe_de_senal_terminado{false};

constexpr std::uint64_t kCentinelaCreado = 18'446'744'073'709'551'615ULL;

std::vector<Trozo> cortar_plantilla() {
    const std::array<std::pair<Campo, std::string>, 7> marcas{{
        {Campo::nivel, "\"TIRK-CAMPO-NIVEL\""},
        {Campo::mensaje, "\"TIRK-CAMPO-MENSAJE\""},
        {Campo::hilo, "\"TIRK-CAMPO-HILO\""},
        {Campo::lugar, "\"TIRK-CAMPO-LUGAR\""},
        {Campo::backtrace, "\"TIRK-CAMPO-BACKTRACE\""},
        {Campo::timestamp, "\"TIRK-CAMPO-TIMESTAMP\""},
        {Campo::dist, "\"TIRK-CAMPO-DIST\""},
    }};
    auto quitar_comillas = [](const std::string& m) { return m.substr(1, m.size() - 2); };
    auto evento = armar_evento(log::Nivel::error, "x", kObjetivoPanic, false);
    evento["dist"] = quitar_comillas(marcas[6].second);
    evento["level"] = quitar_comillas(marcas[0].second);
    evento["message"]["formatted"] = quitar_comillas(marcas[1].second);
    evento["tags"]["mecanismo"] = "panic";
    evento["tags"]["hilo"] = quitar_comillas(marcas[2].second);
    evento["extra"] = json::Valor::object();
    evento["extra"]["lugar"] = quitar_comillas(marcas[3].second);
    evento["extra"]["backtrace"] = quitar_comillas(marcas[4].second);
    evento["fingerprint"] = json::Valor::array({"panic", quitar_comillas(marcas[3].second)});
    evento["timestamp"] = quitar_comillas(marcas[5].second);
    auto texto = escribir_pendiente(Pendiente{evento, 0, kCentinelaCreado});

    std::vector<Trozo> trozos;
    std::size_t desde = 0;
    while (true) {
        std::size_t mejor = std::string::npos;
        const std::pair<Campo, std::string>* cual = nullptr;
        for (const auto& marca : marcas) {
            const auto p = texto.find(marca.second, desde);
            if (p < mejor) mejor = p, cual = &marca;
        }
        const auto centinela = texto.rfind(std::to_string(kCentinelaCreado));
        if (cual == nullptr || centinela < mejor) {
            trozos.push_back({texto.substr(desde, centinela - desde), Campo::creado});
            trozos.push_back(
                {texto.substr(centinela + std::to_string(kCentinelaCreado).size()), Campo::nada});
            break;
        }
        trozos.push_back({texto.substr(desde, mejor - desde), cual->first});
        desde = mejor + cual->second.size();
    }
    return trozos;
}

// Buffered writes to one file descriptor, with write(2) only.
class Escritor {
  public:
    void empezar(int fd) {
        fd_ = fd;
        n_ = 0;
        fallo_ = false;
    }
    void poner(std::string_view texto) {
        while (!texto.empty()) {
            if (n_ == buffer_.size()) vaciar();
            const auto cabe = std::min(texto.size(), buffer_.size() - n_);
            std::memcpy(buffer_.data() + n_, texto.data(), cabe);
            n_ += cabe;
            texto.remove_prefix(cabe);
        }
    }
    void poner(char c) { poner(std::string_view(&c, 1)); }
    void vaciar() {
        std::size_t hecho = 0;
        while (hecho < n_) {
            const auto r = ::write(fd_, buffer_.data() + hecho, n_ - hecho);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                fallo_ = true;
                break;
            }
            hecho += static_cast<std::size_t>(r);
        }
        n_ = 0;
    }
    [[nodiscard]] bool fallo() const { return fallo_; }

    // A JSON string; bytes that are not UTF-8 become U+FFFD.
    void poner_cadena_json(std::string_view texto) {
        static constexpr char kHex[] = "0123456789abcdef";
        poner('"');
        std::size_t i = 0;
        while (i < texto.size()) {
            const auto c = static_cast<unsigned char>(texto[i]);
            if (c == '"' || c == '\\') {
                poner('\\');
                poner(static_cast<char>(c));
            } else if (c == '\n') {
                poner("\\n");
            } else if (c == '\r') {
                poner("\\r");
            } else if (c == '\t') {
                poner("\\t");
            } else if (c < 0x20) {
                const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                poner(std::string_view(esc, sizeof esc));
            } else if (c < 0x80) {
                poner(static_cast<char>(c));
            } else {
                const auto largo = detalle::largo_utf8(texto.substr(i));
                if (largo == 0) {
                    poner("\xEF\xBF\xBD");
                    ++i;
                    continue;
                }
                poner(texto.substr(i, largo));
                i += largo;
                continue;
            }
            ++i;
        }
        poner('"');
    }

    void poner_numero(std::uint64_t n) {
        std::array<char, 20> cifras{};
        std::size_t k = cifras.size();
        do {
            cifras[--k] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        poner(std::string_view(cifras.data() + k, cifras.size() - k));
    }

  private:
    int fd_ = -1;
    std::array<char, 4096> buffer_{};
    std::size_t n_ = 0;
    bool fallo_ = false;
};

// Everything the handler fills is static: the alternate stack is small.
Escritor escritor;
detalle::TextoFijo<65536> backtrace_crudo;
detalle::TextoFijo<65536> backtrace_limpio;
detalle::TextoFijo<8192> linea_cruda;
detalle::TextoFijo<8192> palabras;
std::array<char, 4096> carpeta_parcial{};
std::array<char, 16> nombre_sistema{};
alignas(16) std::array<char, 64 * 1024> pila_alternativa{};

void leer_backtrace(const Preparado& p) {
    backtrace_crudo.clear();
    backtrace_limpio.clear();
    std::array<void*, kMaxMarcos> marcos{};
    const int n = ::backtrace(marcos.data(), kMaxMarcos);
    if (p.memfd >= 0 && ::lseek(p.memfd, 0, SEEK_SET) == 0) {
        ::backtrace_symbols_fd(marcos.data(), n, p.memfd);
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
            auto valor = reinterpret_cast<std::uintptr_t>(marcos[static_cast<std::size_t>(i)]);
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
    // Threads of ours keep their full name beside the system's shortened one; any thread
    // started by us has touched it already, so reading it does not allocate.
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
    escritor.poner("): señal ");
    escritor.poner(nombre_senal(senal));
    escritor.poner("\nbacktrace:\n");
    escritor.poner(backtrace_limpio.vista());
    escritor.poner('\n');
    escritor.vaciar();
}

void escribir_informe_de_senal(int senal) {
    const auto* p = preparado.load(std::memory_order_acquire);
    if (p == nullptr) return;
    bool esperado = false;
    if (!informe_de_senal_empezado.compare_exchange_strong(esperado, true)) {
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
    const auto hilo = hilo_de_la_senal();
    leer_backtrace(*p);
    escribir_linea_de_error(senal, hilo);

    const auto* rutas = celda_carpeta.load(std::memory_order_acquire);
    if (rutas == nullptr) rutas = rutas_de_respaldo.load(std::memory_order_acquire);
    if (rutas != nullptr && crear_carpetas(rutas->carpeta_c)) {
        const int fd =
            ::open(rutas->temporal_c.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            escritor.empezar(fd);
            for (const auto& trozo : p->trozos) {
                escritor.poner(trozo.literal);
                switch (trozo.campo) {
                    case Campo::nada:
                        break;
                    case Campo::nivel:
                        escritor.poner_cadena_json(hilo == "main" ? "fatal" : "error");
                        break;
                    case Campo::mensaje:
                        escritor.poner("\"panic: señal ");
                        escritor.poner(nombre_senal(senal));
                        escritor.poner('"');
                        break;
                    case Campo::hilo:
                        escritor.poner_cadena_json(hilo);
                        break;
                    case Campo::lugar:
                        escritor.poner_cadena_json(nombre_senal(senal));
                        break;
                    case Campo::backtrace:
                        escritor.poner_cadena_json(backtrace_limpio.vista());
                        break;
                    case Campo::timestamp: {
                        // As the JSON writer writes ms / 1000: no trailing zeros, ".0" at least.
                        escritor.poner_numero(ms / 1000);
                        escritor.poner('.');
                        auto resto = ms % 1000;
                        if (resto == 0) {
                            escritor.poner('0');
                        } else {
                            char cifras[3] = {static_cast<char>('0' + resto / 100),
                                              static_cast<char>('0' + resto / 10 % 10),
                                              static_cast<char>('0' + resto % 10)};
                            std::size_t largo = 3;
                            while (cifras[largo - 1] == '0') --largo;
                            escritor.poner(std::string_view(cifras, largo));
                        }
                        break;
                    }
                    case Campo::creado:
                        escritor.poner_numero(ms);
                        break;
                    case Campo::dist:
                        escritor.poner_cadena_json(
                            detalle::texto_dist(detalle::empaquetada_conocida()));
                        break;
                }
            }
            escritor.vaciar();
            const bool bien = !escritor.fallo() && ::fsync(fd) == 0;
            ::close(fd);
            if (bien) {
                ::rename(rutas->temporal_c.c_str(), rutas->archivo_c.c_str());
            } else {
                ::unlink(rutas->temporal_c.c_str());
            }
        }
    }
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

void al_recibir_senal(int senal, siginfo_t* info, void* contexto) {
    const int errno_guardado = errno;
    const bool ya_tratado =
        tratado_en_este_hilo &&
        ((senal == SIGABRT && terminando_en_este_hilo()) || en_gancho_en_este_hilo);
    if (!ya_tratado) escribir_informe_de_senal(senal);
    encadenar(senal, info, contexto);
    errno = errno_guardado;
}

void preparar_senales() {
    auto* p = new Preparado;
    p->trozos = cortar_plantilla();
    p->memfd = ::memfd_create("tirk-backtrace", MFD_CLOEXEC);
    // The first backtrace() loads the unwinder, which allocates: never inside the handler.
    std::array<void*, 4> marcos{};
    (void)::backtrace(marcos.data(), static_cast<int>(marcos.size()));
    (void)nombre_del_hilo();
    if (auto respaldo = carpeta_de_respaldo()) {
        rutas_de_respaldo.store(crear_rutas(*respaldo), std::memory_order_release);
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

}  // namespace

bool fijar_carpeta_de_fallos(const std::filesystem::path& carpeta) {
    const auto* nuevas = crear_rutas(carpeta);
    const RutasInforme* vacio = nullptr;
    if (celda_carpeta.compare_exchange_strong(vacio, nuevas, std::memory_order_acq_rel)) {
        return true;
    }
    delete nuevas;
    return false;
}

std::optional<std::filesystem::path> carpeta_de_fallos() {
    if (const auto* rutas = celda_carpeta.load(std::memory_order_acquire)) return rutas->carpeta;
    return std::nullopt;
}

void gancho_panic(const EstadoGancho& estado, const InfoFallo& info) {
    tratado_en_este_hilo = false;
    en_gancho_en_este_hilo = true;
    try {
        tratar(estado, info);
    } catch (...) {
        // Nothing here may keep the previous hook from running.
    }
    en_gancho_en_este_hilo = false;
    tratado_en_este_hilo = true;
    if (estado.previo) {
        estado.previo(info);
    } else {
        gancho_por_defecto(info);
    }
}

bool instalar_gancho_panic(std::optional<ConfigSentry> destino) {
    static std::atomic<bool> instalado{false};
    if (instalado.exchange(true)) return false;
    leer_usuario_local();
    instalar_terminacion();
    auto estado = std::make_shared<const EstadoGancho>(
        EstadoGancho{std::move(destino), tomar_gancho()});
    poner_gancho([estado](const InfoFallo& info) { gancho_panic(*estado, info); });
    preparar_senales();
    return true;
}

}  // namespace tirk
