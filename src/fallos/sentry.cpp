// The crash-report destination, the event body and the POST to the store endpoint.

#include <curl/curl.h>
#include <fmt/core.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "comun/ascii.hpp"
#include "comun/async.hpp"
#include "comun/hilos.hpp"
#include "comun/log.hpp"
#include "comun/url.hpp"
#include "fallos/detalle_empaquetada.hpp"
#include "fallos/detalle_envios.hpp"
#include "fallos/detalle_imagen.hpp"
#include "fallos/dsn_integrado.hpp"
#include "fallos/fallos.hpp"
#include "plataforma/sistema/biblioteca_http.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "variante/variante.hpp"

namespace tirk {

namespace {

// The words the service groups reports by. They describe the product's reference platform
// and are kept as they are so that every build's reports land in the same groups.
constexpr std::string_view kSistema = "windows";
constexpr std::string_view kArquitectura = "x86_64";
constexpr std::string_view kDistTienda = "msstore";
constexpr std::string_view kDistDirecta = "win_directa";

constexpr auto kLimiteRastro = std::chrono::seconds(10);
constexpr auto kTopeConexion = std::chrono::seconds(10);

// Unicode White_Space, as UTF-8, beyond ASCII.
constexpr std::array<std::string_view, 19> kEspaciosUnicode{
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool es_espacio_ascii(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view recortar(std::string_view texto) {
    bool cambio = true;
    while (cambio && !texto.empty()) {
        cambio = false;
        if (es_espacio_ascii(texto.front())) {
            texto.remove_prefix(1);
            cambio = true;
        } else if (es_espacio_ascii(texto.back())) {
            texto.remove_suffix(1);
            cambio = true;
        }
        for (const auto espacio : kEspaciosUnicode) {
            if (texto.starts_with(espacio)) {
                texto.remove_prefix(espacio.size());
                cambio = true;
            }
            if (texto.ends_with(espacio)) {
                texto.remove_suffix(espacio.size());
                cambio = true;
            }
        }
    }
    return texto;
}

// Raised once when the process starts to end: report transfers stop rather than run on, on
// detached threads, while the process tears down what they use. A transfer waiting on the
// network may not reach a progress call for long (a TLS handshake nobody answers): its
// sockets are shut down, which wakes it at once.
std::atomic<bool> cerrando_envios{false};

// A report thread, joined once its body has returned: until the join, it may still be running
// its exit work (the TLS library's per-thread clean-up among it).
struct HiloRastro {
    std::optional<Hilo> hilo;
    bool terminado = false;
};

// What the transfers and report threads share with the exit. Made once and never destroyed:
// a report thread still running when the process ends would otherwise meet it freed by the
// static destructors.
struct Envios {
    std::mutex mutex;
    std::condition_variable cambio;
    // Transfers running now, on any thread, and the sockets they hold open.
    std::size_t en_curso = 0;
    std::set<curl_socket_t> sockets;
    std::list<HiloRastro> rastros;
    // The process that put the exit's guard in place; a forked child inherits the guard but
    // none of the threads.
    pid_t con_guarda = 0;
};

Envios& envios() {
    static Envios* const unico = new Envios;
    return *unico;
}

constexpr auto kEsperaCierre = std::chrono::seconds(3);

bool parados(const Envios& e) {
    return e.en_curso == 0 && std::ranges::all_of(e.rastros, &HiloRastro::terminado);
}

// Called with the lock held. A finished body no longer takes the lock, so the join only waits
// for the thread's own exit work.
void unir_terminados(Envios& e) {
    std::erase_if(e.rastros, [](HiloRastro& r) {
        if (!r.terminado) return false;
        if (r.hilo) (void)r.hilo->unir();
        return true;
    });
}

void al_terminar_el_proceso(int estado, void*);

// Called with the lock held, before the first transfer or report thread: the guard must run
// at exit before the handlers registered earlier, the TLS library's clean-up among them when a
// library set it up before us with it.
void poner_guarda_de_salida(Envios& e) {
    const pid_t propio = ::getpid();
    if (e.con_guarda == propio) return;
    if (::on_exit(&al_terminar_el_proceso, nullptr) == 0) e.con_guarda = propio;
}

// At the process's end, before every exit handler registered earlier: the reports still in
// flight are stopped and waited for. Those that outlast the wait are left running, and the
// process ends at once with the same status, without the handlers and destructors that free
// what they use: a crash there would save a false report that replaces a real one at the
// next start.
void al_terminar_el_proceso(int estado, void*) {
    if (envios().con_guarda != ::getpid()) return;
    if (cerrar_envios_de_fallos()) return;
    log::vaciar();
    std::fflush(nullptr);
    std::_Exit(estado);
}

class EnvioEnCurso {
  public:
    EnvioEnCurso() {
        auto& e = envios();
        std::lock_guard bloqueo(e.mutex);
        poner_guarda_de_salida(e);
        ++e.en_curso;
    }
    ~EnvioEnCurso() {
        auto& e = envios();
        std::lock_guard bloqueo(e.mutex);
        --e.en_curso;
        e.cambio.notify_all();
    }
    EnvioEnCurso(const EnvioEnCurso&) = delete;
    EnvioEnCurso& operator=(const EnvioEnCurso&) = delete;
};

int al_progresar(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return cerrando_envios.load() ? 1 : 0;
}

curl_socket_t al_abrir_socket(void*, curlsocktype, curl_sockaddr* direccion) {
    auto& e = envios();
    std::lock_guard bloqueo(e.mutex);
    if (cerrando_envios.load()) return CURL_SOCKET_BAD;
    const curl_socket_t s =
        ::socket(direccion->family, direccion->socktype | SOCK_CLOEXEC, direccion->protocol);
    if (s == CURL_SOCKET_BAD) return s;
    // Called from C: nothing may unwind out of here.
    try {
        e.sockets.insert(s);
    } catch (...) {
        ::close(s);
        return CURL_SOCKET_BAD;
    }
    return s;
}

// Under the lock, so that a shut-down never reaches a descriptor number reused meanwhile.
int al_cerrar_socket(void*, curl_socket_t s) {
    auto& e = envios();
    std::lock_guard bloqueo(e.mutex);
    e.sockets.erase(s);
    return ::close(s);
}

// The answer's body is never read: the blank line that ends a final answer's headers ends the
// transfer (a body sent late must not turn a delivered report into a time-out), and so would
// the first byte of a body.
std::size_t descartar_cuerpo(char*, std::size_t, std::size_t, void*) { return 0; }

std::size_t al_recibir_cabecera(char* linea, std::size_t tam, std::size_t n, void* curl) {
    const std::string_view texto(linea, tam * n);
    if (texto != "\r\n" && texto != "\n") return tam * n;
    long estado = 0;
    curl_easy_getinfo(static_cast<CURL*>(curl), CURLINFO_RESPONSE_CODE, &estado);
    // An interim answer ("100 Continue") is followed by the real one.
    return estado >= 200 ? 0 : tam * n;
}

bool cabecera_valida(std::string_view valor) {
    return std::none_of(valor.begin(), valor.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

std::atomic<bool> ultima_empaquetada{false};

}  // namespace

namespace detalle {

bool consultar_empaquetada() {
    const bool empaquetada = sistema::esta_empaquetada();
    ultima_empaquetada.store(empaquetada, std::memory_order_relaxed);
    return empaquetada;
}

bool empaquetada_conocida() noexcept { return ultima_empaquetada.load(std::memory_order_relaxed); }

std::string_view texto_dist(bool empaquetada) noexcept {
    return empaquetada ? kDistTienda : kDistDirecta;
}

}  // namespace detalle

std::optional<ConfigSentry> leer_dsn() { return leer_dsn(integrado::kDsnSentry); }

std::optional<ConfigSentry> leer_dsn(std::string_view dsn) {
    const auto analizado = analizar_url(recortar(dsn));
    if (!analizado) return std::nullopt;
    const auto& url = *analizado;
    if (ascii::en_minusculas(url.scheme()) != "https") return std::nullopt;
    const auto usuario = url.encoded_user();
    if (usuario.empty()) return std::nullopt;

    // "{PATH}/{PROJECT_ID}": a service under a sub-path keeps that path before "/api/".
    std::string_view ruta = url.encoded_path();
    while (!ruta.empty() && ruta.front() == '/') ruta.remove_prefix(1);
    while (!ruta.empty() && ruta.back() == '/') ruta.remove_suffix(1);
    const auto barra = ruta.rfind('/');
    const std::string_view proyecto =
        barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
    const std::string_view prefijo =
        barra == std::string_view::npos ? std::string_view{} : ruta.substr(0, barra);
    if (proyecto.empty() || !std::all_of(proyecto.begin(), proyecto.end(),
                                         [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    if (!url.has_authority() || url.encoded_host().empty()) return std::nullopt;

    // A self-hosted service may listen on another port: keep it.
    std::string anfitrion = ascii::en_minusculas(url.encoded_host_and_port());
    return ConfigSentry{
        .url_store = prefijo.empty()
                         ? fmt::format("https://{}/api/{}/store/", anfitrion, proyecto)
                         : fmt::format("https://{}/{}/api/{}/store/", anfitrion, prefijo, proyecto),
        .clave = std::string(usuario),
    };
}

std::string cabecera_sentry(const ConfigSentry& destino) {
    return fmt::format("Sentry sentry_version=7, sentry_key={}, sentry_client={}", destino.clave,
                       kClienteInforme);
}

std::string texto_agrupado(std::string_view mensaje_limpio) {
    constexpr std::size_t kTope = 120;
    std::string salida;
    std::size_t caracteres = 0;
    for (const char c : mensaje_limpio) {
        if (c >= '0' && c <= '9') continue;
        const bool empieza_caracter = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (empieza_caracter) {
            if (caracteres == kTope) break;
            ++caracteres;
        }
        salida += c;
    }
    return salida;
}

std::string_view recortar_utf8(std::string_view texto, std::size_t tope) noexcept {
    if (texto.size() <= tope) return texto;
    while (tope > 0 && (static_cast<unsigned char>(texto[tope]) & 0xC0U) == 0x80U) --tope;
    return texto.substr(0, tope);
}

json::Valor armar_evento(log::Nivel nivel, std::string_view mensaje, std::string_view logger,
                         bool empaquetada, const Reloj& reloj_evento) {
    // A user's folder names them as surely as an e-mail address does.
    const auto entero = limpiar_tokens_y_correos(limpiar_carpetas_de_usuario(mensaje));
    const std::string limpio(recortar_utf8(entero, kTopeMensajeRegistrado));

    json::Valor evento = json::Valor::object();
    // Receivers refuse, or merge, events without their own id and time.
    evento["event_id"] = detalle::nuevo_id_evento();
    evento["timestamp"] = static_cast<double>(reloj_evento.unix_ms()) / 1000.0;
    evento["level"] = nivel == log::Nivel::error ? "error" : "warning";
    evento["logger"] = std::string(logger);
    evento["platform"] = "native";
    evento["message"] = json::Valor::object();
    evento["message"]["formatted"] = limpio;
    evento["release"] = kVersionInforme;
    evento["environment"] = "production";
    auto& etiquetas = evento["tags"] = json::Valor::object();
    etiquetas["plataforma"] = "escritorio";
    etiquetas["variante"] = std::string(variante::actual().identificador);
    etiquetas["so"] = kSistema;
    etiquetas["escritorio"] = kSistema;
    evento["contexts"] = json::Valor::object();
    evento["contexts"]["app"] = json::Valor::object();
    evento["contexts"]["app"]["arquitectura"] = kArquitectura;
    evento["fingerprint"] = json::Valor::array({std::string(logger), texto_agrupado(limpio)});
    evento["dist"] = detalle::texto_dist(empaquetada);
    return evento;
}

std::string describir_envio(const ResultadoEnvio& resultado) {
    if (resultado) return fmt::format("Ok({})", *resultado);
    return fmt::format("Err({})", json::escribir(json::Valor(resultado.error())));
}

bool entregado(const ResultadoEnvio& resultado) {
    return resultado && *resultado >= 200 && *resultado <= 299;
}

ResultadoEnvio post_evento_sentry(const std::string& url_store, std::string cabecera,
                                  const json::Valor& evento, std::chrono::milliseconds limite,
                                  const OpcionesHttp& opciones) {
    // A line break in the value would start a header of its own.
    if (!cabecera_valida(cabecera)) {
        return std::unexpected("valor no válido para la cabecera X-Sentry-Auth");
    }
    if (auto preparada = sistema::iniciar_biblioteca_http(); !preparada) {
        return std::unexpected(preparada.error());
    }
    const EnvioEnCurso en_curso;
    if (cerrando_envios.load()) return std::unexpected(std::string(kEnviosCerrados));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return std::unexpected("no se pudo crear el cliente HTTP");

    const auto cuerpo = json::escribir(evento);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> cabeceras(nullptr,
                                                                          &curl_slist_free_all);
    for (const auto& linea :
         {"X-Sentry-Auth: " + cabecera, std::string("Content-Type: application/json"),
          std::string("Expect:")}) {
        auto* nueva = curl_slist_append(cabeceras.get(), linea.c_str());
        if (nueva == nullptr) return std::unexpected("sin memoria para las cabeceras");
        cabeceras.release();
        cabeceras.reset(nueva);
    }

    limite = std::max(limite, std::chrono::milliseconds(1));
    const auto conexion = std::min<std::chrono::milliseconds>(limite, kTopeConexion);
    std::array<char, CURL_ERROR_SIZE> error{};
    auto* c = curl.get();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(c, CURLOPT_URL, url_store.c_str());
    // Receivers tell clients apart by it; curl sends none of its own.
    curl_easy_setopt(c, CURLOPT_USERAGENT, kClienteInforme.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!opciones.certificados_ca.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, opciones.certificados_ca.c_str());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(conexion.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limite.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, cuerpo.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &descartar_cuerpo);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &al_recibir_cabecera);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, c);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &al_progresar);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &al_abrir_socket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &al_cerrar_socket);

    const auto codigo = curl_easy_perform(c);
    long estado = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
    if ((codigo == CURLE_OK || codigo == CURLE_WRITE_ERROR) && estado > 0 && estado <= 0xFFFF) {
        return static_cast<std::uint16_t>(estado);
    }
    if (codigo == CURLE_OK) return std::unexpected("respuesta sin código de estado");
    if (cerrando_envios.load()) return std::unexpected(std::string(kEnviosCerrados));
    if (error[0] != '\0') return std::unexpected(std::string(error.data()));
    return std::unexpected(std::string(curl_easy_strerror(codigo)));
}

bool cerrar_envios_de_fallos() {
    auto& e = envios();
    std::unique_lock bloqueo(e.mutex);
    cerrando_envios.store(true);
    for (const auto s : e.sockets) ::shutdown(s, SHUT_RDWR);
    const bool todos = e.cambio.wait_for(bloqueo, kEsperaCierre, [&] { return parados(e); });
    unir_terminados(e);
    return todos;
}

namespace detalle {

std::expected<void, std::string> lanzar_hilo_de_envio(std::string nombre,
                                                      std::function<void()> cuerpo) {
    auto& e = envios();
    std::lock_guard bloqueo(e.mutex);
    if (cerrando_envios.load()) return std::unexpected(std::string(kEnviosCerrados));
    poner_guarda_de_salida(e);
    unir_terminados(e);
    const auto propio = e.rastros.emplace(e.rastros.end());
    auto hilo = lanzar_hilo(std::move(nombre), [propio, cuerpo = std::move(cuerpo)]() {
        // Whatever ends the body, a fatal error included.
        struct AlTerminar {
            std::list<HiloRastro>::iterator propio;
            ~AlTerminar() {
                auto& e = envios();
                std::lock_guard bloqueo(e.mutex);
                propio->terminado = true;
                e.cambio.notify_all();
            }
        } al_terminar{propio};
        cuerpo();
    });
    if (!hilo) {
        e.rastros.erase(propio);
        return std::unexpected(std::move(hilo.error()));
    }
    propio->hilo = std::move(*hilo);
    return {};
}

}  // namespace detalle

void tarea_enviar_rastro(std::string url_store, std::string cabecera, json::Valor evento) {
    // Not waited for while the program runs: only the exit waits for it, a few seconds at most.
    (void)detalle::lanzar_hilo_de_envio(
        "tirk-rastro",
        [url = std::move(url_store), cab = std::move(cabecera), ev = std::move(evento)]() mutable {
            (void)post_evento_sentry(url, std::move(cab), ev, kLimiteRastro);
        });
}

}  // namespace tirk
