#include "comun/url.hpp"

#include <algorithm>
#include <boost/url/encode.hpp>
#include <boost/url/grammar/alnum_chars.hpp>
#include <boost/url/grammar/hexdig_chars.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/parse.hpp>

#include "comun/ascii.hpp"

namespace tirk {

namespace {

constexpr boost::urls::grammar::lut_chars kSinEscapar =
    boost::urls::grammar::alnum_chars + boost::urls::grammar::lut_chars("*-._");

bool es_especial(std::string_view esquema) {
    return esquema == "http" || esquema == "https" || esquema == "ws" || esquema == "wss" ||
           esquema == "ftp" || esquema == "file";
}

// The port as a number: none when there is no port or it is empty, an error text when it
// does not fit 16 bits (Boost would wrap it around).
std::expected<std::optional<std::uint16_t>, std::string> puerto_de(boost::urls::url_view u) {
    if (!u.has_port() || u.port().empty()) {
        return std::nullopt;
    }
    std::uint32_t valor = 0;
    for (const char c : u.port()) {
        valor = valor * 10 + static_cast<std::uint32_t>(c - '0');
        if (valor > 65535) {
            return std::unexpected(std::string("port out of range"));
        }
    }
    return static_cast<std::uint16_t>(valor);
}

std::optional<std::uint16_t> puerto_efectivo(boost::urls::url_view u) {
    const auto puerto = puerto_de(u);
    if (puerto && *puerto) {
        return *puerto;
    }
    return puerto_por_defecto(ascii::en_minusculas(u.scheme()));
}

// Boost 1.81's set_encoded_path("/") on an empty path after an authority writes "/./",
// so the address is put together again around the "/". The authority goes in piece by piece:
// parsed again, a host that begins with a dotted quad would be cut there.
boost::urls::url con_ruta_raiz(const boost::urls::url& u) {
    std::string texto(u.scheme());
    texto += "://h/";
    if (u.has_query()) {
        texto += '?';
        texto += u.encoded_query();
    }
    if (u.has_fragment()) {
        texto += '#';
        texto += u.encoded_fragment();
    }
    boost::urls::url r(texto);
    if (u.has_userinfo()) r.set_encoded_userinfo(u.encoded_userinfo());
    r.set_encoded_host(u.encoded_host());
    if (u.has_port()) r.set_port(u.port());
    return r;
}

// Where the path begins: after "scheme:" and, when "//" follows, after the authority, which
// ends at the first "/", "?" or "#" (RFC 3986). A text without a scheme has no path to speak
// of: its end.
std::size_t inicio_de_ruta(std::string_view texto) {
    const auto dos_puntos = texto.find_first_of(":/?#");
    if (dos_puntos == std::string_view::npos || texto[dos_puntos] != ':') {
        return texto.size();
    }
    const std::size_t tras_esquema = dos_puntos + 1;
    if (!texto.substr(tras_esquema).starts_with("//")) {
        return tras_esquema;
    }
    return std::min(texto.find_first_of("/?#", tras_esquema + 2), texto.size());
}

bool es_hex(char c) { return boost::urls::grammar::hexdig_chars(c); }

// A browser's parser (WHATWG) leaves these as they are in a path, query or fragment, where RFC
// 3986 does not allow them; a "%" that begins no escape, and a "#" after the one that opened
// the fragment, as well. Escaped, the address reads the same to Boost.URL as to the browser.
// The scheme and authority are never touched: their rules stay Boost.URL's.
std::string escapar_como_navegador(std::string_view texto) {
    const std::size_t inicio = inicio_de_ruta(texto);
    std::string salida(texto.substr(0, inicio));
    bool en_fragmento = false;
    for (std::size_t i = inicio; i < texto.size(); ++i) {
        const char c = texto[i];
        bool escapar = false;
        switch (c) {
            case '|':
            case '[':
            case ']':
            case '{':
            case '}':
            case '^':
            case '\\':
            case '`':
                escapar = true;
                break;
            case '%':
                escapar = i + 2 >= texto.size() || !es_hex(texto[i + 1]) || !es_hex(texto[i + 2]);
                break;
            case '#':
                escapar = en_fragmento;
                en_fragmento = true;
                break;
            default:
                break;
        }
        if (escapar) {
            constexpr std::string_view kHex = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            salida += '%';
            salida += kHex[byte >> 4];
            salida += kHex[byte & 0xF];
        } else {
            salida += c;
        }
    }
    return salida;
}

// Where the host of an address lies in its text: after the last "@" of the authority, up to its
// port. None for an IPv6 host, a "file" address, or no authority.
struct TramoHost {
    std::size_t inicio;
    std::size_t fin;
    bool especial;
};
std::optional<TramoHost> tramo_host(std::string_view texto) {
    const auto dos_puntos = texto.find_first_of(":/?#");
    if (dos_puntos == std::string_view::npos || texto[dos_puntos] != ':') return std::nullopt;
    const std::string esquema = ascii::en_minusculas(texto.substr(0, dos_puntos));
    if (esquema == "file") return std::nullopt;
    if (!texto.substr(dos_puntos + 1).starts_with("//")) return std::nullopt;
    const std::size_t inicio = dos_puntos + 3;
    const std::size_t fin = std::min(texto.find_first_of("/?#", inicio), texto.size());
    const std::string_view autoridad = texto.substr(inicio, fin - inicio);
    const auto arroba = autoridad.rfind('@');
    const std::size_t host = inicio + (arroba == std::string_view::npos ? 0 : arroba + 1);
    if (host < fin && texto[host] == '[') return std::nullopt;
    return TramoHost{host, std::min(texto.find(':', host), fin), es_especial(esquema)};
}

// A piece of an IPv4 host as the WHATWG parser reads it: "0x" hexadecimal, a leading "0" octal,
// decimal otherwise; none when it is not a number. Values past 32 bits stay past them.
std::optional<std::uint64_t> numero_ipv4(std::string_view parte) {
    if (parte.empty()) return std::nullopt;
    unsigned base = 10;
    if (parte.size() >= 2 && parte[0] == '0' && (parte[1] == 'x' || parte[1] == 'X')) {
        base = 16;
        parte.remove_prefix(2);
    } else if (parte.size() >= 2 && parte[0] == '0') {
        base = 8;
        parte.remove_prefix(1);
    }
    std::uint64_t valor = 0;
    for (const char c : parte) {
        const signed char d = boost::urls::grammar::hexdig_value(c);
        if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
        valor = std::min<std::uint64_t>(valor * base + static_cast<unsigned>(d), 1ULL << 40);
    }
    return valor;
}

std::vector<std::string_view> partes_host(std::string_view host) {
    std::vector<std::string_view> partes;
    for (;;) {
        const auto punto = host.find('.');
        partes.push_back(host.substr(0, punto));
        if (punto == std::string_view::npos) break;
        host.remove_prefix(punto + 1);
    }
    if (partes.size() > 1 && partes.back().empty()) partes.pop_back();
    return partes;
}

// The WHATWG "ends in a number" rule: a host is an IPv4 address only when its last label is
// one ("10.0.0.1.sslip.io" is a domain, "127.0.0.1." and "0x7f.1" are addresses).
bool termina_en_numero(std::string_view host) {
    const auto partes = partes_host(host);
    const std::string_view ultima = partes.back();
    if (!ultima.empty() &&
        std::ranges::all_of(ultima, [](char c) { return c >= '0' && c <= '9'; })) {
        return true;
    }
    return ultima.size() >= 2 && ultima[0] == '0' && (ultima[1] == 'x' || ultima[1] == 'X') &&
           numero_ipv4(ultima).has_value();
}

// The IPv4 address such a host names, written as four decimal numbers; none when the standard
// makes the address a failure.
std::optional<std::string> leer_ipv4(std::string_view host) {
    const auto partes = partes_host(host);
    if (partes.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numeros;
    for (const auto parte : partes) {
        const auto n = numero_ipv4(parte);
        if (!n) return std::nullopt;
        numeros.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numeros.size(); ++i) {
        if (numeros[i] > 255) return std::nullopt;
    }
    if (numeros.back() >= (1ULL << (8 * (5 - numeros.size())))) return std::nullopt;
    std::uint64_t direccion = numeros.back();
    for (std::size_t i = 0; i + 1 < numeros.size(); ++i) {
        direccion += numeros[i] << (8 * (3 - i));
    }
    return std::to_string((direccion >> 24) & 0xff) + '.' +
           std::to_string((direccion >> 16) & 0xff) + '.' +
           std::to_string((direccion >> 8) & 0xff) + '.' + std::to_string(direccion & 0xff);
}

// A domain's characters as RFC 3986 allows them in a host (unreserved, sub-delims, escapes).
bool host_valido(std::string_view host) {
    constexpr boost::urls::grammar::lut_chars kHost =
        boost::urls::grammar::alnum_chars + boost::urls::grammar::lut_chars("-._~!$&'()*+,;=");
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '%') {
            if (i + 2 >= host.size() || !es_hex(host[i + 1]) || !es_hex(host[i + 2])) return false;
            i += 2;
        } else if (!kHost(host[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::uint16_t> puerto_por_defecto(std::string_view esquema) {
    if (esquema == "http" || esquema == "ws") {
        return 80;
    }
    if (esquema == "https" || esquema == "wss") {
        return 443;
    }
    if (esquema == "ftp") {
        return 21;
    }
    return std::nullopt;
}

std::expected<boost::urls::url, std::string> analizar_url(std::string_view texto) {
    std::string escapado = escapar_como_navegador(texto);
    // The host is read by the standard's rule, not RFC 3986's: Boost.URL takes a leading dotted
    // quad for the whole host ("1.2.3.4" of "1.2.3.4.nip.io"). An address is written in its
    // four decimal numbers; a domain stands aside while the rest is parsed, and goes back after.
    std::optional<std::string> dominio;
    // Only a special address's host can be an IPv4 address; that of any other is opaque.
    if (const auto tramo = tramo_host(escapado)) {
        const auto [inicio, fin, especial] = *tramo;
        const std::string host = escapado.substr(inicio, fin - inicio);
        if (especial && !host.empty() && termina_en_numero(host)) {
            const auto ipv4 = leer_ipv4(host);
            if (!ipv4) return std::unexpected(std::string("invalid IPv4 host"));
            escapado.replace(inicio, fin - inicio, *ipv4);
        } else if (!host.empty()) {
            if (!host_valido(host)) return std::unexpected(std::string("invalid authority"));
            dominio = host;
            escapado.replace(inicio, fin - inicio, "h");
        }
    }
    const auto analizada = boost::urls::parse_uri(escapado);
    if (!analizada) {
        return std::unexpected(analizada.error().message());
    }
    // Boost 1.81 ends a port or an IPv6 host where it stops matching and reads the rest as the
    // path ("h:80abc", "[::1]x"); after an authority a path begins with "/", as a browser has it.
    if (analizada->has_authority() && !analizada->encoded_path().empty() &&
        !analizada->encoded_path().starts_with('/')) {
        return std::unexpected(std::string("invalid authority"));
    }
    boost::urls::url u(*analizada);
    if (dominio) u.set_encoded_host(*dominio);
    u.normalize_scheme();
    const std::string esquema(u.scheme());
    const bool especial = es_especial(esquema);

    if (especial && esquema != "file" && (!u.has_authority() || u.encoded_host().empty())) {
        return std::unexpected(std::string("missing host"));
    }
    const auto puerto = puerto_de(u);
    if (!puerto) {
        return std::unexpected(puerto.error());
    }
    if (u.has_port()) {
        if (!*puerto || *puerto == puerto_por_defecto(esquema)) {
            u.remove_port();
        } else {
            u.set_port_number(**puerto);  // "08080" is written "8080"
        }
    }
    if (especial) {
        if (u.has_authority()) {
            u.set_encoded_host(ascii::en_minusculas(u.encoded_host()));
        }
        if (u.encoded_path().empty()) {
            u = con_ruta_raiz(u);
        }
    }
    return u;
}

std::expected<boost::urls::url, std::string> analizar_origen_url(std::string_view texto) {
    return analizar_url(texto.substr(0, inicio_de_ruta(texto)));
}

std::string escribir_como_navegador(boost::urls::url_view leida, std::string_view texto) {
    std::string salida(leida.scheme());
    salida += ':';
    if (leida.has_authority()) {
        salida += "//";
        salida += leida.encoded_authority();
    }
    const std::string_view resto = texto.substr(inicio_de_ruta(texto));
    // The "/" that an empty path of a special scheme is written as.
    if ((resto.empty() || resto.front() == '?' || resto.front() == '#') &&
        leida.encoded_path() == "/") {
        salida += '/';
    }
    salida += resto;
    return salida;
}

std::string origen_de(boost::urls::url_view direccion) {
    const std::string esquema = ascii::en_minusculas(direccion.scheme());
    if (esquema == "blob") {
        // The origin of a blob address is that of the address it was made under. A "\" there
        // ends a special address's host, but once parsed it reads as "%5C", which does not:
        // only the text can tell (origen_de_texto).
        const std::string_view ruta = direccion.encoded_path();
        const std::string cabeza = ascii::en_minusculas(ruta.substr(0, inicio_de_ruta(ruta)));
        if (cabeza.find("%5c") != std::string::npos) return "null";
        const auto interna = analizar_url(ruta);
        if (interna && (interna->scheme() == "http" || interna->scheme() == "https")) {
            return origen_de(*interna);
        }
        return "null";
    }
    if (!puerto_por_defecto(esquema) || !direccion.has_authority() ||
        direccion.encoded_host().empty()) {
        return "null";
    }
    std::string texto = esquema + "://" + ascii::en_minusculas(direccion.encoded_host());
    if (const auto puerto = puerto_de(direccion);
        puerto && *puerto && **puerto != puerto_por_defecto(esquema)) {
        texto += ':' + std::to_string(**puerto);
    }
    return texto;
}

std::string origen_de_texto(std::string_view texto) {
    const auto leida = analizar_url(texto);
    if (!leida) return "null";
    if (ascii::en_minusculas(leida->scheme()) != "blob") return origen_de(*leida);
    // The inner address as written, its "\" read as "/" as a special address has them.
    std::string interna(texto.substr(texto.find(':') + 1));
    std::ranges::replace(interna, '\\', '/');
    const auto origen = analizar_origen_url(interna);
    if (!origen || (origen->scheme() != "http" && origen->scheme() != "https")) return "null";
    return origen_de(*origen);
}

bool mismo_origen(boost::urls::url_view a, boost::urls::url_view b) {
    if (a.scheme() != b.scheme()) {
        return false;
    }
    const bool host_a = a.has_authority() && !a.encoded_host().empty();
    const bool host_b = b.has_authority() && !b.encoded_host().empty();
    if (host_a != host_b ||
        (host_a && !ascii::iguales_sin_caso(a.encoded_host(), b.encoded_host()))) {
        return false;
    }
    return puerto_efectivo(a) == puerto_efectivo(b);
}

std::string codificar_componente_formulario(std::string_view texto) {
    boost::urls::encoding_opts opciones;
    opciones.space_as_plus = true;
    opciones.lower_case = false;
    return boost::urls::encode(texto, kSinEscapar, opciones);
}

std::string codificar_formulario(const std::vector<std::pair<std::string, std::string>>& pares) {
    std::string texto;
    for (const auto& [nombre, valor] : pares) {
        if (!texto.empty()) {
            texto += '&';
        }
        texto += codificar_componente_formulario(nombre);
        texto += '=';
        texto += codificar_componente_formulario(valor);
    }
    return texto;
}

namespace {

std::string decodificar_componente(std::string_view texto) {
    std::string salida;
    salida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c == '+') {
            salida += ' ';
            continue;
        }
        if (c == '%' && i + 2 < texto.size()) {
            const signed char alto = boost::urls::grammar::hexdig_value(texto[i + 1]);
            const signed char bajo = boost::urls::grammar::hexdig_value(texto[i + 2]);
            if (alto >= 0 && bajo >= 0) {
                salida += static_cast<char>(alto * 16 + bajo);
                i += 2;
                continue;
            }
        }
        salida += c;
    }
    return salida;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> decodificar_formulario(std::string_view consulta) {
    std::vector<std::pair<std::string, std::string>> pares;
    while (!consulta.empty()) {
        const auto fin = consulta.find('&');
        const std::string_view trozo = consulta.substr(0, fin);
        consulta = fin == std::string_view::npos ? std::string_view() : consulta.substr(fin + 1);
        if (trozo.empty()) {
            continue;
        }
        const auto igual = trozo.find('=');
        const std::string_view nombre = trozo.substr(0, igual);
        const std::string_view valor =
            igual == std::string_view::npos ? std::string_view() : trozo.substr(igual + 1);
        pares.emplace_back(decodificar_componente(nombre), decodificar_componente(valor));
    }
    return pares;
}

std::string direccion_para_registro(std::string_view direccion) {
    // Only the scheme and authority are read: a path the parser would refuse must not make
    // an ordinary page's address unloggable.
    const auto url = analizar_origen_url(direccion);
    if (!url) return "(no es una dirección)";
    if (url->has_authority() && !url->host().empty()) {
        return std::string(url->scheme()) + "://" + std::string(url->host());
    }
    return std::string(url->scheme()) + ":";
}

}  // namespace tirk
