/*
 * Turns links into actions on the running program, or into a route string for a caller that wants
 * only that. A link goes through a fixed order of readers: quick access, sign-in return,
 * cloud-picker return and, for what is left, a conversation. The readers check shape, length and
 * alphabet before handing a value on, so the handlers work with pieces already checked. What a
 * handler does then depends on the page in the main window: the service's page is navigated or
 * sent an event, while the start page can only be left a route in script globals.
 */
#include "programa/enlaces.hpp"

#include <algorithm>
#include <map>

#include "acceso/acceso.hpp"
#include "comun/ascii.hpp"
#include "comun/codificacion.hpp"
#include "comun/hilos.hpp"
#include "comun/json.hpp"
#include "comun/log.hpp"
#include "comun/url.hpp"
#include "contrato/etiquetas.hpp"
#include "contrato/eventos.hpp"
#include "plataforma/armazon/app.hpp"
#include "ventanas/ayudas_ventana.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivo = "tirk_lib";
constexpr std::string_view kObjetivoAcceso = "tirk_lib::acceso_app";
constexpr std::string_view kEsquema = "tirk";
constexpr std::string_view kPrefijoAcceso = "acceso-rapido/";
// Both globals get the same value. Callers append a JSON string literal and a semicolon, so the
// script ends as = "/t/acme/c/general"; for example.
constexpr std::string_view kScriptRuta =
    "window.__TIRK_RUTA_INICIAL__ = window.__TIRK_RUTA_ENLACE__ = ";

// Explicit ASCII ranges: unlike std::isalpha they ignore the locale and accept a negative char, so
// a byte of a UTF-8 sequence simply fails.
bool es_letra(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool es_digito(char c) { return c >= '0' && c <= '9'; }
bool es_minuscula(char c) { return c >= 'a' && c <= 'z'; }

// Takes 2 to 50 characters and no leading hyphen: "a1" and "equipo-x" pass, "x", "-x" and "Equipo"
// do not.
bool es_slug(std::string_view t) {
    if (t.size() < 2 || t.size() > 50) return false;
    if (!es_minuscula(t.front()) && !es_digito(t.front())) return false;
    return std::ranges::all_of(t,
                               [](char c) { return es_minuscula(c) || es_digito(c) || c == '-'; });
}

// Dots are allowed inside a name, as in "v1.2", but "." and ".." alone are refused because they
// would change the path the segment is put into. A percent sign fails too, so no escape gets
// through.
bool es_segmento(std::string_view t) {
    if (t.empty() || t.size() > 128 || t == "." || t == "..") return false;
    return std::ranges::all_of(
        t, [](char c) { return es_letra(c) || es_digito(c) || c == '.' || c == '-' || c == '_'; });
}

// True for empty text, as all_of is on an empty range; callers test for emptiness and length
// themselves.
bool es_token(std::string_view t) {
    return std::ranges::all_of(
        t, [](char c) { return es_letra(c) || es_digito(c) || c == '-' || c == '_'; });
}

bool es_nombre_corto(std::string_view t) {
    return std::ranges::all_of(t,
                               [](char c) { return es_minuscula(c) || es_digito(c) || c == '_'; });
}

// Keeps empty parts: "a//b" gives "a", "", "b", and empty text gives one empty part, so the result
// always has at least one element. The parts are views into the caller's text and must not outlive
// it.
std::vector<std::string_view> partir(std::string_view texto, char separador) {
    std::vector<std::string_view> partes;
    for (;;) {
        const auto fin = texto.find(separador);
        partes.push_back(texto.substr(0, fin));
        if (fin == std::string_view::npos) return partes;
        texto.remove_prefix(fin + 1);
    }
}

// A JSON string literal, safe inside a script whatever the text holds.
std::string literal(std::string_view texto) { return json::escribir(json::Valor(texto)); }

// Tells a missing query from an empty one: a link ending in "?" gives an empty view, not none. The
// view points into `url`, which has to stay alive while it is used.
std::optional<std::string_view> consulta_de(const boost::urls::url& url) {
    if (!url.has_query()) return std::nullopt;
    return std::string_view(url.encoded_query());
}

// The pairs of a cloud-picker return, when every name is one of `nombres` and none repeats.
std::optional<std::map<std::string, std::string>> pares_unicos(
    const boost::urls::url& url, std::initializer_list<std::string_view> nombres) {
    std::map<std::string, std::string> pares;
    for (auto& [nombre, valor] : parametros_enlace(consulta_de(url))) {
        if (std::ranges::find(nombres, nombre) == nombres.end()) return std::nullopt;
        // emplace refuses a name already present, so "ref=a&ref=b" voids the whole link instead of
        // letting one value win. Names that are absent are not noticed here; the callers check for
        // those they need.
        if (!pares.emplace(nombre, valor).second) return std::nullopt;
    }
    return pares;
}

std::optional<std::string_view> valor(const std::map<std::string, std::string>& pares,
                                      std::string_view nombre) {
    auto it = pares.find(std::string(nombre));
    if (it == pares.end()) return std::nullopt;
    return std::string_view(it->second);
}

// The path is compared whole, so "/nube" does not match "/nube/seleccion" and a link can be only
// one of the two returns.
bool es_vuelta_nube(const boost::urls::url& url, std::string_view ruta) {
    return url.scheme() == kEsquema && url.has_authority() &&
           url.encoded_host() == "integraciones" && url.encoded_path() == ruta &&
           !url.has_fragment();
}

// The detail of a selection return, or none when the link is not one.
std::optional<json::Valor> detalle_seleccion(const boost::urls::url& url) {
    if (!es_vuelta_nube(url, "/nube/seleccion")) return std::nullopt;
    auto pares = pares_unicos(url, {"ref", "estado"});
    if (!pares) return std::nullopt;
    const auto estado = valor(*pares, "estado");
    const auto ref = valor(*pares, "ref");
    if (!estado || (*estado != "listo" && *estado != "cancelado")) return std::nullopt;
    if (!ref || ref->size() != 22 || !es_token(*ref)) return std::nullopt;
    return carga::nube_seleccion(*estado, std::string(*ref));
}

// The detail of a return with a ticket or an error, or none when the link is not one.
std::optional<json::Valor> detalle_vuelta(const boost::urls::url& url) {
    if (!es_vuelta_nube(url, "/nube")) return std::nullopt;
    auto pares = pares_unicos(url, {"proveedor", "destino", "ticket", "error"});
    if (!pares) return std::nullopt;
    const auto proveedor = valor(*pares, "proveedor");
    if (!proveedor || proveedor->empty() || proveedor->size() > 32 ||
        !es_nombre_corto(*proveedor)) {
        return std::nullopt;
    }
    // Comparing optionals makes a missing `destino` fail just like a wrong one.
    if (valor(*pares, "destino") != std::optional<std::string_view>("escritorio")) {
        return std::nullopt;
    }
    const auto ticket = valor(*pares, "ticket");
    const auto error = valor(*pares, "error");
    // Exactly one of the two must be present. A link with both, or with neither, passes neither
    // test and ends as none.
    if (ticket && !error && !ticket->empty() && ticket->size() <= 256 && es_token(*ticket)) {
        return carga::nube_vuelta_ticket(std::string(*proveedor), std::string(*ticket));
    }
    if (error && !ticket && !error->empty() && error->size() <= 64 && es_nombre_corto(*error)) {
        return carga::nube_vuelta_error(std::string(*proveedor), std::string(*error));
    }
    return std::nullopt;
}

// What differs between the two cloud returns: the event to raise and the log texts for a start
// page, a missing window and a failed script. With it one delivery function serves both.
struct FormaNube {
    std::string_view evento;
    std::string_view sin_web;
    std::string_view sin_ventana;
    std::string_view fallo;
};

constexpr FormaNube kSeleccion{evento::kNubeSeleccion, aviso_evento::kSeleccionSinWeb,
                               aviso_evento::kSeleccionSinVentana, aviso_evento::kNubeSeleccion};
constexpr FormaNube kVuelta{evento::kNubeVuelta, aviso_evento::kNubeSinWeb,
                            aviso_evento::kNubeSinVentana, aviso_evento::kNubeVuelta};

// The window comes forward first, so the user sees the program even when the detail cannot be
// delivered and is only logged.
void llevar_vuelta_nube(const armazon::App& app, const FormaNube& forma,
                        const json::Valor& detalle) {
    traer_ventana_al_frente(app);
    // Only the service's page waits for these; the start page would drop them.
    if (principal_en_pagina_local(app)) {
        log::warn(kObjetivo, "{}", forma.sin_web);
        return;
    }
    auto ventana = app.ventana(etiqueta::kPrincipal);
    if (!ventana) {
        log::warn(kObjetivo, "{}", forma.sin_ventana);
        return;
    }
    if (auto r = ventana->evaluar(script_evento_dom(forma.evento, detalle)); !r) {
        log::warn(kObjetivo, "{}: {}", forma.fallo, r.error());
    }
}

void manejar_vuelta_nube(const armazon::App& app, const boost::urls::url& url) {
    if (auto detalle = detalle_seleccion(url)) {
        llevar_vuelta_nube(app, kSeleccion, *detalle);
    } else if (auto vuelta = detalle_vuelta(url)) {
        llevar_vuelta_nube(app, kVuelta, *vuelta);
    } else {
        log::warn(kObjetivo, "vuelta de la nube no válida: se ignora");
    }
}

void manejar_acceso(const armazon::App& app, const EnlaceAcceso& enlace) {
    if (!acceso::acceso_rapido_activo(app)) {
        log::info(kObjetivoAcceso,
                  "acceso rápido: enlace sin Acceso rápido activo; se abre la ventana");
        traer_ventana_al_frente(app);
        return;
    }
    // The panel is opened from a thread of its own and not awaited: its body reaches the main
    // thread when it needs to.
    auto hilo = lanzar_hilo("tirk-enlace", [app, enlace] {
        // Both values are captured by copy, since the caller's references may be gone while the
        // thread still runs.
        acceso::abrir_panel_por_enlace(app, enlace.org, enlace.canal);
    });
    if (hilo) {
        hilo->soltar();
    } else {
        log::warn(kObjetivoAcceso, "acceso rápido: no se pudo abrir el panel: {}", hilo.error());
    }
}

void manejar_vuelta_acceso(const armazon::App& app, const std::string& ruta) {
    traer_ventana_al_frente(app);
    auto ventana = app.ventana(etiqueta::kPrincipal);
    if (!ventana) return;
    // The start page keeps the route for later; the service's page goes there at once, and
    // location.replace leaves no extra history entry to go back to.
    std::string script = principal_en_pagina_local(app)
                             ? std::string(kScriptRuta) + literal(ruta) + ";"
                             : "location.replace(" + literal(ruta) + ");";
    if (auto r = ventana->evaluar(std::move(script)); !r) {
        log::warn(kObjetivo, "no se pudo llevar la vuelta de Google a la web: {}", r.error());
    }
}

// An empty route stands for a link nobody could read: the service's page still hears of it and
// decides what that means, while the start page has nothing to keep for it.
void manejar_conversacion(const armazon::App& app, const std::string& ruta) {
    if (!principal_en_pagina_local(app)) {
        navegar_en_principal(app, ruta);
        return;
    }
    traer_ventana_al_frente(app);
    if (ruta.empty()) return;
    auto ventana = app.ventana(etiqueta::kPrincipal);
    if (!ventana) return;
    if (auto r = ventana->evaluar(std::string(kScriptRuta) + literal(ruta) + ";"); !r) {
        log::warn(kObjetivo, "no se pudo pasar la ruta al arranque: {}", r.error());
    }
}

// The order matters: the conversation reader comes last because its handler also takes whatever no
// other form claimed, valid or not.
void manejar_enlace(const armazon::App& app, const std::string& enlace) {
    // Each form that claims a link is the end of it: a link is never read a second time as
    // another kind.
    auto [acceso, descarte] = leer_enlace_acceso(enlace);
    if (acceso) {
        manejar_acceso(app, *acceso);
        return;
    }
    if (descarte != DescarteAcceso::NoEsAcceso) {
        log::warn(kObjetivoAcceso, "acceso rápido: enlace descartado ({})",
                  nombre_descarte(descarte));
        return;
    }
    if (auto ruta = ruta_vuelta_acceso(enlace)) {
        manejar_vuelta_acceso(app, *ruta);
        return;
    }
    auto url = analizar_url(enlace);
    // The host alone claims the link. The scheme, path and parameters are checked further on, and
    // a bad one is logged there instead of being tried as a conversation.
    if (url && url->has_authority() && url->encoded_host() == "integraciones") {
        manejar_vuelta_nube(app, *url);
        return;
    }
    auto ruta = ruta_de_enlace(enlace);
    // A link nobody can read still brings the program forward: a bare "tirk://" is how a page
    // opens it.
    if (!ruta) log::warn(kObjetivo, "enlace tirk:// no válido");
    manejar_conversacion(app, ruta.value_or(std::string()));
}

}  // namespace

std::string_view nombre_descarte(DescarteAcceso descarte) noexcept {
    switch (descarte) {
        case DescarteAcceso::NoEsAcceso:
            return "NoEsAcceso";
        case DescarteAcceso::OtraVariante:
            return "OtraVariante";
        case DescarteAcceso::Forma:
            return "Forma";
    }
    // Reached only by a value outside the enumeration.
    return "Forma";
}

// Callers must look at the first member before the second: a link read successfully also carries
// `NoEsAcceso`, which means a foreign link only when the first is empty.
std::pair<std::optional<EnlaceAcceso>, DescarteAcceso> leer_enlace_acceso(std::string_view enlace) {
    const auto separador = enlace.find("://");
    if (separador == std::string_view::npos) return {std::nullopt, DescarteAcceso::NoEsAcceso};
    std::string_view resto = enlace.substr(separador + 3);
    if (!resto.starts_with(kPrefijoAcceso)) return {std::nullopt, DescarteAcceso::NoEsAcceso};
    // Tested after the prefix, so another scheme is reported as `OtraVariante` only for a link
    // that has the quick-access form; any other link stays `NoEsAcceso` and goes on to the next
    // readers.
    if (enlace.substr(0, separador) != kEsquema)
        return {std::nullopt, DescarteAcceso::OtraVariante};
    // With the prefix gone, "acme/<uuid>/" loses its trailing slash and splits into exactly two
    // parts; a third part or a missing one is `Forma`.
    resto.remove_prefix(kPrefijoAcceso.size());
    while (resto.ends_with('/')) resto.remove_suffix(1);
    const auto partes = partir(resto, '/');
    if (partes.size() != 2 || !es_slug(partes[0]) || !es_texto_uuid(partes[1])) {
        return {std::nullopt, DescarteAcceso::Forma};
    }
    // The identifier is lowered so that the same channel written in capitals gives the same text.
    return {EnlaceAcceso{std::string(partes[0]), ascii::en_minusculas(partes[1])},
            DescarteAcceso::NoEsAcceso};
}

// Links are handled in the order given, and a rejected one does not stop those after it.
void manejar_enlaces(const armazon::App& app, const std::vector<std::string>& enlaces) {
    for (const auto& enlace : enlaces) manejar_enlace(app, enlace);
}

std::optional<std::string> ruta_vuelta_acceso(std::string_view enlace) {
    auto url = analizar_url(enlace);
    if (!url || url->scheme() != kEsquema || !url->has_authority() ||
        url->encoded_host() != "auth" || url->has_fragment()) {
        return std::nullopt;
    }
    std::string_view proveedor;
    if (url->encoded_path() == "/google") {
        proveedor = "google";
    } else if (url->encoded_path() == "/apple") {
        proveedor = "apple";
    } else {
        return std::nullopt;
    }
    if (!url->has_query()) return std::nullopt;
    const auto pares = parametros_enlace(consulta_de(*url));
    // A second parameter, even a repeat of the first, refuses the link.
    if (pares.size() != 1) return std::nullopt;
    const auto& [nombre, valor_] = pares.front();
    // The name must belong to the provider in the path: under "/google", "google" and
    // "google_error" pass while "apple" does not.
    if (!nombre.starts_with(proveedor) ||
        !nombre_parametro_valido(std::string_view(nombre).substr(proveedor.size()))) {
        return std::nullopt;
    }
    if (valor_.empty() || valor_.size() > 256 || !es_token(valor_)) return std::nullopt;
    // No escaping is needed: the name is one of a few fixed spellings and the value holds only
    // letters, digits, hyphens and underscores.
    return "/?" + nombre + "=" + valor_;
}

std::optional<std::string> ruta_de_enlace(std::string_view enlace) {
    auto url = analizar_url(enlace);
    if (!url || url->scheme() != kEsquema || url->has_query() || url->has_fragment() ||
        !url->has_authority() || url->encoded_host().empty()) {
        return std::nullopt;
    }
    std::string_view ruta = url->encoded_path();
    while (ruta.starts_with('/')) ruta.remove_prefix(1);
    // These are views into `url`, so it must live until the route is built.
    std::vector<std::string_view> segmentos{url->encoded_host()};
    // A trailing slash adds an empty segment, making five or seven, and the link is refused.
    for (auto parte : partir(ruta, '/')) segmentos.push_back(parte);

    const bool cuatro = segmentos.size() == 4;
    // The count is tested first, which keeps the indexes 4 and 5 in range.
    const bool seis = segmentos.size() == 6 && segmentos[4] == "p" && es_segmento(segmentos[5]);
    if (!(cuatro || seis) || segmentos[0] != "t" || segmentos[2] != "c" ||
        !es_segmento(segmentos[1]) || !es_segmento(segmentos[3])) {
        return std::nullopt;
    }
    std::string r = "/t/" + std::string(segmentos[1]) + "/c/" + std::string(segmentos[3]);
    if (seis) r += "/p/" + std::string(segmentos[5]);
    return r;
}

// No link fits both readers, since a conversation must have no query and a sign-in return needs
// one; the order only decides which is tried first.
std::optional<std::string> ruta_enlace_arranque(std::string_view enlace) {
    if (auto ruta = ruta_de_enlace(enlace)) return ruta;
    return ruta_vuelta_acceso(enlace);
}

std::vector<std::pair<std::string, std::string>> parametros_enlace(
    std::optional<std::string_view> consulta) {
    if (!consulta) return {};
    return decodificar_formulario(*consulta);
}

// Takes what follows the provider's name: nothing, "_alta" or "_error".
bool nombre_parametro_valido(std::string_view resto) noexcept {
    return resto.empty() || resto == "_alta" || resto == "_error";
}

}  // namespace tirk
