#pragma once

// Time as the program reads it: wall time in Unix milliseconds or seconds, a monotonic
// instant for intervals, and sleeping. Everything that waits or measures goes through a
// `Reloj`, so that tests move time instead of waiting for it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace tirk {

using Instante = std::chrono::steady_clock::time_point;

class Reloj {
  public:
    virtual ~Reloj() = default;
    // Wall time from the precise system clock; 0 when the clock is before 1970.
    [[nodiscard]] virtual std::uint64_t unix_ms() const = 0;
    [[nodiscard]] std::uint64_t unix_s() const { return unix_ms() / 1000; }
    // Monotonic time, for intervals and deadlines.
    [[nodiscard]] virtual Instante monotono() const = 0;
    // Blocks the calling thread for `duracion`.
    virtual void dormir(std::chrono::milliseconds duracion) = 0;
};

class RelojSistema final : public Reloj {
  public:
    [[nodiscard]] std::uint64_t unix_ms() const override;
    [[nodiscard]] Instante monotono() const override;
    void dormir(std::chrono::milliseconds duracion) override;
};

// A clock that moves only when told to. Sleepers wake once `avanzar` carries the monotonic
// time to their deadline; a worker that sleeps in a loop is driven one round at a time
// (`avanzar`, then `esperar_durmientes`). Actions set with `al_llegar` run in deadline order
// on the advancing thread, the clock standing at each one's deadline while it runs, so that a
// periodic action re-armed from inside itself fires again within the same `avanzar`. With
// `AlDormir::avanza`, a sleep moves the clock itself to its own deadline and returns at once,
// for code under test that sleeps on the test's own thread.
class RelojManual final : public Reloj {
  public:
    enum class AlDormir { espera_avance, avanza };
    using IdAviso = std::uint64_t;

    explicit RelojManual(std::uint64_t unix_ms_inicial = 1'700'000'000'000,
                         AlDormir al_dormir = AlDormir::espera_avance);

    [[nodiscard]] std::uint64_t unix_ms() const override;
    [[nodiscard]] Instante monotono() const override;
    void dormir(std::chrono::milliseconds duracion) override;

    // Moves wall and monotonic time forward together, waking what falls due.
    void avanzar(std::chrono::milliseconds duracion);
    // Sets the wall time alone (a clock change); monotonic time does not move.
    void fijar_unix_ms(std::uint64_t unix_ms);

    // Blocks until at least `cuantos` threads sleep in `dormir`: the test's way of knowing
    // that a worker finished its round and waits for the next one.
    void esperar_durmientes(std::size_t cuantos);
    [[nodiscard]] std::size_t durmientes() const;

    // Runs `accion` once the monotonic time reaches `cuando` (at once, on this thread, when it
    // already has). Actions run on the advancing thread, outside the clock's lock.
    IdAviso al_llegar(Instante cuando, std::function<void()> accion);
    // Forgets an action that has not run yet; no effect otherwise.
    void cancelar(IdAviso id);

  private:
    mutable std::mutex mutex_;
    std::condition_variable cambio_;
    AlDormir al_dormir_;
    std::uint64_t unix_ms_;
    Instante ahora_;
    // Deadlines of the threads asleep in `dormir`; a deadline leaves as soon as time reaches
    // it, before its thread has even woken, so that `esperar_durmientes` waits for the next
    // sleep rather than seeing the one that just ended.
    std::multiset<Instante> durmientes_;
    void llegar_a(Instante instante);
    IdAviso siguiente_id_ = 1;
    std::multimap<Instante, std::pair<IdAviso, std::function<void()>>> avisos_;
};

// The clock of the process: the system clock unless a test set another.
[[nodiscard]] Reloj& reloj();
// Replaces the process clock (nullptr puts the system clock back). Clocks set here stay alive
// until the process ends, so a reference taken before the change stays valid.
void fijar_reloj(std::shared_ptr<Reloj> nuevo);

}  // namespace tirk
