/*
 * Carries out the page's window actions on the main window and answers with its maximized state.
 * The command reads the arguments, finds the window, lets one function choose the operation by its
 * action text, and turns a failure into a refusal. Most operations finish within the call, but a
 * shake is handed to its own thread and goes on after the page has its answer. The shake moves the
 * window through a fixed list of offsets and then puts it back.
 */
#include "comandos/ventana.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "comandos/argumentos.hpp"
#include "comun/hilos.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/sistema/sistema.hpp"

namespace tirk {

namespace {

using armazon::Hecho;
using armazon::Json;
using armazon::PosicionFisica;
using armazon::PosicionLogica;
using armazon::Ventana;

constexpr std::string_view kObjetivo = "tirk_lib::ventana";
constexpr std::string_view kObjetivoRaiz = "tirk_lib";

constexpr double kMenuX = 12;
constexpr double kMenuY = 40;
constexpr auto kPausaZumbido = std::chrono::milliseconds(16);

// Win+Z: the Snap Layouts flyout of the focused window.
constexpr std::array<sistema::EntradaTecla, 4> kTeclasDisposiciones = {{
    {sistema::kTeclaWindowsIzquierda, 0},
    {sistema::kTeclaZ, 0},
    {sistema::kTeclaZ, sistema::kTeclaSoltada},
    {sistema::kTeclaWindowsIzquierda, sistema::kTeclaSoltada},
}};

// Offset x scale, to the nearest integer with halves away from zero, within 32 bits.
std::int32_t pixeles_fisicos(std::int32_t logicos, double escala) {
    // At scale 1.5 an offset of 5 gives 7.5 and so 8, and -5 gives -8. The NaN test and the clamp
    // must precede the cast, which is undefined for values that don't fit.
    const double v = std::round(static_cast<double>(logicos) * escala);
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(
        std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

std::int32_t sumar_saturado(std::int32_t a, std::int32_t b) {
    // Added in 64 bits because a 32-bit signed overflow would be undefined; a sum outside the
    // range stops at its nearest end.
    const std::int64_t s = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        s, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

Hecho mostrar_menu(const armazon::App& app, Ventana& ventana, std::optional<double> x,
                   std::optional<double> y) {
    auto menu = app.menu();
    if (!menu) return std::unexpected(std::string(error_pagina::kSinMenu));
    // Each coordinate falls back by itself, so a call with only `x` still uses the default `y`.
    const PosicionLogica donde{x.value_or(kMenuX), y.value_or(kMenuY)};
    // The lambda borrows `menu`, `donde` and the window by reference, which holds only because
    // this call waits for it to finish.
    auto r = app.en_hilo_principal_y_esperar(
        [&] { return ventana.mostrar_menu_emergente(*menu, donde); });
    // Two results are nested: the outer one tells whether the work ran on the main thread, the
    // inner one whether the menu was shown.
    if (!r) return std::unexpected(r.error());
    return *r;
}

// Shakes only a window the user sees at its normal size; a query that fails says no.
Hecho sacudir(Ventana& ventana) {
    // A failed query satisfies neither `si` nor `no`, so any doubt about the window's state means
    // no shake. That still counts as success for the page.
    const auto si = [](const armazon::Res<bool>& r) { return r && *r; };
    const auto no = [](const armazon::Res<bool>& r) { return r && !*r; };
    if (!si(ventana.es_visible()) || !no(ventana.esta_minimizada()) ||
        !no(ventana.esta_maximizada()) || !no(ventana.esta_en_pantalla_completa())) {
        return {};
    }
    auto posicion = ventana.posicion_exterior();
    if (!posicion) return std::unexpected(posicion.error());
    const double escala = ventana.factor_escala().value_or(1.0);
    // A thread of ours, so that a crash on it is reported under its name; the handle dropped,
    // it runs on by itself.
    auto hilo = lanzar_hilo("tirk-zumbido", [ventana, inicio = *posicion, escala] {
        // The closure holds copies of the window, position and scale, because `sacudir` returns
        // while this is still running.
        zumbido_ventana(ventana, inicio, escala);
    });
    if (!hilo) {
        // A shake is a flourish: without a thread the window just stays put.
        log::warn(kObjetivoRaiz, "zumbido: no se pudo empezar: {}", hilo.error());
    }
    return {};
}

void disposiciones(const armazon::App& app) {
    const auto& sistema = app.sistema();
    // Stays 0 when there is no system or no key sender, so that case is logged as well. The caller
    // reports success either way.
    std::uint32_t aceptadas = 0;
    if (sistema && sistema->teclas) aceptadas = sistema->teclas->enviar(kTeclasDisposiciones);
    if (aceptadas < kTeclasDisposiciones.size()) {
        log::warn(kObjetivo, "disposiciones: el sistema aceptó {} de {} teclas", aceptadas,
                  kTeclasDisposiciones.size());
    }
}

Hecho actuar(const armazon::App& app, Ventana& ventana, const std::string& accion,
             std::optional<double> x, std::optional<double> y) {
    if (accion == "menu") return mostrar_menu(app, ventana, x, y);
    // Nothing to do here: `comando_ventana` adds the maximized state to every successful answer.
    if (accion == "estado") return {};
    if (accion == "normal") return ventana.fijar_pantalla_completa(false);
    if (accion == "completa") return ventana.fijar_pantalla_completa(true);
    if (accion == "cerrar") return ventana.cerrar();
    if (accion == "sacudir") return sacudir(ventana);
    if (accion == "atencion") {
        // A focused window needs no call for attention. If the query fails, attention is requested
        // all the same.
        if (auto enfocada = ventana.esta_enfocada(); enfocada && *enfocada) return {};
        return ventana.pedir_atencion(true);
    }
    if (accion == "minimizar") return ventana.minimizar();
    if (accion == "maximizar") {
        // Works as a toggle; when the state can't be read, it maximizes.
        if (auto maximizada = ventana.esta_maximizada(); maximizada && *maximizada) {
            return ventana.desmaximizar();
        }
        return ventana.maximizar();
    }
    if (accion == "disposiciones") {
        disposiciones(app);
        return {};
    }
    return std::unexpected(std::string(error_pagina::kAccionDesconocida));
}

struct ArgsVentana {
    std::string accion;
    std::optional<double> x;
    std::optional<double> y;
};
const Argumentos<ArgsVentana> kArgsVentana{
    {"accion", &ArgsVentana::accion},
    {"x", &ArgsVentana::x},
    {"y", &ArgsVentana::y},
};

}  // namespace

void comando_ventana(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsVentana.leer(inv);
    if (!args) return;
    const auto app = inv.app();
    // The window acted on is looked up by label, not taken from the caller.
    auto ventana = app.ventana(etiqueta::kPrincipal);
    if (!ventana) {
        respuesta.rechazar(std::string(error_pagina::kSinVentana));
        return;
    }
    if (auto hecho = actuar(app, *ventana, args->accion, args->x, args->y); !hecho) {
        respuesta.rechazar(hecho.error());
        return;
    }
    // Read after the action, so that a toggle is answered with the state that follows it. A failed
    // query reports false rather than refusing an action already done.
    const bool maximizada = ventana->esta_maximizada().value_or(false);
    respuesta.resolver(Json{{"maximizada", maximizada}});
}

void zumbido_ventana(Ventana ventana, PosicionFisica inicio, double escala) {
    for (const std::int32_t desplazamiento : kDesplazamientosZumbido) {
        // Each position is computed from `inicio`, not from the previous one, so rounding never
        // accumulates. From x 100 at scale 1.5, the offset 6 gives 109 and the later 5 gives 108.
        const PosicionFisica donde{
            sumar_saturado(inicio.x, pixeles_fisicos(desplazamiento, escala)), inicio.y};
        if (auto r = ventana.fijar_posicion(donde); !r) {
            log::warn(kObjetivoRaiz, "zumbido: no se pudo mover la ventana: {}", r.error());
            // Leaves the loop but not the function, so the window is still sent back to its start.
            break;
        }
        // Blocks the calling thread: 25 pauses of 16 ms make about 400 ms.
        reloj().dormir(kPausaZumbido);
    }
    if (auto r = ventana.fijar_posicion(inicio); !r) {
        log::warn(kObjetivoRaiz, "zumbido: no se pudo devolver la ventana a su sitio: {}",
                  r.error());
    }
}

}  // namespace tirk
