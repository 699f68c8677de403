#pragma once

// The records of a drop batch as "soltados.json" holds them. Only the items' kind, path and
// size, the batch's folder and its last activity drive any logic; every other field goes from
// the file into memory and back unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tirk::soltar {

enum class TipoElemento : std::uint8_t {
    archivo,
    promesa,
    imagen,
    carpeta,
    texto,
    enlace,
    voz,
    pantalla
};

// Where the batch was dropped.
enum class SobreSoltar : std::uint8_t { barra, panel, mas, caja };

struct Voz {
    std::uint64_t duracion_ms = 0;
    std::optional<std::string> transcripcion;
    std::optional<std::string> idioma;
};

struct Pantalla {
    std::uint64_t duracion_ms = 0;
    std::optional<bool> camara;
};

struct Elemento {
    TipoElemento tipo = TipoElemento::archivo;
    std::string nombre;
    std::uint64_t tamano = 0;
    std::string mime;
    std::uint64_t modificado = 0;
    std::optional<std::string> ruta;
    std::optional<std::string> marcador;
    std::optional<std::string> texto;
    std::optional<std::string> url;
    std::optional<Voz> voz;
    std::optional<Pantalla> pantalla;
};

struct Lote {
    std::string destino;
    SobreSoltar sobre = SobreSoltar::barra;
    std::optional<std::string> root_id;
    std::uint32_t omitidos = 0;
    std::vector<Elemento> elementos;
    // The batch's own folder of copies, directly inside the drop folder.
    std::optional<std::string> carpeta;
    std::uint64_t creado_ms = 0;
    std::uint64_t ultimo_ms = 0;
};

}  // namespace tirk::soltar
