#pragma once

// Small value types shared by every interface of the shell. Nothing here knows about a back
// end: the same values travel to the headless back end of the tests and to the real one.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirk::armazon {

using Json = nlohmann::json;
// A JSON value whose objects keep their keys in the order they were added, for answers whose
// key order the page contract fixes.
using JsonOrdenado = nlohmann::ordered_json;

// Log targets under which a back end writes about its windows (the toolkit's messages) and its
// web views (the web engine's, the local origin's): their own noise, which crash reporting
// keeps out of its remote reports.
inline constexpr std::string_view kObjetivoVentana = "tirk_shell::ventana";
inline constexpr std::string_view kObjetivoVistaWeb = "tirk_shell::webview";

// A shell operation either succeeds or fails with a display text; the text often reaches the
// page unchanged, so it is always a whole sentence of its own.
using Hecho = std::expected<void, std::string>;
template <class T>
using Res = std::expected<T, std::string>;

// Identity of one window for the life of the process. A label can be used again after its
// window is gone; an id never is, so a handle kept across a recreation never reaches the new
// window by mistake.
using IdVentana = std::uint64_t;
using IdBandeja = std::uint64_t;

// Physical pixels are the screen's; logical pixels are physical divided by the scale factor of
// the window's monitor.
struct PosicionFisica {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PosicionFisica&, const PosicionFisica&) = default;
};
struct TamanoFisico {
    std::uint32_t ancho = 0;
    std::uint32_t alto = 0;
    friend bool operator==(const TamanoFisico&, const TamanoFisico&) = default;
};
struct PosicionLogica {
    double x = 0;
    double y = 0;
    friend bool operator==(const PosicionLogica&, const PosicionLogica&) = default;
};
struct TamanoLogico {
    double ancho = 0;
    double alto = 0;
    friend bool operator==(const TamanoLogico&, const TamanoLogico&) = default;
};

// A rectangle in logical pixels: the unit desktops use to say where something is drawn (a
// status-notifier host's click point, a system tray's icon), and the one windows are placed in.
struct RectanguloLogico {
    double x = 0;
    double y = 0;
    double ancho = 0;
    double alto = 0;
    friend bool operator==(const RectanguloLogico&, const RectanguloLogico&) = default;
};

struct Monitor {
    std::optional<std::string> nombre;
    PosicionFisica posicion;          // top-left corner of the whole monitor
    TamanoFisico tamano;              // the whole monitor
    PosicionFisica posicion_trabajo;  // the work area: the monitor less panels and task bars
    TamanoFisico tamano_trabajo;
    double escala = 1.0;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

struct ColorRgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    friend bool operator==(const ColorRgba&, const ColorRgba&) = default;
};

enum class Tema { Claro, Oscuro };

// An image as straight (not premultiplied) RGBA rows, top row first.
struct Imagen {
    std::uint32_t ancho = 0;
    std::uint32_t alto = 0;
    std::vector<std::uint8_t> rgba;  // ancho * alto * 4 bytes
    friend bool operator==(const Imagen&, const Imagen&) = default;
};

}  // namespace tirk::armazon
