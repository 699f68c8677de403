#pragma once

// Names the shell fixes once and the local pages rely on. The local origin is a custom scheme
// of ours (never "tirk", which belongs to deep links) on the host "localhost", and nothing else
// serves the local pages: an http(s) address, on whatever host, is a page from the network.

#include <string_view>

namespace tirk::armazon {

class App;

inline constexpr std::string_view kEsquemaLocal = "armazon";
inline constexpr std::string_view kHostLocal = "localhost";
// A host name that still marks a window as showing a start page rather than the service's
// (muestra_pagina_local, the start page's paint signal); no grant and no navigation hangs on it.
inline constexpr std::string_view kNombreHostLocal = "armazon.localhost";
inline constexpr std::string_view kOrigenLocal = "armazon://localhost";
inline constexpr std::string_view kDireccionInicio = "armazon://localhost/index.html";

// Page side: the bridge object (marcas::kApi, marcas_puente.hpp) has invoke(comando, args[,
// opciones]) and listen(evento, manejador); pressing an element carrying the attribute
// "data-armazon-arrastre" starts a window drag.

// Commands of the shell itself, invoked by the page and checked like any other.
//   listen   {"event": name, "handler": u32 id chosen by the page} -> the id
//   unlisten {"event": name, "eventId": u32 id}                     -> null
//   start_dragging, internal_toggle_maximize {}                     -> null
// A page's listeners end with its document: the next one, whether a page load brought it or a
// javascript: address wrote it over the page, starts with none.
inline constexpr std::string_view kComandoEscuchar = "plugin:event|listen";
inline constexpr std::string_view kComandoDejarDeEscuchar = "plugin:event|unlisten";
inline constexpr std::string_view kComandoArrastrar = "plugin:window|start_dragging";
inline constexpr std::string_view kComandoAlternarMaximizado =
    "plugin:window|internal_toggle_maximize";

inline constexpr std::string_view kPermisoEscuchar = "core:event:allow-listen";
inline constexpr std::string_view kPermisoDejarDeEscuchar = "core:event:allow-unlisten";
inline constexpr std::string_view kPermisoArrastrar = "core:window:allow-start-dragging";
inline constexpr std::string_view kPermisoAlternarMaximizado =
    "core:window:allow-internal-toggle-maximize";
inline constexpr std::string_view kConjuntoCorePorDefecto = "core:default";

// The exit code that an exit request carries when the application restarts.
inline constexpr int kCodigoReinicio = 2147483647;

// Whether an address belongs to the local origin: "armazon://localhost/..." only, with no port
// and no user info. The scheme is compared without case, as URLs lower it; the host byte for
// byte, since a URL keeps the case of a host under a scheme it does not know
// ("armazon://LOCALHOST/" is not local).
[[nodiscard]] bool es_direccion_local(std::string_view direccion);

// Whether an address is an about: page other than the blank one, which no window shows at its
// top whatever its navigation filter says: the engine would show an empty page there ("srcdoc"
// is an iframe's content, never a page of its own), and nothing would ever load after it.
[[nodiscard]] bool es_about_vetada_arriba(std::string_view direccion);

// Whether the window `etiqueta` still shows a local page rather than a remote one: also true
// when there is no such window or its address cannot be read, since what cannot be read is
// not a remote page. Scheme and host alone decide (the local scheme on any host, or the local
// host name on any scheme), whatever a remote page holds in its path or query.
[[nodiscard]] bool muestra_pagina_local(const App& app, std::string_view etiqueta);

}  // namespace tirk::armazon
