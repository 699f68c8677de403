#pragma once

// The top's navigations in the web process (navegaciones.cpp), the extension's second job beside
// the page bridge (extension.cpp). The bridge keeps each page's state, the navigations' beside
// its own, and hands the page's signals on here.

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>

#include "plataforma/gtk/extension/arriba.hpp"
#include "plataforma/gtk/extension/propios.hpp"

namespace tirk::extension {

// The top's navigations as the web process sees them (see arriba.hpp).
struct Navegacion {
    std::uint64_t paso = 0;  // the top's moves
    std::string dejar;       // a navigation the view let in: its request goes
    // What the view named last as it answered a navigation (see arriba::Nombre): its number, its
    // kind and address, and when (monotonic, us); until the top leaves for it, a request for it
    // leaves, or the top moves on.
    std::uint64_t nombrada = 0;
    arriba::Nombre nombre = arriba::Nombre::Nada;
    std::string nombrada_uri;
    gint64 nombrada_desde = 0;
    // Puts the top document's leave listener back (see vigilar): the page's own document.open()
    // takes every listener of the window away.
    Propio<JSCValue> vigilante;
};

// What this takes from the bridge: a page's own (none once the page is gone), and the warning of
// a script that threw (it says whether one did, and clears it).
Navegacion* navegacion_de(guint64 pagina);
bool avisar_excepcion(JSCContext* contexto);

// The value of the header the view puts on its own loads of the top (see arriba.hpp), given when
// the process starts: no page can know it.
void conocer_marca(const char* marca);

// The top moves on: a navigation of it starts, or it gets a document.
void se_mueve(Navegacion& n);

// Puts the leave's listener into the top document whose global is being made.
void vigilar(WebKitWebPage* pagina, Navegacion& n, JSCContext* contexto);

// True when `mensaje` was one of the view's about the top's navigations (kNombrar, kDejar,
// kRelanzar), taken in.
bool atender_arriba(WebKitWebPage* pagina, WebKitUserMessage* mensaje);

// A request of the page about to leave, with the top document's origin as the bridge read it:
// true where it is the top's and leaves as it was asked, so a new top document is on its way.
bool sale_arriba(WebKitWebPage* pagina, Navegacion& n, const std::string& origen,
                 WebKitURIRequest* pedido, WebKitURIResponse* redirigida);

}  // namespace tirk::extension
