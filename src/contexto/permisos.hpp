#pragma once

// The program's own permission manifest: for every page command one permission that allows
// it and one that denies it, and nothing else. A command that no capability allows cannot
// be invoked from any page.

#include <array>
#include <string>
#include <string_view>

#include "plataforma/armazon/acceso.hpp"

namespace tirk::contexto {

// The page commands, in byte order.
inline constexpr std::array<std::string_view, 79> kComandosPagina = {
    "salida_audio",
    "tirk_abrir_fuera",
    "tirk_acceso_abrir",
    "tirk_acceso_abrir_en_tirk",
    "tirk_acceso_ajustes",
    "tirk_acceso_archivo",
    "tirk_acceso_aviso",
    "tirk_acceso_encoger",
    "tirk_acceso_expandir",
    "tirk_acceso_fijar",
    "tirk_acceso_lista",
    "tirk_acceso_panel",
    "tirk_acceso_rapido",
    "tirk_acceso_reordenar",
    "tirk_acceso_soltar_fin",
    "tirk_acceso_soltar_nota",
    "tirk_acceso_soltar_resultados",
    "tirk_acceso_todo_resultado",
    "tirk_acceso_trozo",
    "tirk_al_iniciar_estado",
    "tirk_al_iniciar_pulsar",
    "tirk_arrastre",
    "tirk_arrastre_bytes",
    "tirk_aviso_accion_estado",
    "tirk_aviso_acciones_listas",
    "tirk_avisos_retirar",
    "tirk_avisos_textos",
    "tirk_barra_archivo",
    "tirk_barra_avatar",
    "tirk_barra_copiar",
    "tirk_barra_estado",
    "tirk_barra_modelo",
    "tirk_barra_soltados",
    "tirk_canal_distribucion",
    "tirk_carga_cubrir",
    "tirk_carga_pintada",
    "tirk_compartir",
    "tirk_descarga_abrir",
    "tirk_descarga_cancelar",
    "tirk_descarga_iniciar",
    "tirk_descarga_mostrar",
    "tirk_descarga_quitar",
    "tirk_descarga_reintentar",
    "tirk_descargas_limpiar",
    "tirk_descargas_lista",
    "tirk_globos",
    "tirk_guardar_como",
    "tirk_icloud_abrir",
    "tirk_icloud_estado",
    "tirk_icloud_guardar",
    "tirk_latido",
    "tirk_llamada_mensaje",
    "tirk_llamada_ventana",
    "tirk_menu_admin",
    "tirk_menu_cerrar",
    "tirk_menu_mensaje",
    "tirk_mostrar_en_finder",
    "tirk_no_leidos",
    "tirk_notificar",
    "tirk_pantalla_grabar",
    "tirk_permiso_notificaciones",
    "tirk_recargar",
    "tirk_reiniciar",
    "tirk_sala_mensaje",
    "tirk_sala_ventana",
    "tirk_selector_disponible",
    "tirk_sesion_activa",
    "tirk_subidas_estado",
    "tirk_tema",
    "tirk_transparencia_reducida",
    "tirk_ventana",
    "tirk_ventana_sistema",
    "tirk_ventana_sistema_cerrar",
    "tirk_version",
    "tirk_vidrio",
    "tirk_vidrio_estado",
    "tirk_visor_abrir",
    "tirk_visor_cerrar",
    "tirk_web_lista",
};

// "allow-" / "deny-" followed by the command with every "_" turned into "-".
[[nodiscard]] std::string permiso_permitir(std::string_view comando);
[[nodiscard]] std::string permiso_denegar(std::string_view comando);

// The manifest "__app-acl__": 158 permissions, no sets, no default set.
[[nodiscard]] armazon::Manifiesto tabla_permisos();

}  // namespace tirk::contexto
