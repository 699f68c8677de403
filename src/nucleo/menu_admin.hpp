#pragma once

// Two flags of the native menu bar that the page sets: whether the administration entry is
// shown, and whether the page serves the about entry. Both false at start; the about flag is
// cleared again whenever the main window starts loading another page. A poisoned lock is
// reported by whoever finds it, never repaired.

#include <string_view>
#include <utility>

#include "comun/bloqueo.hpp"

namespace tirk {

struct BanderasMenu {
    bool admin = false;
    bool acerca = false;
    friend bool operator==(const BanderasMenu&, const BanderasMenu&) = default;
};

struct MenuAdmin {
    static constexpr std::string_view kNombreEstado = "tirk_lib::MenuAdmin";

    MenuAdmin() = default;

    Bloqueo<BanderasMenu> banderas;
};

}  // namespace tirk
