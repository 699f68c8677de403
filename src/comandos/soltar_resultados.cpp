// "tirk_acceso_soltar_resultados": the main page's search results for drop destinations. Of
// each accepted set only the ids of the sendable rows are kept, in the drop store.

#include <optional>
#include <string>
#include <vector>

#include "comandos/propios.hpp"
#include "comandos/validadores.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "soltar/estado_soltar.hpp"

namespace tirk {

namespace {

using armazon::Json;

constexpr std::size_t kMaximoFilas = 20;
constexpr std::size_t kMaximoBusqueda = 100;
constexpr std::size_t kMaximoDestinos = 200;

using error_pagina::kDemasiados;
using error_pagina::kFormaId;
using error_pagina::kFormaResultados;

struct Fila {
    std::string id;
    bool enviable = false;
};

bool texto_opcional_valido(const Json& v) { return v.is_null() || v.is_string(); }

// A row is an object with exactly the keys "id", "nombre", "detalle", "enviable", "motivo"
// (the last two may be absent), or an array of those five values in that order.
std::optional<Fila> leer_fila(const Json& v) {
    const Json* id = nullptr;
    const Json* nombre = nullptr;
    const Json* detalle = nullptr;
    const Json* enviable = nullptr;
    const Json* motivo = nullptr;
    if (v.is_array()) {
        if (v.size() != 5) return std::nullopt;
        id = &v[0];
        nombre = &v[1];
        detalle = &v[2];
        enviable = &v[3];
        motivo = &v[4];
    } else if (v.is_object()) {
        for (const auto& [clave, valor] : v.items()) {
            if (clave == "id") {
                id = &valor;
            } else if (clave == "nombre") {
                nombre = &valor;
            } else if (clave == "detalle") {
                detalle = &valor;
            } else if (clave == "enviable") {
                enviable = &valor;
            } else if (clave == "motivo") {
                motivo = &valor;
            } else {
                return std::nullopt;
            }
        }
    } else {
        return std::nullopt;
    }
    if (id == nullptr || !id->is_string()) return std::nullopt;
    if (nombre == nullptr || !nombre->is_string()) return std::nullopt;
    if (enviable == nullptr || !enviable->is_boolean()) return std::nullopt;
    if (detalle != nullptr && !texto_opcional_valido(*detalle)) return std::nullopt;
    if (motivo != nullptr && !texto_opcional_valido(*motivo)) return std::nullopt;
    return Fila{id->get<std::string>(), enviable->get<bool>()};
}

std::optional<std::vector<Fila>> leer_filas(const Json& filas) {
    if (!filas.is_array()) return std::nullopt;
    std::vector<Fila> r;
    r.reserve(filas.size());
    for (const auto& f : filas) {
        auto fila = leer_fila(f);
        if (!fila) return std::nullopt;
        r.push_back(std::move(*fila));
    }
    return r;
}

std::optional<std::string_view> comprobar(const std::string& q, const std::vector<Fila>& filas) {
    if (filas.size() > kMaximoFilas) return kDemasiados;
    if (contar_caracteres(q).value_or(kMaximoBusqueda + 1) > kMaximoBusqueda) return kDemasiados;
    for (const auto& f : filas) {
        if (!es_id_de_fila(f.id)) return kFormaId;
    }
    return std::nullopt;
}

void guardar_enviables(EstadoSoltar& estado, const std::vector<Fila>& filas) {
    auto destinos = estado.destinos_enviables.bloquear();
    // A set left half-changed by an earlier failure is not touched again; the page learns
    // nothing of it, as it never reads the set.
    if (!destinos) return;
    auto& set = **destinos;
    for (const auto& f : filas) {
        if (f.enviable) set.insert(f.id);
    }
    if (set.size() > kMaximoDestinos) {
        set.clear();
        for (const auto& f : filas) {
            if (f.enviable) set.insert(f.id);
        }
    }
}

}  // namespace

void comando_soltar_resultados(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto ventana = argumento(respuesta, inv.ventana());
    if (!ventana) return;
    auto q = argumento(respuesta, inv.texto("q"));
    if (!q) return;
    auto filas_json = argumento(respuesta, inv.json("filas"));
    if (!filas_json) return;
    if (auto sin_conexion = inv.booleano_opcional("sin_conexion"); !sin_conexion) {
        respuesta.rechazar(sin_conexion.error());
        return;
    }
    if (ventana->etiqueta() != etiqueta::kPrincipal) {
        respuesta.rechazar(std::string(error_pagina::kNoEsLaPrincipal));
        return;
    }
    // Every check comes before the set is touched, so a refused call changes nothing.
    auto filas = leer_filas(*filas_json);
    if (!filas) {
        respuesta.rechazar(std::string(kFormaResultados));
        return;
    }
    if (auto rechazo = comprobar(*q, *filas)) {
        respuesta.rechazar(std::string(*rechazo));
        return;
    }
    if (auto* estado = estado_soltar_si_hay(inv.app())) guardar_enviables(*estado, *filas);
    respuesta.resolver(nullptr);
}

}  // namespace tirk
