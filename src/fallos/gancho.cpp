// The fatal-error hook: every fatal error is logged, saved to disk, sent with a short budget
// and handed on. Fatal signals take a path of their own (senal.cpp).

#include <cxxabi.h>
#include <execinfo.h>
#include <fmt/core.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "comun/carpetas.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "fallos/detalle_empaquetada.hpp"
#include "fallos/detalle_gancho.hpp"
#include "fallos/detalle_imagen.hpp"
#include "fallos/detalle_limpieza.hpp"
#include "fallos/fallos.hpp"
#include "variante/variante.hpp"

namespace tirk {

namespace detalle {

std::atomic<bool> ya_hubo_fallo{false};

namespace {

// Trivial thread-locals, so that a signal handler can read them. `tratado_en_este_hilo` is
// set once the hook's latest run has saved (or tried to save) its report on this thread: the
// SIGABRT that std::terminate raises right after, or a fault inside the hook, must not replace
// that report with a poorer one. A thread that survived a contained failure reports a later
// abort of its own.
thread_local bool en_gancho_en_este_hilo = false;
thread_local bool tratado_en_este_hilo = false;

// The set-once cell: read without a lock by the hook on any thread, a signal handler too.
std::atomic<const RutasInforme*> celda_carpeta{nullptr};

// The message as the hook's report writes it: its payload scrubbed, then cut to 16 KiB; what
// goes past this is cut.
constexpr std::size_t kTopeMensajeSenal = 32 * 1024;

// One message at a time, that of the first fatal error: the report is that error's. Static,
// since a buffer per thread would cost every thread its size; the thread holding it is the
// only one whose handler reads it.
TextoFijo<kTopeMensajeSenal> mensaje_en_curso;
std::atomic<pid_t> hilo_del_mensaje{0};

pid_t este_hilo() noexcept { return static_cast<pid_t>(::syscall(SYS_gettid)); }

}  // namespace

bool gancho_ya_informo(bool por_abort) noexcept {
    return tratado_en_este_hilo &&
           ((por_abort && terminando_en_este_hilo()) || en_gancho_en_este_hilo);
}

std::string_view mensaje_del_gancho() noexcept {
    if (hilo_del_mensaje.load() != este_hilo()) return {};
    return mensaje_en_curso.vista();
}

namespace {

void anotar_mensaje_del_gancho(std::string_view mensaje) noexcept {
    pid_t libre = 0;
    if (!hilo_del_mensaje.compare_exchange_strong(libre, este_hilo())) return;
    mensaje_en_curso.clear();
    mensaje_en_curso += mensaje;
    // The reader is this thread's own handler: only the compiler may not reorder.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void soltar_mensaje_del_gancho() noexcept {
    pid_t yo = este_hilo();
    (void)hilo_del_mensaje.compare_exchange_strong(yo, 0);
}

}  // namespace

// ---- Folder of pending reports ------------------------------------------------------------

const RutasInforme* crear_rutas(const std::filesystem::path& carpeta) {
    auto* rutas = new RutasInforme;
    rutas->carpeta = carpeta;
    rutas->carpeta_c = carpeta.string();
    rutas->archivo_c = (carpeta / kArchivoPendiente).string();
    rutas->temporal_c =
        (carpeta / fmt::format(".{}.{}.senal", kArchivoPendiente, getpid())).string();
    return rutas;
}

const RutasInforme* rutas_fijadas() noexcept {
    return celda_carpeta.load(std::memory_order_acquire);
}

std::optional<std::filesystem::path> carpeta_de_respaldo() {
    const auto identificador = std::string(variante::actual().identificador);
#ifdef _WIN32
    if (const char* appdata = std::getenv("APPDATA"); appdata != nullptr && *appdata != '\0') {
        return std::filesystem::path(appdata) / identificador;
    }
#endif
    if (auto roaming = plataforma::carpetas().datos_itinerantes()) return *roaming / identificador;
    return std::nullopt;
}

}  // namespace detalle

namespace {

using detalle::kMaxMarcos;
using detalle::kSinNombre;
using detalle::ya_hubo_fallo;

constexpr auto kLimiteGancho = std::chrono::seconds(2);
constexpr std::string_view kSinMensaje = "(panic sin mensaje)";
constexpr std::string_view kLugarDesconocido = "(lugar desconocido)";
// Six bytes each at worst once escaped ("\u0001"): about 500 KiB in all.
constexpr std::size_t kTopeMensaje = 16 * 1024;
constexpr std::size_t kTopeBacktrace = detalle::kTopeCampoInforme;
constexpr std::size_t kTopeCorto = 1024;

// Where the hook saves: the folder setup stored, else the fallback folder; none when nothing
// is known.
std::optional<std::filesystem::path> carpeta_para_informe() {
    if (const auto* rutas = detalle::rutas_fijadas()) return rutas->carpeta;
    return detalle::carpeta_de_respaldo();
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

std::string recortar(const std::string& texto, std::size_t tope) {
    return std::string(recortar_utf8(texto, tope));
}

std::string texto_lugar(const std::optional<Lugar>& lugar) {
    if (!lugar) return std::string(kLugarDesconocido);
    return fmt::format("{}:{}", lugar->archivo, lugar->linea);
}

// Logs through `registrar` and flushes; a logger that fails (out of memory, a full disk that
// throws) must not keep the report from being saved and sent.
template <class F>
void anotar(F&& registrar) noexcept {
    try {
        registrar();
        log::vaciar();
    } catch (...) {
    }
}

// The event of a fatal error, from its texts already scrubbed and cut.
json::Valor evento_de_fallo(bool empaquetada, std::string_view mensaje, std::string_view hilo,
                            std::string_view lugar, std::string_view backtrace,
                            std::uint64_t unix_ms) {
    auto evento =
        armar_evento(log::Nivel::error, std::string(mensaje), kObjetivoPanic, empaquetada);
    evento["level"] = hilo == "main" ? "fatal" : "error";
    evento["tags"]["mecanismo"] = "panic";
    evento["tags"]["hilo"] = std::string(hilo);
    evento["extra"] = json::Valor::object();
    evento["extra"]["lugar"] = std::string(lugar);
    evento["extra"]["backtrace"] = std::string(backtrace);
    evento["fingerprint"] = json::Valor::array({"panic", std::string(lugar)});
    evento["timestamp"] = static_cast<double>(unix_ms) / 1000.0;
    // The build id lets the backtrace's offsets be symbolised against this very build.
    if (auto meta = detalle::meta_de_depuracion(detalle::imagen_del_programa()); !meta.is_null()) {
        evento["debug_meta"] = std::move(meta);
    }
    return evento;
}

void tratar(const EstadoGancho& estado, const InfoFallo& info) {
    // The review at start refuses a report over its size limit as damaged: free texts are cut
    // so that even written with every byte escaped the report stays well below it. Each is
    // scrubbed whole first: a secret the cut went through would no longer have the shape its
    // rule knows, and its first part would go out readable.
    const std::string payload =
        recortar(limpiar_texto(info.mensaje.value_or(std::string(kSinMensaje))), kTopeMensaje);
    const std::string hilo =
        recortar(limpiar_texto(info.hilo.value_or(std::string(kSinNombre))), kTopeCorto);
    const std::string lugar = recortar(limpiar_texto(texto_lugar(info.lugar)), kTopeCorto);

    if (std::string_view(payload).starts_with(kPrefijoCruceNativo) && ya_hubo_fallo.load()) {
        anotar([&] {
            log::error(kObjetivoPanic,
                       "el panic anterior cruzó un callback nativo: la app aborta ({})", lugar);
        });
        return;
    }
    ya_hubo_fallo.store(true);
    // Before anything that may fault on the way to the report: the logger first of all.
    const std::string mensaje = fmt::format("panic: {}", payload);
    detalle::anotar_mensaje_del_gancho(mensaje);

    const auto backtrace = recortar(limpiar_texto(capturar_backtrace()), kTopeBacktrace);
    anotar([&] {
        log::registrar(log::Nivel::error, kObjetivoPanic,
                       limpiar_texto(fmt::format("PANIC en el hilo «{}» ({}): {}\nbacktrace:\n{}",
                                                 hilo, lugar, payload, backtrace)));
    });

    const auto ahora = reloj().unix_ms();
    auto evento =
        evento_de_fallo(detalle::consultar_empaquetada(), mensaje, hilo, lugar, backtrace, ahora);

    const auto carpeta = carpeta_para_informe();
    if (carpeta) {
        if (auto guardado = guardar_pendiente(*carpeta, Pendiente{evento, 0, ahora}); !guardado) {
            anotar([&] {
                log::error(kObjetivoPanic, "no se pudo guardar el fallo pendiente: {}",
                           guardado.error());
            });
        }
    }
    detalle::tratado_en_este_hilo = true;
    // Saved: a later fault of this thread is not this error's.
    detalle::soltar_mensaje_del_gancho();

    if (!estado.destino) return;
    const auto resultado = enviar_a_sentry(*estado.destino, evento, kLimiteGancho);
    if (entregado(resultado)) {
        if (carpeta) {
            std::error_code ec;
            std::filesystem::remove(*carpeta / kArchivoPendiente, ec);
        }
        return;
    }
    anotar([&] {
        log::error(kObjetivoPanic,
                   "el panic no llegó a Sentry ahora ({}); se reintenta al arrancar",
                   describir_envio(resultado));
    });
}

}  // namespace

bool fijar_carpeta_de_fallos(const std::filesystem::path& carpeta) {
    const auto* nuevas = detalle::crear_rutas(carpeta);
    const detalle::RutasInforme* vacio = nullptr;
    if (detalle::celda_carpeta.compare_exchange_strong(vacio, nuevas, std::memory_order_acq_rel)) {
        return true;
    }
    delete nuevas;
    return false;
}

std::optional<std::filesystem::path> carpeta_de_fallos() {
    if (const auto* rutas = detalle::rutas_fijadas()) return rutas->carpeta;
    return std::nullopt;
}

void olvidar_carpeta_de_fallos_para_prueba() {
    // Left allocated: a signal handler of another thread may still be reading it. Kept where the
    // leak checker sees it, which would otherwise report it whenever no stale copy of the pointer
    // happens to linger on a stack.
    static auto* olvidadas = new std::vector<const detalle::RutasInforme*>();
    if (const auto* rutas = detalle::celda_carpeta.exchange(nullptr, std::memory_order_acq_rel)) {
        olvidadas->push_back(rutas);
    }
}

void gancho_panic(const EstadoGancho& estado, const InfoFallo& info) {
    using detalle::en_gancho_en_este_hilo;
    using detalle::tratado_en_este_hilo;
    tratado_en_este_hilo = false;
    en_gancho_en_este_hilo = true;
    try {
        tratar(estado, info);
    } catch (...) {
        // Nothing here may keep the previous hook from running.
    }
    en_gancho_en_este_hilo = false;
    tratado_en_este_hilo = true;
    detalle::soltar_mensaje_del_gancho();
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
    auto estado =
        std::make_shared<const EstadoGancho>(EstadoGancho{std::move(destino), tomar_gancho()});
    poner_gancho([estado](const InfoFallo& info) { gancho_panic(*estado, info); });
    detalle::preparar_senales();
    return true;
}

}  // namespace tirk
