#pragma once

// A value behind a mutex that remembers whether an error unwound through a holder. Once a
// fatal error (comun/fallo.hpp) has left the value half-changed, every later holder has to
// decide what to do about it, so the poisoned path is part of the type of `bloquear()`.
//
//   auto g = estado.bloquear();
//   if (!g) return std::unexpected("bloqueado");       // poisoned: skip, or use defaults
//   (*g)->campo = 1;
//
//   auto g = estado.bloquear_aun_envenenado();         // "taken even when poisoned"

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <type_traits>
#include <utility>

namespace tirk {

// The answer of a lock found poisoned. The lock is already released.
struct Envenenado {};

template <class T>
class Bloqueo;

// Holds the lock while alive. If it is destroyed by an exception unwinding through it (a
// fatal error), the lock is poisoned for good.
template <class T>
class [[nodiscard]] Guardia {
  public:
    Guardia(Guardia&& otra) noexcept
        : bloqueo_(std::exchange(otra.bloqueo_, nullptr)), excepciones_(otra.excepciones_) {}
    Guardia(const Guardia&) = delete;
    Guardia& operator=(const Guardia&) = delete;
    Guardia& operator=(Guardia&&) = delete;

    ~Guardia() {
        if (bloqueo_ == nullptr) return;
        // Compared with the count at construction, so that a guard taken inside a destructor
        // that runs during an unrelated unwinding does not poison.
        if (std::uncaught_exceptions() > excepciones_) {
            bloqueo_->envenenado_.store(true, std::memory_order_release);
        }
        bloqueo_->mutex_.unlock();
    }

    T& operator*() const noexcept { return bloqueo_->valor_; }
    T* operator->() const noexcept { return &bloqueo_->valor_; }
    T& valor() const noexcept { return bloqueo_->valor_; }

  private:
    friend class Bloqueo<T>;
    explicit Guardia(Bloqueo<T>& bloqueo) noexcept
        : bloqueo_(&bloqueo), excepciones_(std::uncaught_exceptions()) {}

    Bloqueo<T>* bloqueo_;
    int excepciones_;
};

template <class T>
class Bloqueo {
  public:
    Bloqueo() requires std::is_default_constructible_v<T>
    = default;
    explicit Bloqueo(T valor) : valor_(std::move(valor)) {}
    template <class... A>
    explicit Bloqueo(std::in_place_t, A&&... args) : valor_(std::forward<A>(args)...) {}

    Bloqueo(const Bloqueo&) = delete;
    Bloqueo& operator=(const Bloqueo&) = delete;

    // Waits for the lock. A poisoned lock is released again and answered as `Envenenado`.
    [[nodiscard]] std::expected<Guardia<T>, Envenenado> bloquear() {
        mutex_.lock();
        if (envenenado_.load(std::memory_order_acquire)) {
            mutex_.unlock();
            return std::unexpected(Envenenado{});
        }
        return Guardia<T>(*this);
    }

    // Waits for the lock and hands out the value whether or not the lock is poisoned.
    [[nodiscard]] Guardia<T> bloquear_aun_envenenado() {
        mutex_.lock();
        return Guardia<T>(*this);
    }

    [[nodiscard]] bool envenenado() const noexcept {
        return envenenado_.load(std::memory_order_acquire);
    }

    // Marks the lock poisoned as a fatal error would, so tests can reach the poisoned paths.
    void envenenar_para_prueba() {
        std::lock_guard bloqueo(mutex_);
        envenenado_.store(true, std::memory_order_release);
    }

  private:
    friend class Guardia<T>;
    std::mutex mutex_;
    std::atomic<bool> envenenado_{false};
    T valor_{};
};

}  // namespace tirk
