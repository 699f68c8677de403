#include "nucleo/ajustes.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <system_error>

#include "comun/archivo.hpp"
#include "comun/json.hpp"
#include "comun/log.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

namespace {

using json::Valor;
using Fallo = std::expected<void, std::string>;

constexpr std::string_view kObjetivo = "tirk_lib";
constexpr double kBarraMinima = 260.0;
constexpr double kBarraMaxima = 480.0;

template <class R>
struct Campo {
    std::string_view nombre;
    std::function<Fallo(const Valor&, R&)> leer;
};

// The record as an object (unknown keys skipped, a missing key keeps its default) or as an
// array of its values in declaration order (missing trailing values keep their defaults).
template <class R>
Fallo leer_registro(const Valor& valor, std::string_view nombre, std::span<const Campo<R>> campos,
                    R& registro) {
    if (valor.is_array()) {
        if (valor.size() > campos.size()) {
            return std::unexpected(json::longitud_invalida(
                valor.size(), fmt::format("struct {} with {} elements", nombre, campos.size())));
        }
        for (std::size_t i = 0; i < valor.size(); ++i) {
            if (auto hecho = campos[i].leer(valor[i], registro); !hecho) return hecho;
        }
        return {};
    }
    if (!valor.is_object()) {
        return std::unexpected(json::tipo_invalido(valor, fmt::format("struct {}", nombre)));
    }
    for (const auto& [clave, miembro] : valor.items()) {
        for (const auto& campo : campos) {
            if (campo.nombre != clave) continue;
            if (auto hecho = campo.leer(miembro, registro); !hecho) return hecho;
            break;
        }
    }
    return {};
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

// Null, or exactly two numbers.
std::expected<std::optional<Par>, std::string> leer_par(const Valor& v) {
    if (v.is_null()) return std::optional<Par>();
    if (!v.is_array()) return std::unexpected(json::tipo_invalido(v, "a tuple of size 2"));
    if (v.size() != 2)
        return std::unexpected(json::longitud_invalida(v.size(), "a tuple of size 2"));
    auto ancho = json::como_f64(v[0]);
    if (!ancho) return std::unexpected(ancho.error());
    auto alto = json::como_f64(v[1]);
    if (!alto) return std::unexpected(alto.error());
    return std::optional<Par>(Par{*ancho, *alto});
}

// The limit of the bar counts as chosen when the file does not say, and it is not the
// default: files from before the flag existed had only the number.
struct AccesoLeido {
    AjustesAccesoGuardados acceso;
    std::optional<bool> tope_elegido;
};

std::expected<std::optional<bool>, std::string> leer_booleano_o_nulo(const Valor& v) {
    if (v.is_null()) return std::optional<bool>();
    auto b = json::como_booleano(v);
    if (!b) return std::unexpected(b.error());
    return std::optional<bool>(*b);
}

template <class T>
std::function<Fallo(const Valor&, AccesoLeido&)> en_acceso(
    T AjustesAccesoGuardados::*miembro, std::expected<T, std::string> (*lector)(const Valor&)) {
    return [miembro, lector](const Valor& v, AccesoLeido& r) -> Fallo {
        auto leido = lector(v);
        if (!leido) return std::unexpected(leido.error());
        r.acceso.*miembro = std::move(*leido);
        return {};
    };
}

std::expected<AjustesAccesoGuardados, std::string> leer_acceso(const Valor& valor) {
    static const std::array<Campo<AccesoLeido>, 6> kCampos = {{
        {"tope_barra", en_acceso(&AjustesAccesoGuardados::tope_barra, json::como_u8)},
        {"atajo", en_acceso(&AjustesAccesoGuardados::atajo, json::como_texto)},
        {"propuesta_descartada",
         en_acceso(&AjustesAccesoGuardados::propuesta_descartada, json::como_booleano)},
        {"pista_bandeja_vista",
         en_acceso(&AjustesAccesoGuardados::pista_bandeja_vista, json::como_booleano)},
        {"tamano_panel", en_acceso(&AjustesAccesoGuardados::tamano_panel, leer_par)},
        {"tope_elegido", poner(&AccesoLeido::tope_elegido, leer_booleano_o_nulo)},
    }};
    AccesoLeido leido;
    if (auto hecho = leer_registro<AccesoLeido>(valor, "AjustesAccesoGuardados", kCampos, leido);
        !hecho) {
        return std::unexpected(hecho.error());
    }
    leido.acceso.tope_elegido = leido.tope_elegido.value_or(leido.acceso.tope_barra != 5);
    return leido.acceso;
}

json::ValorOrdenado par_ordenado(const std::optional<Par>& par) {
    if (!par) return nullptr;
    return json::ValorOrdenado::array({par->first, par->second});
}

std::optional<std::filesystem::path> carpeta_de(const armazon::App& app) {
    auto carpeta = app.carpeta_datos();
    if (!carpeta) return std::nullopt;
    return std::move(*carpeta);
}

Fallo escribir(const std::filesystem::path& carpeta, const Ajustes& ajustes) {
    std::error_code ec;
    std::filesystem::create_directories(carpeta, ec);
    if (ec) return std::unexpected(ec.message());
    if (auto hecho = escribir_atomico(carpeta / kArchivoAjustes, texto_ajustes(ajustes)); !hecho) {
        return std::unexpected(hecho.error().message());
    }
    return {};
}

}  // namespace

EstadoAjustes::EstadoAjustes(EstadoAjustes&& otro) noexcept
    : ajustes(std::move(*otro.ajustes.bloquear_aun_envenenado())),
      vidrio_aplicado(*otro.vidrio_aplicado.bloquear_aun_envenenado()),
      ultimo_guardado(otro.ultimo_guardado) {}

std::optional<std::filesystem::path> ruta_ajustes(const armazon::App& app) {
    auto carpeta = carpeta_de(app);
    if (!carpeta) return std::nullopt;
    return *carpeta / kArchivoAjustes;
}

std::optional<std::filesystem::path> ruta_reinicio_por_fallo(const armazon::App& app) {
    auto carpeta = carpeta_de(app);
    if (!carpeta) return std::nullopt;
    return *carpeta / kArchivoReinicioPorFallo;
}

std::expected<Ajustes, std::string> analizar_ajustes(std::string_view texto) {
    static const std::array<Campo<Ajustes>, 9> kCampos = {{
        {"vidrio", poner(&Ajustes::vidrio, json::como_booleano)},
        {"intensidad", poner(&Ajustes::intensidad, json::como_u8)},
        {"ventana", poner(&Ajustes::ventana, leer_par)},
        {"lugar", poner(&Ajustes::lugar, leer_par)},
        {"zoom", poner(&Ajustes::zoom, json::como_f64)},
        {"ventana_sala", poner(&Ajustes::ventana_sala, leer_par)},
        {"acceso_rapido", poner(&Ajustes::acceso_rapido, leer_acceso)},
        {"barra_ancho", poner(&Ajustes::barra_ancho, json::como_f64)},
        {"barra_plegada", poner(&Ajustes::barra_plegada, json::como_booleano)},
    }};
    auto valor = json::leer(texto);
    if (!valor) return std::unexpected(valor.error());
    Ajustes ajustes;
    if (auto hecho = leer_registro<Ajustes>(*valor, "Ajustes", kCampos, ajustes); !hecho) {
        return std::unexpected(hecho.error());
    }
    ajustes.barra_ancho = std::round(std::clamp(ajustes.barra_ancho, kBarraMinima, kBarraMaxima));
    return ajustes;
}

std::string texto_ajustes(const Ajustes& a) {
    using json::ValorOrdenado;
    ValorOrdenado acceso = ValorOrdenado::object();
    acceso["tope_barra"] = a.acceso_rapido.tope_barra;
    acceso["atajo"] = a.acceso_rapido.atajo;
    acceso["propuesta_descartada"] = a.acceso_rapido.propuesta_descartada;
    acceso["pista_bandeja_vista"] = a.acceso_rapido.pista_bandeja_vista;
    acceso["tamano_panel"] = par_ordenado(a.acceso_rapido.tamano_panel);
    acceso["tope_elegido"] = a.acceso_rapido.tope_elegido;

    ValorOrdenado raiz = ValorOrdenado::object();
    raiz["vidrio"] = a.vidrio;
    raiz["ventana"] = par_ordenado(a.ventana);
    raiz["lugar"] = par_ordenado(a.lugar);
    raiz["zoom"] = a.zoom;
    raiz["ventana_sala"] = par_ordenado(a.ventana_sala);
    raiz["acceso_rapido"] = std::move(acceso);
    raiz["barra_ancho"] = a.barra_ancho;
    raiz["barra_plegada"] = a.barra_plegada;
    return json::escribir_sangrado(raiz);
}

Ajustes leer_ajustes_en(const std::optional<std::filesystem::path>& carpeta) {
    if (!carpeta) return Ajustes{};
    auto texto = leer_acotado(*carpeta / kArchivoAjustes, kTopeArchivoEstado);
    if (!texto) return Ajustes{};
    auto ajustes = analizar_ajustes(*texto);
    if (!ajustes) {
        log::warn(kObjetivo, "ajustes dañados, se usan los de por defecto: {}", ajustes.error());
        return Ajustes{};
    }
    return std::move(*ajustes);
}

Ajustes leer_ajustes(const armazon::App& app) { return leer_ajustes_en(carpeta_de(app)); }

std::expected<void, std::string> guardar_ajustes_en(
    const std::optional<std::filesystem::path>& carpeta, const Ajustes& ajustes,
    EstadoAjustes* orden) {
    if (!carpeta) return std::unexpected(std::string("sin_carpeta_de_ajustes"));
    if (orden == nullptr) return escribir(*carpeta, ajustes);

    std::lock_guard turno(orden->guardado);
    // A newer copy is already on disk; writing this one would undo a change.
    if (ajustes.cambio < orden->ultimo_guardado) return {};
    auto hecho = escribir(*carpeta, ajustes);
    if (hecho) orden->ultimo_guardado = ajustes.cambio;
    return hecho;
}

std::expected<void, std::string> guardar_ajustes(const armazon::App& app, const Ajustes& ajustes) {
    return guardar_ajustes_en(carpeta_de(app), ajustes, app.intentar_estado<EstadoAjustes>());
}

}  // namespace tirk
