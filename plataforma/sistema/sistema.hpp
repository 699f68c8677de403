#pragma once

// The system facilities the program reaches through the application (App::sistema()), one
// object each. Known folders and UI languages live in the shared core (comun/); monitors and
// windows in the shell.

#include <filesystem>
#include <memory>

#include "plataforma/sistema/avisos.hpp"
#include "plataforma/sistema/caja_mensaje.hpp"
#include "plataforma/sistema/lista_saltos.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "plataforma/sistema/registro.hpp"
#include "plataforma/sistema/salida_audio.hpp"
#include "plataforma/sistema/sonda_webview.hpp"
#include "plataforma/sistema/tarea_inicio.hpp"
#include "plataforma/sistema/teclas.hpp"

namespace tirk::sistema {

struct Sistema {
    std::shared_ptr<Registro> registro;
    std::shared_ptr<IdentidadPaquete> paquete;
    std::shared_ptr<CajaMensaje> caja_mensaje;
    std::shared_ptr<Lanzador> lanzador;
    std::shared_ptr<SondaWebview> sonda_webview;
    std::shared_ptr<InyectorTeclas> teclas;
    // None until a back end provides one: toasts then fail with "avisos sin iniciar".
    std::shared_ptr<ServicioAvisos> avisos;
    // None: no toast activator, every toast's clicks go to its in-process handler.
    std::shared_ptr<ServidorActivacion> activacion;
    // None: the program keeps no jump list.
    std::shared_ptr<ListaSaltos> lista_saltos;
    // None: the watch of the audio output cannot start and answers "desconocido".
    std::shared_ptr<FuenteSalidaAudio> salida_audio;
    // None outside a store package.
    std::shared_ptr<TareasInicio> tareas_inicio;
};

// The Linux facilities that need no toolkit: the registry file (usually "registro.json" in
// the application data folder), no package, xdg-open, no key injector, the sound server's
// default output through its PulseAudio protocol. The message box and
// the runtime probe are left empty for the GTK back end to fill.
[[nodiscard]] Sistema sistema_linux(std::filesystem::path archivo_registro);

}  // namespace tirk::sistema
