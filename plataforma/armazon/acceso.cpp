#include "plataforma/armazon/acceso.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <mutex>
#include <set>

#include "comun/ascii.hpp"
#include "comun/url.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/origen.hpp"

namespace tirk::armazon {

namespace {

// 0 for a scheme without a default port.
std::uint32_t puerto_por_defecto(std::string_view esquema) {
    return tirk::puerto_por_defecto(esquema).value_or(0);
}

// The parts of an address that a remote pattern compares.
struct Partes {
    std::string esquema;  // lower case
    std::string host;     // lower case
    std::uint32_t puerto = 0;
    std::string ruta;
};

std::optional<Partes> partes_de(boost::urls::url_view u) {
    if (!u.has_authority()) return std::nullopt;
    Partes p;
    p.esquema = ascii::en_minusculas(u.scheme());
    p.host = ascii::en_minusculas(u.encoded_host());
    if (p.host.empty()) return std::nullopt;
    p.puerto = u.has_port() ? u.port_number() : puerto_por_defecto(p.esquema);
    p.ruta = std::string(u.encoded_path());
    if (p.ruta.empty()) p.ruta = "/";
    return p;
}

std::optional<Partes> partir(std::string_view direccion) {
    auto u = analizar_url(direccion);
    return u ? partes_de(*u) : std::nullopt;
}

// A remote pattern: an origin and a path glob. A pattern with a query or fragment is refused:
// they never take part in matching a page.
std::optional<Partes> partir_patron(std::string_view patron) {
    auto u = analizar_url(patron);
    if (!u || u->has_query() || u->has_fragment() || u->has_userinfo()) return std::nullopt;
    return partes_de(*u);
}

bool coinciden(const Partes& patron, const Partes& pagina) {
    return patron.esquema == pagina.esquema && patron.host == pagina.host &&
           patron.puerto == pagina.puerto && coincide_glob(patron.ruta, pagina.ruta);
}

// A page's address as a call sees it: views into the address as the shared reader gives it,
// which reads every address a browser writes, so no query of the service's page costs it its
// grants.
struct Vista {
    std::string_view esquema;
    std::string_view host;
    std::string_view ruta;
    std::uint32_t puerto = 0;
    bool local = false;
};

std::optional<Vista> ver(boost::urls::url_view u) {
    if (!u.has_authority()) return std::nullopt;
    Vista v;
    v.esquema = u.scheme();
    v.host = u.encoded_host();
    if (v.host.empty()) return std::nullopt;
    const bool puerto_escrito = u.has_port() && !u.port().empty();
    v.puerto =
        puerto_escrito ? u.port_number() : puerto_por_defecto(ascii::en_minusculas(v.esquema));
    v.ruta = u.encoded_path();
    if (v.ruta.empty()) v.ruta = "/";
    // Only the scheme serves the local pages here: an http(s) address on the local host name
    // would hand their grants to whatever listens on loopback. The host of a scheme the URL
    // standard does not know is opaque and keeps its case, so it must match byte for byte.
    v.local = ascii::iguales_sin_caso(v.esquema, kEsquemaLocal) && v.host == kHostLocal &&
              !u.has_port() && !u.has_userinfo();
    return v;
}

// A page calls many commands from one address: the parse of the last address seen on this
// thread is kept, so that a burst of calls parses it once.
const std::optional<Vista>& ver_con_memoria(std::string_view direccion) {
    struct Memoria {
        std::string direccion;
        std::optional<boost::urls::url> leida;
        std::optional<Vista> vista;
        bool lista = false;
    };
    thread_local Memoria m;
    if (!m.lista || m.direccion != direccion) {
        m.direccion.assign(direccion);
        m.vista.reset();
        m.leida.reset();
        if (auto leida = analizar_url(m.direccion)) {
            m.leida.emplace(std::move(*leida));
            m.vista = ver(*m.leida);  // views into the kept address
        }
        m.lista = true;
    }
    return m.vista;
}

// Whether a document's origin is its address's own: an opaque one ("null") or another's (a
// document that took over an address it was not served from) is nobody's page.
bool es_su_origen(std::string_view origen, const Vista& pagina) {
    auto leido = analizar_url(origen);
    if (!leido || leido->has_userinfo() || leido->has_query() || leido->has_fragment()) {
        return false;
    }
    const auto o = ver(*leido);
    if (!o || o->ruta != "/" || o->local != pagina.local || o->puerto != pagina.puerto ||
        !ascii::iguales_sin_caso(o->esquema, pagina.esquema)) {
        return false;
    }
    // The local scheme's host is opaque and matched byte for byte (ver), a web host in any case.
    return pagina.local || ascii::iguales_sin_caso(o->host, pagina.host);
}

bool coincide_vista(const Partes& patron, const Vista& pagina) {
    return patron.puerto == pagina.puerto &&
           ascii::iguales_sin_caso(patron.esquema, pagina.esquema) &&
           ascii::iguales_sin_caso(patron.host, pagina.host) &&
           coincide_glob(patron.ruta, pagina.ruta);
}

void separar_identificador(std::string_view id, std::string_view& manifiesto,
                           std::string_view& nombre) {
    auto corte = id.rfind(':');
    if (corte == std::string_view::npos) {
        manifiesto = kManifiestoApp;
        nombre = id;
    } else {
        manifiesto = id.substr(0, corte);
        nombre = id.substr(corte + 1);
    }
}

// Expands a permission or set identifier into its permissions, in order.
Hecho expandir(const Manifiestos& manifiestos, std::string_view id,
               std::set<std::string, std::less<>>& vistos, std::vector<const Permiso*>& salida) {
    // Only a cycle is cut: a permission reached twice grants twice, as each route to it is a
    // grant of its own.
    if (vistos.contains(id)) return {};
    struct EnCamino {
        std::set<std::string, std::less<>>& vistos;
        std::string id;
        ~EnCamino() { vistos.erase(id); }
    } en_camino{vistos, std::string(id)};
    vistos.emplace(id);
    std::string_view clave;
    std::string_view nombre;
    separar_identificador(id, clave, nombre);
    auto m = manifiestos.find(clave);
    if (m == manifiestos.end()) {
        return std::unexpected(
            fmt::format("Permission {} not found, expected one of the "
                        "permissions of the manifest {}",
                        id, clave));
    }
    if (auto p = m->second.permisos.find(nombre); p != m->second.permisos.end()) {
        salida.push_back(&p->second);
        return {};
    }
    if (auto c = m->second.conjuntos.find(nombre); c != m->second.conjuntos.end()) {
        for (const auto& hijo : c->second.permisos) {
            if (auto r = expandir(manifiestos, hijo, vistos, salida); !r) return r;
        }
        return {};
    }
    return std::unexpected(fmt::format("Permission {} not found", id));
}

Manifiesto manifiesto_simple(std::string clave,
                             std::vector<std::pair<std::string, std::string>> permisos,
                             std::vector<std::string> por_defecto) {
    Manifiesto m;
    m.clave = std::move(clave);
    for (auto& [id, comando] : permisos) {
        Permiso p;
        p.identificador = id;
        p.permitidos.push_back(std::move(comando));
        m.permisos.emplace(id, std::move(p));
    }
    ConjuntoPermisos c;
    c.identificador = "default";
    c.permisos = std::move(por_defecto);
    m.conjuntos.emplace("default", std::move(c));
    return m;
}

bool etiqueta_coincide(const Concesion& c, std::string_view ventana, std::string_view webview) {
    for (const auto& g : c.ventanas) {
        if (coincide_glob(g, ventana)) return true;
    }
    for (const auto& g : c.webviews) {
        if (coincide_glob(g, webview)) return true;
    }
    return false;
}

}  // namespace

std::string texto_no_permitido(std::string_view comando) {
    return fmt::format("Command {} not allowed by ACL", comando);
}

std::string texto_no_encontrado(std::string_view comando) {
    return fmt::format("Command {} not found", comando);
}

bool coincide_glob(std::string_view patron, std::string_view texto) {
    // Iterative matcher with one back-track point: linear in practice, no recursion.
    std::size_t p = 0, t = 0, estrella = std::string_view::npos, marca = 0;
    while (t < texto.size()) {
        // A "*" in the pattern is always the wildcard, even against a "*" in the text.
        if (p < patron.size() && patron[p] == '*') {
            estrella = p++;
            marca = t;
        } else if (p < patron.size() && (patron[p] == '?' || patron[p] == texto[t])) {
            ++p;
            ++t;
        } else if (estrella != std::string_view::npos) {
            p = estrella + 1;
            t = ++marca;
        } else {
            return false;
        }
    }
    while (p < patron.size() && patron[p] == '*') ++p;
    return p == patron.size();
}

bool coincide_patron_remoto(std::string_view patron, std::string_view direccion) {
    auto pp = partir_patron(patron);
    auto pd = partir(direccion);
    return pp && pd && coinciden(*pp, *pd);
}

bool es_direccion_local(std::string_view direccion) {
    auto u = analizar_url(direccion);
    if (!u) return false;
    auto v = ver(*u);
    return v && v->local;
}

bool es_about_vetada_arriba(std::string_view direccion) {
    constexpr std::string_view kAbout = "about:";
    if (direccion.size() < kAbout.size() ||
        !ascii::iguales_sin_caso(direccion.substr(0, kAbout.size()), kAbout)) {
        return false;
    }
    // One the reader refuses is no blank page either.
    auto u = analizar_url(direccion);
    return !u || u->encoded_path() != "blank";
}

bool muestra_pagina_local(const App& app, std::string_view etiqueta) {
    auto ventana = app.ventana(etiqueta);
    if (!ventana) return true;
    auto direccion = ventana->direccion();
    if (!direccion) return true;
    auto url = analizar_origen_url(*direccion);
    if (!url) return true;
    if (url->scheme() == kEsquemaLocal) return true;
    return url->has_authority() && url->encoded_host() == kNombreHostLocal;
}

Manifiestos manifiestos_core() {
    Manifiestos r;
    auto poner = [&r](Manifiesto m) { r.emplace(m.clave, std::move(m)); };
    poner(manifiesto_simple("core:event",
                            {{"allow-listen", std::string(kComandoEscuchar)},
                             {"allow-unlisten", std::string(kComandoDejarDeEscuchar)}},
                            {std::string(kPermisoEscuchar), std::string(kPermisoDejarDeEscuchar)}));
    poner(manifiesto_simple(
        "core:window",
        {{"allow-start-dragging", std::string(kComandoArrastrar)},
         {"allow-internal-toggle-maximize", std::string(kComandoAlternarMaximizado)}},
        {std::string(kPermisoAlternarMaximizado)}));
    for (const char* parte : {"path", "webview", "app", "image", "resources", "menu", "tray"}) {
        poner(manifiesto_simple(fmt::format("core:{}", parte), {}, {}));
    }
    Manifiesto core;
    core.clave = "core";
    ConjuntoPermisos por_defecto;
    por_defecto.identificador = "default";
    for (const char* parte :
         {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"}) {
        por_defecto.permisos.push_back(fmt::format("core:{}:default", parte));
    }
    core.conjuntos.emplace("default", std::move(por_defecto));
    poner(std::move(core));
    return r;
}

Capacidad Capacidad::crear(std::string id) {
    Capacidad c;
    c.identificador = std::move(id);
    return c;
}

Capacidad& Capacidad::con_remoto(std::string patron) {
    if (!remoto) remoto.emplace();
    remoto->push_back(std::move(patron));
    return *this;
}

Capacidad& Capacidad::con_ventana(std::string etiqueta) {
    ventanas.push_back(std::move(etiqueta));
    return *this;
}

Capacidad& Capacidad::con_webview(std::string etiqueta) {
    webviews.push_back(std::move(etiqueta));
    return *this;
}

Capacidad& Capacidad::con_permiso(std::string id) {
    permisos.push_back(std::move(id));
    return *this;
}

Capacidad& Capacidad::solo_remota() {
    local = false;
    return *this;
}

Hecho resolver_capacidad(const Manifiestos& manifiestos, const Capacidad& capacidad,
                         TablaConcesiones& concesiones, TablaConcesiones& negaciones) {
    std::vector<ContextoConcesion> contextos;
    if (capacidad.local) contextos.push_back({true, {}});
    if (capacidad.remoto) {
        for (const auto& patron : *capacidad.remoto) {
            if (!partir_patron(patron)) {
                return std::unexpected(
                    fmt::format("capability {}: remote address pattern {} is not valid",
                                capacidad.identificador, patron));
            }
            contextos.push_back({false, patron});
        }
    }
    std::vector<const Permiso*> permisos;
    std::set<std::string, std::less<>> vistos;
    for (const auto& id : capacidad.permisos) {
        if (auto r = expandir(manifiestos, id, vistos, permisos); !r) return r;
    }
    if (capacidad.plataformas &&
        std::ranges::find(*capacidad.plataformas, "linux") == capacidad.plataformas->end()) {
        return {};  // valid, but not for this platform
    }
    auto agregar = [&](TablaConcesiones& tabla, const std::string& comando) {
        auto& lista = tabla[comando];
        for (const auto& contexto : contextos) {
            lista.push_back(Concesion{contexto, capacidad.ventanas, capacidad.webviews,
                                      capacidad.identificador});
        }
    };
    for (const Permiso* p : permisos) {
        for (const auto& c : p->permitidos) agregar(concesiones, c);
        for (const auto& c : p->denegados) agregar(negaciones, c);
    }
    return {};
}

// ---- The engine -------------------------------------------------------------------------

struct ControlAcceso::Estado {
    TablaAcceso tabla;
    // Remote patterns parsed once; a call parses only its own address.
    std::map<std::string, Partes, std::less<>> patrones;

    void compilar(const TablaConcesiones& t) {
        for (const auto& [comando, lista] : t) {
            for (const auto& c : lista) {
                if (c.contexto.local || patrones.contains(c.contexto.patron)) continue;
                if (auto p = partir_patron(c.contexto.patron))
                    patrones.emplace(c.contexto.patron, *p);
            }
        }
    }
};

ControlAcceso::ControlAcceso(TablaAcceso tabla) : estado_(std::make_shared<Estado>()) {
    for (auto& [clave, m] : manifiestos_core()) tabla.manifiestos.try_emplace(clave, std::move(m));
    estado_->tabla = std::move(tabla);
    estado_->compilar(estado_->tabla.concesiones);
    estado_->compilar(estado_->tabla.negaciones);
}

ControlAcceso::ControlAcceso(ControlAcceso&& otro) noexcept {
    std::unique_lock bloqueo(otro.mutex_);
    estado_ = std::move(otro.estado_);
}

Hecho ControlAcceso::agregar(const Capacidad& capacidad) {
    std::unique_lock bloqueo(mutex_);
    if (!estado_) {
        estado_ = std::make_shared<Estado>();
        estado_->tabla.manifiestos = manifiestos_core();
    }
    TablaConcesiones nuevas;
    TablaConcesiones negadas;
    if (auto r = resolver_capacidad(estado_->tabla.manifiestos, capacidad, nuevas, negadas); !r) {
        return r;
    }
    auto mezclar = [](TablaConcesiones& destino, TablaConcesiones& origen) {
        for (auto& [comando, lista] : origen) {
            auto& d = destino[comando];
            std::ranges::move(lista, std::back_inserter(d));
        }
    };
    estado_->compilar(nuevas);
    estado_->compilar(negadas);
    mezclar(estado_->tabla.concesiones, nuevas);
    mezclar(estado_->tabla.negaciones, negadas);
    return {};
}

bool ControlAcceso::permitido(const Llamada& llamada) const {
    std::shared_lock bloqueo(mutex_);
    if (!estado_) return false;
    const auto& t = estado_->tabla;
    auto g = t.concesiones.find(llamada.comando);
    if (g == t.concesiones.end()) return false;
    const auto& pagina = ver_con_memoria(llamada.direccion);
    if (!pagina) return false;
    if (llamada.origen && !es_su_origen(*llamada.origen, *pagina)) return false;
    auto coincide = [&](const Concesion& c) {
        if (!etiqueta_coincide(c, llamada.ventana, llamada.webview)) return false;
        if (c.contexto.local) return pagina->local;
        if (pagina->local) return false;
        auto p = estado_->patrones.find(c.contexto.patron);
        return p != estado_->patrones.end() && coincide_vista(p->second, *pagina);
    };
    if (auto n = t.negaciones.find(llamada.comando); n != t.negaciones.end()) {
        if (std::ranges::any_of(n->second, coincide)) return false;
    }
    return std::ranges::any_of(g->second, coincide);
}

Hecho ControlAcceso::comprobar(const Llamada& llamada) const {
    if (permitido(llamada)) return {};
    return std::unexpected(texto_no_permitido(llamada.comando));
}

TablaAcceso ControlAcceso::copia() const {
    std::shared_lock bloqueo(mutex_);
    if (!estado_) return TablaAcceso{manifiestos_core(), {}, {}};
    return estado_->tabla;
}

}  // namespace tirk::armazon
