/*
 * Carries a fatal error from where it is raised, through the hook, to the boundary that stops it.
 * fallo_fatal, tratar_excepcion and the terminate handler each build an InfoFallo and hand it to
 * ejecutar_gancho, which runs the installed hook. A DesenrolleFatal in flight means the hook has
 * already run, so tratar_excepcion only reads its text. The hook sits in one process-wide slot
 * under a mutex, while the flags for re-entry and termination belong to each thread.
 * std::terminate reaches the hook only after instalar_terminacion has run.
 */
#include "comun/fallo.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "comun/hilos.hpp"

namespace tirk {

namespace {

std::mutex& mutex_gancho() {
    static std::mutex m;
    return m;
}

// Shared so that a hook being replaced on one thread can still finish on another.
std::shared_ptr<const GanchoFallo>& ranura_gancho() {
    static std::shared_ptr<const GanchoFallo> g;
    return g;
}

// Set while this thread runs the hook: a fatal error raised by the hook itself cannot be
// handed to the hook again.
thread_local bool en_gancho = false;

[[noreturn]] void abortar_desde_gancho(std::string_view por_que) noexcept {
    std::fputs(fmt::format("fallo fatal mientras se trataba otro: {}\n", por_que).c_str(), stderr);
    std::fflush(stderr);
    std::abort();
}

void ejecutar_gancho(const InfoFallo& info) noexcept {
    if (en_gancho) abortar_desde_gancho(info.mensaje.value_or("(sin mensaje)"));
    std::shared_ptr<const GanchoFallo> gancho;
    {
        // The lock covers only the copy of the pointer. The hook runs unlocked, so it may itself
        // call poner_gancho or tomar_gancho without blocking on this mutex.
        std::lock_guard bloqueo(mutex_gancho());
        gancho = ranura_gancho();
    }
    en_gancho = true;
    try {
        if (gancho && *gancho) {
            (*gancho)(info);
        } else {
            gancho_por_defecto(info);
        }
    } catch (const DesenrolleFatal& d) {
        // A fallo_fatal inside the hook aborts at the en_gancho check before it throws, so only a
        // DesenrolleFatal thrown some other way lands here.
        abortar_desde_gancho(d.mensaje());
    } catch (...) {
        abortar_desde_gancho("el gancho de fallos lanzó una excepción");
    }
    // Reached only when the hook returns normally; both handlers abort, so the flag cannot stay
    // set on a living thread.
    en_gancho = false;
}

std::optional<Lugar> lugar_de(const std::source_location& donde) {
    if (donde.file_name() == nullptr || *donde.file_name() == '\0') return std::nullopt;
    return Lugar{donde.file_name(), donde.line()};
}

// Never cleared, since al_terminar always ends in an abort.
thread_local bool terminando = false;

[[noreturn]] void al_terminar() noexcept {
    if (en_gancho) abortar_desde_gancho("terminación dentro del gancho de fallos");
    terminando = true;
    std::optional<std::string> mensaje;
    std::optional<Lugar> lugar;
    // Null when std::terminate was called with no exception in flight; the message then stays
    // absent.
    if (auto actual = std::current_exception()) {
        try {
            std::rethrow_exception(actual);
        } catch (const DesenrolleFatal& d) {
            // The hook already saw this error when it was raised; what is new is that it
            // reached a boundary that cannot carry it.
            mensaje = fmt::format("{}: {}", kPrefijoCruceNativo, d.mensaje());
            lugar = d.lugar();
        } catch (const std::exception& e) {
            mensaje = e.what();
        } catch (...) {
        }
    }
    ejecutar_gancho(info_del_hilo_actual(std::move(mensaje), std::move(lugar)));
    std::abort();
}

}  // namespace

GanchoFallo tomar_gancho() {
    std::lock_guard bloqueo(mutex_gancho());
    // Null in the slot stands for the default hook, which is how ejecutar_gancho reads it.
    auto previo = std::exchange(ranura_gancho(), nullptr);
    // Returns a copy, because another thread may still be running the shared function.
    if (previo && *previo) return *previo;
    return gancho_por_defecto;
}

void poner_gancho(GanchoFallo gancho) {
    auto nuevo = gancho ? std::make_shared<const GanchoFallo>(std::move(gancho)) : nullptr;
    std::lock_guard bloqueo(mutex_gancho());
    ranura_gancho() = std::move(nuevo);
}

void gancho_por_defecto(const InfoFallo& info) {
    std::string linea =
        fmt::format("fallo fatal en el hilo «{}»", info.hilo.value_or("sin nombre"));
    if (info.lugar) linea += fmt::format(" ({}:{})", info.lugar->archivo, info.lugar->linea);
    linea += fmt::format(": {}\n", info.mensaje.value_or("(sin mensaje)"));
    std::fputs(linea.c_str(), stderr);
    std::fflush(stderr);
}

void llamar_gancho(const InfoFallo& info) noexcept { ejecutar_gancho(info); }

InfoFallo info_del_hilo_actual(std::optional<std::string> mensaje, std::optional<Lugar> lugar) {
    InfoFallo info;
    info.mensaje = std::move(mensaje);
    if (auto nombre = nombre_del_hilo(); !nombre.empty()) info.hilo = std::string(nombre);
    info.lugar = std::move(lugar);
    return info;
}

void fallo_fatal(std::string texto, std::source_location donde) {
    auto lugar = lugar_de(donde);
    // Text and place are copied here because the throw below needs them again. The hook runs
    // before any unwinding, so the failing frames are still on the stack.
    ejecutar_gancho(info_del_hilo_actual(texto, lugar));
    throw DesenrolleFatal(std::move(texto), std::move(lugar));
}

FalloEnHilo tratar_excepcion_actual() noexcept {
    return tratar_excepcion(std::current_exception());
}

FalloEnHilo tratar_excepcion(std::exception_ptr excepcion) noexcept {
    // Null, as when tratar_excepcion_actual is called outside a catch block, gives a result
    // without text and does not run the hook.
    if (!excepcion) return FalloEnHilo{};
    std::optional<std::string> mensaje;
    try {
        std::rethrow_exception(excepcion);
    } catch (const DesenrolleFatal& d) {
        return FalloEnHilo{d.mensaje()};
    } catch (const std::exception& e) {
        mensaje = e.what();
    } catch (...) {
    }
    // Any other exception that reached a boundary is a fault as grave as a fatal error; the
    // hook has not seen it yet.
    ejecutar_gancho(info_del_hilo_actual(mensaje, std::nullopt));
    return FalloEnHilo{std::move(mensaje)};
}

void instalar_terminacion() { std::set_terminate(al_terminar); }

bool terminando_en_este_hilo() noexcept { return terminando; }

}  // namespace tirk
