#pragma once

// What is fixed when the program is built: product, version, the variant's identifier, the
// settings of the two plug-ins that take any (deep links and updater) and the package
// information. Building these reads no file, registry value or environment variable.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/tipos.hpp"

namespace tirk::contexto {

// The minisign public-key text in base64, written by scripts/clave-actualizador.sh.
extern const std::string_view kClavePublicaActualizador;

inline constexpr std::string_view kEsquemaEnlaces = "tirk";

struct VersionSemantica {
    std::uint64_t mayor = 0;
    std::uint64_t menor = 0;
    std::uint64_t parche = 0;
    std::string previa;       // after "-", empty when none
    std::string compilacion;  // after "+", empty when none
    friend bool operator==(const VersionSemantica&, const VersionSemantica&) = default;
};

// major.minor.patch, then an optional "-" pre-release and an optional "+" build metadata,
// as semantic versioning defines them.
[[nodiscard]] std::expected<VersionSemantica, std::string> analizar_version(std::string_view texto);

// The configuration for the build's variant.
[[nodiscard]] armazon::Configuracion configuracion();

// The plug-in settings: exactly "deep-link" and "updater".
[[nodiscard]] armazon::Json ajustes_complementos();

// Name "Tirk" and the version, which must parse as a semantic version (fatal otherwise).
[[nodiscard]] armazon::InfoPaquete info_paquete();

}  // namespace tirk::contexto
