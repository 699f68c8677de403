/*
 * Builds and settles the main window. crear_ventana_principal composes the initialization script,
 * builds the window with the program's hooks, then looks it up by label and gives it size, place,
 * recovery address, theme and background before showing one that takes the focus. The geometry is
 * split: tamano_inicial and ajustar_a_pantalla only compute, while the helpers in the anonymous
 * namespace read the monitors and the window and apply the result. The first size works in logical
 * pixels and the screen fit in physical ones, so values must not pass from one to the other
 * unconverted.
 */
#include "ventanas/principal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "comun/codificacion.hpp"
#include "comun/log.hpp"
#include "comun/marca.hpp"
#include "comun/url.hpp"
#include "contexto/activos.hpp"
#include "contrato/etiquetas.hpp"
#include "descargas/descargas.hpp"
#include "nucleo/carga_estado.hpp"
#include "nucleo/recuperar_estado.hpp"
#include "nucleo/transparencia.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/origen.hpp"
#include "ventanas/ayudas_ventana.hpp"
#include "ventanas/carga.hpp"
#include "ventanas/ganchos.hpp"
#include "ventanas/recuperar.hpp"
#include "ventanas/vidrio.hpp"

namespace tirk {

namespace {

using armazon::TamanoLogico;

constexpr TamanoLogico kSinMonitor{1280, 800};
constexpr double kMinAncho = 720;
constexpr double kMinAlto = 480;

// A JSON string literal: quote, backslash and control characters escaped, the rest as it is.
std::string j(std::string_view texto) {
    // The indent of -1 keeps the literal on one line, and the replace handler turns invalid UTF-8
    // into the replacement character, where the default handler would throw.
    return json::Valor(std::string(texto))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string direccion_datos(std::string_view tipo, std::string_view bytes) {
    return "data:" + std::string(tipo) + ";base64," + codificar_base64(bytes);
}

Area area_de(const armazon::Monitor& m) {
    return {static_cast<double>(m.posicion_trabajo.x), static_cast<double>(m.posicion_trabajo.y),
            static_cast<double>(m.tamano_trabajo.ancho),
            static_cast<double>(m.tamano_trabajo.alto)};
}

// Shared surface of two rectangles. A shared side is the nearer end minus the later start: spans
// 0..100 and 60..200 share 40. Touching edges give 0, and the early return keeps two negative
// sides from multiplying into a positive surface.
double solape(const Area& a, const Area& b) {
    const double ix = std::min(a.x + a.ancho, b.x + b.ancho) - std::max(a.x, b.x);
    const double iy = std::min(a.y + a.alto, b.y + b.alto) - std::max(a.y, b.y);
    if (ix <= 0 || iy <= 0) return 0;
    return ix * iy;
}

// The bound of the first size: the work area of the window's monitor, or of the primary one.
std::optional<TamanoLogico> limite_de(const armazon::App& app, const armazon::Ventana& ventana) {
    std::optional<armazon::Monitor> monitor;
    if (auto actual = ventana.monitor_actual(); actual && *actual) monitor = **actual;
    if (!monitor) {
        if (auto principal = app.monitor_principal(); principal && *principal)
            monitor = **principal;
    }
    // Written as a negated comparison so that a NaN scale is refused along with zero and negative
    // ones. Physical pixels divided by the scale give logical ones: 2880 at 1.5 is 1920.
    if (!monitor || !(monitor->escala > 0)) return std::nullopt;
    return TamanoLogico{monitor->tamano_trabajo.ancho / monitor->escala,
                        monitor->tamano_trabajo.alto / monitor->escala};
}

void poner_tamano_inicial(const armazon::App& app, armazon::Ventana& ventana) {
    std::optional<Par> guardado;
    // The guard ends with this if, before the window is touched. When the lock fails, the saved
    // size stays empty and the size comes from the bound.
    if (auto ajustes = app.estado<EstadoAjustes>().ajustes.bloquear())
        guardado = (*ajustes)->ventana;
    const auto tamano = tamano_inicial(guardado, limite_de(app, ventana));
    if (auto r = ventana.fijar_tamano_interior(tamano); !r) {
        log::warn(log::kObjetivoRaiz, "no se pudo poner el tamaño de la ventana: {}", r.error());
    }
}

// Turns a wanted outer side into an inner one by taking off the present frame: outer 1016 with
// inner 1000 means a frame of 16, so a new outer 800 gives 784. An inner side larger than the
// outer counts as no frame, which avoids unsigned wrap-around.
std::uint32_t lado_interior(double exterior_nuevo, std::uint32_t exterior, std::uint32_t interior) {
    const double marco = exterior >= interior ? static_cast<double>(exterior - interior) : 0.0;
    const double lado = std::clamp(exterior_nuevo - marco, 1.0, 4294967295.0);
    return static_cast<std::uint32_t>(lado);
}

// Limits the rounded value before the cast, because converting a double outside the range of the
// integer type is undefined.
std::int32_t coordenada(double valor) {
    return static_cast<std::int32_t>(
        std::clamp(std::round(valor), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

void encajar_en_pantalla(const armazon::App& app, armazon::Ventana& ventana) {
    auto posicion = ventana.posicion_exterior();
    auto exterior = ventana.tamano_exterior();
    auto interior = ventana.tamano_interior();
    auto escala = ventana.factor_escala();
    auto monitores = app.monitores();
    if (!posicion || !exterior || !interior || !escala || !monitores) {
        log::warn(log::kObjetivoRaiz, "no se pudo leer la posición de la ventana");
        return;
    }
    std::optional<Area> principal;
    if (auto p = app.monitor_principal(); p && *p) principal = area_de(**p);
    std::vector<Area> areas;
    for (const auto& m : *monitores) areas.push_back(area_de(m));

    const Area actual{static_cast<double>(posicion->x), static_cast<double>(posicion->y),
                      static_cast<double>(exterior->ancho), static_cast<double>(exterior->alto)};
    const auto nueva = ajustar_a_pantalla(actual, areas, principal, *escala);
    if (!nueva) return;
    log::info(log::kObjetivoRaiz, "ventana: recolocada dentro de la pantalla");
    if (nueva->ancho != actual.ancho || nueva->alto != actual.alto) {
        const armazon::TamanoFisico tamano{
            lado_interior(nueva->ancho, exterior->ancho, interior->ancho),
            lado_interior(nueva->alto, exterior->alto, interior->alto)};
        if (auto r = ventana.fijar_tamano_interior_fisico(tamano); !r) {
            log::warn(log::kObjetivoRaiz, "no se pudo recortar la ventana: {}", r.error());
        }
    }
    if (auto r = ventana.fijar_posicion({coordenada(nueva->x), coordenada(nueva->y)}); !r) {
        log::warn(log::kObjetivoRaiz, "no se pudo recolocar la ventana: {}", r.error());
    }
}

// Stores the address that recuperar::volver_al_arranque later uses as its base. The window's own
// address counts only if it is of the local origin; otherwise the fixed start address is stored.
// Without a registered recovery state nothing happens.
void anotar_direccion_arranque(const armazon::App& app, const armazon::Ventana& ventana) {
    auto* recuperacion = app.intentar_estado<recuperar::Estado>();
    if (recuperacion == nullptr) return;
    std::optional<boost::urls::url> direccion;
    if (auto actual = ventana.direccion()) {
        if (auto url = analizar_url(*actual); url && es_origen_local(*url)) direccion = *url;
    }
    if (!direccion) {
        auto fija = analizar_url(armazon::kDireccionInicio);
        if (!fija) return;
        direccion = *fija;
    }
    if (auto guardada = recuperacion->direccion_arranque.bloquear()) {
        **guardada = std::move(*direccion);
    }
}

}  // namespace

// String values pass through j, so quotes or backslashes in them cannot end the literal; an absent
// route becomes the bare word null. A hidden window gets the globals alone. For a visible one the
// media sources follow, then the scripts that come after them.
std::string script_inicio_principal(boost::urls::url_view origen_web,
                                    const std::optional<std::string>& ruta_inicial, bool visible,
                                    std::string_view variante) {
    std::string s;
    s += "window.__TIRK_ORIGEN_WEB__ = ";
    s += j(origen_web.buffer());
    s += "; window.__TIRK_MARCA__ = ";
    s += j(kMarca);
    s += "; window.__TIRK_RUTA_INICIAL__ = ";
    s += ruta_inicial ? j(*ruta_inicial) : std::string("null");
    s += "; window.__TIRK_BARRA_INTEGRADA__ = true;\n";
    s += "window.__TIRK_VARIANTE__ = ";
    s += j(variante);
    s += "; window.__TIRK_CARGA_ACTIVA__ = ";
    s += visible ? "true" : "false";
    s += ";\n";
    if (!visible) return s;
    // The cover's media and scripts are the program's own and never change: encoded once for
    // every window and every start of the process (the video alone is hundreds of kilobytes).
    static const std::string cubierta = [] {
        std::string c = "window.__TIRK_CARGA_FUENTES__ = {\"final\":";
        c += j(direccion_datos("image/webp", contexto::medio_carga::giro_final_webp()));
        c += ",\"primero\":";
        c += j(direccion_datos("image/png", contexto::medio_carga::giro_primero_png()));
        c += ",\"video\":";
        c += j(direccion_datos("video/webm", contexto::medio_carga::giro_webm()));
        c += "};\n";
        c += contexto::plana::estado_js();
        c += "\n";
        c += contexto::plana::capa_js();
        c += "\n";
        c += contexto::plana::encima_js();
        return c;
    }();
    s += cubierta;
    return s;
}

armazon::TamanoLogico tamano_inicial(std::optional<Par> guardado,
                                     std::optional<armazon::TamanoLogico> limite) {
    const auto b = limite.value_or(kSinMonitor);
    if (guardado) {
        const auto [w, h] = *guardado;
        // The comparison with the minimum is strict, so a saved size of exactly 720 x 480 is
        // refused, while one equal to the bound is accepted.
        if (w > kMinAncho && h > kMinAlto && w <= b.ancho && h <= b.alto) return {w, h};
    }
    // The minimum is applied last and wins over the bound: 1920 x 1040 gives 1632, cut to 1600, by
    // 884, while 800 x 500 gives 680 and 425, raised to 720 x 480. A result larger than a small
    // screen is left to encajar_en_pantalla.
    const double ancho = std::max(std::min(std::round(0.85 * b.ancho), 1600.0), kMinAncho);
    const double alto = std::max(std::min(std::round(0.85 * b.alto), 1000.0), kMinAlto);
    return {ancho, alto};
}

std::optional<Area> ajustar_a_pantalla(const Area& ventana, const std::vector<Area>& areas,
                                       std::optional<Area> principal, double escala) {
    const double margen = 24 * escala;
    std::optional<Area> destino;
    double mejor = 0;
    for (const auto& a : areas) {
        if (std::max(a.ancho, 0.0) * std::max(a.alto, 0.0) <= 0) continue;
        const double s = solape(ventana, a);
        // On equal overlap the later monitor wins.
        if (s > 0 && s >= mejor) {
            mejor = s;
            destino = a;
        }
    }
    Area nueva = ventana;
    const bool cabe = destino && ventana.ancho <= destino->ancho && ventana.alto <= destino->alto;
    if (cabe) {
        const auto& a = *destino;
        const double superficie = ventana.ancho * ventana.alto;
        // The top strip, at most 40 pixels high, is tested on its own as well. A 1000 x 700 window
        // at y = -20 on an area starting at 0 keeps 97% of its surface but only half of this
        // strip, so it is moved to y = 0.
        const double franja = std::min(ventana.alto, 40.0);
        const Area arriba{ventana.x, ventana.y, ventana.ancho, franja};
        if (superficie > 0 && solape(ventana, a) >= 0.8 * superficie &&
            solape(arriba, a) >= 0.8 * ventana.ancho * franja) {
            return std::nullopt;
        }
        // cabe guarantees that the upper limit is not below the lower one, which std::clamp
        // requires. The size stays as it was.
        nueva.x = std::clamp(ventana.x, a.x, a.x + a.ancho - ventana.ancho);
        nueva.y = std::clamp(ventana.y, a.y, a.y + a.alto - ventana.alto);
    } else {
        // Order of choice: the overlapped monitor, the primary one, the first in the list. With
        // none of them the window is its own area, so whole coordinates come out unchanged and the
        // result is none.
        Area a = ventana;
        if (destino) {
            a = *destino;
        } else if (principal) {
            a = *principal;
        } else if (!areas.empty()) {
            a = areas.front();
        }
        // A side that fits is kept. An oversized one gets the area less a margin at both ends, but
        // not under 720 unless the area itself is narrower: at scale 1, area 1920 gives 1872, 740
        // gives 720 and 600 gives 600.
        nueva.ancho = ventana.ancho <= a.ancho
                          ? ventana.ancho
                          : std::max(a.ancho - 2 * margen, std::min(a.ancho, kMinAncho));
        nueva.alto = ventana.alto <= a.alto
                         ? ventana.alto
                         : std::max(a.alto - 2 * margen, std::min(a.alto, kMinAlto));
        nueva.x = std::round(a.x + (a.ancho - nueva.ancho) / 2);
        nueva.y = std::round(a.y + (a.alto - nueva.alto) / 2);
    }
    if (nueva == ventana) return std::nullopt;
    return nueva;
}

armazon::Hecho crear_ventana_principal(const armazon::App& app, const boost::urls::url& origen_web,
                                       const std::optional<std::string>& ruta_inicial, bool visible,
                                       bool foco) {
    const GanchosPrograma& ganchos = ganchos_programa(app);
    auto script = script_inicio_principal(origen_web, ruta_inicial, visible);
    reiniciar_reloj_carga(app.estado<EstadoCarga>());

    armazon::ConstructorVentana constructor(app, std::string(etiqueta::kPrincipal),
                                            armazon::PaginaLocal{"index.html"});
    constructor.titulo(std::string(kMarca))
        .tamano_interior(1280, 800)
        .tamano_minimo(kMinAncho, kMinAlto)
        .decoraciones(false)
        .sombra(true)
        .color_fondo(kFondoInicial)
        .color_fondo_webview(kFondoInicial)
        .arrastrar_soltar_nativo(false)
        .enfocada(foco)
        // A window that takes the focus is shown only once it has its size and place.
        .visible(visible && !foco)
        .script_inicio(std::move(script));
    constructor.al_navegar(filtro_para_ventana(app, ganchos.navegacion, origen_web))
        .al_ventana_nueva(filtro_para_ventana(app, ganchos.ventana_nueva, origen_web))
        .al_cargar_pagina(ganchos.carga_pagina)
        .al_descargar(gancho_descargas(app, true));
    if (auto construida = constructor.construir(); !construida) {
        return std::unexpected(construida.error());
    }

    if (auto principal = app.ventana(etiqueta::kPrincipal)) {
        // The order matters: the fit reads the window's current size and place, so the first size
        // has to be set before it.
        poner_tamano_inicial(app, *principal);
        encajar_en_pantalla(app, *principal);
        anotar_direccion_arranque(app, *principal);
        recuperar::escuchar_fallos_proceso(app, *principal);
        if (auto r = principal->fijar_decoraciones(false); !r) {
            log::warn(log::kObjetivoRaiz, "no se pudo quitar la barra nativa: {}", r.error());
        }
        if (auto r = principal->fijar_tema(armazon::Tema::Oscuro); !r) {
            log::warn(log::kObjetivoRaiz, "no se pudo poner el fondo translúcido oscuro: {}",
                      r.error());
        }
        poner_fondo_vidrio(*principal);
        log::info(log::kObjetivoRaiz, "vidrio: {}", kVidrioNinguno);
        if (auto aplicado = app.estado<EstadoAjustes>().vidrio_aplicado.bloquear()) {
            **aplicado = kVidrioNinguno;
        }
        // Completes the deferred showing. With visible alone the builder has already shown the
        // window, and without visible it stays hidden whatever foco says.
        if (visible && foco) {
            if (auto r = principal->mostrar(); !r) {
                log::warn(log::kObjetivoRaiz, "no se pudo mostrar la ventana: {}", r.error());
            }
            if (auto r = principal->enfocar(); !r) {
                log::warn(log::kObjetivoRaiz, "no se pudo dar el foco a la ventana: {}", r.error());
            }
            vidrio_al_mostrar(app);
        }
    }

    // The system reading says whether effects are on, while the pages are told whether they are
    // reduced. This becomes the starting value that later focus events compare with.
    const bool reducida = !leer_transparencia_sistema(app);
    if (auto principal = app.ventana(etiqueta::kPrincipal)) {
        instalar_eventos_ventana_principal(app, *principal, reducida);
    }
    return {};
}

}  // namespace tirk
