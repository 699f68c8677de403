/*
 * Drives one whole run of a GTK application for a test and records what happened in it. A test
 * fills in the fields of Escenario and the routes of its loopback servers, then calls ejecutar,
 * which builds the application around them and blocks in its loop until an exit is asked or the
 * time limit passes. Handlers installed there append to llamadas, cargas, titulos, eventos and
 * fines for the test to read afterwards. The servers answer in threads of their own, so their
 * request log is kept under a lock. Free functions beside them make real clicks and find the web
 * processes.
 */
#include "escenario.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "contexto/capacidades.hpp"
#include "temporal.hpp"

namespace tirk::gtk::prueba {

using namespace armazon;

namespace {

class FuentePrueba final : public FuenteRecursos {
  public:
    FuentePrueba(std::map<std::string, std::string> paginas, std::map<std::string, int> demoras)
        : paginas_(std::move(paginas)), demoras_(std::move(demoras)) {}

    std::optional<std::span<const std::uint8_t>> buscar(std::string_view) const override {
        return std::nullopt;
    }

    // The query and fragment are cut off before the lookup, so "/a.html?x=1#y" finds "/a.html". An
    // unknown route falls back to "/index.html", and only without that page is it an error. The
    // delay goes by the route asked for, not by the page it falls back to.
    Res<RecursoServido> servir(std::string_view ruta) const override {
        std::string clave(ruta.substr(0, ruta.find_first_of("?#")));
        if (auto d = demoras_.find(clave); d != demoras_.end()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(d->second));
        }
        auto it = paginas_.find(clave);
        if (it == paginas_.end()) it = paginas_.find("/index.html");
        if (it == paginas_.end()) return std::unexpected(std::string("no page"));
        std::string tipo = "text/html";
        // The type follows the page found, not the route asked for: an unknown "/x.js" served from
        // "/index.html" stays "text/html".
        if (it->first.ends_with(".json")) tipo = "application/json";
        if (it->first.ends_with(".js")) tipo = "text/javascript";
        return RecursoServido{it->first, tipo,
                              std::vector<std::uint8_t>(it->second.begin(), it->second.end())};
    }

  private:
    std::map<std::string, std::string> paginas_;
    std::map<std::string, int> demoras_;
};

Manifiesto manifiesto_prueba() {
    Manifiesto m;
    m.clave = std::string(kManifiestoApp);
    Permiso p;
    p.identificador = "allow-prueba";
    // Commands covered by "allow-prueba", the permission that ejecutar puts in the window's
    // capability.
    p.permitidos = {"eco",        "falla", "crudo", "fin",   "listo",
                    "escuchando", "paso",  "emite", "lento", "segunda"};
    m.permisos.emplace(p.identificador, p);
    return m;
}

}  // namespace

// Runs a program with its arguments (no shell); answers its standard output, or none when it
// failed.
std::optional<std::string> correr(std::vector<std::string> argv) {
    // The pointers lead into argv's own strings, so argv must stay unchanged until the spawn
    // returns. The closing null marks the end of the list for GLib.
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    gchar* salida = nullptr;
    gint estado = 0;
    GError* error = nullptr;
    // Blocks the calling thread until the program ends. Failing to start it is recorded as a test
    // failure, while a bad exit status further down only answers none and leaves the verdict to
    // the caller.
    if (g_spawn_sync(nullptr, a.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &salida,
                     nullptr, &estado, &error) == FALSE) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    std::string r = salida != nullptr ? salida : "";
    g_free(salida);
    if (!g_spawn_check_wait_status(estado, nullptr)) return std::nullopt;
    return r;
}

// Clicks inside the test window, at a point of its page.
void pulsar(int x, int y) {
    // --sync makes xdotool wait until such a window exists, and the anchors keep out windows whose
    // title merely contains these words. It prints one id per line; the first is taken.
    auto id = correr({"xdotool", "search", "--sync", "--name", "^Tirk prueba$"});
    ASSERT_TRUE(id && !id->empty());
    const std::string ventana = id->substr(0, id->find('\n'));
    // Coordinates count from the window's top left corner, because of --window. A failed assertion
    // leaves only this function, so the calling test goes on.
    ASSERT_TRUE(correr({"xdotool", "mousemove", "--window", ventana, std::to_string(x),
                        std::to_string(y), "click", "1"}));
}

Servidor::Servidor() {
    // One request per connection: a kept-alive one would hold the server's end for seconds.
    servidor_.set_keep_alive_max_count(1);
    // Noted before the answer is sent: whoever saw the answer finds the request here.
    servidor_.set_pre_routing_handler([this](const httplib::Request& q, httplib::Response&) {
        // Requests are handled in the server's threads while the test may be reading the list
        // through pedidas.
        std::scoped_lock bloqueo(mutex_);
        pedidas_.push_back(q.method + " " + q.target);
        // Unhandled lets the normal routing go on, so noting a request never changes its answer.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The system picks a free port here, before the thread starts, so origen can read puerto_
    // without a lock.
    puerto_ = servidor_.bind_to_any_port("127.0.0.1");
    hilo_ = std::thread([this] { servidor_.listen_after_bind(); });
    while (!servidor_.is_running()) std::this_thread::yield();
}

Servidor::~Servidor() {
    // Stopping makes listen_after_bind return, which lets the join finish. The thread must be
    // joined before hilo_ is destroyed, or the process would terminate.
    servidor_.stop();
    hilo_.join();
}

// The library reads the route as a pattern, so regex characters in it keep their special meaning.
// As with the other route methods, the server is already listening and no lock is taken: add
// routes before requests can come.
void Servidor::pagina(const std::string& ruta, std::string html) {
    servidor_.Get(ruta, [html = std::move(html)](const httplib::Request&, httplib::Response& r) {
        r.set_content(html, "text/html");
    });
}

void Servidor::formulario(const std::string& ruta, std::string html, int ms) {
    servidor_.Post(ruta,
                   [html = std::move(html), ms](const httplib::Request&, httplib::Response& r) {
                       // Holds only the server thread that handles this request; the application's
                       // main thread keeps running.
                       std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                       r.set_content(html, "text/html");
                   });
}

void Servidor::con_politica(const std::string& ruta, std::string html, std::string politica) {
    servidor_.Get(ruta, [html = std::move(html), politica = std::move(politica)](
                            const httplib::Request&, httplib::Response& r) {
        r.set_header("Content-Security-Policy", politica);
        r.set_content(html, "text/html");
    });
}

void Servidor::adjunto(const std::string& ruta, std::string contenido) {
    servidor_.Get(
        ruta, [contenido = std::move(contenido)](const httplib::Request&, httplib::Response& r) {
            r.set_header("Content-Disposition", "attachment; filename=\"informe.txt\"");
            r.set_content(contenido, "text/plain");
        });
}

void Servidor::redireccion(const std::string& ruta, std::string destino) {
    servidor_.Get(ruta,
                  [destino = std::move(destino)](const httplib::Request&, httplib::Response& r) {
                      // The target is sent as given, so an absolute address can lead to the other
                      // server's origin.
                      r.set_redirect(destino);
                  });
}

void Servidor::vacia(const std::string& ruta, int ms) {
    servidor_.Get(ruta, [ms](const httplib::Request&, httplib::Response& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // Set by hand because a handler that leaves the status alone answers 200.
        r.status = 204;
    });
}

void Servidor::lenta(const std::string& ruta, std::string html, int ms, std::string tipo) {
    servidor_.Get(ruta, [html = std::move(html), ms, tipo = std::move(tipo)](
                            const httplib::Request&, httplib::Response& r) {
        // Nothing is sent before the wait ends, not even the headers; tardia is the variant that
        // sends those first.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        r.set_content(html, tipo);
    });
}

void Servidor::tardia(const std::string& ruta, std::string html, int ms) {
    servidor_.Get(ruta,
                  [html = std::move(html), ms](const httplib::Request&, httplib::Response& r) {
                      // Not sniffed: the engine takes the answer on its headers alone.
                      r.set_header("X-Content-Type-Options", "nosniff");
                      // The library sends the headers first and calls this provider afterwards, so
                      // the wait inside it delays only the body.
                      r.set_chunked_content_provider(
                          "text/html", [html, ms](std::size_t, httplib::DataSink& salida) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                              salida.write(html.data(), html.size());
                              // Ends the chunked body. Without it the provider would be called
                              // again and would send the page once more.
                              salida.done();
                              return true;
                          });
                  });
}

std::vector<std::string> Servidor::pedidas() const {
    std::scoped_lock bloqueo(mutex_);
    return pedidas_;
}

std::string Servidor::origen() const { return "http://127.0.0.1:" + std::to_string(puerto_); }

Escenario::Escenario() = default;
Escenario::~Escenario() = default;

// Answers the loop's exit code, 99 after the time limit, or -1 when the application could not be
// built. The handlers below capture this object, so it must stay alive and in place for the whole
// run.
int Escenario::ejecutar(int limite_s) {
    Contexto contexto;
    contexto.configuracion.identificador = identificador;
    contexto.configuracion.nombre_producto = "Tirk";
    contexto.configuracion.version = "0.42.0";
    contexto.paquete = {"Tirk", "0.42.0"};
    if (permisos_del_programa) {
        auto tabla = contexto::estado_acceso();
        if (!tabla) {
            ADD_FAILURE() << tabla.error();
            return -1;
        }
        contexto.acceso = std::move(*tabla);
    } else {
        contexto.acceso.manifiestos = manifiestos_core();
        auto app_acl = manifiesto_prueba();
        contexto.acceso.manifiestos.emplace(app_acl.clave, std::move(app_acl));
    }
    // The source gets its own copies of both maps: changing locales or demora_local_ms once the
    // run has begun has no effect on it.
    contexto.recursos = std::make_shared<FuentePrueba>(locales, demora_local_ms);

    const auto carpeta_web = carpeta_temporal("tirk-web");
    OpcionesMotor opciones;
    opciones.argumentos = {"pruebas_gtk_ventanas"};
    opciones.identificador = identificador;
    // With an empty path the option keeps its default, and the removal at the end is skipped.
    if (!carpeta_web.empty()) opciones.carpeta_datos_web = carpeta_web;
    if (espera_saludo) opciones.espera_saludo = *espera_saludo;
    opciones.icono = icono;
    opciones.icono_grande = icono_grande;
    auto motor = crear_motor(std::move(opciones));

    Constructor constructor;
    if (datos) constructor.carpetas(CarpetasBase{datos, datos});
    if (instancia) {
        constructor.complemento(motor->complementos().instancia_unica(
            [this](App& a, std::vector<std::string> args, std::string carpeta) {
                // The hook is looked up when the second launch arrives, so it may still be set
                // after this registration.
                if (al_segunda) al_segunda(a, std::move(args), std::move(carpeta));
            }));
    }
    if (atajo) {
        constructor.complemento(
            motor->complementos().atajos_globales([this](App& a, const Atajo&, EstadoAtajo estado) {
                if (estado == EstadoAtajo::Pulsado && al_atajo) al_atajo(a);
            }));
    }
    if (estado_ventanas) {
        AjustesEstadoVentanas ajustes;
        ajustes.banderas = kEstadoPosicion | kEstadoMaximizada | kEstadoPantallaCompleta;
        constructor.complemento(motor->complementos().estado_ventanas(ajustes));
    }
    // Each call is recorded before it is handled, with a null Json in place of a raw body. The
    // result tells whether the command was known: true for the built-in ones, otherwise whatever
    // al_invocar says, and false without that hook.
    constructor.manejador_invocacion([this](Invocacion inv) {
        llamadas.push_back(Llamada{
            inv.comando(),
            std::holds_alternative<Json>(inv.carga()) ? std::get<Json>(inv.carga()) : Json(),
            inv.direccion(), inv.etiqueta_ventana()});
        const std::string& c = inv.comando();
        // Needs JSON arguments, as "fin" does: std::get throws when the call carries a raw body.
        if (c == "eco") return inv.respondedor().resolver(std::get<Json>(inv.carga())), true;
        if (c == "falla") return inv.respondedor().rechazar("algo falló: \"x\""), true;
        // The body's bytes backwards (none for JSON arguments), then the header "x-tirk-clave".
        if (c == "crudo") {
            const CuerpoCrudo* cuerpo = inv.cuerpo_crudo();
            std::vector<std::uint8_t> vuelta;
            // Body bytes 1, 2, 3 with the header "ab" come back as 3, 2, 1, 'a', 'b'.
            if (cuerpo != nullptr) vuelta.assign(cuerpo->bytes.rbegin(), cuerpo->bytes.rend());
            auto clave = inv.cabeceras().obtener("x-tirk-clave");
            if (clave) vuelta.insert(vuelta.end(), clave->begin(), clave->end());
            return inv.respondedor().resolver_bytes(std::move(vuelta)), true;
        }
        if (c == "fin") {
            fines.push_back(std::get<Json>(inv.carga()));
            // The page is answered before the hook or the exit runs.
            inv.respondedor().resolver(nullptr);
            App a = inv.app();
            if (al_fin) {
                // With this hook set nothing here ends the loop: the hook has to call salir
                // itself, at once or later, or the time limit does. Its argument refers into
                // fines, so copy it to keep it beyond the next "fin".
                al_fin(a, fines.back());
            } else {
                a.salir(0);
            }
            return true;
        }
        return al_invocar && al_invocar(inv);
    });
    constructor.preparar([this](App& a) -> Hecho {
        std::vector<Capacidad> capacidades;
        if (permisos_del_programa) {
            capacidades = contexto::capacidades_en_ejecucion(remoto.origen() + "/*");
        } else {
            // The grant is tied to etiqueta and to the first server's port of this run, so both
            // may change without touching this. The second server's origin is not named.
            capacidades.push_back(Capacidad::crear("prueba")
                                      .con_remoto(remoto.origen() + "/*")
                                      .con_ventana(etiqueta)
                                      .con_permiso("allow-prueba")
                                      .con_permiso("core:event:allow-listen")
                                      .con_permiso("core:event:allow-unlisten")
                                      .con_permiso("core:window:allow-start-dragging"));
        }
        // Added before the window is built, so its first page cannot run ahead of its grants.
        for (const auto& capacidad : capacidades) {
            if (auto r = a.agregar_capacidad(capacidad); !r) return r;
        }
        ConstructorVentana b(a, etiqueta, destino);
        b.titulo("Tirk prueba").tamano_interior(640, 480).posicion(0, 0);
        if (script_inicio) b.script_inicio(*script_inicio);
        // The hook with the gesture wins when both are set. The choice is made once, here: a hook
        // that is first set later is not attached.
        if (filtro_con_gesto) {
            b.al_navegar(filtro_con_gesto);
        } else if (filtro) {
            b.al_navegar([this](const std::string& d, const Gesto&) { return filtro(d); });
        }
        if (ventana_nueva_con_gesto) {
            b.al_ventana_nueva(ventana_nueva_con_gesto);
        } else if (ventana_nueva) {
            b.al_ventana_nueva(
                [this](const std::string& d, const Gesto&) { return ventana_nueva(d); });
        }
        if (descarga) b.al_descargar([this](Ventana&, EventoDescarga& d) { return descarga(d); });
        b.al_cargar_pagina([this](Ventana&, const CargaPagina& c) { cargas.push_back(c); });
        b.al_cambiar_titulo([this](Ventana& v, const std::string& t) {
            titulos.push_back(t);
            if (!fin_por_titulo || !t.starts_with("fin ")) return;
            // The title "fin 3" stores the number 3. Text that is not valid JSON does not throw
            // but stores a discarded value, and the loop ends with 0 all the same.
            fines.push_back(Json::parse(t.substr(4), nullptr, false));
            v.app().salir(0);
        });
        auto v = b.construir();
        if (!v) return std::unexpected(v.error());
        if (al_preparar) al_preparar(a, *v);
        if (atajo) {
            // The plug-in is there because the same atajo field made ejecutar register it on the
            // constructor.
            auto atajos = a.complemento<AtajosGlobales>();
            auto leido = atajos->analizar(*atajo);
            if (!leido) return std::unexpected(leido.error());
            if (auto r = atajos->registrar(*leido); !r) return r;
        }
        return {};
    });
    auto construida = constructor.construir(std::move(contexto), motor);
    if (!construida) {
        ADD_FAILURE() << construida.error();
        return -1;
    }
    app = *construida;
    // Runs on the main loop, so a handler that blocks the main thread also holds back this limit.
    // It fires once at most.
    const guint limite = g_timeout_add_seconds(
        static_cast<guint>(limite_s),
        [](gpointer p) -> gboolean {
            auto* e = static_cast<Escenario*>(p);
            ADD_FAILURE() << "the scenario did not end in time";
            if (e->app) e->app->salir(99);
            return G_SOURCE_REMOVE;
        },
        this);
    const int codigo = app->ejecutar([this](App&, const EventoEjecucion& evento) {
        eventos.push_back(evento.tipo());
        // Only the first request counts: one without a code stores -1, and a later salir(0) does
        // not replace it.
        if (evento.tipo() == EventoEjecucion::Tipo::SalidaPedida && !codigo_pedido) {
            codigo_pedido = evento.codigo().value_or(-1);
        }
    });
    // Gone with this scenario: a later case of the process runs the same main context.
    if (GSource* fuente = g_main_context_find_source_by_id(nullptr, limite)) {
        // Looked up first because the source is already gone if the limit was reached, and
        // removing an unknown id makes GLib log a critical message.
        g_source_destroy(fuente);
    }
    // The test's handlers hold the application; without its windows nothing of this run can
    // call them after the scenario is gone.
    for (auto& v : app->ventanas()) (void)v.destruir();
    // WebKit's network process may still be writing into it as it ends: a removal that races
    // it is tried again for a while, and never fails the case.
    for (int i = 0; i < 50 && !carpeta_web.empty(); ++i) {
        // The error_code form reports instead of throwing, and a folder already gone is no error.
        // Fifty tries 100 ms apart give up after about five seconds.
        std::error_code error;
        std::filesystem::remove_all(carpeta_web, error);
        if (!error) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return codigo;
}

// Reads /proc and answers the process ids of direct children only, not of deeper descendants.
std::vector<int> procesos_web() {
    std::vector<int> r;
    const int yo = ::getpid();
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string nombre = e.path().filename().string();
        if (!std::all_of(nombre.begin(), nombre.end(), ::isdigit)) continue;
        std::ifstream stat(e.path() / "stat");
        std::string linea;
        // A process may end between the listing and this read; it is then passed over.
        if (!std::getline(stat, linea)) continue;
        // "pid (comm) state ppid ..."; comm may hold spaces, so read from the last ')'.
        const auto abre = linea.find('(');
        const auto cierra = linea.rfind(')');
        if (abre == std::string::npos || cierra == std::string::npos) continue;
        // For "812 (a) b) S 640" this gives "a) b", and the scan after the last parenthesis reads
        // state S and parent 640.
        const std::string comm = linea.substr(abre + 1, cierra - abre - 1);
        int padre = 0;
        char estado = 0;
        if (std::sscanf(linea.c_str() + cierra + 1, " %c %d", &estado, &padre) != 2) continue;
        // Linux cuts comm to 15 characters, so the final "s" of WebKitWebProcess is missing there;
        // comparing with the full name would never match.
        if (padre == yo && comm.starts_with("WebKitWebProces")) r.push_back(std::stoi(nombre));
    }
    return r;
}

}  // namespace tirk::gtk::prueba
