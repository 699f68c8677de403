// "tirk_acceso_aviso": the main page's model of its drop notices. Nothing of the model is
// shown or kept but the tokens of its notices, which mark the batches the page speaks for.

#include <string>
#include <string_view>
#include <utility>

#include "comandos/comandos.hpp"
#include "comun/esquema.hpp"
#include "comun/log.hpp"
#include "contrato/errores.hpp"
#include "soltar/aviso.hpp"
#include "soltar/estado_soltar.hpp"
#include "soltar/soltar.hpp"

namespace tirk::soltar {

namespace {

using json::Campo;
using json::Presencia;
using json::Registro;

constexpr std::size_t kMaximoAvisos = 3;
constexpr std::size_t kMaximoAnillos = 9;
constexpr std::size_t kMaximoBotones = 4;
constexpr std::uint8_t kMaximoProgreso = 100;
constexpr std::uint32_t kMaximaCuentaMs = 60'000;
constexpr std::size_t kMaximoIdAnillo = 100;

// Given as an array, these records are given whole: no optional value is left out at the end.
constexpr json::Opciones kEstricto{.desconocidas = json::Desconocidas::se_rechazan,
                                   .arreglo = json::Arreglo::completo};

const json::Enumeracion<EstadoAviso> kEstado{"EstadoAviso",
                                             {{"preparando", EstadoAviso::preparando},
                                              {"confirmar", EstadoAviso::confirmar},
                                              {"enviando", EstadoAviso::enviando},
                                              {"enviado", EstadoAviso::enviado},
                                              {"deshecho", EstadoAviso::deshecho},
                                              {"fallido", EstadoAviso::fallido},
                                              {"rechazado", EstadoAviso::rechazado}},
                                             true};

const json::Enumeracion<IconoAviso> kIcono{"IconoAviso",
                                           {{"reloj", IconoAviso::reloj},
                                            {"pregunta", IconoAviso::pregunta},
                                            {"flecha", IconoAviso::flecha},
                                            {"check", IconoAviso::check},
                                            {"deshacer", IconoAviso::deshacer},
                                            {"error", IconoAviso::error},
                                            {"prohibido", IconoAviso::prohibido}},
                                           true};

const json::Enumeracion<AccionBoton> kAccion{"AccionBoton",
                                             {{"deshacer", AccionBoton::deshacer},
                                              {"nota", AccionBoton::nota},
                                              {"reintentar", AccionBoton::reintentar},
                                              {"enviar", AccionBoton::enviar},
                                              {"cancelar", AccionBoton::cancelar},
                                              {"cerrar", AccionBoton::cerrar}},
                                             true};

const Registro<Boton> kBoton{"Boton",
                             {
                                 {"id", &Boton::id, kAccion},
                                 {"etiqueta", &Boton::etiqueta},
                                 {"principal", &Boton::principal, Presencia::opcional},
                             },
                             kEstricto};

const Registro<Aviso> kAviso{"Aviso",
                             {
                                 {"id", &Aviso::id},
                                 {"estado", &Aviso::estado, kEstado},
                                 {"icono", &Aviso::icono, kIcono},
                                 {"texto", &Aviso::texto},
                                 {"detalle", &Aviso::detalle, Presencia::opcional},
                                 {"progreso", &Aviso::progreso, Presencia::opcional},
                                 {"botones", &Aviso::botones, kBoton},
                                 {"anuncio", &Aviso::anuncio},
                                 {"cuenta_ms", &Aviso::cuenta_ms, Presencia::opcional},
                             },
                             kEstricto};

const Registro<Anillo> kAnillo{"Anillo",
                               {
                                   {"id", &Anillo::id},
                                   {"progreso", &Anillo::progreso},
                               },
                               kEstricto};

const Registro<ModeloAvisos> kModelo{"ModeloAvisos",
                                     {
                                         {"v", &ModeloAvisos::v},
                                         {"avisos", &ModeloAvisos::avisos, kAviso},
                                         {"anillos", &ModeloAvisos::anillos, kAnillo},
                                     },
                                     kEstricto};

// The limits of the model, in the order the page is told about the first one broken: the
// version, the counts, then each notice whole before the next, then the indicators.
std::optional<ErrorSoltar> comprobar(const ModeloAvisos& modelo) {
    if (modelo.v != 1) return ErrorSoltar::forma("v");
    if (modelo.avisos.size() > kMaximoAvisos || modelo.anillos.size() > kMaximoAnillos) {
        return TipoErrorSoltar::Demasiados;
    }
    for (const auto& aviso : modelo.avisos) {
        if (!token_valido(aviso.id)) return ErrorSoltar::forma("id");
        if (aviso.botones.size() > kMaximoBotones) return ErrorSoltar::forma("botones");
        if (aviso.progreso > kMaximoProgreso) return ErrorSoltar::forma("progreso");
        if (aviso.cuenta_ms > kMaximaCuentaMs) return ErrorSoltar::forma("cuenta_ms");
        for (const auto& boton : aviso.botones) {
            if (en_blanco(boton.etiqueta)) return ErrorSoltar::forma("etiqueta");
        }
    }
    for (const auto& anillo : modelo.anillos) {
        if (anillo.progreso > kMaximoProgreso || anillo.id.size() > kMaximoIdAnillo) {
            return ErrorSoltar::forma("anillos");
        }
    }
    return std::nullopt;
}

void comando_aviso(armazon::Invocacion inv) {
    auto valor = argumento_de_la_principal(inv, "modelo", error_pagina::kNoEsLaPrincipal);
    if (!valor) return;
    auto& r = inv.respondedor();
    auto modelo = leer_modelo_avisos(*valor);
    std::optional<ErrorSoltar> error;
    if (!modelo) {
        error = ErrorSoltar::forma("avisos");
    } else {
        error = comprobar(*modelo);
    }
    if (error) {
        auto codigo = codigo_error_soltar(*error);
        log::warn(kObjetivo, "soltar: aviso de la web rechazado ({})", codigo);
        r.rechazar(std::move(codigo));
        return;
    }
    const armazon::App app = inv.app();
    auto& estado = app.estado<EstadoSoltar>();
    for (const auto& aviso : modelo->avisos) {
        // A poisoned set only loses the mark; the native notice goes all the same.
        if (auto tokens = estado.tokens_con_aviso.bloquear()) (*tokens)->insert(aviso.id);
        quitar_aviso_nativo(app, aviso.id);
    }
    r.resolver(nullptr);
}

}  // namespace

std::expected<ModeloAvisos, std::string> leer_modelo_avisos(const json::Valor& valor) {
    ModeloAvisos modelo;
    if (auto hecho = kModelo(valor, modelo); !hecho) return std::unexpected(hecho.error());
    return modelo;
}

armazon::Hecho registrar_comando_aviso(const armazon::App& app) {
    return registrar_comando(app, "tirk_acceso_aviso", comando_aviso);
}

}  // namespace tirk::soltar
