/*
 * Answers the commands with which the pages drive the quick-access panel. A command body reads its
 * arguments, applies its window test and settles the responder with what a plain function
 * returned: a JSON value or a refusal code. Those functions meet in EstadoAcceso: acceso_rapido
 * stores the model sent by the main page and signals the panel, and acceso_lista reads that model
 * back with the panel's flags. Pinning and reordering leave the stored model alone; they are
 * passed as events to the main page.
 */
#include <algorithm>
#include <cstdint>
#include <utility>

#include "acceso/acceso.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/guardia_ventana.hpp"
#include "comandos/validadores.hpp"
#include "comun/log.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "contrato/eventos.hpp"
#include "soltar/estado_soltar.hpp"
#include "ventanas/ayudas_ventana.hpp"

namespace tirk::acceso {

namespace {

constexpr std::string_view kIdBandeja = "tirk";
constexpr std::string_view kAjustesBarraTareas = "ms-settings:taskbar";
// Sent both in the answer to a model and in the panel's content, so both pages are told the same
// number.
constexpr int kEntrega = 2;
constexpr int kLadoAvatar = 40;

using Respuesta = std::expected<json::Valor, std::string>;

// Copies the code into a string of its own, so the result can be returned wherever the error type
// is std::string.
std::unexpected<std::string> error(std::string_view codigo) {
    return std::unexpected(std::string(codigo));
}

// The page's description of the native panel: fixed, whatever the model.
json::Valor respuesta_aceptado() {
    return json::Valor{{"ok", true},
                       {"entrega", kEntrega},
                       {"avatar", {{"lado", kLadoAvatar}, {"forma", "cuadrada"}}},
                       {"soltar", nullptr},
                       {"hablar", nullptr},
                       {"todo", nullptr},
                       {"pantalla", nullptr},
                       {"encoger", nullptr}};
}

// The first acceptance: from now on a left click on the tray icon belongs to the panel.
void activar(const armazon::App& app, EstadoAcceso& estado) {
    // The count takes the model lock again, so only for a line that is written.
    if (log::habilitado(log::Nivel::info, kObjetivo)) {
        std::size_t filas = 0;
        // If the lock cannot be taken the line is still written, with a count of 0.
        if (auto g = estado.modelo.bloquear()) filas = (*g)->items.size();
        log::info(kObjetivo, "acceso rápido: activo ({} fijado(s); la web anuncia la capacidad)",
                  filas);
    }
    auto bandeja = app.bandeja_por_id(kIdBandeja);
    // Without a tray icon there is no click to reassign, and the model is accepted all the same.
    if (!bandeja) return;
    if (auto r = bandeja->fijar_menu_con_clic_izquierdo(false); !r)
        log::warn(kObjetivo, "acceso rápido: el icono de Tirk no cambió a panel: {}", r.error());
}

template <class T>
json::Valor copia_o_nulo(Bloqueo<std::optional<T>>& campo) {
    // Three layers are undone here: the guard, the guarded optional and its value. A lock that
    // cannot be taken and an empty optional both become null. The JSON value is built while the
    // guard is still alive.
    auto g = campo.bloquear();
    if (!g || !**g) return nullptr;
    return json::Valor(***g);
}

void responder(armazon::Respondedor& respuesta, Respuesta r) {
    if (r) {
        respuesta.resolver(std::move(*r));
    } else {
        respuesta.rechazar(std::move(r.error()));
    }
}

// For bodies that have nothing to hand back: success resolves with a JSON null, which is a value
// and not an error, and a failure keeps its text.
void responder(armazon::Respondedor& respuesta, armazon::Hecho r) {
    responder(respuesta, r ? Respuesta(nullptr) : std::unexpected(std::move(r.error())));
}

// A reorder id: a slug, ":" and 36 bytes of any kind.
bool es_id_para_reordenar(std::string_view id) {
    // For "acme:" plus 36 bytes the size is 41 and the colon stands at 4, so 41 - 4 - 1 = 36. The
    // npos test is needed: without a colon the unsigned subtraction wraps, and a text of 36 bytes
    // would again give 36.
    const auto dos_puntos = id.find(':');
    return dos_puntos != std::string_view::npos && es_slug(id.substr(0, dos_puntos)) &&
           id.size() - dos_puntos - 1 == 36;
}

// A lock that cannot be taken counts as the row not being there, so callers refuse rather than act
// on an unknown row.
bool es_fila_guardada(EstadoAcceso& estado, std::string_view id) {
    auto g = estado.modelo.bloquear();
    return g && std::ranges::any_of((*g)->items, [&](const Item& f) { return f.id == id; });
}

Respuesta accion_panel(const armazon::App& app, std::string_view accion) {
    auto& estado = app.estado<EstadoAcceso>();
    // "retener" and "soltar" set and clear a single flag. They do not nest: two "retener" are
    // undone by one "soltar".
    if (accion == "retener") {
        estado.retener.exchange(true);
    } else if (accion == "soltar") {
        estado.retener.exchange(false);
    } else if (accion == "ocultar") {
        ocultar_panel(app);
    } else if (accion == "abrir_configuracion") {
        ocultar_panel(app);
        traer_ventana_al_frente(app);
        // A failed event is only logged, because by now the panel has been told to hide and the
        // main window to come forward; the page still gets a success.
        if (auto r = emitir_a_ventana(app, etiqueta::kPrincipal, evento::kAbrirAjustes,
                                      carga::abrir_ajustes());
            !r) {
            log::warn(kObjetivo, "acceso rápido: no se pudo abrir Configuración: {}", r.error());
        }
    } else if (accion == "abrir_ajustes_bandeja") {
        auto abridor = app.complemento<armazon::Abridor>();
        // A missing opener is turned into an ordinary failure, so both cases reach the page
        // through the one return below.
        auto r = abridor ? abridor->abrir_direccion(std::string(kAjustesBarraTareas))
                         : armazon::Hecho(std::unexpect, "no opener plug-in");
        if (!r) return std::unexpected(std::move(r.error()));
    } else {
        return error(error_pagina::kAccionDesconocida);
    }
    return nullptr;
}

Respuesta reordenar(const armazon::App& app, std::vector<std::string> ids) {
    // All ids are judged before anything is sent, so the main page gets the whole order or
    // nothing. An empty list passes.
    if (ids.size() > kMaximoFilas || !std::ranges::all_of(ids, es_id_para_reordenar))
        return error(error_pagina::kFormaInvalida);
    if (auto r = emitir_a_ventana(app, etiqueta::kPrincipal, evento::kAccesoReordenar,
                                  json::Valor{{"ids", serializar_ids(ids)}});
        !r) {
        return std::unexpected(std::move(r.error()));
    }
    return nullptr;
}

Respuesta encoger(const armazon::App& app, std::string_view etiqueta, const std::string& org,
                  const std::string& canal) {
    // Every path here is a refusal, and the order of the tests picks the code: wrong window,
    // malformed ids, then a stored row as opposed to one that is not pinned.
    if (etiqueta != etiqueta::kPrincipal) return error(error_pagina::kVentanaNoPermitida);
    if (!formar_ruta_canal(org, canal)) return error(error_pagina::kFormaInvalida);
    // Shrinking a conversation into the panel is not offered on this system.
    if (es_fila_guardada(app.estado<EstadoAcceso>(), org + ":" + canal))
        return error(error_pagina::kNoDisponible);
    return error(error_pagina::kNoFijado);
}

}  // namespace

Respuesta acceso_rapido(const armazon::App& app, std::string_view etiqueta,
                        const json::Valor& valor) {
    // All that can refuse comes before the first store, so a refused model leaves the previous one
    // in force.
    if (etiqueta != etiqueta::kPrincipal) return error(error_pagina::kNoEsLaPrincipal);
    auto aceptado = aceptar_modelo(valor);
    if (!aceptado) {
        auto codigo = texto_motivo_rechazo(aceptado.error());
        log::warn(kObjetivo, "acceso rápido: estado rechazado ({})", codigo);
        return std::unexpected(std::move(codigo));
    }
    if (aceptado->png_quitados > 0) {
        log::warn(kObjetivo,
                  "acceso rápido: {} avatar(es) con un PNG que no vale; van con la inicial",
                  aceptado->png_quitados);
    }
    // Must read `aceptado` before the swap below, after which it holds the old model. A model
    // without "soltar" switches the mode off again.
    if (auto* soltar = estado_soltar_si_hay(app))
        soltar->modo_soltar.exchange(aceptado->estado.soltar.has_value());
    auto& estado = app.estado<EstadoAcceso>();
    // The model replaced goes with `aceptado`, once the lock is released.
    if (auto g = estado.modelo.bloquear()) std::swap(**g, aceptado->estado);
    // exchange gives the previous value, so activar runs only on the change from false to true,
    // even if two models arrive together. The model lock is free again here, as activar needs.
    if (!estado.activo.exchange(true)) activar(app, estado);
    rehacer_lista_saltos(app);
    // A panel not built yet reads the model when it is; only a send that fails is worth a word.
    if (!app.ventana(etiqueta::kPanel)) return respuesta_aceptado();
    // The event carries no model; the new content is what acceso_lista answers.
    if (auto r = emitir_al_panel(app, evento::kAccesoEstado); !r)
        log::warn(kObjetivo, "acceso rápido: el panel no recibió el estado: {}", r.error());
    return respuesta_aceptado();
}

Respuesta acceso_lista(const armazon::App& app) {
    const auto ajustes = ajustes_acceso_actuales(app);
    auto& estado = app.estado<EstadoAcceso>();
    Estado modelo;
    // Copied so that the lock is not held while the model is turned into JSON. Each lock in this
    // function is taken and released on its own, so the fields may stem from slightly different
    // moments.
    if (auto g = estado.modelo.bloquear()) modelo = **g;
    // The saved setting wins: once it says the hint was seen, the flag in the state no longer
    // counts.
    const bool pista = !ajustes.pista_bandeja_vista && estado.pista_bandeja.load();

    json::Valor r = json::Valor::object();
    r["estado"] = estado_a_json(modelo);
    json::Valor ocultos = json::Valor::array();
    if (auto g = estado.ocultos.bloquear()) ocultos = serializar_ids(**g);
    r["ocultos"] = std::move(ocultos);
    r["tirk_oculto"] = estado.tirk_oculto.load();
    r["atajo"] = copia_o_nulo(estado.atajo_registrado);
    r["abierto"] = copia_o_nulo(estado.abierto);
    r["precalentado"] = copia_o_nulo(estado.precalentado);
    r["plataforma"] = kPlataformaPaginas;
    r["pista_bandeja"] = pista;
    r["propuesta_descartada"] = ajustes.propuesta_descartada;
    r["tope_barra"] = tope_barra_panel(ajustes, estado);
    json::Valor archivos = nullptr;
    if (auto g = estado.archivos_pendientes.bloquear()) {
        // Taken out and cleared under one lock, so two requests at the same time cannot both get
        // the files; the later one answers null.
        if (auto pendientes = std::exchange(**g, std::nullopt)) archivos = std::move(*pendientes);
    }
    r["archivos"] = std::move(archivos);
    r["facepile"] = false;
    r["gestionando"] = estado.gestionando.load();
    r["entrega"] = kEntrega;
    return r;
}

namespace {

struct ArgsRapido {
    armazon::Json estado;
};
const Argumentos<ArgsRapido> kArgsRapido{{"estado", &ArgsRapido::estado}};

void comando_rapido(armazon::Invocacion inv) {
    auto args = kArgsRapido.leer(inv);
    if (!args) return;
    // No window test here: the label is passed on, and acceso_rapido itself refuses any window but
    // the main one.
    responder(inv.respondedor(), acceso_rapido(inv.app(), inv.etiqueta_ventana(), args->estado));
}

void comando_lista(armazon::Invocacion inv) {
    if (ventana_rechazada(inv)) return;
    responder(inv.respondedor(), acceso_lista(inv.app()));
}

struct ArgsPanel {
    std::string accion;
};
const Argumentos<ArgsPanel> kArgsPanel{{"accion", &ArgsPanel::accion}};

void comando_panel(armazon::Invocacion inv) {
    auto args = kArgsPanel.leer(inv);
    // The || stops at the first refusal, so the two checks cannot both act on one invocation.
    if (!args || ventana_rechazada(inv)) return;
    responder(inv.respondedor(), accion_panel(inv.app(), args->accion));
}

struct ArgsReordenar {
    std::vector<std::string> ids;
};
const Argumentos<ArgsReordenar> kArgsReordenar{{"ids", &ArgsReordenar::ids}};

void comando_reordenar(armazon::Invocacion inv) {
    auto args = kArgsReordenar.leer(inv);
    if (!args || ventana_rechazada(inv)) return;
    responder(inv.respondedor(), reordenar(inv.app(), std::move(args->ids)));
}

struct ArgsFijar {
    std::string org;
    std::string canal;
    bool fijar = false;
};
const Argumentos<ArgsFijar> kArgsFijar{
    {"org", &ArgsFijar::org},
    {"canal", &ArgsFijar::canal},
    {"fijar", &ArgsFijar::fijar},
};

void comando_fijar(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsFijar.leer(inv);
    if (!args || ventana_rechazada(inv)) return;
    // The route serves only as a test of the two ids and is dropped; comando_expandir is the one
    // that uses it.
    if (!formar_ruta_canal(args->org, args->canal)) {
        respuesta.rechazar(std::string(error_pagina::kFormaInvalida));
        return;
    }
    // Success means that the event was sent, not that the row is pinned or unpinned.
    responder(respuesta,
              emitir_a_ventana(inv.app(), etiqueta::kPrincipal, evento::kAccesoFijar,
                               carga::acceso_fijar(args->org, args->canal, args->fijar)));
}

struct ArgsAbrir {
    std::string id;
};
const Argumentos<ArgsAbrir> kArgsAbrir{{"id", &ArgsAbrir::id}};

void comando_abrir(armazon::Invocacion inv) {
    auto args = kArgsAbrir.leer(inv);
    if (!args || ventana_rechazada(inv)) return;
    // Only a row of the stored model can be opened; any other id is refused before the panel is
    // touched.
    if (!es_fila_guardada(inv.app().estado<EstadoAcceso>(), args->id)) {
        inv.respondedor().rechazar(std::string(error_pagina::kNoEsta));
        return;
    }
    // abrir_panel reports nothing back, so from here on the page gets a success even if the panel
    // did not open.
    abrir_panel(inv.app(), std::move(args->id), MotivoApertura::pagina);
    inv.respondedor().resolver(nullptr);
}

void comando_expandir(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsConversacion.leer(inv);
    if (!args || ventana_rechazada(inv)) return;
    // Formed before the panel is hidden, so a malformed request leaves the panel as it was.
    auto ruta = formar_ruta_canal(args->org, args->canal);
    if (!ruta) {
        respuesta.rechazar(std::string(error_pagina::kFormaInvalida));
        return;
    }
    ocultar_panel(inv.app());
    navegar_en_principal(inv.app(), *ruta);
    respuesta.resolver(nullptr);
}

void comando_encoger(armazon::Invocacion inv) {
    auto args = kArgsConversacion.leer(inv);
    if (!args) return;
    // encoger does the window test itself, hence the label among its arguments.
    responder(inv.respondedor(),
              encoger(inv.app(), inv.etiqueta_ventana(), args->org, args->canal));
}

struct ArgsArchivo {
    std::string token;
    std::uint64_t indice = 0;
};
const Argumentos<ArgsArchivo> kArgsArchivo{
    {"token", &ArgsArchivo::token},
    {"indice", &ArgsArchivo::indice},
};

void comando_archivo(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsArchivo.leer(inv);
    if (!args || ventana_rechazada(inv)) return;
    auto bytes = leer_archivo_del_token(inv.app(), args->token, args->indice);
    if (bytes) {
        // The content goes out as raw bytes, not as a json::Valor like the other answers.
        respuesta.resolver_bytes(std::move(*bytes));
    } else {
        respuesta.rechazar(std::move(bytes.error()));
    }
}

}  // namespace

armazon::Hecho registrar_comandos_acceso(const armazon::App& app) {
    // Pairs each name the pages call with its body; a body left out of this table is not
    // registered here.
    const CuerpoNombrado cuerpos[] = {
        {"tirk_acceso_rapido", comando_rapido},     {"tirk_acceso_lista", comando_lista},
        {"tirk_acceso_panel", comando_panel},       {"tirk_acceso_reordenar", comando_reordenar},
        {"tirk_acceso_fijar", comando_fijar},       {"tirk_acceso_abrir", comando_abrir},
        {"tirk_acceso_expandir", comando_expandir}, {"tirk_acceso_encoger", comando_encoger},
        {"tirk_acceso_archivo", comando_archivo},
    };
    return registrar_comandos(app, cuerpos);
}

}  // namespace tirk::acceso
