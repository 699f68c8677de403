#include "programa/navegacion.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "avisos/acciones_aviso.hpp"
#include "comun/idioma.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "comun/url.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "descargas/descargas.hpp"
#include "menus/barra_estado.hpp"
#include "menus/menu.hpp"
#include "nucleo/carga_estado.hpp"
#include "nucleo/entregas.hpp"
#include "nucleo/menu_admin.hpp"
#include "nucleo/recuperar_estado.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/origen.hpp"
#include "ventanas/ayudas_ventana.hpp"
#include "ventanas/vidrio.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivo = "tirk_lib";

ClaseDestino por_esquema(boost::urls::url_view destino) {
    const std::string_view esquema = destino.scheme();
    if (esquema == "about") {
        return destino.encoded_path() == "blank" ? ClaseDestino::Dentro : ClaseDestino::Rechazado;
    }
    if (esquema == "http" || esquema == "https" || esquema == "mailto" || esquema == "tel") {
        return ClaseDestino::Fuera;
    }
    return ClaseDestino::Rechazado;
}

// The system's default handler for the address; the window stays where it is either way. Here
// and for the second window the page's own text goes on, never the parsed form, which escapes
// what a browser leaves as it is. Every address a page's navigation or new window hands over
// comes through here, bounded by the user's gestures (nucleo/entregas.hpp) whichever way the page
// asked. A refusal is only traced: a page that floods the window would flood the log as well.
void abrir_fuera(const armazon::App& app, const std::string& direccion,
                 const armazon::Gesto& gesto) {
    switch (entregas(app).juzgar(gesto, direccion, reloj().monotono())) {
        case Entregas::Juicio::va:
            break;
        case Entregas::Juicio::gastado:
        case Entregas::Juicio::sin_gesto:
            log::debug(kObjetivo, "no se abre fuera {}: sin gesto del usuario que la pida",
                       direccion_para_registro(direccion));
            return;
        case Entregas::Juicio::pronto:
        case Entregas::Juicio::repetida:
            log::debug(kObjetivo, "no se abre fuera {}: la página pide sin gesto del usuario",
                       direccion_para_registro(direccion));
            return;
    }
    auto abridor = app.complemento<armazon::Abridor>();
    armazon::Hecho hecho = abridor ? abridor->abrir_direccion(direccion)
                                   : std::unexpected(std::string("opener plugin not registered"));
    if (!hecho)
        log::warn(kObjetivo, "no se pudo abrir fuera {}: {}", direccion_para_registro(direccion),
                  hecho.error());
}

void titular(armazon::Ventana& ventana, const std::string& titulo) {
    if (auto r = ventana.fijar_titulo(titulo); !r) {
        log::warn(kObjetivo, "no se pudo titular la ventana: {}", r.error());
    }
}

// A second main-site window; it gets the same policy as the main window, so that neither its
// navigations nor the windows its pages open escape the filter.
void abrir_en_secundaria(const armazon::App& app, const boost::urls::url& permitida,
                         const std::string& destino) {
    if (auto ventana = app.ventana(etiqueta::kSecundaria)) {
        armazon::Hecho hecho = ventana->navegar(destino);
        if (hecho) hecho = ventana->mostrar();
        if (hecho) hecho = ventana->enfocar();
        if (!hecho) {
            log::warn(kObjetivo, "no se pudo reutilizar la ventana secundaria: {}", hecho.error());
        }
        return;
    }
    auto creada = armazon::ConstructorVentana(app, std::string(etiqueta::kSecundaria),
                                              armazon::DireccionExterna{destino})
                      .tamano_interior(1040, 760)
                      .tamano_minimo(720, 480)
                      .al_navegar(filtro_navegacion(app, permitida))
                      .al_ventana_nueva(filtro_ventana_nueva(app, permitida))
                      .al_cambiar_titulo(titular)
                      .al_descargar(gancho_descargas_sin_aviso(app))
                      .construir();
    if (!creada) log::warn(kObjetivo, "no se pudo abrir la ventana secundaria: {}", creada.error());
}

bool empieza_https(const std::string& direccion) {
    auto url = analizar_url(direccion);
    return url && url->scheme() == "https";
}

}  // namespace

armazon::AlNavegar filtro_navegacion(const armazon::App& app, boost::urls::url permitida) {
    return [debil = app.debil(), permitida = std::move(permitida)](const std::string& destino,
                                                                   const armazon::Gesto& gesto) {
        auto app_ = debil.fuerte();
        return app_ && manejar_navegacion(*app_, permitida, destino, gesto);
    };
}

armazon::AlVentanaNueva filtro_ventana_nueva(const armazon::App& app, boost::urls::url permitida) {
    return [debil = app.debil(), permitida = std::move(permitida)](const std::string& destino,
                                                                   const armazon::Gesto& gesto) {
        auto app_ = debil.fuerte();
        return app_ && manejar_ventana_nueva(*app_, permitida, destino, gesto);
    };
}

ClaseDestino clasificar_destino(boost::urls::url_view destino, boost::urls::url_view permitida) {
    if (armazon::es_direccion_local(destino.buffer())) return ClaseDestino::Dentro;
    if (mismo_origen(destino, permitida)) return ClaseDestino::Dentro;
    return por_esquema(destino);
}

bool manejar_navegacion(const armazon::App& app, const boost::urls::url& permitida,
                        const std::string& destino, const armazon::Gesto& gesto) {
    auto url = analizar_url(destino);
    const ClaseDestino clase = url ? clasificar_destino(*url, permitida) : ClaseDestino::Rechazado;
    switch (clase) {
        case ClaseDestino::Dentro:
            return true;
        case ClaseDestino::Fuera:
            abrir_fuera(app, destino, gesto);
            return false;
        case ClaseDestino::Rechazado:
            break;
    }
    log::warn(kObjetivo, "navegación rechazada: {}", direccion_para_registro(destino));
    return false;
}

bool manejar_ventana_nueva(const armazon::App& app, const boost::urls::url& permitida,
                           const std::string& destino, const armazon::Gesto& gesto) {
    auto url = analizar_url(destino);
    // A blank page is fine to navigate to, but a window of one is what a page opens to write
    // into it unseen.
    if (!url || url->scheme() == "about") {
        log::warn(kObjetivo, "ventana nueva rechazada: {}", direccion_para_registro(destino));
        return false;
    }
    switch (clasificar_destino(*url, permitida)) {
        case ClaseDestino::Rechazado:
            log::warn(kObjetivo, "ventana nueva rechazada: {}", direccion_para_registro(destino));
            break;
        case ClaseDestino::Fuera:
            abrir_fuera(app, destino, gesto);
            break;
        case ClaseDestino::Dentro:
            abrir_en_secundaria(app, permitida, destino);
            break;
    }
    return false;
}

void manejar_carga_pagina(armazon::Ventana& ventana, const armazon::CargaPagina& carga) {
    const armazon::App app = ventana.app();
    const bool iniciada = carga.fase == armazon::FaseCarga::Iniciada;

    if (auto* recuperar = app.intentar_estado<recuperar::Estado>()) {
        const std::uint64_t ahora = recuperar->ahora_ms();
        if (auto vigia = recuperar->vigia.bloquear()) {
            (*vigia)->ultimo_latido_ms = ahora;
            (*vigia)->en_carga = iniciada;
            (*vigia)->ping.reset();
        }
    }

    if (!iniciada) {
        if (auto principal = app.ventana(etiqueta::kPrincipal)) {
            aplicar_vidrio(app, *principal, "carga");
        }
        return;
    }

    // The start page (and any page not served over https) begins a new load; the service's
    // own navigations do not.
    if (!empieza_https(carga.direccion)) {
        if (auto* estado = app.intentar_estado<EstadoCarga>()) reiniciar_reloj_carga(*estado);
    }

    // The new page has received nothing yet. Only the in-memory delivery mark is cleared: the
    // saved «sending» mark stays, or the status toasts would be shown a second time.
    if (auto* cola = estado_cola_acciones(app)) {
        cola->web_lista.store(false);
        auto guardia = cola->cola.bloquear_aun_envenenado();
        for (Entrada& entrada : guardia->entradas) entrada.entregada = false;
    }

    if (auto* barra = app.intentar_estado<EstadoBarra>(); barra != nullptr && barra->barra_activa) {
        if (auto rev = barra->ultima_rev.bloquear()) (*rev)->reset();
    }

    if (auto* menu = app.intentar_estado<MenuAdmin>()) {
        bool reconstruir = false;
        bool admin = false;
        if (auto banderas = menu->banderas.bloquear(); banderas && (*banderas)->acerca) {
            (*banderas)->acerca = false;
            admin = (*banderas)->admin;
            reconstruir = true;
        }
        // The reason has been logged already.
        if (reconstruir) (void)reconstruir_menu(app, admin, false);
    }
}

std::expected<void, std::string> reconstruir_menu(const armazon::App& app, bool admin,
                                                  bool acerca) {
    const std::uint8_t idioma = idioma_del_sistema();
    auto menu = construir_menu_nativo(app, idioma, admin, acerca);
    if (!menu) {
        log::warn(kObjetivo, "no se pudo reconstruir el menú: {}", menu.error());
        return std::unexpected(std::string(error_pagina::kMenuNoConstruido));
    }
    if (auto r = app.fijar_menu(std::move(*menu)); !r) {
        log::warn(kObjetivo, "no se pudo poner el menú: {}", r.error());
        return std::unexpected(std::string(error_pagina::kMenuNoPuesto));
    }
    return {};
}

}  // namespace tirk
