#pragma once

// A command's arguments described once: a struct of them and a table of (key, member), read in
// table order through the readers of `armazon::Invocacion`. The member's type says what is read
// and whether the key may be left out (std::optional: absent or null is none), as in the
// records of comun/esquema.hpp. It is not built on `json::Registro`: the page has always been
// refused with the shell's own wording ("invalid args `{key}` for command `{command}`: ...",
// the bytes-payload and missing-key reasons), and with the first failing key in the order the
// command reads them, not the order of the keys in the call. Keys the table does not name are
// passed over.
//
//   struct ArgsAbrir {
//       std::string id;
//       std::optional<bool> foco;
//   };
//   const Argumentos<ArgsAbrir> kArgsAbrir{{"id", &ArgsAbrir::id}, {"foco", &ArgsAbrir::foco}};
//
//   auto args = kArgsAbrir.leer(inv);
//   if (!args) return;  // the call has been answered with the first refusal

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "plataforma/armazon/invocacion.hpp"
#include "plataforma/armazon/ventana.hpp"

namespace tirk {

namespace detalle_argumentos {

using armazon::Invocacion;
using armazon::Json;

// The reader of each member type: only these types can be a member of a table.
template <class T>
inline constexpr auto kLector = nullptr;
template <>
inline constexpr auto kLector<std::string> = &Invocacion::texto;
template <>
inline constexpr auto kLector<std::optional<std::string>> = &Invocacion::texto_opcional;
template <>
inline constexpr auto kLector<bool> = &Invocacion::booleano;
template <>
inline constexpr auto kLector<std::optional<bool>> = &Invocacion::booleano_opcional;
template <>
inline constexpr auto kLector<double> = &Invocacion::numero;
template <>
inline constexpr auto kLector<std::optional<double>> = &Invocacion::numero_opcional;
template <>
inline constexpr auto kLector<std::int64_t> = &Invocacion::entero;
template <>
inline constexpr auto kLector<std::optional<std::int64_t>> = &Invocacion::entero_opcional;
template <>
inline constexpr auto kLector<std::uint64_t> = &Invocacion::sin_signo;
template <>
inline constexpr auto kLector<std::optional<std::uint64_t>> = &Invocacion::sin_signo_opcional;
template <>
inline constexpr auto kLector<std::uint32_t> = &Invocacion::sin_signo_32;
template <>
inline constexpr auto kLector<std::optional<std::uint32_t>> = &Invocacion::sin_signo_32_opcional;
template <>
inline constexpr auto kLector<std::vector<std::string>> = &Invocacion::lista_textos;
template <>
inline constexpr auto kLector<std::optional<std::vector<std::string>>> =
    &Invocacion::lista_textos_opcional;
// Any value, null included.
template <>
inline constexpr auto kLector<Json> = &Invocacion::json;
template <>
inline constexpr auto kLector<std::optional<Json>> = &Invocacion::json_opcional;

template <class A, class... T>
using MiembroDe = std::variant<T A::*...>;

template <class A>
using Miembro = MiembroDe<A, std::string, std::optional<std::string>, bool, std::optional<bool>,
                          double, std::optional<double>, std::int64_t, std::optional<std::int64_t>,
                          std::uint64_t, std::optional<std::uint64_t>, std::uint32_t,
                          std::optional<std::uint32_t>, std::vector<std::string>,
                          std::optional<std::vector<std::string>>, Json, std::optional<Json>>;

}  // namespace detalle_argumentos

// The calling window ("current webview is not a WebviewWindow" when there is none); none once
// the call has been answered with that.
[[nodiscard]] inline std::optional<armazon::Ventana> ventana_del_comando(armazon::Invocacion& inv) {
    auto ventana = inv.ventana();
    if (!ventana) {
        inv.respondedor().rechazar(std::move(ventana.error()));
        return std::nullopt;
    }
    return std::move(*ventana);
}

template <class A>
struct CampoArgumento {
    std::string_view clave;
    detalle_argumentos::Miembro<A> miembro;
};

// The arguments and the calling window, for a command that checks the window before them.
template <class A>
struct ConVentana {
    armazon::Ventana ventana;
    A argumentos;
};

template <class A>
class Argumentos {
  public:
    Argumentos(std::initializer_list<CampoArgumento<A>> campos) : campos_(campos) {}

    // The arguments, each key read in table order; at the first refusal the call is answered
    // with its text and there are none.
    [[nodiscard]] std::optional<A> leer(armazon::Invocacion& inv) const {
        A args{};
        for (const auto& campo : campos_) {
            auto leido = std::visit(
                [&](auto miembro) -> armazon::Res<void> {
                    using T = std::remove_cvref_t<decltype(args.*miembro)>;
                    auto valor = (inv.*detalle_argumentos::kLector<T>)(campo.clave);
                    if (!valor) return std::unexpected(std::move(valor.error()));
                    args.*miembro = std::move(*valor);
                    return {};
                },
                campo.miembro);
            if (!leido) {
                inv.respondedor().rechazar(std::move(leido.error()));
                return std::nullopt;
            }
        }
        return args;
    }

    // The calling window first, then the arguments.
    [[nodiscard]] std::optional<ConVentana<A>> leer_tras_ventana(armazon::Invocacion& inv) const {
        auto ventana = ventana_del_comando(inv);
        if (!ventana) return std::nullopt;
        auto args = leer(inv);
        if (!args) return std::nullopt;
        return ConVentana<A>{std::move(*ventana), std::move(*args)};
    }

  private:
    std::vector<CampoArgumento<A>> campos_;
};

// A conversation, as the commands that open or move one name it: "org" then "canal".
struct ArgsConversacion {
    std::string org;
    std::string canal;
};
inline const Argumentos<ArgsConversacion> kArgsConversacion{
    {"org", &ArgsConversacion::org},
    {"canal", &ArgsConversacion::canal},
};

}  // namespace tirk
