// The single-instance plug-in: the first process of the user listens on a socket of the
// runtime folder; a later launch hands its arguments, folder and start-up id over there and
// ends. The protocol itself is instancia.cpp's.

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "comun/carpetas.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "plataforma/gtk/complementos_gtk.hpp"
#include "plataforma/gtk/instancia.hpp"
#include "plataforma/gtk/motor_gtk.hpp"

namespace tirk::gtk {

namespace {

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

class InstanciaGtk final : public armazon::InstanciaUnica,
                           public std::enable_shared_from_this<InstanciaGtk> {
  public:
    InstanciaGtk(MotorGtk& motor, armazon::AlSegundaInstancia manejador)
        : motor_(motor), manejador_(std::move(manejador)) {}
    ~InstanciaGtk() override { soltar(); }

    armazon::Hecho iniciar(armazon::App& app) override {
        app_ = app.debil();
        auto ruta = instancia::ruta_socket(plataforma::carpetas().ejecucion(),
                                           app.configuracion().identificador);
        if (!ruta) {
            avisar("instancia única: sin carpeta para su socket; se sigue sin ella");
            return {};
        }
        instancia::Traspaso traspaso;
        traspaso.argumentos = motor_.argumentos();
        std::error_code e;
        traspaso.carpeta = std::filesystem::current_path(e).string();
        for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
            if (const char* v = g_getenv(variable); v != nullptr && *v != '\0') {
                traspaso.id_arranque = v;
                break;
            }
        }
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
        if (!std::holds_alternative<int>(*r)) {
            // The later launch ends here, inside this plug-in's start and so inside the
            // application's build: the running instance has its arguments, or will not take
            // them. No window, logger or state of this process exists yet, and nothing after
            // this start runs; the exit code is 0, the launch having done what it was asked.
            std::fflush(nullptr);
            std::exit(0);
        }
        fd_ = std::get<int>(*r);
        ruta_ = *ruta;
        fuente_ = g_unix_fd_add(fd_, G_IO_IN, &a_salvo<&InstanciaGtk::al_conectar>, this);
        std::weak_ptr<InstanciaGtk> debil = weak_from_this();
        motor_.antes_de_reiniciar([debil] {
            if (auto yo = debil.lock()) yo->soltar();
        });
        return {};
    }

    void al_evento(armazon::App&, const armazon::EventoEjecucion& evento) override {
        if (evento.tipo() == armazon::EventoEjecucion::Tipo::Salida) soltar();
    }

  private:
    struct Conexion {
        InstanciaGtk* dueno;
        int fd;
        std::string datos;
        guint fuente = 0;
        guint plazo = 0;
    };

    static gboolean al_conectar(gint fd, GIOCondition, gpointer p) {
        auto* yo = static_cast<InstanciaGtk*>(p);
        for (;;) {
            const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c < 0) break;
            // The folder is the user's own; the peer check keeps it so even if it were not.
            if (!instancia::mismo_usuario(c)) {
                ::close(c);
                continue;
            }
            auto* con = new Conexion{yo, c, {}};
            constexpr auto kCondicion = GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR);
            con->fuente = g_unix_fd_add(c, kCondicion, &a_salvo<&InstanciaGtk::al_leer>, con);
            con->plazo = tras(5'000, [con] {
                con->plazo = 0;
                cerrar(con);
            });
        }
        return G_SOURCE_CONTINUE;
    }

    static void cerrar(Conexion* con) {
        if (con->fuente != 0) g_source_remove(con->fuente);
        if (con->plazo != 0) g_source_remove(con->plazo);
        ::close(con->fd);
        delete con;
    }

    static gboolean al_leer(gint fd, GIOCondition, gpointer p) {
        auto* con = static_cast<Conexion*>(p);
        char trozo[16384];
        for (;;) {
            const ssize_t n = ::read(fd, trozo, sizeof(trozo));
            if (n > 0) {
                con->datos.append(trozo, static_cast<std::size_t>(n));
                if (con->datos.size() > instancia::kTope) break;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
            if (n == 0) {
                auto traspaso = instancia::decodificar(con->datos);
                InstanciaGtk* yo = con->dueno;
                if (traspaso) {
                    const char acuse = instancia::kAcuse;
                    (void)::send(fd, &acuse, 1, MSG_NOSIGNAL);
                }
                con->fuente = 0;  // removed by returning G_SOURCE_REMOVE
                cerrar(con);
                if (traspaso) yo->entregar(std::move(*traspaso));
                return G_SOURCE_REMOVE;
            }
            break;
        }
        con->fuente = 0;
        cerrar(con);
        return G_SOURCE_REMOVE;
    }

    void entregar(instancia::Traspaso traspaso) {
        log::info(kObjetivo, "instancia única: otra ejecución entregó {} argumentos",
                  traspaso.argumentos.size());
        if (!traspaso.id_arranque.empty()) motor_.fijar_id_arranque(traspaso.id_arranque);
        auto app = app_.fuerte();
        if (manejador_ && app) {
            manejador_(*app, std::move(traspaso.argumentos), std::move(traspaso.carpeta));
        }
    }

    void soltar() {
        if (fuente_ != 0) g_source_remove(fuente_);
        fuente_ = 0;
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(ruta_.c_str());
        }
        fd_ = -1;
    }

    MotorGtk& motor_;
    armazon::AlSegundaInstancia manejador_;
    // Weak: the application keeps its plug-ins.
    armazon::AppDebil app_;
    int fd_ = -1;
    std::filesystem::path ruta_;
    guint fuente_ = 0;
};

}  // namespace

std::shared_ptr<armazon::InstanciaUnica> crear_instancia_unica(
    MotorGtk& motor, armazon::AlSegundaInstancia manejador) {
    return std::make_shared<InstanciaGtk>(motor, std::move(manejador));
}

}  // namespace tirk::gtk
