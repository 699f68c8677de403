// "tirk_acceso_todo_resultado": the main page's answer to a pending to-do request. Only the
// request's leaving the pending set comes of it; the outcome and the detail are checked and let
// go.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "comandos/comandos.hpp"
#include "comandos/validadores.hpp"
#include "comun/esquema.hpp"
#include "comun/log.hpp"
#include "contrato/errores.hpp"
#include "soltar/estado_soltar.hpp"
#include "soltar/soltar.hpp"

namespace tirk::soltar {

namespace {

constexpr std::string_view kObjetivoTodo = "tirk_lib::acceso_todo";
constexpr std::size_t kMaximoDetalle = 200;

// The keys are taken raw, so that each field's own fault gives its own code afterwards.
struct ResultadoTodo {
    std::optional<json::Valor> solicitud;
    std::optional<json::Valor> estado;
    std::optional<json::Valor> detalle;
};

// Read twice from one table: first anything but an object is refused, then an unknown key.
json::Registro<ResultadoTodo> tabla_resultado(json::Desconocidas desconocidas) {
    return {"ResultadoTodo",
            {
                {"solicitud", &ResultadoTodo::solicitud, json::Presencia::opcional},
                {"estado", &ResultadoTodo::estado, json::Presencia::opcional},
                {"detalle", &ResultadoTodo::detalle, json::Presencia::opcional},
            },
            {.desconocidas = desconocidas, .arreglo = json::Arreglo::se_rechaza}};
}

const json::Registro<ResultadoTodo> kObjeto = tabla_resultado(json::Desconocidas::se_ignoran);
const json::Registro<ResultadoTodo> kResultado = tabla_resultado(json::Desconocidas::se_rechazan);

std::optional<std::string> texto_de(const std::optional<json::Valor>& v) {
    if (!v) return std::nullopt;
    auto texto = json::como_texto(*v);
    if (!texto) return std::nullopt;
    return std::move(*texto);
}

// The id of the answered request, or the first fault in the order the page is told about it.
std::expected<std::string, ErrorTodo> leer_resultado(const json::Valor& valor) {
    if (!kObjeto.leer(valor)) return std::unexpected(ErrorTodo::forma("resultado"));
    auto resultado = kResultado.leer(valor);
    if (!resultado) return std::unexpected(ErrorTodo::forma("campos"));
    auto solicitud = texto_de(resultado->solicitud);
    if (!solicitud || !leer_uuid(*solicitud)) {
        return std::unexpected(ErrorTodo{TipoErrorTodo::Solicitud, {}});
    }
    const auto estado = texto_de(resultado->estado);
    if (!estado || (*estado != "error" && *estado != "pasado")) {
        return std::unexpected(ErrorTodo::forma("estado"));
    }
    if (resultado->detalle) {
        const auto texto = texto_de(resultado->detalle);
        if (!texto || en_blanco(*texto) || !texto_imprimible(*texto, kMaximoDetalle)) {
            return std::unexpected(ErrorTodo::forma("detalle"));
        }
    }
    return std::move(*solicitud);
}

void comando_todo_resultado(armazon::Invocacion inv) {
    auto valor = argumento_de_la_principal(inv, "resultado", error_pagina::kNoEsLaPrincipal);
    if (!valor) return;
    auto& r = inv.respondedor();
    auto id = leer_resultado(*valor);
    if (!id) {
        auto codigo = texto_error_todo(id.error());
        log::warn(kObjetivoTodo, "to-do: resultado de la web rechazado ({})", codigo);
        r.rechazar(std::move(codigo));
        return;
    }
    bool pendiente = false;
    if (auto* estado = inv.app().intentar_estado<EstadoTodo>()) {
        // Compared exactly: the page must name the request as it was asked.
        if (auto solicitudes = estado->solicitudes.bloquear()) {
            pendiente = (*solicitudes)->erase(*id) > 0;
        }
    }
    if (!pendiente) {
        log::warn(kObjetivoTodo, "to-do: resultado de una solicitud que no esperaba");
        r.rechazar(texto_error_todo({TipoErrorTodo::Desconocida, {}}));
        return;
    }
    r.resolver(nullptr);
}

}  // namespace

armazon::Hecho registrar_comando_todo_resultado(const armazon::App& app) {
    return registrar_comando(app, "tirk_acceso_todo_resultado", comando_todo_resultado);
}

}  // namespace tirk::soltar
