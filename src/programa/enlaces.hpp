#pragma once

// Links of the program's scheme "tirk": the quick-access links of the jump list, the returns
// from the service's sign-in and from the cloud pickers in the browser, and links to a
// conversation. A link comes from outside the program (any page can open one), so every form
// is checked whole, and every value that goes into a page script is written as a JSON literal.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tirk::armazon {
class App;
}

namespace tirk {

// Why a link is not a quick-access link one can act on.
enum class DescarteAcceso { NoEsAcceso, OtraVariante, Forma };
[[nodiscard]] std::string_view nombre_descarte(DescarteAcceso descarte) noexcept;

// The org slug and the channel id (in lower case) of a quick-access link, or why not.
struct EnlaceAcceso {
    std::string org;
    std::string canal;
    friend bool operator==(const EnlaceAcceso&, const EnlaceAcceso&) = default;
};
[[nodiscard]] std::pair<std::optional<EnlaceAcceso>, DescarteAcceso> leer_enlace_acceso(
    std::string_view enlace);

// Handles a batch of links in order; one link never stops the others.
void manejar_enlaces(const armazon::App& app, const std::vector<std::string>& enlaces);

// "/?{name}={value}" for a sign-in return ("tirk://auth/google?google=..."), or none.
[[nodiscard]] std::optional<std::string> ruta_vuelta_acceso(std::string_view enlace);
// "/t/{org}/c/{canal}" or "/t/{org}/c/{canal}/p/{mensaje}" for a conversation link, or none.
[[nodiscard]] std::optional<std::string> ruta_de_enlace(std::string_view enlace);
// The route a start link opens: a conversation, else a sign-in return.
[[nodiscard]] std::optional<std::string> ruta_enlace_arranque(std::string_view enlace);

// The query as form data, pairs in order; none gives none.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> parametros_enlace(
    std::optional<std::string_view> consulta);
// The rest of a sign-in parameter's name after the provider: "", "_alta" or "_error".
[[nodiscard]] bool nombre_parametro_valido(std::string_view resto) noexcept;

}  // namespace tirk
