#pragma once

// The panel's rules that need neither the shell nor the state: where it goes, which row it
// opens on, when a request hides it instead, which shortcut texts are accepted, how long an
// idle panel is kept, and what identifies the rows of a jump list.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acceso/estado_acceso.hpp"
#include "plataforma/armazon/tipos.hpp"

namespace tirk::acceso {

inline constexpr double kAnchoPanel = 360;
inline constexpr double kAltoPanel = 560;

// Where the panel goes and how big it is, in logical pixels; `pista_bandeja` says that no tray
// icon outside the work area guided it.
struct Colocacion {
    double x = 0;
    double y = 0;
    double ancho = 0;
    double alto = 0;
    bool pista_bandeja = false;
};

// The middle of the tray icon's rectangle, when the shell gave one that can guide the panel.
[[nodiscard]] std::optional<armazon::PosicionLogica> centro_del_icono(
    const std::optional<armazon::RectanguloLogico>& icono);

// `monitor`: the one the panel goes on (its work area in physical pixels and its scale).
// `pedido`: the saved size, else the default. `icono`: the tray icon's rectangle when the shell
// gives one.
[[nodiscard]] Colocacion colocar_panel(const armazon::Monitor& monitor,
                                       const std::optional<armazon::RectanguloLogico>& icono,
                                       armazon::TamanoLogico pedido);

// The row an opening without an id shows: the most active urgent row, or the most active of
// all when none is urgent; ties go to the earlier row.
[[nodiscard]] std::optional<std::string> fila_por_defecto(const std::vector<Item>& filas);

// Whether a request hides a visible panel instead of opening it.
[[nodiscard]] bool es_alternancia(MotivoApertura motivo, bool hay_id, bool con_archivos,
                                  const std::optional<std::string>& destino,
                                  const std::optional<std::string>& previo);

[[nodiscard]] std::string_view etiqueta_motivo(MotivoApertura motivo);

// The canonical text of an accepted shortcut, or the refusal: "tecla", "sin_modificador",
// "reservado". A text longer than `kTopeAtajo` bytes is refused as "tecla": the key's leading
// zeros would otherwise let a page store a text of any length in the settings file.
inline constexpr std::size_t kTopeAtajo = 64;
[[nodiscard]] std::expected<std::string, std::string_view> comprobar_atajo(std::string_view texto);

// The idle minutes a value of TIRK_PANEL_LIBERAR_MIN gives: 1 to 240, else 10.
inline constexpr std::uint64_t kMinutosLiberarPorDefecto = 10;
[[nodiscard]] std::uint64_t leer_minutos_liberar(const std::optional<std::string>& valor);

// Stands for the rows of a jump list: different (id, nombre) sequences give different texts.
[[nodiscard]] std::string clave_lista_saltos(const std::vector<Item>& filas);

}  // namespace tirk::acceso
