// A page's call as the dispatcher takes it, on the headless back end with the whole program set
// up: every command name of the list (and one it does not know), from every window label, with
// any argument text or a raw body with its headers. Each call is refused or answered at most
// once, never a crash, a leak or an exception escaping.
//
// Input: byte 0 picks the command, byte 1 the window (low bits), a foreign page address (0x40)
// and a raw body (0x80); the rest is the JSON argument text, or for a raw body "name:value"
// header lines, a NUL, then the body. Each input gets a fresh program with the program's own
// plug-ins (the back end's recording ones): a manual clock and runtime whose pending work runs
// after the call, known folders under a temporary folder, and an opener, restart and exit that
// the back end only records. No socket is opened: the crash review and the log plug-in are left
// out, and no crash-report destination is built in. The toast activator is left out too (see
// below). After each input the program must be gone, and every thread it started: a task,
// thread or plug-in that kept it would keep every input's program for the whole run.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "plataforma/sistema/paquete.hpp"
#include "programa/preparar.hpp"
#include "programa/run.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/memoria/motor.hpp"
#include "plataforma/memoria/sistema.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    // The program's setup installs the logger itself (the silent one, below) once per input.
    const auto& ejecutor = proceso().ejecutor;
    if (tamano < 2) return 0;
    const auto hilos_antes = hilos();
    std::weak_ptr<armazon::detalle::Nucleo> programa;
    // Outside the program's scope: the back end's loop still runs what its threads post while
    // they let it go.
    auto motor = std::make_shared<memoria::Motor>();
    const auto& comandos = lista_comandos();
    const std::string comando(datos[0] % (kTotalComandos + 1) == kTotalComandos
                                  ? std::string_view("tirk_desconocido")
                                  : comandos[datos[0] % (kTotalComandos + 1)].nombre);
    const std::string etiqueta(kEtiquetas[(datos[1] & 0x3F) % kEtiquetas.size()]);
    const bool ajena = (datos[1] & 0x40) != 0;
    auto [carga, cabeceras] =
        llamada_de(fuzz::como_texto(datos + 2, tamano - 2), (datos[1] & 0x80) != 0);

    const plataforma::IdiomasFijos idiomas{{"es-ES"}};
    plataforma::poner_idiomas(&idiomas);
    memoria::SistemaMemoria sistema;
    // The activator's thread serves the system's activation server for the life of the
    // process, as the system has one; here every input's system would keep its own.
    sistema.activacion = nullptr;
    sistema::olvidar_empaquetada_para_prueba();
    sistema::fijar_identidad_paquete(sistema.paquete);
    {
        const prueba::CarpetaTemporal datos_app;
        auto c = constructor_con_complementos(motor->fabrica());
        c.manejador_invocacion(despachar_comando_entrada)
            .sistema(sistema.sistema())
            .carpetas(armazon::CarpetasBase{datos_app / "roaming", datos_app / "local"})
            .preparar([](armazon::App& a) {
                PiezasPreparar piezas;
                piezas.abrir_registro = [](const armazon::App&, const armazon::AjustesRegistro&)
                    -> armazon::Res<std::unique_ptr<log::Registrador>> {
                    return std::make_unique<fuzz::RegistroMudo>();
                };
                return preparar_app(a, piezas);
            });
        auto app = c.construir(contexto::contexto_generado(contexto::activos_incrustados()), motor);
        fuzz::exigir(app.has_value(), "el programa se construye");
        programa = app->nucleo();
        motor->arrancar();
        motor->jugar_pagina(etiqueta::kPrincipal, std::string(kServicio));
        if (motor->ventana(etiqueta) == nullptr) {
            fuzz::exigir(
                armazon::ConstructorVentana(*app, etiqueta, armazon::PaginaLocal{"index.html"})
                    .construir()
                    .has_value(),
                "la ventana se construye");
        }
        std::optional<std::string> direccion;
        if (ajena) direccion = "https://otra.example/";
        // A restart the program asks for leaves the loop as the back end records it.
        std::optional<memoria::Llamado> llamado;
        try {
            llamado = motor->jugar_invocacion(etiqueta, comando, std::move(carga),
                                              std::move(direccion), std::move(cabeceras));
            do {
                motor->vaciar();
            } while (ejecutor->ejecutar_pendientes() > 0);
        } catch (const memoria::Reinicio&) {
            fuzz::exigir(motor->reiniciado(), "el reinicio queda anotado");
        }
        // The program ends as on SIGTERM, which lets its windows and states go.
        if (!motor->reiniciado()) {
            motor->jugar_senal_salida();
            motor->vaciar();
        }
        if (llamado) {
            fuzz::exigir(llamado->respuestas() <= 1, "una llamada se contesta una vez a lo sumo");
            if (ajena && llamado->respuestas() == 1) {
                fuzz::exigir(!llamado->exito(), "una página ajena no recibe respuesta");
            }
        }
    }
    // Whatever the program left queued dies with it; an hour later every task and thread it
    // started wakes up, finds it gone and ends. A thread may go to sleep only after a move,
    // so the clock moves until the program is gone.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        ejecutor->ejecutar_pendientes();
        proceso().reloj->avanzar(std::chrono::hours(1));
        ejecutor->ejecutar_pendientes();
        motor->vaciar();
        // A thread a task starts on its way out shows up a moment later: the count must hold.
        if (programa.expired() && hilos() <= hilos_antes) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (hilos() <= hilos_antes) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < limite);
    fuzz::exigir(programa.expired(), "el programa se suelta tras la llamada");
    // Also for the leak check that follows: a thread on its way out still holds what it frees.
    fuzz::exigir(hilos() <= hilos_antes || hilos(true) <= hilos_antes,
                 "los hilos del programa terminan con él");
    plataforma::poner_idiomas(nullptr);
    log::restablecer_para_prueba();
    return 0;
}
