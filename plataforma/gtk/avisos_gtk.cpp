#include "plataforma/gtk/avisos_gtk.hpp"

#include <map>
#include <mutex>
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

}  // namespace

struct ServicioAvisosDBus::Estado {
    ObjetoG<GDBusConnection> conexion;
    std::vector<guint> suscripciones;

    std::mutex mutex;
    std::optional<std::set<std::string>> capacidades;
    std::optional<std::string> entrada_escritorio;
    std::map<guint32, Mostrado> por_id;
    std::map<std::pair<std::string, std::string>, guint32> por_etiqueta;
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

    std::expected<VarianteG, std::string> llamar(const char* metodo, GVariant* parametros,
                                                 const char* tipo_respuesta) {
        ErrorG error;
        VarianteG respuesta(g_dbus_connection_call_sync(
            conexion.get(), kNombreServicio, kRutaServicio, kInterfaz, metodo, parametros,
            G_VARIANT_TYPE(tipo_respuesta), G_DBUS_CALL_FLAGS_NONE, kEsperaLlamada, nullptr,
            salida(error)));
        if (!respuesta) return std::unexpected(fallo(error));
        sin_fallo();
        return respuesta;
    }

    // Asked once per server; a new owner of the name is asked again.
    std::expected<std::set<std::string>, std::string> capacidades_del_servidor() {
        {
            std::scoped_lock bloqueo(mutex);
            if (capacidades) return *capacidades;
        }
        auto respuesta = llamar("GetCapabilities", nullptr, "(as)");
        if (!respuesta) return std::unexpected(respuesta.error());
        std::set<std::string> lista;
        GVariantIter* iter = nullptr;
        g_variant_get(respuesta->get(), "(as)", &iter);
        const gchar* nombre = nullptr;
        while (g_variant_iter_loop(iter, "&s", &nombre)) lista.emplace(nombre);
        g_variant_iter_free(iter);
        std::scoped_lock bloqueo(mutex);
        capacidades = lista;
        return lista;
    }

    void olvidar(guint32 id) {
        const auto it = por_id.find(id);
        if (it == por_id.end()) return;
        const auto clave = std::pair(it->second.etiqueta, it->second.grupo);
        if (const auto e = por_etiqueta.find(clave); e != por_etiqueta.end() && e->second == id) {
            por_etiqueta.erase(e);
        }
        por_id.erase(it);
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

ServicioAvisosDBus::ServicioAvisosDBus() : estado_(std::make_shared<Estado>()) {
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
    estado_->suscripciones.push_back(
        suscribir_senal(conexion, "org.freedesktop.DBus", "org.freedesktop.DBus",
                        "NameOwnerChanged", "/org/freedesktop/DBus", kNombreServicio,
                        [debil](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant*) {
                            auto estado = debil.lock();
                            if (!estado) return;
                            std::scoped_lock bloqueo(estado->mutex);
                            estado->causa_registrada.clear();
                            estado->capacidades.reset();
                            estado->por_id.clear();
                            estado->por_etiqueta.clear();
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

std::expected<void, std::string> ServicioAvisosDBus::mostrar(
    const std::optional<std::string>& id_app, sistema::Toast toast,
    sistema::ManejadorToast en_proceso) {
    if (!estado_->conexion) return std::unexpected(std::string(kSinServicio));
    auto capacidades = estado_->capacidades_del_servidor();
    if (!capacidades) return std::unexpected(capacidades.error());
    const auto tiene = [&](const char* c) { return capacidades->contains(c); };

    Mostrado mostrado{toast.etiqueta, toast.grupo.value_or(""), toast.lanzamiento, std::nullopt,
                      std::move(en_proceso)};
    guint32 reemplaza = 0;
    std::optional<std::string> entrada_escritorio;
    {
        std::scoped_lock bloqueo(estado_->mutex);
        const auto it = estado_->por_etiqueta.find({mostrado.etiqueta, mostrado.grupo});
        if (it != estado_->por_etiqueta.end()) reemplaza = it->second;
        entrada_escritorio = estado_->entrada_escritorio ? estado_->entrada_escritorio : id_app;
    }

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
    GVariant* parametros =
        g_variant_new("(susssasa{sv}i)", std::string(kMarca).c_str(), reemplaza, "", utf8_valido(toast.titulo).c_str(),
                      utf8_valido(cuerpo).c_str(), &acciones, &pistas, -1);
    auto respuesta = estado_->llamar("Notify", parametros, "(u)");
    if (!respuesta) return std::unexpected(respuesta.error());
    guint32 id = 0;
    g_variant_get(respuesta->get(), "(u)", &id);

    std::scoped_lock bloqueo(estado_->mutex);
    if (reemplaza != 0 && reemplaza != id) estado_->olvidar(reemplaza);
    estado_->olvidar(id);
    estado_->por_etiqueta[{mostrado.etiqueta, mostrado.grupo}] = id;
    estado_->por_id[id] = std::move(mostrado);
    return {};
}

std::expected<void, std::string> ServicioAvisosDBus::retirar(
    const std::string& etiqueta, const std::string& grupo,
    const std::optional<std::string>& /*id_app*/) {
    guint32 id = 0;
    {
        std::scoped_lock bloqueo(estado_->mutex);
        const auto it = estado_->por_etiqueta.find({etiqueta, grupo});
        // A toast of an earlier run, or one already closed, is out of reach: nothing to do.
        if (it == estado_->por_etiqueta.end()) return {};
        id = it->second;
        estado_->olvidar(id);
    }
    auto r = estado_->llamar("CloseNotification", g_variant_new("(u)", id), "()");
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<void, std::string> ServicioAvisosDBus::retirar_grupo(
    const std::string& grupo, const std::optional<std::string>& /*id_app*/) {
    std::vector<guint32> ids;
    {
        std::scoped_lock bloqueo(estado_->mutex);
        for (const auto& [id, mostrado] : estado_->por_id) {
            if (mostrado.grupo == grupo) ids.push_back(id);
        }
        for (guint32 id : ids) estado_->olvidar(id);
    }
    std::expected<void, std::string> resultado;
    for (guint32 id : ids) {
        auto r = estado_->llamar("CloseNotification", g_variant_new("(u)", id), "()");
        if (!r && resultado) resultado = std::unexpected(r.error());
    }
    return resultado;
}

std::expected<bool, std::string> ServicioAvisosDBus::habilitados() {
    // The desktop has no per-program switch the program could read; but with no service to
    // show them, no toast gets through.
    if (!estado_->conexion) return false;
    ErrorG error;
    VarianteG respuesta(g_dbus_connection_call_sync(
        estado_->conexion.get(), kNombreServicio, kRutaServicio, kInterfaz, "GetCapabilities",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kEsperaLlamada, nullptr,
        salida(error)));
    if (!respuesta && sin_dueno(error)) {
        (void)estado_->fallo(error);
        return false;
    }
    return true;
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
