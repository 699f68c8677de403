/*
 * Prints one line with the brand, version and active variant's identifier, then reports success.
 */
#include "nucleo/run.hpp"

#include <fmt/core.h>

#include "comun/marca.hpp"
#include "variante/variante.hpp"

namespace tirk {

int run(int /*argc*/, char** /*argv*/) {
    fmt::print("{} {} ({})\n", kMarca, kVersion, variante::actual().identificador);
    return 0;
}

}  // namespace tirk
