#include "nucleo/ajustes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <system_error>

#include "comun/archivo.hpp"
#include "comun/esquema.hpp"
#include "comun/json.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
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
    crear_carpetas(carpeta, ec);
    if (ec) return std::unexpected(ec.message());
    if (auto hecho = escribir_atomico(carpeta / kArchivoAjustes, texto_ajustes(ajustes)); !hecho) {
        return std::unexpected(hecho.error().message());
    }
    return {};
}

// The name a settings file that could not be read is kept under: its date in UTC, and a
// number when a file of that second is already there.
std::string nombre_apartado(std::uint64_t unix_ms, unsigned repeticion) {
    const auto segundos = static_cast<std::time_t>(unix_ms / 1000);
    std::tm utc{};
    gmtime_r(&segundos, &utc);
    auto nombre =
        fmt::format("ajustes.ilegible-{:04}{:02}{:02}-{:02}{:02}{:02}", utc.tm_year + 1900,
                    utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (repeticion > 0) nombre += fmt::format("-{}", repeticion);
    return nombre + ".json";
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
    const auto ruta = *carpeta / kArchivoAjustes;
    auto texto = leer_acotado(ruta, kTopeArchivoEstado);
    // Nothing to keep: no file, or a folder that no save can replace.
    if (!texto && (texto.error() == std::errc::no_such_file_or_directory ||
                   texto.error() == std::errc::is_a_directory))
        return Ajustes{};
    std::expected<Ajustes, std::string> ajustes =
        texto ? analizar_ajustes(*texto) : std::unexpected(texto.error().message());
    if (ajustes) return std::move(*ajustes);

    // The next save replaces the file whole, so whatever the user had there would be lost
    // for good: it is kept under a dated name, which no save ever writes. A rename in the
    // folder that fails means a save there fails too, so the file is not lost either way.
    const char* que = texto ? "dañados" : "ilegibles";
    const auto ahora = reloj().unix_ms();
    std::error_code ec;
    for (unsigned repeticion = 0; repeticion < 100; ++repeticion) {
        const auto apartado = *carpeta / nombre_apartado(ahora, repeticion);
        if (std::filesystem::symlink_status(apartado, ec).type() !=
            std::filesystem::file_type::not_found)
            continue;
        std::filesystem::rename(ruta, apartado, ec);
        if (ec) break;
        log::warn(kObjetivo, "ajustes {}, se usan los de por defecto: {}; apartados como {}", que,
                  ajustes.error(), apartado.filename().string());
        return Ajustes{};
    }
    log::warn(kObjetivo, "ajustes {}, se usan los de por defecto: {}; no se pudieron apartar: {}",
              que, ajustes.error(), ec ? ec.message() : "sin nombre libre");
    return Ajustes{};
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
