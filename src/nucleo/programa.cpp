#include "nucleo/programa.hpp"

#include <utility>

#include "comun/carpetas.hpp"
#include "comun/fallo.hpp"
#include "contexto/icono.hpp"
#include "nucleo/ensamblaje.hpp"
#include "plataforma/gtk/autoarranque.hpp"
#include "plataforma/gtk/complementos_gtk.hpp"
#include "plataforma/gtk/gtk.hpp"
#include "variante/variante.hpp"

namespace tirk {

namespace {

// How a process ends when a fatal error unwinds its main thread.
constexpr int kCodigoFalloFatal = 101;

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
    s.registro = std::make_shared<gtk::RegistroAutoarranque>(std::move(s.registro),
                                                             std::string(identificador), "Tirk");
    s.caja_mensaje = std::make_shared<gtk::CajaMensajeGtk>();
    s.sonda_webview = std::make_shared<gtk::SondaWebviewGtk>();
    p.sistema = std::make_shared<sistema::Sistema>(std::move(s));

    gtk::OpcionesMotor opciones;
    opciones.argumentos = std::move(argumentos);
    opciones.nombre = "Tirk";
    opciones.icono = contexto::icono_ventana();
    if (auto locales = carpetas.datos_locales()) {
        opciones.carpeta_datos_web = *locales / identificador / "webview";
    }
    p.crear_motor = [opciones = std::move(opciones)] { return gtk::crear_motor(opciones); };

    ensamblar(p);
    p.vecinos.complemento_registro = [](armazon::AjustesRegistro ajustes) {
        return std::static_pointer_cast<armazon::ComplementoRegistro>(
            std::make_shared<gtk::RegistroGtk>(std::move(ajustes)));
    };
    return p;
}

int run(int argc, char** argv) {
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
