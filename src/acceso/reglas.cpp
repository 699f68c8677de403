/*
 * Decides, from its arguments alone, where the panel goes, which row it opens on, when a request
 * is a toggle, and which shortcut and idle-time texts are accepted. The functions touch no shared
 * state and take no locks, so they can be called in any order and from any thread. Unusable input
 * has a defined result: a fallback size, place or number, an empty optional, or a refusal code.
 */
#include "acceso/reglas.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "comun/json.hpp"

namespace tirk::acceso {

namespace {

constexpr double kAnchoMin = 320;
constexpr double kAnchoMax = 480;
constexpr double kAltoMin = 420;
constexpr double kAltoMax = 800;
// Twice kMargen, one margin for each side, which is why a panel of the greatest allowed size still
// fits between both.
constexpr double kHolgura = 16;
constexpr double kMargen = 8;
constexpr double kSeparacion = 8;

// std::clamp would be undefined for NaN; a saved size that is not a number stays so.
double limitar(double v, double menor, double mayor) {
    if (std::isnan(v)) return v;
    return v < menor ? menor : (v > mayor ? mayor : v);
}

// The smaller one, where NaN loses to any number.
double menor_de(double v, double tope) { return std::isnan(v) || tope < v ? tope : v; }

// Accepts one capital letter or digit, "Space", and F1 to F12. "a", "F0" and "F13" fail, and so
// does a number too long for unsigned, through from_chars' error.
bool es_tecla(std::string_view t) {
    if (t.size() == 1) return (t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= '0' && t[0] <= '9');
    if (t == "Space") return true;
    if (t.size() < 2 || t[0] != 'F') return false;
    auto cifras = t.substr(1);
    if (!std::ranges::all_of(cifras, [](char c) { return c >= '0' && c <= '9'; })) return false;
    unsigned valor = 0;
    auto [fin, error] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), valor);
    return error == std::errc{} && valor >= 1 && valor <= 12;
}

// The order matters twice: comprobar_atajo writes modifiers in this order and tests them by index.
// Entries of kReservados must follow it too, or the comparison with the canonical text would not
// match them.
constexpr std::array<std::string_view, 4> kModificadores = {"Control", "Alt", "Shift", "Super"};
constexpr std::array<std::string_view, 9> kReservados = {
    "Super+Q", "Super+Tab", "Alt+Tab", "Control+Alt+Delete", "Super+Space", "Alt+F4",
    "Super+W", "Super+H",   "Super+M"};

// The range from '\t' to '\r' holds tab, line feed, vertical tab, form feed and carriage return.
bool es_blanco_ascii(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Unicode white space outside ASCII, as UTF-8.
constexpr std::array<std::string_view, 19> kBlancos = {
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
    "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

// The bytes of the white space character at the start (or the end) of the text; 0 for none.
std::size_t blanco_en(std::string_view t, bool al_final) {
    if (t.empty()) return 0;
    if (es_blanco_ascii(al_final ? t.back() : t.front())) return 1;
    for (auto b : kBlancos)
        if (al_final ? t.ends_with(b) : t.starts_with(b)) return b.size();
    return 0;
}

}  // namespace

std::optional<armazon::PosicionLogica> centro_del_icono(
    const std::optional<armazon::RectanguloLogico>& icono) {
    // Written as !(x > 0) so that NaN is refused along with zero and negative sizes.
    if (!icono || !std::isfinite(icono->x) || !std::isfinite(icono->y) || !(icono->ancho > 0) ||
        !(icono->alto > 0))
        return std::nullopt;
    return armazon::PosicionLogica{icono->x + icono->ancho / 2, icono->y + icono->alto / 2};
}

// Works in logical pixels, so the physical work area is divided by the scale first. A 1920x1080
// area at scale 1.5 becomes 1280x720; without an icon, a 360x560 panel goes to x = 1280 - 360 - 8
// = 912 and y = 720 - 560 - 8 = 152.
Colocacion colocar_panel(const armazon::Monitor& monitor,
                         const std::optional<armazon::RectanguloLogico>& icono,
                         armazon::TamanoLogico pedido) {
    // Zero, negative and NaN scales all fail the test and count as 1, which keeps the divisions
    // below meaningful.
    const double escala = monitor.escala > 0 ? monitor.escala : 1.0;
    const double x0 = monitor.posicion_trabajo.x / escala;
    const double y0 = monitor.posicion_trabajo.y / escala;
    const double W = monitor.tamano_trabajo.ancho / escala;
    const double H = monitor.tamano_trabajo.alto / escala;
    const auto centro = centro_del_icono(icono);

    Colocacion c;
    // The work area has the last word, even below the minimum: in an area 400 high, the height is
    // 384 and not 420. A NaN size becomes the largest that fits.
    c.ancho = menor_de(limitar(pedido.ancho, kAnchoMin, kAnchoMax), W - kHolgura);
    c.alto = menor_de(limitar(pedido.alto, kAltoMin, kAltoMax), H - kHolgura);

    const bool dentro =
        centro && x0 <= centro->x && centro->x <= x0 + W && y0 <= centro->y && centro->y <= y0 + H;
    // An icon whose centre lies inside the work area does not guide the panel, which then takes
    // the bottom right corner as if there were no icon.
    c.pista_bandeja = !centro || dentro;
    if (c.pista_bandeja) {
        c.x = x0 + W - c.ancho - kMargen;
        c.y = y0 + H - c.alto - kMargen;
    } else {
        const auto& r = *icono;
        c.x = centro->x - c.ancho / 2;
        // Below an icon in the upper half, above one in the lower half. In a 1280x680 area, a
        // 24x24 icon at (1100, 690) puts a 360x560 panel at (932, 122), and the limits below move
        // it to (912, 112).
        c.y = r.y < y0 + H / 2 ? r.y + r.alto + kSeparacion : r.y - c.alto - kSeparacion;
        c.x = std::min(c.x, x0 + W - kMargen - c.ancho);
        c.y = std::min(c.y, y0 + H - kMargen - c.alto);
    }
    // Cannot push the panel past the far margin again, because the size was capped at the area
    // less both margins.
    c.x = std::max(c.x, x0 + kMargen);
    c.y = std::max(c.y, y0 + kMargen);
    return c;
}

std::optional<std::string> fila_por_defecto(const std::vector<Item>& filas) {
    const bool hay_urgentes = std::ranges::any_of(filas, &Item::urgente);
    const Item* mejor = nullptr;
    for (const auto& f : filas) {
        // One urgent row shuts out all the others: an urgent row with activity 5 beats a plain one
        // with 9.
        if (hay_urgentes && !f.urgente) continue;
        if (mejor == nullptr || f.actividad > mejor->actividad) mejor = &f;
    }
    if (mejor == nullptr) return std::nullopt;
    return mejor->id;
}

bool es_alternancia(MotivoApertura motivo, bool hay_id, bool con_archivos,
                    const std::optional<std::string>& destino,
                    const std::optional<std::string>& previo) {
    // Hiding here would lose the files that the request brings, so this comes before the other
    // tests.
    if (con_archivos) return false;
    // A shortcut or a link hides the panel whatever row it names; the other reasons do so when
    // they name none or the one already shown.
    return motivo == MotivoApertura::atajo_o_enlace || !hay_id || destino == previo;
}

std::string_view etiqueta_motivo(MotivoApertura motivo) {
    switch (motivo) {
        case MotivoApertura::atajo_o_enlace:
            return "atajo o enlace";
        case MotivoApertura::pagina:
            return "«…»";
        case MotivoApertura::icono:
            return "icono";
        case MotivoApertura::avatar:
            return "avatar";
    }
    return "";
}

// Splits at each '+' and takes the last piece as the key and the rest as modifiers, in any order:
// "Shift+Control+K" gives "Control+Shift+K". An unknown key is reported before a missing modifier,
// and an empty piece, as in "Control+", counts as unknown.
std::expected<std::string, std::string_view> comprobar_atajo(std::string_view texto) {
    if (texto.size() > kTopeAtajo) return std::unexpected("tecla");
    std::vector<std::string_view> piezas;
    for (std::size_t inicio = 0;;) {
        const auto mas = texto.find('+', inicio);
        piezas.push_back(texto.substr(inicio, mas == std::string_view::npos ? mas : mas - inicio));
        if (mas == std::string_view::npos) break;
        inicio = mas + 1;
    }
    const auto tecla = piezas.back();
    if (!es_tecla(tecla)) return std::unexpected("tecla");
    if (piezas.size() == 1) return std::unexpected("sin_modificador");
    std::array<bool, kModificadores.size()> vistos{};
    for (std::size_t i = 0; i + 1 < piezas.size(); ++i) {
        const auto it = std::ranges::find(kModificadores, piezas[i]);
        if (it == kModificadores.end()) return std::unexpected("tecla");
        auto& visto = vistos[static_cast<std::size_t>(it - kModificadores.begin())];
        if (visto) return std::unexpected("tecla");
        visto = true;
    }
    // Shift alone does not count: "Shift+K" is refused, since it is what typing a capital letter
    // sends.
    if (!vistos[0] && !vistos[1] && !vistos[3]) return std::unexpected("sin_modificador");
    std::string canonico;
    for (std::size_t i = 0; i < kModificadores.size(); ++i) {
        if (!vistos[i]) continue;
        canonico += kModificadores[i];
        canonico += '+';
    }
    canonico += tecla;
    if (std::ranges::find(kReservados, canonico) != kReservados.end())
        return std::unexpected("reservado");
    return canonico;
}

// Trims white space at both ends and then takes one optional plus sign: " +15 " gives 15. Empty
// text, "1.5", "0", "241" and a number too big for 64 bits all give the default.
std::uint64_t leer_minutos_liberar(const std::optional<std::string>& valor) {
    if (!valor) return kMinutosLiberarPorDefecto;
    std::string_view t = *valor;
    while (auto n = blanco_en(t, false)) t.remove_prefix(n);
    while (auto n = blanco_en(t, true)) t.remove_suffix(n);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty() || !std::ranges::all_of(t, [](char c) { return c >= '0' && c <= '9'; }))
        return kMinutosLiberarPorDefecto;
    std::uint64_t n = 0;
    auto [fin, error] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (error != std::errc{} || n < 1 || n > 240) return kMinutosLiberarPorDefecto;
    return n;
}

std::string clave_lista_saltos(const std::vector<Item>& filas) {
    // JSON quotes and escapes each text, so no two sequences share a key.
    auto pares = json::Valor::array();
    // The order of the rows is part of the key, so a mere reordering counts as a change.
    for (const auto& f : filas) pares.push_back(json::Valor::array({f.id, f.nombre}));
    return pares.dump();
}

}  // namespace tirk::acceso
