#pragma once

// The tray icon "tirk": its menu (open, reload, start at login, update, quit), the uploads item
// kept outside it until uploads run, its two handlers, and the page commands that mirror the
// page's state outside the window (the unread badge, the uploads in progress).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comun/bloqueo.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/bandeja.hpp"
#include "plataforma/armazon/menu.hpp"

namespace tirk {

inline constexpr std::string_view kObjetivoBandeja = "tirk_lib::bandeja";
inline constexpr std::string_view kIdBandeja = "tirk";

// The update item, found by the update task, which gives it its text and enables it.
struct ElementoActualizar {
    static constexpr std::string_view kNombreEstado = "tirk_lib::bandeja::ElementoActualizar";
    armazon::ElementoMenu elemento;
};

struct DatosSubidas {
    std::optional<armazon::Menu> menu;
    std::optional<armazon::ElementoMenu> elemento;  // "subidas"
    bool en_menu = false;
};

// The uploads item and the tray menu it goes into, at index 1, while uploads run.
struct EntradaSubidas {
    static constexpr std::string_view kNombreEstado = "tirk_lib::bandeja::EntradaSubidas";

    explicit EntradaSubidas(DatosSubidas d) : datos(std::move(d)) {}

    Bloqueo<DatosSubidas> datos;
};

// Builds the menu and the icon once, on the main thread, after `Compartido` is registered.
// Only a failure of the shell is an error.
armazon::Hecho crear_bandeja(armazon::App& app, std::uint8_t idioma);

// Every menu choice of the application; acts on the tray's ids only.
void manejar_menu_bandeja(armazon::App& app, const armazon::EventoMenu& evento);
// Pointer events on the icon.
void manejar_evento_icono_bandeja(armazon::App& app, const armazon::EventoBandeja& evento);

// "tirk_no_leidos" and "tirk_subidas_estado".
armazon::Hecho registrar_comandos_bandeja(const armazon::App& app);

}  // namespace tirk
