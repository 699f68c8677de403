#include "comandos/guardia_ventana.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"

namespace tirk {

namespace {

using error_pagina::kComandoDesconocido;
using error_pagina::kNoEsElPanel;
using error_pagina::kNoEsElVisor;
using error_pagina::kVentanaNoValida;

enum Tipo : std::uint8_t {
    kNinguno = 0,
    kPanel = 1,
    kVisor = 2,
    kPrincipalOSecundaria = 4,
    kCualquiera = 0xFF,
};

struct Fila {
    std::string_view comando;
    std::uint8_t permitidas;
    std::string_view rechazo;
};

// In byte order of the names, for the search.
constexpr std::array<Fila, 18> kTabla = {{
    {"tirk_acceso_abrir", kPanel, kNoEsElPanel},
    {"tirk_acceso_ajustes", kPanel | kPrincipalOSecundaria, kVentanaNoValida},
    {"tirk_acceso_archivo", kPanel, kNoEsElPanel},
    {"tirk_acceso_expandir", kPanel, kNoEsElPanel},
    {"tirk_acceso_fijar", kPanel, kNoEsElPanel},
    {"tirk_acceso_lista", kPanel, kNoEsElPanel},
    {"tirk_acceso_panel", kPanel, kNoEsElPanel},
    {"tirk_acceso_reordenar", kPanel, kNoEsElPanel},
    {"tirk_arrastre", kPanel | kVisor, kVentanaNoValida},
    {"tirk_arrastre_bytes", kPanel | kVisor, kVentanaNoValida},
    {"tirk_compartir", kPanel, kNoEsElPanel},
    {"tirk_guardar_como", kPanel, kNoEsElPanel},
    {"tirk_menu_cerrar", kPanel, kNoEsElPanel},
    {"tirk_menu_mensaje", kPanel, kNoEsElPanel},
    {"tirk_mostrar_en_finder", kPanel, kNoEsElPanel},
    {"tirk_vidrio_estado", kCualquiera, {}},
    {"tirk_visor_abrir", kPanel, kNoEsElPanel},
    {"tirk_visor_cerrar", kVisor, kNoEsElVisor},
}};

consteval bool ordenada() {
    for (std::size_t i = 1; i < kTabla.size(); ++i) {
        if (!(kTabla[i - 1].comando < kTabla[i].comando)) return false;
    }
    return true;
}
static_assert(ordenada());

std::uint8_t tipo_de(std::string_view rotulo) noexcept {
    if (rotulo == etiqueta::kPanel) return kPanel;
    if (rotulo == etiqueta::kVisor) return kVisor;
    if (rotulo == etiqueta::kPrincipal || rotulo == etiqueta::kSecundaria) {
        return kPrincipalOSecundaria;
    }
    return kNinguno;
}

}  // namespace

std::optional<std::string_view> comprobar_ventana_del_comando(std::string_view comando,
                                                              std::string_view etiqueta) noexcept {
    const auto it =
        std::lower_bound(kTabla.begin(), kTabla.end(), comando,
                         [](const Fila& f, std::string_view c) { return f.comando < c; });
    if (it == kTabla.end() || it->comando != comando) return kComandoDesconocido;
    if (it->permitidas == kCualquiera) return std::nullopt;
    if ((it->permitidas & tipo_de(etiqueta)) != 0) return std::nullopt;
    return it->rechazo;
}

}  // namespace tirk
