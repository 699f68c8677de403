#pragma once

// Records read from JSON, each described once as a table of its fields.
//
// A record comes as an object, or as an array of its values in field order (trailing fields
// that are not required may be left out). A field's values are read by its member's type:
// bool, the fixed-width integers (exact ranges), double, std::string, a raw json::Valor,
// std::optional<T> (null gives none: the one way a field takes null),
// std::vector<T> ("a sequence"), std::pair<A, B> ("a tuple of size 2") and
// std::map<std::string, T> ("a map"). A nested record, an enumeration or a reader of one's own
// is given beside the member and reads the innermost type. Every refusal is the reason of the
// first failure, worded as the field readers of json.hpp word theirs.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "comun/json.hpp"

namespace tirk::json {

using Lectura = std::expected<void, std::string>;

// Whether an object (or an array) without the field is refused.
enum class Presencia { requerido, opcional };

// A key the record does not know.
enum class Desconocidas { se_ignoran, se_rechazan };

// Which failure is named when an object has several. `claves`: its members in their order (for
// a Valor, ascending by key), then the first missing required field. `campos`: the first
// missing required field, then the fields in their order.
enum class Orden { claves, campos };

// How an array with more values than the record has fields is refused: "struct X with N
// elements", or "fewer elements in array".
enum class DeMas { nombra_el_registro, pide_menos };

struct Opciones {
    Desconocidas desconocidas = Desconocidas::se_ignoran;
    // Only for a record read from its text: the rule is the whole document's.
    Repetidas repetidas = Repetidas::se_rechazan;
    Orden orden = Orden::claves;
    DeMas de_mas = DeMas::nombra_el_registro;
};

// ---- Values -------------------------------------------------------------------------------

Lectura leer_simple(const Valor& valor, bool& destino);
Lectura leer_simple(const Valor& valor, std::uint8_t& destino);
Lectura leer_simple(const Valor& valor, std::uint16_t& destino);
Lectura leer_simple(const Valor& valor, std::uint32_t& destino);
Lectura leer_simple(const Valor& valor, std::uint64_t& destino);
Lectura leer_simple(const Valor& valor, std::int32_t& destino);
Lectura leer_simple(const Valor& valor, std::int64_t& destino);
Lectura leer_simple(const Valor& valor, double& destino);
Lectura leer_simple(const Valor& valor, std::string& destino);
Lectura leer_simple(const Valor& valor, Valor& destino);

namespace detalle {
template <class T>
inline constexpr bool es_opcional = false;
template <class T>
inline constexpr bool es_opcional<std::optional<T>> = true;
template <class T>
inline constexpr bool es_lista = false;
template <class T>
inline constexpr bool es_lista<std::vector<T>> = true;
template <class T>
inline constexpr bool es_par = false;
template <class A, class B>
inline constexpr bool es_par<std::pair<A, B>> = true;
template <class T>
inline constexpr bool es_mapa = false;
template <class T>
inline constexpr bool es_mapa<std::map<std::string, T>> = true;
}  // namespace detalle

template <class T>
Lectura leer_valor(const Valor& valor, T& destino);

// The reader of the types listed above.
struct PorTipo {
    template <class T>
    Lectura operator()(const Valor& valor, T& destino) const {
        if constexpr (detalle::es_par<T>) {
            if (!valor.is_array())
                return std::unexpected(tipo_invalido(valor, "a tuple of size 2"));
            if (valor.size() != 2) {
                return std::unexpected(longitud_invalida(valor.size(), "a tuple of size 2"));
            }
            if (auto hecho = leer_valor(valor[0], destino.first); !hecho) return hecho;
            return leer_valor(valor[1], destino.second);
        } else if constexpr (detalle::es_mapa<T>) {
            if (!valor.is_object()) return std::unexpected(tipo_invalido(valor, "a map"));
            destino.clear();
            for (const auto& [clave, miembro] : valor.items()) {
                if (auto hecho = leer_valor(miembro, destino[clave]); !hecho) return hecho;
            }
            return {};
        } else {
            return leer_simple(valor, destino);
        }
    }
};

// Optionals and lists are opened here; `lector` reads what they hold.
template <class T, class Lector>
Lectura leer_valor(const Valor& valor, T& destino, const Lector& lector) {
    if constexpr (detalle::es_opcional<T>) {
        if (valor.is_null()) {
            destino.reset();
            return {};
        }
        return leer_valor(valor, destino.emplace(), lector);
    } else if constexpr (detalle::es_lista<T>) {
        if (!valor.is_array()) return std::unexpected(tipo_invalido(valor, "a sequence"));
        destino.clear();
        destino.reserve(valor.size());
        for (const auto& elemento : valor) {
            if (auto hecho = leer_valor(elemento, destino.emplace_back(), lector); !hecho) {
                return hecho;
            }
        }
        return {};
    } else {
        return lector(valor, destino);
    }
}

template <class T>
Lectura leer_valor(const Valor& valor, T& destino) {
    return leer_valor(valor, destino, PorTipo{});
}

// ---- Enumerations -------------------------------------------------------------------------

// A unit variant given as its name ("leido"), or also as {"leido": null} when `admite_mapa`.
// Reasons: "invalid type: ..., expected enum X", "unknown variant `x`, expected one of ...".
std::expected<std::size_t, std::string> leer_variante(const Valor& valor, std::string_view tipo,
                                                      const std::vector<std::string_view>& nombres,
                                                      bool admite_mapa);

template <class E>
class Enumeracion {
  public:
    Enumeracion(std::string_view tipo,
                std::initializer_list<std::pair<std::string_view, E>> variantes,
                bool admite_mapa = false)
        : tipo_(tipo), admite_mapa_(admite_mapa) {
        for (const auto& [nombre, valor] : variantes) {
            nombres_.push_back(nombre);
            valores_.push_back(valor);
        }
    }

    std::expected<E, std::string> leer(const Valor& valor) const {
        auto i = leer_variante(valor, tipo_, nombres_, admite_mapa_);
        if (!i) return std::unexpected(std::move(i.error()));
        return valores_[*i];
    }

    Lectura operator()(const Valor& valor, E& destino) const {
        auto leido = leer(valor);
        if (!leido) return std::unexpected(std::move(leido.error()));
        destino = *leido;
        return {};
    }

  private:
    std::string_view tipo_;
    bool admite_mapa_;
    std::vector<std::string_view> nombres_;
    std::vector<E> valores_;
};

// ---- Records ------------------------------------------------------------------------------

namespace detalle {

struct CampoBorrado {
    std::string_view nombre;
    Presencia presencia;
    std::function<Lectura(const Valor&, void*)> leer;
};

struct Forma {
    std::string_view tipo;
    const std::vector<CampoBorrado>& campos;
    const Opciones& opciones;
};

Lectura leer_registro(const Valor& valor, const Forma& forma, void* registro);

}  // namespace detalle

// One field of record R: its key, whether it is required, and the member it fills (a member of
// R or of a base of R).
template <class R>
struct Campo : detalle::CampoBorrado {
    template <class B, class T>
    Campo(std::string_view clave, T B::*miembro, Presencia exigido = Presencia::requerido)
        : Campo(clave, miembro, PorTipo{}, exigido) {}

    // `lector` reads the member's type once optionals and lists are opened: a Registro, an
    // Enumeracion, or any callable as Lectura(const Valor&, U&).
    template <class B, class T, class Lector>
    Campo(std::string_view clave, T B::*miembro, Lector lector,
          Presencia exigido = Presencia::requerido)
        : detalle::CampoBorrado{clave, exigido,
                                [miembro, lector = std::move(lector)](const Valor& v, void* r) {
                                    return leer_valor(v, static_cast<R*>(r)->*miembro, lector);
                                }} {
        static_assert(std::is_base_of_v<B, R>, "the member belongs to another record");
    }
};

template <class R>
class Registro {
  public:
    // `tipo` names the record in reasons ("struct X"); the fields go in array order.
    Registro(std::string_view tipo, const std::vector<Campo<R>>& campos, Opciones opciones = {})
        : tipo_(tipo), campos_(campos.begin(), campos.end()), opciones_(opciones) {}

    // Absent optional fields keep the defaults of R.
    std::expected<R, std::string> leer(const Valor& valor) const {
        R registro{};
        if (auto hecho = detalle::leer_registro(valor, {tipo_, campos_, opciones_}, &registro);
            !hecho) {
            return std::unexpected(std::move(hecho.error()));
        }
        return registro;
    }

    // The whole text is one record, read by `json::leer` with the record's rule for repeated
    // keys; its refusals come first.
    std::expected<R, std::string> leer_texto(std::string_view texto) const {
        auto valor = json::leer(texto, opciones_.repetidas);
        if (!valor) return std::unexpected(std::move(valor.error()));
        return leer(*valor);
    }

    // As a nested field: a record given replaces the member whole.
    Lectura operator()(const Valor& valor, R& destino) const {
        auto leido = leer(valor);
        if (!leido) return std::unexpected(std::move(leido.error()));
        destino = std::move(*leido);
        return {};
    }

  private:
    std::string_view tipo_;
    std::vector<detalle::CampoBorrado> campos_;
    Opciones opciones_;
};

}  // namespace tirk::json
