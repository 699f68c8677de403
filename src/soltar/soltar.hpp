#pragma once

// The drop store: its start-up and the page commands that end a batch, deliver it to a
// conversation with a note, and read its files in chunks. Batches enter only from
// "soltados.json" at start-up; afterwards they are only stamped or taken out.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/armazon/app.hpp"
#include "soltar/almacen.hpp"
#include "soltar/errores.hpp"

namespace tirk::soltar {

inline constexpr std::uint64_t kEdadReanudar = 86'400'000;
inline constexpr std::uint64_t kInactividadLote = 1'800'000;
inline constexpr std::uint64_t kTrozoMaximo = 67'108'864;
inline constexpr std::size_t kNotaMaxima = 40'000;

// Registers the drop states (keeping any already there), resumes the stored batches created
// less than 24 h ago, stamped with the start time, and sweeps old batch folders. Never writes
// "soltados.json".
void iniciar_soltar(armazon::App& app);

// ---- Operations on the batch map (its lock held by the caller) --------------------------------

// Takes the token's batch out of the map.
[[nodiscard]] std::optional<Lote> quitar_lote(MapaLotes& lotes, std::string_view token);

// The path and size of item `indice` of the token's batch, stamping the batch's last activity
// with `ahora_ms`. A batch idle kInactividadLote or longer leaves the map and is refused.
struct ElementoHallado {
    std::string ruta;
    std::uint64_t tamano = 0;
};
[[nodiscard]] std::expected<ElementoHallado, ErrorSoltar> buscar_elemento_del_lote(
    MapaLotes& lotes, std::string_view token, std::uint64_t indice, std::uint64_t ahora_ms);

// The paths of a batch's items, in order, leaving out texts, links and items without a path.
[[nodiscard]] std::vector<std::string> rutas_del_lote(const Lote& lote);

// Removes the native notices of a token, keeping the others in order.
void quitar_aviso_nativo(const armazon::App& app, std::string_view token);

// At most min(longitud, tamano - desde) bytes of the file from `desde`: "longitud",
// "fuera_de_rango" or "no_se_pudo_leer" otherwise. Blocking.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ErrorSoltar> leer_trozo_bloqueante(
    const std::string& ruta, std::uint64_t tamano, std::uint64_t desde, std::uint64_t longitud);

// ---- Commands ---------------------------------------------------------------------------------

// What the note delivery needs of the quick-access panel, which comes above it: the program's
// assembly fills it. Both members are required; registration refuses a record that lacks one.
struct ServiciosSoltar {
    // Whether a stored row of the panel's model has this id ("org:canal"), byte for byte; false
    // also when the model's lock is poisoned.
    std::function<bool(const armazon::App&, std::string_view id)> destino_en_panel;
    // Opens the panel on the row with the delivered batch's paths and the note.
    std::function<void(const armazon::App&, const std::string& id, std::vector<std::string> rutas,
                       std::optional<std::string> nota)>
        abrir_panel_con_archivos;
};

// The body of "tirk_acceso_soltar_nota": none on success, else the code to answer.
[[nodiscard]] std::optional<std::string_view> entregar_lote_con_nota(
    const armazon::App& app, std::string_view ventana, const std::string& token,
    const std::string& org, const std::string& canal, std::optional<std::string> nota,
    const ServiciosSoltar& servicios);

// The one JSON argument of a command that serves the main window only, read before the window
// is judged; none once the call has been answered (the shell's argument error, or `rechazo`).
[[nodiscard]] std::optional<armazon::Json> argumento_de_la_principal(armazon::Invocacion& inv,
                                                                     std::string_view clave,
                                                                     std::string_view rechazo);

// "tirk_acceso_soltar_fin", "tirk_acceso_soltar_nota" and "tirk_acceso_trozo", with the
// commands below.
armazon::Hecho registrar_comandos_soltar(const armazon::App& app, ServiciosSoltar servicios);

// "tirk_acceso_aviso": the main page's drop notices; only their tokens are kept.
armazon::Hecho registrar_comando_aviso(const armazon::App& app);
// "tirk_acceso_todo_resultado": the main page's answer to a pending to-do request.
armazon::Hecho registrar_comando_todo_resultado(const armazon::App& app);
// "tirk_pantalla_grabar": checks the recording order, then refuses it ("no_disponible").
armazon::Hecho registrar_comando_pantalla_grabar(const armazon::App& app);
// "tirk_icloud_estado", "tirk_icloud_abrir" and "tirk_icloud_guardar": no picker here.
armazon::Hecho registrar_comandos_icloud(const armazon::App& app);
// "tirk_acceso_soltar_resultados": the main page's search results for drop destinations; of
// each accepted set only the ids of the sendable rows are kept. Puts the store's state when
// none is there yet, so that they are kept from the first results on.
armazon::Hecho registrar_comando_resultados(const armazon::App& app);

}  // namespace tirk::soltar
