#include "contexto/activos.hpp"

#include <algorithm>

#include "contexto/activos_tabla.hpp"
#include "contexto/contexto.hpp"

namespace tirk::contexto {
namespace {

const ActivoIncrustado* buscar_en(std::span<const ActivoIncrustado> tabla, std::string_view clave) {
    const auto it =
        std::lower_bound(tabla.begin(), tabla.end(), clave,
                         [](const ActivoIncrustado& e, std::string_view c) { return e.clave < c; });
    if (it == tabla.end() || it->clave != clave) return nullptr;
    return &*it;
}

std::string_view plana_de(std::string_view clave) {
    const ActivoIncrustado* e = buscar_en(tabla::planas, clave);
    return e == nullptr ? std::string_view{} : e->bytes;
}

std::string desplegado(std::string_view clave) {
    // The local origin's own reader, so that a window gets exactly what the origin would serve;
    // it falls back to another key when this one is missing, which here means nothing to show.
    const auto r = FuenteActivos(activos_incrustados()).servir(clave);
    if (!r || r->clave != clave) return {};
    return {r->cuerpo.begin(), r->cuerpo.end()};
}

}  // namespace

Activos activos_incrustados() {
    Activos a;
    a.tabla = tabla::entradas;
    a.hashes_script.assign(tabla::hashes_script.begin(), tabla::hashes_script.end());
    return a;
}

const ActivoIncrustado* buscar_activo(const Activos& activos, std::string_view clave) {
    return buscar_en(activos.tabla, clave);
}

namespace plana {
std::string_view estado_js() { return plana_de("/carga/estado.js"); }
std::string_view capa_js() { return plana_de("/carga/capa.js"); }
std::string_view encima_js() { return plana_de("/carga/encima.js"); }
}  // namespace plana

namespace medio_carga {
std::string giro_webm() { return desplegado("/carga/giro.webm"); }
std::string giro_primero_png() { return desplegado("/carga/giro-primero.png"); }
std::string giro_final_webp() { return desplegado("/carga/giro-final.webp"); }
}  // namespace medio_carga

std::string icono_png() { return desplegado("/icono.png"); }

}  // namespace tirk::contexto
