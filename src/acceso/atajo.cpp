#include <algorithm>
#include <map>
#include <utility>

#include "acceso/acceso.hpp"
#include "acceso/reglas.hpp"
#include "comandos/comandos.hpp"
#include "comandos/guardia_ventana.hpp"
#include "comun/log.hpp"

namespace tirk::acceso {

namespace {

constexpr std::string_view kComandoAjustes = "tirk_acceso_ajustes";
constexpr std::string_view kOcupado = "ocupado";

void fijar_error(EstadoAcceso& estado, std::optional<std::string_view> error) {
    if (auto g = estado.atajo_error.bloquear()) **g = error;
}

// Applies one member of "cambios" to the working copy; the refusal's code otherwise.
std::optional<std::string_view> aplicar(AjustesAccesoGuardados& copia, const std::string& clave,
                                        const json::Valor& valor) {
    if (clave == "atajo") {
        if (!valor.is_string()) return "atajo_no_valido";
        const auto& texto = valor.get_ref<const std::string&>();
        if (texto.empty()) {
            copia.atajo.clear();
            return std::nullopt;
        }
        auto canonico = comprobar_atajo(texto);
        if (!canonico) return canonico.error();
        copia.atajo = std::move(*canonico);
    } else if (clave == "tope_barra") {
        // Whole numbers only as integers: 2.0 and 2e0 are refused like 2.5.
        if (!valor.is_number_integer()) return "tope_no_valido";
        const bool negativo = valor.is_number_unsigned() ? false : valor.get<std::int64_t>() < 0;
        if (negativo || valor.get<std::uint64_t>() > 5) return "tope_no_valido";
        copia.tope_barra = valor.get<std::uint8_t>();
        copia.tope_elegido = true;
    } else if (clave == "propuesta_descartada") {
        if (!valor.is_boolean()) return "propuesta_no_valida";
        copia.propuesta_descartada = valor.get<bool>();
    } else if (clave == "pista_bandeja_vista") {
        if (!valor.is_boolean()) return "pista_no_valida";
        copia.pista_bandeja_vista = valor.get<bool>();
    } else {
        return "campo_desconocido";
    }
    return std::nullopt;
}

json::Valor respuesta(const AjustesAccesoGuardados& a, EstadoAcceso& estado) {
    json::Valor error = nullptr;
    if (auto g = estado.atajo_error.bloquear(); g && **g) error = std::string(***g);
    std::size_t ocultos = 0;
    if (auto g = estado.ocultos.bloquear()) ocultos = (*g)->size();
    return json::Valor{{"atajo", a.atajo},
                       {"atajo_error", std::move(error)},
                       {"ocultos", ocultos},
                       {"plataforma", kPlataformaPaginas},
                       {"propuesta_descartada", a.propuesta_descartada},
                       {"tirk_oculto", estado.tirk_oculto.load()},
                       {"tope_barra", tope_barra_panel(a, estado)}};
}

std::expected<json::Valor, std::string> ajustes_acceso(const armazon::App& app,
                                                       const std::optional<json::Valor>& cambios) {
    auto copia = ajustes_acceso_actuales(app);
    auto& estado = app.estado<EstadoAcceso>();
    if (!cambios) return respuesta(copia, estado);
    if (!cambios->is_object()) return std::unexpected("cambios_no_validos");
    // nlohmann's objects keep their members sorted by key in byte order.
    for (const auto& [clave, valor] : cambios->items()) {
        if (auto no = aplicar(copia, clave, valor)) return std::unexpected(std::string(*no));
    }
    {
        auto& ajustes = app.estado<EstadoAjustes>();
        auto g = ajustes.ajustes.bloquear();
        if (!g) return std::unexpected("ajustes_bloqueados");
        auto anterior = std::exchange((*g)->acceso_rapido, copia);
        marcar_cambio(**g);
        if (auto r = guardar_ajustes(app, **g); !r) {
            // What the shortcut plug-in holds has to stay what the settings name, so a change
            // that did not reach the file does not stay in memory either.
            (*g)->acceso_rapido = std::move(anterior);
            marcar_cambio(**g);
            return std::unexpected(r.error());
        }
    }
    registrar_atajo(app);
    rehacer_lista_saltos(app);
    return respuesta(copia, estado);
}

}  // namespace

std::uint8_t tope_barra_panel(const AjustesAccesoGuardados& a, const EstadoAcceso& estado) {
    if (a.tope_elegido) return std::min<std::uint8_t>(a.tope_barra, 5);
    return estado.tope_reducido.load() ? 3 : 5;
}

void registrar_atajo(const armazon::App& app) {
    auto& estado = app.estado<EstadoAcceso>();
    const auto nuevo = ajustes_acceso_actuales(app).atajo;
    auto atajos = app.complemento<armazon::AtajosGlobales>();
    if (!atajos) {
        // The page is told the shortcut does not work, as when another program holds it.
        if (nuevo.empty()) {
            fijar_error(estado, std::nullopt);
        } else {
            log::warn(kObjetivo, "acceso rápido: el atajo no se pudo registrar: {}",
                      "sin complemento de atajos globales");
            fijar_error(estado, kOcupado);
        }
        return;
    }

    std::optional<std::string> viejo;
    if (auto g = estado.atajo_registrado.bloquear()) viejo = std::exchange(**g, std::nullopt);
    if (viejo) {
        auto atajo = atajos->analizar(*viejo);
        auto r =
            atajo ? atajos->desregistrar(*atajo) : armazon::Hecho(std::unexpected(atajo.error()));
        if (!r)
            log::warn(kObjetivo, "acceso rápido: no se pudo soltar el atajo anterior: {}",
                      r.error());
    }
    if (nuevo.empty()) {
        fijar_error(estado, std::nullopt);
        return;
    }
    auto atajo = atajos->analizar(nuevo);
    auto r = atajo ? atajos->registrar(*atajo) : armazon::Hecho(std::unexpected(atajo.error()));
    if (r) {
        if (auto g = estado.atajo_registrado.bloquear()) **g = nuevo;
        fijar_error(estado, std::nullopt);
    } else {
        log::warn(kObjetivo, "acceso rápido: el atajo no se pudo registrar: {}", r.error());
        fijar_error(estado, kOcupado);
    }
}

armazon::Hecho registrar_comando_ajustes(const armazon::App& app) {
    return registrar_comando(app, kComandoAjustes, [](armazon::Invocacion inv) {
        auto& respuesta = inv.respondedor();
        auto cambios = armazon::argumento(respuesta, inv.json_opcional("cambios"));
        if (!cambios) return;
        if (auto no = comprobar_ventana_del_comando(inv.comando(), inv.etiqueta_ventana())) {
            respuesta.rechazar(std::string(*no));
            return;
        }
        auto r = ajustes_acceso(inv.app(), *cambios);
        if (r) {
            respuesta.resolver(std::move(*r));
        } else {
            respuesta.rechazar(std::move(r.error()));
        }
    });
}

}  // namespace tirk::acceso
