#include "programa/programa.hpp"

#include <malloc.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

#include "bandeja/complemento_actualizador.hpp"
#include "comun/archivo.hpp"
#include "comun/carpetas.hpp"
#include "comun/entorno.hpp"
#include "comun/fallo.hpp"
#include "comun/log.hpp"
#include "comun/marca.hpp"
#include "contexto/activos.hpp"
#include "contexto/icono.hpp"
#include "descargas/descargas_gestor.hpp"
#include "plataforma/gtk/autoarranque.hpp"
#include "plataforma/gtk/avisos_gtk.hpp"
#include "plataforma/gtk/complementos_gtk.hpp"
#include "plataforma/gtk/gtk.hpp"
#include "plataforma/gtk/icono_avisos.hpp"
#include "variante/variante.hpp"

// The transfer process's executable, put in by the assembler.
extern "C" const std::uint8_t tirk_ayudante_transferir[];
extern "C" const std::uint8_t tirk_ayudante_transferir_fin[];

namespace tirk {

namespace {

// The transfer process, carried inside this executable (see src/programa/CMakeLists.txt) and
// put where it can run each time a transfer asks for it, so that a runtime folder emptied
// meanwhile is filled again. None when that fails: the transfer then runs in this process.
std::filesystem::path ayudante_transferencias() {
    constexpr std::string_view kNombre = "tirk-transferir";
    auto carpeta = plataforma::poner_codigo_privado(
        {tirk_ayudante_transferir, tirk_ayudante_transferir_fin}, kNombre, kNombre, true);
    if (!carpeta) {
        log::warn(kObjetivoDescargasGestor, "no se pudo poner el proceso de las transferencias: {}",
                  carpeta.error());
        return {};
    }
    return *carpeta / kNombre;
}

}  // namespace

Plataforma plataforma_real(std::vector<std::string> argumentos) {
    const auto& carpetas = plataforma::carpetas();
    const std::string_view identificador = variante::actual().identificador;

    Plataforma p;
    p.carpetas = armazon::CarpetasBase{carpetas.datos_itinerantes(), carpetas.datos_locales()};

    // The registry's values live in the data folder; without one they last for this run only.
    sistema::Sistema s;
    if (auto datos = plataforma::carpeta_datos_app(identificador)) {
        s = sistema::sistema_linux(*datos / "registro.json");
    } else {
        s = sistema::sistema_linux({});
        s.registro = std::make_shared<sistema::RegistroMemoria>();
    }
    // Start at login lives in the desktop's autostart folder, not in the registry file.
    s.registro = std::make_shared<gtk::RegistroAutoarranque>(
        std::move(s.registro), std::string(identificador), std::string(kMarca));
    s.caja_mensaje = std::make_shared<gtk::CajaMensajeGtk>();
    s.sonda_webview = std::make_shared<gtk::SondaWebviewGtk>();
    // Toasts name the icon the desktop entry names (its Icon key) once the install step has put
    // it in the theme; until then, the program's own artwork from a file in its data folder.
    const auto carpeta_datos = plataforma::carpeta_datos_app(identificador);
    auto avisos = std::make_shared<gtk::ServicioAvisosDBus>(
        gtk::icono_para_avisos("tirk", &contexto::icono_png, gtk::carpetas_de_temas(),
                               carpeta_datos.value_or(std::filesystem::path())));
    s.activacion = std::make_shared<gtk::ServidorActivacionDBus>(*avisos);
    s.avisos = std::move(avisos);
    // The jump list lives in the entry the install step puts in the user's applications folder.
    std::error_code sin_programa;
    const auto ejecutable = std::filesystem::read_symlink("/proc/self/exe", sin_programa);
    if (auto locales = carpetas.datos_locales(); locales && !sin_programa) {
        s.lista_saltos = std::make_shared<gtk::ListaSaltosGtk>(
            *locales / "applications" / (std::string(identificador) + ".desktop"), ejecutable,
            *locales / std::string(identificador) / "bin");
    }
    p.sistema = std::make_shared<sistema::Sistema>(std::move(s));

    gtk::OpcionesMotor opciones;
    opciones.argumentos = std::move(argumentos);
    opciones.nombre = std::string(kMarca);
    opciones.icono = contexto::icono_ventana();
    opciones.icono_grande = contexto::icono_png();
    opciones.identificador = identificador;
    if (auto locales = carpetas.datos_locales()) {
        opciones.carpeta_datos_web = *locales / identificador / "webview";
    }
    p.crear_motor = [opciones = std::move(opciones)] { return gtk::crear_motor(opciones); };

    // Read now: once an update replaces the file, the process's link names the old image.
    actualizador::OpcionesActualizador actualizacion;
    if (!sin_programa) actualizacion.ejecutable = ejecutable;
    // The end-to-end build's updates come from a loopback server whose authority the test
    // makes; no other build trusts anything but the system's.
    if (variante::actual().ganchos_prueba) {
        if (auto ca = plataforma::entorno_del_proceso()("TIRK_PRUEBA_CA_ACTUALIZADOR")) {
            actualizacion.certificados_ca = *ca;
        }
    }
    // Transfers run in a short-lived process of their own: the HTTP and TLS libraries, and what
    // setting them up allocates, then never stay in this one after the first update check.
    actualizacion.ayudante_http = ayudante_transferencias;
    p.preparar.ayudante_http = ayudante_transferencias;
    p.actualizador =
        std::make_shared<actualizador::ComplementoActualizador>(std::move(actualizacion));
    p.preparar.complemento_registro = [](armazon::AjustesRegistro ajustes) {
        return std::static_pointer_cast<armazon::ComplementoRegistro>(
            std::make_shared<gtk::RegistroGtk>(std::move(ajustes)));
    };
    return p;
}

int run(int argc, char** argv) {
    // glibc gives each thread that allocates an arena of its own, up to eight per core, and
    // keeps what each one ever held. Nearly all of this process's work runs on the main thread;
    // the rest (GLib's, WebKit's and the runtime's workers) allocates little and seldom at the
    // same time, so two arenas serve it and the idle ones' pages no longer count against it.
    (void)mallopt(M_ARENA_MAX, 2);
    std::vector<std::string> argumentos;
    for (int i = 0; i < argc; ++i) argumentos.emplace_back(argv[i]);
    int codigo = 0;
    // A fatal error on the main thread (a failed setup) has been through the hook; the process
    // then ends as a failed program does.
    if (!contener_fallo([&] { codigo = run(plataforma_real(std::move(argumentos))); })) {
        return kCodigoFalloFatal;
    }
    return codigo;
}

}  // namespace tirk
