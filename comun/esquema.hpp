#pragma once

// Records read from and written to JSON, each described once as a table of its fields.
//
// A record comes as an object, or as an array of its values in field order (trailing fields
// that are not required may be left out, unless the record asks for every one). A field's values
// are read by its member's type: bool, the fixed-width integers (exact ranges), double,
// std::string, a raw json::Valor, std::optional<T> (null gives none: the one way a field takes
// null), std::vector<T> ("a sequence"), std::pair<A, B> ("a tuple of size 2") and
// std::map<std::string, T> ("a map"). A nested record, an enumeration or a reader of one's own
// is given beside the member and reads the innermost type. Every refusal is the reason of the
// first failure, worded as the field readers of json.hpp word theirs.
//
// Written, a record is an object (or an array) in field order, each value as it would be read
// back; a nested record is an object, an enumeration its variant's name.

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

// Whether an object (or an array) without the field is refused. Written, an empty
// std::optional is null, except in an `omitible` field: that one is optional when read and
// leaves its key out of a written object.
enum class Presencia { requerido, opcional, omitible };

// A key the record does not know.
enum class Desconocidas { se_ignoran, se_rechazan };

// Which failure is named when an object has several. `claves`: its members in their order (for
// a Valor, ascending by key), then the first missing required field. `campos`: the first
// missing required field, then the fields in their order.
enum class Orden { claves, campos };

// How an array with more values than the record has fields is refused: "struct X with N
// elements", or "fewer elements in array".
enum class DeMas { nombra_el_registro, pide_menos };

// Whether an array may leave out trailing fields that are not required, or must give every
// field ("struct X with N elements" otherwise), or is no record at all: `se_rechaza` reads the
// record only from an object and refuses an array as any other value ("invalid type:
// sequence, expected struct X").
enum class Arreglo { admite_menos, completo, se_rechaza };

struct Opciones {
    Desconocidas desconocidas = Desconocidas::se_ignoran;
    // Only for a record read from its text: the rule is the whole document's.
    Repetidas repetidas = Repetidas::se_rechazan;
    Orden orden = Orden::claves;
    DeMas de_mas = DeMas::nombra_el_registro;
    Arreglo arreglo = Arreglo::admite_menos;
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

template <class T, class Lector>
Lectura leer_valor(const Valor& valor, T& destino, const Lector& lector);

// A map whose values `lector` reads (the reader by type reads them by their own type).
template <class Lector>
struct PorClave {
    Lector lector;

    template <class T>
    Lectura operator()(const Valor& valor, std::map<std::string, T>& destino) const {
        if (!valor.is_object()) return std::unexpected(tipo_invalido(valor, "a map"));
        destino.clear();
        for (const auto& [clave, miembro] : valor.items()) {
            if (auto hecho = leer_valor(miembro, destino[clave], lector); !hecho) return hecho;
        }
        return {};
    }
};

// Reads with `lector` and never refuses, for what is read leniently: a bad part is passed over
// rather than the whole refused. A value it cannot read leaves the member as it was (a field as
// if absent); a list takes only the elements `lector` reads, and anything but an array leaves
// it as it was. It only reads.
template <class Lector>
struct Tolerante {
    Lector lector;
};

namespace detalle {
template <class T>
inline constexpr bool es_tolerante = false;
template <class L>
inline constexpr bool es_tolerante<Tolerante<L>> = true;
}  // namespace detalle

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
            return PorClave<PorTipo>{}(valor, destino);
        } else {
            return leer_simple(valor, destino);
        }
    }
};

// Optionals and lists are opened here; `lector` reads what they hold.
template <class T, class Lector>
Lectura leer_valor(const Valor& valor, T& destino, const Lector& lector) {
    if constexpr (detalle::es_tolerante<Lector> && detalle::es_lista<T>) {
        if (!valor.is_array()) return {};
        destino.clear();
        for (const auto& elemento : valor) {
            typename T::value_type leido{};
            if (leer_valor(elemento, leido, lector.lector)) destino.push_back(std::move(leido));
        }
        return {};
    } else if constexpr (detalle::es_tolerante<Lector>) {
        T leido{};
        if (leer_valor(valor, leido, lector.lector)) destino = std::move(leido);
        return {};
    } else if constexpr (detalle::es_opcional<T>) {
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

// ---- Writing values -----------------------------------------------------------------------

namespace detalle {
template <class T>
inline constexpr bool es_simple =
    std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t> ||
    std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
    std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int32_t> ||
    std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
    std::is_same_v<T, std::string> || std::is_same_v<T, Valor>;

// Whether the reader of a field can also write its values: a Registro and an Enumeracion
// can; a reader of one's own writes only what the types above write.
template <class T, class Lector>
constexpr bool escribible() {
    if constexpr (es_opcional<T> || es_lista<T>) {
        return escribible<typename T::value_type, Lector>();
    } else if constexpr (requires(const Lector& lector, const T& valor) {
                             lector.escribir(valor);
                         }) {
        return true;
    } else if constexpr (es_par<T>) {
        return escribible<typename T::first_type, PorTipo>() &&
               escribible<typename T::second_type, PorTipo>();
    } else if constexpr (es_mapa<T>) {
        return escribible<typename T::mapped_type, PorTipo>();
    } else {
        return es_simple<T>;
    }
}
}  // namespace detalle

template <class T, class Lector>
ValorOrdenado escribir_valor(const T& valor, const Lector& lector);

// The writer of the types listed above.
template <class T>
ValorOrdenado escribir_por_tipo(const T& valor) {
    if constexpr (detalle::es_par<T>) {
        ValorOrdenado par = ValorOrdenado::array();
        par.push_back(escribir_valor(valor.first, PorTipo{}));
        par.push_back(escribir_valor(valor.second, PorTipo{}));
        return par;
    } else if constexpr (detalle::es_mapa<T>) {
        ValorOrdenado mapa = ValorOrdenado::object();
        for (const auto& [clave, miembro] : valor) mapa[clave] = escribir_valor(miembro, PorTipo{});
        return mapa;
    } else {
        static_assert(detalle::es_simple<T>, "no writer for this type");
        return ValorOrdenado(valor);
    }
}

// Optionals (an empty one is null) and lists are opened here; `lector` writes what they hold
// when it can, else they are written by type.
template <class T, class Lector>
ValorOrdenado escribir_valor(const T& valor, const Lector& lector) {
    if constexpr (detalle::es_opcional<T>) {
        if (!valor) return nullptr;
        return escribir_valor(*valor, lector);
    } else if constexpr (detalle::es_lista<T>) {
        ValorOrdenado lista = ValorOrdenado::array();
        for (const auto& elemento : valor) lista.push_back(escribir_valor(elemento, lector));
        return lista;
    } else if constexpr (requires { lector.escribir(valor); }) {
        return lector.escribir(valor);
    } else {
        return escribir_por_tipo(valor);
    }
}

// ---- Enumerations -------------------------------------------------------------------------

// A unit variant given as its name ("leido"), or also as {"leido": null} when `admite_mapa`.
// Reasons: "invalid type: ..., expected enum X", "unknown variant `x`, expected one of ...".
std::expected<std::size_t, std::string> leer_variante(const Valor& valor, std::string_view tipo,
                                                      const std::vector<std::string_view>& nombres,
                                                      bool admite_mapa);

namespace detalle {
[[noreturn]] void variante_sin_nombre(std::string_view tipo);
}  // namespace detalle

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

    // A value missing from the table is a programming error, and fatal.
    [[nodiscard]] std::string_view nombre(E valor) const {
        for (std::size_t i = 0; i < valores_.size(); ++i) {
            if (valores_[i] == valor) return nombres_[i];
        }
        detalle::variante_sin_nombre(tipo_);
    }

    [[nodiscard]] ValorOrdenado escribir(E valor) const { return std::string(nombre(valor)); }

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
    // None for an empty std::optional. Empty when the field's reader cannot write.
    std::function<std::optional<ValorOrdenado>(const void*)> escribir;
};

struct Forma {
    std::string_view tipo;
    const std::vector<CampoBorrado>& campos;
    const Opciones& opciones;
};

Lectura leer_registro(const Valor& valor, const Forma& forma, void* registro);
enum class Escrito { objeto, arreglo };
ValorOrdenado escribir_registro(const void* registro, const Forma& forma, Escrito escrito);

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
                                [miembro, lector](const Valor& v, void* r) {
                                    return leer_valor(v, static_cast<R*>(r)->*miembro, lector);
                                },
                                escritor(miembro, std::move(lector))} {
        static_assert(std::is_base_of_v<B, R>, "the member belongs to another record");
    }

  private:
    template <class B, class T, class Lector>
    static std::function<std::optional<ValorOrdenado>(const void*)> escritor(T B::*miembro,
                                                                             Lector lector) {
        if constexpr (detalle::escribible<T, Lector>()) {
            return [miembro,
                    lector = std::move(lector)](const void* r) -> std::optional<ValorOrdenado> {
                const T& valor = static_cast<const R*>(r)->*miembro;
                if constexpr (detalle::es_opcional<T>) {
                    if (!valor) return std::nullopt;
                }
                return escribir_valor(valor, lector);
            };
        } else {
            return {};
        }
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

    // An object in field order. Writing a record with a field whose reader cannot write is a
    // programming error, and fatal.
    [[nodiscard]] ValorOrdenado escribir(const R& registro) const {
        return detalle::escribir_registro(&registro, {tipo_, campos_, opciones_},
                                          detalle::Escrito::objeto);
    }

    // An array of every field's value in field order, an empty optional as null.
    [[nodiscard]] ValorOrdenado escribir_arreglo(const R& registro) const {
        return detalle::escribir_registro(&registro, {tipo_, campos_, opciones_},
                                          detalle::Escrito::arreglo);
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
