#pragma once

// Byte codings and digests: standard base64 (RFC 4648, "=" padding), SHA-256, FNV-1a and
// UUID texts.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tirk {

// Standard alphabet (A-Z a-z 0-9 + /), padded with "=", no line breaks.
std::string codificar_base64(std::span<const std::uint8_t> bytes);
std::string codificar_base64(std::string_view bytes);

// The strict inverse of codificar_base64: the padding is required, the last character
// may carry no stray bits, and any other character (white space, the URL-safe "-" and
// "_") makes it fail.
std::optional<std::vector<std::uint8_t>> decodificar_base64(std::string_view texto);

using ResumenSha256 = std::array<std::uint8_t, 32>;
ResumenSha256 resumen_sha256(std::span<const std::uint8_t> bytes);
ResumenSha256 resumen_sha256(std::string_view bytes);

// A random version-4 UUID: 36 characters, lower-case hexadecimal in groups of 8, 4, 4, 4
// and 12 joined by "-". Callable from any thread.
std::string nuevo_uuid_v4();

// `bytes` bytes from the system's random source, in lower-case hexadecimal: a secret of the run.
// Callable from any thread.
std::string secreto_hex(std::size_t bytes);

// 36 bytes, hyphens at 8, 13, 18 and 23, a hexadecimal digit of either case elsewhere.
bool es_texto_uuid(std::string_view texto);

// 64-bit FNV-1a of the text's bytes, from the given offset basis.
inline constexpr std::uint64_t kBaseFnv = 0xcbf29ce484222325ULL;
std::uint64_t fnv1a(std::string_view texto, std::uint64_t base = kBaseFnv);

}  // namespace tirk
