/*
 * Defines the form in which button actions are stored and sent, together with the default texts of
 * the buttons. The JSON records read a saved queue back and the `escribir_` functions build the
 * same form by hand, so the two sides must agree on names and on which keys may be missing.
 * `guardar_cola` puts the result on disk for the functions that change the queue, while
 * `clave_accion` derives the key by which a repeated click is recognised.
 */
#include "avisos/acciones_aviso.hpp"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "avisos/rutas.hpp"
#include "comun/archivo.hpp"
#include "comun/codificacion.hpp"
#include "comun/esquema.hpp"
#include "comun/log.hpp"
#include "comun/utf8.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

namespace {

using json::Presencia;
using json::Valor;

// Equal to the limit `encolar` applies to a cleaned reply; a smaller value here would make
// `entrada_sana` reject replies that were properly queued.
constexpr std::size_t kTextoMaximo = 50'000;
constexpr auto kOpcional = Presencia::opcional;

const json::Enumeracion<TipoAccion> kTipoAccion{"TipoAccion",
                                                {
                                                    {"responder", TipoAccion::responder},
                                                    {"leido", TipoAccion::leido},
                                                    {"reaccion", TipoAccion::reaccion},
                                                }};

// Unknown keys are refused here, so a key added to the context in `escribir_accion` must be added
// to this record too, or saved queues will no longer read back.
const json::Registro<Contexto> kContexto{"Contexto",
                                         {
                                             {"org", &Contexto::org},
                                             {"canal", &Contexto::canal},
                                             {"mensaje", &Contexto::mensaje},
                                             {"raiz", &Contexto::raiz, kOpcional},
                                             {"tipo", &Contexto::tipo},
                                             {"responder", &Contexto::responder},
                                             {"reaccion", &Contexto::reaccion},
                                         },
                                         {.desconocidas = json::Desconocidas::se_rechazan}};

// The records are defined from the inside out: objects at namespace scope in one file are
// initialised in order of definition, and this one uses the two above it.
const json::Registro<Accion> kAccion{"Accion",
                                     {
                                         {"id", &Accion::id},
                                         {"tipo", &Accion::tipo, kTipoAccion},
                                         {"contexto", &Accion::contexto, kContexto},
                                         {"texto", &Accion::texto, kOpcional},
                                         {"clave", &Accion::clave},
                                         {"recibida", &Accion::recibida},
                                         {"vencida", &Accion::vencida, kOpcional},
                                     }};

// `entregada` is not in the file: an entry read back starts without it.
const json::Registro<Entrada> kEntrada{"Entrada",
                                       {
                                           {"accion", &Entrada::accion, kAccion},
                                           {"aviso", &Entrada::aviso},
                                           {"enviando", &Entrada::enviando, kOpcional},
                                       }};

const json::Registro<Cola> kCola{"Cola",
                                 {
                                     {"entradas", &Cola::entradas, kEntrada, kOpcional},
                                     {"hechas", &Cola::hechas, kOpcional},
                                 }};

struct Textos {
    std::string_view responder, enviar, escribir, leido, reaccion, reaccion_a11y, enviando;
};

// Thumbs-up U+1F44D in every language; "…" is the single character U+2026.
constexpr std::string_view kPulgar = "\xF0\x9F\x91\x8D";
constexpr std::array<Textos, 5> kTextos = {{
    {"Responder", "Enviar", "Escribe un mensaje…", "Marcar como leído", kPulgar,
     "Reaccionar con pulgar arriba", "Enviando…"},
    {"Reply", "Send", "Write a message…", "Mark as read", kPulgar, "React with thumbs up",
     "Sending…"},
    {"Responder", "Enviar", "Escreva uma mensagem…", "Marcar como lida", kPulgar,
     "Reagir com polegar para cima", "Enviando…"},
    {"Répondre", "Envoyer", "Écrivez un message…", "Marquer comme lu", kPulgar,
     "Réagir avec un pouce levé", "Envoi…"},
    {"Antworten", "Senden", "Nachricht schreiben…", "Als gelesen markieren", kPulgar,
     "Mit Daumen hoch reagieren", "Wird gesendet…"},
}};

}  // namespace

// Null when the application holds no queue state, so the result must be tested before use.
ColaAcciones* estado_cola_acciones(const armazon::App& app) {
    return app.intentar_estado<ColaAcciones>();
}

// These names go into the saved file, the page's JSON and the action's key. They have to match the
// spelling in `kTipoAccion`, which reads them back.
std::string_view nombre_tipo_accion(TipoAccion tipo) noexcept {
    switch (tipo) {
        case TipoAccion::responder:
            return "responder";
        case TipoAccion::leido:
            return "leido";
        case TipoAccion::reaccion:
            return "reaccion";
    }
    return "leido";
}

std::optional<TipoAccion> tipo_accion_por_nombre(std::string_view nombre) noexcept {
    // Compares against the names that are written, so both directions share one spelling; the
    // match is exact, and "Leido" gives no value.
    for (auto t : {TipoAccion::responder, TipoAccion::leido, TipoAccion::reaccion}) {
        if (nombre == nombre_tipo_accion(t)) return t;
    }
    return std::nullopt;
}

std::expected<TipoAccion, std::string> leer_tipo_accion(const Valor& valor) {
    return kTipoAccion.leer(valor);
}

std::expected<Contexto, std::string> leer_contexto(const Valor& valor) {
    return kContexto.leer(valor);
}

std::expected<Accion, std::string> leer_accion(const Valor& valor) { return kAccion.leer(valor); }

std::expected<Entrada, std::string> leer_entrada(const Valor& valor) {
    return kEntrada.leer(valor);
}

std::expected<std::vector<Hecha>, std::string> leer_hechas(const Valor& valor) {
    std::vector<Hecha> hechas;
    if (auto hecho = json::leer_valor(valor, hechas); !hecho) {
        return std::unexpected(hecho.error());
    }
    return hechas;
}

// Looks at the form of the JSON only; whether an entry's contents make sense is for `entrada_sana`
// to say.
std::expected<Cola, std::string> leer_cola(std::string_view texto) {
    return kCola.leer_texto(texto);
}

// Applies the permission and length rules of `encolar` to a finished entry, and adds checks of the
// context and the id. A reply with missing or empty text fails; for the other kinds `texto` is not
// looked at.
bool entrada_sana(const Entrada& entrada) {
    const Accion& a = entrada.accion;
    if (!contexto_valido(a.contexto) || !es_texto_uuid(a.id)) return false;
    switch (a.tipo) {
        case TipoAccion::responder:
            return a.contexto.responder && a.texto && !a.texto->empty() &&
                   caracteres::contar(*a.texto) <= kTextoMaximo;
        case TipoAccion::reaccion:
            return a.contexto.reaccion;
        case TipoAccion::leido:
            return true;
    }
    return false;
}

TextosAcciones textos_acciones_por_defecto(std::uint8_t idioma) {
    // A number past the table takes row 0: 4 is the German row, and 5 gives the Spanish one.
    const Textos& t = kTextos[idioma < kTextos.size() ? idioma : 0];
    return TextosAcciones{.responder = std::string(t.responder),
                          .enviar = std::string(t.enviar),
                          .escribir = std::string(t.escribir),
                          .leido = std::string(t.leido),
                          .reaccion = std::string(t.reaccion),
                          .reaccion_a11y = std::string(t.reaccion_a11y),
                          .enviando = std::string(t.enviando)};
}

// The same form goes to the page and into the file, so a change here affects both. An absent
// `raiz` is written as null, while an absent `texto` is left out.
json::ValorOrdenado escribir_accion(const Accion& accion) {
    const Contexto& c = accion.contexto;
    json::ValorOrdenado contexto = json::ValorOrdenado::object();
    contexto["org"] = c.org;
    contexto["canal"] = c.canal;
    contexto["mensaje"] = c.mensaje;
    contexto["raiz"] = c.raiz ? json::ValorOrdenado(*c.raiz) : json::ValorOrdenado(nullptr);
    contexto["tipo"] = c.tipo;
    contexto["responder"] = c.responder;
    contexto["reaccion"] = c.reaccion;
    json::ValorOrdenado salida = json::ValorOrdenado::object();
    salida["id"] = accion.id;
    salida["tipo"] = nombre_tipo_accion(accion.tipo);
    salida["contexto"] = std::move(contexto);
    if (accion.texto) salida["texto"] = *accion.texto;
    salida["clave"] = accion.clave;
    salida["recibida"] = accion.recibida;
    salida["vencida"] = accion.vencida;
    return salida;
}

std::string escribir_cola(const Cola& cola) {
    json::ValorOrdenado entradas = json::ValorOrdenado::array();
    for (const Entrada& e : cola.entradas) {
        json::ValorOrdenado entrada = json::ValorOrdenado::object();
        entrada["accion"] = escribir_accion(e.accion);
        entrada["aviso"] = e.aviso;
        entrada["enviando"] = e.enviando;
        entradas.push_back(std::move(entrada));
    }
    json::ValorOrdenado hechas = json::ValorOrdenado::array();
    for (const auto& [clave, vence] : cola.hechas) {
        hechas.push_back(json::ValorOrdenado::array({clave, vence}));
    }
    json::ValorOrdenado salida = json::ValorOrdenado::object();
    salida["entradas"] = std::move(entradas);
    salida["hechas"] = std::move(hechas);
    return json::escribir(salida);
}

Accion clonar_accion(const Accion& accion) { return accion; }

// Call it with the queue lock held, or an older state could be written over a newer one. Failures
// are logged and not returned, so the action goes on in memory when the disk refuses it; without a
// folder nothing is written.
void guardar_cola(const ColaAcciones& estado, const Cola& cola) {
    if (!estado.carpeta) return;
    const auto avisar = [](const std::error_code& error) {
        log::warn("tirk_lib::acciones_app", "acciones del aviso: no se pudo guardar la cola: {}",
                  error.message());
    };
    const std::filesystem::path ruta = *estado.carpeta / kArchivoCola;
    std::error_code error;
    // An empty queue is stored as no file at all. `std::filesystem::remove` does not report a
    // missing file as an error, so saving an empty queue twice logs nothing.
    if (cola.entradas.empty() && cola.hechas.empty()) {
        std::filesystem::remove(ruta, error);
        if (error) avisar(error);
        return;
    }
    crear_carpetas(*estado.carpeta, error);
    if (error) {
        avisar(error);
        return;
    }
    if (auto escrito = escribir_atomico(ruta, escribir_cola(cola)); !escrito) {
        avisar(escrito.error());
    }
}

std::expected<CampoContexto, std::string> campo_contexto(std::string_view clave) {
    static constexpr std::array<std::pair<std::string_view, CampoContexto>, 7> kCampos{{
        {"org", CampoContexto::org},
        {"canal", CampoContexto::canal},
        {"mensaje", CampoContexto::mensaje},
        {"raiz", CampoContexto::raiz},
        {"tipo", CampoContexto::tipo},
        {"responder", CampoContexto::responder},
        {"reaccion", CampoContexto::reaccion},
    }};
    for (const auto& [nombre, campo] : kCampos) {
        if (clave == nombre) return campo;
    }
    return std::unexpected(std::string("unknown field"));
}

// Equal toast, kind and text give an equal key, so a second identical click is recognised, while a
// reply with other text to the same toast is a new action.
std::string clave_accion(std::string_view aviso, std::string_view tipo, std::string_view texto) {
    std::string clave;
    clave.reserve(aviso.size() + tipo.size() + texto.size() + 2);
    // The separator keeps the field limits in the hashed text: without it "ab" with "c" and "a"
    // with "bc" would give the same input. Cleaned replies cannot contain it, as
    // `limpiar_respuesta` drops controls.
    clave.append(aviso).append(1, '\x1F').append(tipo).append(1, '\x1F').append(texto);
    const std::string digitos =
        fmt::format("{:016x}{:016x}", fnv1a(clave), fnv1a(clave, 0x84222325cbf29ce4ULL));
    // Two hashes of 16 hexadecimal digits make 32; the first 30 are kept, and with the prefix the
    // key has 32 characters. Keys are saved in the file, so after a change of formula the stored
    // ones would no longer match.
    return "zd" + digitos.substr(0, 30);
}

std::string nuevo_uuid() { return nuevo_uuid_v4(); }

}  // namespace tirk
