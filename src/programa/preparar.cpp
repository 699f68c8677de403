#include "programa/preparar.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "acceso/acceso.hpp"
#include "avisos/activador.hpp"
#include "bandeja/actualizador.hpp"
#include "bandeja/al_iniciar.hpp"
#include "bandeja/bandeja.hpp"
#include "comun/async.hpp"
#include "comun/idioma.hpp"
#include "comun/marca.hpp"
#include "comun/reloj.hpp"
#include "comun/url.hpp"
#include "contexto/capacidades.hpp"
#include "descargas/cliente_http.hpp"
#include "descargas/gestor.hpp"
#include "fallos/fallos.hpp"
#include "fallos/rastro_remoto.hpp"
#include "menus/barra_estado.hpp"
#include "menus/menu.hpp"
#include "nucleo/actualizacion_lista.hpp"
#include "nucleo/ajustes.hpp"
#include "nucleo/carga_estado.hpp"
#include "nucleo/menu_admin.hpp"
#include "nucleo/recuperar_estado.hpp"
#include "nucleo/vigilia.hpp"
#include "plataforma/armazon/registro.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "programa/cola_acciones.hpp"
#include "programa/enlaces.hpp"
#include "programa/ensamblaje.hpp"
#include "programa/modo_arranque.hpp"
#include "soltar/soltar.hpp"
#include "variante/variante.hpp"
#include "ventanas/ayudas_ventana.hpp"
#include "ventanas/ganchos.hpp"
#include "ventanas/preferencias.hpp"
#include "ventanas/principal.hpp"
#include "ventanas/recuperar.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivo = "tirk_lib";
constexpr auto kConexionHttp = std::chrono::seconds(20);

armazon::Hecho fallar(std::string texto) { return std::unexpected(std::move(texto)); }

// Steps 1 to 3: the log outputs, the process logger around them, and the plug-in.
armazon::Hecho preparar_registro(armazon::App& app, const PiezasPreparar& piezas) {
    armazon::AjustesRegistro ajustes;
    ajustes.nivel = armazon::NivelRegistro::Info;
    ajustes.nombre_archivo = app.info_paquete().nombre;
    auto complemento = piezas.complemento_registro ? piezas.complemento_registro(ajustes) : nullptr;
    auto salidas = piezas.abrir_registro ? piezas.abrir_registro(app, ajustes)
                                         : armazon::abrir_registro_archivo(app, ajustes);
    if (!salidas) return fallar(salidas.error());
    auto rastro = std::make_unique<RastroRemoto>(leer_dsn(), std::move(*salidas));
    if (auto r = log::instalar(std::move(rastro)); !r) return fallar(r.error());
    log::fijar_nivel_maximo(armazon::filtro_de(ajustes.nivel));
    if (complemento) {
        if (auto r = app.agregar_complemento(std::move(complemento)); !r) return r;
    }
    return {};
}

// Step 18: a build whose configuration is another variant's would store its files under
// another identifier and talk to another service.
armazon::Hecho comprobar_variante(const armazon::App& app) {
    const auto& config = app.configuracion();
    const auto& codigo = variante::actual();
    if (config.identificador == codigo.identificador && config.nombre_producto == kMarca) {
        return {};
    }
    log::error(kObjetivo,
               "variante incoherente: la config es {} ({}) y el código es {} ({}); construye con "
               "scripts/construir.sh",
               config.identificador, config.nombre_producto.value_or("sin nombre"),
               codigo.identificador, kMarca);
    return fallar(std::string(kVarianteIncoherente));
}

// Step 20: the page commands are granted to the service's origin per window.
armazon::Hecho agregar_capacidades(const armazon::App& app, std::string_view origen_web) {
    auto patron = contexto::patron_remoto(origen_web);
    if (!patron) return fallar(patron.error());
    for (const auto& capacidad : contexto::capacidades_en_ejecucion(*patron)) {
        if (auto r = app.agregar_capacidad(capacidad); !r) return r;
    }
    return {};
}

// Step 21: only the first link the process was started with counts.
std::optional<std::string> ruta_de_arranque(const armazon::App& app) {
    auto enlaces = app.complemento<armazon::EnlacesProfundos>();
    if (!enlaces) return std::nullopt;
    auto actuales = enlaces->actuales();
    if (!actuales) {
        log::warn(kObjetivo, "no se pudo leer el enlace de arranque: {}", actuales.error());
        return std::nullopt;
    }
    if (!*actuales || (*actuales)->empty()) return std::nullopt;
    return ruta_enlace_arranque((*actuales)->front());
}

// The native menu bar. The two flags the page sets on it start false, so the first bar has no
// administration entry and keeps the about entry native; the page's flags rebuild it later
// (reconstruir_menu). Its clicks go to the menu's handler.
armazon::Hecho preparar_menu(armazon::App& app, std::uint8_t idioma) {
    app.gestionar<MenuAdmin>();
    auto menu = construir_menu_nativo(app, idioma, false, false);
    if (!menu) return fallar(menu.error());
    if (auto r = app.fijar_menu(std::move(*menu)); !r) return r;
    app.al_evento_menu(manejar_evento_menu);
    return {};
}

void escuchar_enlaces(const armazon::App& app) {
    auto enlaces = app.complemento<armazon::EnlacesProfundos>();
    if (!enlaces) return;
    enlaces->al_abrir([debil = app.debil()](std::vector<std::string> direcciones) {
        if (auto a = debil.fuerte()) manejar_enlaces(*a, direcciones);
    });
}

}  // namespace

armazon::Hecho preparar_app(armazon::App& app, const PiezasPreparar& piezas) {
    if (auto r = preparar_registro(app, piezas); !r) return r;

    std::optional<Reanudar> reanudar;
    if (auto carpeta = app.carpeta_datos()) {
        (void)fijar_carpeta_de_fallos(*carpeta);
        lanzar_revision_fallos(ContextoFallos{*carpeta, leer_dsn()});
        reanudar = leer_reanudar(*carpeta, reloj().unix_ms());
    }

    app.gestionar<EstadoAjustes>(leer_ajustes(app));

    app.gestionar<ActualizacionLista>();
    app.gestionar<Vigilia>();
    app.gestionar<EstadoCarga>(reloj().monotono());
    app.gestionar<EstadoBarra>();

    cargar_cola_acciones(app);
    lanzar_vigia_acciones(app);

    app.gestionar<recuperar::Estado>(revisar_reinicio_por_fallo(app));

    // The HTTP library loads with the first download, not here.
    ClienteHttp cliente;
    cliente.conexion = kConexionHttp;
    app.gestionar<GestorDescargas>(std::move(cliente), piezas.ayudante_http);

    if (auto r = comprobar_variante(app); !r) return r;

    const std::string_view origen_web = variante::actual().origen_web;
    auto web = analizar_url(origen_web);
    if (!web) fallo_fatal("la web de la variante no es una URL válida");

    if (auto r = agregar_capacidades(app, origen_web); !r) return r;

    const bool por_aviso =
        piezas.argumentos ? lanzado_por_aviso(*piezas.argumentos) : lanzado_por_aviso();
    const ModoArranque modo = decidir_arranque(ruta_de_arranque(app), reanudar, por_aviso);

    if (auto r = registrar_servicios(app); !r) return r;
    // Every web window reads the program's hooks when it is built, some long after setup: a
    // setup that left them out stops here rather than at the first of those windows.
    (void)ganchos_programa(app);

    if (auto r = crear_ventana_principal(app, *web, modo.ruta, modo.visible, modo.foco); !r) {
        return r;
    }

    const std::uint8_t idioma = idioma_del_sistema();
    if (auto r = preparar_menu(app, idioma); !r) return r;
    aplicar_preferencias_ventana(app);

    preparar_al_iniciar(app, idioma);
    if (auto r = crear_bandeja(app, idioma); !r) return r;

    acceso::iniciar_acceso_rapido(app);
    soltar::iniciar_soltar(app);
    ejecutor_del_proceso().lanzar(
        [debil = app.debil()] { return recuperar::tarea_recuperar(debil); });
    const bool empaquetada = sistema::esta_empaquetada();
    if (!empaquetada) lanzar_tarea_actualizador(app, idioma);

    escuchar_enlaces(app);

    const std::string& identificador = app.configuracion().identificador;
    if (auto r =
            preparar_avisos(identificador, app, {traer_ventana_al_frente, navegar_en_principal});
        !r) {
        return r;
    }
    registrar_activador(identificador, identificador, empaquetada);
    return {};
}

}  // namespace tirk
