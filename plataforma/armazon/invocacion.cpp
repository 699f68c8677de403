/*
 * Turns the text of a page's call into a payload, hands its arguments to native commands as typed
 * values, and carries the single answer back. leer_carga yields either JSON or raw bytes. The
 * argument readers all go through requerido or opcional, which look the key up, convert the value
 * and wrap a failure in the same message form. The answer goes through Respondedor, whose copies
 * share one flag and one sink. enlazar must run before app() or ventana() can give a result.
 */
#include "plataforma/armazon/invocacion.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "comun/ascii.hpp"
#include "comun/codificacion.hpp"
#include "comun/esquema.hpp"
#include "comun/fallo.hpp"
#include "comun/json.hpp"
#include "comun/json_clave.hpp"
#include "plataforma/armazon/carga_pagina.hpp"
#include "plataforma/armazon/marcas_puente.hpp"
#include "plataforma/armazon/nucleo.hpp"

namespace tirk::armazon {

namespace {

std::string argumentos_invalidos(std::string_view clave, std::string_view comando,
                                 std::string_view razon) {
    return fmt::format("invalid args `{}` for command `{}`: {}", clave, comando, razon);
}

}  // namespace

// A name already present, in whatever case, keeps its place and first spelling and only gets the
// new value. Setting "Content-Type" and then "content-type" leaves one entry, named
// "Content-Type", with the second value.
void Cabeceras::poner(std::string nombre, std::vector<std::uint8_t> valor) {
    for (auto& [n, v] : lista_) {
        if (ascii::iguales_sin_caso(n, nombre)) {
            v = std::move(valor);
            return;
        }
    }
    lista_.emplace_back(std::move(nombre), std::move(valor));
}

// Returns a copy of the bytes. A header set with no bytes gives an empty vector, which is not the
// same as none.
std::optional<std::vector<std::uint8_t>> Cabeceras::obtener(std::string_view nombre) const {
    for (const auto& [n, v] : lista_) {
        if (ascii::iguales_sin_caso(n, nombre)) return v;
    }
    return std::nullopt;
}

// ---- The argument text ----------------------------------------------------------------------

namespace {

constexpr std::string_view kMensajeInvalido = "invalid IPC message";

struct CuerpoLeido {
    std::string b;
};

// The headers travel beside the arguments, not inside the body: a field besides the bytes means
// the page and the reader disagree on the wire, and is refused.
const json::Registro<CuerpoLeido> kCuerpo{"CuerpoLeido",
                                          {{"b", &CuerpoLeido::b}},
                                          {.desconocidas = json::Desconocidas::se_rechazan,
                                           .repetidas = json::Repetidas::gana_la_ultima,
                                           .arreglo = json::Arreglo::se_rechaza}};

}  // namespace

// No JSON text can begin with the letter b, so the mark cannot be confused with JSON arguments.
// For example, b{"b":"AAEC"} loses its first character, is read as a record, and its base64 text
// gives the bytes 0, 1, 2.
Res<Carga> leer_carga(std::string_view texto) {
    if (texto.starts_with(marcas::kCuerpo)) {
        auto leido = kCuerpo.leer_texto(texto.substr(1));
        if (!leido) return std::unexpected(std::string(kMensajeInvalido));
        auto bytes = decodificar_base64(leido->b);
        if (!bytes) return std::unexpected(std::string(kMensajeInvalido));
        return Carga(CuerpoCrudo{.bytes = std::move(*bytes)});
    }
    // Every failure, here or in the raw body, gives the same short message without the parser's
    // reason. The value is not checked to be an object at this point.
    auto valor = json::leer(texto, json::Repetidas::gana_la_ultima);
    if (!valor) return std::unexpected(std::string(kMensajeInvalido));
    return Carga(std::move(*valor));
}

// ---- Answer channel ---------------------------------------------------------------------------

Respondedor::Respondedor(SumideroRespuesta sumidero) : estado_(std::make_shared<Estado>()) {
    estado_->sumidero = std::move(sumidero);
}

bool Respondedor::responder(Respuesta respuesta) {
    // The exchange lets exactly one caller through, even when copies answer from several threads
    // at once. A default-made channel has no state and refuses every answer.
    if (!estado_ || estado_->hecho.exchange(true, std::memory_order_acq_rel)) return false;
    // The sink is taken out so that whatever it captured dies with the one answer.
    auto sumidero = std::move(estado_->sumidero);
    estado_->sumidero = nullptr;
    // An empty sink still uses up the channel: the call returns true and later answers are
    // refused.
    if (sumidero) sumidero(std::move(respuesta));
    return true;
}

bool Respondedor::resolver(Json valor) { return responder(Respuesta{std::move(valor)}); }

bool Respondedor::resolver_ordenado(JsonOrdenado valor) {
    return responder(Respuesta{std::move(valor)});
}

bool Respondedor::resolver_bytes(std::vector<std::uint8_t> bytes) {
    return responder(Respuesta{std::move(bytes)});
}

bool Respondedor::rechazar(std::string texto) {
    return responder(Respuesta{ErrorRespuesta{std::move(texto)}});
}

// The flag is set before the sink runs, so true means that an answer has been accepted, not that
// the sink has finished with it.
bool Respondedor::respondido() const {
    return estado_ && estado_->hecho.load(std::memory_order_acquire);
}

// ---- The message ----------------------------------------------------------------------------

Invocacion::Invocacion(std::string comando, Carga carga, std::string ventana, std::string webview,
                       std::string direccion, Respondedor respondedor, Cabeceras cabeceras)
    : comando_(std::move(comando)),
      carga_(std::move(carga)),
      cabeceras_(std::move(cabeceras)),
      ventana_(std::move(ventana)),
      webview_(std::move(webview)),
      direccion_(std::move(direccion)),
      respondedor_(std::move(respondedor)) {}

void Invocacion::enlazar(std::shared_ptr<detalle::Nucleo> nucleo, IdVentana id) {
    nucleo_ = std::move(nucleo);
    id_ventana_ = id;
}

// Null when the payload is JSON. The pointer leads into this invocation's own payload, so it must
// not outlive the invocation.
const CuerpoCrudo* Invocacion::cuerpo_crudo() const { return std::get_if<CuerpoCrudo>(&carga_); }

namespace {

// Finds a key of the JSON payload: the value, or none when absent; an error for a raw body.
Res<const Json*> buscar(const Invocacion& inv, std::string_view clave) {
    const auto* json = std::get_if<Json>(&inv.carga());
    if (json == nullptr) {
        return std::unexpected(argumentos_invalidos(
            clave, inv.comando(),
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                        "payload",
                        inv.comando(), clave)));
    }
    // A missing key is a success holding a null pointer. Callers therefore test twice: first for
    // the error, then for the pointer.
    return json::clave_de(*json, clave);
}

// A key's value read by its type, with the reasons of the record readers.
template <class T>
std::expected<T, std::string> por_tipo(const Json& valor) {
    T leido{};
    if (auto hecho = json::leer_valor(valor, leido); !hecho) {
        return std::unexpected(std::move(hecho.error()));
    }
    return leido;
}

// Only an absent key counts as missing; a JSON null is present and goes to the type's reader.
// Reading "ruta" for command "abrir" from {} gives: invalid args `ruta` for command `abrir`:
// command abrir missing required key ruta.
template <class T>
Res<T> requerido(const Invocacion& inv, std::string_view clave) {
    auto v = buscar(inv, clave);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr) {
        return std::unexpected(argumentos_invalidos(
            clave, inv.comando(),
            fmt::format("command {} missing required key {}", inv.comando(), clave)));
    }
    auto r = por_tipo<T>(**v);
    if (!r) return std::unexpected(argumentos_invalidos(clave, inv.comando(), r.error()));
    return std::move(*r);
}

template <class T>
Res<std::optional<T>> opcional(const Invocacion& inv, std::string_view clave) {
    auto v = buscar(inv, clave);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr) return std::optional<T>{};
    // Read as an optional so that the reader itself turns a JSON null into none. A present value
    // of the wrong type is still an error and does not pass for an absent one.
    auto r = por_tipo<std::optional<T>>(**v);
    if (!r) return std::unexpected(argumentos_invalidos(clave, inv.comando(), r.error()));
    return std::move(*r);
}

}  // namespace

Res<std::string> Invocacion::texto(std::string_view clave) const {
    return requerido<std::string>(*this, clave);
}
Res<std::optional<std::string>> Invocacion::texto_opcional(std::string_view clave) const {
    return opcional<std::string>(*this, clave);
}
Res<bool> Invocacion::booleano(std::string_view clave) const {
    return requerido<bool>(*this, clave);
}
Res<std::optional<bool>> Invocacion::booleano_opcional(std::string_view clave) const {
    return opcional<bool>(*this, clave);
}
Res<double> Invocacion::numero(std::string_view clave) const {
    return requerido<double>(*this, clave);
}
Res<std::optional<double>> Invocacion::numero_opcional(std::string_view clave) const {
    return opcional<double>(*this, clave);
}
Res<std::int64_t> Invocacion::entero(std::string_view clave) const {
    return requerido<std::int64_t>(*this, clave);
}
Res<std::optional<std::int64_t>> Invocacion::entero_opcional(std::string_view clave) const {
    return opcional<std::int64_t>(*this, clave);
}
Res<std::uint64_t> Invocacion::sin_signo(std::string_view clave) const {
    return requerido<std::uint64_t>(*this, clave);
}
Res<std::optional<std::uint64_t>> Invocacion::sin_signo_opcional(std::string_view clave) const {
    return opcional<std::uint64_t>(*this, clave);
}
Res<std::uint32_t> Invocacion::sin_signo_32(std::string_view clave) const {
    return requerido<std::uint32_t>(*this, clave);
}
Res<std::optional<std::uint32_t>> Invocacion::sin_signo_32_opcional(std::string_view clave) const {
    return opcional<std::uint32_t>(*this, clave);
}
Res<std::vector<std::string>> Invocacion::lista_textos(std::string_view clave) const {
    return requerido<std::vector<std::string>>(*this, clave);
}
Res<std::optional<std::vector<std::string>>> Invocacion::lista_textos_opcional(
    std::string_view clave) const {
    return opcional<std::vector<std::string>>(*this, clave);
}
Res<Json> Invocacion::json(std::string_view clave) const { return requerido<Json>(*this, clave); }
Res<std::optional<Json>> Invocacion::json_opcional(std::string_view clave) const {
    return opcional<Json>(*this, clave);
}

// ---- What needs the core -------------------------------------------------------------------

App Invocacion::app() const {
    // Having no core here is treated as a programming error, since the return type has no room for
    // a failure; ventana() reports the same state as an ordinary error.
    if (!nucleo_) fallo_fatal("an invocation outside the shell has no application");
    return App(nucleo_);
}

Res<Ventana> Invocacion::ventana() const {
    // The window is looked up on each call, because it may have closed since the page sent the
    // message.
    if (!nucleo_ || !nucleo_->datos(id_ventana_)) {
        return std::unexpected(std::string("current webview is not a WebviewWindow"));
    }
    return Ventana(nucleo_, id_ventana_, ventana_);
}

}  // namespace tirk::armazon
