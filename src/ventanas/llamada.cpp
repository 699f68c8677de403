/*
 * Opens and closes the incoming-call window and relays its answer. The action and the call id are
 * checked before any window is touched; the name and language are then cleaned and packed into the
 * address of the local page, and the window is built on the main thread. The answer comes back as
 * a command from that window, is checked, and goes to the main window as an event before any
 * window is raised or closed. Whether the call window is open is asked of the application, not
 * remembered here.
 */
#include "ventanas/llamada.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/eventos.hpp"
#include "comandos/validadores.hpp"
#include "comun/esquema.hpp"
#include "comun/log.hpp"
#include "comun/marca.hpp"
#include "comun/url.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "ventanas/ayudas_ventana.hpp"

namespace tirk::llamada {

using armazon::App;
using armazon::Json;
using armazon::Res;

namespace {

constexpr std::string_view kObjetivo = "tirk_lib";

// What the call window tells the main one: exactly these two keys, the kind one of four and
// the call a UUID; anything else is refused.
enum class TipoMensaje { contestar, rechazar, silenciar, cerrada };

struct MensajeLlamada {
    TipoMensaje tipo = TipoMensaje::cerrada;
    std::string llamada;
};

const json::Enumeracion<TipoMensaje> kTipoMensaje{"TipoMensaje",
                                                  {{"contestar", TipoMensaje::contestar},
                                                   {"rechazar", TipoMensaje::rechazar},
                                                   {"silenciar", TipoMensaje::silenciar},
                                                   {"cerrada", TipoMensaje::cerrada}}};

const json::Registro<MensajeLlamada> kMensajeLlamada{
    "MensajeLlamada",
    {{"tipo", &MensajeLlamada::tipo, kTipoMensaje}, {"llamada", &MensajeLlamada::llamada}},
    {.desconocidas = json::Desconocidas::se_rechazan, .arreglo = json::Arreglo::se_rechaza}};

// One character of a UTF-8 text: its code point and its bytes. Input from JSON is valid
// UTF-8; a stray byte is read as a character of its own and dropped by the cleaning.
struct Caracter {
    char32_t punto;
    std::string_view bytes;
    // When false, `punto` is 0 and `bytes` holds the single byte that could not be read.
    bool valido;
};

// Splits a text into characters. The `bytes` of each are views into `texto`, so the list must not
// outlive it.
std::vector<Caracter> caracteres(std::string_view texto) {
    std::vector<Caracter> r;
    std::size_t i = 0;
    while (i < texto.size()) {
        const auto b = static_cast<unsigned char>(texto[i]);
        std::size_t largo = 1;
        char32_t punto = b;
        if (b >= 0xF0 && b < 0xF8) {
            largo = 4;
            punto = b & 0x07U;
        } else if (b >= 0xE0) {
            largo = 3;
            punto = b & 0x0FU;
        } else if (b >= 0xC0) {
            // The lead byte gives its low bits and each later byte adds six: for "ñ", C3 B1, 0x03
            // shifted by six and joined with 0x31 is 0xF1.
            largo = 2;
            punto = b & 0x1FU;
        } else if (b >= 0x80) {
            r.push_back({0, texto.substr(i, 1), false});
            ++i;
            continue;
        }
        // A sequence cut short by the end of the text is ruled out first, so the loop below never
        // reads past it.
        bool valido = i + largo <= texto.size();
        for (std::size_t k = 1; valido && k < largo; ++k) {
            const auto c = static_cast<unsigned char>(texto[i + k]);
            if ((c & 0xC0U) != 0x80U) valido = false;
            punto = (punto << 6U) | (c & 0x3FU);
        }
        // Only the first byte is given up and reading resumes at the next one, so in C3 41 the "A"
        // survives.
        if (!valido) {
            r.push_back({0, texto.substr(i, 1), false});
            ++i;
            continue;
        }
        r.push_back({punto, texto.substr(i, largo), true});
        i += largo;
    }
    return r;
}

// White space by code point, including the no-break space (0xA0) and the ideographic one (0x3000).
// The control codes in the list are already gone when `limpiar_nombre` asks.
bool es_espacio(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool es_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

Json respuesta_abierta(const App& app) {
    return Json{{"abierta", app.ventana(etiqueta::kLlamada).has_value()}};
}

// A failed query and an answer without a monitor count the same: the main window's monitor is
// tried first, then the primary one, then none.
std::optional<armazon::Monitor> monitor_de(const armazon::Ventana& principal, const App& app) {
    if (auto m = principal.monitor_actual(); m && *m) return **m;
    if (auto m = app.monitor_principal(); m && *m) return **m;
    return std::nullopt;
}

}  // namespace

std::string limpiar_nombre(std::string_view nombre) {
    std::vector<Caracter> lista;
    for (const auto& c : caracteres(nombre)) {
        // Controls are dropped, not replaced, so a tab between two words joins them: "Ana\tLuz"
        // becomes "AnaLuz".
        if (c.valido && !es_control(c.punto)) lista.push_back(c);
    }
    auto inicio = std::find_if(lista.begin(), lista.end(),
                               [](const Caracter& c) { return !es_espacio(c.punto); });
    // The backward search stops at `inicio`, so a name of spaces alone leaves `fin` equal to
    // `inicio` and gives an empty text. `base()` turns the last character that is not a space into
    // the position just after it.
    auto fin =
        std::find_if(lista.rbegin(), std::make_reverse_iterator(inicio), [](const Caracter& c) {
            return !es_espacio(c.punto);
        }).base();
    // Counted after trimming, so spaces at the edges do not use up the limit. A name of exactly 80
    // characters stays whole; one of 81 keeps 79 and the ellipsis.
    const auto cuantos = static_cast<std::size_t>(fin - inicio);
    const bool cortar = cuantos > kLargoNombre;
    if (cortar) fin = inicio + static_cast<std::ptrdiff_t>(kLargoNombre - 1);
    std::string r;
    for (auto it = inicio; it != fin; ++it) r += it->bytes;
    if (cortar) r += "…";
    return r;
}

// Only the first two letters count, in either case: "pt-BR" gives "pt" and "EN" gives "en". A
// missing, too short or unlisted code such as "it" gives "es".
std::string elegir_idioma(std::optional<std::string_view> idioma) {
    const std::string_view dado = idioma.value_or("es");
    if (dado.size() < 2) return "es";
    // A continuation byte in third place means the cut after two bytes would split a character.
    if (dado.size() > 2 && (static_cast<unsigned char>(dado[2]) & 0xC0U) == 0x80U) return "es";
    std::string dos(dado.substr(0, 2));
    for (auto& c : dos) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::string_view ok : {"es", "en", "pt", "fr", "de"}) {
        if (dos == ok) return dos;
    }
    return "es";
}

// The name is free text; encoding keeps an "&" or "=" in it from starting another field of the
// query.
std::string pagina(std::string_view id, std::string_view nombre, std::string_view idioma) {
    return "llamada.html?" + codificar_formulario({{"llamada", std::string(id)},
                                                   {"nombre", std::string(nombre)},
                                                   {"idioma", std::string(idioma)}});
}

// The monitor's width is in physical pixels, the result in logical ones: 1920 at scale 2 is 960,
// less 340 and 16 gives 604. A screen narrower than 356 gives 0 rather than a negative edge. The
// value without a monitor, 924, is what a logical width of 1280 would give.
double posicion_x(const std::optional<armazon::Monitor>& monitor) {
    if (!monitor || monitor->escala <= 0) return kXSinMonitor;
    const double ancho = static_cast<double>(monitor->tamano.ancho) / monitor->escala;
    return std::max(0.0, ancho - kAncho - kMargen);
}

Res<Json> abrir_ventana_llamada(const App& app, std::string_view accion, std::string_view llamada,
                                std::optional<std::string> nombre,
                                std::optional<std::string> idioma) {
    const bool abrir = accion == "abrir";
    if (!abrir && accion != "cerrar") {
        return std::unexpected(std::string(error_pagina::kAccionDesconocida));
    }
    auto id = leer_uuid(llamada);
    if (!id) return std::unexpected(std::string(error_pagina::kLlamadaNoValida));

    auto actual = app.ventana(etiqueta::kLlamada);
    // Closing when no call window is open is not an error; the answer just says that none is.
    if (!abrir) {
        if (actual) {
            if (auto hecho = actual->cerrar(); !hecho) return std::unexpected(hecho.error());
        }
        return respuesta_abierta(app);
    }

    auto principal = app.ventana(etiqueta::kPrincipal);
    if (!principal) return std::unexpected(std::string(error_pagina::kSinVentana));
    // A failed query of visibility or focus counts as a no, so in doubt the call window is opened.
    const bool visible = principal->es_visible().value_or(false);
    const bool minimizada = principal->esta_minimizada().value_or(false);
    const bool enfocada = principal->esta_enfocada().value_or(false);
    // With the main window shown and focused no small window is built; one that is already open
    // stays, and the answer reports it.
    if (visible && !minimizada && enfocada) return respuesta_abierta(app);

    const std::string ruta =
        pagina(*id, limpiar_nombre(nombre.value_or("")), elegir_idioma(idioma));

    // A close request is posted and would leave the label taken while the new window is
    // built; the call window has no event handler, so destroying it skips nothing.
    if (actual) {
        if (auto hecho = actual->destruir(); !hecho) return std::unexpected(hecho.error());
    }

    const double x = posicion_x(monitor_de(*principal, app));
    // The lambda borrows `app`, `ruta` and the stack they live on, which holds because this thread
    // waits for it to finish.
    auto construida = app.en_hilo_principal_y_esperar([&app, &ruta, x] {
        return armazon::ConstructorVentana(app, std::string(etiqueta::kLlamada),
                                           armazon::PaginaLocal{ruta})
            .titulo(std::string(kMarca))
            .tamano_interior(kAncho, kAlto)
            .posicion(x, kArriba)
            .redimensionable(false)
            .minimizable(false)
            .maximizable(false)
            .siempre_encima(true)
            .enfocada(false)
            .saltar_barra_tareas(true)
            .menu_app(false)
            .construir();
    });
    armazon::Hecho hecho;
    // Two results are nested: the outer one fails when the work could not be run on the main
    // thread, the inner one when the window could not be built. Both end in the same `hecho`.
    if (!construida) {
        hecho = std::unexpected(construida.error());
    } else if (!*construida) {
        hecho = std::unexpected(construida->error());
    }
    if (!hecho) {
        log::warn(kObjetivo, "no se pudo abrir la ventanita de llamada: {}", hecho.error());
        return std::unexpected(hecho.error());
    }
    // The call window is already open at this point, so a failure here is logged and does not
    // change the answer.
    if (auto atencion = principal->pedir_atencion(true); !atencion) {
        log::warn(kObjetivo, "llamada: no se pudo llamar la atención: {}", atencion.error());
    }
    return respuesta_abierta(app);
}

namespace {

struct ArgsVentana {
    std::string accion;
    std::string llamada;
    std::optional<std::string> nombre;
    std::optional<std::string> idioma;
};
const Argumentos<ArgsVentana> kArgsVentana{
    {"accion", &ArgsVentana::accion},
    {"llamada", &ArgsVentana::llamada},
    {"nombre", &ArgsVentana::nombre},
    {"idioma", &ArgsVentana::idioma},
};

void ventana_llamada(armazon::Invocacion inv) {
    auto args = kArgsVentana.leer(inv);
    if (!args) return;
    auto r = abrir_ventana_llamada(inv.app(), args->accion, args->llamada, std::move(args->nombre),
                                   std::move(args->idioma));
    if (!r) {
        inv.respondedor().rechazar(r.error());
        return;
    }
    inv.respondedor().resolver(std::move(*r));
}

struct ArgsMensaje {
    Json mensaje;
};
const Argumentos<ArgsMensaje> kArgsMensaje{{"mensaje", &ArgsMensaje::mensaje}};

void mensaje_llamada(armazon::Invocacion inv) {
    auto args = kArgsMensaje.leer(inv);
    if (!args) return;
    // The label comes from the invocation and not from the message, so another window cannot
    // answer for the call window.
    if (inv.etiqueta_ventana() != etiqueta::kLlamada) {
        inv.respondedor().rechazar(std::string(error_pagina::kNoEsLaVentanita));
        return;
    }
    const Json& m = args->mensaje;
    const auto leido = kMensajeLlamada.leer(m);
    // The reader checks the shape and the kind; that the call is a UUID needs this second test.
    if (!leido || !leer_uuid(leido->llamada)) {
        inv.respondedor().rechazar(std::string(error_pagina::kMensajeNoValido));
        return;
    }
    const App app = inv.app();
    // Sent before any window changes: if it fails, the call window stays open and its page gets
    // the error. The event carries the JSON as received, not the parsed record.
    if (auto emitido = emitir_a_ventana(app, etiqueta::kPrincipal, evento::kLlamada, m); !emitido) {
        inv.respondedor().rechazar(emitido.error());
        return;
    }
    const TipoMensaje tipo = leido->tipo;
    if (tipo == TipoMensaje::contestar) traer_ventana_al_frente(app);
    // "silenciar" and "cerrada" are relayed only; they do not close the window from here.
    if (tipo == TipoMensaje::contestar || tipo == TipoMensaje::rechazar) {
        // Starts out as an error, so that a window already gone and a close that fails are logged
        // by the same line.
        armazon::Hecho cerrado = std::unexpected(std::string("la ventana ya no existe"));
        if (auto propia = inv.ventana()) cerrado = propia->cerrar();
        if (!cerrado) {
            log::warn(kObjetivo, "no se pudo cerrar la ventanita de llamada: {}", cerrado.error());
        }
    }
    // The main window already has the message, so a failed close still counts as success for the
    // page.
    inv.respondedor().resolver(nullptr);
}

}  // namespace

armazon::Hecho registrar_comandos_llamada(const App& destino) {
    const CuerpoNombrado cuerpos[] = {
        {"tirk_llamada_ventana", ventana_llamada},
        {"tirk_llamada_mensaje", mensaje_llamada},
    };
    return registrar_comandos(destino, cuerpos);
}

}  // namespace tirk::llamada
