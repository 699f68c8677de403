#pragma once

// The local pages embedded in the program: every file of arranque/ as one brotli stream,
// the content-security hashes of the scripts, and the plain copies of the scripts that the main
// window's initialization script is made of. The shell's local-origin server answers requests from
// the table (armazon::servir_recurso).

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tirk::contexto {

struct ActivoIncrustado {
    std::string_view clave;  // path under arranque/ with a leading "/": "/carga/capa.js"
    std::string_view bytes;  // one brotli stream with a 22-bit window (plain in the copies)
};

// The assets record. The table is constant data of the program; the record only points
// at it, so moving the record never moves the files.
struct Activos {
    std::span<const ActivoIncrustado> tabla;  // sorted by key
    // "'sha256-<base64>'" for every script, in the order of their keys.
    std::vector<std::string> hashes_script;
    // Hashes by page key: always empty; no page carries a policy of its own.
    std::map<std::string, std::vector<std::string>> hashes_por_pagina;
};

// What the build put into the program.
[[nodiscard]] Activos activos_incrustados();

// The entry of exactly this key, or null.
[[nodiscard]] const ActivoIncrustado* buscar_activo(const Activos& activos, std::string_view clave);

// Uncompressed second copies of the loading-layer scripts, byte for byte the table's files,
// so that building the main window's initialization script decompresses no text. Empty when
// the build's folder lacks the file.
namespace plana {
[[nodiscard]] std::string_view estado_js();  // "/carga/estado.js"
[[nodiscard]] std::string_view capa_js();    // "/carga/capa.js"
[[nodiscard]] std::string_view encima_js();  // "/carga/encima.js"
}  // namespace plana

// The loading layer's media, unpacked from the table at each call: they stay compressed in the
// program until a window shows them, and the copy lives only as long as its caller keeps it.
// Empty when the build's folder lacks the file or its stream is damaged.
namespace medio_carga {
[[nodiscard]] std::string giro_webm();         // "/carga/giro.webm"
[[nodiscard]] std::string giro_primero_png();  // "/carga/giro-primero.png"
[[nodiscard]] std::string giro_final_webp();   // "/carga/giro-final.webp"
}  // namespace medio_carga

// The program's artwork, which toasts carry, unpacked from the table at each call like the media
// above. Empty when the build's folder lacks the file.
[[nodiscard]] std::string icono_png();  // "/icono.png"

}  // namespace tirk::contexto
