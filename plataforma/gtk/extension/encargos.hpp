#pragma once

// What the view asks of the web process for itself (vista.hpp), heard among the page's user
// messages.

#include <webkit2/webkit-web-extension.h>

namespace tirk::extension {

// True when `mensaje` was one of these, answered or run.
bool atender_encargo(WebKitWebPage* pagina, WebKitUserMessage* mensaje);

}  // namespace tirk::extension
