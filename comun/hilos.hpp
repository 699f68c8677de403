#pragma once

// Named threads with a chosen stack size. Linux keeps at most 15 bytes of a thread's name,
// so the full name is kept beside it for log lines and crash reports. Each thread gets a
// signal stack of its own, so that a stack overflow on it can still be reported. Every thread
// started here is a boundary for fatal errors (comun/fallo.hpp): a fatal error ends the
// thread, and `unir` says so, while the rest of the process goes on.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "comun/fallo.hpp"

namespace tirk {

inline constexpr std::size_t kPilaPorDefecto = 2 * 1024 * 1024;
inline constexpr std::size_t kPila8MiB = 8 * 1024 * 1024;

// Full name of the calling thread: the name given to `lanzar_hilo`, "main" on the process's
// main thread, empty for a thread nobody named.
[[nodiscard]] std::string_view nombre_del_hilo() noexcept;

// Puts SA_ONSTACK on the actions installed now for SIGSEGV and SIGBUS that lack it, keeping
// each action's handler, mask and other flags. A library that puts its own fault handler in
// front of ours without that flag (WebKit's script engine does) would otherwise leave an
// exhausted stack with no room for any handler, and a stack overflow would go unreported.
void senales_de_fallo_en_pila_propia() noexcept;

class Hilo {
  public:
    Hilo(Hilo&&) noexcept;
    Hilo& operator=(Hilo&&) noexcept;
    Hilo(const Hilo&) = delete;
    Hilo& operator=(const Hilo&) = delete;
    // A handle dropped without `unir` detaches the thread: it runs on by itself.
    ~Hilo();

    // Waits for the thread to end. The error tells that a fatal error ended it, or that there
    // is nothing to wait for: the handle was joined, let go or moved from.
    [[nodiscard]] std::expected<void, FalloEnHilo> unir();
    // Lets the thread run on by itself; the handle is then empty.
    void soltar();
    [[nodiscard]] bool unible() const noexcept;
    [[nodiscard]] const std::string& nombre() const noexcept;

  private:
    struct Estado;
    explicit Hilo(std::shared_ptr<Estado> estado) noexcept;
    static void* arrancar(void* estado);
    friend std::expected<Hilo, std::string> lanzar_hilo(std::string, std::size_t,
                                                        std::function<void()>);
    std::shared_ptr<Estado> estado_;
};

// Starts `cuerpo` on a new thread named `nombre` with a stack of `pila` bytes (at least the
// system's minimum). Every thread of ours is named (scripts/reglas.sh refuses an empty name);
// an empty one would leave the system's name as it was. The error is the operating system's
// text.
[[nodiscard]] std::expected<Hilo, std::string> lanzar_hilo(std::string nombre, std::size_t pila,
                                                           std::function<void()> cuerpo);

[[nodiscard]] inline std::expected<Hilo, std::string> lanzar_hilo(std::string nombre,
                                                                  std::function<void()> cuerpo) {
    return lanzar_hilo(std::move(nombre), kPilaPorDefecto, std::move(cuerpo));
}

}  // namespace tirk
