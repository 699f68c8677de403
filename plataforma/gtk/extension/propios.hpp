#pragma once

// GLib ownership and signals for the web process extension, which cannot use
// plataforma/gtk/glib.hpp: that one reports a fatal error through the program's core, and the
// extension is a module of its own inside WebKit's processes, without the core. It is built
// without exceptions, so nothing it runs can unwind through WebKit's C frames: what glib.hpp's
// `sin_propagar` ensures for the program, the compiler ensures here.

#include <glib-object.h>

#include <memory>

namespace tirk::extension {

struct SoltarObjeto {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct SoltarMemoria {
    void operator()(gpointer p) const { g_free(p); }
};
struct SoltarError {
    void operator()(GError* e) const { g_error_free(e); }
};

// A reference owned: a new one (transfer full) is taken as it is; `tomar` adds one.
template <class T>
using Propio = std::unique_ptr<T, SoltarObjeto>;
template <class T>
Propio<T> tomar(T* objeto) {
    return Propio<T>(static_cast<T*>(g_object_ref(objeto)));
}
using CadenaPropia = std::unique_ptr<char, SoltarMemoria>;
using ErrorPropio = std::unique_ptr<GError, SoltarError>;

// A plain C handler for the life of the instance.
inline void conectar(gpointer instancia, const char* senal, GCallback funcion, gpointer datos) {
    g_signal_connect(instancia, senal, funcion, datos);
}

}  // namespace tirk::extension
