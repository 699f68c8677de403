// A page's call as the dispatcher takes it, on the headless back end with the whole program set
// up: every command name of the list (and one it does not know), from every window label, with
// any argument text or a raw body with its headers. Each call is refused or answered at most
// once, never a crash, a leak or an exception escaping.
//
// Input: byte 0 picks the command, byte 1 the window (low bits), a foreign page address (0x40)
// and a raw body (0x80); the rest is the JSON argument text, or for a raw body "name:value"
// header lines, a NUL, then the body.
//
// The program is set up once and its pages call it input after input, as pages do in a
// session: setting a program up costs a hundred times a call. What a call can change that the
// next input would start from is reset by setting the program up again: when the call ended or
// restarted it, or when any file under the run's folders changed (settings, queues, autostart
// entries, downloads). The windows a call opened or closed and what a page set in them stay, as
// they would for the page's next call. With TIRK_FUZZ_AISLADO set (the replay build sets it),
// every input gets a program of its own, so that a finding replays as it was found.
//
// The program has the program's own plug-ins (the back end's recording ones): a manual clock and
// runtime whose pending work runs after the call, known folders under a temporary folder, and an
// opener, restart and exit that the back end only records. No socket is opened: the crash review
// and the log plug-in are left out, and no crash-report destination is built in. The toast
// activator is left out too (see below). Whenever a program is let go it must be gone, and every
// thread it started: a task, thread or plug-in that kept it would keep it for the whole run.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comandos/comandos.hpp"
#include "comun/async.hpp"
#include "comun/idiomas.hpp"
#include "comun/reloj.hpp"
#include "contexto/contexto.hpp"
#include "contrato/etiquetas.hpp"
#include "fuzz/apoyo.hpp"
#include "fuzz/cabeceras.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/memoria/motor.hpp"
#include "plataforma/memoria/sistema.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "programa/preparar.hpp"
#include "programa/run.hpp"

namespace {

using namespace tirk;

constexpr std::array<std::string_view, 6> kEtiquetas = {etiqueta::kPrincipal, etiqueta::kSecundaria,
                                                        etiqueta::kSala,      etiqueta::kLlamada,
                                                        etiqueta::kPanel,     etiqueta::kVisor};
constexpr std::string_view kServicio = "https://app.tirk.chat/";

struct Proceso {
    std::shared_ptr<RelojManual> reloj;
    std::shared_ptr<Ejecutor> ejecutor;
};

// Once per process: every folder the program may reach under the run's folder, the manual
// clock and the runtime without threads (a runtime set for the process is kept to its end, so
// one serves every input).
const Proceso& proceso() {
    static const Proceso p = [] {
        const auto& base = fuzz::carpeta();
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                              "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XDG_DOWNLOAD_DIR"}) {
            const auto c = base / v;
            std::filesystem::create_directories(c);
            ::setenv(v, c.c_str(), 1);
        }
        // Sleeps wait for the clock to be moved: the threads setup starts would spin otherwise.
        auto reloj =
            std::make_shared<RelojManual>(1'700'000'000'000, RelojManual::AlDormir::espera_avance);
        fijar_reloj(reloj);
        auto ejecutor = Ejecutor::manual(reloj);
        fijar_ejecutor_del_proceso(ejecutor);
        return Proceso{std::move(reloj), std::move(ejecutor)};
    }();
    return p;
}

// The threads of the process, as the system counts them, less the audio-output watcher: the
// first program that asks for the audio output starts it for the whole process, as a process
// has one program. With `nombrar`, their names go to the standard error.
std::size_t hilos(bool nombrar = false) {
    constexpr std::string_view kDelProceso = "tirk-salida-aud";  // the name's first 15 bytes
    std::error_code e;
    std::size_t n = 0;
    for (auto i = std::filesystem::directory_iterator("/proc/self/task", e);
         !e && i != std::filesystem::directory_iterator(); i.increment(e)) {
        std::ifstream comm(i->path() / "comm");
        std::string nombre;
        std::getline(comm, nombre);
        if (nombrar)
            std::fprintf(stderr, "hilo %s: %s\n", i->path().filename().c_str(), nombre.c_str());
        if (nombre != kDelProceso) ++n;
    }
    return n;
}

std::pair<armazon::Carga, armazon::Cabeceras> llamada_de(std::string_view resto, bool crudo) {
    if (!crudo) {
        auto json = armazon::Json::parse(resto, nullptr, false);
        return {json.is_discarded() ? armazon::Json(std::string(resto)) : std::move(json), {}};
    }
    auto [cabeceras, cuerpo] = fuzz::con_cabeceras(resto);
    return {fuzz::como_carga(cuerpo, false), std::move(cabeceras)};
}

// The files under the run's folder, as a name, size and change time each: what a call changed
// there shows in the next fingerprint.
std::string huella_de_archivos() {
    std::string huella;
    std::error_code e;
    for (auto i = std::filesystem::recursive_directory_iterator(fuzz::carpeta(), e);
         !e && i != std::filesystem::recursive_directory_iterator(); i.increment(e)) {
        std::error_code e2;
        const auto estado = i->symlink_status(e2);
        huella += i->path().native();
        huella += '|';
        if (!e2 && std::filesystem::is_regular_file(estado)) {
            huella += std::to_string(i->file_size(e2));
            huella += '|';
            huella += std::to_string(i->last_write_time(e2).time_since_epoch().count());
        }
        huella += '\n';
    }
    return huella;
}

// One program and what it needs to outlive it.
struct Sesion {
    std::shared_ptr<memoria::Motor> motor = std::make_shared<memoria::Motor>();
    plataforma::IdiomasFijos idiomas{{"es-ES"}};
    memoria::SistemaMemoria sistema;
    std::filesystem::path datos_app;
    std::optional<armazon::App> app;
    std::weak_ptr<armazon::detalle::Nucleo> programa;
    std::size_t hilos_antes = 0;
    std::string huella;
};

std::unique_ptr<Sesion> abrir_sesion() {
    const auto hilos_antes = hilos();
    // Outside the program: the back end's loop still runs what its threads post while they let
    // it go.
    auto s = std::make_unique<Sesion>();
    s->hilos_antes = hilos_antes;
    plataforma::poner_idiomas(&s->idiomas);
    // The activator's thread serves the system's activation server for the life of the
    // process, as the system has one; here every program's system would keep its own.
    s->sistema.activacion = nullptr;
    sistema::olvidar_empaquetada_para_prueba();
    sistema::fijar_identidad_paquete(s->sistema.paquete);
    s->datos_app = fuzz::carpeta() / "app";
    std::filesystem::remove_all(s->datos_app);
    auto c = constructor_con_complementos(s->motor->fabrica());
    c.manejador_invocacion(despachar_comando_entrada)
        .sistema(s->sistema.sistema())
        .carpetas(armazon::CarpetasBase{s->datos_app / "roaming", s->datos_app / "local"})
        .preparar([](armazon::App& a) {
            // The program's setup installs the logger itself: the silent one.
            PiezasPreparar piezas;
            piezas.abrir_registro = [](const armazon::App&, const armazon::AjustesRegistro&)
                -> armazon::Res<std::unique_ptr<log::Registrador>> {
                return std::make_unique<fuzz::RegistroMudo>();
            };
            return preparar_app(a, piezas);
        });
    auto app = c.construir(contexto::contexto_generado(contexto::activos_incrustados()), s->motor);
    fuzz::exigir(app.has_value(), "el programa se construye");
    s->programa = app->nucleo();
    s->app.emplace(std::move(*app));
    s->motor->arrancar();
    s->motor->jugar_pagina(etiqueta::kPrincipal, std::string(kServicio));
    return s;
}

// Moves the clock a step and runs what falls due, so that timers a call set fire before the
// next input rather than pile up.
void pasar_tiempo(Sesion& s, std::chrono::milliseconds paso) {
    const auto& ejecutor = proceso().ejecutor;
    do {
        s.motor->vaciar();
    } while (ejecutor->ejecutar_pendientes() > 0);
    proceso().reloj->avanzar(paso);
    do {
        s.motor->vaciar();
    } while (ejecutor->ejecutar_pendientes() > 0);
}

// The program ends as on SIGTERM (unless a restart already ended it), which lets its windows
// and states go; then it, and every thread it started, must be gone.
void cerrar_sesion(std::unique_ptr<Sesion> s) {
    const auto& ejecutor = proceso().ejecutor;
    if (!s->motor->reiniciado()) {
        s->motor->jugar_senal_salida();
        s->motor->vaciar();
    }
    s->app.reset();
    // Whatever the program left queued dies with it; an hour later every task and thread it
    // started wakes up, finds it gone and ends. A thread may go to sleep only after a move,
    // so the clock moves until the program is gone.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        ejecutor->ejecutar_pendientes();
        proceso().reloj->avanzar(std::chrono::hours(1));
        ejecutor->ejecutar_pendientes();
        s->motor->vaciar();
        // A thread a task starts on its way out shows up a moment later: the count must hold.
        if (s->programa.expired() && hilos() <= s->hilos_antes) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (hilos() <= s->hilos_antes) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < limite);
    fuzz::exigir(s->programa.expired(), "el programa se suelta tras la llamada");
    // Also for the leak check that follows: a thread on its way out still holds what it frees.
    fuzz::exigir(hilos() <= s->hilos_antes || hilos(true) <= s->hilos_antes,
                 "los hilos del programa terminan con él");
    plataforma::poner_idiomas(nullptr);
    log::restablecer_para_prueba();
    s.reset();
}

// The program of the inputs to come; let go at the process's end by the system.
std::unique_ptr<Sesion>& sesion() {
    static std::unique_ptr<Sesion> s;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    static const bool aislado = std::getenv("TIRK_FUZZ_AISLADO") != nullptr;
    proceso();
    if (tamano < 2) return 0;
    const auto& comandos = kTablaComandos;
    const std::string comando(datos[0] % (kTotalComandos + 1) == kTotalComandos
                                  ? std::string_view("tirk_desconocido")
                                  : comandos[datos[0] % (kTotalComandos + 1)].nombre);
    const std::string etiqueta(kEtiquetas[(datos[1] & 0x3F) % kEtiquetas.size()]);
    const bool ajena = (datos[1] & 0x40) != 0;
    auto [carga, cabeceras] =
        llamada_de(fuzz::como_texto(datos + 2, tamano - 2), (datos[1] & 0x80) != 0);

    auto& s = sesion();
    if (!s) {
        s = abrir_sesion();
        pasar_tiempo(*s, std::chrono::seconds(1));
        s->huella = huella_de_archivos();
    }
    auto& motor = *s->motor;
    if (motor.ventana(etiqueta) == nullptr) {
        fuzz::exigir(
            armazon::ConstructorVentana(*s->app, etiqueta, armazon::PaginaLocal{"index.html"})
                .construir()
                .has_value(),
            "la ventana se construye");
    }
    std::optional<std::string> direccion;
    if (ajena) direccion = "https://otra.example/";
    // A restart the program asks for leaves the loop as the back end records it.
    std::optional<memoria::Llamado> llamado;
    bool termino = false;
    try {
        llamado = motor.jugar_invocacion(etiqueta, comando, std::move(carga), std::move(direccion),
                                         std::move(cabeceras));
        pasar_tiempo(*s, std::chrono::seconds(1));
    } catch (const memoria::Reinicio&) {
        fuzz::exigir(motor.reiniciado(), "el reinicio queda anotado");
        termino = true;
    }
    if (llamado) {
        fuzz::exigir(llamado->respuestas() <= 1, "una llamada se contesta una vez a lo sumo");
        if (ajena && llamado->respuestas() == 1) {
            fuzz::exigir(!llamado->exito(), "una página ajena no recibe respuesta");
        }
    }
    termino = termino || aislado || s->programa.expired() || motor.terminado();
    if (!termino) {
        auto huella = huella_de_archivos();
        termino = huella != s->huella;
    }
    if (termino) cerrar_sesion(std::move(s));
    return 0;
}
