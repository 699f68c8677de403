#pragma once

// The async runtime: a pool of worker threads for short tasks and coroutines, a separate
// pool for blocking file and system work, and timers. Tasks are boundaries for fatal errors
// (comun/fallo.hpp): a fatal error ends its task and the workers go on.
//
// For tests, `Ejecutor::manual` builds a runtime without threads over a `RelojManual`:
// nothing runs until the test calls `ejecutar_pendientes`, and timers fire when the test
// advances the clock, so a periodic task is driven round by round without real waiting.
//
//   boost::asio::awaitable<void> vigilar(Ejecutor& ejecutor) {
//       for (;;) {
//           co_await ejecutor.esperar(std::chrono::seconds(2));
//           revisar();
//       }
//   }
//   ejecutor.lanzar(vigilar(ejecutor));
//
// A coroutine lambda is started with `lanzar(lambda)`: the runtime keeps the lambda (and so
// its captures) alive while the coroutine runs.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "comun/fallo.hpp"
#include "comun/reloj.hpp"

namespace tirk {

class Ejecutor {
  public:
    // A blocking worker that waited this long for work ends.
    static constexpr std::chrono::seconds kOcioBloqueo{10};

    // A runtime with `hilos` workers ("tirk-async") and up to `hilos_bloqueo` blocking workers
    // ("tirk-bloqueo"); its timers run on the system's monotonic clock. Blocking workers are
    // made one at a time, when work arrives and none is free, and end after `kOcioBloqueo`
    // without work, measured on `reloj_ocio` when one is given (tests), else on the system's.
    [[nodiscard]] static std::shared_ptr<Ejecutor> con_hilos(
        std::size_t hilos, std::size_t hilos_bloqueo,
        std::shared_ptr<RelojManual> reloj_ocio = nullptr);
    // A runtime without threads, driven by the test; blocking work runs on the same queue.
    [[nodiscard]] static std::shared_ptr<Ejecutor> manual(std::shared_ptr<RelojManual> reloj);

    virtual ~Ejecutor() = default;

    // Queues a task; callable from any thread.
    virtual void lanzar(std::function<void()> tarea) = 0;
    // Starts a coroutine on the workers; callable from any thread.
    virtual void lanzar(boost::asio::awaitable<void> tarea) = 0;
    // Starts a coroutine made by `fabrica`, which stays alive while the coroutine runs.
    template <class F>
    requires std::is_same_v<std::invoke_result_t<F&>, boost::asio::awaitable<void>>
    void lanzar(F fabrica) {
        boost::asio::co_spawn(ejecutor(), std::move(fabrica), [](std::exception_ptr e) {
            if (e) (void)tratar_excepcion(e);
        });
    }
    // Queues blocking work (files, system calls, network) on the blocking pool.
    virtual void lanzar_bloqueante(std::function<void()> tarea) = 0;
    // Runs `tarea` after `espera`, on the workers.
    void lanzar_tras(std::chrono::milliseconds espera, std::function<void()> tarea);

    // Resumes the calling coroutine after `espera` on this runtime's clock.
    [[nodiscard]] virtual boost::asio::awaitable<void> esperar(
        std::chrono::milliseconds espera) = 0;

    // Runs `trabajo` on the blocking pool and resumes the calling coroutine with its result.
    template <class F>
    [[nodiscard]] boost::asio::awaitable<std::invoke_result_t<F>> en_bloqueo(F trabajo) {
        using R = std::invoke_result_t<F>;
        co_return co_await boost::asio::co_spawn(
            ejecutor_bloqueo(),
            [t = std::move(trabajo)]() mutable -> boost::asio::awaitable<R> { co_return t(); },
            boost::asio::use_awaitable);
    }

    [[nodiscard]] virtual boost::asio::any_io_executor ejecutor() = 0;
    [[nodiscard]] virtual boost::asio::any_io_executor ejecutor_bloqueo() = 0;

    // Manual runtime only: runs on the calling thread everything that is ready, including
    // what becomes ready meanwhile; answers how many handlers ran. 0 on a threaded runtime.
    virtual std::size_t ejecutar_pendientes() = 0;
    // Manual runtime only: advances its clock by `duracion`, then `ejecutar_pendientes`.
    virtual std::size_t avanzar(std::chrono::milliseconds duracion) = 0;

    // Stops taking work and waits for the workers to end (threaded runtime).
    virtual void detener() = 0;

    // Threaded runtime: blocks until the blocking pool has `vivos` workers, `ociosos` of them
    // waiting for work with their idle time counting: the test's way of knowing that a worker
    // finished its task, or ended. Returns at once on the manual runtime.
    virtual void esperar_bloqueo(std::size_t vivos, std::size_t ociosos) {
        (void)vivos;
        (void)ociosos;
    }
};

// The runtime of the process, created at first use (workers: the number of cores, at least
// two and at most four; blocking workers: up to eight) and never destroyed.
[[nodiscard]] Ejecutor& ejecutor_del_proceso();
// Replaces the process runtime (for tests); nullptr puts the default one back. Runtimes set
// here stay alive until the process ends.
void fijar_ejecutor_del_proceso(std::shared_ptr<Ejecutor> nuevo);

}  // namespace tirk
