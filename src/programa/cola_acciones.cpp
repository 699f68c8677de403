#include "programa/cola_acciones.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "avisos/acciones_app.hpp"
#include "comun/archivo.hpp"
#include "comun/hilos.hpp"
#include "comun/idioma.hpp"
#include "comun/log.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivoAviso = "tirk_lib::acciones_aviso";
constexpr std::string_view kObjetivoApp = "tirk_lib::acciones_app";
// Larger than the other state files' limit: a handful of long replies in a non-Latin script
// already pass 1 MiB, and the queue is the one file that holds what the user wrote.
constexpr std::size_t kTopeCola = 16 * kTopeArchivoEstado;

void descartar(const std::filesystem::path& ruta) {
    log::warn(kObjetivoAviso, "acciones del aviso: {} dañado; se descarta", kArchivoCola);
    if (::unlink(ruta.c_str()) != 0) {
        log::warn(kObjetivoAviso, "acciones del aviso: no se pudo borrar {}: {}", kArchivoCola,
                  std::error_code(errno, std::system_category()).message());
    }
}

}  // namespace

Cola cargar_cola(const std::optional<std::filesystem::path>& carpeta) {
    if (!carpeta) return Cola{};
    const auto ruta = *carpeta / kArchivoCola;
    auto texto = leer_acotado(ruta, kTopeCola);
    if (!texto) {
        if (texto.error() != std::errc::no_such_file_or_directory) {
            log::warn(kObjetivoAviso, "acciones del aviso: no se pudo leer {}: {}", kArchivoCola,
                      texto.error().message());
        }
        return Cola{};
    }
    auto cola = leer_cola(*texto);
    if (!cola) {
        descartar(ruta);
        return Cola{};
    }
    // One unsound entry condemns the file: its entries were written together, and a queue
    // that was tampered with is not worth replaying in part.
    for (const auto& entrada : cola->entradas) {
        if (!entrada_sana(entrada)) {
            descartar(ruta);
            return Cola{};
        }
    }
    if (!cola->entradas.empty()) {
        log::info(kObjetivoApp, "acciones del aviso: {} pendientes de antes del cierre",
                  cola->entradas.size());
    }
    return std::move(*cola);
}

void cargar_cola_acciones(const armazon::App& app) {
    const std::uint8_t idioma = idioma_del_sistema();
    std::optional<std::filesystem::path> carpeta;
    if (auto datos = app.carpeta_datos()) carpeta = std::move(*datos);
    Cola cola = cargar_cola(carpeta);
    app.gestionar<ColaAcciones>(std::move(carpeta), std::move(cola),
                                textos_acciones_por_defecto(idioma), idioma);
}

void lanzar_vigia_acciones(const armazon::App& app) {
    auto hilo = lanzar_hilo(std::string(kHiloAcciones),
                            [debil = app.debil()] { hilo_acciones_aviso(debil); });
    if (!hilo) {
        log::warn(kObjetivoApp, "acciones del aviso: sin vigía: {}", hilo.error());
        return;
    }
    hilo->soltar();
}

}  // namespace tirk
