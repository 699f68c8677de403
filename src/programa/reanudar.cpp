#include "programa/reanudar.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "comun/archivo.hpp"
#include "comun/esquema.hpp"
#include "comun/json.hpp"
#include "comun/log.hpp"
#include "comun/utf8.hpp"
#include "contrato/rutas.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivoReanudar = "tirk_lib::reanudar";
constexpr std::uint64_t kVentanaMs = 660'000;

// The record as the file holds it, before it is judged.
struct ReanudarArchivo {
    std::optional<std::string> ruta;
    bool visible = false;
    bool foco = false;
    std::uint64_t hasta = 0;
    // Accepted and not used; only its form is checked.
    std::optional<std::int32_t> app_previa;
};

const json::Registro<ReanudarArchivo> kReanudar{
    "Reanudar",
    {
        {"ruta", &ReanudarArchivo::ruta, json::Presencia::opcional},
        {"visible", &ReanudarArchivo::visible},
        {"foco", &ReanudarArchivo::foco},
        {"hasta", &ReanudarArchivo::hasta},
        {"app_previa", &ReanudarArchivo::app_previa, json::Presencia::opcional},
    },
    {.orden = json::Orden::campos}};

std::string texto_de_error(int numero) {
    return std::error_code(numero, std::system_category()).message();
}

}  // namespace

std::optional<Reanudar> leer_reanudar(const std::filesystem::path& carpeta, std::uint64_t ahora) {
    const auto ruta = carpeta / kArchivoReanudar;
    auto texto = leer_acotado(ruta, kTopeArchivoEstado);
    if (!texto && texto.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    if (texto && !es_utf8(*texto)) {
        texto = std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    if (!texto) {
        log::warn(kObjetivoReanudar, "reanudar: no se pudo leer {}: {}", kArchivoReanudar,
                  texto.error().message());
        // unlink, not remove: a folder that happens to bear the name is not ours to delete.
        static_cast<void>(::unlink(ruta.c_str()));
        return std::nullopt;
    }
    // Deleted before it is judged, so that whatever it holds it is consumed by this start.
    if (::unlink(ruta.c_str()) != 0) {
        log::warn(kObjetivoReanudar, "reanudar: no se pudo borrar {}: {}", kArchivoReanudar,
                  texto_de_error(errno));
    }
    auto registro = kReanudar.leer_texto(*texto);
    if (!registro) {
        log::warn(kObjetivoReanudar, "reanudar: {} dañado, arranque normal", kArchivoReanudar);
        return std::nullopt;
    }
    // A clock that went back by up to a minute is tolerated; a limit further ahead is not one
    // this program wrote.
    const std::uint64_t tope = ahora > std::numeric_limits<std::uint64_t>::max() - kVentanaMs
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : ahora + kVentanaMs;
    if (!(ahora < registro->hasta && registro->hasta <= tope)) {
        log::info(kObjetivoReanudar, "reanudar: caducado, arranque normal");
        return std::nullopt;
    }
    Reanudar r;
    if (registro->ruta) {
        if (auto valida = validar_ruta_chat(*registro->ruta)) r.ruta = std::move(*valida);
    }
    r.visible = registro->visible;
    r.foco = registro->visible && registro->foco;
    r.hasta = registro->hasta;
    return r;
}

std::string texto_reanudar(const Reanudar& reanudar) {
    json::ValorOrdenado r = json::ValorOrdenado::object();
    r["ruta"] = reanudar.ruta ? json::ValorOrdenado(*reanudar.ruta) : json::ValorOrdenado(nullptr);
    r["visible"] = reanudar.visible;
    r["foco"] = reanudar.foco;
    r["hasta"] = reanudar.hasta;
    r["app_previa"] = nullptr;
    return json::escribir(r);
}

std::expected<void, std::string> escribir_reanudar(const std::filesystem::path& carpeta,
                                                   const Reanudar& reanudar) {
    std::error_code ec;
    crear_carpetas(carpeta, ec);
    if (ec) return std::unexpected(ec.message());
    if (auto r = escribir_atomico(carpeta / kArchivoReanudar, texto_reanudar(reanudar)); !r) {
        return std::unexpected(r.error().message());
    }
    return {};
}

}  // namespace tirk
