#pragma once

// Fatal errors: a broken invariant stops the failing thread, never the whole process by
// itself. `fallo_fatal` runs the process-wide hook chain on the failing thread and then
// unwinds that thread up to its boundary (the thread wrapper of comun/hilos.hpp, a task of
// the async runtime, or `contener_fallo` around the main thread's work). A fatal error that
// reaches a frame it cannot unwind through (a callback called by C code, wrapped in
// `sin_propagar`; a destructor) ends in std::terminate, which runs the hook once more with
// the message prefixed by `kPrefijoCruceNativo` and aborts.

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace tirk {

// Source file and line where a fatal error was raised.
struct Lugar {
    std::string archivo;
    std::uint32_t linea = 0;
};

// What a hook receives about one fatal error.
struct InfoFallo {
    // The error's text; absent when what stopped the thread carried no text (an exception
    // that is not a std::exception, or std::terminate called without an exception).
    std::optional<std::string> mensaje;
    // Full name of the failing thread ("main" for the main thread); absent when unnamed.
    std::optional<std::string> hilo;
    // Where it was raised, when known.
    std::optional<Lugar> lugar;
};

using GanchoFallo = std::function<void(const InfoFallo&)>;

// The start of the message given to the hook when a fatal error already handled by the hook
// reached a boundary that cannot unwind, so the process aborts.
inline constexpr std::string_view kPrefijoCruceNativo =
    "fallo fatal en una función que no puede propagarlo";

// Takes the installed hook out of the slot, leaving the default hook in its place. To chain:
// `auto previo = tomar_gancho(); poner_gancho([previo](auto& i) { ...; previo(i); });`
[[nodiscard]] GanchoFallo tomar_gancho();

// Installs a hook for every thread of the process. An empty function puts the default back.
void poner_gancho(GanchoFallo gancho);

// The hook installed when nobody installed one: one line on standard error.
void gancho_por_defecto(const InfoFallo& info);

// Runs the installed hook with `info` (for fatal signals and the like). A hook that throws,
// or that raises a fatal error itself, aborts the process: there is nobody left to tell.
void llamar_gancho(const InfoFallo& info) noexcept;

// Describes a fatal error raised on the calling thread (its name taken from comun/hilos.hpp).
[[nodiscard]] InfoFallo info_del_hilo_actual(std::optional<std::string> mensaje,
                                             std::optional<Lugar> lugar);

// Runs the hook chain, then unwinds the calling thread to its boundary.
[[noreturn]] void fallo_fatal(std::string texto,
                              std::source_location donde = std::source_location::current());

// The exception that carries a fatal error to the thread boundary. It deliberately does not
// derive from std::exception, so that a `catch (const std::exception&)` around a library
// call never swallows it. Only boundaries catch it.
class DesenrolleFatal {
  public:
    DesenrolleFatal(std::string mensaje, std::optional<Lugar> lugar)
        : mensaje_(std::move(mensaje)), lugar_(std::move(lugar)) {}
    [[nodiscard]] const std::string& mensaje() const noexcept { return mensaje_; }
    [[nodiscard]] const std::optional<Lugar>& lugar() const noexcept { return lugar_; }

  private:
    std::string mensaje_;
    std::optional<Lugar> lugar_;
};

// How a body ended when something unwound it to its boundary.
struct FalloEnHilo {
    std::optional<std::string> mensaje;  // absent when it carried no text
};

// Classifies the exception being handled (call from inside a catch block). A fatal error has
// already been through the hook; any other exception has not, so the hook runs for it here.
[[nodiscard]] FalloEnHilo tratar_excepcion_actual() noexcept;

// The same for an exception carried as a pointer (completions of the async runtime).
[[nodiscard]] FalloEnHilo tratar_excepcion(std::exception_ptr excepcion) noexcept;

// Runs `cuerpo` as a boundary: whatever unwinds out of it ends here.
template <class F>
[[nodiscard]] std::expected<void, FalloEnHilo> contener_fallo(F&& cuerpo) noexcept {
    try {
        std::forward<F>(cuerpo)();
        return {};
    } catch (...) {
        return std::unexpected(tratar_excepcion_actual());
    }
}

// Calls `f` behind a boundary that unwinding must not cross, such as a callback called by C
// code: a fatal error escaping `f` ends in std::terminate, and so in the hook's cross-boundary
// path and an abort, instead of unwinding through frames that cannot carry it.
template <class F>
decltype(auto) sin_propagar(F&& f) noexcept {
    try {
        return std::forward<F>(f)();
    } catch (...) {
        // Terminating from inside the handler keeps the exception visible to the terminate
        // handler; a bare noexcept boundary does not promise that once inlined.
        std::terminate();
    }
}

// Routes std::terminate to the hook chain (then aborts). Called once at process start.
void instalar_terminacion();
// Whether this thread is in std::terminate's way to the abort (readable from a signal handler).
[[nodiscard]] bool terminando_en_este_hilo() noexcept;

}  // namespace tirk
