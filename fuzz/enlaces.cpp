// Links of the program's scheme as a launch or a page hands them over: each reader answers a
// route of the chat or nothing, a quick-access link or why not.

#include "programa/enlaces.hpp"

#include <cctype>
#include <string>

#include "fuzz/apoyo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk;
    fuzz::preparar();
    const auto enlace = fuzz::como_texto(datos, tamano);

    const auto [acceso, descarte] = leer_enlace_acceso(enlace);
    static_cast<void>(nombre_descarte(descarte));
    if (acceso) {
        fuzz::exigir(!acceso->org.empty() && !acceso->canal.empty(), "un acceso nombra su canal");
        for (const char c : acceso->canal) {
            fuzz::exigir(std::isupper(static_cast<unsigned char>(c)) == 0,
                         "el canal va en minúsculas");
        }
    }
    const auto conversacion = ruta_de_enlace(enlace);
    if (conversacion) fuzz::exigir(conversacion->starts_with("/t/"), "una conversación va a /t/");
    const auto vuelta = ruta_vuelta_acceso(enlace);
    if (vuelta) fuzz::exigir(vuelta->starts_with("/?"), "una vuelta va a /?");
    const auto arranque = ruta_enlace_arranque(enlace);
    fuzz::exigir(arranque == (conversacion ? conversacion : vuelta),
                 "el arranque abre la conversación, si no la vuelta");

    const auto interrogacion = enlace.find('?');
    if (interrogacion != std::string_view::npos) {
        for (const auto& [nombre, valor] : parametros_enlace(enlace.substr(interrogacion + 1))) {
            static_cast<void>(nombre_parametro_valido(nombre));
        }
    }
    return 0;
}
