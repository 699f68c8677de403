// What the view asks of the web process for itself (vista.hpp): answered or run here, on the
// main thread that also runs the page's scripts. What runs here is no gesture of the user's, as
// a script the view evaluates would be.

#include "plataforma/gtk/extension/encargos.hpp"

#include <jsc/jsc.h>

#include "plataforma/gtk/extension/propios.hpp"
#include "plataforma/gtk/extension/vista.hpp"

namespace tirk::extension {

namespace {

// In the top document's own world, as its own scripts see it: the program's scripts set the
// page's globals and raise events whose detail its listeners read, which another world's
// objects would not be to them.
void correr_guion(WebKitWebPage* pagina, GVariant* parametros) {
    if (parametros == nullptr ||
        !g_variant_is_of_type(parametros, G_VARIANT_TYPE(vista::kFormaGuion))) {
        return;
    }
    const char* guion = nullptr;
    g_variant_get(parametros, "(&s)", &guion);
    // Deprecated for the frames of other processes a page may one day have; the top frame of a
    // page is always in its own.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* principal = webkit_web_page_get_main_frame(pagina);
    G_GNUC_END_IGNORE_DEPRECATIONS
    const Propio<JSCContext> contexto(webkit_frame_get_js_context(principal));
    const Propio<JSCValue> r(jsc_context_evaluate(contexto.get(), guion, -1));
    if (JSCException* e = jsc_context_get_exception(contexto.get())) {
        g_warning("armazon: a script of the program's failed in the page: %s",
                  jsc_exception_get_message(e));
        jsc_context_clear_exception(contexto.get());
    }
}

}  // namespace

bool atender_encargo(WebKitWebPage* pagina, WebKitUserMessage* mensaje) {
    const char* nombre = webkit_user_message_get_name(mensaje);
    if (g_strcmp0(nombre, vista::kSonda) == 0) {
        webkit_user_message_send_reply(mensaje, webkit_user_message_new(vista::kSonda, nullptr));
        return true;
    }
    if (g_strcmp0(nombre, vista::kGuion) == 0) {
        correr_guion(pagina, webkit_user_message_get_parameters(mensaje));
        return true;
    }
    return false;
}

}  // namespace tirk::extension
