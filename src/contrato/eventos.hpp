#pragma once

// Every event the native side sends to the pages: its name, its payload's form and the warning
// its sender logs when it cannot be delivered. Payloads are a JSON object or null; objects are
// written with their members in ascending key order. The senders themselves are
// comandos/eventos.hpp; events that no native code sends yet are named only by the pages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/json.hpp"

namespace tirk {

namespace evento {

// To one window.
inline constexpr std::string_view kNavegar = "tirk:navegar";                   // "principal"
inline constexpr std::string_view kPing = "tirk:ping";                         // "principal"
inline constexpr std::string_view kSala = "tirk:sala";                         // "principal" / room
inline constexpr std::string_view kLlamada = "tirk:llamada";                   // "principal"
inline constexpr std::string_view kAccesoOculto = "tirk:acceso-oculto";        // panel
inline constexpr std::string_view kAccesoAbrir = "tirk:acceso-abrir";          // panel
inline constexpr std::string_view kAccesoRefrescar = "tirk:acceso-refrescar";  // "principal"
inline constexpr std::string_view kAccesoEstado = "tirk:acceso-estado";        // panel
inline constexpr std::string_view kAccesoReordenar = "tirk:acceso-reordenar";  // "principal"
inline constexpr std::string_view kAccesoFijar = "tirk:acceso-fijar";          // "principal"
inline constexpr std::string_view kAbrirAjustes = "tirk:abrir-ajustes";        // "principal"
inline constexpr std::string_view kMenu = "tirk:menu";                         // "principal"
inline constexpr std::string_view kAvisoAccion = "tirk:aviso-accion";          // "principal"
inline constexpr std::string_view kAccesoMenu = "tirk:acceso-menu";            // "principal"
inline constexpr std::string_view kVisorCerrado = "tirk:visor-cerrado";        // panel
inline constexpr std::string_view kArrastreFallo = "tirk:arrastre-fallo";  // the offering window

// To every window.
inline constexpr std::string_view kMaximizada = "tirk:maximizada";
inline constexpr std::string_view kEnfoque = "tirk:enfoque";
inline constexpr std::string_view kTransparencia = "tirk:transparencia";
inline constexpr std::string_view kVidrio = "tirk:vidrio";
inline constexpr std::string_view kSalidaAudio = "tirk:salida-audio";
inline constexpr std::string_view kDescargas = "tirk:descargas";
inline constexpr std::string_view kAlIniciar = "tirk:al-iniciar";

// DOM events raised by script inside the main window's page.
inline constexpr std::string_view kNubeVuelta = "tirk:nube-vuelta";
inline constexpr std::string_view kNubeSeleccion = "tirk:nube-seleccion";

}  // namespace evento

// Payloads. Events not listed here carry null ("tirk:acceso-refrescar", "tirk:acceso-oculto",
// "tirk:acceso-estado", "tirk:visor-cerrado", "tirk:al-iniciar"), relay a page's object
// unchanged ("tirk:sala", "tirk:llamada"), or carry a record of their own subsystem (the
// notification action, written member by member).
namespace carga {
[[nodiscard]] json::Valor navegar(std::string ruta);  // {"ruta"}
[[nodiscard]] json::Valor ping();                     // {}
[[nodiscard]] json::Valor sala_cerrada();             // "tirk:sala" {"tipo": "cerrada"}
// "tirk:acceso-abrir" {"id": text|null}
[[nodiscard]] json::Valor acceso_abrir(std::optional<std::string> id);
// "tirk:acceso-fijar" {"canal", "fijar", "org"}
[[nodiscard]] json::Valor acceso_fijar(std::string org, std::string canal, bool fijar);
// "tirk:acceso-reordenar" {"ids"}
[[nodiscard]] json::Valor acceso_reordenar(std::vector<std::string> ids);
// "tirk:abrir-ajustes" {"seccion": "acceso-rapido"}
[[nodiscard]] json::Valor abrir_ajustes();
// "tirk:acceso-menu" {"accion", "canal", "org"}
[[nodiscard]] json::Valor acceso_menu(std::string accion, std::string org, std::string canal);
[[nodiscard]] json::Valor menu(std::string accion);  // "tirk:menu" {"accion"}
// "tirk:arrastre-fallo" {"motivo", "nombre"}
[[nodiscard]] json::Valor arrastre_fallo(std::string nombre, std::string motivo);
[[nodiscard]] json::Valor maximizada(bool maximizada);
[[nodiscard]] json::Valor enfoque(bool visible);
[[nodiscard]] json::Valor transparencia(bool reducida);
// {"activo", "intensidad", "material": null, "tipo"}
[[nodiscard]] json::Valor vidrio(bool activo, std::uint8_t intensidad, std::string_view tipo);
// "tirk:descargas" {"lista": the entries in list order, "nueva": the id just added or null}
[[nodiscard]] json::Valor descargas(json::Valor lista, std::optional<std::string> nueva);
[[nodiscard]] json::Valor salida_audio(std::string_view tipo);  // "tirk:salida-audio" {"tipo"}
// Detail objects of the DOM events.
[[nodiscard]] json::Valor nube_vuelta_ticket(std::string proveedor, std::string ticket);
[[nodiscard]] json::Valor nube_vuelta_error(std::string proveedor, std::string error);
[[nodiscard]] json::Valor nube_seleccion(std::string_view estado, std::string ref);
}  // namespace carga

// What a sender logs, as a warning, when its event cannot be delivered: the text, ": " and the
// error. Two carry data and are built by the functions below.
namespace aviso_evento {
inline constexpr std::string_view kPing = "ventana: no se pudo preguntar a la web";
inline constexpr std::string_view kMaximizada = "no se pudo avisar el maximizado";
inline constexpr std::string_view kEnfoque = "no se pudo avisar el enfoque";
inline constexpr std::string_view kTransparencia = "no se pudo avisar la transparencia";
inline constexpr std::string_view kVidrio = "no se pudo avisar el cambio de vidrio";
inline constexpr std::string_view kSalidaAudio = "salida de audio: no se pudo avisar a la web";
inline constexpr std::string_view kDescargas = "no se pudo difundir la lista de descargas";
inline constexpr std::string_view kSalaCerrada =
    "no se pudo avisar a la principal del cierre de la ventana de la sala";
inline constexpr std::string_view kAccesoOculto = "acceso rápido: el panel no supo que se ocultó";
inline constexpr std::string_view kNubeVuelta = "no se pudo llevar la vuelta de la nube a la web";
inline constexpr std::string_view kNubeSeleccion =
    "no se pudo llevar la vuelta del selector de la nube a la web";
// "no se pudo pedir navegar a {the route's first segment}"
[[nodiscard]] std::string navegar(std::string_view ruta);
// "no se pudo mandar «{id}» a la web"
[[nodiscard]] std::string menu(std::string_view id);

// Logged before a DOM event is raised, when nobody can receive it.
inline constexpr std::string_view kNubeSinWeb =
    "vuelta de la nube sin la web cargada: nadie la espera";
inline constexpr std::string_view kSeleccionSinWeb =
    "vuelta del selector de la nube sin la web cargada: nadie la espera";
inline constexpr std::string_view kNubeSinVentana = "vuelta de la nube sin ventana";
inline constexpr std::string_view kSeleccionSinVentana =
    "vuelta del selector de la nube sin ventana";
}  // namespace aviso_evento

// The script that raises a DOM event with its detail in the page:
// window.dispatchEvent(new CustomEvent("tirk:nube-vuelta", { detail: {...} }));
[[nodiscard]] std::string script_evento_dom(std::string_view nombre, const json::Valor& detalle);

}  // namespace tirk
