/*
 * Reads JSON values into records and writes them back by walking a table of type-erased fields, so
 * the header's templates share this one engine. leer_registro chooses a route from the value's
 * shape and the record's options, and each route hands the members to the field readers along with
 * an untyped pointer to the record. The first failure stops the walk and its reason goes up
 * unchanged. Fields read before it stay modified, which Registro::leer hides by filling a fresh
 * record and returning it only on success.
 */
#include "comun/esquema.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "comun/fallo.hpp"

namespace tirk::json {

namespace {

// Moves the value out only on success; on failure the destination keeps what it had.
template <class T>
Lectura poner(std::expected<T, std::string> leido, T& destino) {
    if (!leido) return std::unexpected(std::move(leido.error()));
    destino = std::move(*leido);
    return {};
}

std::string lista_de_nombres(auto&& nombres) {
    std::string lista;
    for (std::string_view nombre : nombres) {
        if (!lista.empty()) lista += ", ";
        lista += fmt::format("`{}`", nombre);
    }
    return lista;
}

// The pointer aims into campos and holds only while that vector is unchanged; nullptr means an
// unknown key.
const detalle::CampoBorrado* buscar(const std::vector<detalle::CampoBorrado>& campos,
                                    std::string_view nombre) {
    const auto it = std::find_if(campos.begin(), campos.end(),
                                 [nombre](const auto& c) { return c.nombre == nombre; });
    return it == campos.end() ? nullptr : &*it;
}

Lectura campo_desconocido(std::string_view clave,
                          const std::vector<detalle::CampoBorrado>& campos) {
    std::vector<std::string_view> nombres;
    for (const auto& c : campos) nombres.push_back(c.nombre);
    return std::unexpected(
        fmt::format("unknown field `{}`, expected one of {}", clave, lista_de_nombres(nombres)));
}

// Goes in table order, whatever the object's order. A key present with null counts as present, so
// the field's own reader decides about the null.
Lectura primer_ausente(const Valor& objeto, const std::vector<detalle::CampoBorrado>& campos) {
    for (const auto& c : campos) {
        if (c.presencia == Presencia::requerido && !objeto.contains(c.nombre)) {
            return std::unexpected(campo_ausente(c.nombre));
        }
    }
    return {};
}

Lectura de_array(const Valor& valor, const detalle::Forma& forma, void* registro) {
    const auto& campos = forma.campos;
    std::size_t necesarios = 0;
    // Ends one past the last required field, because values are matched by position. For required,
    // optional, required, optional it is 3: the second value must be given although its field is
    // optional, and only the fourth may be left out.
    for (std::size_t i = 0; i < campos.size(); ++i) {
        if (campos[i].presencia == Presencia::requerido) necesarios = i + 1;
    }
    if (forma.opciones.arreglo == Arreglo::completo) necesarios = campos.size();
    const auto con_campos = [&] {
        return fmt::format("struct {} with {} elements", forma.tipo, campos.size());
    };
    if (valor.size() < necesarios) {
        return std::unexpected(longitud_invalida(valor.size(), con_campos()));
    }
    if (valor.size() > campos.size()) {
        return std::unexpected(longitud_invalida(
            valor.size(),
            forma.opciones.de_mas == DeMas::pide_menos ? "fewer elements in array" : con_campos()));
    }
    // Fields past the end of a shorter array are not read and keep their defaults.
    for (std::size_t i = 0; i < valor.size(); ++i) {
        if (auto hecho = campos[i].leer(valor[i], registro); !hecho) return hecho;
    }
    return {};
}

Lectura por_claves(const Valor& objeto, const detalle::Forma& forma, void* registro) {
    const bool rechaza = forma.opciones.desconocidas == Desconocidas::se_rechazan;
    // An unknown key is refused only when its turn comes, so a bad value under an earlier key is
    // reported first. Missing fields are looked for once all members have passed.
    for (const auto& [clave, miembro] : objeto.items()) {
        if (const auto* campo = buscar(forma.campos, clave)) {
            if (auto hecho = campo->leer(miembro, registro); !hecho) return hecho;
        } else if (rechaza) {
            return campo_desconocido(clave, forma.campos);
        }
    }
    return primer_ausente(objeto, forma.campos);
}

Lectura por_campos(const Valor& objeto, const detalle::Forma& forma, void* registro) {
    // Absence is settled first, then unknown keys, and only then are values read, so a bad value
    // is never reported ahead of either.
    if (auto hecho = primer_ausente(objeto, forma.campos); !hecho) return hecho;
    if (forma.opciones.desconocidas == Desconocidas::se_rechazan) {
        for (const auto& [clave, miembro] : objeto.items()) {
            if (buscar(forma.campos, clave) == nullptr) {
                return campo_desconocido(clave, forma.campos);
            }
        }
    }
    for (const auto& campo : forma.campos) {
        const auto it = objeto.find(campo.nombre);
        // Only fields that are not required can be absent here, since primer_ausente has already
        // passed.
        if (it == objeto.end()) continue;
        if (auto hecho = campo.leer(*it, registro); !hecho) return hecho;
    }
    return {};
}

}  // namespace

Lectura leer_simple(const Valor& v, bool& d) { return poner(como_booleano(v), d); }
Lectura leer_simple(const Valor& v, std::uint8_t& d) { return poner(como_u8(v), d); }
Lectura leer_simple(const Valor& v, std::uint16_t& d) { return poner(como_u16(v), d); }
Lectura leer_simple(const Valor& v, std::uint32_t& d) { return poner(como_u32(v), d); }
Lectura leer_simple(const Valor& v, std::uint64_t& d) { return poner(como_u64(v), d); }
Lectura leer_simple(const Valor& v, std::int32_t& d) { return poner(como_i32(v), d); }
Lectura leer_simple(const Valor& v, std::int64_t& d) { return poner(como_i64(v), d); }
Lectura leer_simple(const Valor& v, double& d) { return poner(como_f64(v), d); }
Lectura leer_simple(const Valor& v, std::string& d) { return poner(como_texto(v), d); }
// A raw value takes anything, null included, so this reader cannot fail.
Lectura leer_simple(const Valor& v, Valor& d) {
    d = v;
    return {};
}

// Answers the position in nombres, which Enumeracion uses as the index into its parallel list of
// values; both lists must keep the same order.
std::expected<std::size_t, std::string> leer_variante(const Valor& valor, std::string_view tipo,
                                                      const std::vector<std::string_view>& nombres,
                                                      bool admite_mapa) {
    std::string_view nombre;
    if (valor.is_string()) {
        nombre = valor.get_ref<const std::string&>();
    } else if (admite_mapa && valor.is_object()) {
        if (valor.size() != 1) {
            return std::unexpected(valor_invalido(valor, "map with a single key"));
        }
        const auto unico = valor.begin();
        // The map form carries no data: {"leido": null} is accepted, while {"leido": 1} is refused
        // for its value before the name is even looked up.
        if (!unico.value().is_null()) {
            return std::unexpected(tipo_invalido(unico.value(), "unit variant"));
        }
        // The view refers to the key stored inside valor, so it stays valid after unico is gone.
        nombre = unico.key();
    } else {
        return std::unexpected(tipo_invalido(valor, fmt::format("enum {}", tipo)));
    }
    const auto it = std::find(nombres.begin(), nombres.end(), nombre);
    if (it == nombres.end()) {
        return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", nombre,
                                           lista_de_nombres(nombres)));
    }
    return static_cast<std::size_t>(it - nombres.begin());
}

// Must not return: Enumeracion::nombre ends with this call and has no name to give back.
void detalle::variante_sin_nombre(std::string_view tipo) {
    fallo_fatal(fmt::format("a value of enum {} has no name", tipo));
}

ValorOrdenado detalle::escribir_registro(const void* registro, const Forma& forma,
                                         Escrito escrito) {
    ValorOrdenado r =
        escrito == Escrito::arreglo ? ValorOrdenado::array() : ValorOrdenado::object();
    for (const auto& campo : forma.campos) {
        // Checked before the call, since calling an empty std::function would throw without naming
        // the struct or field. It applies even when the member holds nothing to write.
        if (!campo.escribir) {
            fallo_fatal(
                fmt::format("struct {} cannot write its field `{}`", forma.tipo, campo.nombre));
        }
        auto valor = campo.escribir(registro);
        // In an array the position identifies the field, so an empty optional must leave a null
        // there, even an omitible one. In an object the key identifies it, so an empty omitible
        // field is dropped and other empty ones are written as null.
        if (escrito == Escrito::arreglo) {
            r.push_back(valor ? std::move(*valor) : ValorOrdenado(nullptr));
        } else if (valor || campo.presencia != Presencia::omitible) {
            r[std::string(campo.nombre)] = valor ? std::move(*valor) : ValorOrdenado(nullptr);
        }
    }
    return r;
}

Lectura detalle::leer_registro(const Valor& valor, const Forma& forma, void* registro) {
    // With se_rechaza an array goes on to the object test below and is refused there as a wrong
    // type.
    if (valor.is_array() && forma.opciones.arreglo != Arreglo::se_rechaza) {
        return de_array(valor, forma, registro);
    }
    if (!valor.is_object()) {
        return std::unexpected(tipo_invalido(valor, fmt::format("struct {}", forma.tipo)));
    }
    return forma.opciones.orden == Orden::claves ? por_claves(valor, forma, registro)
                                                 : por_campos(valor, forma, registro);
}

}  // namespace tirk::json
