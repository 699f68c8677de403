#pragma once

// Web addresses: parsing with Boost.URL, brought to the form a browser gives them where
// the program compares them (WHATWG URL Standard), origins, and form-urlencoded text.

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tirk {

// Parses an absolute address (scheme, optional authority, path, query, fragment) and
// normalises it as the WHATWG parser would for what the program compares: the scheme in
// lower case; a port without leading zeros, dropped when empty or the scheme's default;
// and for the special schemes (http, https, ws, wss, ftp, file) the host in lower case and
// an empty path written "/". A special scheme other than "file" must have a host.
// Every address a browser writes is read: the characters it leaves unescaped in a path, query
// or fragment ("|", "[", "]", "{", "}", "^", "\", "`", a "%" that begins no escape, a second
// "#") come back escaped in the answer.
// The host of a special address follows the standard's rule: IPv4 only when its last label is a
// number, read in any of its forms ("0x7f.1", "127.1", "2130706433", a trailing dot) and written
// as four decimal numbers; a host whose last label is a number but which is no address is
// refused.
// Stricter than a browser in what a browser would repair: characters it would escape (spaces,
// quotes, bytes above ASCII), anything RFC 3986 does not allow in the scheme or authority (a
// backslash among them), and "http:host" without the two slashes are refused.
std::expected<boost::urls::url, std::string> analizar_url(std::string_view texto);

// Only the scheme and authority of an address, read as analizar_url reads them: what a
// decision on the origin alone needs, whatever the path, query or fragment hold.
std::expected<boost::urls::url, std::string> analizar_origen_url(std::string_view texto);

// The address as a browser writes it: `leida` (analizar_url of `texto`) gives the normalised
// scheme, authority and "/" for an empty path, `texto` the path, query and fragment as written.
// What leaves the program is written so: a server may tell "|" from "%7C".
std::string escribir_como_navegador(boost::urls::url_view leida, std::string_view texto);

// 80 for http and ws, 443 for https and wss, 21 for ftp; none for every other scheme.
std::optional<std::uint16_t> puerto_por_defecto(std::string_view esquema);

// The origin serialised as the WHATWG URL Standard does: "scheme://host" plus ":port"
// when the port is not the scheme's default, for http, https, ws, wss and ftp (and a
// blob address of one of them); "null" for every other address, whose origin is opaque.
std::string origen_de(boost::urls::url_view direccion);

// The same for an address's text. A blob address's inner address is read from the text, where
// a "\" still ends its host ("blob:https://a.example\@b.example/" is of https://a.example);
// origen_de of the parsed address, which cannot tell, answers "null" for such a host.
std::string origen_de_texto(std::string_view texto);

// What a log line may say of an address: its scheme and host ("https://chat.example",
// "mailto:"). The rest (the page's path and query, tokens in document, meeting, invite and reset
// links, secrets in fragments, the content of data: addresses, telephone numbers) is the user's,
// and log lines may leave the machine.
std::string direccion_para_registro(std::string_view direccion);

// Same origin: the scheme texts equal, the hosts equal ignoring ASCII case (or both
// without a host), and the same effective port (the explicit one, else the scheme's
// default; two addresses without either match, one with and one without do not).
bool mismo_origen(boost::urls::url_view a, boost::urls::url_view b);

// application/x-www-form-urlencoded, as the WHATWG serializer writes it: ASCII letters,
// digits and "*-._" stay, a space becomes "+", every other byte "%XX" in upper case.
std::string codificar_componente_formulario(std::string_view texto);
// Pairs as "name=value" joined by "&", in the given order.
std::string codificar_formulario(const std::vector<std::pair<std::string, std::string>>& pares);

// The inverse, as a browser reads a query: pieces split at "&", empty pieces skipped, name
// and value split at the first "=", "+" read as a space, then "%XX" escapes decoded; a "%"
// not followed by two hexadecimal digits stays as it is. Pairs keep their order.
std::vector<std::pair<std::string, std::string>> decodificar_formulario(std::string_view consulta);

}  // namespace tirk
