// The viewer window, its release thread and the drag-out of offered files.

#include <algorithm>
#include <boost/url/url.hpp>
#include <set>
#include <utility>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/eventos.hpp"
#include "comandos/validadores.hpp"
#include "comun/codificacion.hpp"
#include "comun/esquema.hpp"
#include "comun/log.hpp"
#include "comun/url.hpp"
#include "comun/utf8.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "contrato/eventos.hpp"
#include "menus/apoyo_comandos.hpp"
#include "menus/comandos_menus.hpp"
#include "menus/menu.hpp"
#include "menus/visor.hpp"
#include "soltar/promesa_archivo.hpp"
#include "variante/variante.hpp"
#include "ventanas/recuperar.hpp"

namespace tirk {

namespace {

// A relative reference, resolved against the web origin: it replaces the last segment of the base
// path, so a base path of /a/b gives /a/barra.html?visor.
constexpr std::string_view kPaginaVisor = "barra.html?visor";
constexpr std::size_t kMaximoOfrecidos = 20;
constexpr std::size_t kTipoMaximo = 100;
constexpr std::size_t kMotivoMaximo = 40;
constexpr std::string_view kCabeceraClave = "x-tirk-clave";
constexpr std::string_view kCabeceraError = "x-tirk-error";
constexpr std::string_view kSinClave = "sin_clave";
constexpr std::string_view kPromesaDesconocida = "promesa_desconocida";
constexpr std::string_view kOtraVentana = "otra_ventana";

using soltar::ErrorPromesa;
using soltar::TipoErrorPromesa;

// ---- Viewer -----------------------------------------------------------------------------

armazon::Res<armazon::Ventana> crear_visor(const armazon::App& app) {
    // The origin is parsed at each creation. `base` is used twice, to resolve the page and to
    // build the navigation filter, so both rest on the same origin.
    auto base = analizar_url(variante::actual().origen_web);
    if (!base) return std::unexpected(base.error());
    boost::urls::url direccion;
    if (auto r = boost::urls::resolve(*base, boost::urls::url_view(kPaginaVisor), direccion); !r) {
        return std::unexpected(r.error().message());
    }
    // Built hidden: visor_abrir_en_principal shows it only after it has retained the panel and
    // cancelled any pending release.
    return armazon::ConstructorVentana(app, std::string(etiqueta::kVisor),
                                       armazon::DireccionExterna{direccion.buffer()})
        .titulo(std::string(kMarca))
        .redimensionable(false)
        .visible(false)
        .siempre_encima(true)
        .saltar_barra_tareas(true)
        // Like the panel and the call window: the menu bar's accelerators (Ctrl+Q quits,
        // Ctrl+R reloads the main window) have no place in the viewer.
        .menu_app(false)
        // As the panel: the viewer's commands stay with the service's pages.
        .al_navegar(recuperar::filtro_de_ventana(app, *base))
        .construir();
}

// On the main thread, like the release's step: an opening comes wholly before or after it.
std::optional<std::string> visor_abrir_en_principal(const armazon::App& app,
                                                    const ServiciosMenus& servicios) {
    // A viewer that was closed but not yet released is still there and is reused; a new one is
    // created only when none is found. If creation fails, the panel and the pending release are
    // left untouched.
    auto ventana = app.ventana(etiqueta::kVisor);
    if (!ventana) {
        auto creada = crear_visor(app);
        if (!creada) return creada.error();
        ventana = std::move(*creada);
    }
    servicios.retener_panel(app, true);
    // Cancels a pending release: the release re-reads this value under the same lock.
    if (auto g = app.estado<EstadoVisor>().cerrado_en.bloquear()) g->valor().reset();
    if (auto r = ventana->mostrar(); !r) return r.error();
    return std::nullopt;
}

// Two layers of result: the outer one fails when the step could not run on the main thread, the
// inner one carries the step's own error. An empty answer means the viewer was opened. Capturing
// by reference is sound because the call waits for the step to finish.
std::optional<std::string> visor_abrir(const armazon::App& app, const ServiciosMenus& servicios) {
    auto r =
        app.en_hilo_principal_y_esperar([&] { return visor_abrir_en_principal(app, servicios); });
    if (!r) return r.error();
    return *r;
}

void visor_cerrar(const armazon::App& app, const ServiciosMenus& servicios) {
    // Starts the count towards the release; the window is not destroyed here. A repeated close
    // overwrites the instant and so restarts the count.
    if (auto g = app.estado<EstadoVisor>().cerrado_en.bloquear()) **g = reloj().monotono();
    servicios.retener_panel(app, false);
    // A failure to tell the panel is only logged, since the close has already been recorded, and
    // the command still answers normally.
    if (auto r = servicios.emitir_al_panel(app, evento::kVisorCerrado); !r) {
        log::warn(kObjetivoVisor, "visor: el panel no supo que se cerró: {}", r.error());
    }
}

// ---- Drag-out -----------------------------------------------------------------------------

const json::Registro<Ofrecido> kOfrecido{"Ofrecido",
                                         {
                                             {"id", &Ofrecido::id},
                                             {"nombre", &Ofrecido::nombre},
                                             {"tipo", &Ofrecido::tipo},
                                             {"tamano", &Ofrecido::tamano},
                                         },
                                         {.desconocidas = json::Desconocidas::se_rechazan}};

// The limit is in bytes. Spaces and control characters are refused, so "image/png" passes but
// "text/plain; charset=utf-8" fails for its space.
bool tipo_valido(std::string_view tipo) {
    if (tipo.size() > kTipoMaximo) return false;
    return recorrer_utf8(tipo, [](char32_t cp) {
        return cp >= 0x21 && !(cp >= 0x7F && cp <= 0x9F) && !es_espacio_unicode(cp);
    });
}

// Accepts the list whole or not at all, and reports the first fault in list order.
std::expected<std::vector<Ofrecido>, ErrorPromesa> leer_ofrecidos(const json::Valor& valor) {
    const auto error = [](TipoErrorPromesa t) { return std::unexpected(ErrorPromesa{t, {}}); };
    std::vector<Ofrecido> lista;
    if (!json::leer_valor(valor, lista, kOfrecido)) return error(TipoErrorPromesa::Forma);
    if (lista.empty()) return error(TipoErrorPromesa::Forma);
    if (lista.size() > kMaximoOfrecidos) return error(TipoErrorPromesa::Demasiados);
    // Holds views into the strings of `lista`, so the list must not change while this set is in
    // use.
    std::set<std::string_view> vistos;
    for (const auto& o : lista) {
        if (!leer_uuid(o.id) || !tipo_valido(o.tipo)) return error(TipoErrorPromesa::Forma);
        // Size 0 gets the same error as one above the maximum; a size exactly at kCuerpoMaximo is
        // accepted.
        if (o.tamano < 1 || o.tamano > soltar::kCuerpoMaximo)
            return error(TipoErrorPromesa::Grande);
        if (!vistos.insert(o.id).second) return error(TipoErrorPromesa::Repetido);
    }
    return lista;
}

// Replaces the pending promises with the new offer. An empty answer means no refusal; otherwise it
// is the code of the fault found in the offer.
std::optional<std::string> arrastrar_ofrecidos(const armazon::App& app, std::string_view ventana,
                                               const json::Valor& valor) {
    auto lista = leer_ofrecidos(valor);
    if (!lista) {
        auto codigo = soltar::codigo_error_promesa(lista.error());
        log::warn(kObjetivoVisor, "arrastre: lo ofrecido no vale ({})", codigo);
        return codigo;
    }
    auto promesas = app.estado<EstadoVisor>().promesas.bloquear();
    if (!promesas) return std::nullopt;
    auto& mapa = **promesas;
    // Cleared only after the whole list has been validated, so a refused offer leaves the earlier
    // promises in place.
    mapa.clear();
    for (auto& o : *lista) {
        // Has to come before the move of `o` in the next statement, which takes its name away.
        auto nombre = soltar::nombre_de_archivo_seguro(o.nombre);
        // The key is a fresh identifier rather than the id the page sent. The window's label is
        // stored with it, and arrastre_bytes compares it with the window that delivers.
        mapa.insert_or_assign(nuevo_uuid_v4(), PromesaArrastre{std::move(o), std::move(nombre),
                                                               std::string(ventana), std::nullopt});
    }
    return std::nullopt;
}

// Logs the failure, tells the offering window and answers the reason.
std::string informar_fallo(const armazon::App& app, const PromesaArrastre& promesa,
                           std::string motivo) {
    // The page's reason is at most 40 characters of tab and visible ASCII: it cannot forge a line.
    log::warn(kObjetivoVisor, "arrastre: no se pudo escribir un archivo ({})", motivo);
    // Goes to the window recorded in the promise. If the event cannot be sent, that is only logged
    // and the reason is still returned, so the command answers with it.
    if (auto r = emitir_a_ventana(app, promesa.ventana_origen, evento::kArrastreFallo,
                                  carga::arrastre_fallo(promesa.nombre_archivo, motivo));
        !r) {
        log::warn(kObjetivoVisor, "arrastre: la web no supo del fallo: {}", r.error());
    }
    return motivo;
}

// Takes the bytes of one promised file, or the page's word that it could not provide them. The key
// and the error travel as headers because the body is the raw file. An empty answer means the file
// was written.
std::optional<std::string> arrastre_bytes(const armazon::App& app, std::string_view ventana,
                                          const armazon::Cabeceras& cabeceras,
                                          const armazon::Carga& carga) {
    auto clave = soltar::cabecera_visible(cabeceras, kCabeceraClave);
    if (!clave) return std::string(kSinClave);
    std::optional<std::string> motivo;
    // The error header decides which kind of delivery this is. With it, the body is not looked at
    // and the reason is cut to 40 characters; without it, the body has to be raw bytes.
    if (auto error = soltar::cabecera_visible(cabeceras, kCabeceraError)) {
        motivo = tomar_caracteres(*error, kMotivoMaximo);
    } else if (!std::holds_alternative<armazon::CuerpoCrudo>(carga)) {
        return std::string(error_pagina::kFormaInvalida);
    }
    std::optional<PromesaArrastre> hallada;
    {
        // The promise is copied out so that the lock is held only for the lookup, not during the
        // file write or the event below. The entry stays in the map.
        auto promesas = app.estado<EstadoVisor>().promesas.bloquear();
        if (!promesas) return std::string(kPromesaDesconocida);
        if (auto it = (*promesas)->find(*clave); it != (*promesas)->end()) hallada = it->second;
    }
    // A promise without a folder is answered like an unknown key, and this comes before the window
    // check.
    if (!hallada || !hallada->carpeta) return std::string(kPromesaDesconocida);
    // Only the window that made the offer may deliver its bytes or report its failure.
    if (ventana != hallada->ventana_origen) return std::string(kOtraVentana);
    if (motivo) return informar_fallo(app, *hallada, std::move(*motivo));
    // This std::get cannot throw: with no reason given, any other kind of body was already refused
    // above.
    const auto& bytes = std::get<armazon::CuerpoCrudo>(carga).bytes;
    auto escrito = soltar::escribir_archivo_unico(*hallada->carpeta, hallada->nombre_archivo, bytes,
                                                  hallada->ofrecido.tamano);
    if (escrito) return std::nullopt;
    return informar_fallo(app, *hallada, soltar::error_promesa_a_texto(std::move(escrito.error())));
}

// Kept as raw JSON so that leer_ofrecidos tells a bad shape, too many files, a bad size and a
// repeated id apart.
struct ArgsArrastre {
    armazon::Json ofrecidos;
};
const Argumentos<ArgsArrastre> kArgsArrastre{{"ofrecidos", &ArgsArrastre::ofrecidos}};

}  // namespace

bool liberar_visor_en_principal(const armazon::App& app, Instante leido,
                                std::optional<armazon::Hecho>& destruir) {
    if (auto g = app.estado<EstadoVisor>().cerrado_en.bloquear()) {
        // An empty value also differs from `leido`, so this one comparison covers both an opening,
        // which empties it, and a later close, which replaces it. In either case the window is
        // left alone.
        if (**g != leido) return false;
        g->valor().reset();
    }
    // With no viewer window `destruir` stays empty, though the result is still true; the caller
    // uses that to tell "nothing to destroy" from a destruction that failed.
    if (auto ventana = app.ventana(etiqueta::kVisor)) destruir = ventana->destruir();
    return true;
}

void pasada_liberar_visor(const armazon::App& app) {
    std::optional<Instante> cerrado_en;
    // The instant is copied and the lock released before the hop to the main thread. The step
    // there takes the same lock while this thread waits for it, so holding it across the wait
    // would deadlock.
    if (auto g = app.estado<EstadoVisor>().cerrado_en.bloquear()) {
        cerrado_en = **g;
    } else {
        return;
    }
    if (!cerrado_en) return;
    const auto ahora = reloj().monotono();
    // Counts as zero if the clock reads no later than the recorded close, so the difference is
    // never negative.
    const auto pasado = ahora > *cerrado_en ? ahora - *cerrado_en : Instante::duration::zero();
    // Exactly 120 seconds is not enough. With a pass every 30 seconds, a close first seen at 10
    // seconds is seen again at 40, 70 and 100, and the window goes at 130.
    if (pasado <= kUmbralLiberarVisor) return;
    std::optional<armazon::Hecho> destruir;
    auto r = app.en_hilo_principal_y_esperar(
        [&] { return liberar_visor_en_principal(app, *cerrado_en, destruir); });
    // Ends silently when the main thread could not be reached, when the close was cancelled or
    // replaced meanwhile, or when there was no window.
    if (!r || !*r || !destruir) return;
    if (*destruir) {
        log::info(kObjetivoVisor, "visor: ventana liberada tras 2 min cerrada (FR-279)");
    } else {
        log::warn(kObjetivoVisor, "visor: no se pudo liberar la ventana: {}", destruir->error());
    }
}

void hilo_liberar_visor(const armazon::AppDebil& app) {
    for (;;) {
        reloj().dormir(kPeriodoLiberarVisor);
        // The strong reference lives only for this round and is dropped before the next sleep, so
        // the thread does not keep the application alive while it waits. The end is noticed at the
        // next waking, up to one period later.
        auto fuerte = app.fuerte();
        if (!fuerte) return;
        pasada_liberar_visor(*fuerte);
    }
}

armazon::Hecho registrar_comandos_visor(const armazon::App& app, ServiciosMenus servicios) {
    if (auto r = comprobar_servicios_menus(servicios); !r) return r;
    // The command bodies outlive this call, so they share ownership of a single constant copy of
    // the services instead of referring to the parameter.
    auto s = std::make_shared<const ServiciosMenus>(std::move(servicios));
    const CuerpoNombrado comandos[] = {
        {"tirk_visor_abrir",
         [s](armazon::Invocacion inv) {
             if (!comando_admitido(inv)) return;
             responder_nulo_o_codigo(inv.respondedor(), visor_abrir(inv.app(), *s));
         }},
        {"tirk_visor_cerrar",
         [s](armazon::Invocacion inv) {
             if (!comando_admitido(inv)) return;
             visor_cerrar(inv.app(), *s);
             inv.respondedor().resolver(nullptr);
         }},
        {"tirk_arrastre",
         [](armazon::Invocacion inv) {
             auto& r = inv.respondedor();
             auto args = kArgsArrastre.leer(inv);
             if (!args || !comando_admitido(inv)) return;
             // The window's label comes from the invocation, not from the arguments, so a page
             // cannot offer files in another window's name.
             responder_nulo_o_codigo(
                 r, arrastrar_ofrecidos(inv.app(), inv.etiqueta_ventana(), args->ofrecidos));
         }},
        {"tirk_arrastre_bytes",
         [](armazon::Invocacion inv) {
             if (!comando_admitido(inv)) return;
             responder_nulo_o_codigo(
                 inv.respondedor(),
                 arrastre_bytes(inv.app(), inv.etiqueta_ventana(), inv.cabeceras(), inv.carga()));
         }},
    };
    return registrar_comandos(app, comandos);
}

}  // namespace tirk
