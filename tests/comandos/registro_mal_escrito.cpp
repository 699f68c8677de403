// Built only by the tests "RegistroMalEscrito.*", never by the build. With the names of the
// table it compiles; with one letter dropped from a name, in a registration call or in a
// family's array, it must not: the name is checked where it is written, not when setup runs.

#include "comandos/comandos.hpp"

namespace tirk {

armazon::Hecho registrar_para_ver_si_compila(const armazon::App& app) {
    const auto nulo = [](armazon::Invocacion) {};
#if defined(TIRK_LLAMADA_MAL_ESCRITA)
    return registrar_comando(app, "tirk_menu_cerra", nulo);
#elif defined(TIRK_ARREGLO_MAL_ESCRITO)
    const CuerpoNombrado cuerpos[] = {{"tirk_version", nulo}, {"tirk_versio", nulo}};
    return registrar_comandos(app, cuerpos);
#else
    const CuerpoNombrado cuerpos[] = {{"tirk_version", nulo}, {"tirk_latido", nulo}};
    if (auto r = registrar_comandos(app, cuerpos); !r) return r;
    return registrar_comando(app, "tirk_menu_cerrar", nulo);
#endif
}

}  // namespace tirk
