#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "plataforma/gtk/gtk.hpp"

namespace tirk::gtk {

int CajaMensajeGtk::mostrar(const std::string& texto, const std::string& titulo,
                            std::uint32_t estilo) {
    const bool si_no = (estilo & 0x0F) == sistema::kEstiloSiNo;
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        std::fprintf(stderr, "%s: %s\n", titulo.c_str(), texto.c_str());
        return si_no ? sistema::kRespuestaNo : 1;
    }
    const GtkMessageType tipo =
        (estilo & 0xF0) == sistema::kEstiloAviso ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    GtkWidget* caja =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, tipo,
                               si_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", texto.c_str());
    gtk_window_set_title(GTK_WINDOW(caja), titulo.c_str());
    gtk_window_set_position(GTK_WINDOW(caja), GTK_WIN_POS_CENTER);
    const int respuesta = gtk_dialog_run(GTK_DIALOG(caja));
    gtk_widget_destroy(caja);
    while (gtk_events_pending() != FALSE) gtk_main_iteration();
    if (!si_no) return 1;
    return respuesta == GTK_RESPONSE_YES ? sistema::kRespuestaSi : sistema::kRespuestaNo;
}

std::optional<std::string> SondaWebviewGtk::version() const {
    // The program is linked against WebKitGTK, so the runtime is there whenever it starts; the
    // version is the library's own, not the one it was built with.
    return std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

}  // namespace tirk::gtk
