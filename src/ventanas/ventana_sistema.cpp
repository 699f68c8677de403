/*
 * Registers four page commands whose replies are fixed or nearly so: opening a system window is
 * always refused, closing one always succeeds, and the other two answer with a constant word. The
 * only real decision is `es_direccion_selector`, which picks the error a refused opening gets. No
 * state is kept between calls.
 */
#include "ventanas/ventana_sistema.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/validadores.hpp"
#include "comun/async.hpp"
#include "comun/url.hpp"
#include "contrato/errores.hpp"
#include "variante/variante.hpp"

namespace tirk::ventana_sistema {

namespace {

constexpr std::string_view kRuta = "/nube/selector";
// Part of the fragment, not of the query, in spite of its leading "&".
constexpr std::string_view kModoVentana = "&modo=ventana";

// The URL-safe Base64 alphabet without padding. As "%" and "&" are left out, the fragment can be
// checked in its encoded form and can't carry further parameters.
bool caracter_de_ficha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

// Narrows step by step, with the length tested before any parsing. The address must share the
// variant's origin, match the path exactly (a trailing slash fails) and carry its value in the
// fragment.
bool es_direccion_selector(std::string_view texto) {
    if (texto.size() > kLargoMaximo) return false;
    auto u = analizar_url(texto);
    if (!u) return false;
    auto origen = analizar_url(variante::actual().origen_web);
    if (!origen || !mismo_origen(*u, *origen)) return false;
    if (u->scheme() != "http" && u->scheme() != "https") return false;
    if (u->encoded_path() != kRuta) return false;
    // Even a bare "?" counts as a query here, so it is refused too.
    if (u->has_query() || u->has_userinfo()) return false;
    if (!u->has_fragment()) return false;
    const std::string_view fragmento = u->encoded_fragment();
    if (fragmento.size() < 2 || !fragmento.starts_with("t=")) return false;
    std::string_view ficha = fragmento.substr(2);
    // Removes the optional suffix once, before the length and alphabet checks:
    // "t=Ab3_x&modo=ventana" leaves "Ab3_x", "t=&modo=ventana" leaves nothing and is refused, and
    // "t=Ab3&modo=otra" fails on its "&".
    if (ficha.ends_with(kModoVentana)) ficha.remove_suffix(kModoVentana.size());
    return !ficha.empty() && ficha.size() <= kLargoMaximoFicha &&
           std::all_of(ficha.begin(), ficha.end(), caracter_de_ficha);
}

namespace {

struct ArgsVentanaSistema {
    std::string url;
};
const Argumentos<ArgsVentanaSistema> kArgsVentanaSistema{{"url", &ArgsVentanaSistema::url}};

}  // namespace

// Registers in order and returns the first failure, leaving the later commands unregistered.
armazon::Hecho registrar_comandos_ventana_sistema(const armazon::App& app) {
    auto hecho = registrar_comando(app, "tirk_ventana_sistema", [](armazon::Invocacion inv) {
        auto args = kArgsVentanaSistema.leer(inv);
        if (!args) return;
        // Both outcomes reject; the check only decides whether the page hears "not available" or
        // "address not valid".
        inv.respondedor().rechazar(es_direccion_selector(args->url)
                                       ? std::string(error_pagina::kNoDisponible)
                                       : std::string(error_pagina::kUrlNoValida));
    });
    if (!hecho) return hecho;
    hecho = registrar_comando(app, "tirk_ventana_sistema_cerrar",
                              [](armazon::Invocacion inv) { inv.respondedor().resolver(nullptr); });
    if (!hecho) return hecho;
    hecho = registrar_comando(app, "tirk_globos", [](armazon::Invocacion inv) {
        inv.respondedor().resolver("desconocido");
    });
    if (!hecho) return hecho;
    return registrar_comando_asincrono(app, "tirk_selector_disponible",
                                       [](armazon::Invocacion inv) -> boost::asio::awaitable<void> {
                                           std::string texto;
                                           std::string error;
                                           try {
                                               texto = co_await ejecutor_del_proceso().en_bloqueo(
                                                   [] { return std::string("si"); });
                                           } catch (const std::exception& e) {
                                               error = e.what();
                                           }
                                           // Answering after the try block keeps an exception
                                           // thrown by the responder itself from being caught and
                                           // answered a second time.
                                           if (!error.empty()) {
                                               inv.respondedor().rechazar(error);
                                               co_return;
                                           }
                                           inv.respondedor().resolver(texto);
                                       });
}

}  // namespace tirk::ventana_sistema
