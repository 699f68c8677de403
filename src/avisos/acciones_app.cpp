/*
 * Carries a click on a toast through to its result. Opening clicks go straight to the window,
 * while a button press is checked, given a key and queued by `encolar`, then emitted to the page
 * or kept until `tirk_aviso_acciones_listas` collects it. The page answers through
 * `tirk_aviso_accion_estado`, which takes finished and failed actions out of the queue, and a
 * worker cycle looks after those that wait too long. These paths share one queue under one lock:
 * the file is saved with the lock held, and entries needed for toasts are copied out and shown
 * after it is released.
 */
#include "avisos/acciones_app.hpp"

#include <algorithm>
#include <array>

#include "avisos/rutas.hpp"
#include "comun/codificacion.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "comun/utf8.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "contrato/eventos.hpp"
#include "contrato/rutas.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivo = "tirk_lib::acciones_app";
// The waiting times are in milliseconds and count from `recibida`: after 5 seconds an action the
// page has not been handed gets the «sending» toast, and after 10 minutes one still queued is
// given up.
constexpr std::uint64_t kRetrasoEnviando = 5'000;
constexpr std::uint64_t kVencimiento = 600'000;
// Clock difference still accepted: an entry dated 40 seconds ahead is kept and counts as age 0,
// one dated 61 seconds ahead is dropped.
constexpr std::uint64_t kToleranciaFutura = 60'000;
// One millisecond short of 24 hours; as the test is `>`, an entry goes once it is exactly
// 86,400,000 ms old.
constexpr std::uint64_t kEdadMaxima = 86'399'999;

struct TextosFallo {
    std::string_view responder;
    std::string_view leido;
    std::string_view reaccion;
    std::string_view cuerpo;
};

// Indexed by the language number, in the same order as `kTextos` in acciones_aviso.cpp; a language
// added to one table needs the same position in the other.
constexpr std::array<TextosFallo, 5> kFallos{{
    {"No se pudo enviar tu respuesta", "No se pudo marcar como leído", "No se pudo reaccionar",
     "Haz clic para abrir el chat; tu texto te espera."},
    {"Couldn't send your reply", "Couldn't mark as read", "Couldn't react",
     "Click to open the chat; your text is waiting."},
    {"Não foi possível enviar sua resposta", "Não foi possível marcar como lida",
     "Não foi possível reagir", "Clique para abrir o chat; seu texto está esperando."},
    {"Impossible d'envoyer votre réponse", "Impossible de marquer comme lu", "Impossible de réagir",
     "Cliquez pour ouvrir la discussion ; votre texte vous attend."},
    {"Deine Antwort konnte nicht gesendet werden", "Konnte nicht als gelesen markiert werden",
     "Reaktion fehlgeschlagen", "Klicke, um den Chat zu öffnen; dein Text wartet."},
}};

// Matches the Unicode White_Space set, so a reply made only of no-break or ideographic spaces
// (U+00A0, U+3000) trims to nothing and is not queued.
bool es_blanco(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

void abrir(const armazon::App& app, const VentanaAvisos& ventana,
           const std::optional<std::string>& ruta) {
    if (!ruta) {
        ventana.traer_al_frente(app);
        return;
    }
    auto valida = validar_ruta_chat(*ruta);
    if (!valida) {
        log::warn(kObjetivo, "aviso con destino inválido: {}", error_pagina::kDestinoNoValido);
        return;
    }
    ventana.navegar(app, *valida);
}

// An action the page never received waits for the page to ask for the queue again, and the
// worker offers it as pending meanwhile.
void devolver_a_la_cola(const armazon::App& app, const std::string& id) {
    ColaAcciones* estado = estado_cola_acciones(app);
    if (estado == nullptr) return;
    auto cola = estado->cola.bloquear_aun_envenenado();
    // Nothing is saved because `entregada` is not part of the file. If the action has been
    // completed meanwhile, the id matches no entry and the loop changes nothing.
    for (auto& e : cola->entradas)
        if (e.accion.id == id) e.entregada = false;
}

void encolar(const armazon::App& app, BotonPulsado boton, std::optional<std::string> respuesta) {
    ColaAcciones* estado = estado_cola_acciones(app);
    if (estado == nullptr) {
        log::warn(kObjetivo, "acción del aviso antes de iniciar la cola; no se ejecuta");
        return;
    }
    const std::uint64_t recibida = reloj().unix_ms();
    const auto rechazar = [](std::string_view codigo) {
        log::warn(kObjetivo, "acción del aviso rechazada ({}); no se ejecuta", codigo);
    };
    std::optional<std::string> texto;
    switch (boton.tipo) {
        case TipoAccion::responder: {
            if (!boton.contexto.responder) return rechazar("accion_no_permitida");
            // A missing reply is treated as an empty one. The length is checked on the cleaned
            // text, so blanks at the ends and dropped controls do not count towards the 50,000.
            std::string limpio = limpiar_respuesta(respuesta.value_or(""));
            if (limpio.empty()) {
                log::info(kObjetivo, "acción del aviso: respuesta vacía; no se publica nada");
                return;
            }
            if (caracteres::contar(limpio) > kRespuestaMaxima) return rechazar("texto_largo");
            texto = std::move(limpio);
            break;
        }
        case TipoAccion::reaccion:
            if (!boton.contexto.reaccion) return rechazar("accion_no_permitida");
            break;
        case TipoAccion::leido:
            break;
    }
    const std::string_view nombre = nombre_tipo_accion(boton.tipo);
    Entrada entrada;
    entrada.accion = Accion{nuevo_uuid(),
                            boton.tipo,
                            std::move(boton.contexto),
                            texto,
                            clave_accion(boton.aviso, nombre, texto.value_or("")),
                            recibida,
                            false};
    entrada.aviso = std::move(boton.aviso);
    // The JSON and the id are copied out now because `entrada` is moved into the queue below, and
    // the emission needs both after the lock is gone.
    json::ValorOrdenado para_la_web = escribir_accion(entrada.accion);
    std::string id = entrada.accion.id;
    const bool lista = estado->web_lista.load();
    {
        auto cola = estado->cola.bloquear_aun_envenenado();
        const std::uint64_t ahora = reloj().unix_ms();
        // Lapsed keys go first; the worker drops them too, but only once per cycle, and until then
        // a stale one would still block a new click.
        std::erase_if(cola->hechas, [ahora](const Hecha& h) { return h.second <= ahora; });
        const std::string& clave = entrada.accion.clave;
        // The key is looked for among waiting and finished actions alike: a double click on a read
        // button meets the first entry, and a click after its completion meets the kept key until
        // 10 minutes have passed.
        const bool repetida =
            std::ranges::any_of(cola->entradas,
                                [&](const Entrada& e) { return e.accion.clave == clave; }) ||
            std::ranges::any_of(cola->hechas, [&](const Hecha& h) { return h.first == clave; });
        if (repetida) {
            log::info(kObjetivo, "acción del aviso repetida (misma clave); se descarta");
            return;
        }
        entrada.entregada = lista;
        cola->entradas.push_back(std::move(entrada));
        guardar_cola(*estado, *cola);
    }
    log::info(kObjetivo, "acción del aviso: {} encolada", nombre);
    if (!lista) return;
    // The activation's thread is rarely the main one, so the delivery's result comes back
    // later; until then the action counts as handed over, as the worker must not show it as
    // pending in between.
    app.emitir_ordenado_a(
        etiqueta::kPrincipal, evento::kAvisoAccion, std::move(para_la_web),
        [debil = app.debil(), id = std::move(id)](armazon::Hecho r) {
            if (r) return;
            log::warn(kObjetivo, "acción del aviso: no se pudo entregar a la web: {}", r.error());
            if (auto fuerte = debil.fuerte()) devolver_a_la_cola(*fuerte, id);
        });
}

}  // namespace

// Works in two passes: the first normalises line ends and drops controls, the second trims. Tabs
// count as controls, so "a\tb" becomes "ab", while spaces and line breaks inside the text stay.
std::string limpiar_respuesta(std::string_view texto) {
    std::string limpio;
    std::size_t i = 0;
    while (i < texto.size()) {
        // The length announced by the first byte is cut to what is left, so a sequence broken off
        // at the end does not carry `i` past it.
        const std::size_t largo = std::min(
            caracteres::largo_secuencia(static_cast<unsigned char>(texto[i])), texto.size() - i);
        const std::string_view c = texto.substr(i, largo);
        i += largo;
        const char32_t cp = caracteres::valor(c);
        if (cp == U'\r') {
            if (i < texto.size() && texto[i] == '\n') ++i;
            limpio += '\n';
        } else if (cp == U'\n' || (cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F))) {
            limpio += c;
        }
    }
    // Trim at both ends, character by character.
    std::size_t inicio = 0;
    while (inicio < limpio.size()) {
        const std::size_t largo =
            caracteres::largo_secuencia(static_cast<unsigned char>(limpio[inicio]));
        if (!es_blanco(caracteres::valor(std::string_view(limpio).substr(inicio, largo)))) break;
        inicio += largo;
    }
    std::size_t fin = limpio.size();
    while (fin > inicio) {
        // Steps back over continuation bytes (10xxxxxx) to the first byte of the last character.
        // "Hola" plus U+00A0 has 6 bytes: `desde` moves from 5 to 4, the character is blank, and
        // `fin` becomes 4.
        std::size_t desde = fin - 1;
        while (desde > inicio && (static_cast<unsigned char>(limpio[desde]) & 0xC0) == 0x80) {
            --desde;
        }
        if (!es_blanco(caracteres::valor(std::string_view(limpio).substr(desde, fin - desde))))
            break;
        fin = desde;
    }
    return limpio.substr(inicio, fin - inicio);
}

void manejar_accion_aviso(const armazon::App& app, const VentanaAvisos& ventana,
                          ActivacionAviso activacion, std::optional<std::string> respuesta) {
    if (auto* a = std::get_if<Abrir>(&activacion)) {
        abrir(app, ventana, a->ruta);
        return;
    }
    encolar(app, std::move(std::get<BotonPulsado>(activacion)), std::move(respuesta));
}

// Takes the time as a parameter and shows nothing itself; the caller holds the lock and saves when
// `cambio` is set. Marking comes before removal, so that an entry given up and dropped in the same
// cycle has already been copied for its toast.
EfectosCiclo ciclo_acciones(Cola& cola, std::uint64_t ahora) {
    EfectosCiclo efectos;
    const auto antes = cola.hechas.size();
    std::erase_if(cola.hechas, [ahora](const Hecha& h) { return h.second <= ahora; });
    efectos.cambio = cola.hechas.size() != antes;
    // Ages are unsigned, so a date ahead of the clock is clamped to 0; the subtraction would
    // otherwise wrap to a huge age and expire the entry at once.
    const auto edad = [ahora](const Entrada& e) {
        return e.accion.recibida > ahora ? 0 : ahora - e.accion.recibida;
    };
    for (Entrada& e : cola.entradas) {
        // Giving up applies even if the page was handed the action or reported it as sending.
        // `vencida` stays set, which keeps later cycles from announcing it again.
        if (edad(e) >= kVencimiento && !e.accion.vencida) {
            e.accion.vencida = true;
            efectos.vencidas.push_back(e);
            efectos.cambio = true;
        } else if (!e.accion.vencida && !e.enviando && edad(e) >= kRetrasoEnviando &&
                   !e.entregada) {
            e.enviando = true;
            efectos.enviando.push_back(e);
            efectos.cambio = true;
        }
    }
    const auto quitadas = std::erase_if(cola.entradas, [&](const Entrada& e) {
        // Checked first, because such an entry reads as age 0 and the age limit below would keep
        // it.
        if (e.accion.recibida > ahora + kToleranciaFutura) {
            efectos.futuras.push_back(e);
            return true;
        }
        // A read mark or a reaction leaves the queue in the cycle that gives it up. A reply stays
        // with `vencida` set until it is 24 hours old, so a page that becomes ready before then
        // still receives its text.
        return edad(e) > kEdadMaxima ||
               (e.accion.vencida && e.accion.tipo != TipoAccion::responder);
    });
    if (quitadas > 0) efectos.cambio = true;
    return efectos;
}

void ciclo_hilo_acciones(const armazon::App& app) {
    ColaAcciones* estado = estado_cola_acciones(app);
    if (estado == nullptr) return;
    EfectosCiclo efectos;
    {
        auto cola = estado->cola.bloquear_aun_envenenado();
        efectos = ciclo_acciones(*cola, reloj().unix_ms());
        if (efectos.cambio) guardar_cola(*estado, *cola);
    }
    // Read after the queue lock is released, so this function does not hold the queue and texts
    // locks together.
    const std::string titulo = texto_enviando(*estado);
    for (const Entrada& e : efectos.enviando) {
        log::info(kObjetivo, "acción del aviso: la web aún no la recoge; «Enviando…»");
        aviso_enviando(app, e, titulo);
    }
    const auto fallida = [&](const Entrada& e) {
        const auto [t, c] = aviso_fallo_accion(estado->idioma, e.accion.tipo);
        aviso_estado_accion(app, e, std::string(t), std::string(c),
                            ruta_conversacion(e.accion.contexto));
    };
    for (const Entrada& e : efectos.vencidas) {
        log::warn(kObjetivo, "acción del aviso: {} vencida sin ejecutarse (10 min)",
                  nombre_tipo_accion(e.accion.tipo));
        fallida(e);
    }
    for (const Entrada& e : efectos.futuras) {
        log::warn(kObjetivo,
                  "acción del aviso: {} fechada más de un minuto en el futuro; se descarta",
                  nombre_tipo_accion(e.accion.tipo));
        // A reply already given up had its failure toast then; it does not get a second one.
        if (e.accion.tipo == TipoAccion::responder && !e.accion.vencida) fallida(e);
    }
}

void hilo_acciones_aviso(const armazon::AppDebil& app) {
    for (;;) {
        reloj().dormir(kCicloAcciones);
        // The strong reference lives for one cycle only. While the thread sleeps it holds none, so
        // it does not keep the application alive, and it ends at the first wake-up after the
        // application is gone.
        auto fuerte = app.fuerte();
        if (!fuerte) return;
        ciclo_hilo_acciones(*fuerte);
    }
}

std::string etiqueta_estado(const Accion& accion) { return "tirk-envio-" + accion.id; }

void aviso_enviando(const armazon::App& app, const Entrada& entrada, const std::string& titulo) {
    retirar_aviso(app, entrada);
    const Accion& a = entrada.accion;
    const std::string cuerpo = a.texto ? texto_para_aviso(*a.texto, kCuerpoAviso) : std::string();
    mostrar_estado_accion(app, etiqueta_estado(a), titulo, cuerpo, ruta_conversacion(a.contexto),
                          a.contexto);
}

void aviso_estado_accion(const armazon::App& app, const Entrada& entrada, const std::string& titulo,
                         const std::string& cuerpo, const std::optional<std::string>& ruta) {
    retirar_aviso(app, entrada);
    const Accion& a = entrada.accion;
    mostrar_estado_accion(app, etiqueta_estado(a), titulo, cuerpo,
                          ruta ? ruta : ruta_conversacion(a.contexto), a.contexto);
}

std::pair<std::string_view, std::string_view> aviso_fallo_accion(std::uint8_t idioma,
                                                                 TipoAccion tipo) {
    // A language number past the table takes its last row, so `at` cannot throw: 9 gives index 4.
    // The views returned point into static tables and stay valid.
    const TextosFallo& t = kFallos.at(std::min<std::size_t>(idioma, kFallos.size() - 1));
    switch (tipo) {
        case TipoAccion::responder:
            return {t.responder, t.cuerpo};
        case TipoAccion::reaccion:
            return {t.reaccion, ""};
        case TipoAccion::leido:
            break;
    }
    return {t.leido, ""};
}

void mostrar_estado_accion(const armazon::App& app, const std::string& etiqueta,
                           const std::string& titulo, const std::string& cuerpo,
                           const std::optional<std::string>& ruta, const Contexto& contexto) {
    mostrar_toast(app, DatosAviso{titulo, cuerpo, etiqueta, ruta, contexto, std::nullopt},
                  [](std::expected<void, std::string> r) {
                      if (!r) {
                          log::warn(kObjetivo, "no se pudo mostrar el estado de la acción: {}",
                                    r.error());
                      }
                  });
}

std::string texto_enviando(ColaAcciones& estado) {
    auto guardia = estado.textos.bloquear();
    if (!guardia) return {};
    return (*guardia)->enviando;
}

std::optional<Entrada> completar_accion(ColaAcciones& estado, std::string_view id) {
    auto cola = estado.cola.bloquear_aun_envenenado();
    const std::uint64_t vence = reloj().unix_ms() + kHechaMs;
    std::optional<Entrada> quitada;
    const auto it =
        std::ranges::find_if(cola->entradas, [id](const Entrada& e) { return e.accion.id == id; });
    if (it != cola->entradas.end()) {
        // Removing the entry and adding its key happen under one lock, so a repeated click finds
        // one or the other and cannot slip into the queue in between.
        quitada = std::move(*it);
        cola->entradas.erase(it);
        cola->hechas.emplace_back(quitada->accion.clave, vence);
    }
    guardar_cola(estado, *cola);
    return quitada;
}

// Checks the queue, the id and the state word, in that order, before acting. An unknown id still
// counts as success, so a repeated «hecha» or «fallida» for an action already removed shows no
// further toast.
std::expected<void, std::string> tirk_aviso_accion_estado(
    const armazon::App& app, std::string_view id, std::string_view estado,
    const std::optional<std::string>& titulo, const std::optional<std::string>& cuerpo,
    const std::optional<std::string>& destino) {
    ColaAcciones* cola = estado_cola_acciones(app);
    if (cola == nullptr) return std::unexpected(std::string(error_pagina::kSinCola));
    if (!es_texto_uuid(id)) return std::unexpected(std::string(error_pagina::kIdNoValido));
    if (estado != "enviando" && estado != "hecha" && estado != "fallida") {
        return std::unexpected(std::string(error_pagina::kEstadoNoValido));
    }
    log::info(kObjetivo, "acción del aviso: {}", estado);
    if (estado == "hecha") {
        const auto e = completar_accion(*cola, id);
        if (!e) return {};
        retirar_aviso(app, *e);
        if (e->accion.tipo != TipoAccion::reaccion) {
            retirar_avisos_conversacion(app, e->accion.contexto.canal, e->accion.contexto.raiz);
        }
        return {};
    }
    if (estado == "fallida") {
        const auto e = completar_accion(*cola, id);
        if (!e) return {};
        const std::string t = texto_para_aviso(titulo.value_or(""), kTituloAviso);
        const std::string c = texto_para_aviso(cuerpo.value_or(""), kCuerpoAviso);
        std::optional<std::string> ruta;
        if (destino) {
            if (auto r = validar_ruta_chat(*destino)) ruta = std::move(*r);
        }
        // The page's title decides for both texts: if nothing is left of it after cleaning, the
        // default title and body are used and the page's body is ignored.
        if (!limpiar_respuesta(t).empty()) {
            aviso_estado_accion(app, *e, t, c, ruta);
        } else {
            const auto [dt, dc] = aviso_fallo_accion(cola->idioma, e->accion.tipo);
            aviso_estado_accion(app, *e, std::string(dt), std::string(dc), ruta);
        }
        return {};
    }
    std::optional<Entrada> copia;
    {
        auto q = cola->cola.bloquear_aun_envenenado();
        const auto it =
            std::ranges::find_if(q->entradas, [id](const Entrada& e) { return e.accion.id == id; });
        if (it != q->entradas.end()) {
            it->enviando = true;
            copia = *it;
        }
        guardar_cola(*cola, *q);
    }
    if (copia) aviso_enviando(app, *copia, texto_enviando(*cola));
    return {};
}

json::ValorOrdenado tirk_aviso_acciones_listas(const armazon::App& app) {
    json::ValorOrdenado acciones = json::ValorOrdenado::array();
    ColaAcciones* estado = estado_cola_acciones(app);
    if (estado == nullptr) return acciones;
    // Set before the list is built: a click handled after this point is emitted directly instead
    // of waiting for another call.
    estado->web_lista.store(true);
    auto cola = estado->cola.bloquear_aun_envenenado();
    for (Entrada& e : cola->entradas) {
        // Replies already given up are in the list as well, marked by `vencida`. Being handed over
        // only holds back the worker's «sending» toast; the 10-minute limit still runs.
        e.entregada = true;
        acciones.push_back(escribir_accion(e.accion));
    }
    log::info(kObjetivo, "acciones del aviso: la web está lista ({} pendientes)", acciones.size());
    return acciones;
}

std::expected<void, std::string> tirk_avisos_textos(const armazon::App& app,
                                                    const TextosAcciones& textos) {
    const auto valido = [](const std::string& t) {
        if (limpiar_respuesta(t).empty() || caracteres::contar(t) > 60) return false;
        return std::ranges::none_of(t,
                                    [](char c) {
                                        const auto b = static_cast<unsigned char>(c);
                                        return b < 0x20 || b == 0x7F;
                                    }) &&
               [&t] {
                   for (std::size_t i = 0; i + 1 < t.size(); ++i) {
                       const auto b0 = static_cast<unsigned char>(t[i]);
                       const auto b1 = static_cast<unsigned char>(t[i + 1]);
                       // In UTF-8 the controls U+0080 to U+009F are the byte pairs C2 80 to C2 9F;
                       // C2 A0, the no-break space, passes.
                       if (b0 == 0xC2 && b1 >= 0x80 && b1 <= 0x9F) return false;
                   }
                   return true;
               }();
    };
    // The whole set is checked before anything is stored, so one bad text leaves the previous set
    // in force.
    for (const std::string* t : {&textos.responder, &textos.enviar, &textos.escribir, &textos.leido,
                                 &textos.reaccion, &textos.reaccion_a11y, &textos.enviando}) {
        if (!valido(*t)) return std::unexpected(std::string(error_pagina::kTextosNoValidos));
    }
    ColaAcciones* estado = estado_cola_acciones(app);
    if (estado == nullptr) return std::unexpected(std::string(error_pagina::kSinCola));
    log::info(kObjetivo, "acciones del aviso: textos de los botones de la web");
    *estado->textos.bloquear_aun_envenenado() = textos;
    return {};
}

}  // namespace tirk
