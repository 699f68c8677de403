#include "nucleo/entregas.hpp"

#include <algorithm>

#include "comun/url.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

namespace {

bool de_la_web(const std::string& direccion) {
    const auto url = analizar_url(direccion);
    return url && (url->scheme_id() == boost::urls::scheme::http ||
                   url->scheme_id() == boost::urls::scheme::https);
}

}  // namespace

Entregas::Juicio Entregas::juzgar(const armazon::Gesto& gesto, const std::string& direccion,
                                  Instante ahora) {
    // The counters stay whole whatever a holder was doing: a poisoned record still bounds.
    auto ventanas = ventanas_.bloquear_aun_envenenado();
    DeVentana& v = (*ventanas)[gesto.ventana];
    std::erase_if(v.recientes, [ahora](const auto& r) { return ahora - r.second >= kRepeticion; });
    if (gesto.del_usuario()) {
        // The inputs a page may act on only move forward: those before this ask's are done with.
        if (gesto.desde > v.suelo + 1) {
            v.suelo = gesto.desde - 1;
            v.gastadas.erase(v.gastadas.begin(), v.gastadas.upper_bound(v.suelo));
        }
        // What else the page asks within inputs that handed one over each is no ask of the user's.
        std::uint64_t entrada = std::max(gesto.desde, v.suelo + 1);
        while (entrada <= gesto.hasta && v.gastadas.contains(entrada)) ++entrada;
        if (entrada > gesto.hasta) return Juicio::gastado;
        v.gastadas.insert(entrada);
    } else {
        if (!de_la_web(direccion)) return Juicio::sin_gesto;
        if (v.sin_gesto && ahora - *v.sin_gesto < kPausa) return Juicio::pronto;
        if (std::ranges::any_of(v.recientes, [&](const auto& r) { return r.first == direccion; }))
            return Juicio::repetida;
        v.sin_gesto = ahora;
    }
    v.recientes.emplace_back(direccion, ahora);
    return Juicio::va;
}

Entregas& entregas(const armazon::App& app) {
    if (auto* e = app.intentar_estado<Entregas>()) return *e;
    // Hooks run on the main thread alone: no other caller builds one meanwhile.
    app.gestionar<Entregas>();
    return app.estado<Entregas>();
}

}  // namespace tirk
