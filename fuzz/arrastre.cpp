// The delivery of a drag-out promise, "tirk_arrastre_bytes", with any headers and body, from the
// panel's page on the headless back end. One promise is pending under the clave "clave" with a
// folder of the run's own: a call is answered once; a page-reported failure answers its reason
// cut to 40 characters; a file is written only for a raw body of the promised size, holds that
// body, and no temporary file is left; the promise stays pending.
//
// Input: byte 0 bit 7 makes the body JSON arguments rather than raw bytes (the headers count
// with either); its low six bits plus one are the promised size. The rest is "name:value" header
// lines, a NUL, then the body.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comandos/comandos.hpp"
#include "comun/reloj.hpp"
#include "comun/utf8.hpp"
#include "contrato/etiquetas.hpp"
#include "fuzz/apoyo.hpp"
#include "fuzz/cabeceras.hpp"
#include "menus/comandos_menus.hpp"
#include "menus/visor.hpp"
#include "plataforma/armazon/acceso.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/memoria/motor.hpp"
#include "plataforma/memoria/sistema.hpp"
#include "soltar/promesa_archivo.hpp"

namespace {

using namespace tirk;

constexpr std::string_view kClave = "clave";

struct Programa {
    std::shared_ptr<memoria::Motor> motor;
    std::optional<armazon::App> app;
    memoria::SistemaMemoria sistema;
};

// The command granted to the panel's local page, as setup grants it to the service's page.
armazon::TablaAcceso acceso_del_panel() {
    armazon::TablaAcceso t;
    t.manifiestos = armazon::manifiestos_core();
    armazon::Manifiesto m;
    m.clave = std::string(armazon::kManifiestoApp);
    armazon::Permiso permiso{"allow-tirk-arrastre-bytes", "", {"tirk_arrastre_bytes"}, {}};
    m.permisos.emplace(permiso.identificador, std::move(permiso));
    t.manifiestos.emplace(m.clave, std::move(m));
    auto cap = armazon::Capacidad::crear("panel")
                   .con_ventana(std::string(etiqueta::kPanel))
                   .con_permiso("allow-tirk-arrastre-bytes");
    fuzz::exigir(
        armazon::resolver_capacidad(t.manifiestos, cap, t.concesiones, t.negaciones).has_value(),
        "la concesión se resuelve");
    return t;
}

// Once per process: the application with the viewer's state, its commands and the panel.
Programa& programa() {
    static Programa p = [] {
        fuzz::preparar();
        fijar_reloj(std::make_shared<RelojManual>());
        Programa r;
        r.motor = std::make_shared<memoria::Motor>();
        auto app = armazon::Constructor()
                       .manejador_invocacion(despachar_comando_entrada)
                       .sistema(r.sistema.sistema())
                       .construir(armazon::Contexto{{"chat.tirk.fuzz", "Tirk", "0.42.0"},
                                                    {"tirk", "0.42.0"},
                                                    acceso_del_panel(),
                                                    nullptr},
                                  r.motor);
        fuzz::exigir(app.has_value(), "el programa se construye");
        r.app = *app;
        r.app->gestionar<EstadoVisor>();
        // The drag-out commands read none of the panel's services; there is no panel to reach.
        ServiciosMenus servicios;
        servicios.retener_panel = [](const armazon::App&, bool) {};
        servicios.emitir_al_panel = [](const armazon::App&, std::string_view) {
            return armazon::Hecho{};
        };
        servicios.archivo_soltado_json = [](const ArchivoSoltado&) { return json::Valor(); };
        servicios.rechazados_json = [](const std::vector<ArchivoRechazado>&) {
            return json::Valor();
        };
        fuzz::exigir(registrar_comandos_visor(*r.app, std::move(servicios)).has_value(),
                     "los comandos se registran");
        r.app->preparar_ejecucion([](armazon::App&, const armazon::EventoEjecucion&) {});
        r.motor->arrancar();
        fuzz::exigir(armazon::ConstructorVentana(*r.app, std::string(etiqueta::kPanel),
                                                 armazon::PaginaLocal{"barra.html"})
                         .construir()
                         .has_value(),
                     "el panel se construye");
        // The grants let the panel's page reach the command.
        auto prueba = r.motor->jugar_invocacion(etiqueta::kPanel, "tirk_arrastre_bytes",
                                                armazon::CuerpoCrudo{});
        fuzz::exigir(prueba.error() == "sin_clave", "el panel llega al comando");
        return r;
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    if (tamano < 1) return 0;
    auto& p = programa();
    const auto& carpeta = fuzz::carpeta();
    const std::uint64_t prometido = (datos[0] & 0x3F) + 1u;
    {
        auto promesas = p.app->estado<EstadoVisor>().promesas.bloquear_aun_envenenado();
        promesas->clear();
        PromesaArrastre promesa;
        promesa.ofrecido.tamano = prometido;
        promesa.nombre_archivo = "nota.txt";
        promesa.ventana_origen = std::string(etiqueta::kPanel);
        promesa.carpeta = carpeta;
        promesas->emplace(std::string(kClave), std::move(promesa));
    }
    const auto resto = fuzz::como_texto(datos + 1, tamano - 1);
    const bool json = (datos[0] & 0x80) != 0;
    auto [cabeceras, cuerpo] = fuzz::con_cabeceras(resto);
    armazon::Carga carga = fuzz::como_carga(cuerpo, json);
    const auto clave = soltar::cabecera_visible(cabeceras, "x-tirk-clave");
    const auto error = soltar::cabecera_visible(cabeceras, "x-tirk-error");
    const auto* crudo = std::get_if<armazon::CuerpoCrudo>(&carga);
    const bool cuerpo_justo = crudo != nullptr && crudo->bytes.size() == prometido;

    auto llamado = p.motor->jugar_invocacion(etiqueta::kPanel, "tirk_arrastre_bytes", carga,
                                             std::nullopt, cabeceras);
    p.motor->vaciar();
    fuzz::exigir(llamado.respuestas() == 1, "la llamada se contesta una vez");
    if (!clave) {
        fuzz::exigir(llamado.error() == "sin_clave", "sin clave usable es sin_clave");
    } else if (*clave == kClave && error) {
        fuzz::exigir(llamado.error() == tomar_caracteres(*error, 40),
                     "el fallo de la página se contesta con su motivo");
    } else if (json && !error) {
        fuzz::exigir(llamado.error() == "forma_invalida",
                     "sin motivo, unos argumentos JSON no son un cuerpo");
    }
    std::size_t archivos = 0;
    for (const auto& e : std::filesystem::directory_iterator(carpeta)) {
        fuzz::exigir(!e.path().filename().string().starts_with(".tirk-"),
                     "no queda ningún temporal");
        fuzz::exigir(std::filesystem::file_size(e.path()) == prometido,
                     "el archivo tiene el tamaño prometido");
        ++archivos;
    }
    fuzz::exigir(llamado.exito() == (archivos == 1), "solo un éxito escribe un archivo");
    if (llamado.exito()) {
        fuzz::exigir(clave == kClave && !error && cuerpo_justo,
                     "solo se escribe un cuerpo crudo del tamaño prometido");
    }
    fuzz::exigir(p.app->estado<EstadoVisor>().promesas.bloquear_aun_envenenado()->size() == 1,
                 "la promesa sigue pendiente");
    for (const auto& e : std::filesystem::directory_iterator(carpeta)) {
        std::filesystem::remove(e.path());
    }
    return 0;
}
