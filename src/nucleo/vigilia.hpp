#pragma once

// The activity state: the two facts about the user's presence that the program is told
// (whether the page has a signed-in user, whether the main window is out of sight) and a slot
// for an activity held on the user's behalf, which every report releases. Nothing on this
// platform takes such an activity, so the slot stays empty unless a caller puts one there.

#include <functional>
#include <optional>
#include <string_view>

#include "comun/bloqueo.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

inline constexpr std::string_view kObjetivoVigilia = "tirk_lib::vigilia";

// One fact of a report: yes, no, or keep what is stored.
enum class Hecho3 { no, si, mantener };

// An activity held on the user's behalf; releasing it runs `soltar` once.
struct ActividadRetenida {
    std::function<void()> soltar;
};

struct DatosVigilia {
    bool sesion_activa = false;
    bool ventana_oculta = false;
    std::optional<ActividadRetenida> actividad;
};

struct Vigilia {
    static constexpr std::string_view kNombreEstado = "tirk_lib::vigilia::Vigilia";

    Vigilia() = default;

    Bloqueo<DatosVigilia> datos;
};

// Stores the facts that are not `mantener` and releases a held activity. A poisoned lock is
// logged and changes nothing.
void fijar_actividad(Vigilia& vigilia, Hecho3 sesion, Hecho3 ventana_oculta);

// Whether "principal" is out of sight (hidden, or visible and minimised): `si` or `no`;
// `mantener` when there is no such window or the shell cannot tell.
[[nodiscard]] Hecho3 estado_ventana_principal(const armazon::App& app);

// The exit step: nobody is signed in any more, and a held activity is released. A poisoned
// lock skips it without a word.
void soltar_actividad_al_salir(Vigilia& vigilia);

}  // namespace tirk
