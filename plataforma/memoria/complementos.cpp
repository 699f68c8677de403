/*
 * Plays the shell's plug-ins in memory: what the program asks is kept in lists, flags and counters
 * that can be read back, and the outside world's part is played by calling the jugar_ methods. A
 * text given to a fallar method makes the requests that check it fail until it is replaced by
 * none. Where a mutex guards the state, handlers are called only after it is released, so they can
 * call back into the same object. The factory hands out each plug-in and keeps a pointer to the
 * latest of its kind, through which a caller reaches the playing methods.
 */
#include "plataforma/memoria/complementos.hpp"

#include <algorithm>

#include "plataforma/armazon/menu.hpp"
#include "plataforma/armazon/ventana.hpp"

namespace tirk::memoria {

namespace a = armazon;

// ---- Single instance ----------------------------------------------------------------------------

InstanciaUnicaMemoria::InstanciaUnicaMemoria(a::AlSegundaInstancia manejador)
    : manejador_(std::move(manejador)) {}

Hecho InstanciaUnicaMemoria::iniciar(a::App& app) {
    // Only a weak handle is kept, so the plug-in does not hold the app alive; each use has to ask
    // fuerte() for it and cope with getting none.
    app_ = app.debil();
    return {};
}

void InstanciaUnicaMemoria::jugar_segunda_instancia(std::vector<std::string> argumentos,
                                                    std::string carpeta) {
    auto app = app_.fuerte();
    // With the app gone or no handler given, the second launch is dropped silently.
    if (!app || !manejador_) return;
    manejador_(*app, std::move(argumentos), std::move(carpeta));
}

// ---- Start at login
// --------------------------------------------------------------------------------

Hecho AlIniciarSesionMemoria::activar() {
    std::scoped_lock bloqueo(mutex_);
    // Checked before anything changes, so a played failure leaves both the flag and the registry
    // as they were.
    if (fallo_) return std::unexpected(*fallo_);
    // The flag answers activo() only while there is no registry; with one, the registry's value
    // decides, even if the write below is refused.
    activo_ = true;
    if (!registro_) return {};
    auto r = registro_->poner(sistema::Raiz::UsuarioActual, sistema::kClaveRun, nombre_,
                              sistema::ValorRegistro::de_texto("tirk"));
    if (!r) return r;
    // The approval is a block of zeros with its first byte set to the active mark, so
    // kLargoAprobacion must be at least one.
    std::vector<std::uint8_t> aprobacion(sistema::kLargoAprobacion, 0);
    aprobacion[0] = sistema::kAprobacionActiva;
    // The system's plug-in writes the approval only where it may; a refusal is not its error.
    (void)registro_->poner(sistema::Raiz::UsuarioActual, sistema::kClaveAprobacionRun, nombre_,
                           sistema::ValorRegistro::de_bytes(std::move(aprobacion)));
    return {};
}

Hecho AlIniciarSesionMemoria::desactivar() {
    std::scoped_lock bloqueo(mutex_);
    if (fallo_) return std::unexpected(*fallo_);
    activo_ = false;
    // An absent value is not asked to be deleted, so turning off twice, or before ever turning on,
    // succeeds.
    if (!registro_ ||
        !registro_->tamano_valor(sistema::Raiz::UsuarioActual, sistema::kClaveRun, nombre_))
        return {};
    return registro_->borrar_valor(sistema::Raiz::UsuarioActual, sistema::kClaveRun, nombre_);
}

Res<bool> AlIniciarSesionMemoria::activo() {
    std::scoped_lock bloqueo(mutex_);
    if (fallo_) return std::unexpected(*fallo_);
    // Only the presence of the run value counts, not its text nor the approval. If something else
    // deletes it after activar, this gives false although activo_ is still true.
    if (registro_)
        return registro_->tamano_valor(sistema::Raiz::UsuarioActual, sistema::kClaveRun, nombre_)
            .has_value();
    return activo_;
}

void AlIniciarSesionMemoria::al_cambiar(std::function<void()> manejador) {
    std::scoped_lock bloqueo(mutex_);
    al_cambiar_ = std::move(manejador);
}

void AlIniciarSesionMemoria::jugar_cambio() {
    std::function<void()> manejador;
    {
        std::scoped_lock bloqueo(mutex_);
        // Copied under the lock and called outside it, so the handler may call activo() or replace
        // itself through al_cambiar; a replacement is heard from the next change on.
        manejador = al_cambiar_;
    }
    if (manejador) manejador();
}

void AlIniciarSesionMemoria::escribir_en(std::shared_ptr<sistema::Registro> registro,
                                         std::string nombre) {
    std::scoped_lock bloqueo(mutex_);
    // Nothing is carried over: an activar made before this leaves no value in the new registry, so
    // activo() then reports what the registry already holds. A null pointer goes back to the flag.
    registro_ = std::move(registro);
    nombre_ = std::move(nombre);
}

void AlIniciarSesionMemoria::fallar(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_ = std::move(texto);
}

// ---- Opener
// ------------------------------------------------------------------------------------------

Hecho AbridorMemoria::abrir_direccion(const std::string& direccion,
                                      const std::optional<std::string>& /*programa*/) {
    // The program asked for is ignored, and a failed opening leaves no trace in direcciones().
    std::scoped_lock bloqueo(mutex_);
    if (fallo_) return std::unexpected(*fallo_);
    direcciones_.push_back(direccion);
    return {};
}

Hecho AbridorMemoria::abrir_ruta(const std::string& ruta) {
    std::scoped_lock bloqueo(mutex_);
    if (fallo_) return std::unexpected(*fallo_);
    rutas_.push_back(ruta);
    return {};
}

// The outcome reaches the caller only through al_terminar, either before this returns or, while
// retaining, when soltar runs.
void AbridorMemoria::mostrar_ruta(const std::filesystem::path& ruta,
                                  std::function<void(Hecho)> al_terminar) {
    Hecho hecho;
    {
        std::scoped_lock bloqueo(mutex_);
        if (fallo_) {
            hecho = std::unexpected(*fallo_);
        } else {
            mostradas_.push_back(ruta);
        }
        if (retener_) {
            // The outcome is settled now and stored with its callback: a fallar made between this
            // call and soltar does not alter it.
            retenidas_.emplace_back(std::move(al_terminar), std::move(hecho));
            return;
        }
    }
    // Called without a check, so al_terminar must hold a function; an empty std::function would
    // throw.
    al_terminar(std::move(hecho));
}

void AbridorMemoria::retener(bool si) {
    std::scoped_lock bloqueo(mutex_);
    // Turning retention off does not deliver what is already held; that still waits for soltar.
    retener_ = si;
}

std::size_t AbridorMemoria::soltar() {
    std::vector<std::pair<std::function<void(Hecho)>, Hecho>> listas;
    {
        std::scoped_lock bloqueo(mutex_);
        // The swap empties the held list before any callback runs. With two held and retention on,
        // a callback that shows a third path leaves it for the next soltar, and this one returns
        // 2.
        listas.swap(retenidas_);
    }
    for (auto& [al_terminar, hecho] : listas) al_terminar(std::move(hecho));
    return listas.size();
}

void AbridorMemoria::fallar(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_ = std::move(texto);
}

std::vector<std::string> AbridorMemoria::direcciones() const {
    std::scoped_lock bloqueo(mutex_);
    return direcciones_;
}

std::vector<std::string> AbridorMemoria::rutas() const {
    std::scoped_lock bloqueo(mutex_);
    return rutas_;
}

std::vector<std::filesystem::path> AbridorMemoria::mostradas() const {
    std::scoped_lock bloqueo(mutex_);
    return mostradas_;
}

// ---- Updater
// ------------------------------------------------------------------------------------------

Hecho ActualizadorMemoria::fijar_puntos(std::vector<std::string> direcciones) {
    for (const auto& d : direcciones) {
        if (!d.starts_with("https://")) {
            return std::unexpected("The updater endpoint must use the https protocol: " + d);
        }
    }
    std::scoped_lock bloqueo(mutex_);
    puntos_ = std::move(direcciones);
    return {};
}

Res<std::optional<a::Actualizacion>> ActualizadorMemoria::buscar() {
    std::scoped_lock bloqueo(mutex_);
    // A copy of the prepared result, error or not; searching does not use it up, so repeated
    // searches answer the same until fijar_busqueda changes it.
    return busqueda_;
}

Hecho ActualizadorMemoria::descargar_e_instalar(const a::Actualizacion& actualizacion,
                                                a::AlTrozoDescargado al_trozo,
                                                std::function<void()> al_terminar) {
    {
        std::scoped_lock bloqueo(mutex_);
        // A played failure is returned before either callback is called and records no
        // installation.
        if (fallo_instalacion_) return std::unexpected(*fallo_instalacion_);
        // Recorded before the callbacks, so one that reads instaladas() already finds this update
        // there.
        instaladas_.push_back(actualizacion);
    }
    // Progress comes as a single call and the end follows at once, both on the caller's thread
    // before this returns; either callback may be empty.
    if (al_trozo) al_trozo(1, 1);
    if (al_terminar) al_terminar();
    return {};
}

void ActualizadorMemoria::fijar_busqueda(Res<std::optional<a::Actualizacion>> resultado) {
    std::scoped_lock bloqueo(mutex_);
    busqueda_ = std::move(resultado);
}

void ActualizadorMemoria::fallar_instalacion(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_instalacion_ = std::move(texto);
}

std::vector<std::string> ActualizadorMemoria::puntos() const {
    std::scoped_lock bloqueo(mutex_);
    return puntos_;
}

std::vector<a::Actualizacion> ActualizadorMemoria::instaladas() const {
    std::scoped_lock bloqueo(mutex_);
    return instaladas_;
}

// ---- Global shortcuts
// ---------------------------------------------------------------------------------

AtajosGlobalesMemoria::AtajosGlobalesMemoria(a::AlAtajo manejador)
    : manejador_(std::move(manejador)) {}

Hecho AtajosGlobalesMemoria::iniciar(a::App& app) {
    app_ = app.debil();
    return {};
}

// Touches no member, so it needs no lock, and jugar_atajo can call it before taking one. The text
// is kept as it was written, for use in the error messages.
Res<a::Atajo> AtajosGlobalesMemoria::analizar(std::string_view texto) const {
    auto acelerador = a::analizar_acelerador(texto);
    if (!acelerador) return std::unexpected("Couldn't parse shortcut: " + std::string(texto));
    return a::Atajo{acelerador->control,          acelerador->alt,
                    acelerador->mayusculas,       acelerador->super,
                    std::move(acelerador->tecla), std::string(texto)};
}

Hecho AtajosGlobalesMemoria::registrar(const a::Atajo& atajo) {
    std::scoped_lock bloqueo(mutex_);
    if (fallo_) return std::unexpected(*fallo_);
    // Sameness is Atajo's own equality. A second registration is refused, so the list holds no
    // duplicates and desregistrar needs to erase only one entry.
    if (std::ranges::find(registrados_, atajo) != registrados_.end()) {
        return std::unexpected("HotKey already registered: " + atajo.texto);
    }
    registrados_.push_back(atajo);
    return {};
}

Hecho AtajosGlobalesMemoria::desregistrar(const a::Atajo& atajo) {
    std::scoped_lock bloqueo(mutex_);
    if (fallo_) return std::unexpected(*fallo_);
    auto it = std::ranges::find(registrados_, atajo);
    // Unregistering the same shortcut twice therefore fails the second time, unlike desactivar,
    // which accepts a repeat.
    if (it == registrados_.end()) return std::unexpected("HotKey not registered: " + atajo.texto);
    registrados_.erase(it);
    return {};
}

void AtajosGlobalesMemoria::fallar(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_ = std::move(texto);
}

std::vector<a::Atajo> AtajosGlobalesMemoria::registrados() const {
    std::scoped_lock bloqueo(mutex_);
    return registrados_;
}

void AtajosGlobalesMemoria::jugar_atajo(std::string_view texto, a::EstadoAtajo estado) {
    auto atajo = analizar(texto);
    auto app = app_.fuerte();
    if (!atajo || !app || !manejador_) return;
    {
        std::scoped_lock bloqueo(mutex_);
        // Only a registered shortcut fires. The lock covers just this lookup, so the handler may
        // unregister the very shortcut that called it.
        if (std::ranges::find(registrados_, *atajo) == registrados_.end()) return;
    }
    manejador_(*app, *atajo, estado);
}

// ---- Window state
// --------------------------------------------------------------------------------------

Hecho EstadoVentanasMemoria::guardar() {
    // Saving is only counted; no window state is written. This class takes no lock, here or in the
    // methods below.
    ++guardados_;
    return {};
}

void EstadoVentanasMemoria::al_evento(a::App& /*app*/, const a::EventoEjecucion& evento) {
    // Of all the run events only the exit one saves, so a run that ends normally adds one to the
    // count beyond the program's own calls.
    if (evento.tipo() == a::EventoEjecucion::Tipo::Salida) (void)guardar();
}

void EstadoVentanasMemoria::al_crear_ventana(a::Ventana& ventana) {
    // Labels are kept in order of creation, repeats included: a window made twice under one label
    // appears twice.
    restauradas_.push_back(ventana.etiqueta());
}

// ---- Factory
// ---------------------------------------------------------------------------------------------

std::shared_ptr<a::InstanciaUnica> FabricaMemoria::instancia_unica(
    a::AlSegundaInstancia manejador) {
    // The concrete type is kept beside the interface that is returned, both sharing one object. A
    // second call replaces this pointer, while the earlier plug-in lives on with whoever still
    // holds it; the other makers below work the same way.
    ultima_instancia_unica = std::make_shared<InstanciaUnicaMemoria>(std::move(manejador));
    return ultima_instancia_unica;
}

std::shared_ptr<a::EnlacesProfundos> FabricaMemoria::enlaces_profundos() {
    ultimo_enlaces = std::make_shared<EnlacesProfundosMemoria>();
    return ultimo_enlaces;
}

std::shared_ptr<a::AlIniciarSesion> FabricaMemoria::al_iniciar_sesion(
    std::vector<std::string> argumentos) {
    ultimo_al_iniciar = std::make_shared<AlIniciarSesionMemoria>(std::move(argumentos));
    return ultimo_al_iniciar;
}

std::shared_ptr<a::Abridor> FabricaMemoria::abridor() {
    ultimo_abridor = std::make_shared<AbridorMemoria>();
    return ultimo_abridor;
}

std::shared_ptr<a::Actualizador> FabricaMemoria::actualizador() {
    ultimo_actualizador = std::make_shared<ActualizadorMemoria>();
    return ultimo_actualizador;
}

std::shared_ptr<a::AtajosGlobales> FabricaMemoria::atajos_globales(a::AlAtajo manejador) {
    ultimo_atajos = std::make_shared<AtajosGlobalesMemoria>(std::move(manejador));
    return ultimo_atajos;
}

std::shared_ptr<a::EstadoVentanas> FabricaMemoria::estado_ventanas(
    a::AjustesEstadoVentanas ajustes) {
    ultimo_estado_ventanas = std::make_shared<EstadoVentanasMemoria>(std::move(ajustes));
    return ultimo_estado_ventanas;
}

std::shared_ptr<a::ComplementoRegistro> FabricaMemoria::registro(a::AjustesRegistro ajustes) {
    ultimo_registro = std::make_shared<ComplementoRegistroMemoria>(std::move(ajustes));
    return ultimo_registro;
}

}  // namespace tirk::memoria
