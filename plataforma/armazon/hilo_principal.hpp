#pragma once

// Inside of the application object: the one way it runs a job on the main thread and waits for
// the answer. The program uses App::en_hilo_principal_y_esperar, which comes here too.

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "plataforma/armazon/tipos.hpp"

namespace tirk::armazon::detalle {

struct Nucleo;

// Runs `trabajo` on the main thread: at once when already there (posting from the main thread
// and waiting would never end), else posted and waited for. Fails without running it when the
// event loop is gone, and when the loop ends before it (no caller waits for ever).
Hecho en_principal(Nucleo& nucleo, const std::function<void()>& trabajo);

// What a job's answer becomes once waited for.
enum class Respuesta {
    // The job answers Res<T> or Hecho, and so does the wait: the loop's failure is its error.
    // The shell's own calls, whose jobs fail in their own words.
    Propia,
    // The job answers any R, or nothing; the wait answers Res<R>, or Hecho, with the loop's
    // failure as its only error. The program's calls.
    Envuelta,
};

template <Respuesta modo, class R>
using RespuestaEsperada = std::conditional_t<modo == Respuesta::Propia, R,
                                             std::conditional_t<std::is_void_v<R>, Hecho, Res<R>>>;

// Runs `trabajo` as `en_principal` does and answers what it answered.
template <Respuesta modo = Respuesta::Propia, class F>
auto esperar_en_principal(Nucleo& nucleo, F&& trabajo)
    -> RespuestaEsperada<modo, std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    // By reference: the job may be move-only, and it is done before this returns.
    if constexpr (std::is_void_v<R>) {
        static_assert(modo == Respuesta::Envuelta, "a job of the shell answers how it went");
        return en_principal(nucleo, [&trabajo] { trabajo(); });
    } else {
        std::optional<R> respuesta;
        auto hecho = en_principal(nucleo, [&] { respuesta.emplace(trabajo()); });
        if (!hecho) return std::unexpected(std::move(hecho).error());
        if (!respuesta) return std::unexpected(std::string("the main thread did not answer"));
        return std::move(*respuesta);
    }
}

}  // namespace tirk::armazon::detalle
