#include "comun/async.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comun/hilos.hpp"
#include "comun/log.hpp"

namespace tirk {

namespace asio = boost::asio;

namespace {

void al_terminar_corrutina(std::exception_ptr e) {
    if (e) (void)tratar_excepcion(e);
}

asio::awaitable<void> tras(Ejecutor* ejecutor, std::chrono::milliseconds espera,
                           std::function<void()> tarea) {
    co_await ejecutor->esperar(espera);
    (void)contener_fallo(tarea);
}

// Runs a context until it is stopped. A handler that lets something escape has already been
// reported by `contener_fallo`; the worker itself carries on.
void servir(asio::io_context& contexto) {
    while (!contexto.stopped()) {
        if (contener_fallo([&] { contexto.run(); })) break;
    }
}

// The blocking pool. Its workers run only what is handed to them (no timers, no I/O objects:
// a coroutine sent here hands its result back to its caller's executor, as `en_bloqueo` does),
// so they can come and go with the work: one is made when work arrives and no worker is free,
// up to the limit, and one that waited `kOcioBloqueo` for work ends. A process whose blocking
// work is the updater's check at start and a file now and then keeps one worker for a while,
// not eight asleep for good, each with its stack and its malloc arena.
class PoolBloqueo final : public asio::execution_context {
    // The pool whose worker the calling thread is, if any.
    static inline thread_local const PoolBloqueo* pool_del_hilo = nullptr;

  public:
    // What asio posts through: every submission becomes one queued task.
    class Entrada {
      public:
        explicit Entrada(PoolBloqueo& pool) noexcept : pool_(&pool) {}
        asio::execution_context& query(asio::execution::context_t) const noexcept { return *pool_; }
        static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
            return asio::execution::blocking.never;
        }
        Entrada require(asio::execution::blocking_t::never_t) const noexcept { return *this; }
        template <class F>
        void execute(F&& f) const {
            pool_->encolar(std::move_only_function<void()>(std::forward<F>(f)),
                           pool_ == pool_del_hilo);
        }
        friend bool operator==(const Entrada&, const Entrada&) noexcept = default;

      private:
        PoolBloqueo* pool_;
    };

    PoolBloqueo(const char* nombre, std::size_t maximo, std::shared_ptr<RelojManual> reloj)
        : nombre_(nombre), maximo_(maximo), reloj_(std::move(reloj)) {
        sinc_->pool = this;
    }
    PoolBloqueo(const PoolBloqueo&) = delete;
    PoolBloqueo& operator=(const PoolBloqueo&) = delete;
    ~PoolBloqueo() {
        for (auto& hilo : parar()) (void)hilo.unir();
        std::deque<std::move_only_function<void()>> cola;
        {
            std::lock_guard bloqueo(sinc_->mutex);
            sinc_->pool = nullptr;
            cola.swap(cola_);
        }
        // Outside the lock: a dropped coroutine's frame may post here as it goes.
        cola.clear();
    }

    Entrada entrada() noexcept { return Entrada(*this); }

    // `continuacion`: posted by a coroutine running on one of this pool's workers, which is
    // about to hand its worker back (asio resumes a coroutine through a post of its own): that
    // worker takes it, and a second worker would only wake to find the work gone.
    void encolar(std::move_only_function<void()> tarea, bool continuacion = false) {
        std::vector<Hilo> terminados;
        {
            std::unique_lock bloqueo(sinc_->mutex);
            // After `parar` the work is dropped, as on a stopped context.
            if (sinc_->parado) return;
            cola_.push_back(std::move(tarea));
            if (!continuacion && cola_.size() > ociosos_ && activos_ < maximo_) {
                terminados.swap(terminados_);
                crear();
            }
            sinc_->cambio.notify_all();
        }
        for (auto& hilo : terminados) (void)hilo.unir();
    }

    // Stops taking work and wakes the workers; answers the threads to join.
    std::vector<Hilo> parar() {
        std::lock_guard bloqueo(sinc_->mutex);
        sinc_->parado = true;
        std::vector<Hilo> hilos = std::move(terminados_);
        terminados_.clear();
        for (auto& [clave, trabajador] : trabajadores_) {
            if (trabajador.hilo) hilos.push_back(std::move(*trabajador.hilo));
            trabajador.hilo.reset();
        }
        sinc_->cambio.notify_all();
        return hilos;
    }

    void esperar(std::size_t vivos, std::size_t ociosos) {
        std::unique_lock bloqueo(sinc_->mutex);
        sinc_->cambio.wait(bloqueo,
                           [&] { return trabajadores_.size() == vivos && esperando_ == ociosos; });
    }

  private:
    // What a clock action may reach after the pool is gone.
    struct Sincronia {
        std::mutex mutex;
        std::condition_variable cambio;
        bool parado = false;
        PoolBloqueo* pool = nullptr;
    };
    struct Trabajador {
        std::optional<Hilo> hilo;
        bool ocioso = false;
        bool retirado = false;
        std::uint64_t espera = 0;  // which idle spell a clock action belongs to
    };

    // With the lock held.
    void crear() {
        const std::uint64_t clave = ++siguiente_;
        auto hilo = lanzar_hilo(nombre_, [this, clave] { servir(clave); });
        if (!hilo) {
            log::error(log::kObjetivoRaiz, "async: no se pudo crear el hilo {}: {}", nombre_,
                       hilo.error());
            // A pool with fewer workers still runs; one with none would hang every task.
            if (activos_ == 0) fallo_fatal("async: no se pudo crear ningún hilo del runtime");
            return;
        }
        trabajadores_[clave].hilo = std::move(*hilo);
        ++activos_;
    }

    void servir(std::uint64_t clave) {
        pool_del_hilo = this;
        std::unique_lock bloqueo(sinc_->mutex);
        for (;;) {
            if (cola_.empty() && !sinc_->parado && !esperar_trabajo(bloqueo, clave)) break;
            if (sinc_->parado) break;
            auto tarea = std::move(cola_.front());
            cola_.pop_front();
            bloqueo.unlock();
            (void)contener_fallo([&] { tarea(); });
            tarea = nullptr;
            bloqueo.lock();
        }
        auto it = trabajadores_.find(clave);
        if (!it->second.retirado) --activos_;
        if (it->second.hilo) terminados_.push_back(std::move(*it->second.hilo));
        trabajadores_.erase(it);
        sinc_->cambio.notify_all();
    }

    // With the lock held. Answers whether there is something to do (work, or the stop), false
    // when the worker's idle time ran out first.
    bool esperar_trabajo(std::unique_lock<std::mutex>& bloqueo, std::uint64_t clave) {
        Trabajador& yo = trabajadores_.at(clave);
        auto hay = [&] { return !cola_.empty() || sinc_->parado || yo.retirado; };
        yo.ocioso = true;
        ++ociosos_;
        if (!reloj_) {
            ++esperando_;
            sinc_->cambio.notify_all();
            if (!sinc_->cambio.wait_for(bloqueo, Ejecutor::kOcioBloqueo, hay)) retirar(yo);
            --esperando_;
        } else {
            // The action retires the worker on the advancing thread, so that work queued after
            // the clock moved finds the pool as the test expects; it is armed outside the lock
            // because a deadline already reached runs it at once, here.
            const std::uint64_t espera = ++yo.espera;
            bloqueo.unlock();
            const auto aviso = reloj_->al_llegar(
                reloj_->monotono() + Ejecutor::kOcioBloqueo, [sinc = sinc_, clave, espera] {
                    std::lock_guard b(sinc->mutex);
                    if (sinc->pool == nullptr) return;
                    auto it = sinc->pool->trabajadores_.find(clave);
                    if (it == sinc->pool->trabajadores_.end()) return;
                    // Work queued meanwhile counted on this worker.
                    if (it->second.ocioso && it->second.espera == espera &&
                        sinc->pool->cola_.empty()) {
                        sinc->pool->retirar(it->second);
                    }
                });
            bloqueo.lock();
            ++esperando_;
            sinc_->cambio.notify_all();
            sinc_->cambio.wait(bloqueo, hay);
            --esperando_;
            reloj_->cancelar(aviso);
        }
        if (yo.retirado) return false;
        yo.ocioso = false;
        --ociosos_;
        return true;
    }

    // With the lock held: the worker no longer counts for new work, and ends when it wakes.
    void retirar(Trabajador& trabajador) {
        trabajador.retirado = true;
        trabajador.ocioso = false;
        --ociosos_;
        --activos_;
        sinc_->cambio.notify_all();
    }

    const char* nombre_;
    std::size_t maximo_;
    std::shared_ptr<RelojManual> reloj_;
    std::shared_ptr<Sincronia> sinc_ = std::make_shared<Sincronia>();
    std::deque<std::move_only_function<void()>> cola_;
    std::map<std::uint64_t, Trabajador> trabajadores_;  // alive, retired or not
    std::vector<Hilo> terminados_;                      // ended, to join
    std::size_t activos_ = 0;                           // alive and not retired
    std::size_t ociosos_ = 0;                           // of those, waiting for work
    std::size_t esperando_ = 0;                         // inside the wait, their idle time counting
    std::uint64_t siguiente_ = 0;
};

// The task workers start with the first work given to them, not when the runtime is made: a
// process that never runs a task keeps no thread asleep for it. They stay while the runtime
// lives, since its timers need someone in the context at all times.
class EjecutorHilos final : public Ejecutor {
  public:
    EjecutorHilos(std::size_t hilos, std::size_t hilos_bloqueo,
                  std::shared_ptr<RelojManual> reloj_ocio)
        : async_{"tirk-async", hilos},
          bloqueo_{"tirk-bloqueo", hilos_bloqueo, std::move(reloj_ocio)} {}
    EjecutorHilos(const EjecutorHilos&) = delete;
    EjecutorHilos& operator=(const EjecutorHilos&) = delete;
    ~EjecutorHilos() override { detener(); }

    using Ejecutor::lanzar;
    void lanzar(std::function<void()> tarea) override {
        asio::post(contexto(async_), [t = std::move(tarea)] { (void)contener_fallo(t); });
    }
    void lanzar(asio::awaitable<void> tarea) override {
        asio::co_spawn(contexto(async_), std::move(tarea), al_terminar_corrutina);
    }
    void lanzar_bloqueante(std::function<void()> tarea) override {
        bloqueo_.encolar(std::move(tarea));
    }

    asio::awaitable<void> esperar(std::chrono::milliseconds espera) override {
        asio::steady_timer temporizador(co_await asio::this_coro::executor, espera);
        co_await temporizador.async_wait(asio::use_awaitable);
    }

    // Whoever takes an executor may post to it later without coming back here, so taking it
    // counts as the first use.
    asio::any_io_executor ejecutor() override { return contexto(async_).get_executor(); }
    asio::any_io_executor ejecutor_bloqueo() override { return bloqueo_.entrada(); }
    std::size_t ejecutar_pendientes() override { return 0; }
    std::size_t avanzar(std::chrono::milliseconds) override { return 0; }

    void detener() override {
        std::vector<Hilo> hilos;
        {
            std::lock_guard bloqueo(mutex_);
            detenido_ = true;
            async_.trabajo.reset();
            async_.contexto.stop();
            hilos.swap(hilos_);
        }
        for (auto& hilo : bloqueo_.parar()) hilos.push_back(std::move(hilo));
        // Joined outside the lock: a worker of one pool may be starting the other meanwhile.
        for (auto& hilo : hilos) {
            if (hilo.unible()) (void)hilo.unir();
        }
    }

    void esperar_bloqueo(std::size_t vivos, std::size_t ociosos) override {
        bloqueo_.esperar(vivos, ociosos);
    }

  private:
    struct Pool {
        Pool(const char* n, std::size_t h) : nombre(n), hilos(h) {}
        const char* nombre;
        std::size_t hilos;
        asio::io_context contexto;
        asio::executor_work_guard<asio::io_context::executor_type> trabajo =
            asio::make_work_guard(contexto);
        std::atomic<bool> arrancado{false};
    };

    asio::io_context& contexto(Pool& pool) {
        if (!pool.arrancado.load(std::memory_order_acquire)) arrancar(pool);
        return pool.contexto;
    }

    void arrancar(Pool& pool) {
        std::lock_guard bloqueo(mutex_);
        // After `detener` the context is stopped: work queued there is dropped, as before.
        if (pool.arrancado.load(std::memory_order_relaxed) || detenido_) return;
        std::size_t creados = 0;
        for (std::size_t i = 0; i < pool.hilos; ++i) {
            auto hilo = lanzar_hilo(pool.nombre, [&contexto = pool.contexto] { servir(contexto); });
            if (!hilo) {
                log::error(log::kObjetivoRaiz, "async: no se pudo crear el hilo {}: {}",
                           pool.nombre, hilo.error());
                continue;
            }
            hilos_.push_back(std::move(*hilo));
            ++creados;
        }
        // A pool with fewer workers still runs; one with none would hang every task.
        if (creados == 0) fallo_fatal("async: no se pudo crear ningún hilo del runtime");
        pool.arrancado.store(true, std::memory_order_release);
    }

    Pool async_;
    PoolBloqueo bloqueo_;
    std::mutex mutex_;
    bool detenido_ = false;
    std::vector<Hilo> hilos_;
};

class EjecutorManual final : public Ejecutor, public std::enable_shared_from_this<EjecutorManual> {
  public:
    explicit EjecutorManual(std::shared_ptr<RelojManual> reloj) : reloj_(std::move(reloj)) {}
    EjecutorManual(const EjecutorManual&) = delete;
    EjecutorManual& operator=(const EjecutorManual&) = delete;

    ~EjecutorManual() override {
        // Waiting coroutines are destroyed through the context, so they must go while it
        // is still alive.
        std::map<std::uint64_t, Espera> esperas;
        {
            std::lock_guard bloqueo(mutex_);
            esperas.swap(esperas_);
        }
        for (auto& [id, espera] : esperas) reloj_->cancelar(espera.aviso);
        esperas.clear();
        contexto_.stop();
    }

    using Ejecutor::lanzar;
    void lanzar(std::function<void()> tarea) override {
        asio::post(contexto_, [t = std::move(tarea)] { (void)contener_fallo(t); });
    }
    void lanzar(asio::awaitable<void> tarea) override {
        asio::co_spawn(contexto_, std::move(tarea), al_terminar_corrutina);
    }
    void lanzar_bloqueante(std::function<void()> tarea) override { lanzar(std::move(tarea)); }

    asio::awaitable<void> esperar(std::chrono::milliseconds espera) override {
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [this, espera](auto manejador) { armar(espera, std::move(manejador)); },
            asio::use_awaitable);
    }

    asio::any_io_executor ejecutor() override { return contexto_.get_executor(); }
    asio::any_io_executor ejecutor_bloqueo() override { return contexto_.get_executor(); }

    std::size_t ejecutar_pendientes() override {
        std::size_t total = 0;
        for (;;) {
            std::size_t ronda = 0;
            contexto_.restart();
            // A handler that lets something escape stops `poll`; the rest still has to run.
            while (!contener_fallo([&] { ronda += contexto_.poll(); })) {
                contexto_.restart();
            }
            total += ronda;
            if (ronda == 0) return total;
        }
    }

    std::size_t avanzar(std::chrono::milliseconds duracion) override {
        std::size_t total = ejecutar_pendientes();
        const Instante destino = reloj_->monotono() + duracion;
        // One due wait at a time, so that a periodic task runs once per period.
        for (;;) {
            std::optional<Instante> proxima;
            {
                std::lock_guard bloqueo(mutex_);
                for (auto& [id, espera] : esperas_) {
                    if (!proxima || espera.fin < *proxima) proxima = espera.fin;
                }
            }
            if (!proxima || *proxima > destino) break;
            reloj_->avanzar(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::max(*proxima - reloj_->monotono(), Instante::duration::zero())));
            total += ejecutar_pendientes();
        }
        const auto resto = destino - reloj_->monotono();
        if (resto > Instante::duration::zero()) {
            reloj_->avanzar(std::chrono::duration_cast<std::chrono::milliseconds>(resto));
        }
        return total + ejecutar_pendientes();
    }

    void detener() override { contexto_.stop(); }

  private:
    struct Espera {
        Instante fin;
        RelojManual::IdAviso aviso = 0;
        std::function<void()> reanudar;
    };

    template <class Manejador>
    void armar(std::chrono::milliseconds espera, Manejador manejador) {
        // The handler can only be moved; std::function needs a copyable callable.
        auto compartido = std::make_shared<Manejador>(std::move(manejador));
        const Instante fin = reloj_->monotono() + espera;
        std::uint64_t id;
        {
            std::lock_guard bloqueo(mutex_);
            id = ++siguiente_;
            esperas_[id] =
                Espera{fin, 0, [this, compartido] {
                           asio::post(contexto_, [compartido] { std::move (*compartido)(); });
                       }};
        }
        std::weak_ptr<EjecutorManual> debil = weak_from_this();
        auto aviso = reloj_->al_llegar(fin, [debil, id] {
            if (auto yo = debil.lock()) yo->disparar(id);
        });
        std::lock_guard bloqueo(mutex_);
        if (auto it = esperas_.find(id); it != esperas_.end()) it->second.aviso = aviso;
    }

    void disparar(std::uint64_t id) {
        std::function<void()> reanudar;
        {
            std::lock_guard bloqueo(mutex_);
            auto it = esperas_.find(id);
            if (it == esperas_.end()) return;
            reanudar = std::move(it->second.reanudar);
            esperas_.erase(it);
        }
        reanudar();
    }

    asio::io_context contexto_;
    std::shared_ptr<RelojManual> reloj_;
    std::mutex mutex_;
    std::uint64_t siguiente_ = 0;
    std::map<std::uint64_t, Espera> esperas_;
};

std::mutex& mutex_del_proceso() {
    static std::mutex m;
    return m;
}

std::vector<std::shared_ptr<Ejecutor>>& ejecutores_fijados() {
    static std::vector<std::shared_ptr<Ejecutor>> v;
    return v;
}

std::atomic<Ejecutor*> ejecutor_actual{nullptr};

}  // namespace

void Ejecutor::lanzar_tras(std::chrono::milliseconds espera, std::function<void()> tarea) {
    lanzar(tras(this, espera, std::move(tarea)));
}

std::shared_ptr<Ejecutor> Ejecutor::con_hilos(std::size_t hilos, std::size_t hilos_bloqueo,
                                              std::shared_ptr<RelojManual> reloj_ocio) {
    return std::make_shared<EjecutorHilos>(std::max<std::size_t>(hilos, 1),
                                           std::max<std::size_t>(hilos_bloqueo, 1),
                                           std::move(reloj_ocio));
}

std::shared_ptr<Ejecutor> Ejecutor::manual(std::shared_ptr<RelojManual> reloj) {
    return std::make_shared<EjecutorManual>(std::move(reloj));
}

Ejecutor& ejecutor_del_proceso() {
    if (Ejecutor* e = ejecutor_actual.load(std::memory_order_acquire)) return *e;
    std::lock_guard bloqueo(mutex_del_proceso());
    if (Ejecutor* e = ejecutor_actual.load(std::memory_order_acquire)) return *e;
    static Ejecutor* const por_defecto = [] {
        // Tasks mostly wait rather than compute: past a few workers, each one more is only a
        // stack asleep in the UI process.
        const std::size_t nucleos =
            std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
        auto nuevo = Ejecutor::con_hilos(nucleos, 8);
        ejecutores_fijados().push_back(nuevo);
        return nuevo.get();
    }();
    return *por_defecto;
}

void fijar_ejecutor_del_proceso(std::shared_ptr<Ejecutor> nuevo) {
    std::lock_guard bloqueo(mutex_del_proceso());
    Ejecutor* puntero = nuevo.get();
    if (nuevo) ejecutores_fijados().push_back(std::move(nuevo));
    ejecutor_actual.store(puntero, std::memory_order_release);
}

}  // namespace tirk
