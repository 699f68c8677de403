/*
 * Hands out the tray icon and the unread badges as borrowed bytes, found by key in the table of
 * embedded assets.
 */
#include "bandeja/medios.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "contexto/activos.hpp"

namespace tirk::medios {

namespace tabla {
extern const std::span<const contexto::ActivoIncrustado> planas;  // sorted by key
}

namespace {

std::span<const std::uint8_t> buscar(std::string_view clave) {
    // The binary search is right only while the table stays sorted by the same byte order that
    // string_view compares with. lower_bound stops at the first key not below `clave`, so equality
    // is tested separately, and a missing key gives an empty span.
    const auto it = std::lower_bound(
        tabla::planas.begin(), tabla::planas.end(), clave,
        [](const contexto::ActivoIncrustado& e, std::string_view c) { return e.clave < c; });
    if (it == tabla::planas.end() || it->clave != clave) return {};
    return {reinterpret_cast<const std::uint8_t*>(it->bytes.data()), it->bytes.size()};
}

constexpr std::array<std::string_view, kInsignias> kClavesInsignia = {
    "/insignia-1.png", "/insignia-2.png",   "/insignia-3.png", "/insignia-4.png",
    "/insignia-5.png", "/insignia-6.png",   "/insignia-7.png", "/insignia-8.png",
    "/insignia-9.png", "/insignia-9mas.png"};

}  // namespace

std::span<const std::uint8_t> icono_bandeja() { return buscar("/icono.ico"); }

std::span<const std::uint8_t> insignia(std::size_t indice) {
    if (indice >= kInsignias) return {};
    return buscar(kClavesInsignia[indice]);
}

}  // namespace tirk::medios
