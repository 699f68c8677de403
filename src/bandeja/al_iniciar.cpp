#include "bandeja/al_iniciar.hpp"

#include <fmt/core.h>

#include <array>
#include <exception>
#include <utility>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comun/async.hpp"
#include "comun/fallo.hpp"
#include "comun/idioma.hpp"
#include "comun/log.hpp"
#include "comun/marca.hpp"
#include "contrato/errores.hpp"
#include "plataforma/armazon/complementos.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "plataforma/sistema/sistema.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivoRaiz = "tirk_lib";

constexpr std::array<std::string_view, 6> kTextosEstado = {
    "desactivado",
    "activado",
    "desactivado_por_persona",
    "bloqueado_por_politica",
    "activado_por_politica",
    "requiere_aprobacion",
};
constexpr std::array<std::string_view, 4> kTextosMecanismo = {"tarea_msix", "plugin_registro",
                                                              "launch_agent", "app_service"};

struct Pistas {
    std::string_view ajustes;
    std::string_view aprobacion;
    std::string_view organizacion;
};
constexpr std::array<Pistas, kNumeroIdiomas> kPistas = {{
    {"Actívala en Configuración › Aplicaciones › Inicio",
     "Apruébala en Ajustes del Sistema › General › Ítems de inicio", "La gestiona tu organización"},
    {"Turn it on in Settings › Apps › Startup",
     "Approve it in System Settings › General › Login Items", "Managed by your organization"},
    {"Ative em Configurações › Aplicativos › Inicialização",
     "Aprove em Ajustes do Sistema › Geral › Itens de Início", "Gerenciada pela sua organização"},
    {"Activez-la dans Paramètres › Applications › Démarrage",
     "Approuvez-la dans Réglages Système › Général › Ouverture", "Gérée par votre organisation"},
    {"In Einstellungen › Apps › Autostart aktivieren",
     "In Systemeinstellungen › Allgemein › Anmeldeobjekte erlauben",
     "Von deiner Organisation verwaltet"},
}};

// The name the plug-in writes the Run value under.
std::string nombre_entrada(const armazon::App& app) {
    return app.configuracion().nombre_producto.value_or(std::string(kMarca));
}

std::shared_ptr<sistema::Registro> registro_de(const armazon::App& app) {
    const auto& s = app.sistema();
    return s ? s->registro : nullptr;
}

template <class T>
std::shared_ptr<T> complemento_requerido(const armazon::App& app, std::string_view nombre) {
    auto c = app.complemento<T>();
    if (!c) fallo_fatal(fmt::format("falta el complemento «{}»", nombre));
    return c;
}

std::expected<std::shared_ptr<sistema::TareaInicio>, std::string> obtener_tarea_inicio(
    const armazon::App& app) {
    const auto& s = app.sistema();
    if (!s || !s->tareas_inicio)
        return std::unexpected(std::string("no startup task outside a store package"));
    return s->tareas_inicio->obtener(kIdTareaInicio);
}

}  // namespace

std::string_view texto_estado(EstadoAlIniciar estado) {
    const auto i = static_cast<std::size_t>(estado);
    return i < kTextosEstado.size() ? kTextosEstado[i] : kTextosEstado[0];
}

std::string_view texto_mecanismo(MecanismoInicio mecanismo) {
    const auto i = static_cast<std::size_t>(mecanismo);
    return i < kTextosMecanismo.size() ? kTextosMecanismo[i] : kTextosMecanismo[0];
}

// ---- Back ends --------------------------------------------------------------------------------

armazon::App MecanismoAlIniciar::app() const {
    auto app = app_.fuerte();
    if (!app) fallo_fatal("inicio de sesión: la aplicación ya terminó");
    return *app;
}

armazon::Hecho MecanismoAlIniciar::abrir_ajustes() const {
    return complemento_requerido<armazon::Abridor>(app(), "opener")
        ->abrir_direccion(std::string(kAjustesInicio));
}

ResEstado MecanismoRegistro::estado() const {
    using sistema::Raiz;
    const auto a = app();
    const auto registro = registro_de(a);
    if (!registro) return EstadoAlIniciar::desactivado;
    const auto nombre = nombre_entrada(a);
    const bool registrada =
        registro->tamano_valor(Raiz::UsuarioActual, sistema::kClaveRun, nombre).has_value();
    const auto aprobacion =
        registro->leer_binario(Raiz::UsuarioActual, sistema::kClaveAprobacionRun, nombre);
    // The machine's policy, then the user's: either forbids, even an entry not written yet.
    for (const auto raiz : {Raiz::Maquina, Raiz::UsuarioActual}) {
        const auto politica = registro->leer_numero(raiz, sistema::kClavePoliticaExplorer,
                                                    sistema::kValorPoliticaRun);
        if (politica && *politica != 0) return EstadoAlIniciar::bloqueado_por_politica;
    }
    if (!registrada) return EstadoAlIniciar::desactivado;
    if (aprobacion && !aprobacion->empty() && ((*aprobacion)[0] & 1U) != 0)
        return EstadoAlIniciar::desactivado_por_persona;
    return EstadoAlIniciar::activado;
}

ResEstado MecanismoRegistro::activar() const {
    if (auto r = complemento_requerido<armazon::AlIniciarSesion>(app(), "autostart")->activar(); !r)
        return std::unexpected(r.error());
    return estado();
}

ResEstado MecanismoRegistro::desactivar() const {
    if (auto r = complemento_requerido<armazon::AlIniciarSesion>(app(), "autostart")->desactivar();
        !r)
        return std::unexpected(r.error());
    return estado();
}

EstadoAlIniciar estado_de_tarea(std::int32_t estado) {
    switch (estado) {
        case 1:
            return EstadoAlIniciar::desactivado_por_persona;
        case 2:
            return EstadoAlIniciar::activado;
        case 3:
            return EstadoAlIniciar::bloqueado_por_politica;
        case 4:
            return EstadoAlIniciar::activado_por_politica;
        default:
            return EstadoAlIniciar::desactivado;
    }
}

ResEstado MecanismoTarea::estado() const {
    auto tarea = obtener_tarea_inicio(app());
    if (!tarea) return std::unexpected(tarea.error());
    auto e = (*tarea)->estado();
    if (!e) return std::unexpected(e.error());
    return estado_de_tarea(*e);
}

ResEstado MecanismoTarea::activar() const {
    auto tarea = obtener_tarea_inicio(app());
    if (!tarea) return std::unexpected(tarea.error());
    // The system decides: a task the user switched off stays off, without an error.
    auto e = (*tarea)->pedir_activar();
    if (!e) return std::unexpected(e.error());
    return estado_de_tarea(*e);
}

ResEstado MecanismoTarea::desactivar() const {
    auto tarea = obtener_tarea_inicio(app());
    if (!tarea) return std::unexpected(tarea.error());
    if (auto r = (*tarea)->desactivar(); !r) return std::unexpected(r.error());
    auto e = (*tarea)->estado();
    if (!e) return std::unexpected(e.error());
    return estado_de_tarea(*e);
}

std::unique_ptr<MecanismoAlIniciar> elegir_mecanismo_al_iniciar(const armazon::App& app) {
    if (sistema::esta_empaquetada()) return std::make_unique<MecanismoTarea>(app);
    return std::make_unique<MecanismoRegistro>(app);
}

// ---- Shared state -----------------------------------------------------------------------------

Compartido::Compartido(std::unique_ptr<MecanismoAlIniciar> m, std::uint8_t idioma)
    : mecanismo(std::move(m)), datos(DatosCompartido{std::nullopt, idioma}) {}

void preparar_al_iniciar(const armazon::App& app, std::uint8_t idioma) {
    app.gestionar<Compartido>(elegir_mecanismo_al_iniciar(app), idioma);
    // The desktop shows no menu-opening event to refresh on: the entry's changes stand for it.
    if (auto complemento = app.complemento<armazon::AlIniciarSesion>()) {
        complemento->al_cambiar([debil = app.debil()] {
            auto a = debil.fuerte();
            if (!a) return;
            if (auto* compartido = a->intentar_estado<Compartido>())
                refrescar_marca_al_iniciar(*compartido, std::nullopt);
        });
    }
}

// ---- Label, answer and refresh -----------------------------------------------------------------

std::string marca_al_iniciar(std::uint8_t idioma, EstadoAlIniciar estado) {
    const auto base = textos_bandeja(idioma).texto_al_iniciar;
    const auto& pistas = kPistas[idioma < kNumeroIdiomas ? idioma : kIdiomaEspanol];
    std::string_view pista;
    switch (estado) {
        case EstadoAlIniciar::desactivado_por_persona:
            pista = pistas.ajustes;
            break;
        case EstadoAlIniciar::requiere_aprobacion:
            pista = pistas.aprobacion;
            break;
        case EstadoAlIniciar::bloqueado_por_politica:
        case EstadoAlIniciar::activado_por_politica:
            pista = pistas.organizacion;
            break;
        default:
            return std::string(base);
    }
    return fmt::format("{} \u2014 {}", base, pista);
}

json::Valor estado_al_iniciar_json(MecanismoInicio mecanismo, EstadoAlIniciar estado) {
    return json::Valor{{"disponible", true},
                       {"estado", texto_estado(estado)},
                       {"mecanismo", texto_mecanismo(mecanismo)}};
}

void refrescar_marca_al_iniciar(Compartido& compartido, std::optional<EstadoAlIniciar> estado) {
    if (!compartido.mecanismo) return;
    if (!estado) {
        auto leido = compartido.mecanismo->estado();
        if (!leido) {
            log::warn(kObjetivoAlIniciar, "no se pudo leer «abrir al iniciar sesión»: {}",
                      leido.error());
            return;
        }
        estado = *leido;
    }
    std::optional<armazon::ElementoMenu> elemento;
    std::uint8_t idioma = 0;
    {
        auto datos = compartido.datos.bloquear();
        if (!datos || !(*datos)->elemento_bandeja) return;
        elemento = (*datos)->elemento_bandeja;
        idioma = (*datos)->idioma;
    }
    // Each request waits for the main thread: the lock is released by now.
    (void)elemento->fijar_marcado(marcado(*estado));
    (void)elemento->fijar_texto(marca_al_iniciar(idioma, *estado));
    (void)elemento->fijar_activo(!por_politica(*estado));
}

// ---- Commands ------------------------------------------------------------------------------

std::expected<json::Valor, std::string> cambiar_al_iniciar(const armazon::App& app,
                                                           std::optional<bool> quiere) {
    auto* compartido = app.intentar_estado<Compartido>();
    if (!compartido || !compartido->mecanismo) return json::Valor{{"disponible", false}};
    const auto& mecanismo = *compartido->mecanismo;
    auto fallido = [&](const std::string& error) -> std::expected<json::Valor, std::string> {
        log::warn(kObjetivoRaiz, "no se pudo cambiar «abrir al iniciar sesión» ({}): {}",
                  texto_mecanismo(mecanismo.mecanismo()), error);
        return std::unexpected(std::string(error_pagina::kNoSeCambio));
    };
    std::optional<EstadoAlIniciar> resultado;
    if (quiere) {
        auto leido = mecanismo.estado();
        if (!leido) return fallido(leido.error());
        const auto deseado = *quiere ? EstadoAlIniciar::activado : EstadoAlIniciar::desactivado;
        if (*leido == deseado) resultado = *leido;
    }
    if (!resultado) {
        auto leido = mecanismo.estado();
        if (!leido) return fallido(leido.error());
        switch (*leido) {
            case EstadoAlIniciar::desactivado:
                leido = mecanismo.activar();
                break;
            case EstadoAlIniciar::activado:
                leido = mecanismo.desactivar();
                break;
            case EstadoAlIniciar::desactivado_por_persona:
            case EstadoAlIniciar::requiere_aprobacion:
                if (auto r = mecanismo.abrir_ajustes(); !r) return fallido(r.error());
                break;
            default:
                break;
        }
        if (!leido) return fallido(leido.error());
        resultado = *leido;
    }
    refrescar_marca_al_iniciar(*compartido, resultado);
    return estado_al_iniciar_json(mecanismo.mecanismo(), *resultado);
}

namespace {

struct ArgsPulsar {
    std::optional<bool> quiere;
};
const Argumentos<ArgsPulsar> kArgsPulsar{{"quiere", &ArgsPulsar::quiere}};

}  // namespace

armazon::Hecho registrar_comandos_al_iniciar(const armazon::App& app) {
    auto hecho = registrar_comando(app, "tirk_al_iniciar_estado", [](armazon::Invocacion inv) {
        auto& respuesta = inv.respondedor();
        auto* compartido = inv.app().intentar_estado<Compartido>();
        if (!compartido || !compartido->mecanismo) {
            respuesta.resolver(json::Valor{{"disponible", false}});
            return;
        }
        const auto mecanismo = compartido->mecanismo->mecanismo();
        auto estado = compartido->mecanismo->estado();
        if (!estado) {
            log::warn(kObjetivoRaiz, "no se pudo leer «abrir al iniciar sesión»: {}",
                      estado.error());
            respuesta.rechazar(std::string(error_pagina::kNoSeLeyo));
            return;
        }
        respuesta.resolver(estado_al_iniciar_json(mecanismo, *estado));
    });
    if (!hecho) return hecho;
    return registrar_comando_asincrono(
        app, "tirk_al_iniciar_pulsar", [](armazon::Invocacion inv) -> boost::asio::awaitable<void> {
            auto args = kArgsPulsar.leer(inv);
            if (!args) co_return;
            const std::optional<bool> quiere = args->quiere;
            // The work holds the application by address: g++ 12 may destroy a temporary of an
            // awaiting expression twice, which must not release a reference it never took.
            const auto llamante = inv.app();
            std::expected<json::Valor, std::string> resultado;
            std::string fallo_tarea;
            try {
                resultado = co_await ejecutor_del_proceso().en_bloqueo(
                    [a = &llamante, q = quiere] { return cambiar_al_iniciar(*a, q); });
            } catch (const std::exception& e) {
                fallo_tarea = e.what();
            }
            if (!fallo_tarea.empty()) {
                inv.respondedor().rechazar(fallo_tarea);
            } else if (resultado) {
                inv.respondedor().resolver(std::move(*resultado));
            } else {
                inv.respondedor().rechazar(resultado.error());
            }
        });
}

}  // namespace tirk
