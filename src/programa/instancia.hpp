#pragma once

// What the running instance does when the program is launched again: a link of the program's
// scheme is handed to the deep-link listener, a launch from a toast leaves the window alone,
// and any other launch brings the main window to the front and asks the service's page to
// prove within 6 s that it still answers.

#include <cstdint>
#include <string>
#include <vector>

namespace tirk::armazon {
class App;
}

namespace tirk {

// The answer deadline of the ping a second launch sends (the recovery watch's own is 15 s).
inline constexpr std::uint64_t kPlazoPingInstanciaMs = 6000;

// The single-instance callback: the second launch's arguments (program path first) and its
// working folder, which is not used.
void manejar_instancia_unica(const armazon::App& app, const std::vector<std::string>& argumentos,
                             const std::string& carpeta);

// The link schemes of the deep-link settings, in lower case.
[[nodiscard]] std::vector<std::string> esquemas_de_enlace(const armazon::App& app);

}  // namespace tirk
