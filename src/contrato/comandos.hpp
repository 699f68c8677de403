#pragma once

// The page commands, each described once: its name (what the page calls, and what the
// permission manifest allows and denies), how the dispatcher runs its body, which windows its
// guard lets run it and which pages are granted it. The body is not here: the subsystem that owns
// the work registers it under an `IdComando`, a name the compiler has found in this table.
//
// A new command is one row here, in byte order of the names, and one body registered by its
// subsystem (comandos/comandos.hpp).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string_view>

#include "contrato/errores.hpp"

namespace tirk {

// In place inside the dispatcher's call, or as a task of the async runtime.
enum class ModoComando : std::uint8_t { Sincrono, Asincrono };

// The kinds of window a guard tells apart, one bit each. `kCualquiera` lets every label pass,
// also one of no kind.
namespace ventanas {
inline constexpr std::uint8_t kNinguna = 0;
inline constexpr std::uint8_t kPanel = 1;
inline constexpr std::uint8_t kVisor = 2;
inline constexpr std::uint8_t kPrincipalOSecundaria = 4;
inline constexpr std::uint8_t kCualquiera = 0xFF;
}  // namespace ventanas

// A command's window rule, as `comprobar_ventana_del_comando` applies it: the windows that may
// run it, and the code that refuses the others.
struct ReglaVentana {
    std::uint8_t admitidas;
    std::string_view rechazo;
};

namespace regla {
// The guard does not know the command: every window is refused as for a name outside the table.
inline constexpr ReglaVentana kSinGuardia{ventanas::kNinguna, error_pagina::kComandoDesconocido};
inline constexpr ReglaVentana kSoloPanel{ventanas::kPanel, error_pagina::kNoEsElPanel};
inline constexpr ReglaVentana kSoloVisor{ventanas::kVisor, error_pagina::kNoEsElVisor};
inline constexpr ReglaVentana kPanelOVisor{ventanas::kPanel | ventanas::kVisor,
                                           error_pagina::kVentanaNoValida};
inline constexpr ReglaVentana kPanelOPrincipal{ventanas::kPanel | ventanas::kPrincipalOSecundaria,
                                               error_pagina::kVentanaNoValida};
inline constexpr ReglaVentana kCualquiera{ventanas::kCualquiera, {}};
}  // namespace regla

// The pages that may call a command at all, one bit each: the capabilities of
// contexto/capacidades.cpp grant it to them. The window rule above may narrow it further.
namespace familia {
// The service's web application in the main, secondary and room windows.
inline constexpr std::uint8_t kWeb = 1;
inline constexpr std::uint8_t kPanel = 2;  // the quick-access panel
inline constexpr std::uint8_t kVisor = 4;  // the viewer
// The incoming-call window's local page.
inline constexpr std::uint8_t kLlamada = 8;
// The main window's local start page.
inline constexpr std::uint8_t kInicio = 16;
}  // namespace familia

struct Comando {
    std::string_view nombre;
    ModoComando modo;
    ReglaVentana regla;
    std::uint8_t familias;
};

inline constexpr std::size_t kTotalComandos = 79;

// In byte order of the names: the dispatcher and the guard search it.
inline constexpr std::array<Comando, kTotalComandos> kTablaComandos = {{
    {"salida_audio", ModoComando::Asincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_abrir_fuera", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_acceso_abrir", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_acceso_abrir_en_tirk", ModoComando::Sincrono, regla::kSinGuardia,
     familia::kWeb | familia::kPanel},
    {"tirk_acceso_ajustes", ModoComando::Sincrono, regla::kPanelOPrincipal,
     familia::kWeb | familia::kPanel},
    {"tirk_acceso_archivo", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_acceso_aviso", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_acceso_encoger", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_acceso_expandir", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_acceso_fijar", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_acceso_lista", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_acceso_panel", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_acceso_rapido", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_acceso_reordenar", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_acceso_soltar_fin", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_acceso_soltar_nota", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_acceso_soltar_resultados", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_acceso_todo_resultado", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_acceso_trozo", ModoComando::Asincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_al_iniciar_estado", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_al_iniciar_pulsar", ModoComando::Asincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_arrastre", ModoComando::Sincrono, regla::kPanelOVisor,
     familia::kPanel | familia::kVisor},
    {"tirk_arrastre_bytes", ModoComando::Sincrono, regla::kPanelOVisor,
     familia::kPanel | familia::kVisor},
    {"tirk_aviso_accion_estado", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_aviso_acciones_listas", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_avisos_retirar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_avisos_textos", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_barra_archivo", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_barra_avatar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_barra_copiar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_barra_estado", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_barra_modelo", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_barra_soltados", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_canal_distribucion", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_carga_cubrir", ModoComando::Asincrono, regla::kSinGuardia, familia::kInicio},
    {"tirk_carga_pintada", ModoComando::Sincrono, regla::kSinGuardia,
     familia::kWeb | familia::kInicio},
    {"tirk_compartir", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_descarga_abrir", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_descarga_cancelar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_descarga_iniciar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_descarga_mostrar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_descarga_quitar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_descarga_reintentar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_descargas_limpiar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_descargas_lista", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_globos", ModoComando::Asincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_guardar_como", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_icloud_abrir", ModoComando::Asincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_icloud_estado", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_icloud_guardar", ModoComando::Asincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_latido", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_llamada_mensaje", ModoComando::Sincrono, regla::kSinGuardia, familia::kLlamada},
    {"tirk_llamada_ventana", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_menu_admin", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_menu_cerrar", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_menu_mensaje", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_mostrar_en_finder", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_no_leidos", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_notificar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_pantalla_grabar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_permiso_notificaciones", ModoComando::Asincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_recargar", ModoComando::Asincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_reiniciar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_sala_mensaje", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_sala_ventana", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_selector_disponible", ModoComando::Asincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_sesion_activa", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_subidas_estado", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_tema", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_transparencia_reducida", ModoComando::Sincrono, regla::kSinGuardia,
     familia::kWeb | familia::kPanel | familia::kVisor},
    {"tirk_ventana", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_ventana_sistema", ModoComando::Asincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_ventana_sistema_cerrar", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_version", ModoComando::Sincrono, regla::kSinGuardia,
     familia::kWeb | familia::kPanel | familia::kVisor},
    {"tirk_vidrio", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
    {"tirk_vidrio_estado", ModoComando::Sincrono, regla::kCualquiera,
     familia::kWeb | familia::kPanel},
    {"tirk_visor_abrir", ModoComando::Sincrono, regla::kSoloPanel, familia::kPanel},
    {"tirk_visor_cerrar", ModoComando::Sincrono, regla::kSoloVisor, familia::kVisor},
    {"tirk_web_lista", ModoComando::Sincrono, regla::kSinGuardia, familia::kWeb},
}};

// No name is shorter or longer; the lookup refuses those at once.
inline constexpr std::size_t kLargoMinimoComando = 9;
inline constexpr std::size_t kLargoMaximoComando = 29;

static_assert(
    [] {
        for (std::size_t i = 0; i < kTablaComandos.size(); ++i) {
            const auto n = kTablaComandos[i].nombre;
            if (n.size() < kLargoMinimoComando || n.size() > kLargoMaximoComando) return false;
            if (i > 0 && !(kTablaComandos[i - 1].nombre < n)) return false;
        }
        return true;
    }(),
    "the command names must be sorted, unique and 9 to 29 bytes");

// The kinds of window the pages of these families are shown in. The service's pages also open
// in the room windows, and the call page in its own window: windows of no kind, which a guarded
// rule never admits.
[[nodiscard]] constexpr std::uint8_t ventanas_de_familias(std::uint8_t familias) noexcept {
    std::uint8_t r = ventanas::kNinguna;
    if ((familias & (familia::kWeb | familia::kInicio)) != 0) r |= ventanas::kPrincipalOSecundaria;
    if ((familias & familia::kPanel) != 0) r |= ventanas::kPanel;
    if ((familias & familia::kVisor) != 0) r |= ventanas::kVisor;
    return r;
}

// Whether a row's two columns agree: a guarded command admits each window kind its pages are
// granted in and no other, so that neither column grants what the other always refuses.
[[nodiscard]] constexpr bool regla_concuerda_con_familias(const Comando& c) noexcept {
    const auto admitidas = c.regla.admitidas;
    if (admitidas == ventanas::kNinguna || admitidas == ventanas::kCualquiera) return true;
    return admitidas == ventanas_de_familias(c.familias) && (c.familias & familia::kLlamada) == 0;
}

static_assert(std::ranges::all_of(kTablaComandos, regla_concuerda_con_familias),
              "a guarded command's window rule must admit exactly the windows of the families "
              "it grants");

// The names alone, in the table's order.
[[nodiscard]] constexpr auto nombres_comandos() noexcept {
    return std::views::transform(kTablaComandos, &Comando::nombre);
}

// The row of a name: only the whole name, byte for byte.
[[nodiscard]] constexpr std::optional<std::size_t> buscar_comando(
    std::string_view nombre) noexcept {
    if (nombre.size() < kLargoMinimoComando || nombre.size() > kLargoMaximoComando) {
        return std::nullopt;
    }
    const auto it =
        std::lower_bound(kTablaComandos.begin(), kTablaComandos.end(), nombre,
                         [](const Comando& c, std::string_view n) { return c.nombre < n; });
    if (it == kTablaComandos.end() || it->nombre != nombre) return std::nullopt;
    return static_cast<std::size_t>(it - kTablaComandos.begin());
}

// A command named in code. It is built only while compiling, from a name of the table: a name
// that is not there (a typo, a command never added) does not compile.
class IdComando {
  public:
    // Implicit, so that a call site names the command by its literal.
    consteval IdComando(const char* nombre) : IdComando(std::string_view(nombre)) {}
    consteval IdComando(std::string_view nombre) : indice_(indice_de(nombre)) {}

    [[nodiscard]] constexpr std::size_t indice() const noexcept { return indice_; }
    [[nodiscard]] constexpr const Comando& fila() const noexcept { return kTablaComandos[indice_]; }
    [[nodiscard]] constexpr std::string_view nombre() const noexcept { return fila().nombre; }

  private:
    static consteval std::size_t indice_de(std::string_view nombre) {
        const auto indice = buscar_comando(nombre);
        // Reached while compiling, the throw is what refuses the name.
        if (!indice) throw "no hay comando con ese nombre en kTablaComandos";
        return *indice;
    }

    std::size_t indice_;
};

}  // namespace tirk
