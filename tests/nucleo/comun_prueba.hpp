/*
 * Small helpers for tests that check files and log lines: whole files are written and read in
 * binary mode, so bytes compare exactly, and caught log records are flattened into text.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "comun/log.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"

namespace tirk::prueba {

using Carpeta = CarpetaTemporal;

// Replaces earlier contents and takes the length from the view, so embedded zero bytes are written
// too.
inline void escribir(const std::filesystem::path& ruta, std::string_view contenido) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
}

// A file that cannot be opened yields an empty string, just like an empty one.
inline std::string leer(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// What a test logger caught, a line each: "<level> <target> <message>".
inline std::vector<std::string> lineas_registro(const log::RegistradorMemoria& registrador) {
    std::vector<std::string> lineas;
    for (const auto& r : registrador.registros()) {
        lineas.push_back(std::string(log::nombre_del_nivel(r.nivel)) + " " + r.objetivo + " " +
                         r.mensaje);
    }
    return lineas;
}

}  // namespace tirk::prueba
