#pragma once

// Start at login: the back end that fits the installation (the Run value the start-at-login
// plug-in keeps, or a store package's startup task), the state the program shares with the
// tray's check item, and the two page commands that read and switch it.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "comun/bloqueo.hpp"
#include "comun/json.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/menu.hpp"

namespace tirk {

inline constexpr std::string_view kObjetivoAlIniciar = "tirk_lib::al_iniciar";
// The package's startup task.
inline constexpr std::string_view kIdTareaInicio = "TirkAlIniciar";
// The system's page of start-up apps.
inline constexpr std::string_view kAjustesInicio = "ms-settings:startupapps";

enum class EstadoAlIniciar : std::uint8_t {
    desactivado = 0,
    activado = 1,
    desactivado_por_persona = 2,
    bloqueado_por_politica = 3,
    activado_por_politica = 4,
    requiere_aprobacion = 5,
};
[[nodiscard]] std::string_view texto_estado(EstadoAlIniciar estado);
[[nodiscard]] constexpr bool marcado(EstadoAlIniciar e) {
    return e == EstadoAlIniciar::activado || e == EstadoAlIniciar::activado_por_politica;
}
// The states a policy sets: the user cannot switch them.
[[nodiscard]] constexpr bool por_politica(EstadoAlIniciar e) {
    return e == EstadoAlIniciar::bloqueado_por_politica ||
           e == EstadoAlIniciar::activado_por_politica;
}

enum class MecanismoInicio : std::uint8_t {
    tarea_msix = 0,
    plugin_registro = 1,
    launch_agent = 2,
    app_service = 3,
};
[[nodiscard]] std::string_view texto_mecanismo(MecanismoInicio mecanismo);

using ResEstado = std::expected<EstadoAlIniciar, std::string>;

// One back end. Every operation asks the system afresh and blocks until it answers; any thread
// may call. Errors are the system's or the plug-in's texts, logged by the callers.
class MecanismoAlIniciar {
  public:
    virtual ~MecanismoAlIniciar() = default;
    [[nodiscard]] virtual ResEstado estado() const = 0;
    [[nodiscard]] virtual ResEstado activar() const = 0;
    [[nodiscard]] virtual ResEstado desactivar() const = 0;
    // Opens the system's page of start-up apps, the same for every back end.
    [[nodiscard]] armazon::Hecho abrir_ajustes() const;
    [[nodiscard]] virtual MecanismoInicio mecanismo() const = 0;

  protected:
    explicit MecanismoAlIniciar(const armazon::App& app) : app_(app) {}
    // The application; a fatal error once it has ended, as nobody can ask then.
    [[nodiscard]] armazon::App app() const;

  private:
    armazon::AppDebil app_;
};

// The Run value of the current user, its approval entry and the policy, read from the
// registry; the start-at-login plug-in writes and removes the entry.
class MecanismoRegistro final : public MecanismoAlIniciar {
  public:
    explicit MecanismoRegistro(const armazon::App& app) : MecanismoAlIniciar(app) {}
    [[nodiscard]] ResEstado estado() const override;
    [[nodiscard]] ResEstado activar() const override;
    [[nodiscard]] ResEstado desactivar() const override;
    [[nodiscard]] MecanismoInicio mecanismo() const override {
        return MecanismoInicio::plugin_registro;
    }
};

// The store package's startup task.
class MecanismoTarea final : public MecanismoAlIniciar {
  public:
    explicit MecanismoTarea(const armazon::App& app) : MecanismoAlIniciar(app) {}
    [[nodiscard]] ResEstado estado() const override;
    [[nodiscard]] ResEstado activar() const override;
    [[nodiscard]] ResEstado desactivar() const override;
    [[nodiscard]] MecanismoInicio mecanismo() const override { return MecanismoInicio::tarea_msix; }
};

// The state a store package's task reports, as the program names it.
[[nodiscard]] EstadoAlIniciar estado_de_tarea(std::int32_t estado);

// The task back end inside a store package, the registry back end otherwise.
[[nodiscard]] std::unique_ptr<MecanismoAlIniciar> elegir_mecanismo_al_iniciar(
    const armazon::App& app);

struct DatosCompartido {
    std::optional<armazon::ElementoMenu> elemento_bandeja;  // the tray's "al_iniciar"
    std::uint8_t idioma = 0;
};

// The shared state of start at login. The back end is set once and read without the lock.
struct Compartido {
    static constexpr std::string_view kNombreEstado = "tirk_lib::al_iniciar::Compartido";

    Compartido(std::unique_ptr<MecanismoAlIniciar> mecanismo, std::uint8_t idioma);

    std::shared_ptr<const MecanismoAlIniciar> mecanismo;
    Bloqueo<DatosCompartido> datos;
};

// Setup: chooses the back end and registers `Compartido` with no tray item yet.
void preparar_al_iniciar(const armazon::App& app, std::uint8_t idioma);

// The check item's label: the base text, and for states 2 to 5 " — " and a hint.
[[nodiscard]] std::string marca_al_iniciar(std::uint8_t idioma, EstadoAlIniciar estado);

// {"disponible": true, "estado", "mecanismo"}.
[[nodiscard]] json::Valor estado_al_iniciar_json(MecanismoInicio mecanismo, EstadoAlIniciar estado);

// Shows a state on the tray's check item (asked from the back end when none is given). Never
// waits for the main thread while it holds the lock, so a refresh on the blocking pool and
// one on the main thread never wait for each other.
void refrescar_marca_al_iniciar(Compartido& compartido, std::optional<EstadoAlIniciar> estado);

// The switch of "tirk_al_iniciar_pulsar": with a wish, acts only when the state differs from
// it; without one, toggles. States the user or a policy controls are never switched: the
// settings page opens, or nothing happens. Answers the answer object or the page's error code.
[[nodiscard]] std::expected<json::Valor, std::string> cambiar_al_iniciar(
    const armazon::App& app, std::optional<bool> quiere);

// "tirk_al_iniciar_estado" and "tirk_al_iniciar_pulsar".
armazon::Hecho registrar_comandos_al_iniciar(const armazon::App& app);

}  // namespace tirk
