/*
 * Builds, shows and withdraws toasts, tells whether they are permitted, and turns clicks back into
 * requests. On the way out, `tirk_notificar` checks the route and context, and `mostrar_toast` has
 * the toast built with its requests encoded as form text. On the way back, both click entries meet
 * in `al_activar_aviso`, which decodes that text and calls the stored handler. The identifier and
 * handler share one mutex-guarded cell and have to be set first: without a handler a click is only
 * logged, and outside a package a toast without an identifier is refused.
 */
#include "avisos/avisos_sistema.hpp"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "avisos/rutas.hpp"
#include "comun/codificacion.hpp"
#include "comun/idioma.hpp"
#include "comun/log.hpp"
#include "comun/url.hpp"
#include "comun/utf8.hpp"
#include "contrato/errores.hpp"
#include "contrato/rutas.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "plataforma/sistema/sistema.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivo = "tirk_lib::avisos_windows";
constexpr std::string_view kObjetivoRaiz = "tirk_lib";
// For well-formed arguments whose context does not allow the action asked for; the other refusals
// use the code below.
constexpr std::string_view kNoPermitida = "accion_no_permitida";
constexpr std::string_view kArgumentosNoValidos = "argumentos_no_validos";

// Written once at start-up, then read from any thread.
struct Celdas {
    std::mutex mutex;
    std::optional<std::string> id_app;
    ManejadorAcciones manejador;
};

// Built on first use, so callers do not depend on the order in which static objects are
// initialised.
Celdas& celdas() {
    static Celdas c;
    return c;
}

// Decides, for each toast as it is shown, whether it carries an in-process click handler.
std::atomic<bool> activador{false};
// Source of tags for toasts that come without an id: "1", "2" and so on.
std::atomic<std::uint64_t> contador_avisos{1};

using Pares = std::vector<std::pair<std::string, std::string>>;

// Returns a copy, so that the handler runs without the lock held and may itself call functions
// that take it.
std::optional<ManejadorAcciones> manejador_guardado() {
    std::scoped_lock bloqueo(celdas().mutex);
    if (!celdas().manejador) return std::nullopt;
    return celdas().manejador;
}

// Only "1" and "0" count; a missing key and any other text both give none, so the caller refuses
// them alike.
std::optional<bool> leer_bandera(const std::map<std::string, std::string>& mapa,
                                 const std::string& clave) {
    const auto it = mapa.find(clave);
    if (it == mapa.end()) return std::nullopt;
    if (it->second == "1") return true;
    if (it->second == "0") return false;
    return std::nullopt;
}

// Inverse of the context part of `argumentos_accion_toast`. Every key but "r" is required, and the
// absence of "r" means the message is outside a thread.
std::optional<Contexto> leer_contexto_de_argumentos(const std::map<std::string, std::string>& m) {
    for (const char* clave : {"o", "c", "m", "t"}) {
        if (!m.contains(clave)) return std::nullopt;
    }
    Contexto c;
    c.org = m.at("o");
    c.canal = m.at("c");
    c.mensaje = m.at("m");
    c.tipo = m.at("t");
    if (const auto r = m.find("r"); r != m.end()) c.raiz = r->second;
    const auto fr = leer_bandera(m, "fr");
    const auto fx = leer_bandera(m, "fx");
    if (!fr || !fx) return std::nullopt;
    c.responder = *fr;
    c.reaccion = *fx;
    // Having all the keys is not enough: the values must also form a context that
    // `contexto_valido` accepts.
    if (!contexto_valido(c)) return std::nullopt;
    return c;
}

// "d" is not in the set, so a button request that carries a route is refused; that key belongs to
// "abrir" alone.
bool solo_claves_conocidas(const std::map<std::string, std::string>& m) {
    static const std::set<std::string_view> kClaves{"z", "a", "id", "o",  "c",
                                                    "m", "r", "t",  "fr", "fx"};
    for (const auto& [clave, valor] : m) {
        if (!kClaves.contains(clave)) return false;
    }
    return true;
}

// The request an argument string asks for, or the code of its refusal.
std::expected<ActivacionAviso, std::string_view> leer_activacion(std::string_view argumentos) {
    // Checked before decoding, which bounds the work an oversized string can cause.
    if (argumentos.size() > kArgumentosMaximo) return std::unexpected(kArgumentosNoValidos);
    std::map<std::string, std::string> mapa;
    for (auto& [clave, valor] : decodificar_formulario(argumentos)) {
        // For a repeated key the last value wins, and keys that become equal once repaired count
        // as repeated.
        mapa.insert_or_assign(reparar_utf8(clave), reparar_utf8(valor));
    }
    if (mapa.empty()) {
        // Only a truly empty string means "just open". Text that is not empty but decodes to no
        // pairs is refused.
        if (argumentos.empty()) return Abrir{};
        return std::unexpected(kArgumentosNoValidos);
    }
    const auto z = mapa.find("z");
    if (z == mapa.end() || z->second != kMarcaArgumentos) {
        return std::unexpected(kArgumentosNoValidos);
    }
    const auto a = mapa.find("a");
    if (a == mapa.end()) return std::unexpected(kArgumentosNoValidos);
    // Opening returns before the unknown-key check further down, so extra keys are ignored here
    // but refused for a button.
    if (a->second == "abrir") {
        const auto d = mapa.find("d");
        if (d == mapa.end()) return Abrir{};
        // The route is validated again on return, since the string that arrives with a click need
        // not be one `lanzamiento` built. A bad route refuses the whole request and does not fall
        // back to a plain opening.
        auto ruta = validar_ruta_chat(d->second);
        if (!ruta) return std::unexpected(kArgumentosNoValidos);
        return Abrir{std::move(*ruta)};
    }
    const auto tipo = tipo_accion_por_nombre(a->second);
    if (!tipo) return std::unexpected(kArgumentosNoValidos);
    const auto id = mapa.find("id");
    if (id == mapa.end() || !es_texto_uuid(id->second)) {
        return std::unexpected(kArgumentosNoValidos);
    }
    if (!solo_claves_conocidas(mapa)) return std::unexpected(kArgumentosNoValidos);
    auto contexto = leer_contexto_de_argumentos(mapa);
    if (!contexto) return std::unexpected(kArgumentosNoValidos);
    // `leido` needs no permission flag. For example, a=responder with fr=0 is well formed yet
    // refused with `kNoPermitida`.
    if ((*tipo == TipoAccion::responder && !contexto->responder) ||
        (*tipo == TipoAccion::reaccion && !contexto->reaccion)) {
        return std::unexpected(kNoPermitida);
    }
    return BotonPulsado{id->second, std::move(*contexto), *tipo};
}

// The body's action, by UI language index.
constexpr std::array<std::string_view, kNumeroIdiomas> kTextoAbrir{"Abrir", "Open", "Abrir",
                                                                   "Ouvrir", "Öffnen"};

// Arguments for a click on the toast's body. Without a route "d" is left out, which
// `leer_activacion` reads back as `Abrir` with no route.
std::string lanzamiento(const std::optional<std::string>& ruta) {
    Pares pares{{"z", std::string(kMarcaArgumentos)}, {"a", "abrir"}};
    if (ruta) pares.emplace_back("d", *ruta);
    return codificar_formulario(pares);
}

}  // namespace

void fijar_id_app_avisos(std::string id) {
    std::scoped_lock bloqueo(celdas().mutex);
    // Later calls are ignored, so the identifier does not change under toasts already shown with
    // it.
    if (!celdas().id_app) celdas().id_app = std::move(id);
}

std::optional<std::string> id_app_avisos() {
    std::scoped_lock bloqueo(celdas().mutex);
    return celdas().id_app;
}

void fijar_activador_registrado(bool registrado) { activador.store(registrado); }

bool activador_registrado() { return activador.load(); }

bool avisos_empaquetados() { return sistema::esta_empaquetada(); }

void fijar_manejador_acciones_aviso(ManejadorAcciones manejador) {
    std::scoped_lock bloqueo(celdas().mutex);
    if (!celdas().manejador) celdas().manejador = std::move(manejador);
}

// Undoes the first-call-wins cells, so that each test can set its own identifier and handler and
// count tags from 1.
void olvidar_avisos_para_prueba() {
    {
        std::scoped_lock bloqueo(celdas().mutex);
        celdas().id_app.reset();
        celdas().manejador = nullptr;
    }
    activador.store(false);
    contador_avisos.store(1);
}

// Serves both attribute values and element text, hence the quotes are escaped too: a<"b" becomes
// a&lt;&quot;b&quot;.
std::string escapar_xml(std::string_view texto) {
    std::string salida;
    salida.reserve(texto.size());
    for (char c : texto) {
        switch (c) {
            case '"':
                salida += "&quot;";
                break;
            case '&':
                salida += "&amp;";
                break;
            case '\'':
                salida += "&apos;";
                break;
            case '<':
                salida += "&lt;";
                break;
            case '>':
                salida += "&gt;";
                break;
            default:
                // Other control characters are dropped, because XML 1.0 does not allow them even
                // when escaped. Without the cast, bytes of multi-byte UTF-8 characters would be
                // negative where char is signed and would be dropped as well.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
                    salida += c;
                }
        }
    }
    return salida;
}

// Encodes everything a click needs, so that the action can be rebuilt from the string alone. The
// keys must stay in step with `leer_contexto_de_argumentos` and `solo_claves_conocidas`: a key
// added only here would make every button click refused.
std::string argumentos_accion_toast(TipoAccion tipo, std::string_view id,
                                    const Contexto& contexto) {
    Pares pares{{"z", std::string(kMarcaArgumentos)},
                {"a", std::string(nombre_tipo_accion(tipo))},
                {"id", std::string(id)},
                {"o", contexto.org},
                {"c", contexto.canal},
                {"m", contexto.mensaje},
                {"t", contexto.tipo},
                {"fr", contexto.responder ? "1" : "0"},
                {"fx", contexto.reaccion ? "1" : "0"}};
    if (contexto.raiz) pares.emplace_back("r", *contexto.raiz);
    return codificar_formulario(pares);
}

sistema::Toast construir_toast(const DatosAviso& datos, std::string etiqueta) {
    sistema::Toast toast;
    toast.titulo = datos.titulo;
    toast.cuerpo = datos.cuerpo;
    toast.lanzamiento = lanzamiento(datos.ruta);
    // Buttons need all three: the id and context go into their arguments, the texts onto their
    // faces. If one is missing, the toast can still be clicked on its body.
    if (datos.id && datos.contexto && datos.textos) {
        const TextosAcciones textos = *datos.textos;
        const Contexto& c = *datos.contexto;
        // The last value of a button, true only here, makes `xml_toast` emit the text box; the
        // placeholder is set only when that box will exist.
        if (c.responder) {
            toast.marcador_respuesta = textos.escribir;
            toast.botones.push_back({textos.enviar,
                                     argumentos_accion_toast(TipoAccion::responder, *datos.id, c),
                                     std::nullopt, true});
        }
        // Marking as read is offered for every context, so a toast with neither flag has one
        // button and a toast with both has three.
        toast.botones.push_back({textos.leido,
                                 argumentos_accion_toast(TipoAccion::leido, *datos.id, c),
                                 std::nullopt, false});
        if (c.reaccion) {
            toast.botones.push_back({textos.reaccion,
                                     argumentos_accion_toast(TipoAccion::reaccion, *datos.id, c),
                                     textos.reaccion_a11y, false});
        }
    }
    toast.etiqueta = std::move(etiqueta);
    // Without a context the group is worked out from the route alone.
    toast.grupo = grupo_toast(datos.contexto ? &*datos.contexto : nullptr, datos.ruta);
    // Must come after the fields above, since `xml_toast` reads the launch text, title, body,
    // placeholder and buttons from the toast.
    toast.xml = xml_toast(toast);
    return toast;
}

// Every variable text passes through `escapar_xml`; the form-encoded arguments need it too, as
// their "&" separators would otherwise break the attribute.
std::string xml_toast(const sistema::Toast& toast) {
    std::string xml = "<toast launch=\"" + escapar_xml(toast.lanzamiento) + "\">";
    xml += "<visual><binding template=\"ToastGeneric\"><text>" + escapar_xml(toast.titulo) +
           "</text><text>" + escapar_xml(toast.cuerpo) + "</text></binding></visual>";
    if (!toast.botones.empty()) {
        xml += "<actions>";
        for (const auto& boton : toast.botones) {
            if (boton.con_respuesta) {
                // The input's id "texto" is the name under which the typed reply comes back, and
                // `al_activar_aviso` looks for exactly that name. `construir_toast` marks at most
                // one button, so the id stays unique.
                xml += "<input id=\"texto\" type=\"text\" placeHolderContent=\"" +
                       escapar_xml(toast.marcador_respuesta.value_or("")) + "\"/>";
            }
            xml += "<action content=\"" + escapar_xml(boton.contenido) + "\" arguments=\"" +
                   escapar_xml(boton.argumentos) + "\" activationType=\"background\"";
            if (boton.con_respuesta) xml += " hint-inputId=\"texto\"";
            if (boton.ayuda) xml += " hint-toolTip=\"" + escapar_xml(*boton.ayuda) + "\"";
            xml += "/>";
        }
        xml += "</actions>";
    }
    xml += "<audio silent=\"true\"/></toast>";
    return xml;
}

std::expected<std::shared_ptr<sistema::ServicioAvisos>, std::string> notificador_avisos(
    const armazon::App& app) {
    const auto& sistema = app.sistema();
    if (!sistema || !sistema->avisos) return std::unexpected(std::string(kAvisosSinIniciar));
    // Outside a package the system knows the program only by the stored identifier, so a toast
    // cannot be shown before it is set.
    if (!avisos_empaquetados() && !id_app_avisos()) {
        return std::unexpected(std::string(kAvisosSinIniciar));
    }
    return sistema->avisos;
}

void mostrar_toast(const armazon::App& app, const DatosAviso& datos,
                   sistema::AlTerminarAviso al_terminar) {
    // Holds the callback by reference and is for the early exits only: the final call moves the
    // callback away, so this must not be used after it. An empty callback is allowed.
    const auto terminar = [&al_terminar](std::expected<void, std::string> hecho) {
        if (al_terminar) al_terminar(std::move(hecho));
    };
    const auto& sistema = app.sistema();
    if (!sistema || !sistema->avisos)
        return terminar(std::unexpected(std::string(kAvisosSinIniciar)));
    // The tag is what `retirar_aviso` later uses to find the toast, so the id is preferred over a
    // number from the counter.
    std::string etiqueta = datos.id ? *datos.id : std::to_string(contador_avisos.fetch_add(1));
    sistema::Toast toast = construir_toast(datos, std::move(etiqueta));
    const ColaAcciones* cola = estado_cola_acciones(app);
    const std::uint8_t idioma = cola != nullptr ? cola->idioma : idioma_del_sistema();
    // The bound is checked first so that `at` cannot throw: index 4 gives "Öffnen", while 9 falls
    // back to the Spanish entry.
    toast.abrir = kTextoAbrir.at(idioma < kNumeroIdiomas ? idioma : kIdiomaEspanol);
    // A loading failure goes to the callback without the warning logged further down.
    if (auto cargado = sistema->avisos->cargar(toast.xml); !cargado) return terminar(cargado);
    sistema::ManejadorToast en_proceso;
    // Left empty once the activator is registered, as the click then arrives through its thread.
    if (!activador_registrado()) en_proceso = activado_en_proceso;
    auto notificador = notificador_avisos(app);
    if (!notificador) return terminar(std::unexpected(notificador.error()));
    const std::optional<std::string> id_app =
        avisos_empaquetados() ? std::nullopt : id_app_avisos();
    (*notificador)
        ->mostrar(id_app, std::move(toast), std::move(en_proceso),
                  [al_terminar = std::move(al_terminar)](std::expected<void, std::string> hecho) {
                      if (!hecho)
                          log::warn(kObjetivo, "el sistema no mostró el aviso: {}", hecho.error());
                      if (al_terminar) al_terminar(std::move(hecho));
                  });
}

void retirar_aviso(const armazon::App& app, const Entrada& entrada) {
    const auto& contexto = entrada.accion.contexto;
    const std::string grupo = etiqueta_toast(contexto.canal, contexto.raiz);
    const auto& sistema = app.sistema();
    if (!sistema || !sistema->avisos) {
        log::info(kObjetivo, "no se pudo retirar el aviso: {}", kAvisosSinIniciar);
        return;
    }
    const std::optional<std::string> id_app =
        avisos_empaquetados() ? std::nullopt : id_app_avisos();
    // Withdrawal is best effort: a failure is logged as information and the caller is not told.
    sistema->avisos->retirar(entrada.aviso, grupo, id_app, [](std::expected<void, std::string> r) {
        if (!r) log::info(kObjetivo, "no se pudo retirar el aviso: {}", r.error());
    });
}

// Withdraws a whole group at once, without needing the tags of its toasts.
void retirar_avisos_conversacion(const armazon::App& app, const std::optional<std::string>& canal,
                                 const std::optional<std::string>& raiz) {
    // A value that is not a UUID counts as absent, so malformed input cannot name a group.
    const auto uuid = [](const std::optional<std::string>& t) {
        return t && es_texto_uuid(*t) ? t : std::nullopt;
    };
    const auto c = uuid(canal);
    const auto r = uuid(raiz);
    // With neither value there is no conversation to name, and nothing is withdrawn. A thread root
    // alone is enough; the channel then goes in as empty text.
    if (!c && !r) return;
    const std::string grupo = etiqueta_toast(c.value_or(""), r);
    const auto& sistema = app.sistema();
    if (!sistema || !sistema->avisos) {
        log::info(kObjetivo, "no se pudieron retirar los avisos de la conversación: {}",
                  kAvisosSinIniciar);
        return;
    }
    const std::optional<std::string> id_app =
        avisos_empaquetados() ? std::nullopt : id_app_avisos();
    sistema->avisos->retirar_grupo(grupo, id_app, [](std::expected<void, std::string> hecho) {
        if (!hecho) {
            log::info(kObjetivo, "no se pudieron retirar los avisos de la conversación: {}",
                      hecho.error());
        }
    });
}

void tirk_notificar(const armazon::App& app, std::string_view titulo, std::string_view cuerpo,
                    std::string_view destino, const std::optional<json::Valor>& accion,
                    sistema::AlTerminarAviso responder) {
    auto ruta = validar_ruta_chat(destino);
    // A bad destination is the one input that stops the toast, and its error goes back to the
    // caller.
    if (!ruta) return responder(std::unexpected(ruta.error()));
    DatosAviso datos{texto_para_aviso(titulo, kTituloAviso),
                     texto_para_aviso(cuerpo, kCuerpoAviso),
                     std::nullopt,
                     std::move(*ruta),
                     std::nullopt,
                     std::nullopt};
    // JSON null means the same as no action at all, so it brings no warning.
    if (accion && !accion->is_null()) {
        auto contexto = leer_contexto(*accion);
        if (contexto && contexto_valido(*contexto)) {
            datos.contexto = std::move(*contexto);
        } else {
            // The message still reaches the user: an unusable context costs the toast its buttons
            // only, because `construir_toast` adds none without a context.
            log::warn(kObjetivoRaiz,
                      "aviso con un contexto de acción inválido ({}); sale sin acciones",
                      "contexto_no_valido");
        }
    }
    // Set even without a context, since it also serves as the toast's tag.
    datos.id = nuevo_uuid();
    if (ColaAcciones* estado = estado_cola_acciones(app)) {
        // The texts are copied while the lock is held, and it is released at the end of this
        // statement, before the toast is shown.
        datos.textos = *estado->textos.bloquear_aun_envenenado();
    } else {
        datos.textos = textos_acciones_por_defecto(0);
    }
    mostrar_toast(app, datos, std::move(responder));
}

// Answers "concedido" or "denegado". Inside a package the notification service decides; outside,
// the user's registry switches are read first and the service is asked only if neither is off.
void tirk_permiso_notificaciones(const armazon::App& app, RespuestaPermiso responder) {
    const auto palabra = [](bool habilitados) {
        return std::string(habilitados ? "concedido" : "denegado");
    };
    // In this branch an error from the service is returned as an error, not turned into a word.
    if (avisos_empaquetados()) {
        auto notificador = notificador_avisos(app);
        if (!notificador) return responder(std::unexpected(notificador.error()));
        (*notificador)
            ->habilitados([responder = std::move(responder),
                           palabra](std::expected<bool, std::string> habilitados) {
                if (!habilitados) return responder(std::unexpected(habilitados.error()));
                responder(palabra(*habilitados));
            });
        return;
    }
    const auto& sistema = app.sistema();
    const sistema::Registro* registro = sistema ? sistema->registro.get() : nullptr;
    // Only a stored 0 means off. A missing registry, a missing value or an unreadable one counts
    // as on.
    const auto apagado = [registro](const std::string& clave, std::string_view nombre) {
        if (registro == nullptr) return false;
        const auto n = registro->leer_numero(sistema::Raiz::UsuarioActual, clave, nombre);
        return n && *n == 0;
    };
    constexpr std::string_view kVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
    const bool sistema_apagado =
        apagado(std::string(kVersion) + "\\PushNotifications", "ToastEnabled");
    const auto id = id_app_avisos();
    if (!id) return responder(std::unexpected(std::string(kAvisosSinIniciar)));
    const bool programa_apagado =
        apagado(std::string(kVersion) + "\\Notifications\\Settings\\" + *id, "Enabled");
    const auto servicio = sistema ? sistema->avisos : nullptr;
    // With a switch off, the service is not consulted. Without a service, the switches alone
    // decide: "ToastEnabled" at 0 gives "denegado", while two missing values give "concedido".
    if (sistema_apagado || programa_apagado || !servicio) {
        return responder(palabra(!(sistema_apagado || programa_apagado)));
    }
    // A service that cannot take toasts at all (none runs on the desktop) lets none through.
    servicio->habilitados(
        [responder = std::move(responder), palabra](std::expected<bool, std::string> habilitados) {
            // If the service cannot answer, the result is "concedido", as the switches have
            // already been found on.
            responder(palabra(!habilitados || *habilitados));
        });
}

// Common end of both click paths, run on whichever thread delivers the click. Invalid arguments
// are logged by their code, without the text itself, and never reach the handler.
void al_activar_aviso(std::string_view argumentos, const Pares& entradas) {
    auto manejador = manejador_guardado();
    if (!manejador) {
        log::warn(kObjetivo, "aviso pulsado antes de iniciar los avisos");
        return;
    }
    auto activacion = leer_activacion(argumentos);
    if (!activacion) {
        log::warn(kObjetivo, "aviso con argumentos inválidos ({}); no se ejecuta",
                  activacion.error());
        return;
    }
    std::optional<std::string> respuesta;
    // The first input named "texto" is taken and the rest ignored. Without one the reply stays
    // none, which differs from an empty reply.
    for (const auto& [nombre, valor] : entradas) {
        if (nombre == "texto") {
            respuesta = valor;
            break;
        }
    }
    (*manejador)(std::move(*activacion), std::move(respuesta));
}

// Click handler for toasts shown while no activator was registered. As with the activator, missing
// data becomes an empty string and so a plain opening.
void activado_en_proceso(const std::optional<sistema::ActivacionToast>& activacion) {
    if (!activacion) {
        al_activar_aviso("", {});
        return;
    }
    Pares entradas;
    // Passes on at most one input, the reply, so other inputs are dropped before the common path.
    for (const auto& [nombre, valor] : activacion->entradas) {
        if (nombre == "texto") {
            entradas.emplace_back(nombre, valor);
            break;
        }
    }
    al_activar_aviso(activacion->argumentos, entradas);
}

}  // namespace tirk
