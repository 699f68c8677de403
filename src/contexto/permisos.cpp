/*
 * Builds the program's permission manifest by walking the command names twice, once for the
 * allowing and once for the denying permissions, each filed under its own identifier.
 */
#include "contexto/permisos.hpp"

#include <algorithm>

#include "contrato/comandos.hpp"

namespace tirk::contexto {
namespace {

// Only the part after the prefix is rewritten: "tirk_tema" with "allow-" gives "allow-tirk-tema".
std::string con_guiones(std::string_view prefijo, std::string_view comando) {
    std::string id(prefijo);
    id += comando;
    std::replace(id.begin() + static_cast<std::ptrdiff_t>(prefijo.size()), id.end(), '_', '-');
    return id;
}

}  // namespace

std::string permiso_permitir(std::string_view comando) { return con_guiones("allow-", comando); }

std::string permiso_denegar(std::string_view comando) { return con_guiones("deny-", comando); }

armazon::Manifiesto tabla_permisos() {
    armazon::Manifiesto m;
    m.clave = std::string(armazon::kManifiestoApp);
    for (const auto comando : nombres_comandos()) {
        armazon::Permiso p;
        p.identificador = permiso_permitir(comando);
        // The entry keeps the command's real name, underscores included; only the identifier has
        // hyphens.
        p.permitidos.emplace_back(comando);
        m.permisos.emplace(p.identificador, std::move(p));
    }
    for (const auto comando : nombres_comandos()) {
        armazon::Permiso p;
        p.identificador = permiso_denegar(comando);
        p.denegados.emplace_back(comando);
        m.permisos.emplace(p.identificador, std::move(p));
    }
    return m;
}

}  // namespace tirk::contexto
