#include "nucleo/ajustes.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "comun/archivo.hpp"
#include "comun/esquema.hpp"
#include "comun/json.hpp"
#include "comun/log.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

namespace {

using json::Presencia;
using json::Valor;
using Fallo = std::expected<void, std::string>;

constexpr std::string_view kObjetivo = "tirk_lib";
constexpr double kBarraMinima = 260.0;
constexpr double kBarraMaxima = 480.0;
constexpr auto kOpcional = Presencia::opcional;

// The limit of the bar counts as chosen when the file does not say, and it is not the
// default: files from before the flag existed had only the number.
struct AccesoLeido : AjustesAccesoGuardados {
    std::optional<bool> tope_elegido_en_archivo;
};

// Every field may be left out, and keeps its default; unknown keys are skipped.
const json::Registro<AccesoLeido> kAcceso{
    "AjustesAccesoGuardados",
    {
        {"tope_barra", &AjustesAccesoGuardados::tope_barra, kOpcional},
        {"atajo", &AjustesAccesoGuardados::atajo, kOpcional},
        {"propuesta_descartada", &AjustesAccesoGuardados::propuesta_descartada, kOpcional},
        {"pista_bandeja_vista", &AjustesAccesoGuardados::pista_bandeja_vista, kOpcional},
        {"tamano_panel", &AjustesAccesoGuardados::tamano_panel, kOpcional},
        {"tope_elegido", &AccesoLeido::tope_elegido_en_archivo, kOpcional},
    }};

Fallo leer_acceso(const Valor& valor, AjustesAccesoGuardados& acceso) {
    auto leido = kAcceso.leer(valor);
    if (!leido) return std::unexpected(std::move(leido.error()));
    leido->tope_elegido = leido->tope_elegido_en_archivo.value_or(leido->tope_barra != 5);
    acceso = std::move(*leido);
    return {};
}

const json::Registro<Ajustes> kAjustes{
    "Ajustes",
    {
        {"vidrio", &Ajustes::vidrio, kOpcional},
        {"intensidad", &Ajustes::intensidad, kOpcional},
        {"ventana", &Ajustes::ventana, kOpcional},
        {"lugar", &Ajustes::lugar, kOpcional},
        {"zoom", &Ajustes::zoom, kOpcional},
        {"ventana_sala", &Ajustes::ventana_sala, kOpcional},
        {"acceso_rapido", &Ajustes::acceso_rapido, leer_acceso, kOpcional},
        {"barra_ancho", &Ajustes::barra_ancho, kOpcional},
        {"barra_plegada", &Ajustes::barra_plegada, kOpcional},
    }};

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
    auto ajustes = kAjustes.leer_texto(texto);
    if (ajustes) {
        ajustes->barra_ancho =
            std::round(std::clamp(ajustes->barra_ancho, kBarraMinima, kBarraMaxima));
    }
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
