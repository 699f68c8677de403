#pragma once

// What the updater trusts: versions compared by semantic-versioning 2.0 precedence, and
// minisign signatures checked against the key of the built-in settings (never one that a
// release description names).

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tirk::actualizador {

struct VersionSemantica {
    std::uint64_t mayor = 0;
    std::uint64_t menor = 0;
    std::uint64_t parche = 0;
    std::vector<std::string> previa;  // the pre-release identifiers; build metadata is dropped
};

// "1.2.3", "v1.2.3-beta.1+build.5"; none for anything else (leading zeros, empty identifiers,
// characters outside [0-9A-Za-z-], numbers past 64 bits).
[[nodiscard]] std::optional<VersionSemantica> leer_version(std::string_view texto);

// Precedence: below zero when `a` comes before `b`.
[[nodiscard]] std::strong_ordering comparar_versiones(const VersionSemantica& a,
                                                      const VersionSemantica& b);

struct ClaveMinisign {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> publica{};
};

// The settings' key: base64 of the key file's text, whose second line is base64 of "Ed", the
// key id and the Ed25519 key.
[[nodiscard]] std::expected<ClaveMinisign, std::string> leer_clave_minisign(
    std::string_view ajuste);

// A signature file's text checked against the key and the file: the algorithm ("Ed" over the
// bytes, "ED" over their BLAKE2b-512), the key id, the signature, and the global signature over
// the signature and the trusted comment. The text is read as the minisign tool reads it: four
// lines, the first and third with their prefixes, anything after the fourth ignored. The file
// is read in pieces; a legacy signature needs it whole, and is refused past `limite` bytes.
// Answers the trusted comment, which only the key's holder could have written.
[[nodiscard]] std::expected<std::string, std::string> verificar_minisign(
    const ClaveMinisign& clave, std::string_view texto_firma, const std::filesystem::path& archivo,
    std::uintmax_t limite);

// A release is signed with a trusted comment that names what it is, as words separated by
// spaces or tabs: "version:0.43.0 plataforma:linux-x86_64" (other words are allowed). Without
// both, a file signed for another release or platform, an older one included, could be offered
// under this release's description.
[[nodiscard]] std::expected<void, std::string> comprobar_comentario_confiable(
    std::string_view comentario, std::string_view version, std::string_view plataforma);

}  // namespace tirk::actualizador
