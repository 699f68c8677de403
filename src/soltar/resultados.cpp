// "tirk_acceso_soltar_resultados": the main page's search results for drop destinations. Of
// each accepted set only the ids of the sendable rows are kept, in the drop store.

#include <optional>
#include <string>
#include <vector>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/validadores.hpp"
#include "comun/esquema.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "soltar/estado_soltar.hpp"
#include "soltar/soltar.hpp"

namespace tirk::soltar {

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
    std::string nombre;
    std::optional<std::string> detalle;
    bool enviable = false;
    std::optional<std::string> motivo;
};

// An object with only these keys ("detalle" and "motivo" may be absent), or an array of all
// five values in this order. The bridge hands over parsed objects, in which a key repeated in
// the text already kept its last value.
const json::Registro<Fila> kFila{"Fila",
                                 {{"id", &Fila::id},
                                  {"nombre", &Fila::nombre},
                                  {"detalle", &Fila::detalle, json::Presencia::opcional},
                                  {"enviable", &Fila::enviable},
                                  {"motivo", &Fila::motivo, json::Presencia::opcional}},
                                 {.desconocidas = json::Desconocidas::se_rechazan,
                                  .repetidas = json::Repetidas::gana_la_ultima,
                                  .arreglo = json::Arreglo::completo}};

std::optional<std::vector<Fila>> leer_filas(const Json& filas) {
    std::vector<Fila> r;
    if (!json::leer_valor(filas, r, kFila)) return std::nullopt;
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

struct ArgsResultados {
    std::string q;
    Json filas;
    // Only checked.
    std::optional<bool> sin_conexion;
};
const Argumentos<ArgsResultados> kArgsResultados{
    {"q", &ArgsResultados::q},
    {"filas", &ArgsResultados::filas},
    {"sin_conexion", &ArgsResultados::sin_conexion},
};

void comando_soltar_resultados(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto leido = kArgsResultados.leer_tras_ventana(inv);
    if (!leido) return;
    const auto& [ventana, args] = *leido;
    const std::string& q = args.q;
    if (ventana.etiqueta() != etiqueta::kPrincipal) {
        respuesta.rechazar(std::string(error_pagina::kNoEsLaPrincipal));
        return;
    }
    // Every check comes before the set is touched, so a refused call changes nothing.
    auto filas = leer_filas(args.filas);
    if (!filas) {
        respuesta.rechazar(std::string(kFormaResultados));
        return;
    }
    if (auto rechazo = comprobar(q, *filas)) {
        respuesta.rechazar(std::string(*rechazo));
        return;
    }
    if (auto* estado = estado_soltar_si_hay(inv.app())) guardar_enviables(*estado, *filas);
    respuesta.resolver(nullptr);
}

}  // namespace

armazon::Hecho registrar_comando_resultados(const armazon::App& app) {
    // The ids are kept from the first results on, before the store's own start-up, which takes
    // over the state it finds.
    if (estado_soltar_si_hay(app) == nullptr) (void)app.gestionar<EstadoSoltar>();
    return registrar_comando(app, "tirk_acceso_soltar_resultados", comando_soltar_resultados);
}

}  // namespace tirk::soltar
