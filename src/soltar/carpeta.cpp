/*
 * Finds or creates the user's drop folder, vets it, and deletes batch folders inside it, singly or
 * in a sweep by age. Both deletions join the drop folder with a bare UUID name. Paths are compared
 * as lists of components, without resolving links, which is why the drop folder is handed out in
 * canonical form.
 */
#include "soltar/carpeta.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "comun/archivo.hpp"
#include "comun/carpetas.hpp"
#include "comun/codificacion.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "soltar/almacen.hpp"

namespace tirk::soltar {

namespace {

namespace fs = std::filesystem;

void avisar_sin_carpeta(std::string_view motivo) {
    log::warn(kObjetivo, "soltar: no se pudo crear la carpeta de lo soltado: {}", motivo);
}

// Times before 1970 become 0, since the cast to unsigned would turn them into huge values. 5 s and
// 250'000'000 ns give 5250.
std::uint64_t ms_de(const struct timespec& t) {
    if (t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
           static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000;
}

}  // namespace

std::optional<fs::path> carpeta_soltados() {
    const fs::path base = plataforma::carpetas().temporal().value_or("/tmp");
    const fs::path carpeta = base / ("tirk-soltados-" + std::to_string(::getuid()));
    std::error_code ec;
    crear_carpetas(base, ec);
    // An existing entry is not a failure: the folder outlives the process, and the checks below
    // decide whether what stands there can be used.
    if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) {
        avisar_sin_carpeta(std::error_code(errno, std::system_category()).message());
        return std::nullopt;
    }
    struct stat datos {};
    // lstat reports a link as a link, so S_ISDIR below refuses it even when it points to a real
    // folder.
    if (::lstat(carpeta.c_str(), &datos) != 0) {
        avisar_sin_carpeta(std::error_code(errno, std::system_category()).message());
        return std::nullopt;
    }
    if (!S_ISDIR(datos.st_mode) || datos.st_uid != ::getuid() ||
        (datos.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        avisar_sin_carpeta("no es una carpeta propia");
        return std::nullopt;
    }
    auto canonica = fs::canonical(carpeta, ec);
    if (ec) {
        avisar_sin_carpeta(ec.message());
        return std::nullopt;
    }
    return canonica;
}

std::vector<std::string> componentes(const fs::path& ruta) {
    std::vector<std::string> r;
    for (const auto& c : ruta) {
        if (c.empty() || c == ".") continue;
        r.push_back(c.string());
    }
    return r;
}

void borrar_carpeta_soltada(const fs::path& soltados, const fs::path& lote) {
    // By components, as the sweep compares: "<drop>/<uuid>/" and "<drop>/<uuid>/." are the
    // same folder as "<drop>/<uuid>".
    auto partes = componentes(lote);
    if (partes.empty() || !es_texto_uuid(partes.back())) return;
    const fs::path nombre = partes.back();
    partes.pop_back();
    if (partes != componentes(soltados)) return;
    std::error_code ignorado;
    fs::remove_all(soltados / nombre, ignorado);
}

void borrar_soltado_tras_espera(fs::path lote) {
    reloj().dormir(kEsperaBorrado);
    // The folder is looked up and vetted again after the wait, since it may have changed or gone
    // meanwhile.
    if (auto soltados = carpeta_soltados()) borrar_carpeta_soltada(*soltados, lote);
}

std::size_t barrer_soltados(const fs::path& soltados,
                            const std::set<std::vector<std::string>>& en_uso,
                            std::uint64_t ahora_ms) {
    std::size_t barridas = 0;
    std::error_code ec;
    for (fs::directory_iterator it(soltados, ec), fin; !ec && it != fin; it.increment(ec)) {
        const fs::path nombre = it->path().filename();
        const fs::path ruta = soltados / nombre;
        if (!es_texto_uuid(nombre.string())) continue;
        if (en_uso.contains(componentes(ruta))) continue;
        struct stat datos {};
        if (::lstat(ruta.c_str(), &datos) != 0 || !S_ISDIR(datos.st_mode)) continue;
        const std::uint64_t escrito = ms_de(datos.st_mtim);
        // A write time ahead of the clock counts as age 0 and keeps the folder; the plain unsigned
        // difference would wrap and have it deleted.
        const std::uint64_t edad = ahora_ms > escrito ? ahora_ms - escrito : 0;
        if (edad < kEdadBarrido) continue;
        std::error_code borrado;
        fs::remove_all(ruta, borrado);
        if (!borrado) ++barridas;
    }
    return barridas;
}

}  // namespace tirk::soltar
