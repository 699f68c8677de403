#pragma once

// Plug-ins of the shell. Each is initialised when the application is built, in the order it
// was registered, and sees every run event before the program's run-event handler. What the
// program calls on a plug-in is the abstract class below; each back end gives the objects
// through its `FabricaComplementos`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/armazon/tipos.hpp"

namespace tirk::armazon {

class App;
class Ventana;
class EventoEjecucion;

class Complemento {
  public:
    virtual ~Complemento() = default;
    [[nodiscard]] virtual std::string_view nombre() const = 0;
    // When the application is built (or when added later). An error stops the build.
    virtual Hecho iniciar(App& /*app*/) { return {}; }
    // Every run event, before the program's handler.
    virtual void al_evento(App& /*app*/, const EventoEjecucion& /*evento*/) {}
    // Every window right after it is built (the window-state plug-in restores it here).
    virtual void al_crear_ventana(Ventana& /*ventana*/) {}
};

// ---- Single instance ---------------------------------------------------------------------
// A second launch hands its arguments (program path first) and working folder to the first
// instance, lets it take the foreground, and ends with exit code 0 before any window exists.
using AlSegundaInstancia =
    std::function<void(App&, std::vector<std::string> argumentos, std::string carpeta)>;
class InstanciaUnica : public Complemento {
  public:
    [[nodiscard]] std::string_view nombre() const override { return "single-instance"; }
};

// ---- Deep links --------------------------------------------------------------------------
// Schemes come from the configuration: {"deep-link": {"desktop": {"schemes": ["tirk"]}}}.
using AlAbrirEnlaces = std::function<void(std::vector<std::string> direcciones)>;
class EnlacesProfundos : public Complemento {
  public:
    [[nodiscard]] std::string_view nombre() const override { return "deep-link"; }
    // The links the process was started with; none when there were none.
    [[nodiscard]] virtual Res<std::optional<std::vector<std::string>>> actuales() = 0;
    // Links that reach the running process later.
    virtual void al_abrir(AlAbrirEnlaces manejador) = 0;
    // Makes these the current links and hands them to every handler: how a second launch's
    // link, taken over by the single-instance callback, reaches the program.
    virtual void abrir(std::vector<std::string> enlaces) = 0;
};

// What both back ends keep for deep links: the current links and the handlers. A back end sets
// the start links its own way and plays the links that reach the running process.
class EnlacesProfundosBase : public EnlacesProfundos {
  public:
    [[nodiscard]] Res<std::optional<std::vector<std::string>>> actuales() final;
    void al_abrir(AlAbrirEnlaces manejador) final;
    void abrir(std::vector<std::string> enlaces) final;

  protected:
    void fijar_actuales(Res<std::optional<std::vector<std::string>>> actuales);
    // Hands links to every handler without making them current.
    void entregar(const std::vector<std::string>& enlaces);
    [[nodiscard]] std::size_t manejadores() const;

  private:
    mutable std::mutex mutex_;
    Res<std::optional<std::vector<std::string>>> actuales_ =
        std::optional<std::vector<std::string>>{};
    std::vector<AlAbrirEnlaces> manejadores_;
};

// ---- Start at login ----------------------------------------------------------------------
class AlIniciarSesion : public Complemento {
  public:
    [[nodiscard]] std::string_view nombre() const override { return "autostart"; }
    virtual Hecho activar() = 0;
    virtual Hecho desactivar() = 0;
    [[nodiscard]] virtual Res<bool> activo() = 0;
    // Runs `manejador` on the main thread whenever the entry changes outside the program (the
    // desktop's own settings). Called on the main thread; where the system does not say,
    // nothing happens.
    virtual void al_cambiar(std::function<void()> /*manejador*/) {}
};

// ---- Opener --------------------------------------------------------------------------------
class Abridor : public Complemento {
  public:
    [[nodiscard]] std::string_view nombre() const override { return "opener"; }
    // An address with the system's handler for its scheme, or with the program named.
    virtual Hecho abrir_direccion(const std::string& direccion,
                                  const std::optional<std::string>& programa = {}) = 0;
    virtual Hecho abrir_ruta(const std::string& ruta) = 0;
    // Shows the file selected in the file manager.
    // Asks the file manager without waiting for it: `al_terminar` gets the outcome later, on
    // the main thread (at once when nothing had to be asked).
    virtual void mostrar_ruta(const std::filesystem::path& ruta,
                              std::function<void(Hecho)> al_terminar) = 0;
};

// ---- Updater -------------------------------------------------------------------------------
// Settings come from the configuration: {"updater": {"endpoints": [...], "pubkey": "..."}}.
struct Actualizacion {
    std::string version;
    std::string direccion_descarga;
    std::string firma;
    std::optional<std::string> notas;
};
using AlTrozoDescargado =
    std::function<void(std::size_t longitud, std::optional<std::uint64_t> total)>;
class Actualizador : public Complemento {
  public:
    [[nodiscard]] std::string_view nombre() const override { return "updater"; }
    // Replaces the endpoints of the configuration; a non-https one is an error.
    virtual Hecho fijar_puntos(std::vector<std::string> direcciones) = 0;
    [[nodiscard]] virtual Res<std::optional<Actualizacion>> buscar() = 0;
    // Downloads, checks the signature against the configuration's key, and installs.
    virtual Hecho descargar_e_instalar(const Actualizacion& actualizacion,
                                       AlTrozoDescargado al_trozo,
                                       std::function<void()> al_terminar) = 0;
    // Whether an update could be put in place here at all; asked before anything is fetched.
    [[nodiscard]] virtual Hecho instalable() const { return {}; }
    // The exit clean-up's word: an attempt in progress stops at its next progress call, and
    // none starts after it.
    virtual void cerrar() {}
    [[nodiscard]] virtual bool cerrando() const { return false; }
};

// ---- Global shortcuts ----------------------------------------------------------------------
struct Atajo {
    bool control = false;
    bool alt = false;
    bool mayusculas = false;
    bool super = false;
    std::string tecla;  // canonical key name
    std::string texto;  // as given
    friend bool operator==(const Atajo& a, const Atajo& b) {
        return a.control == b.control && a.alt == b.alt && a.mayusculas == b.mayusculas &&
               a.super == b.super && a.tecla == b.tecla;
    }
};
enum class EstadoAtajo { Pulsado, Soltado };
// A shortcut text ("Control+Alt+Z": modifiers Control, Alt, Shift, Super, then a letter, a
// digit, "Space" or "F1" to "F24", leading zeros allowed) with its key in GTK's names ("z",
// "space", "F1").
[[nodiscard]] Res<Atajo> analizar_atajo_gtk(std::string_view texto);
// The GTK accelerator of such a shortcut: "<Control><Alt>z".
[[nodiscard]] std::string acelerador_gtk(const Atajo& atajo);
using AlAtajo = std::function<void(App&, const Atajo&, EstadoAtajo)>;
class AtajosGlobales : public Complemento {
  public:
    [[nodiscard]] std::string_view nombre() const override { return "global-shortcut"; }
    [[nodiscard]] virtual Res<Atajo> analizar(std::string_view texto) const = 0;
    // Both run on the main thread; a caller elsewhere waits.
    virtual Hecho registrar(const Atajo& atajo) = 0;
    virtual Hecho desregistrar(const Atajo& atajo) = 0;
};

// ---- Window state ------------------------------------------------------------------------
// Properties tracked in the file, as flags.
enum BanderaEstadoVentana : std::uint32_t {
    kEstadoTamano = 1,
    kEstadoPosicion = 2,
    kEstadoMaximizada = 4,
    kEstadoVisible = 8,
    kEstadoDecoraciones = 16,
    kEstadoPantallaCompleta = 32,
};
struct AjustesEstadoVentanas {
    std::string archivo = ".window-state.json";  // in the application data folder
    std::uint32_t banderas = kEstadoTamano | kEstadoPosicion | kEstadoMaximizada | kEstadoVisible |
                             kEstadoDecoraciones | kEstadoPantallaCompleta;
    std::vector<std::string> excluidas;
};
class EstadoVentanas : public Complemento {
  public:
    [[nodiscard]] std::string_view nombre() const override { return "window-state"; }
    // Saves every window now (also done at exit).
    virtual Hecho guardar() = 0;
};

// ---- Log ---------------------------------------------------------------------------------
enum class NivelRegistro { Apagado, Error, Aviso, Info, Depuracion, Traza };
struct AjustesRegistro {
    NivelRegistro nivel = NivelRegistro::Info;
    bool salida_estandar = true;
    // "<name>.log" in the application's log folder (created); absent: no file.
    std::optional<std::string> nombre_archivo;
    // Past this size the file is deleted and started again (no rotated copies).
    std::uint64_t tamano_maximo = 40000;
};
class ComplementoRegistro : public Complemento {
  public:
    [[nodiscard]] std::string_view nombre() const override { return "log"; }
};

// What a back end gives the program to register.
class FabricaComplementos {
  public:
    virtual ~FabricaComplementos() = default;
    [[nodiscard]] virtual std::shared_ptr<InstanciaUnica> instancia_unica(
        AlSegundaInstancia manejador) = 0;
    [[nodiscard]] virtual std::shared_ptr<EnlacesProfundos> enlaces_profundos() = 0;
    [[nodiscard]] virtual std::shared_ptr<AlIniciarSesion> al_iniciar_sesion(
        std::vector<std::string> argumentos) = 0;
    [[nodiscard]] virtual std::shared_ptr<Abridor> abridor() = 0;
    [[nodiscard]] virtual std::shared_ptr<Actualizador> actualizador() = 0;
    [[nodiscard]] virtual std::shared_ptr<AtajosGlobales> atajos_globales(AlAtajo manejador) = 0;
    [[nodiscard]] virtual std::shared_ptr<EstadoVentanas> estado_ventanas(
        AjustesEstadoVentanas ajustes) = 0;
    [[nodiscard]] virtual std::shared_ptr<ComplementoRegistro> registro(
        AjustesRegistro ajustes) = 0;
};

}  // namespace tirk::armazon
