#pragma once

// The words the view and the web process extension share about the top frame's navigations (see
// the extension's `vigilar` and `al_pedir`, and navegacion.cpp). WebKitGTK's navigation action
// does not say which frame navigates. The web process knows it twice: as the top document starts
// to leave for a navigation the view let go, and as the main frame's request is about to leave.
// In the first place the top asks the view to stay (kSospecha), and a navigation the view
// refuses ends there, before the page hears of it. In the second, a request of the top that
// nobody judged becomes an address of a scheme nobody serves: its load fails before anything is
// sent, the page stays where it is, and the view judges the address it carries.

#include <glib.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/gtk/extension/propios.hpp"

namespace tirk::arriba {

// The scheme of such an address: "<scheme>:<step>,<method>,<the top's address, escaped>". The
// step counts the top's moves in its web process: each navigation of the top that starts, each
// document it gets.
inline constexpr const char* kEsquema = "tirk-arriba";

// A stopped navigation, as such an address carries it.
struct Detenida {
    std::uint64_t paso = 0;
    std::string metodo;
    std::string uri;  // empty: nothing to judge
    // Only a plain load can be sent again: a form's body is gone by then.
    [[nodiscard]] bool se_envia_de_nuevo() const { return metodo == "GET" && !uri.empty(); }
};

inline bool es_detenida(const char* uri) {
    const std::size_t n = std::strlen(kEsquema);
    return uri != nullptr && g_ascii_strncasecmp(uri, kEsquema, n) == 0 && uri[n] == ':';
}

inline std::string direccion_detenida(std::uint64_t paso, const char* metodo, const char* uri) {
    const extension::CadenaPropia escapada(g_uri_escape_string(uri, nullptr, TRUE));
    return std::string(kEsquema) + ":" + std::to_string(paso) + "," +
           (metodo != nullptr ? metodo : "GET") + "," + escapada.get();
}

// None for an address of another scheme; one with no address where it does not read as one made
// by direccion_detenida, or where it carries no web address.
inline std::optional<Detenida> leer_detenida(const char* direccion) {
    if (!es_detenida(direccion)) return std::nullopt;
    const char* paso = direccion + std::strlen(kEsquema) + 1;
    const char* metodo = std::strchr(paso, ',');
    const char* coma = metodo != nullptr ? std::strchr(metodo + 1, ',') : nullptr;
    Detenida d;
    if (coma == nullptr || paso == metodo ||
        std::from_chars(paso, metodo, d.paso) != std::from_chars_result{metodo, {}}) {
        return Detenida{};
    }
    const extension::CadenaPropia destino(g_uri_unescape_string(coma + 1, nullptr));
    const char* esquema = destino != nullptr ? g_uri_peek_scheme(destino.get()) : nullptr;
    if (esquema == nullptr ||
        (std::strcmp(esquema, "http") != 0 && std::strcmp(esquema, "https") != 0)) {
        return Detenida{};
    }
    d.metodo.assign(metodo + 1, coma);
    d.uri = destino.get();
    return d;
}

// The header the view puts on a load it asks of the top frame itself: the extension lets it go
// and takes the header off. Its value is a secret of the program's run, given to each web process
// as it starts: a page can put a header of its own on a fetch, never know that value.
inline constexpr const char* kCabeceraJuzgada = "Tirk-Juzgada";
// The view let in a navigation of the top at its navigation action: its request goes as it is
// (the address). Sent before the view's answer, on the same connection, so it comes first.
inline constexpr const char* kDejar = "tirk-arriba:dejar";
inline constexpr const char* kFormaDejar = "(s)";
// A navigation to another origin than the top document's that the view let go without knowing
// whose it is, the top's or a frame's: the view names it (its number and address) just before
// it answers. A top document that then starts to leave for it leaves for that navigation: the
// engine asks a leaving document's own page first (beforeunload), before it stops any of the
// document's loads, and a frame's navigation never asks the top. The top then asks the view to
// stay, with a text no page can write (texto_de_salida), and the view judges the navigation
// there.
inline constexpr const char* kSospecha = "tirk-arriba:sospecha";
inline constexpr const char* kFormaSospecha = "(ts)";

// The text the top document asks to stay with, for the navigation of that number: the run's
// secret (the mark's value) rides in it, so that no page's own request to stay reads as one.
inline std::string texto_de_salida(std::string_view marca, std::uint64_t numero) {
    return std::string(kEsquema) + ":" + std::string(marca) + ":" + std::to_string(numero);
}

// The number such a text names; none for any other text, and for every text without a secret.
inline std::optional<std::uint64_t> leer_salida(std::string_view texto, std::string_view marca) {
    const std::string cabeza = std::string(kEsquema) + ":" + std::string(marca) + ":";
    if (marca.empty() || !texto.starts_with(cabeza)) return std::nullopt;
    const std::string_view resto = texto.substr(cabeza.size());
    std::uint64_t numero = 0;
    const auto [fin, error] = std::from_chars(resto.data(), resto.data() + resto.size(), numero);
    if (resto.empty() || error != std::errc{} || fin != resto.data() + resto.size())
        return std::nullopt;
    return numero;
}

// A stopped navigation the view lets in goes back to the web process as this message, with its
// step and address: the page sends it again there, as its own navigation, unless the top has
// moved on since (the page went elsewhere, or a document replaced it). Checked and started on the
// page's own thread, between two of its tasks, it can neither come after a newer navigation of
// the page nor cancel one, as a load asked of the view could.
inline constexpr const char* kRelanzar = "tirk-arriba:relanzar";
inline constexpr const char* kFormaRelanzar = "(ts)";

}  // namespace tirk::arriba
