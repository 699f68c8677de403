#pragma once

// The words the view and the web process extension share about the top frame's navigations (see
// the extension's `vigilar` and `sale_arriba`, and navegacion.cpp). WebKitGTK's navigation action
// does not say which frame navigates. The web process knows it twice: as the top document starts
// to leave for a navigation the view let go, and as the main frame's request is about to leave.
// In the first place the top asks the view to stay (Nombre::Sospechosa), and a navigation the view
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

// Whether an address goes to the network (http or https), its scheme read as GLib reads it. The
// view and the extension both tell the top's navigations by it, so they cannot disagree.
inline bool va_a_la_red(const char* uri) {
    const char* esquema = uri != nullptr ? g_uri_peek_scheme(uri) : nullptr;
    return esquema != nullptr &&
           (std::strcmp(esquema, "http") == 0 || std::strcmp(esquema, "https") == 0);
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
    if (!va_a_la_red(destino.get())) return Detenida{};
    d.metodo.assign(metodo + 1, coma);
    d.uri = destino.get();
    return d;
}

// The header the view puts on a load it asks of the top frame itself: the extension lets it go
// and takes the header off. Its value is a secret of the program's run, given to each web process
// as it starts: a page can put a header of its own on a fetch, never know that value.
inline constexpr const char* kCabeceraJuzgada = "Tirk-Juzgada";

// What the view tells the web process of a navigation action it answers, just before the answer,
// on the same connection, so that it comes first. The top document leaves for a navigation as the
// web process takes in the view's answer to it, before it takes in anything after: so what was
// named last when the top starts to leave is surely what it leaves for. Every answer is named
// where anything but `Nada` may still stand in the web process, so that nothing a frame did
// before (a navigation that never sends a request: about:blank, a fragment, srcdoc) can stand for
// a navigation of the top's own.
enum class Nombre : std::uint8_t {
    // Nothing to judge as the top leaves for it: the page's own listeners hear the leave as ever.
    Nada = 0,
    // Let in for the top's: its request goes as it was asked, and the page hears its leave.
    Dejada = 1,
    // To another origin than the top document's, let go without knowing whose it is. A top
    // document that starts to leave for it asks the view to stay, with a text no page can write
    // (texto_de_salida), before any listener of the page hears of it; the view judges it there.
    // The engine asks a leaving document's own page first (beforeunload), before it stops any of
    // the document's loads, and a frame's navigation never asks the top.
    Sospechosa = 2,
};
inline constexpr const char* kNombrar = "tirk-arriba:nombrar";
inline constexpr const char* kFormaNombrar = "(tys)";

// A navigation the view let in as the top left for it: its request goes as it is. The leave's
// own answer is only a yes, so the address comes apart, just before it; until it is here, the
// request is stopped and sent again (relanzar), never let go on the web process's guess.
inline constexpr const char* kDejar = "tirk-arriba:dejar";
inline constexpr const char* kFormaDejar = "(s)";

// A leave the top document asks about: the navigation's number and the top's step as it asked.
struct Salida {
    std::uint64_t numero = 0;
    std::uint64_t paso = 0;
    bool operator==(const Salida&) const = default;
};

// The text the top document asks to stay with, for the navigation of that number: the run's
// secret (the mark's value) rides in it, so that no page's own request to stay reads as one.
inline std::string texto_de_salida(std::string_view marca, Salida salida) {
    return std::string(kEsquema) + ":" + std::string(marca) + ":" + std::to_string(salida.numero) +
           ":" + std::to_string(salida.paso);
}

// What such a text names; none for any other text, and for every text without a secret.
inline std::optional<Salida> leer_salida(std::string_view texto, std::string_view marca) {
    const std::string cabeza = std::string(kEsquema) + ":" + std::string(marca) + ":";
    if (marca.empty() || !texto.starts_with(cabeza)) return std::nullopt;
    const std::string_view resto = texto.substr(cabeza.size());
    const char* fin = resto.data() + resto.size();
    Salida s;
    const auto [dos_puntos, e1] = std::from_chars(resto.data(), fin, s.numero);
    if (e1 != std::errc{} || dos_puntos == resto.data() || dos_puntos == fin || *dos_puntos != ':')
        return std::nullopt;
    const auto [final, e2] = std::from_chars(dos_puntos + 1, fin, s.paso);
    if (e2 != std::errc{} || final == dos_puntos + 1 || final != fin) return std::nullopt;
    return s;
}

// A stopped navigation the view lets in goes back to the web process as this message, with its
// step and address: the page sends it again there, as its own navigation, unless the top has
// moved on since (the page went elsewhere, or a document replaced it). Checked and started on the
// page's own thread, between two of its tasks, it can neither come after a newer navigation of
// the page nor cancel one, as a load asked of the view could.
inline constexpr const char* kRelanzar = "tirk-arriba:relanzar";
inline constexpr const char* kFormaRelanzar = "(ts)";

}  // namespace tirk::arriba
