#include "comun/reloj.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace tirk {

std::uint64_t RelojSistema::unix_ms() const {
    auto desde_1970 = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(desde_1970).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Instante RelojSistema::monotono() const { return std::chrono::steady_clock::now(); }

void RelojSistema::dormir(std::chrono::milliseconds duracion) {
    std::this_thread::sleep_for(duracion);
}

RelojManual::RelojManual(std::uint64_t unix_ms_inicial, AlDormir al_dormir)
    // Away from the steady clock's epoch, so that an instant "before" the start still exists.
    : al_dormir_(al_dormir),
      unix_ms_(unix_ms_inicial),
      ahora_(Instante{} + std::chrono::hours(24)) {}

std::uint64_t RelojManual::unix_ms() const {
    std::lock_guard bloqueo(mutex_);
    return unix_ms_;
}

Instante RelojManual::monotono() const {
    std::lock_guard bloqueo(mutex_);
    return ahora_;
}

void RelojManual::dormir(std::chrono::milliseconds duracion) {
    if (al_dormir_ == AlDormir::avanza) {
        avanzar(std::max(duracion, std::chrono::milliseconds::zero()));
        return;
    }
    std::unique_lock bloqueo(mutex_);
    const Instante fin = ahora_ + duracion;
    if (fin <= ahora_) return;
    durmientes_.insert(fin);
    cambio_.notify_all();
    cambio_.wait(bloqueo, [&] { return ahora_ >= fin; });
}

// Moves both clocks to `instante` (never backwards); the caller holds the lock.
void RelojManual::llegar_a(Instante instante) {
    if (instante > ahora_) {
        unix_ms_ += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(instante - ahora_).count());
        ahora_ = instante;
    }
    durmientes_.erase(durmientes_.begin(), durmientes_.upper_bound(ahora_));
}

void RelojManual::avanzar(std::chrono::milliseconds duracion) {
    std::unique_lock bloqueo(mutex_);
    const Instante destino = ahora_ + std::max(duracion, std::chrono::milliseconds::zero());
    // Step through due actions one at a time: each may arm another that falls due before
    // `destino`.
    while (!avisos_.empty() && avisos_.begin()->first <= destino) {
        auto nodo = avisos_.extract(avisos_.begin());
        llegar_a(nodo.key());
        auto accion = std::move(nodo.mapped().second);
        bloqueo.unlock();
        cambio_.notify_all();
        accion();
        bloqueo.lock();
    }
    llegar_a(destino);
    bloqueo.unlock();
    cambio_.notify_all();
}

void RelojManual::fijar_unix_ms(std::uint64_t unix_ms) {
    std::lock_guard bloqueo(mutex_);
    unix_ms_ = unix_ms;
}

void RelojManual::esperar_durmientes(std::size_t cuantos) {
    std::unique_lock bloqueo(mutex_);
    cambio_.wait(bloqueo, [&] { return durmientes_.size() >= cuantos; });
}

std::size_t RelojManual::durmientes() const {
    std::lock_guard bloqueo(mutex_);
    return durmientes_.size();
}

RelojManual::IdAviso RelojManual::al_llegar(Instante cuando, std::function<void()> accion) {
    std::unique_lock bloqueo(mutex_);
    const IdAviso id = siguiente_id_++;
    if (cuando <= ahora_) {
        bloqueo.unlock();
        accion();
        return id;
    }
    avisos_.emplace(cuando, std::make_pair(id, std::move(accion)));
    return id;
}

void RelojManual::cancelar(IdAviso id) {
    std::lock_guard bloqueo(mutex_);
    for (auto it = avisos_.begin(); it != avisos_.end(); ++it) {
        if (it->second.first == id) {
            avisos_.erase(it);
            return;
        }
    }
}

namespace {

std::mutex& mutex_relojes() {
    static std::mutex m;
    return m;
}

// Every clock ever set stays here, so references handed out earlier never dangle. Never
// destroyed: a detached thread may still sleep on one while the process exits, and destroying
// a clock under a sleeper blocks the exit for good.
std::vector<std::shared_ptr<Reloj>>& relojes_fijados() {
    static auto* v = new std::vector<std::shared_ptr<Reloj>>;
    return *v;
}

// Never destroyed either, for the same detached threads.
RelojSistema& reloj_sistema() {
    static auto* r = new RelojSistema;
    return *r;
}

std::atomic<Reloj*> reloj_actual{nullptr};

}  // namespace

Reloj& reloj() {
    Reloj* r = reloj_actual.load(std::memory_order_acquire);
    return r != nullptr ? *r : reloj_sistema();
}

void fijar_reloj(std::shared_ptr<Reloj> nuevo) {
    std::lock_guard bloqueo(mutex_relojes());
    Reloj* puntero = nuevo.get();
    if (nuevo) relojes_fijados().push_back(std::move(nuevo));
    reloj_actual.store(puntero, std::memory_order_release);
}

}  // namespace tirk
