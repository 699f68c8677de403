#include "plataforma/gtk/avisos_gtk.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/log.hpp"
#include "comun/marca.hpp"
#include "plataforma/gtk/glib.hpp"

namespace tirk::gtk {

namespace {

constexpr const char* kNombreServicio = "org.freedesktop.Notifications";
constexpr const char* kRutaServicio = "/org/freedesktop/Notifications";
constexpr const char* kInterfaz = "org.freedesktop.Notifications";
// Every call to the service gives up after this long.
constexpr int kEsperaLlamada = 2000;
constexpr const char* kAccionCuerpo = "default";
constexpr const char* kAccionRespuesta = "inline-reply";

// What a click on one of this process's toasts hands back.
struct Mostrado {
    std::string etiqueta;
    std::string grupo;
    std::string lanzamiento;
    // The reply button's argument string, when the server gave the toast a box to type into.
    std::optional<std::string> respuesta;
    // None: the toast's clicks go to the activator.
    sistema::ManejadorToast en_proceso;
};

std::string texto_de(const ErrorG& error) {
    return error ? std::string(error->message) : std::string("error desconocido");
}

constexpr std::string_view kObjetivo = "tirk_shell::avisos";
// What the page is told: the service's state in the program's words, never the bus's names.
constexpr std::string_view kSinServicio = "sin servicio de avisos";
constexpr std::string_view kNoContesto = "el servicio de avisos no contestó";
constexpr std::string_view kRechazado = "el servicio de avisos no aceptó el aviso";

// Nobody owns the name, and the bus could not start anyone for it.
bool sin_dueno(const ErrorG& error) {
    if (!error || error->domain != G_DBUS_ERROR) return !error;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            return true;
        default:
            return false;
    }
}

std::string_view texto_para_la_pagina(const ErrorG& error) {
    if (sin_dueno(error)) return kSinServicio;
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
        return kNoContesto;
    }
    return kRechazado;
}

// GVariant takes UTF-8 only.
std::string utf8_valido(const std::string& texto) {
    if (g_utf8_validate(texto.data(), static_cast<gssize>(texto.size()), nullptr) != FALSE) {
        return texto;
    }
    CadenaG valido(g_utf8_make_valid(texto.data(), static_cast<gssize>(texto.size())));
    return valido.get();
}

// The three characters the body markup gives a meaning to.
std::string escapar_marcado(std::string_view texto) {
    std::string salida;
    for (char c : texto) {
        switch (c) {
            case '&':
                salida += "&amp;";
                break;
            case '<':
                salida += "&lt;";
                break;
            case '>':
                salida += "&gt;";
                break;
            default:
                salida += c;
        }
    }
    return salida;
}

// A show handed to the service, or waiting for its turn.
struct Envio {
    std::optional<std::string> id_app;
    sistema::Toast toast;
    sistema::ManejadorToast en_proceso;
    sistema::AlTerminarAviso al_terminar;
};

// One tag and group. The service answers Notify with the toast's id later: until then the toast
// is on its way, and what happens to it meanwhile waits here for the id.
struct Lugar {
    guint32 id = 0;  // the toast the service shows for it; 0: none
    bool en_camino = false;
    // Withdrawn while on its way: closed as soon as its id comes.
    std::vector<sistema::AlTerminarAviso> retiradas;
    // Shown again while on its way: sent once the id is known, to replace it in place.
    std::optional<Envio> siguiente;
};

using Clave = std::pair<std::string, std::string>;
using AlSaberCapacidades = std::function<void(std::expected<std::set<std::string>, std::string>)>;

void terminar(const sistema::AlTerminarAviso& al_terminar, std::expected<void, std::string> hecho) {
    if (al_terminar) al_terminar(std::move(hecho));
}

// Several calls whose outcome is handed over once, when the last has ended; the first failure
// stands for all.
class Cuenta {
  public:
    explicit Cuenta(sistema::AlTerminarAviso al_terminar) : estado_(std::make_shared<Estado>()) {
        estado_->al_terminar = std::move(al_terminar);
    }
    [[nodiscard]] sistema::AlTerminarAviso parte() {
        {
            std::scoped_lock bloqueo(estado_->mutex);
            ++estado_->pendientes;
        }
        return [estado = estado_](std::expected<void, std::string> hecho) {
            contar(estado, std::move(hecho));
        };
    }
    // No more parts: the outcome goes once the parts already given have ended.
    void cerrar() { contar(estado_, {}); }

  private:
    struct Estado {
        std::mutex mutex;
        int pendientes = 1;
        std::expected<void, std::string> resultado;
        sistema::AlTerminarAviso al_terminar;
    };
    static void contar(const std::shared_ptr<Estado>& e, std::expected<void, std::string> hecho) {
        std::expected<void, std::string> resultado;
        {
            std::scoped_lock bloqueo(e->mutex);
            if (!hecho && e->resultado) e->resultado = std::move(hecho);
            if (--e->pendientes > 0) return;
            resultado = e->resultado;
        }
        terminar(e->al_terminar, std::move(resultado));
    }
    std::shared_ptr<Estado> estado_;
};

}  // namespace

struct ServicioAvisosDBus::Estado {
    ObjetoG<GDBusConnection> conexion;
    std::vector<guint> suscripciones;
    std::string icono;

    std::mutex mutex;
    std::optional<std::set<std::string>> capacidades;
    bool pidiendo_capacidades = false;
    std::vector<AlSaberCapacidades> esperan_capacidades;
    // Counts the owners of the name: an earlier owner's capabilities are not kept for a new one.
    std::uint64_t dueno = 0;
    std::optional<std::string> entrada_escritorio;
    std::map<guint32, Mostrado> por_id;
    std::map<Clave, Lugar> lugares;
    // The cause last logged; the same cause is logged once until a call succeeds or the name
    // changes hands.
    std::string causa_registrada;

    // The failure in the page's words; its cause goes to the log the first time it is seen.
    std::string fallo(const ErrorG& error) {
        std::string causa = texto_de(error);
        {
            std::scoped_lock bloqueo(mutex);
            if (causa == causa_registrada) return std::string(texto_para_la_pagina(error));
            causa_registrada = causa;
        }
        log::warn(kObjetivo, "el servicio de avisos falló: {}", causa);
        return std::string(texto_para_la_pagina(error));
    }

    void sin_fallo() {
        std::scoped_lock bloqueo(mutex);
        causa_registrada.clear();
    }

    // Under the lock: a toast the service no longer shows.
    void olvidar(guint32 id) {
        const auto it = por_id.find(id);
        if (it == por_id.end()) return;
        const auto l = lugares.find(Clave(it->second.etiqueta, it->second.grupo));
        if (l != lugares.end() && l->second.id == id) {
            l->second.id = 0;
            if (!l->second.en_camino) lugares.erase(l);
        }
        por_id.erase(it);
    }

    // Under the lock: a toast on its way is to be closed as soon as its id comes, and a show
    // waiting behind it will not be sent (it counts as shown and withdrawn). Gives that show.
    std::optional<Envio> retirar_en_camino(Lugar& lugar, sistema::AlTerminarAviso al_terminar) {
        lugar.retiradas.push_back(std::move(al_terminar));
        return std::exchange(lugar.siguiente, std::nullopt);
    }

    // The click or reply a signal reports, for a toast of this process that is served in
    // process (`en_proceso`) or by the activator; anything else gives none.
    std::optional<std::pair<sistema::ManejadorToast, sistema::ActivacionToast>> resolver(
        std::string_view senal, GVariant* parametros, bool en_proceso) {
        if (g_variant_is_of_type(parametros, G_VARIANT_TYPE("(us)")) == FALSE) return std::nullopt;
        guint32 id = 0;
        const gchar* texto = nullptr;
        g_variant_get(parametros, "(u&s)", &id, &texto);
        std::scoped_lock bloqueo(mutex);
        const auto it = por_id.find(id);
        if (it == por_id.end() || static_cast<bool>(it->second.en_proceso) != en_proceso) {
            return std::nullopt;
        }
        const Mostrado& m = it->second;
        sistema::ActivacionToast activacion;
        if (senal == "ActionInvoked") {
            activacion.argumentos =
                std::string_view(texto) == kAccionCuerpo ? m.lanzamiento : texto;
        } else if (senal == "NotificationReplied" && m.respuesta) {
            activacion.argumentos = *m.respuesta;
            activacion.entradas.emplace_back("texto", texto);
        } else {
            return std::nullopt;
        }
        return std::pair(m.en_proceso, std::move(activacion));
    }
};

namespace {

using Estado = ServicioAvisosDBus::Estado;
using Respuesta = std::expected<VarianteG, std::string>;

// Calls the service without waiting: `f` gets the answer, or the failure in the page's words,
// on the calling thread's default main context once the service answers or the call times
// out. The state lives until then.
template <class F>
void llamar(const std::shared_ptr<Estado>& estado, const char* metodo, GVariant* parametros,
            const char* tipo_respuesta, F f) {
    const AlCompletar fin =
        al_completar([estado, f = std::move(f)](GObject* fuente, GAsyncResult* resultado) mutable {
            ErrorG error;
            VarianteG respuesta(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), resultado, salida(error)));
            if (!respuesta) return f(Respuesta(std::unexpected(estado->fallo(error))));
            estado->sin_fallo();
            f(Respuesta(std::move(respuesta)));
        });
    g_dbus_connection_call(estado->conexion.get(), kNombreServicio, kRutaServicio, kInterfaz,
                           metodo, parametros, G_VARIANT_TYPE(tipo_respuesta),
                           G_DBUS_CALL_FLAGS_NONE, kEsperaLlamada, nullptr, fin.funcion, fin.datos);
}

void cerrar(const std::shared_ptr<Estado>& estado, guint32 id,
            sistema::AlTerminarAviso al_terminar) {
    llamar(estado, "CloseNotification", g_variant_new("(u)", id), "()",
           [al_terminar = std::move(al_terminar)](const Respuesta& r) {
               terminar(al_terminar,
                        r ? std::expected<void, std::string>() : std::unexpected(r.error()));
           });
}

// Asked once per server; a new owner of the name is asked again. Whoever asks while the
// question is out waits for the same answer.
void capacidades_del_servidor(const std::shared_ptr<Estado>& estado, AlSaberCapacidades f) {
    std::uint64_t dueno = 0;
    {
        std::unique_lock bloqueo(estado->mutex);
        if (estado->capacidades) {
            auto lista = *estado->capacidades;
            bloqueo.unlock();
            return f(std::move(lista));
        }
        estado->esperan_capacidades.push_back(std::move(f));
        if (estado->pidiendo_capacidades) return;
        estado->pidiendo_capacidades = true;
        dueno = estado->dueno;
    }
    llamar(estado, "GetCapabilities", nullptr, "(as)", [estado, dueno](const Respuesta& r) {
        std::expected<std::set<std::string>, std::string> lista;
        if (r) {
            GVariantIter* iter = nullptr;
            g_variant_get(r->get(), "(as)", &iter);
            const gchar* nombre = nullptr;
            while (g_variant_iter_loop(iter, "&s", &nombre)) lista->emplace(nombre);
            g_variant_iter_free(iter);
        } else {
            lista = std::unexpected(r.error());
        }
        std::vector<AlSaberCapacidades> esperan;
        {
            std::scoped_lock bloqueo(estado->mutex);
            estado->pidiendo_capacidades = false;
            if (lista && dueno == estado->dueno) estado->capacidades = *lista;
            esperan.swap(estado->esperan_capacidades);
        }
        for (auto& e : esperan) e(lista);
    });
}

// Notify's parameters for the toast on this server; `mostrado` learns the reply button.
GVariant* parametros_notify(const Envio& envio, const std::set<std::string>& capacidades,
                            guint32 reemplaza, const std::optional<std::string>& entrada_escritorio,
                            const std::string& icono, Mostrado& mostrado) {
    const auto tiene = [&](const char* c) { return capacidades.contains(c); };
    const sistema::Toast& toast = envio.toast;
    GVariantBuilder acciones;
    g_variant_builder_init(&acciones, G_VARIANT_TYPE("as"));
    GVariantBuilder pistas;
    g_variant_builder_init(&pistas, G_VARIANT_TYPE("a{sv}"));
    if (entrada_escritorio) {
        g_variant_builder_add(&pistas, "{sv}", "desktop-entry",
                              g_variant_new_string(utf8_valido(*entrada_escritorio).c_str()));
    }
    g_variant_builder_add(&pistas, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    if (tiene("actions")) {
        // Labelled: some servers draw it as a button and hide a button without a label, and
        // then nothing on the toast opens the conversation.
        g_variant_builder_add(&acciones, "s", kAccionCuerpo);
        g_variant_builder_add(&acciones, "s", utf8_valido(toast.abrir).c_str());
    }
    for (const auto& boton : toast.botones) {
        if (boton.con_respuesta) {
            // Without a box to type into there is no reply: a click on the body opens the
            // conversation already.
            if (!tiene("inline-reply")) continue;
            mostrado.respuesta = boton.argumentos;
            g_variant_builder_add(&acciones, "s", kAccionRespuesta);
            g_variant_builder_add(&acciones, "s", utf8_valido(boton.contenido).c_str());
            g_variant_builder_add(
                &pistas, "{sv}", "x-kde-reply-placeholder-text",
                g_variant_new_string(utf8_valido(toast.marcador_respuesta.value_or("")).c_str()));
            g_variant_builder_add(&pistas, "{sv}", "x-kde-reply-submit-button-text",
                                  g_variant_new_string(utf8_valido(boton.contenido).c_str()));
        } else if (tiene("actions")) {
            g_variant_builder_add(&acciones, "s", utf8_valido(boton.argumentos).c_str());
            g_variant_builder_add(&acciones, "s", utf8_valido(boton.contenido).c_str());
        }
    }
    const std::string cuerpo =
        tiene("body-markup") ? escapar_marcado(toast.cuerpo) : std::string(toast.cuerpo);
    return g_variant_new("(susssasa{sv}i)", std::string(kMarca).c_str(), reemplaza,
                         utf8_valido(icono).c_str(), utf8_valido(toast.titulo).c_str(),
                         utf8_valido(cuerpo).c_str(), &acciones, &pistas, -1);
}

void mostrar_envio(const std::shared_ptr<Estado>& estado, Envio envio);

// Notify has answered for the toast of `clave`: its id takes its place, unless it was withdrawn
// meanwhile; a show that waited behind it goes now, replacing it.
void al_contestar_notify(const std::shared_ptr<Estado>& estado, const Clave& clave,
                         Mostrado mostrado, guint32 reemplaza,
                         const sistema::AlTerminarAviso& al_terminar, const Respuesta& r) {
    guint32 id = 0;
    if (r) g_variant_get(r->get(), "(u)", &id);
    std::vector<sistema::AlTerminarAviso> retiradas;
    std::optional<Envio> siguiente;
    {
        std::scoped_lock bloqueo(estado->mutex);
        Lugar& lugar = estado->lugares[clave];
        lugar.en_camino = false;
        retiradas.swap(lugar.retiradas);
        siguiente = std::exchange(lugar.siguiente, std::nullopt);
        if (r) {
            if (reemplaza != 0 && reemplaza != id) estado->olvidar(reemplaza);
            estado->olvidar(id);
        }
        Lugar& ahora = estado->lugares[clave];
        // The next show replaces it in place, which withdraws it as well.
        if (r && (retiradas.empty() || siguiente)) {
            ahora.id = id;
            estado->por_id[id] = std::move(mostrado);
        }
        if (ahora.id == 0 && !ahora.en_camino && !siguiente) estado->lugares.erase(clave);
    }
    terminar(al_terminar, r ? std::expected<void, std::string>() : std::unexpected(r.error()));
    if (siguiente) {
        for (const auto& f : retiradas) terminar(f, {});
        mostrar_envio(estado, std::move(*siguiente));
    } else if (!retiradas.empty()) {
        if (!r) {
            // Never shown: nothing to close.
            for (const auto& f : retiradas) terminar(f, {});
            return;
        }
        cerrar(estado, id,
               [retiradas = std::move(retiradas)](const std::expected<void, std::string>& hecho) {
                   for (const auto& f : retiradas) terminar(f, hecho);
               });
    }
}

// The Notify of one show whose place is taken, once the server's capabilities are known.
void enviar(const std::shared_ptr<Estado>& estado, const Clave& clave, Envio envio,
            const std::set<std::string>& capacidades) {
    guint32 reemplaza = 0;
    std::optional<std::string> entrada_escritorio;
    {
        std::scoped_lock bloqueo(estado->mutex);
        reemplaza = estado->lugares[clave].id;
        entrada_escritorio = estado->entrada_escritorio ? estado->entrada_escritorio : envio.id_app;
    }
    Mostrado mostrado{envio.toast.etiqueta, clave.second, envio.toast.lanzamiento, std::nullopt,
                      std::move(envio.en_proceso)};
    GVariant* parametros = parametros_notify(envio, capacidades, reemplaza, entrada_escritorio,
                                             estado->icono, mostrado);
    llamar(estado, "Notify", parametros, "(u)",
           [estado, clave, mostrado = std::move(mostrado), reemplaza,
            al_terminar = std::move(envio.al_terminar)](const Respuesta& r) mutable {
               al_contestar_notify(estado, clave, std::move(mostrado), reemplaza, al_terminar, r);
           });
}

// A show takes the place of its tag and group at once, so that whatever is asked of the toast
// before the service has given its id (a withdrawal, another show) finds it there. A show of a
// place whose toast is still on its way waits for that one's id, to replace it.
void mostrar_envio(const std::shared_ptr<Estado>& estado, Envio envio) {
    const Clave clave(envio.toast.etiqueta, envio.toast.grupo.value_or(""));
    bool espera = false;
    std::optional<Envio> adelantado;
    std::vector<sistema::AlTerminarAviso> retiradas;
    {
        std::scoped_lock bloqueo(estado->mutex);
        Lugar& lugar = estado->lugares[clave];
        if (lugar.en_camino) {
            espera = true;
            // A show already waiting is replaced before it was sent: as good as shown and
            // replaced at once. A withdrawal asked meanwhile is done by the replacement.
            adelantado = std::exchange(lugar.siguiente, std::move(envio));
            retiradas.swap(lugar.retiradas);
        } else {
            lugar.en_camino = true;
        }
    }
    if (espera) {
        if (adelantado) terminar(adelantado->al_terminar, {});
        for (const auto& f : retiradas) terminar(f, {});
        return;
    }
    auto caja = std::make_shared<Envio>(std::move(envio));
    capacidades_del_servidor(
        estado, [estado, clave, caja](std::expected<std::set<std::string>, std::string> c) {
            if (!c) {
                al_contestar_notify(estado, clave, {}, 0, caja->al_terminar,
                                    Respuesta(std::unexpected(c.error())));
                return;
            }
            enviar(estado, clave, std::move(*caja), *c);
        });
}

// Subscribes `f(senal, parametros)` to the service's clicks and replies, from its owner only:
// a subscription to a well-known name is matched against the name's current owner.
template <class F>
void suscribir_clics(GDBusConnection* conexion, std::vector<guint>& ids, F f) {
    for (const char* senal : {"ActionInvoked", "NotificationReplied"}) {
        ids.push_back(suscribir_senal(
            conexion, kNombreServicio, kInterfaz, senal, kRutaServicio, nullptr,
            [f](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* nombre,
                GVariant* parametros) { f(std::string_view(nombre), parametros); }));
    }
}

}  // namespace

ServicioAvisosDBus::ServicioAvisosDBus(std::string icono) : estado_(std::make_shared<Estado>()) {
    estado_->icono = std::move(icono);
    ErrorG error;
    estado_->conexion.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, salida(error)));
    if (!estado_->conexion) {
        log::warn(kObjetivo, "el servicio de avisos falló: {}", texto_de(error));
        return;
    }
    GDBusConnection* conexion = estado_->conexion.get();
    const std::weak_ptr<Estado> debil = estado_;
    suscribir_clics(conexion, estado_->suscripciones,
                    [debil](std::string_view senal, GVariant* parametros) {
                        auto estado = debil.lock();
                        if (!estado) return;
                        if (auto clic = estado->resolver(senal, parametros, true)) {
                            clic->first(clic->second);
                        }
                    });
    estado_->suscripciones.push_back(suscribir_senal(
        conexion, kNombreServicio, kInterfaz, "NotificationClosed", kRutaServicio, nullptr,
        [debil](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parametros) {
            auto estado = debil.lock();
            if (!estado || g_variant_is_of_type(parametros, G_VARIANT_TYPE("(uu)")) == FALSE) {
                return;
            }
            guint32 id = 0;
            guint32 motivo = 0;
            g_variant_get(parametros, "(uu)", &id, &motivo);
            std::scoped_lock bloqueo(estado->mutex);
            estado->olvidar(id);
        }));
    // A new server knows nothing of the old one's toasts, and may offer other capabilities.
    // Toasts still on their way keep their place: their ids come from whoever answers.
    estado_->suscripciones.push_back(suscribir_senal(
        conexion, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kNombreServicio,
        [debil](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant*) {
            auto estado = debil.lock();
            if (!estado) return;
            std::scoped_lock bloqueo(estado->mutex);
            estado->causa_registrada.clear();
            estado->capacidades.reset();
            ++estado->dueno;
            estado->por_id.clear();
            for (auto it = estado->lugares.begin(); it != estado->lugares.end();) {
                it->second.id = 0;
                it = it->second.en_camino ? std::next(it) : estado->lugares.erase(it);
            }
        }));
}

ServicioAvisosDBus::~ServicioAvisosDBus() {
    for (guint id : estado_->suscripciones) {
        g_dbus_connection_signal_unsubscribe(estado_->conexion.get(), id);
    }
}

std::expected<void, std::string> ServicioAvisosDBus::cargar(const std::string& /*xml*/) {
    // The service takes the toast's parts, not a document: there is nothing to load.
    return {};
}

void ServicioAvisosDBus::mostrar(const std::optional<std::string>& id_app, sistema::Toast toast,
                                 sistema::ManejadorToast en_proceso,
                                 sistema::AlTerminarAviso al_terminar) {
    if (!estado_->conexion)
        return terminar(al_terminar, std::unexpected(std::string(kSinServicio)));
    mostrar_envio(estado_,
                  Envio{id_app, std::move(toast), std::move(en_proceso), std::move(al_terminar)});
}

void ServicioAvisosDBus::retirar(const std::string& etiqueta, const std::string& grupo,
                                 const std::optional<std::string>& /*id_app*/,
                                 sistema::AlTerminarAviso al_terminar) {
    guint32 id = 0;
    bool en_camino = false;
    std::optional<Envio> sin_enviar;
    {
        std::scoped_lock bloqueo(estado_->mutex);
        const auto it = estado_->lugares.find({etiqueta, grupo});
        if (it != estado_->lugares.end() && it->second.en_camino) {
            en_camino = true;
            sin_enviar = estado_->retirar_en_camino(it->second, std::move(al_terminar));
        } else if (it != estado_->lugares.end()) {
            id = it->second.id;
            estado_->olvidar(id);
        }
    }
    if (sin_enviar) terminar(sin_enviar->al_terminar, {});
    // It closes once its id comes.
    if (en_camino) return;
    // A toast of an earlier run, or one already closed, is out of reach: nothing to do.
    if (id == 0) return terminar(al_terminar, {});
    cerrar(estado_, id, std::move(al_terminar));
}

void ServicioAvisosDBus::retirar_grupo(const std::string& grupo,
                                       const std::optional<std::string>& /*id_app*/,
                                       sistema::AlTerminarAviso al_terminar) {
    // One call per toast, none waited for: the outcome goes once every one has answered.
    Cuenta cuenta(std::move(al_terminar));
    std::vector<guint32> ids;
    std::vector<Envio> sin_enviar;
    {
        std::scoped_lock bloqueo(estado_->mutex);
        for (auto& [clave, lugar] : estado_->lugares) {
            if (clave.second != grupo) continue;
            if (lugar.en_camino) {
                if (auto e = estado_->retirar_en_camino(lugar, cuenta.parte())) {
                    sin_enviar.push_back(std::move(*e));
                }
            } else if (lugar.id != 0) {
                ids.push_back(lugar.id);
            }
        }
        for (guint32 id : ids) estado_->olvidar(id);
    }
    for (const auto& e : sin_enviar) terminar(e.al_terminar, {});
    for (guint32 id : ids) cerrar(estado_, id, cuenta.parte());
    cuenta.cerrar();
}

void ServicioAvisosDBus::habilitados(sistema::AlSaberHabilitados al_saber) {
    // The desktop has no per-program switch the program could read; but with no service to
    // show them, no toast gets through.
    if (!estado_->conexion) return al_saber(false);
    capacidades_del_servidor(estado_,
                             [al_saber = std::move(al_saber)](
                                 const std::expected<std::set<std::string>, std::string>& c) {
                                 al_saber(c || c.error() != kSinServicio);
                             });
}

std::expected<void, std::string> ServicioAvisosDBus::fijar_app_user_model_id(
    const std::string& id) {
    std::scoped_lock bloqueo(estado_->mutex);
    estado_->entrada_escritorio = id;
    return {};
}

struct ServidorActivacionDBus::Hilo {
    ObjetoG<GDBusConnection> conexion;
    GMainContext* contexto = nullptr;
    std::vector<guint> suscripciones;
};

ServidorActivacionDBus::ServidorActivacionDBus(const ServicioAvisosDBus& avisos)
    : avisos_(avisos.estado_) {}

// The serving thread lives as long as the process; its context and subscriptions with it.
ServidorActivacionDBus::~ServidorActivacionDBus() = default;

std::expected<void, std::string> ServidorActivacionDBus::preparar(
    const sistema::ClaseActivador& /*clase*/) {
    // The bus has no class to register: the toasts are told apart by the ids Notify gave.
    auto hilo = std::make_unique<Hilo>();
    ErrorG error;
    hilo->conexion.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, salida(error)));
    if (!hilo->conexion) return std::unexpected(texto_de(error));
    hilo->contexto = g_main_context_new();
    g_main_context_push_thread_default(hilo->contexto);
    hilo_ = std::move(hilo);
    return {};
}

std::expected<void, std::string> ServidorActivacionDBus::suscribir(
    sistema::ManejadorToast manejador) {
    if (!hilo_) return std::unexpected(std::string("sin preparar"));
    suscribir_clics(hilo_->conexion.get(), hilo_->suscripciones,
                    [avisos = avisos_, manejador = std::move(manejador)](std::string_view senal,
                                                                         GVariant* parametros) {
                        if (auto clic = avisos->resolver(senal, parametros, false)) {
                            manejador(clic->second);
                        }
                    });
    return {};
}

void ServidorActivacionDBus::atender() {
    GMainLoop* bucle = g_main_loop_new(hilo_->contexto, FALSE);
    for (;;) g_main_loop_run(bucle);
}

}  // namespace tirk::gtk
