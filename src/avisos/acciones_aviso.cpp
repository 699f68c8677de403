#include "avisos/acciones_aviso.hpp"

#include <fmt/core.h>

#include <array>
#include <functional>
#include <span>

#include "avisos/rutas.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

namespace {

using json::Valor;
using Fallo = std::expected<void, std::string>;

constexpr std::size_t kTextoMaximo = 50'000;

// One field of a record: its key, whether a record without it is refused, and how its value
// lands in the record.
template <class R>
struct Campo {
    std::string_view nombre;
    bool requerido;
    std::function<Fallo(const Valor&, R&)> leer;
};

enum class Desconocidas { se_saltan, son_error };

template <class R>
std::string nombres_de(std::span<const Campo<R>> campos) {
    std::string lista;
    for (const auto& c : campos) {
        if (!lista.empty()) lista += ", ";
        lista += fmt::format("`{}`", c.nombre);
    }
    return lista;
}

// A record as an object, or as an array of its values in field order. An array may leave out
// trailing fields that are not required, never more.
template <class R>
std::expected<R, std::string> leer_registro(const Valor& valor, std::string_view nombre,
                                            std::span<const Campo<R>> campos,
                                            Desconocidas desconocidas) {
    R registro{};
    if (valor.is_array()) {
        std::size_t necesarios = 0;
        for (std::size_t i = 0; i < campos.size(); ++i) {
            if (campos[i].requerido) necesarios = i + 1;
        }
        const auto esperado = fmt::format("struct {} with {} elements", nombre, campos.size());
        if (valor.size() < necesarios || valor.size() > campos.size()) {
            return std::unexpected(json::longitud_invalida(valor.size(), esperado));
        }
        for (std::size_t i = 0; i < valor.size(); ++i) {
            if (auto hecho = campos[i].leer(valor[i], registro); !hecho) {
                return std::unexpected(hecho.error());
            }
        }
        return registro;
    }
    if (!valor.is_object()) {
        return std::unexpected(json::tipo_invalido(valor, fmt::format("struct {}", nombre)));
    }
    std::vector<bool> vistos(campos.size(), false);
    for (const auto& [clave, miembro] : valor.items()) {
        bool conocida = false;
        for (std::size_t i = 0; i < campos.size(); ++i) {
            if (campos[i].nombre != clave) continue;
            conocida = true;
            vistos[i] = true;
            if (auto hecho = campos[i].leer(miembro, registro); !hecho) {
                return std::unexpected(hecho.error());
            }
            break;
        }
        if (!conocida && desconocidas == Desconocidas::son_error) {
            return std::unexpected(
                fmt::format("unknown field `{}`, expected one of {}", clave, nombres_de(campos)));
        }
    }
    for (std::size_t i = 0; i < campos.size(); ++i) {
        if (campos[i].requerido && !vistos[i]) {
            return std::unexpected(json::campo_ausente(campos[i].nombre));
        }
    }
    return registro;
}

template <class R, class T>
std::function<Fallo(const Valor&, R&)> poner(
    T R::*miembro, std::expected<T, std::string> (*lector)(const Valor&)) {
    return [miembro, lector](const Valor& v, R& r) -> Fallo {
        auto leido = lector(v);
        if (!leido) return std::unexpected(leido.error());
        r.*miembro = std::move(*leido);
        return {};
    };
}

// Missing or null gives none.
template <class R>
std::function<Fallo(const Valor&, R&)> poner_texto_opcional(
    std::optional<std::string> R::*miembro) {
    return [miembro](const Valor& v, R& r) -> Fallo {
        if (v.is_null()) {
            r.*miembro = std::nullopt;
            return {};
        }
        auto leido = json::como_texto(v);
        if (!leido) return std::unexpected(leido.error());
        r.*miembro = std::move(*leido);
        return {};
    };
}

std::size_t caracteres(std::string_view texto) {
    std::size_t n = 0;
    for (char c : texto) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace

ColaAcciones::ColaAcciones(ColaAcciones&& otra) noexcept
    : carpeta(std::move(otra.carpeta)),
      cola(std::move(*otra.cola.bloquear_aun_envenenado())),
      textos(std::move(*otra.textos.bloquear_aun_envenenado())),
      idioma(otra.idioma),
      web_lista(otra.web_lista.load()) {}

ColaAcciones* estado_cola_acciones(const armazon::App& app) {
    return app.intentar_estado<ColaAcciones>();
}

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
    for (auto t : {TipoAccion::responder, TipoAccion::leido, TipoAccion::reaccion}) {
        if (nombre == nombre_tipo_accion(t)) return t;
    }
    return std::nullopt;
}

std::expected<TipoAccion, std::string> leer_tipo_accion(const Valor& valor) {
    if (!valor.is_string()) {
        return std::unexpected(json::tipo_invalido(valor, "enum TipoAccion"));
    }
    const auto& nombre = valor.get_ref<const std::string&>();
    if (auto tipo = tipo_accion_por_nombre(nombre)) return *tipo;
    return std::unexpected(fmt::format(
        "unknown variant `{}`, expected one of `responder`, `leido`, `reaccion`", nombre));
}

std::expected<Contexto, std::string> leer_contexto(const Valor& valor) {
    static const std::array<Campo<Contexto>, 7> kCampos = {{
        {"org", true, poner(&Contexto::org, json::como_texto)},
        {"canal", true, poner(&Contexto::canal, json::como_texto)},
        {"mensaje", true, poner(&Contexto::mensaje, json::como_texto)},
        {"raiz", false, poner_texto_opcional(&Contexto::raiz)},
        {"tipo", true, poner(&Contexto::tipo, json::como_texto)},
        {"responder", true, poner(&Contexto::responder, json::como_booleano)},
        {"reaccion", true, poner(&Contexto::reaccion, json::como_booleano)},
    }};
    return leer_registro<Contexto>(valor, "Contexto", kCampos, Desconocidas::son_error);
}

std::expected<Accion, std::string> leer_accion(const Valor& valor) {
    static const std::array<Campo<Accion>, 7> kCampos = {{
        {"id", true, poner(&Accion::id, json::como_texto)},
        {"tipo", true, poner(&Accion::tipo, leer_tipo_accion)},
        {"contexto", true, poner(&Accion::contexto, leer_contexto)},
        {"texto", false, poner_texto_opcional(&Accion::texto)},
        {"clave", true, poner(&Accion::clave, json::como_texto)},
        {"recibida", true, poner(&Accion::recibida, json::como_u64)},
        {"vencida", false, poner(&Accion::vencida, json::como_booleano)},
    }};
    return leer_registro<Accion>(valor, "Accion", kCampos, Desconocidas::se_saltan);
}

std::expected<Entrada, std::string> leer_entrada(const Valor& valor) {
    static const std::array<Campo<Entrada>, 3> kCampos = {{
        {"accion", true, poner(&Entrada::accion, leer_accion)},
        {"aviso", true, poner(&Entrada::aviso, json::como_texto)},
        {"enviando", false, poner(&Entrada::enviando, json::como_booleano)},
    }};
    auto entrada = leer_registro<Entrada>(valor, "Entrada", kCampos, Desconocidas::se_saltan);
    if (entrada) entrada->entregada = false;
    return entrada;
}

std::expected<std::vector<Hecha>, std::string> leer_hechas(const Valor& valor) {
    if (!valor.is_array()) return std::unexpected(json::tipo_invalido(valor, "a sequence"));
    std::vector<Hecha> hechas;
    hechas.reserve(valor.size());
    for (const auto& par : valor) {
        if (!par.is_array()) return std::unexpected(json::tipo_invalido(par, "a tuple of size 2"));
        if (par.size() != 2) {
            return std::unexpected(json::longitud_invalida(par.size(), "a tuple of size 2"));
        }
        auto clave = json::como_texto(par[0]);
        if (!clave) return std::unexpected(clave.error());
        auto vence = json::como_u64(par[1]);
        if (!vence) return std::unexpected(vence.error());
        hechas.emplace_back(std::move(*clave), *vence);
    }
    return hechas;
}

namespace {

std::expected<std::vector<Entrada>, std::string> leer_entradas(const Valor& valor) {
    if (!valor.is_array()) return std::unexpected(json::tipo_invalido(valor, "a sequence"));
    std::vector<Entrada> entradas;
    entradas.reserve(valor.size());
    for (const auto& v : valor) {
        auto entrada = leer_entrada(v);
        if (!entrada) return std::unexpected(entrada.error());
        entradas.push_back(std::move(*entrada));
    }
    return entradas;
}

}  // namespace

std::expected<Cola, std::string> leer_cola(std::string_view texto) {
    static const std::array<Campo<Cola>, 2> kCampos = {{
        {"entradas", false, poner(&Cola::entradas, leer_entradas)},
        {"hechas", false, poner(&Cola::hechas, leer_hechas)},
    }};
    auto valor = json::leer(texto);
    if (!valor) return std::unexpected(valor.error());
    return leer_registro<Cola>(*valor, "Cola", kCampos, Desconocidas::se_saltan);
}

bool entrada_sana(const Entrada& entrada) {
    const Accion& a = entrada.accion;
    if (!contexto_valido(a.contexto) || !es_texto_uuid(a.id)) return false;
    switch (a.tipo) {
        case TipoAccion::responder:
            return a.contexto.responder && a.texto && !a.texto->empty() &&
                   caracteres(*a.texto) <= kTextoMaximo;
        case TipoAccion::reaccion:
            return a.contexto.reaccion;
        case TipoAccion::leido:
            return true;
    }
    return false;
}

}  // namespace tirk
