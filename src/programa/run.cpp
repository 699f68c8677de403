#include "programa/run.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <utility>

#include "acceso/acceso.hpp"
#include "comandos/comandos.hpp"
#include "comun/async.hpp"
#include "comun/fallo.hpp"
#include "comun/idioma.hpp"
#include "comun/marca.hpp"
#include "fallos/fallos.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "programa/instancia.hpp"
#include "programa/preparar.hpp"
#include "programa/salida.hpp"

namespace tirk {

namespace {

constexpr std::array<std::string_view, 5> kTextosSinWebview = {
    "{marca} necesita Microsoft Edge WebView2, que no está instalado en este equipo.\n\n"
    "¿Abrir la página de descarga de Microsoft?",
    "{marca} needs Microsoft Edge WebView2, which isn't installed on this PC.\n\n"
    "Open Microsoft's download page?",
    "O {marca} precisa do Microsoft Edge WebView2, que não está instalado neste computador.\n\n"
    "Abrir a página de download da Microsoft?",
    "{marca} a besoin de Microsoft Edge WebView2, qui n'est pas installé sur ce PC.\n\n"
    "Ouvrir la page de téléchargement de Microsoft ?",
    "{marca} benötigt Microsoft Edge WebView2, das auf diesem PC nicht installiert ist.\n\n"
    "Die Downloadseite von Microsoft öffnen?",
};

// Step 3: without the runtime no window can ever show; the user is told and may fetch it.
bool hay_webview(const Plataforma& p) {
    if (!p.sistema || !p.sistema->sonda_webview) return true;
    if (p.sistema->sonda_webview->version()) return true;
    if (p.sistema->caja_mensaje) {
        const int respuesta = p.sistema->caja_mensaje->mostrar(
            texto_sin_webview(idioma_del_sistema()), std::string(kMarca),
            sistema::kEstiloSiNo | sistema::kEstiloAviso);
        if (respuesta == sistema::kRespuestaSi && p.sistema->lanzador) {
            (void)p.sistema->lanzador->abrir(std::string(kPaginaDescargaWebview));
        }
    }
    return false;
}

}  // namespace

armazon::Constructor constructor_con_complementos(
    armazon::FabricaComplementos& fabrica, std::shared_ptr<armazon::Actualizador> actualizador) {
    armazon::AjustesEstadoVentanas estado_ventanas;
    estado_ventanas.archivo = std::string(kArchivoEstadoVentanas);
    estado_ventanas.banderas = kBanderasEstadoVentanas;

    armazon::Constructor constructor;
    // The single instance first, so that a second launch hands over and ends before any
    // window or tray icon exists.
    constructor
        .complemento(fabrica.instancia_unica(
            [](armazon::App& app, std::vector<std::string> argumentos, std::string carpeta) {
                manejar_instancia_unica(app, argumentos, carpeta);
            }))
        .complemento(fabrica.enlaces_profundos())
        .complemento(fabrica.al_iniciar_sesion({}))
        .complemento(fabrica.abridor())
        .complemento(actualizador ? std::move(actualizador) : fabrica.actualizador())
        .complemento(fabrica.atajos_globales(acceso::al_pulsar_atajo))
        .complemento(fabrica.estado_ventanas(std::move(estado_ventanas)));
    return constructor;
}

std::string texto_sin_webview(std::uint8_t idioma) {
    return rellenar_plantilla(kTextosSinWebview[idioma < kTextosSinWebview.size() ? idioma : 0]);
}

int run(Plataforma p) {
    if (p.sistema) sistema::fijar_identidad_paquete(p.sistema->paquete);
    if (p.instalar_gancho) {
        p.instalar_gancho();
    } else {
        (void)instalar_gancho_panic(leer_dsn());
    }

    if (!hay_webview(p)) return 0;

    auto motor = p.crear_motor();
    auto constructor =
        constructor_con_complementos(motor->complementos(), std::move(p.actualizador));
    constructor.manejador_invocacion(despachar_comando_entrada)
        .preparar([piezas = std::move(p.preparar)](armazon::App& app) {
            return preparar_app(app, piezas);
        });
    if (p.sistema) constructor.sistema(p.sistema);
    if (p.carpetas) constructor.carpetas(*p.carpetas);

    auto contexto = p.construir_contexto
                        ? p.construir_contexto()
                        : contexto::contexto_en_hilo(contexto::activos_incrustados());
    if (!contexto) {
        if (contexto.error().tipo == contexto::FalloContexto::SinHilo) {
            fallo_fatal("unable to create thread with 8MiB stack");
        }
        // The hook has already reported the failure on the context's own thread.
        std::fputs("error: el contexto generado de la aplicación falló al crearse\n", stderr);
        return kCodigoFalloFatal;
    }

    auto app = constructor.construir(std::move(*contexto), std::move(motor));
    if (!app) fallo_fatal("error al arrancar Tirk: " + app.error());
    const int codigo = app->ejecutar(manejar_evento_ejecucion);
    // Work still running on the runtime may hold the application. It ends here, while this
    // thread holds the application too, so that the last hold (and with it the toolkit's
    // windows) goes on the thread the toolkit lives on, never on a worker at process end.
    ejecutor_del_proceso().detener();
    return codigo;
}

}  // namespace tirk
