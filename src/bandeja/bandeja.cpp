#include "bandeja/bandeja.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "acceso/acceso.hpp"
#include "bandeja/al_iniciar.hpp"
#include "bandeja/medios.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/eventos.hpp"
#include "comandos/validadores.hpp"
#include "comun/async.hpp"
#include "comun/idioma.hpp"
#include "comun/log.hpp"
#include "comun/marca.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "ventanas/ayudas_ventana.hpp"
#include "ventanas/recuperar.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivoRecuperar = "tirk_lib::recuperar";
constexpr std::string_view kObjetivoSubidas = "tirk_lib::subidas";
constexpr std::string_view kObjetivoAccesoApp = "tirk_lib::acceso_app";
constexpr std::string_view kPrefijoAvatar = "acceso-menu:";

// The state the back end reports, 0 when there is no back end or it cannot answer.
EstadoAlIniciar estado_inicial(const Compartido* compartido) {
    if (!compartido || !compartido->mecanismo) return EstadoAlIniciar::desactivado;
    auto estado = compartido->mecanismo->estado();
    if (estado) return *estado;
    log::warn(kObjetivoBandeja, "no se pudo leer «abrir al iniciar sesión»: {}", estado.error());
    return EstadoAlIniciar::desactivado;
}

void recargar_ventana(const armazon::App& app) {
    traer_ventana_al_frente(app);
    auto ruta = recuperar::ruta_actual_principal(app);
    log::info(kObjetivoRecuperar, "ventana: recarga pedida desde la bandeja");
    if (auto r = recuperar::volver_al_arranque(app, ruta); !r) {
        log::warn(kObjetivoRecuperar, "ventana: la recarga a mano no navegó ({}); se recrea",
                  r.error());
        recuperar::lanzar_recreacion(app, std::move(ruta));
    }
}

// The tray's own switch: unlike the page's, a failure still shows a state and tells the pages.
void pulsar_al_iniciar(const armazon::App& app) {
    auto* compartido = app.intentar_estado<Compartido>();
    if (!compartido || !compartido->mecanismo) return;
    const auto& mecanismo = *compartido->mecanismo;
    auto estado = mecanismo.estado();
    if (estado) {
        switch (*estado) {
            case EstadoAlIniciar::desactivado:
                estado = mecanismo.activar();
                break;
            case EstadoAlIniciar::activado:
                estado = mecanismo.desactivar();
                break;
            case EstadoAlIniciar::desactivado_por_persona:
            case EstadoAlIniciar::requiere_aprobacion:
                if (auto r = mecanismo.abrir_ajustes(); !r) estado = std::unexpected(r.error());
                break;
            default:
                break;
        }
    }
    if (!estado) {
        log::warn(kObjetivoBandeja, "no se pudo cambiar «abrir al iniciar sesión»: {}",
                  estado.error());
        estado = mecanismo.estado();
    }
    refrescar_marca_al_iniciar(*compartido, estado.value_or(EstadoAlIniciar::desactivado));
    (void)emitir_a_todas(app, evento::kAlIniciar, nullptr);
}

void abrir_subidas(const armazon::App& app) {
    traer_ventana_al_frente(app);
    if (auto r = emitir_a_todas(app, evento::kMenu, carga::menu("abrir-subidas")); !r)
        log::warn(kObjetivoSubidas, "no se pudo abrir la bandeja de subidas: {}", r.error());
}

// "acceso-menu:{accion}:{org}:{canal}", the channel being everything after the third field's
// colon. Fewer than two colons after the prefix is not a choice of this form at all.
void elegir_en_avatar(const armazon::App& app, std::string_view resto) {
    const auto primero = resto.find(':');
    if (primero == std::string_view::npos) return;
    const auto segundo = resto.find(':', primero + 1);
    if (segundo == std::string_view::npos) return;
    const auto accion = resto.substr(0, primero);
    const auto org = resto.substr(primero + 1, segundo - primero - 1);
    const auto canal = resto.substr(segundo + 1);
    const bool conocida = accion == "abrir" || accion == "llamar" || accion == "quitar";
    if (!conocida || !formar_ruta_canal(org, canal)) {
        log::warn(kObjetivoAccesoApp, "acceso rápido: menú del avatar con forma inválida");
        return;
    }
    if (accion != "quitar") acceso::ocultar_panel(app);
    if (auto r = emitir_a_ventana(
            app, etiqueta::kPrincipal, evento::kAccesoMenu,
            carga::acceso_menu(std::string(accion), std::string(org), std::string(canal)));
        !r) {
        log::warn(kObjetivoAccesoApp, "acceso rápido: la ventana no recibió el menú del avatar: {}",
                  r.error());
    }
}

// The tray's own icon, else the windows' default one; without either the icon has no image.
std::optional<armazon::Imagen> imagen_bandeja(const armazon::App& app) {
    auto icono = app.decodificar_imagen(medios::icono_bandeja());
    if (icono) return std::move(*icono);
    log::warn(kObjetivoBandeja, "no se pudo cargar el icono de la bandeja: {}", icono.error());
    return app.icono_predeterminado().value_or(std::nullopt);
}

struct ArgsNoLeidos {
    std::int64_t total = 0;
};
const Argumentos<ArgsNoLeidos> kArgsNoLeidos{{"total", &ArgsNoLeidos::total}};

// Linux has no overlay on the task bar button: the window hands docks the count as well.
void comando_no_leidos(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsNoLeidos.leer(inv);
    if (!args) return;
    const std::int64_t total = args->total;
    if (total < 0) {
        respuesta.rechazar(std::string(error_pagina::kTotalNoValido));
        return;
    }
    const auto app = inv.app();
    auto principal = app.ventana(etiqueta::kPrincipal);
    if (!principal) {
        respuesta.rechazar(std::string(error_pagina::kSinVentana));
        return;
    }
    armazon::Hecho hecho;
    if (total == 0) {
        hecho = principal->fijar_icono_superpuesto(std::nullopt, 0);
    } else {
        const auto indice =
            static_cast<std::size_t>(std::min<std::int64_t>(total, medios::kInsignias)) - 1;
        auto imagen = app.decodificar_imagen(medios::insignia(indice));
        if (!imagen) {
            respuesta.rechazar(imagen.error());
            return;
        }
        hecho = principal->fijar_icono_superpuesto(std::move(*imagen), total);
    }
    if (!hecho) {
        respuesta.rechazar(hecho.error());
        return;
    }
    respuesta.resolver(nullptr);
}

constexpr std::size_t kMaximoTextoSubidas = 80;
constexpr std::uint32_t kMaximoActivas = 10'000;
constexpr std::uint32_t kMaximoPorcentaje = 100;

struct ArgsSubidas {
    std::uint32_t activas = 0;
    std::uint32_t porcentaje = 0;
    std::string texto;
};
const Argumentos<ArgsSubidas> kArgsSubidas{
    {"activas", &ArgsSubidas::activas},
    {"porcentaje", &ArgsSubidas::porcentaje},
    {"texto", &ArgsSubidas::texto},
};

void comando_subidas_estado(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsSubidas.leer(inv);
    if (!args) return;
    const std::uint32_t activas = args->activas;
    const std::uint32_t porcentaje = args->porcentaje;
    if (porcentaje > kMaximoPorcentaje) {
        respuesta.rechazar(std::string(error_pagina::kPorcentajeInvalido));
        return;
    }
    if (activas > kMaximoActivas) {
        respuesta.rechazar(std::string(error_pagina::kActivasInvalidas));
        return;
    }
    const auto limpio = limpiar_texto(args->texto, kMaximoTextoSubidas);
    if (activas > 0 && limpio.empty()) {
        respuesta.rechazar(std::string(error_pagina::kTextoVacio));
        return;
    }
    const auto app = inv.app();
    if (auto bandeja = app.bandeja_por_id(kIdBandeja)) {
        auto ayuda = activas == 0 ? std::string(kMarca) : std::string(kMarca) + " \u00b7 " + limpio;
        if (auto r = bandeja->fijar_tooltip(std::move(ayuda)); !r)
            log::warn(kObjetivoSubidas, "no se pudo poner el texto de ayuda de la bandeja: {}",
                      r.error());
    }
    auto* entrada = app.intentar_estado<EntradaSubidas>();
    if (!entrada) {
        respuesta.resolver(nullptr);
        return;
    }
    auto datos = entrada->datos.bloquear();
    if (!datos) {
        respuesta.rechazar(std::string(error_pagina::kBandejaBloqueada));
        return;
    }
    auto& d = **datos;
    armazon::Hecho hecho;
    if (activas > 0) {
        hecho = d.elemento->fijar_texto(limpio);
        if (hecho && !d.en_menu) {
            hecho = d.menu->insertar(*d.elemento, 1);
            if (hecho) d.en_menu = true;
        }
    } else if (d.en_menu) {
        hecho = d.menu->quitar(*d.elemento);
        if (hecho) d.en_menu = false;
    }
    if (!hecho) {
        respuesta.rechazar(hecho.error());
        return;
    }
    respuesta.resolver(nullptr);
}

}  // namespace

armazon::Hecho crear_bandeja(armazon::App& app, std::uint8_t idioma) {
    const auto textos = textos_bandeja(idioma);
    auto* compartido = app.intentar_estado<Compartido>();
    const bool con_mecanismo = compartido && compartido->mecanismo;
    const auto estado = estado_inicial(compartido);

    auto abrir = armazon::ElementoMenu::normal("abrir", textos.texto_abrir, true);
    auto al_iniciar = armazon::ElementoMenu::marcable(
        "al_iniciar", marca_al_iniciar(idioma, estado), !por_politica(estado), marcado(estado));
    if (compartido) {
        // A poisoned lock leaves the item unknown to later refreshes; the menu still shows it.
        if (auto datos = compartido->datos.bloquear()) (*datos)->elemento_bandeja = al_iniciar;
    }
    auto salir = armazon::ElementoMenu::normal("salir", textos.texto_salir, true);
    auto recargar =
        armazon::ElementoMenu::normal("recargar_ventana", std::string(textos.texto_recargar), true);
    auto actualizar = armazon::ElementoMenu::normal("actualizar", textos.texto_al_dia, false);
    auto separador = armazon::ElementoMenu::separador();
    auto separador_final = armazon::ElementoMenu::separador();

    std::vector<armazon::ElementoMenu> elementos = {abrir, recargar};
    if (con_mecanismo) {
        elementos.push_back(separador);
        elementos.push_back(al_iniciar);
    }
    if (!sistema::esta_empaquetada()) {
        if (!con_mecanismo) elementos.push_back(separador);
        app.gestionar(ElementoActualizar{actualizar});
        elementos.push_back(actualizar);
    }
    elementos.push_back(separador_final);
    elementos.push_back(salir);
    auto menu = armazon::Menu::con_elementos(std::move(elementos));
    if (!menu) return std::unexpected(menu.error());

    auto subidas = armazon::ElementoMenu::normal("subidas", std::string(kMarca), true);
    app.gestionar<EntradaSubidas>(DatosSubidas{*menu, subidas, false});

    armazon::ConstructorBandeja constructor{std::string(kIdBandeja)};
    constructor.tooltip(std::string(kMarca))
        .menu(*menu)
        .menu_con_clic_izquierdo(true)
        .al_evento_menu(manejar_menu_bandeja)
        .al_evento_icono(manejar_evento_icono_bandeja);
    if (auto imagen = imagen_bandeja(app)) constructor.icono(std::move(*imagen));
    auto bandeja = constructor.construir(app);
    if (!bandeja) return std::unexpected(bandeja.error());
    return {};
}

void manejar_menu_bandeja(armazon::App& app, const armazon::EventoMenu& evento) {
    const std::string_view id = evento.id;
    if (id == "abrir") {
        traer_ventana_al_frente(app);
    } else if (id == "recargar_ventana") {
        recargar_ventana(app);
    } else if (id == "al_iniciar") {
        pulsar_al_iniciar(app);
    } else if (id == "actualizar") {
        app.reiniciar();
    } else if (id == "salir") {
        app.salir(0);
    } else if (id == "subidas") {
        abrir_subidas(app);
    } else if (id.starts_with(kPrefijoAvatar)) {
        elegir_en_avatar(app, id.substr(kPrefijoAvatar.size()));
    } else if (!id.starts_with("tirk:") && !id.starts_with("app:")) {
        log::warn(kObjetivoBandeja, "menú desconocido: {}", id);
    }
}

void manejar_evento_icono_bandeja(armazon::App& app, const armazon::EventoBandeja& evento) {
    using armazon::TipoEventoBandeja;
    if (evento.tipo == TipoEventoBandeja::Clic && evento.boton == armazon::BotonRaton::Izquierdo &&
        evento.estado == armazon::EstadoBoton::Arriba) {
        if (acceso::acceso_rapido_activo(app))
            acceso::abrir_panel(app, std::nullopt, acceso::MotivoApertura::icono);
    } else if (evento.tipo == TipoEventoBandeja::Entrar) {
        if (auto* compartido = app.intentar_estado<Compartido>())
            refrescar_marca_al_iniciar(*compartido, std::nullopt);
    }
}

armazon::Hecho registrar_comandos_bandeja(const armazon::App& app) {
    const CuerpoNombrado cuerpos[] = {
        {"tirk_no_leidos", comando_no_leidos},
        {"tirk_subidas_estado", comando_subidas_estado},
    };
    return registrar_comandos(app, cuerpos);
}

}  // namespace tirk
