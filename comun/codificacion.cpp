/*
 * Converts bytes to and from base64 and hexadecimal text, hashes them, and makes random
 * identifiers. libsodium does the base64, SHA-256 and secret work, while Boost supplies UUIDs
 * until its entropy source fails. The text overloads only view their characters as bytes and pass
 * them on, so both forms give the same result. Malformed base64 comes back as nullopt instead of
 * an exception.
 */
#include "comun/codificacion.hpp"

#include <sodium.h>

#include <boost/uuid/entropy_error.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace tirk {

namespace {

// libsodium's own random source needs sodium_init(); it is safe to call from several
// threads and more than once.
void iniciar_sodium() {
    // The static initialiser runs once, in the first caller; threads arriving meanwhile wait for
    // it to finish.
    static const int iniciado = sodium_init();
    static_cast<void>(iniciado);
}

constexpr bool es_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::span<const std::uint8_t> como_bytes(std::string_view texto) {
    return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
}

}  // namespace

std::string codificar_base64(std::span<const std::uint8_t> bytes) {
    // Five bytes make 8 characters, so largo is 9 and the text is cut back to 8. Empty input gives
    // 1, hence an empty text.
    const std::size_t largo =
        sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string texto(largo, '\0');
    sodium_bin2base64(texto.data(), texto.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    texto.resize(largo - 1);  // the encoder's length counts the final NUL
    return texto;
}

std::string codificar_base64(std::string_view bytes) { return codificar_base64(como_bytes(bytes)); }

std::optional<std::vector<std::uint8_t>> decodificar_base64(std::string_view texto) {
    if (texto.size() % 4 != 0) {
        return std::nullopt;
    }
    // Empty text is valid and gives zero bytes, which differs from the nullopt of a refusal.
    if (texto.empty()) {
        return std::vector<std::uint8_t>{};
    }
    // An upper bound, as each four characters hold at most three bytes: "TQ==" reserves 3, and the
    // decoder then reports 1 in largo.
    std::vector<std::uint8_t> bytes(texto.size() / 4 * 3);
    std::size_t largo = 0;
    // No characters to ignore and no end pointer: anything the decoder does not take is a
    // failure rather than a place to stop.
    if (sodium_base642bin(bytes.data(), bytes.size(), texto.data(), texto.size(), nullptr, &largo,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    bytes.resize(largo);
    return bytes;
}

ResumenSha256 resumen_sha256(std::span<const std::uint8_t> bytes) {
    // The hash call writes its full digest without being told the array's size, so the two must
    // agree.
    static_assert(crypto_hash_sha256_BYTES == std::tuple_size_v<ResumenSha256>);
    iniciar_sodium();
    ResumenSha256 resumen{};
    crypto_hash_sha256(resumen.data(), bytes.data(), bytes.size());
    return resumen;
}

ResumenSha256 resumen_sha256(std::string_view bytes) { return resumen_sha256(como_bytes(bytes)); }

std::string nuevo_uuid_v4() {
    boost::uuids::uuid id{};
    try {
        // One generator per thread needs no lock. It is built inside the try so that an entropy
        // failure during construction also reaches the fallback.
        thread_local boost::uuids::random_generator generador;
        id = generador();
    } catch (const boost::uuids::entropy_error&) {
        // The system's entropy call failed; libsodium has its own fall-backs.
        iniciar_sodium();
        randombytes_buf(id.data, sizeof id.data);
        // Raw random bytes lack the UUID marks: the high half of byte 6 becomes version 4 (0xAB
        // turns into 0x4B), and the top two bits of byte 8 become 10 (0xFF turns into 0xBF).
        id.data[6] = static_cast<std::uint8_t>((id.data[6] & 0x0F) | 0x40);
        id.data[8] = static_cast<std::uint8_t>((id.data[8] & 0x3F) | 0x80);
    }
    return boost::uuids::to_string(id);
}

std::string secreto_hex(std::size_t bytes) {
    if (bytes == 0) return {};
    iniciar_sodium();
    std::vector<std::uint8_t> crudo(bytes);
    randombytes_buf(crudo.data(), crudo.size());
    // Two digits per byte plus the NUL that sodium_bin2hex writes: 16 bytes need 33, and pop_back
    // leaves 32.
    std::string texto(bytes * 2 + 1, '\0');
    sodium_bin2hex(texto.data(), texto.size(), crudo.data(), crudo.size());
    texto.pop_back();
    // Wipes the raw copy in a way the optimiser may not drop; the returned text still holds the
    // secret.
    sodium_memzero(crudo.data(), crudo.size());
    return texto;
}

bool es_texto_uuid(std::string_view texto) {
    if (texto.size() != 36) return false;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const bool guion = i == 8 || i == 13 || i == 18 || i == 23;
        // Only the layout is tested, so any version or variant digit passes.
        if (guion ? texto[i] != '-' : !es_hex(texto[i])) return false;
    }
    return true;
}

std::uint64_t fnv1a(std::string_view texto, std::uint64_t base) {
    std::uint64_t h = base;
    for (char c : texto) {
        // Without the cast, a negative char would sign-extend and alter the upper 56 bits too. The
        // product wraps modulo 2^64 by design, and passing one result as the next base continues
        // the hash over joined texts.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

}  // namespace tirk
