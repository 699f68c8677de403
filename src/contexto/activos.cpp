#include "contexto/activos.hpp"

#include <algorithm>

#include "contexto/activos_tabla.hpp"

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
std::string_view giro_webm() { return plana_de("/carga/giro.webm"); }
std::string_view giro_primero_png() { return plana_de("/carga/giro-primero.png"); }
std::string_view giro_final_webp() { return plana_de("/carga/giro-final.webp"); }
std::string_view icono_png() { return plana_de("/icono.png"); }
}  // namespace plana

}  // namespace tirk::contexto
