/*
 * Classifies the default audio output as headphones, loudspeakers or unknown, answers pages that
 * ask, and tells them when it changes. The first command call starts one watcher thread, which
 * joins the sound source to a wake channel and then runs the loop. The source's callbacks only
 * post to the channel; the loop reads the device, stores its class in the slot and emits it if it
 * differs from the last one sent. The slot is shared between the watcher and the command, and the
 * channel between the source and the watcher, each under its own mutex.
 */
#include "bandeja/salida_audio_app.hpp"

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <memory>
#include <string>
#include <utility>

#include "comandos/comandos.hpp"
#include "comandos/eventos.hpp"
#include "comun/hilos.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "comun/utf8.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/sistema/sistema.hpp"

namespace tirk {

namespace {

using Recibido = CanalSalidaAudio::Recibido;

// Words are written as plegar leaves a name, in lower case and without vowel accents; an entry
// with a capital or an accented vowel would never match.
constexpr std::string_view kPalabrasAudifonos[] = {
    "airpods",   "earpods",  "headphone",    "headset",    "earphone",   "earbud",    "buds",
    "auricular", "audifono", "casque",       "ecouteur",   "oreillette", "kopfhorer", "ohrhorer",
    "fone",      "cuffie",   "manos libres", "hands-free", "handsfree",  "in-ear"};
constexpr std::string_view kPalabrasAltavoz[] = {
    "speaker",      "altavoz",      "altavoces",    "bocina",      "parlante",   "soundbar",
    "lautsprecher", "haut-parleur", "alto-falante", "altifalante", "altoparlant"};

// Only the Latin-1 vowels with a grave, acute, circumflex, tilde or diaeresis lose their mark;
// å, æ, ç, ñ and ø stay as they are.
char32_t sin_acento(char32_t c) {
    if (c >= 0xE0 && c <= 0xE4) return U'a';
    if (c >= 0xE8 && c <= 0xEB) return U'e';
    if (c >= 0xEC && c <= 0xEF) return U'i';
    if (c >= 0xF2 && c <= 0xF6) return U'o';
    if (c >= 0xF9 && c <= 0xFC) return U'u';
    return c;
}

// Unicode lower case from the C library's built-in UTF-8 locale, whatever locale the process
// runs in; ASCII alone should that locale be missing.
char32_t minuscula(char32_t c) {
    // Created once, on first use, and kept for the life of the process.
    static const locale_t utf8 =
        newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) return c >= U'A' && c <= U'Z' ? c + 32 : c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
}

// A byte that is not UTF-8 becomes U+FFFD, which matches no word.
std::string plegar(std::string_view nombre) {
    std::string r;
    r.reserve(nombre.size());
    (void)recorrer_utf8(reparar_utf8(nombre), [&](char32_t c) {
        // Lower-casing comes first because sin_acento knows only the small letters: "Í" becomes
        // "í" and then "i", so "AUDÍFONOS" matches "audifono".
        agregar_utf8(r, sin_acento(minuscula(c)));
        return true;
    });
    return r;
}

template <std::size_t N>
bool contiene_alguna(std::string_view nombre, const std::string_view (&palabras)[N]) {
    // A word matches anywhere in the name, so "earbud" also finds "earbuds".
    for (auto p : palabras) {
        if (nombre.find(p) != std::string_view::npos) return true;
    }
    return false;
}

// Until a connection holds: the device is read after every attempt, so that a server that
// came straight back changes nothing the page sees, and one that stays away reads as
// "desconocido" after the first second.
template <class F>
void reconectar_salida_audio(const PiezasVigiaSalida& piezas, const F& clasificar) {
    log::warn(kObjetivoSalidaAudio, "salida de audio: se perdió el servidor de sonido");
    std::chrono::milliseconds espera = kPrimeraReconexionSalidaAudio;
    for (;;) {
        // The sleep comes before the attempt, so even the first one waits a second. Only a
        // successful connection leaves this loop; words that reach the channel meanwhile stay
        // counted there and are taken afterwards.
        reloj().dormir(espera);
        auto r = piezas.reconectar();
        clasificar();
        if (r) {
            log::info(kObjetivoSalidaAudio, "salida de audio: reconectada");
            return;
        }
        log::debug(kObjetivoSalidaAudio, "salida de audio: sin servidor de sonido: {}", r.error());
        // The waits run 1, 2, 4, 8, 16, 32 and then 60 seconds, since the doubled 64 is cut to the
        // maximum.
        espera = std::min<std::chrono::milliseconds>(espera * 2, kMayorReconexionSalidaAudio);
    }
}

void emitir_si_cambia(const PiezasVigiaSalida& piezas, SalidaAudio clase, SalidaAudio& enviada) {
    if (clase == enviada) return;
    log::info(kObjetivoSalidaAudio, "salida de audio: {}", texto_salida_audio(clase));
    // A failed delivery is logged by the sender; the class still counts as sent.
    (void)piezas.emitir(clase);
    enviada = clase;
}

}  // namespace

std::string_view texto_salida_audio(SalidaAudio clase) {
    switch (clase) {
        case SalidaAudio::audifonos:
            return "audifonos";
        case SalidaAudio::altavoz:
            return "altavoz";
        case SalidaAudio::desconocido:
        case SalidaAudio::ninguna:
            break;
    }
    return "desconocido";
}

SalidaAudio clase_salida_audio(const std::optional<sistema::DispositivoSalida>& d) {
    if (!d) return SalidaAudio::desconocido;
    const std::string nombre = plegar(d->nombre);
    const bool audifonos = contiene_alguna(nombre, kPalabrasAudifonos);
    // Headphone words win when a name holds both kinds, as "Headset Speaker" does.
    const SalidaAudio por_palabras = audifonos ? SalidaAudio::audifonos
                                     : contiene_alguna(nombre, kPalabrasAltavoz)
                                         ? SalidaAudio::altavoz
                                         : SalidaAudio::desconocido;
    if (!d->forma) return por_palabras;
    switch (*d->forma) {
        case sistema::kFormaAuriculares:
        case sistema::kFormaCascoConMicro:
        case sistema::kFormaTelefono:
            return SalidaAudio::audifonos;
        case sistema::kFormaAltavoces:
            // A name that speaks of headphones overrides a loudspeaker form: "AirPods" reported as
            // speakers is still `audifonos`.
            return audifonos ? SalidaAudio::audifonos : SalidaAudio::altavoz;
        default:
            return por_palabras;
    }
}

void RanuraSalidaAudio::guardar(SalidaAudio clase) {
    {
        std::scoped_lock bloqueo(mutex_);
        valor_ = clase;
    }
    // Several command calls may be waiting for the first class, so all are woken. Notifying after
    // the lock is released spares them from blocking on it again.
    cambio_.notify_all();
}

SalidaAudio RanuraSalidaAudio::esperar(std::chrono::milliseconds limite) {
    std::unique_lock bloqueo(mutex_);
    // The predicate is tested before sleeping too, so a class stored earlier is answered at once.
    cambio_.wait_for(bloqueo, limite,
                     [this] { return envenenada_ || valor_ != SalidaAudio::ninguna; });
    // Running out of time leaves `valor_` untouched, so a later call waits again and can still get
    // the real class.
    if (envenenada_ || valor_ == SalidaAudio::ninguna) return SalidaAudio::desconocido;
    return valor_;
}

void RanuraSalidaAudio::envenenar_para_prueba() {
    {
        std::scoped_lock bloqueo(mutex_);
        envenenada_ = true;
    }
    cambio_.notify_all();
}

void CanalSalidaAudio::enviar() {
    {
        std::scoped_lock bloqueo(mutex_);
        // Messages carry nothing, so a count stands for the queue and the sender never waits for
        // the watcher to take them.
        ++pendientes_;
    }
    cambio_.notify_one();
}

void CanalSalidaAudio::perder() {
    {
        std::scoped_lock bloqueo(mutex_);
        // A flag and not a count: several losses before the watcher wakes lead to a single
        // reconnection.
        perdida_ = true;
    }
    cambio_.notify_one();
}

void CanalSalidaAudio::cerrar() {
    {
        std::scoped_lock bloqueo(mutex_);
        cerrado_ = true;
    }
    cambio_.notify_all();
}

CanalSalidaAudio::Recibido CanalSalidaAudio::recibir(
    std::optional<std::chrono::milliseconds> limite) {
    std::unique_lock bloqueo(mutex_);
    const auto listo = [this] { return pendientes_ > 0 || perdida_ || cerrado_; };
    if (limite) {
        cambio_.wait_for(bloqueo, *limite, listo);
    } else {
        cambio_.wait(bloqueo, listo);
    }
    // The order of these tests is the channel's priority. With two messages queued and a loss, the
    // calls return perdida, mensaje, mensaje; closing is reported only once the messages are used
    // up.
    if (perdida_) {
        perdida_ = false;
        return Recibido::perdida;
    }
    if (pendientes_ > 0) {
        --pendientes_;
        return Recibido::mensaje;
    }
    // Nothing pending and not closed means the limit ran out, as the wait without limit returns
    // only when there is something to report.
    return cerrado_ ? Recibido::cerrado : Recibido::plazo;
}

void ciclo_salida_audio(RanuraSalidaAudio& ranura, const PiezasVigiaSalida& piezas) {
    // `enviada` starts as the first class, so the first event goes out only when a later reading
    // differs from it.
    SalidaAudio enviada = clase_salida_audio(piezas.leer());
    ranura.guardar(enviada);
    const auto clasificar = [&] {
        const SalidaAudio clase = clase_salida_audio(piezas.leer());
        // The slot is written before the event goes out, so a page that asks again on hearing it
        // does not get the old class.
        ranura.guardar(clase);
        emitir_si_cambia(piezas, clase, enviada);
    };
    bool asentando = false;
    for (;;) {
        // Words at 0 and 300 ms each cause a reading; with silence after that, the wait ends near
        // 1000 ms, the device is read once more, and the next wait has no limit.
        const auto r =
            piezas.recibir(asentando ? std::optional(kAsentarSalidaAudio) : std::nullopt);
        if (r == Recibido::cerrado) return;
        asentando = r == Recibido::mensaje;
        if (r == Recibido::perdida) {
            reconectar_salida_audio(piezas, clasificar);
            // The reconnection has already read the device after its last attempt, so this turn
            // skips the reading below.
            continue;
        }
        clasificar();
    }
}

namespace {

std::optional<PiezasVigiaSalida> preparar_vigia(const armazon::App& app,
                                                RanuraSalidaAudio& ranura) {
    auto sistema = app.sistema();
    std::shared_ptr<sistema::FuenteSalidaAudio> fuente = sistema ? sistema->salida_audio : nullptr;
    auto canal = std::make_shared<CanalSalidaAudio>();
    // This starting value is the error logged when there is no source to start.
    std::expected<void, std::string> iniciada =
        std::unexpected(std::string("sin servidor de sonido"));
    if (fuente) {
        // Each callback holds its own share of the channel, so the channel lives as long as either
        // the source or the watcher can still use it.
        iniciada = fuente->iniciar([canal] { canal->enviar(); }, [canal] { canal->perder(); });
    }
    if (!iniciada) {
        log::warn(kObjetivoSalidaAudio, "salida de audio: {}", iniciada.error());
        // Storing a class releases the commands already waiting, instead of leaving them to run
        // out their time.
        ranura.guardar(SalidaAudio::desconocido);
        return std::nullopt;
    }
    PiezasVigiaSalida piezas;
    piezas.leer = [fuente] { return fuente->salida_por_defecto(); };
    piezas.reconectar = [fuente] { return fuente->reconectar(); };
    piezas.recibir = [canal](std::optional<std::chrono::milliseconds> limite) {
        return canal->recibir(limite);
    };
    // Only a weak handle is kept, made strong for the length of one delivery; with the application
    // gone, the delivery fails and the loop goes on.
    piezas.emitir = [debil = app.debil()](SalidaAudio clase) -> armazon::Hecho {
        auto a = debil.fuerte();
        if (!a) return std::unexpected(std::string("sin aplicación"));
        return emitir_a_todas_o_avisar(*a, evento::kSalidaAudio,
                                       carga::salida_audio(texto_salida_audio(clase)),
                                       kObjetivoSalidaAudio, aviso_evento::kSalidaAudio);
    };
    return piezas;
}

}  // namespace

void hilo_salida_audio(const armazon::AppDebil& app, RanuraSalidaAudio& ranura) {
    std::optional<PiezasVigiaSalida> piezas;
    // The strong handle ends with this statement, before the loop starts.
    if (auto a = app.fuerte()) piezas = preparar_vigia(*a, ranura);
    if (piezas) ciclo_salida_audio(ranura, *piezas);
}

VigiaSalidaAudio& vigia_salida_audio() {
    static VigiaSalidaAudio vigia;
    return vigia;
}

armazon::Json responder_salida_audio(const armazon::App& app, VigiaSalidaAudio& vigia,
                                     std::chrono::milliseconds limite) {
    // Simultaneous first calls wait here until the thread has been launched. A failed launch also
    // uses up the flag: later calls do not try again and answer "desconocido" after their wait.
    std::call_once(vigia.lanzado, [&] {
        // The thread keeps a reference to the slot, so `vigia` must outlive it; the one from
        // vigia_salida_audio is static.
        auto hilo = lanzar_hilo("tirk-salida-audio", [debil = app.debil(), &ranura = vigia.ranura] {
            hilo_salida_audio(debil, ranura);
        });
        if (!hilo) {
            log::warn(kObjetivoSalidaAudio,
                      "salida de audio: no se pudo crear el hilo del vigía: {}", hilo.error());
        }
    });
    return armazon::Json{{"tipo", texto_salida_audio(vigia.ranura.esperar(limite))}};
}

armazon::Hecho registrar_comando_salida_audio(const armazon::App& app) {
    return registrar_comando(app, "salida_audio", [](armazon::Invocacion inv) {
        // The wait can take up to 1000 ms, but only while no class has been stored.
        inv.respondedor().resolver(
            responder_salida_audio(inv.app(), vigia_salida_audio(), kEsperaPrimeraClase));
    });
}

}  // namespace tirk
