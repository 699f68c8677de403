/*
 * Gives the process its notification identity at start-up and then serves toast clicks from a
 * dedicated thread. `preparar_avisos` stores the identifier, the action handler and a weak
 * reference to the system facilities. `registrar_activador` picks the class identifier, writes the
 * registry rows outside a package, starts the thread and waits for its one answer through a shared
 * channel. Its form without a `sistema` argument needs `preparar_avisos` to have run first,
 * because it takes the facilities from that slot. Clicks go on to `al_activar_aviso`, and a
 * successful registration sets the flag that `mostrar_toast` reads for later toasts.
 */
#include "avisos/activador.hpp"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "comun/hilos.hpp"
#include "comun/log.hpp"
#include "comun/marca.hpp"
#include "comun/reloj.hpp"
#include "comun/utf8.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivoAvisos = "tirk_lib::avisos_windows";
constexpr std::string_view kObjetivo = "tirk_lib::activador_windows";
// The identifiers are kept without braces: `leer_clsid` accepts just the bare 36 characters, and
// `filas_activador` adds the braces the registry needs.
constexpr std::string_view kClsidLanzamiento = "D69EA7A0-ECA5-498F-B0B5-DE192140EC4E";
constexpr std::string_view kClsidDesarrollo = "BAB21F14-A496-4EDB-A99E-ED6957EB66D9";
constexpr std::string_view kClsidPaquete = "82B386DF-9B5E-4778-BE77-973A58928B74";
// The deadline is read from the process clock, which a test moves by hand: while it waits,
// start-up looks at it this often.
constexpr std::chrono::milliseconds kPasoEspera{10};

using Respuesta = std::expected<void, std::string>;

// The one-shot answer of the activator's thread. The sending end closes it when dropped, so
// that a thread that ends without answering is told apart from one that has not answered yet.
struct Canal {
    // Guards `respuesta` and `cerrado`, which the activator's thread writes and start-up reads.
    std::mutex mutex;
    std::condition_variable cambio;
    // Three cases for the reader: none while nothing was sent, a value for success, or the error
    // text.
    std::optional<Respuesta> respuesta;
    bool cerrado = false;
};

// Move-only, so that a single live end decides when the channel closes.
class Emisor {
  public:
    explicit Emisor(std::shared_ptr<Canal> canal) : canal_(std::move(canal)) {}
    Emisor(Emisor&&) = default;
    Emisor(const Emisor&) = delete;
    Emisor& operator=(const Emisor&) = delete;
    Emisor& operator=(Emisor&&) = delete;
    ~Emisor() {
        // A moved-from end holds no channel, so destroying it must not report the thread as
        // finished.
        if (!canal_) return;
        std::scoped_lock bloqueo(canal_->mutex);
        canal_->cerrado = true;
        canal_->cambio.notify_all();
    }
    // Does not close the channel: the answer alone ends the wait in `registrar_activador`.
    void enviar(Respuesta respuesta) {
        std::scoped_lock bloqueo(canal_->mutex);
        canal_->respuesta = std::move(respuesta);
        canal_->cambio.notify_all();
    }

  private:
    std::shared_ptr<Canal> canal_;
};

// The facilities start-up gave `preparar_avisos`, for the activator registered after it.
std::mutex mutex_sistema;
std::weak_ptr<sistema::Sistema> sistema_guardado;

// The activator's clicks: every input is handed on, as the activation server reported it.
void activado_por_activador(const std::optional<sistema::ActivacionToast>& activacion) {
    // An activation without data becomes an empty argument string, which `leer_activacion` reads
    // as a plain request to open the application.
    if (!activacion) {
        al_activar_aviso("", {});
        return;
    }
    al_activar_aviso(activacion->argumentos, activacion->entradas);
}

// Runs on the activator's thread. The first step that fails sends its error and ends the thread,
// so `suscribir` is never reached with an unprepared class.
void hilo_activador(Emisor respuesta, const sistema::ClaseActivador& clase,
                    const std::shared_ptr<sistema::ServidorActivacion>& servidor) {
    if (auto r = servidor->preparar(clase); !r) {
        respuesta.enviar(std::unexpected(r.error()));
        return;
    }
    if (auto r = servidor->suscribir(activado_por_activador); !r) {
        respuesta.enviar(std::unexpected(r.error()));
        return;
    }
    // Success is reported once the click handler is subscribed, so the registered flag is not set
    // before clicks have a receiver. It has to precede `atender`, which keeps the thread.
    respuesta.enviar({});
    // The sending end stays alive with the thread, for the life of the process.
    servidor->atender();
}

// Gives 0 to 15, or -1 for any other character, a hyphen included.
int digito_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Stops at the first failure and returns its error. Rows already written stay in the registry;
// running it again opens the same keys and sets the same values.
std::expected<void, std::string> escribir_filas(sistema::Registro& registro,
                                                const std::vector<FilaActivador>& filas) {
    for (const auto& fila : filas) {
        if (auto r = registro.crear_o_abrir(sistema::Raiz::UsuarioActual, fila.clave); !r) {
            return r;
        }
        if (auto r = registro.poner(sistema::Raiz::UsuarioActual, fila.clave, fila.nombre,
                                    sistema::ValorRegistro::de_texto(fila.datos));
            !r) {
            return r;
        }
    }
    return {};
}

}  // namespace

std::optional<std::string_view> clsid_activador(std::string_view identificador, bool empaquetada) {
    if (identificador == kIdAppLanzamiento) {
        return empaquetada ? kClsidPaquete : kClsidLanzamiento;
    }
    // A packaged development build matches neither branch and gets none, which makes
    // `registrar_activador` stop with a warning.
    if (identificador == kIdAppDesarrollo && !empaquetada) return kClsidDesarrollo;
    return std::nullopt;
}

std::optional<sistema::ClaseActivador> leer_clsid(std::string_view texto) {
    constexpr std::size_t kGuiones[] = {8, 13, 18, 23};
    // The exact length is what keeps the read of `texto[i + 1]` below inside the text and the
    // output at 16 bytes.
    if (texto.size() != 36) return std::nullopt;
    sistema::ClaseActivador clase{};
    std::size_t byte = 0;
    // Each group has an even number of digits, so pairs never straddle a hyphen: the pairs start
    // at 0, 2, 4 and 6, position 8 must be a hyphen, and the next pair starts at 9.
    for (std::size_t i = 0; i < texto.size();) {
        if (std::ranges::find(kGuiones, i) != std::end(kGuiones)) {
            if (texto[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int alto = digito_hex(texto[i]);
        const int bajo = digito_hex(texto[i + 1]);
        if (alto < 0 || bajo < 0) return std::nullopt;
        // Bytes are kept in the order of the text, with no swapping within groups: "D6" gives 13 *
        // 16 + 6 = 214.
        clase[byte++] = static_cast<std::uint8_t>(alto * 16 + bajo);
        i += 2;
    }
    return clase;
}

std::vector<FilaActivador> filas_activador(std::string_view clsid,
                                           std::string_view app_user_model_id,
                                           std::string_view ejecutable) {
    // The braces belong to the key name here and to the "CustomActivator" value below; both must
    // name the same class for the application's toasts to find this server.
    const std::string clave_clase = "Software\\Classes\\CLSID\\{" + std::string(clsid) + "}";
    const std::string clave_app =
        "Software\\Classes\\AppUserModelId\\" + std::string(app_user_model_id);
    // The executable is quoted so that a path with spaces stays one argument: /opt/mi app/tirk
    // gives "/opt/mi app/tirk" -ToastActivated.
    return {
        {clave_clase, "", std::string(kMarca)},
        {clave_clase + "\\LocalServer32", "",
         "\"" + std::string(ejecutable) + "\" -ToastActivated"},
        {clave_app, "DisplayName", std::string(kMarca)},
        {clave_app, "CustomActivator", "{" + std::string(clsid) + "}"},
    };
}

armazon::Hecho preparar_avisos(std::string_view identificador, const armazon::App& app,
                               VentanaAvisos ventana) {
    if (!ventana.traer_al_frente || !ventana.navegar) {
        return std::unexpected(std::string("ventana de los avisos incompleta"));
    }
    fijar_id_app_avisos(std::string(identificador));
    // The handler outlives setup in a process-wide slot; it must not keep the application alive.
    fijar_manejador_acciones_aviso(
        [debil = app.debil(), ventana = std::move(ventana)](ActivacionAviso activacion,
                                                            std::optional<std::string> respuesta) {
            if (auto a = debil.fuerte()) {
                manejar_accion_aviso(std::move(*a), ventana, std::move(activacion),
                                     std::move(respuesta));
            }
        });
    const auto& sistema = app.sistema();
    {
        // Unlike the identifier and the handler, this slot is replaced by every call that gets
        // this far. It is weak, so it does not prolong the life of the facilities.
        std::scoped_lock bloqueo(mutex_sistema);
        sistema_guardado = sistema;
    }
    // Inside a package the identifier is not set on the service; `mostrar_toast` passes none there
    // either. A missing service is not an error at this point.
    if (avisos_empaquetados() || !sistema || !sistema->avisos) return {};
    if (auto r = sistema->avisos->fijar_app_user_model_id(std::string(identificador)); !r) {
        log::warn(kObjetivoAvisos, "no se pudo fijar el identificador de la aplicación: {}",
                  r.error());
    }
    return {};
}

void registrar_activador(std::string_view identificador, std::string_view app_user_model_id,
                         bool empaquetada) {
    std::shared_ptr<sistema::Sistema> sistema;
    {
        std::scoped_lock bloqueo(mutex_sistema);
        // If the facilities are gone, or were never stored, this is null and the other overload
        // ends with a warning.
        sistema = sistema_guardado.lock();
    }
    registrar_activador(sistema, identificador, app_user_model_id, empaquetada);
}

void registrar_activador(const std::shared_ptr<sistema::Sistema>& sistema,
                         std::string_view identificador, std::string_view app_user_model_id,
                         bool empaquetada) {
    const auto clsid = clsid_activador(identificador, empaquetada);
    if (!clsid) {
        log::warn(kObjetivo, "activador de avisos: variante sin CLSID ({}); sin activador",
                  identificador);
        return;
    }
    // Only an unpackaged program writes its own registry rows. Any failure in this block returns
    // before a thread is started.
    if (!empaquetada) {
        std::error_code error;
        const auto ejecutable = std::filesystem::read_symlink("/proc/self/exe", error);
        std::expected<void, std::string> escrito;
        if (error) {
            escrito = std::unexpected(error.message());
        } else if (!sistema || !sistema->registro) {
            escrito = std::unexpected(std::string("sin registro"));
        } else {
            // A path is raw bytes on this platform, so it is repaired to valid UTF-8 before it
            // becomes registry text.
            escrito = escribir_filas(
                *sistema->registro,
                filas_activador(*clsid, app_user_model_id, reparar_utf8(ejecutable.native())));
        }
        if (!escrito) {
            log::warn(kObjetivo, "activador de avisos: no se pudo escribir el registro: {}",
                      escrito.error());
            return;
        }
    }
    const auto clase = leer_clsid(*clsid);
    if (!clase) {
        log::warn(kObjetivo, "activador de avisos: CLSID ilegible: {}",
                  std::make_error_code(std::errc::invalid_argument).message());
        return;
    }
    std::shared_ptr<sistema::ServidorActivacion> servidor = sistema ? sistema->activacion : nullptr;
    if (!servidor) {
        log::warn(kObjetivo, "activador de avisos: no se pudo crear su hilo: {}",
                  "sin servidor de activación");
        return;
    }

    // Shared ownership, because start-up may give up waiting and return while the thread can still
    // answer.
    auto canal = std::make_shared<Canal>();
    const Instante limite = reloj().monotono() + kEsperaActivador;
    // `Emisor` cannot be copied, so the closure holds it through a shared pointer. It is moved out
    // when the thread runs, which leaves `hilo_activador` owning the only end that closes the
    // channel.
    auto hilo = lanzar_hilo(std::string(kHiloActivador), [emisor = std::make_shared<Emisor>(canal),
                                                          clase = *clase, servidor]() mutable {
        hilo_activador(std::move(*emisor), clase, servidor);
    });
    if (!hilo) {
        log::warn(kObjetivo, "activador de avisos: no se pudo crear su hilo: {}", hilo.error());
        return;
    }
    // On success the thread stays in `atender`, so start-up waits for its answer and not for its
    // end.
    hilo->soltar();

    std::optional<Respuesta> respuesta;
    {
        std::unique_lock bloqueo(canal->mutex);
        // The state is tested before the first wait, so an answer sent earlier is not missed, and
        // tested again after every wake-up.
        while (!canal->respuesta && !canal->cerrado) {
            const Instante ahora = reloj().monotono();
            if (ahora >= limite) break;
            canal->cambio.wait_for(bloqueo,
                                   std::min<std::chrono::nanoseconds>(limite - ahora, kPasoEspera));
        }
        respuesta = canal->respuesta;
    }
    // Covers both a passed deadline and a thread that ended without answering. The flag stays
    // unset, so toasts keep their in-process handler.
    if (!respuesta) {
        log::warn(kObjetivo, "activador de avisos: sin respuesta al registrar");
    } else if (!*respuesta) {
        log::warn(kObjetivo, "activador de avisos: {}", respuesta->error());
    } else {
        fijar_activador_registrado(true);
        log::info(kObjetivo, "activador de avisos registrado");
    }
}

}  // namespace tirk
