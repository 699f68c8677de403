#pragma once

// A call's headers and body from fuzz input: "name:value" header lines, a NUL, then the body.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/apoyo.hpp"
#include "plataforma/armazon/invocacion.hpp"

namespace tirk::fuzz {

struct ConCabeceras {
    armazon::Cabeceras cabeceras;
    std::string_view cuerpo;
};

inline ConCabeceras con_cabeceras(std::string_view texto) {
    const auto [cabeceras, cuerpo] = partir(texto);
    ConCabeceras c{{}, cuerpo};
    std::string_view lineas = cabeceras;
    while (!lineas.empty()) {
        const auto fin = lineas.find('\n');
        const auto linea = lineas.substr(0, fin);
        const auto dos_puntos = linea.find(':');
        const auto valor = dos_puntos == std::string_view::npos ? std::string_view{}
                                                                : linea.substr(dos_puntos + 1);
        c.cabeceras.poner(std::string(linea.substr(0, dos_puntos)),
                          std::vector<std::uint8_t>(valor.begin(), valor.end()));
        lineas = fin == std::string_view::npos ? std::string_view{} : lineas.substr(fin + 1);
    }
    return c;
}

// The body as a raw one, or as JSON arguments (the text as one JSON string).
inline armazon::Carga como_carga(std::string_view cuerpo, bool json) {
    if (json) return armazon::Json(std::string(cuerpo));
    return armazon::CuerpoCrudo{{cuerpo.begin(), cuerpo.end()}};
}

}  // namespace tirk::fuzz
