#include "comun/async.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// Each pool starts its workers with the first work given to it, not when the runtime is made:
// a process that never blocks (or never runs a task) keeps no thread asleep for it, and the
// stacks of idle workers cost the UI process memory for nothing.
class EjecutorHilos final : public Ejecutor {
  public:
    EjecutorHilos(std::size_t hilos, std::size_t hilos_bloqueo)
        : async_{"tirk-async", hilos}, bloqueo_{"tirk-bloqueo", hilos_bloqueo} {}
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
        asio::post(contexto(bloqueo_), [t = std::move(tarea)] { (void)contener_fallo(t); });
    }

    asio::awaitable<void> esperar(std::chrono::milliseconds espera) override {
        asio::steady_timer temporizador(co_await asio::this_coro::executor, espera);
        co_await temporizador.async_wait(asio::use_awaitable);
    }

    // Whoever takes an executor may post to it later without coming back here, so taking it
    // counts as the first use.
    asio::any_io_executor ejecutor() override { return contexto(async_).get_executor(); }
    asio::any_io_executor ejecutor_bloqueo() override { return contexto(bloqueo_).get_executor(); }
    std::size_t ejecutar_pendientes() override { return 0; }
    std::size_t avanzar(std::chrono::milliseconds) override { return 0; }

    void detener() override {
        std::vector<Hilo> hilos;
        {
            std::lock_guard bloqueo(mutex_);
            detenido_ = true;
            for (Pool* pool : {&async_, &bloqueo_}) {
                pool->trabajo.reset();
                pool->contexto.stop();
            }
            hilos.swap(hilos_);
        }
        // Joined outside the lock: a worker of one pool may be starting the other meanwhile.
        for (auto& hilo : hilos) {
            if (hilo.unible()) (void)hilo.unir();
        }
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
    Pool bloqueo_;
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

std::shared_ptr<Ejecutor> Ejecutor::con_hilos(std::size_t hilos, std::size_t hilos_bloqueo) {
    return std::make_shared<EjecutorHilos>(std::max<std::size_t>(hilos, 1),
                                           std::max<std::size_t>(hilos_bloqueo, 1));
}

std::shared_ptr<Ejecutor> Ejecutor::manual(std::shared_ptr<RelojManual> reloj) {
    return std::make_shared<EjecutorManual>(std::move(reloj));
}

Ejecutor& ejecutor_del_proceso() {
    if (Ejecutor* e = ejecutor_actual.load(std::memory_order_acquire)) return *e;
    std::lock_guard bloqueo(mutex_del_proceso());
    if (Ejecutor* e = ejecutor_actual.load(std::memory_order_acquire)) return *e;
    static Ejecutor* const por_defecto = [] {
        const std::size_t nucleos = std::max<std::size_t>(std::thread::hardware_concurrency(), 2);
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
