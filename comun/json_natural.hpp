#pragma once

// A count or a revision as a JSON document writes it: digits and nothing else. "-0" equals 0
// but is not one of them, so a reader that takes only unsigned numbers refuses it.

#include <cstdint>

#include "comun/esquema.hpp"

namespace tirk::json {

// A field reader for an std::uint64_t member: a whole number written without a sign, refused
// as any number outside u64 otherwise ("invalid value: integer `0`, expected u64").
struct Natural {
    Lectura operator()(const Valor& valor, std::uint64_t& destino) const {
        if (valor.is_number_integer() && !valor.is_number_unsigned()) {
            return std::unexpected(valor_invalido(valor, "u64"));
        }
        return leer_simple(valor, destino);
    }
};

}  // namespace tirk::json
