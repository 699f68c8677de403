/*
 * Supplies the plug-ins of the GTK back end behind the armazon interfaces: one factory, given the
 * engine, creates them as shared objects. At start a plug-in that needs the application keeps it
 * weakly and locks it again at each use, so work that arrives after the application is gone ends
 * quietly or as an error. GLib, keybinder and X call back into static functions, most of which get
 * their object as a raw pointer. Failures travel back as texts in the returned result. The exit
 * event is where the single-instance socket is released and the window states are written, so both
 * depend on that event being delivered.
 */
#include "plataforma/gtk/complementos_gtk.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <keybinder.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "comun/archivo.hpp"
#include "comun/ascii.hpp"
#include "comun/carpetas.hpp"
#include "comun/fallo.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "comun/url.hpp"
#include "plataforma/gtk/autoarranque.hpp"
#include "plataforma/gtk/instancia.hpp"
#include "plataforma/gtk/motor_gtk.hpp"

namespace tirk::gtk {

namespace {

using armazon::Hecho;
using armazon::Res;

// Converts to Hecho and to any Res<T> alike, since both take an unexpected string; this lets every
// method here return a text as its failure.
std::unexpected<std::string> fallo(std::string texto) { return std::unexpected(std::move(texto)); }

// A call can fail without filling its error, so a null one still yields a text to show.
std::string texto_error(const ErrorG& error) {
    return error != nullptr ? error->message : "unknown error";
}

CadenaG uri_de_ruta(const char* ruta) {
    const ObjetoG<GFile> archivo(g_file_new_for_path(ruta));
    return CadenaG(g_file_get_uri(archivo.get()));
}

// ---- Single instance ---------------------------------------------------------------------------

// The plug-in starts before the program has set up its logger, and a later launch ends before
// it ever does: what it has to say then goes to standard error as a log line.
template <class... A>
void avisar(fmt::format_string<A...> formato, A&&... args) {
    const std::string mensaje = fmt::format(formato, std::forward<A>(args)...);
    if (log::habilitado(log::Nivel::warn, kObjetivo)) {
        log::registrar(log::Nivel::warn, kObjetivo, mensaje);
        return;
    }
    const log::Registro registro{log::Nivel::warn, kObjetivo, mensaje};
    std::fprintf(stderr, "%s\n", log::formatear_linea(registro, RelojSistema().unix_ms()).c_str());
}

// Must be owned by a shared_ptr, as the factory makes it: iniciar takes weak_from_this, which
// would be empty otherwise and the release before a restart would silently do nothing. Control
// runs from iniciar, which claims the socket, to al_conectar for each client, al_leer for its
// bytes and entregar for the decoded message.
class InstanciaGtk final : public armazon::InstanciaUnica,
                           public std::enable_shared_from_this<InstanciaGtk> {
  public:
    InstanciaGtk(MotorGtk& motor, armazon::AlSegundaInstancia manejador)
        : motor_(motor), manejador_(std::move(manejador)) {}
    // The watch on the listening socket holds this object as a raw pointer, so it has to be
    // removed before the object goes.
    ~InstanciaGtk() override { soltar(); }

    // There are three ways out: no socket path or a failed claim, where the program goes on
    // without the plug-in; a listening descriptor, where this process becomes the one that
    // receives; and anything else, where the process ends here. The first way returns success too,
    // so a missing socket never stops the program from starting.
    Hecho iniciar(armazon::App& app) override {
        app_ = app.nucleo();
        auto ruta = instancia::ruta_socket(plataforma::carpetas().ejecucion(),
                                           app.configuracion().identificador);
        if (!ruta) {
            avisar("instancia única: sin carpeta para su socket; se sigue sin ella");
            return {};
        }
        instancia::Traspaso traspaso;
        traspaso.argumentos = motor_.argumentos();
        std::error_code e;
        // With an error code the call does not throw: if the working folder has been deleted, the
        // path is empty and the handover goes on with an empty folder.
        traspaso.carpeta = std::filesystem::current_path(e).string();
        // The first variable that is set and not empty wins, so an activation token is preferred
        // to the older start-up id when the launcher gives both.
        for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
            if (const char* v = g_getenv(variable); v != nullptr && *v != '\0') {
                traspaso.id_arranque = v;
                break;
            }
        }
        // May wait for the other process, within the limit the engine gives, and runs inside the
        // start of the application.
        auto r = instancia::reclamar_o_entregar(*ruta, traspaso, motor_.espera_instancia());
        if (!r) {
            avisar("instancia única: {}; se sigue sin ella", r.error());
            return {};
        }
        if (const auto* sin = std::get_if<instancia::SinAcuse>(&*r)) {
            // Going on would make two processes write the same settings, queue and markers.
            avisar(
                "instancia única: otra ejecución está abierta pero no tomó los argumentos "
                "({}); esta termina",
                sin->motivo);
        }
        // The int alternative is the listening descriptor. Whatever else the variant holds,
        // SinAcuse included, means that another process owns the socket.
        if (!std::holds_alternative<int>(*r)) {
            // The running instance has the arguments, or will not take them: either way this
            // process ends before any window.
            std::fflush(nullptr);
            std::exit(0);
        }
        // From here on this object owns the descriptor and the socket's path; soltar gives both
        // back.
        fd_ = std::get<int>(*r);
        ruta_ = *ruta;
        fuente_ = g_unix_fd_add(fd_, G_IO_IN, &a_salvo<&InstanciaGtk::al_conectar>, this);
        std::weak_ptr<InstanciaGtk> debil = weak_from_this();
        // A restart must free the socket first, or the new process would find it taken and hand
        // its arguments to the one that is leaving. The weak pointer keeps the engine's callback
        // from prolonging the plug-in's life.
        motor_.antes_de_reiniciar([debil] {
            if (auto yo = debil.lock()) yo->soltar();
        });
        return {};
    }

    void al_evento(armazon::App&, const armazon::EventoEjecucion& evento) override {
        if (evento.tipo() == armazon::EventoEjecucion::Tipo::Salida) soltar();
    }

  private:
    // One accepted client. It is allocated in al_conectar and owned by its two GLib sources, the
    // read watch and the time limit; whichever ends first calls cerrar, which frees it. A source
    // id of 0 means that there is no source to remove.
    struct Conexion {
        InstanciaGtk* dueno;
        int fd;
        std::string datos;
        guint fuente = 0;
        guint plazo = 0;
    };

    // Takes every waiting client in one go and stops when accept4 fails, so the listening socket
    // has to be non-blocking: on a blocking one the call after the last client would stop the main
    // loop.
    static gboolean al_conectar(gint fd, GIOCondition, gpointer p) {
        auto* yo = static_cast<InstanciaGtk*>(p);
        for (;;) {
            // The flags apply to the new descriptor: non-blocking because al_leer reads until
            // nothing is left, and close-on-exec so that programs started by the opener do not
            // inherit it.
            const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c < 0) break;
            // The folder is the user's own; the peer check keeps it so even if it were not.
            if (!instancia::mismo_usuario(c)) {
                ::close(c);
                continue;
            }
            auto* con = new Conexion{yo, c, {}};
            con->fuente = g_unix_fd_add(c, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                        &a_salvo<&InstanciaGtk::al_leer>, con);
            // A client that connects and never finishes its message is dropped after 5 s, which
            // bounds how long its descriptor and buffer are held.
            con->plazo = tras(5'000, [con] {
                // This timer is the one running, so its id is cleared first and cerrar does not
                // try to remove it.
                con->plazo = 0;
                cerrar(con);
            });
        }
        return G_SOURCE_CONTINUE;
    }

    // Frees the connection, so nothing may touch con afterwards. A caller running inside one of
    // the two sources must zero that source's id first, since the source is already ending by
    // itself.
    static void cerrar(Conexion* con) {
        if (con->fuente != 0) g_source_remove(con->fuente);
        if (con->plazo != 0) g_source_remove(con->plazo);
        ::close(con->fd);
        delete con;
    }

    // Collects bytes until the client closes its sending side, which marks the end of the message;
    // there is no length in front. An end of file leads to decoding, while a read error or an
    // oversized message closes the connection without an answer.
    static gboolean al_leer(gint fd, GIOCondition, gpointer p) {
        auto* con = static_cast<Conexion*>(p);
        char trozo[16384];
        for (;;) {
            const ssize_t n = ::read(fd, trozo, sizeof(trozo));
            if (n > 0) {
                con->datos.append(trozo, static_cast<std::size_t>(n));
                // Checked after appending, so the buffer can pass kTope by at most one chunk,
                // 16384 bytes. A message of exactly kTope bytes is still accepted.
                if (con->datos.size() > instancia::kTope) break;
                continue;
            }
            // Nothing more to read for now: what has arrived stays in con->datos and the watch
            // stays in place, so a message split over several wake-ups is joined. An interrupted
            // read is taken up again at the next wake-up, as the bytes are still waiting.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
            if (n == 0) {
                auto traspaso = instancia::decodificar(con->datos);
                // Copied out because cerrar deletes con before the message is delivered.
                InstanciaGtk* yo = con->dueno;
                if (traspaso) {
                    // The acknowledgement goes out only for a message that decodes, and before the
                    // handler runs, so the other launch does not wait for what the handler does. A
                    // failed send is ignored and the arguments are delivered all the same;
                    // MSG_NOSIGNAL keeps a client that has already left from raising SIGPIPE here.
                    const char acuse = instancia::kAcuse;
                    (void)::send(fd, &acuse, 1, MSG_NOSIGNAL);
                }
                con->fuente = 0;  // removed by returning G_SOURCE_REMOVE
                // The connection is closed before entregar, so a handler that takes long or runs
                // the main loop again finds no half-finished connection and its time limit cannot
                // fire.
                cerrar(con);
                if (traspaso) yo->entregar(std::move(*traspaso));
                return G_SOURCE_REMOVE;
            }
            break;
        }
        // Reached by a read error or by a message above the limit: no acknowledgement is sent and
        // nothing is delivered.
        con->fuente = 0;
        cerrar(con);
        return G_SOURCE_REMOVE;
    }

    void entregar(instancia::Traspaso traspaso) {
        log::info(kObjetivo, "instancia única: otra ejecución entregó {} argumentos",
                  traspaso.argumentos.size());
        // Set before the handler runs, so that the id is in place if the handler brings a window
        // forward. An empty id leaves the engine's current one as it is.
        if (!traspaso.id_arranque.empty()) motor_.fijar_id_arranque(traspaso.id_arranque);
        auto nucleo = app_.lock();
        // Without a handler, or with the application already gone, the arguments are dropped
        // although the other launch has been told that they arrived.
        if (manejador_ && nucleo) {
            armazon::App app(std::move(nucleo));
            manejador_(app, std::move(traspaso.argumentos), std::move(traspaso.carpeta));
        }
    }

    // Called from the exit event, before a restart and from the destructor, in any combination:
    // the cleared fields make a second call do nothing. The watch is removed before its descriptor
    // is closed, or GLib would go on polling a number that may be reused. The path is unlinked
    // only by the process that holds the descriptor, so one that never claimed the socket cannot
    // delete another's.
    void soltar() {
        if (fuente_ != 0) g_source_remove(fuente_);
        fuente_ = 0;
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(ruta_.c_str());
        }
        fd_ = -1;
    }

    // A reference, so the engine has to outlive the plug-in.
    MotorGtk& motor_;
    armazon::AlSegundaInstancia manejador_;
    // Weak: the application keeps its plug-ins.
    std::weak_ptr<armazon::detalle::Nucleo> app_;
    int fd_ = -1;
    std::filesystem::path ruta_;
    guint fuente_ = 0;
};

// ---- Opener ------------------------------------------------------------------------------------

// The Windows settings pages the pages ask for by address ("ms-settings:<page>"). Linux has a
// counterpart for few of them; the others answer an error, which the caller passes on.
constexpr std::string_view kEsquemaAjustes = "ms-settings:";

// Creates the folder when it is missing, because a user with no login programs may not have one
// and there would be nothing to open. An existing folder is no error.
Hecho abrir_carpeta_autoarranque(armazon::Abridor& abridor) {
    const auto config = plataforma::carpetas().datos_itinerantes();
    if (!config) return fallo("no configuration folder for the programs started at login");
    const auto carpeta = *config / "autostart";
    std::error_code e;
    std::filesystem::create_directories(carpeta, e);
    if (e) return fallo(carpeta.string() + ": " + e.message());
    return abridor.abrir_ruta(carpeta.string());
}

// A row pairs a page name, without the scheme, with the function that answers it. The function
// gets the opener itself, so it can go back through abrir_ruta; the address is a file one by then
// and does not enter this table again.
struct PaginaAjustes {
    std::string_view pagina;
    Hecho (*abrir)(armazon::Abridor&);
};
constexpr std::array<PaginaAjustes, 1> kPaginasAjustes{{
    {"startupapps", abrir_carpeta_autoarranque},
}};

class AbridorGtk final : public armazon::Abridor {
  public:
    Hecho abrir_direccion(const std::string& direccion,
                          const std::optional<std::string>& programa) override {
        // Settings addresses are caught only when no program is named; with one, the address is
        // passed to it untouched. Case is ignored: "MS-Settings:StartupApps" matches the 12
        // characters of the scheme, leaves "StartupApps" and opens the autostart folder, while
        // "ms-settings:display" finds no row and answers an error.
        if (!programa && direccion.size() >= kEsquemaAjustes.size() &&
            ascii::iguales_sin_caso(std::string_view(direccion).substr(0, kEsquemaAjustes.size()),
                                    kEsquemaAjustes)) {
            const auto pagina = std::string_view(direccion).substr(kEsquemaAjustes.size());
            for (const auto& p : kPaginasAjustes) {
                if (ascii::iguales_sin_caso(p.pagina, pagina)) return p.abrir(*this);
            }
            return fallo("no system settings page answers " + direccion + " here");
        }
        if (programa) {
            // The program and the address are two arguments: nothing is read by a shell.
            gchar* argv[] = {const_cast<gchar*>(programa->c_str()),
                             const_cast<gchar*>(direccion.c_str()), nullptr};
            ErrorG error;
            // The program is looked up in PATH. Success means that it was started, not that it
            // opened the address, and GLib reaps the child since no flag asks otherwise.
            if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              nullptr, salida(error)) == FALSE) {
                return fallo(texto_error(error));
            }
            return {};
        }
        ErrorG error;
        if (g_app_info_launch_default_for_uri(direccion.c_str(), nullptr, salida(error)) == FALSE) {
            return fallo(texto_error(error));
        }
        return {};
    }

    // Goes through the address form, so files and folders reach the user's default application by
    // the same route as web addresses.
    Hecho abrir_ruta(const std::string& ruta) override {
        return abrir_direccion(uri_de_ruta(ruta.c_str()).get(), std::nullopt);
    }

    // The file manager's own "show this item"; without one (no bus, no answer within 5 s),
    // the folder that holds it. Every step is asynchronous: the windows go on meanwhile.
    void mostrar_ruta(const std::filesystem::path& ruta,
                      std::function<void(Hecho)> al_terminar) override {
        // Made absolute at once, as the later steps run after this method has returned and the
        // working folder could differ by then. It also gives a bare name such as "a.txt" a parent
        // folder to fall back to. A failure here calls al_terminar before the method returns; the
        // other outcomes call it later.
        std::error_code e;
        const auto absoluta = std::filesystem::absolute(ruta, e);
        if (e) {
            al_terminar(fallo(e.message()));
            return;
        }
        // The opener holds nothing of its own, so the late steps need not keep this one alive.
        auto sin_gestor = [absoluta, al_terminar] {
            al_terminar(AbridorGtk().abrir_ruta(absoluta.parent_path().string()));
        };
        auto vuelta = al_completar([absoluta, al_terminar, sin_gestor](GObject*,
                                                                       GAsyncResult* resultado) {
            // The reason for a failure is not asked for, because every failure takes the same
            // fallback.
            const ObjetoG<GDBusConnection> bus(g_bus_get_finish(resultado, nullptr));
            if (bus == nullptr) {
                sin_gestor();
                return;
            }
            const CadenaG uri = uri_de_ruta(absoluta.c_str());
            // The list ends in nullptr, as "^as" in the call below requires. The variant copies
            // the strings, so uri and this array may end with the callback while the call is still
            // pending.
            const gchar* uris[] = {uri.get(), nullptr};
            auto respuesta = al_completar([al_terminar, sin_gestor](GObject* fuente,
                                                                    GAsyncResult* r) {
                // Null covers a file manager that is absent, one that answers an error and the
                // 5000 ms limit; each of them opens the parent folder instead. The reply itself
                // carries nothing of use and is only released.
                GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), r, nullptr);
                if (v == nullptr) {
                    sin_gestor();
                    return;
                }
                g_variant_unref(v);
                al_terminar({});
            });
            g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1",
                                   "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                   "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, respuesta.funcion,
                                   respuesta.datos);
        });
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, vuelta.funcion, vuelta.datos);
    }
};

// ---- Plug-ins that come with their own subsystems -----------------------------------------------

class ActualizadorAusente final : public armazon::Actualizador {
  public:
    Hecho fijar_puntos(std::vector<std::string> direcciones) override {
        for (const auto& d : direcciones) {
            if (!d.starts_with("https://")) return fallo("an update endpoint must use https");
        }
        return {};
    }
    Res<std::optional<armazon::Actualizacion>> buscar() override {
        return fallo("updates are not available here");
    }
    // Neither callback is ever called: the error is the complete answer.
    Hecho descargar_e_instalar(const armazon::Actualizacion&, armazon::AlTrozoDescargado,
                               std::function<void()>) override {
        return fallo("updates are not available here");
    }
};

// Global shortcuts through keybinder: X11 key grabs, presses only. Binding runs on the main
// thread; a grab the X server refuses (another client holds the keys) is an error.
class AtajosKeybinder final : public armazon::AtajosGlobales {
  public:
    explicit AtajosKeybinder(armazon::AlAtajo manejador) : manejador_(std::move(manejador)) {}
    Hecho iniciar(armazon::App& app) override {
        app_ = app.nucleo();
        return {};
    }
    // Only reads the text and touches no X state, so unlike registrar it needs neither the
    // application nor the main thread.
    Res<armazon::Atajo> analizar(std::string_view texto) const override {
        return armazon::analizar_atajo_gtk(texto);
    }
    Hecho registrar(const armazon::Atajo& atajo) override {
        // The shortcut is captured by value, while this may be captured bare because en_principal
        // waits until the job has finished.
        return en_principal([this, atajo]() -> Hecho {
            if (!preparar()) return fallo("sin atajos globales fuera de X11");
            const auto acelerador = armazon::acelerador_gtk(atajo);
            if (!keybinder_bind(acelerador.c_str(), &AtajosKeybinder::al_pulsar, this))
                return fallo("the keys of " + atajo.texto + " are held by another program");
            return {};
        });
    }
    Hecho desregistrar(const armazon::Atajo& atajo) override {
        return en_principal([this, atajo]() -> Hecho {
            if (!preparar()) return fallo("sin atajos globales fuera de X11");
            keybinder_unbind(armazon::acelerador_gtk(atajo).c_str(), &AtajosKeybinder::al_pulsar);
            return {};
        });
    }

  private:
    template <class F>
    Hecho en_principal(F trabajo) {
        // Two results are nested: the outer one tells whether the job could be run on the main
        // thread, the inner one what the job answered. Both end up as one Hecho for the caller.
        auto nucleo = app_.lock();
        if (!nucleo) return fallo("the application is gone");
        auto r = armazon::App(std::move(nucleo)).en_hilo_principal_y_esperar(std::move(trabajo));
        if (!r) return std::unexpected(r.error());
        return *r;
    }
    // Main thread only.
    bool preparar() {
        // Runs once, at the first registration or removal, so a program without shortcuts never
        // starts keybinder or installs the filter. The flag is set even where keybinder is not
        // supported; later calls then only ask again and get the same refusal.
        if (!iniciado_) {
            keybinder_init();
            if (keybinder_supported() != FALSE)
                gdk_window_add_filter(nullptr, &sin_foco_de_agarre, nullptr);
            iniciado_ = true;
        }
        return keybinder_supported() != FALSE;
    }
    // While a grabbed key is down, X moves the keyboard focus to the grabbing window, the root:
    // the focused window gets a focus-out of mode "grab", then a focus-in of mode "ungrab",
    // which GTK reports as a loss and a return of the focus. A window that hides when it loses
    // the focus would be hidden by the very shortcut that toggles it. The user has not left the
    // window, so focus changes of a grab on one of its ancestors are dropped, whether they come
    // as core events or, as GTK asks for them, as XInput 2 events; a grab of a popup of our own
    // (a menu) is no ancestor and still counts.
    static GdkFilterReturn sin_foco_de_agarre(GdkXEvent* crudo, GdkEvent* /*evento*/,
                                              gpointer /*datos*/) {
        const auto* x = static_cast<XEvent*>(crudo);
        // -1 is neither a mode nor a detail in X, so any other event falls through to
        // GDK_FILTER_CONTINUE. Zero would not do: it is the value of the ancestor detail.
        int modo = -1;
        int detalle = -1;
        if (x->type == FocusIn || x->type == FocusOut) {
            modo = x->xfocus.mode;
            detalle = x->xfocus.detail;
        } else if (x->type == GenericEvent && x->xcookie.extension == opcion_xinput() &&
                   (x->xcookie.evtype == XI_FocusIn || x->xcookie.evtype == XI_FocusOut) &&
                   x->xcookie.data != nullptr) {
            // The focus-in and focus-out events of XInput 2 share one structure, so this cast
            // serves both. The cookie's data must already have been fetched; this filter neither
            // fetches nor frees it.
            const auto* foco = static_cast<const XIFocusOutEvent*>(x->xcookie.data);
            modo = foco->mode;
            detalle = foco->detail;
        }
        // The core protocol and XInput 2 use the same numbers here, so one test serves both. A
        // focus-out of mode 1 (grab) and detail 0 (ancestor) is removed; mode 0 (normal) passes
        // whatever its detail, and so does a grab of detail 2 (inferior).
        const bool agarre = modo == XINotifyGrab || modo == XINotifyUngrab;
        const bool ancestro = detalle == XINotifyAncestor || detalle == XINotifyVirtual;
        return agarre && ancestro ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    }
    // The server assigns the extension's opcode at run time, so it is asked for once and kept.
    // Without the extension the answer is -1, which no event carries, and only core focus events
    // are examined.
    static int opcion_xinput() {
        static const int opcion = [] {
            int codigo = -1;
            int evento = 0;
            int error = 0;
            if (XQueryExtension(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), "XInputExtension",
                                &codigo, &evento, &error) == False)
                return -1;
            return codigo;
        }();
        return opcion;
    }
    static void al_pulsar(const char* tecla, void* datos) {
        sin_propagar([&] {
            auto* yo = static_cast<AtajosKeybinder*>(datos);
            auto nucleo = yo->app_.lock();
            if (!nucleo || !yo->manejador_) return;
            armazon::App app(std::move(nucleo));
            // Only texto is filled. It holds the string keybinder passes, which is the accelerator
            // given when binding, not the texto of the shortcut that was registered; a handler has
            // to compare accordingly.
            armazon::Atajo pulsado;
            pulsado.texto = tecla != nullptr ? tecla : "";
            yo->manejador_(app, pulsado, armazon::EstadoAtajo::Pulsado);
        });
    }

    armazon::AlAtajo manejador_;
    std::weak_ptr<armazon::detalle::Nucleo> app_;
    bool iniciado_ = false;
};

// Keeps only a reference to the engine, which must outlive the factory. The plug-ins are made with
// make_shared because some of them take weak pointers to themselves when they start.
class Fabrica final : public armazon::FabricaComplementos {
  public:
    explicit Fabrica(MotorGtk& motor) : motor_(motor) {}
    std::shared_ptr<armazon::InstanciaUnica> instancia_unica(
        armazon::AlSegundaInstancia manejador) override {
        return std::make_shared<InstanciaGtk>(motor_, std::move(manejador));
    }
    std::shared_ptr<armazon::EnlacesProfundos> enlaces_profundos() override {
        return std::make_shared<EnlacesGtk>(motor_.argumentos());
    }
    // The arguments are ignored: the XDG plug-in is built without them.
    std::shared_ptr<armazon::AlIniciarSesion> al_iniciar_sesion(std::vector<std::string>) override {
        return std::make_shared<AlIniciarXdg>();
    }
    std::shared_ptr<armazon::Abridor> abridor() override { return std::make_shared<AbridorGtk>(); }
    std::shared_ptr<armazon::Actualizador> actualizador() override {
        return std::make_shared<ActualizadorAusente>();
    }
    std::shared_ptr<armazon::AtajosGlobales> atajos_globales(armazon::AlAtajo manejador) override {
        return std::make_shared<AtajosKeybinder>(std::move(manejador));
    }
    std::shared_ptr<armazon::EstadoVentanas> estado_ventanas(
        armazon::AjustesEstadoVentanas ajustes) override {
        return std::make_shared<EstadoVentanasGtk>(std::move(ajustes));
    }
    std::shared_ptr<armazon::ComplementoRegistro> registro(
        armazon::AjustesRegistro ajustes) override {
        return std::make_shared<RegistroGtk>(std::move(ajustes));
    }

  private:
    MotorGtk& motor_;
};

}  // namespace

// ---- Deep links --------------------------------------------------------------------------------

EnlacesGtk::EnlacesGtk(std::vector<std::string> argumentos) : argumentos_(std::move(argumentos)) {}

// Reads the schemes from deep-link, desktop, schemes, given as one string or as a list. A missing
// level, another type or a list entry that is not a string is passed over without an error, so a
// wrong configuration shows only as links that are not recognised.
Hecho EnlacesGtk::iniciar(armazon::App& app) {
    const auto& ajustes = app.configuracion().complementos;
    auto it = ajustes.find("deep-link");
    if (it != ajustes.end() && it->is_object()) {
        auto escritorio = it->find("desktop");
        if (escritorio != it->end() && escritorio->is_object()) {
            auto esquemas = escritorio->find("schemes");
            if (esquemas != escritorio->end() && esquemas->is_string()) {
                esquemas_.push_back(esquemas->get<std::string>());
            } else if (esquemas != escritorio->end() && esquemas->is_array()) {
                for (const auto& e : *esquemas) {
                    if (e.is_string()) esquemas_.push_back(e.get<std::string>());
                }
            }
        }
    }
    for (auto& e : esquemas_) {
        // The search below compares exactly, so a configured "MyApp" is kept as "myapp". The ASCII
        // conversion does not depend on the locale, which could otherwise change letters such as
        // I.
        std::ranges::transform(e, e.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    }
    std::vector<std::string> enlaces;
    // Argument 0 is the program itself. Options and plain words that do not parse as an address,
    // and addresses of other schemes, are skipped, so links may stand anywhere on the command
    // line.
    for (std::size_t i = 1; i < argumentos_.size(); ++i) {
        auto u = analizar_url(argumentos_[i]);
        if (!u) continue;
        if (std::ranges::find(esquemas_, std::string(u->scheme())) == esquemas_.end()) continue;
        enlaces.emplace_back(escribir_como_navegador(*u, argumentos_[i]));
    }
    // Without links the current ones are not set at all, rather than set to an empty list.
    if (!enlaces.empty()) fijar_actuales(std::move(enlaces));
    return {};
}

// ---- Log
// -------------------------------------------------------------------------------------------

log::Filtro RegistroGtk::filtro() const {
    using armazon::NivelRegistro;
    // There is no default label, so the compiler can point out a level added later; the return
    // after the switch covers a value outside the enumeration.
    switch (ajustes_.nivel) {
        case NivelRegistro::Apagado:
            return log::Filtro::apagado;
        case NivelRegistro::Error:
            return log::Filtro::error;
        case NivelRegistro::Aviso:
            return log::Filtro::warn;
        case NivelRegistro::Info:
            return log::Filtro::info;
        case NivelRegistro::Depuracion:
            return log::Filtro::debug;
        case NivelRegistro::Traza:
            return log::Filtro::trace;
    }
    return log::Filtro::info;
}

Res<std::unique_ptr<log::Registrador>> RegistroGtk::crear_registrador(
    const armazon::App& app) const {
    if (!ajustes_.nombre_archivo) {
        return fallo("the log plug-in has no file name");
    }
    auto carpeta = app.carpeta_registros();
    if (!carpeta) return std::unexpected(carpeta.error());
    std::string nombre = *ajustes_.nombre_archivo;
    // "app" becomes "app.log" and "app.log" stays as it is. The check is exact, so "app.LOG"
    // becomes "app.LOG.log".
    if (!nombre.ends_with(".log")) nombre += ".log";
    auto r = log::RegistradorArchivo::abrir(*carpeta / nombre, filtro(), ajustes_.salida_estandar);
    if (!r) return std::unexpected(r.error());
    return std::unique_ptr<log::Registrador>(std::move(*r));
}

// ---- Window state -----------------------------------------------------------------------------

Hecho EstadoVentanasGtk::iniciar(armazon::App& app) {
    // Set before the early returns: on a first run there is no file to read, yet guardar needs the
    // application at exit to write one.
    app_ = app.nucleo();
    auto carpeta = app.carpeta_datos();
    if (!carpeta) return {};
    // A file that is missing, unreadable or refused by the size limit leaves the list empty, and
    // windows then open as they were configured.
    auto texto = leer_acotado(*carpeta / ajustes_.archivo, kTopeArchivoEstado);
    if (!texto) return {};
    std::scoped_lock bloqueo(mutex_);
    guardados_ = leer_estados(*texto);
    return {};
}

bool EstadoVentanasGtk::excluida(const std::string& etiqueta) const {
    return std::ranges::find(ajustes_.excluidas, etiqueta) != ajustes_.excluidas.end();
}

// Records a window as it is now, from a move or resize event or from guardar. All six answers are
// needed: if one fails, the earlier record stays whole instead of being mixed with a partial one.
// They are asked for before the lock, which is held only while the map is changed.
void EstadoVentanasGtk::tomar(armazon::Ventana& v) {
    auto tamano = v.tamano_interior();
    auto posicion = v.posicion_exterior();
    auto maximizada = v.esta_maximizada();
    auto completa = v.esta_en_pantalla_completa();
    auto visible = v.es_visible();
    auto decorada = v.esta_decorada();
    if (!tamano || !posicion || !maximizada || !completa || !visible || !decorada) return;
    std::scoped_lock bloqueo(mutex_);
    // A label seen for the first time gets a default record here, which then serves as the
    // previous state.
    EstadoVentana& guardado = guardados_[v.etiqueta()];
    EstadoVentana actual;
    actual.ancho = tamano->ancho;
    actual.alto = tamano->alto;
    actual.x = posicion->x;
    actual.y = posicion->y;
    // Where the window goes back to when it is restored: the last place it had as a plain
    // window.
    const bool plana = !*maximizada && !*completa;
    // A window at (100, 50) that is then maximized at (0, 0) gets x 0 and y 0, but takes 100 and
    // 50 over from its earlier record. This must be read before guardado is overwritten below.
    actual.x_previa = plana ? posicion->x : guardado.x_previa;
    actual.y_previa = plana ? posicion->y : guardado.y_previa;
    actual.maximizada = *maximizada;
    actual.pantalla_completa = *completa;
    actual.visible = *visible;
    actual.decorada = *decorada;
    // The flags go in as well, so that the merge can tell which parts of the new state are wanted
    // and which keep their saved value.
    guardado = mezclar(guardado, actual, ajustes_.banderas);
}

// Restores first and then starts to listen. The listener is added even when nothing was saved, so
// a new window is followed from its first move; an excluded one is neither restored nor followed.
void EstadoVentanasGtk::al_crear_ventana(armazon::Ventana& v) {
    if (excluida(v.etiqueta())) return;
    std::optional<EstadoVentana> e;
    {
        std::scoped_lock bloqueo(mutex_);
        // Copied so that the lock is free during the calls on the window, whose events can lead to
        // tomar and the same mutex.
        if (auto it = guardados_.find(v.etiqueta()); it != guardados_.end()) e = it->second;
    }
    const std::uint32_t b = ajustes_.banderas;
    if (e) {
        using namespace armazon;
        // A record without a usable size, such as one of width 0, leaves the size the window was
        // built with.
        if ((b & kEstadoTamano) != 0 && e->ancho > 0 && e->alto > 0) {
            (void)v.fijar_tamano_interior_fisico({e->ancho, e->alto});
        }
        if ((b & kEstadoPosicion) != 0) {
            const bool plana = !e->maximizada && !e->pantalla_completa;
            // A window saved maximized or full screen gets its last plain place, so that it
            // returns there when the user restores it. For this the size and place must be set
            // before the window is maximized further down.
            const PosicionFisica p =
                plana ? PosicionFisica{e->x, e->y} : PosicionFisica{e->x_previa, e->y_previa};
            // A place on a screen that is no longer there is not restored.
            auto nucleo = app_.lock();
            auto lista = nucleo ? armazon::App(std::move(nucleo)).monitores()
                                : Res<std::vector<Monitor>>(std::vector<Monitor>{});
            // With one 1920x1080 screen at (0, 0), a place of (1900, 100) tests the point (1940,
            // 120), which is off the screen, and is not restored; (-30, 0) tests (10, 20) and is.
            // The left and top edges count as inside, the right and bottom ones do not. If the
            // application is gone or the list fails, the place is left alone.
            const bool en_pantalla = lista && std::ranges::any_of(*lista, [&](const Monitor& m) {
                                         const std::int64_t x = p.x + 40;
                                         const std::int64_t y = p.y + 20;
                                         return x >= m.posicion.x && y >= m.posicion.y &&
                                                x < std::int64_t{m.posicion.x} + m.tamano.ancho &&
                                                y < std::int64_t{m.posicion.y} + m.tamano.alto;
                                     });
            if (en_pantalla) (void)v.fijar_posicion(p);
        }
        if ((b & kEstadoDecoraciones) != 0) (void)v.fijar_decoraciones(e->decorada);
        if ((b & kEstadoMaximizada) != 0 && e->maximizada) (void)v.maximizar();
        if ((b & kEstadoPantallaCompleta) != 0 && e->pantalla_completa) {
            (void)v.fijar_pantalla_completa(true);
        }
        // Only hides: a window saved as visible is not shown here, so one built hidden stays so
        // until something else shows it.
        if ((b & kEstadoVisible) != 0 && !e->visible) (void)v.ocultar();
    }
    std::weak_ptr<EstadoVentanasGtk> debil = weak_from_this();
    // Moves and resizes are followed while the window lives because the place it had before being
    // maximized can no longer be asked for at exit. The weak pointer lets the window outlive the
    // plug-in.
    v.al_evento([debil](armazon::Ventana& w, const armazon::EventoVentana& evento) {
        auto yo = debil.lock();
        if (!yo) return;
        if (std::holds_alternative<armazon::evento_ventana::Movida>(evento) ||
            std::holds_alternative<armazon::evento_ventana::Redimensionada>(evento)) {
            yo->tomar(w);
        }
    });
}

// Takes every open window once more, since hiding one or changing its decorations need not raise
// the events listened to. Records of windows that are closed now stay in the map and are written
// too. If the application is gone, nothing is written and the answer is still success.
Hecho EstadoVentanasGtk::guardar() {
    auto nucleo = app_.lock();
    if (!nucleo) return {};
    const armazon::App app(std::move(nucleo));
    for (auto& v : app.ventanas()) {
        if (!excluida(v.etiqueta())) tomar(v);
    }
    auto carpeta = app.carpeta_datos();
    if (!carpeta) return std::unexpected(carpeta.error());
    std::error_code e;
    std::filesystem::create_directories(*carpeta, e);
    if (e) return std::unexpected(e.message());
    std::string texto;
    {
        std::scoped_lock bloqueo(mutex_);
        // Only the text is made under the lock; the disk is written after it is released, so a
        // slow disk does not hold up tomar.
        texto = escribir_estados(guardados_);
    }
    if (auto r = escribir_atomico(*carpeta / ajustes_.archivo, texto); !r) {
        return std::unexpected(r.error().message());
    }
    return {};
}

void EstadoVentanasGtk::al_evento(armazon::App&, const armazon::EventoEjecucion& evento) {
    if (evento.tipo() != armazon::EventoEjecucion::Tipo::Salida) return;
    // At exit nobody is left to receive the error, so it is logged and the exit goes on.
    if (auto r = guardar(); !r) {
        log::warn(armazon::kObjetivoVentana, "estado de las ventanas: no se pudo guardar: {}",
                  r.error());
    }
}

// The engine is kept by reference in the factory and in the single-instance plug-in, so it must
// outlive both.
std::unique_ptr<armazon::FabricaComplementos> crear_fabrica(MotorGtk& motor) {
    return std::make_unique<Fabrica>(motor);
}

}  // namespace tirk::gtk
