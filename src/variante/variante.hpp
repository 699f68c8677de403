#pragma once

#include <string_view>

namespace tirk::variante {

// What a build is for. The program is one library plus one variant file, so a variant
// is chosen at link time: the production executable links variante_prod.cpp, the
// end-to-end test executable its own file.
struct Variante {
    std::string_view nombre;                     // "prod" or "dev"
    std::string_view origen_web;                 // the service's web origin
    std::string_view identificador;              // application identifier
    std::string_view clsid_activador;            // toast-activator class id
    std::string_view direccion_actualizaciones;  // the updater's manifest
    bool ganchos_prueba = false;                 // takes the end-to-end tests' hooks
    // The updater's public key; empty: the one the releases are signed with. Only the
    // end-to-end build carries its own, for the updates its tests sign.
    std::string_view clave_actualizador = {};
};

const Variante& actual();

}  // namespace tirk::variante
