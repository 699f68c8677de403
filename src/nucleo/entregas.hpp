#pragma once

// What the pages of the program's windows hand to the system's handlers (the browser, the mail
// client, the dialer) as they ask to go, or to open a window, outside the service: one address
// for each gesture of the user's, whichever way the page asked, nothing more within it, and
// without any (a server's redirect, a page's own script) only web addresses, few and far apart,
// so that no page can flood the desktop. Every window's navigations and new windows go through
// it (programa/navegacion.cpp).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "comun/bloqueo.hpp"
#include "comun/reloj.hpp"
#include "plataforma/armazon/ventana.hpp"

namespace tirk {

class Entregas {
  public:
    static constexpr std::string_view kNombreEstado = "tirk_lib::Entregas";
    // Without a gesture, a window hands over one address at the most in this while...
    static constexpr std::chrono::milliseconds kPausa{1000};
    // ...and never the one it handed over (either way) within this one.
    static constexpr std::chrono::milliseconds kRepeticion{5000};

    enum class Juicio : std::uint8_t {
        va,
        // The user's input it comes from has handed one over already (or a later one has).
        gastado,
        // Not a web address (mailto:, tel:), and no gesture of the user's behind it.
        sin_gesto,
        // No gesture, and the window handed one over without a gesture a moment ago.
        pronto,
        // No gesture, and the window handed this address over a moment ago.
        repetida,
    };

    // Whether `direccion` goes to the system now, as the page asked with `gesto`; one that goes
    // spends the earliest of its inputs that handed nothing over, and is noted. Any thread.
    [[nodiscard]] Juicio juzgar(const armazon::Gesto& gesto, const std::string& direccion,
                                Instante ahora);

  private:
    struct DeVentana {
        // The window's inputs that handed one over: those up to `suelo`, which no page can still
        // be acting on, count as spent, and those in `gastadas` above it.
        std::uint64_t suelo = 0;
        std::set<std::uint64_t> gastadas;
        std::optional<Instante> sin_gesto;
        std::vector<std::pair<std::string, Instante>> recientes;
    };
    // Kept while the program runs: a window's spent input is not fresh again however late its
    // page asks. Windows are few, and a new one has an id of its own.
    Bloqueo<std::map<armazon::IdVentana, DeVentana>> ventanas_;
};

// The application's record, built on first use.
[[nodiscard]] Entregas& entregas(const armazon::App& app);

}  // namespace tirk
