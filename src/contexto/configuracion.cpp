/*
 * Assembles the settings fixed at build time and parses semantic versions. configuracion and
 * info_paquete both carry the version as plain text; info_paquete runs analizar_version only to
 * check that this text is well formed. The parser takes the text apart from its right end: build
 * metadata, then pre-release, then the three numbers.
 */
#include "contexto/configuracion.hpp"

#include <charconv>

#include "comun/fallo.hpp"
#include "comun/marca.hpp"
#include "variante/variante.hpp"

namespace tirk::contexto {
namespace {

// The empty test matters: find_first_not_of finds nothing in an empty string either, which would
// let it pass as digits.
bool solo_digitos(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool es_identificador(std::string_view s) {
    return !s.empty() &&
           s.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
               std::string_view::npos;
}

std::expected<std::uint64_t, std::string> numero(std::string_view s) {
    const auto error = [&] {
        return std::unexpected("número de versión no válido: \"" + std::string(s) + "\"");
    };
    // "0" passes and "01" does not. A string of digits can still overflow: 18446744073709551616 is
    // one past the 64-bit maximum, and from_chars reports it through ec.
    if (!solo_digitos(s) || (s.size() > 1 && s.front() == '0')) return error();
    std::uint64_t n = 0;
    const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc{} || fin != s.data() + s.size()) return error();
    return n;
}

// Dot-separated identifiers; in a pre-release a numeric one has no leading zero.
bool identificadores_validos(std::string_view s, bool previa) {
    // For "rc.1" the passes see "rc" and then "1". A trailing or doubled dot leaves an empty part,
    // which es_identificador refuses. "rc.01" fails as a pre-release but is accepted as build
    // metadata.
    while (true) {
        const auto punto = s.find('.');
        const auto parte = s.substr(0, punto);
        if (!es_identificador(parte)) return false;
        if (previa && solo_digitos(parte) && parte.size() > 1 && parte.front() == '0') {
            return false;
        }
        if (punto == std::string_view::npos) return true;
        s.remove_prefix(punto + 1);
    }
}

}  // namespace

std::expected<VersionSemantica, std::string> analizar_version(std::string_view texto) {
    VersionSemantica v;
    std::string_view resto = texto;
    // The "+" must be cut first, since build metadata may contain "-": in "1.2.3+a-b" the hyphen
    // starts no pre-release.
    if (const auto mas = resto.find('+'); mas != std::string_view::npos) {
        v.compilacion = std::string(resto.substr(mas + 1));
        resto = resto.substr(0, mas);
        if (!identificadores_validos(v.compilacion, false)) {
            return std::unexpected("metadatos de compilación no válidos: \"" + v.compilacion +
                                   "\"");
        }
    }
    // The first hyphen splits, so "1.2.3-x-y" gives the pre-release "x-y".
    if (const auto guion = resto.find('-'); guion != std::string_view::npos) {
        v.previa = std::string(resto.substr(guion + 1));
        resto = resto.substr(0, guion);
        if (!identificadores_validos(v.previa, true)) {
            return std::unexpected("versión previa no válida: \"" + v.previa + "\"");
        }
    }
    std::uint64_t* partes[] = {&v.mayor, &v.menor, &v.parche};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto punto = resto.find('.');
        if ((i < 2) == (punto == std::string_view::npos)) {
            return std::unexpected("la versión no tiene tres números: \"" + std::string(texto) +
                                   "\"");
        }
        auto n = numero(resto.substr(0, punto));
        if (!n) return std::unexpected(n.error());
        *partes[i] = *n;
        resto = i < 2 ? resto.substr(punto + 1) : std::string_view{};
    }
    return v;
}

armazon::Json ajustes_complementos() {
    using armazon::Json;
    Json enlaces = Json::object();
    enlaces["desktop"]["schemes"] = Json::array({kEsquemaEnlaces});
    Json actualizador = Json::object();
    actualizador["endpoints"] = Json::array({variante::actual().direccion_actualizaciones});
    const auto clave = variante::actual().clave_actualizador;
    // A variant's own key takes precedence; the built-in one stands in when the variant has none.
    actualizador["pubkey"] = clave.empty() ? kClavePublicaActualizador : clave;
    Json complementos = Json::object();
    complementos["deep-link"] = std::move(enlaces);
    complementos["updater"] = std::move(actualizador);
    return complementos;
}

armazon::Configuracion configuracion() {
    armazon::Configuracion c;
    c.nombre_producto = std::string(kMarca);
    c.version = std::string(kVersion);
    c.identificador = std::string(variante::actual().identificador);
    c.complementos = ajustes_complementos();
    return c;
}

armazon::InfoPaquete info_paquete() {
    // Only success matters here: the parsed numbers are dropped and the package keeps the text.
    const auto version = analizar_version(kVersion);
    // The text is a constant of the build; a build where it does not parse must not start.
    if (!version) fallo_fatal("called `Result::unwrap()` on an `Err` value");
    armazon::InfoPaquete p;
    p.nombre = std::string(kMarca);
    p.version = std::string(kVersion);
    return p;
}

}  // namespace tirk::contexto
