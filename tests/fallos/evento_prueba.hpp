#pragma once

// What every crash-report event must carry, whichever path built it.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "comun/json.hpp"

namespace tirk::prueba {

// A random version-4 UUID as 32 lowercase hex digits, no dashes.
inline ::testing::AssertionResult es_id_de_evento(const json::Valor& id) {
    if (!id.is_string()) return ::testing::AssertionFailure() << "no es texto: " << id.dump();
    const auto texto = id.get<std::string>();
    const bool hex = std::all_of(texto.begin(), texto.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (texto.size() != 32 || !hex || texto[12] != '4' ||
        std::string_view("89ab").find(texto[16]) == std::string_view::npos) {
        return ::testing::AssertionFailure() << "no es un id de evento: " << texto;
    }
    return ::testing::AssertionSuccess();
}

// The GNU build id an executable's file carries, found by its note's header (name size 4,
// descriptor size 20, type 3, "GNU"), in lowercase hex; empty when it has none.
inline std::string id_de_compilacion_del_archivo(const std::filesystem::path& ejecutable) {
    std::ifstream f(ejecutable, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    const std::string cabecera("\x04\0\0\0\x14\0\0\0\x03\0\0\0GNU\0", 16);
    const auto donde = bytes.find(cabecera);
    if (donde == std::string::npos) return {};
    std::string id;
    for (const char c : bytes.substr(donde + cabecera.size(), 20)) {
        id += fmt::format("{:02x}", static_cast<unsigned char>(c));
    }
    return id;
}

}  // namespace tirk::prueba
