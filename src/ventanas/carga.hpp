#pragma once

// The native side of the loading handshake: the loading layer over the service's page says when
// the page is ready, the start page says when it has painted, and asks for a cover that this
// platform never lays. The shared state itself lives in nucleo/carga_estado.hpp.

#include <boost/url/url_view.hpp>
#include <cstddef>
#include <string>
#include <string_view>

#include "nucleo/carga_estado.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/invocacion.hpp"

namespace tirk {

inline constexpr std::string_view kObjetivoCarga = "tirk_lib::carga";

// Whether an address is one of the shell's local origin, as armazon::es_direccion_local has it:
// the local-asset scheme on "localhost", with no port and no user info. The scheme is compared
// without case; the host, opaque under a scheme of our own, byte for byte.
[[nodiscard]] bool es_origen_local(boost::urls::url_view direccion);

// The first `cuantos` characters (code points, never half of one) of a UTF-8 text.
[[nodiscard]] std::string primeros_caracteres(std::string_view texto, std::size_t cuantos);

// Bodies of "tirk_web_lista", "tirk_carga_pintada" and "tirk_carga_cubrir".
void comando_web_lista(armazon::Invocacion invocacion);
void comando_carga_pintada(armazon::Invocacion invocacion);
void comando_carga_cubrir(armazon::Invocacion invocacion);

// Gives the three commands their bodies; the error names the first that could not be given.
armazon::Hecho registrar_comandos_carga(const armazon::App& app);

}  // namespace tirk
