/*
 * Keeps windows, tray icons, menus and monitors as plain records in memory, so an application can
 * run without a display. Calls from the application change or read those records, while the
 * `jugar_` methods go the other way and hand the connected receptor what a system would report.
 * Posted work waits in a queue guarded by one mutex and runs when `paso`, `vaciar` or `ejecutar`
 * is called. Failures planted by a test stay in maps that the matching operations consult.
 * `conectar` has to come before anything that reaches the receptor, because `receptor()` stops the
 * program when there is none.
 */
#include "plataforma/memoria/motor.hpp"

#include <fmt/core.h>

#include <cmath>

#include "comun/fallo.hpp"
#include "comun/sobrecarga.hpp"
#include "plataforma/armazon/origen.hpp"

namespace tirk::memoria {

namespace a = armazon;

namespace {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Negative results are kept, as positions
// left of or above the origin need them.
std::int32_t redondear(double v) { return static_cast<std::int32_t>(std::lround(v)); }
// Sizes are unsigned, so zero and negative input is cut to 0 before the cast; otherwise -1 would
// wrap to a huge width.
std::uint32_t redondear_positivo(double v) {
    return v <= 0 ? 0u : static_cast<std::uint32_t>(std::lround(v));
}

// Sets the failure a test asked for under `clave`, or takes it away.
template <class K>
void poner_fallo(std::map<K, std::string>& fallos, const K& clave,
                 std::optional<std::string> texto) {
    // Planting a second failure under the same key replaces the first text, where a plain insert
    // would keep the old one.
    if (texto) {
        fallos.insert_or_assign(clave, std::move(*texto));
    } else {
        // Erasing a key that is absent does nothing, so a test may clear a failure it never
        // planted.
        fallos.erase(clave);
    }
}

// The work area is 40 pixels shorter than the monitor (1080 against 1040), so code that confuses
// the two sizes gets different numbers.
a::Monitor monitor_por_defecto() {
    a::Monitor m;
    m.nombre = "memoria-0";
    m.tamano = {1920, 1080};
    m.tamano_trabajo = {1920, 1040};
    return m;
}

}  // namespace

// Gives copies in delivery order. Events refused by a planted failure or for lack of listeners are
// not among them, since `entregar_evento` returns before recording those.
std::vector<a::EventoPagina> VentanaMemoria::eventos_llamados(std::string_view nombre) const {
    std::vector<a::EventoPagina> r;
    for (const auto& e : eventos) {
        if (e.nombre == nombre) r.push_back(e);
    }
    return r;
}

// ---- Answers of played calls
// ---------------------------------------------------------------------

Llamado::Llamado() : estado_(std::make_shared<Estado>()) {}

// Takes no lock of its own because `respuestas` already locks the shared state.
bool Llamado::respondido() const { return respuestas() > 0; }

std::size_t Llamado::respuestas() const {
    std::scoped_lock bloqueo(estado_->mutex);
    return estado_->veces;
}

// Returns a copy made under the lock, so the readers below can inspect it while another thread is
// still answering.
std::optional<a::Respuesta> Llamado::respuesta() const {
    std::scoped_lock bloqueo(estado_->mutex);
    return estado_->respuesta;
}

// False also covers a call with no answer yet; `respondido` tells that apart from an error answer.
bool Llamado::exito() const {
    auto r = respuesta();
    return r && !std::holds_alternative<a::ErrorRespuesta>(*r);
}

// An ordered answer is written out and parsed again, so callers get one JSON type whichever form
// the command used. Errors, raw bytes and a missing answer all give nullopt.
std::optional<Json> Llamado::valor() const {
    auto r = respuesta();
    if (r && std::holds_alternative<a::JsonOrdenado>(*r)) {
        return Json::parse(std::get<a::JsonOrdenado>(*r).dump());
    }
    if (!r || !std::holds_alternative<Json>(*r)) return std::nullopt;
    return std::get<Json>(*r);
}

// This is the serialized JSON, so an answer that is a string keeps its quotes. For ordered answers
// the text comes straight from the ordered value, without the reparse `valor` does.
std::optional<std::string> Llamado::texto() const {
    auto r = respuesta();
    if (r && std::holds_alternative<a::JsonOrdenado>(*r))
        return std::get<a::JsonOrdenado>(*r).dump();
    if (r && std::holds_alternative<Json>(*r)) return std::get<Json>(*r).dump();
    return std::nullopt;
}

// An empty byte answer gives an empty vector, while nullopt means no answer or one of another
// kind.
std::optional<std::vector<std::uint8_t>> Llamado::bytes() const {
    auto r = respuesta();
    if (!r || !std::holds_alternative<std::vector<std::uint8_t>>(*r)) return std::nullopt;
    return std::get<std::vector<std::uint8_t>>(*r);
}

std::optional<std::string> Llamado::error() const {
    auto r = respuesta();
    if (!r || !std::holds_alternative<a::ErrorRespuesta>(*r)) return std::nullopt;
    return std::get<a::ErrorRespuesta>(*r).texto;
}

// Returns at once if an answer is already there, and false if the limit passes without one. It
// runs no queued work, so on the main thread an answer that depends on a posted job needs `paso`
// or `vaciar` first.
bool Llamado::esperar(std::chrono::milliseconds limite) const {
    std::unique_lock bloqueo(estado_->mutex);
    return estado_->cambio.wait_for(bloqueo, limite, [this] { return estado_->veces > 0; });
}

// The sink holds its own share of the state, so a command may answer after the `Llamado` that made
// it is gone.
a::SumideroRespuesta Llamado::sumidero() const {
    return [estado = estado_](a::Respuesta r) {
        {
            std::scoped_lock bloqueo(estado->mutex);
            // Every answer is counted but the first one is kept: after two answers `respuestas`
            // gives 2 and `respuesta` still gives the first. That lets a test detect a command
            // that answers twice.
            ++estado->veces;
            if (!estado->respuesta) estado->respuesta = std::move(r);
        }
        // Notified after the lock is released, so a woken waiter does not run straight into a held
        // mutex.
        estado->cambio.notify_all();
    };
}

// ---- Motor
// ------------------------------------------------------------------------------------------

Motor::Motor() : hilo_principal_(std::this_thread::get_id()) {
    monitores_.push_back(monitor_por_defecto());
}

Motor::~Motor() = default;

// Keeps an address and no ownership, so the receptor must outlive its use here.
void Motor::conectar(a::Receptor& receptor) { receptor_ = &receptor; }

a::Receptor& Motor::receptor() {
    if (receptor_ == nullptr) fallo_fatal("memoria: the back end is not connected to an app");
    return *receptor_;
}

// The main thread is whichever one constructed the `Motor`.
bool Motor::es_hilo_principal() const { return std::this_thread::get_id() == hilo_principal_; }

// May be called from other threads. The exit check and the push share one lock with `terminar`, so
// no job can slip into the queue after it has been discarded; false tells the caller the job will
// not run.
bool Motor::publicar(std::function<void()> trabajo) {
    std::scoped_lock bloqueo(mutex_cola_);
    if (codigo_salida_) return false;
    cola_.push_back(std::move(trabajo));
    return true;
}

void Motor::arrancar() {
    if (arrancado_) return;
    // Set before the callback, so a nested `arrancar` from inside `al_listo` returns instead of
    // announcing readiness twice.
    arrancado_ = true;
    receptor().al_listo();
}

// Runs at most one job, oldest first. The job is moved out and the lock released before it runs,
// because a job may itself call `publicar` or `terminar`, which take the same mutex and would
// deadlock.
bool Motor::paso() {
    std::function<void()> trabajo;
    {
        std::scoped_lock bloqueo(mutex_cola_);
        if (cola_.empty()) return false;
        trabajo = std::move(cola_.front());
        cola_.pop_front();
    }
    trabajo();
    return true;
}

// Jobs posted by running jobs are run and counted too: two queued jobs, one of which posts
// another, give 3. A job that keeps reposting itself would keep this looping until `terminar` is
// called.
std::size_t Motor::vaciar() {
    std::size_t n = 0;
    while (paso()) ++n;
    return n;
}

std::size_t Motor::pendientes() const {
    std::scoped_lock bloqueo(mutex_cola_);
    return cola_.size();
}

void Motor::al_ejecutar(std::function<void(Motor&)> guion) { guion_ = std::move(guion); }

// Starts the application, plays the script, then runs jobs until the loop is ended or the queue is
// empty. It does not wait for work that arrives later, and -1 means nobody called `terminar`.
int Motor::ejecutar() {
    arrancar();
    if (guion_) guion_(*this);
    while (!terminado() && paso()) {
    }
    return codigo_salida_.value_or(-1);
}

void Motor::terminar(int codigo) {
    // Declared outside the locked block so the discarded jobs are destroyed after the mutex is
    // free; what they captured may call back into the queue from a destructor.
    std::deque<std::function<void()>> descartados;
    {
        std::scoped_lock bloqueo(mutex_cola_);
        // The first exit code wins: `terminar(3)` followed by `terminar(0)` leaves 3.
        if (codigo_salida_) return;
        codigo_salida_ = codigo;
        // Work left in the queue of an ended loop never runs, as on the real platform.
        descartados.swap(cola_);
    }
}

// Does not return to its caller. The flag is set before the throw, so whoever catches `Reinicio`
// already finds it recorded.
void Motor::reiniciar_proceso() {
    reiniciado_ = true;
    throw Reinicio{};
}

Res<IdVentana> Motor::crear_ventana(const a::DescripcionVentana& descripcion) {
    if (const auto* f = fallo(PuntoFallo::creacion)) return std::unexpected(*f);
    // `ventana` looks at living windows, so the label of a destroyed window can be used again; the
    // new window gets a new id.
    if (ventana(descripcion.etiqueta) != nullptr) {
        return std::unexpected(
            fmt::format("a webview with label `{}` already exists", descripcion.etiqueta));
    }
    auto v = std::make_unique<VentanaMemoria>();
    v->id = siguiente_id_++;
    v->descripcion = descripcion;
    v->direccion = a::direccion_de_destino(descripcion.destino);
    v->titulo = descripcion.titulo;
    v->visible = descripcion.visible;
    // A window created hidden does not start focused, even if the description asks for it.
    v->enfocada = descripcion.visible && descripcion.enfocada;
    v->decorada = descripcion.decoraciones;
    v->redimensionable = descripcion.redimensionable;
    v->siempre_encima = descripcion.siempre_encima;
    v->saltar_barra_tareas = descripcion.saltar_barra_tareas;
    v->color_fondo = descripcion.color_fondo;
    v->color_fondo_webview = descripcion.color_fondo_webview;
    v->tamano_minimo = descripcion.tamano_minimo;
    // The scale is taken from the main monitor at creation, or 1 with no monitors. Sizes in the
    // description are logical and the record holds physical pixels: the default 800 by 600 at
    // scale 1.5 is stored as 1200 by 900.
    v->escala = monitores_.empty() ? 1.0 : monitores_[principal_].escala;
    auto tamano = descripcion.tamano_interior.value_or(a::TamanoLogico{800, 600});
    v->tamano_interior = {redondear_positivo(tamano.ancho * v->escala),
                          redondear_positivo(tamano.alto * v->escala)};
    if (descripcion.posicion) {
        v->posicion = {redondear(descripcion.posicion->x * v->escala),
                       redondear(descripcion.posicion->y * v->escala)};
    }
    // Saved first because `v` is moved into the map on the next line and may not be read
    // afterwards.
    const IdVentana id = v->id;
    ventanas_.emplace(id, std::move(v));
    return id;
}

// Refuses unknown and destroyed windows, records the request, applies planted failures, and then
// changes the record. Close and destroy end in a callback to the receptor made before this
// returns.
Hecho Motor::pedir(IdVentana id, const a::Peticion& peticion) {
    VentanaMemoria* v = ventana_id(id);
    if (v == nullptr || !v->viva) return std::unexpected(fmt::format("window {} not found", id));
    // Recorded before the failure check, so a test can see that a request was made even when it
    // was told to fail.
    v->peticiones.push_back(peticion);
    // Failures are keyed by window and by the request's position in the variant, so failing one
    // kind of request on one window leaves the others working.
    if (auto f = fallos_peticion_.find({id, peticion.index()}); f != fallos_peticion_.end()) {
        return std::unexpected(f->second);
    }
    // As on the real back end: no blurred backdrop to be had.
    if (std::holds_alternative<a::peticion::FondoDifuminado>(peticion)) {
        return std::unexpected(std::string("no blurred backdrop in the headless shell"));
    }
    // The visit just raises these flags; the receptor is called once it is over, because its
    // handlers may come back with further requests for this window.
    bool cerrar = false;
    bool destruir = false;
    std::visit(
        Sobrecarga{
            [&](const a::peticion::Mostrar&) { v->visible = true; },
            [&](const a::peticion::Ocultar&) {
                v->visible = false;
                v->enfocada = false;
            },
            [&](const a::peticion::Minimizar&) {
                v->minimizada = true;
                v->enfocada = false;
            },
            [&](const a::peticion::Desminimizar&) { v->minimizada = false; },
            [&](const a::peticion::Maximizar&) { v->maximizada = true; },
            [&](const a::peticion::Desmaximizar&) { v->maximizada = false; },
            [&](const a::peticion::Enfocar&) {
                // A hidden or minimized window does not take the focus, and the window that has it
                // keeps it.
                if (!v->visible || v->minimizada) return;
                // Focus is cleared on every record before it is given, so this request leaves
                // exactly one window focused.
                for (auto& [otro_id, otra] : ventanas_) otra->enfocada = false;
                v->enfocada = true;
            },
            [&](const a::peticion::Cerrar&) { cerrar = true; },
            [&](const a::peticion::Destruir&) { destruir = true; },
            [&](const a::peticion::PantallaCompleta& p) { v->pantalla_completa = p.activa; },
            [&](const a::peticion::SiempreEncima& p) { v->siempre_encima = p.activo; },
            [&](const a::peticion::SaltarBarraTareas& p) { v->saltar_barra_tareas = p.activo; },
            [&](const a::peticion::Titulo& p) { v->titulo = p.texto; },
            [&](const a::peticion::Posicion& p) { v->posicion = p.posicion; },
            [&](const a::peticion::FijarPosicionLogica& p) {
                v->posicion = {redondear(p.posicion.x * v->escala),
                               redondear(p.posicion.y * v->escala)};
            },
            [&](const a::peticion::TamanoInterior& p) {
                v->tamano_interior = {redondear_positivo(p.tamano.ancho * v->escala),
                                      redondear_positivo(p.tamano.alto * v->escala)};
            },
            [&](const a::peticion::TamanoInteriorFisico& p) { v->tamano_interior = p.tamano; },
            [&](const a::peticion::TamanoMinimo& p) { v->tamano_minimo = p.tamano; },
            [&](const a::peticion::Atencion&) {
                // The system asks for no attention to the window the user is already on.
                if (!v->enfocada || v->minimizada) ++v->atenciones;
            },
            [&](const a::peticion::Decoraciones& p) { v->decorada = p.activas; },
            [&](const a::peticion::FijarTema& p) { v->tema = p.tema; },
            [&](const a::peticion::OcultarMenu&) { v->menu_oculto = true; },
            [&](const a::peticion::Zoom& p) { v->zoom = p.factor; },
            [&](const a::peticion::Navegar& p) {
                v->navegaciones.push_back(p.direccion);
                v->direccion = p.direccion;
            },
            [&](const a::peticion::Recargar&) { ++v->recargas; },
            [&](const a::peticion::Evaluar& p) { v->scripts.push_back(p.script); },
            [&](const a::peticion::IconoSuperpuesto& p) {
                v->icono_superpuesto = p.icono;
                v->cuenta_superpuesta = p.cuenta;
            },
            [&](const a::peticion::QuitarEfectos&) { v->efectos_quitados = true; },
            [&](const a::peticion::FondoDifuminado&) {},
            [&](const a::peticion::ColorFondo& p) { v->color_fondo = p.color; },
            [&](const a::peticion::ColorFondoWebview& p) { v->color_fondo_webview = p.color; },
            [&](const a::peticion::MenuEmergente&) {},
            [&](const a::peticion::EmpezarArrastre&) { ++v->arrastres; },
            [&](const a::peticion::AlternarMaximizado&) { v->maximizada = !v->maximizada; },
        },
        peticion);
    // Closing leaves the window alive. It goes away when a destroy request or a played destruction
    // follows, so the application can still refuse.
    if (cerrar) {
        // As a window manager does: the request comes back as a close request.
        receptor().al_evento_ventana(id, a::evento_ventana::CierrePedido{});
    } else if (destruir) {
        // Marked dead before the receptor hears of it, so a handler that looks up the label finds
        // nothing and may create it anew. The record stays in the map, where `historial` still
        // shows it.
        v->viva = false;
        v->visible = false;
        v->enfocada = false;
        receptor().al_evento_ventana(id, a::evento_ventana::Destruida{});
    }
    return {};
}

Res<a::ValorConsulta> Motor::consultar(IdVentana id, a::Consulta consulta) {
    VentanaMemoria* v = ventana_id(id);
    if (v == nullptr || !v->viva) return std::unexpected(fmt::format("window {} not found", id));
    // A planted failure covers one query on one window and repeats on each call until it is
    // cleared.
    if (auto f = fallos_consulta_.find({id, consulta}); f != fallos_consulta_.end()) {
        return std::unexpected(f->second);
    }
    switch (consulta) {
        case a::Consulta::Visible:
            return v->visible;
        case a::Consulta::Minimizada:
            return v->minimizada;
        case a::Consulta::Maximizada:
            return v->maximizada;
        case a::Consulta::PantallaCompleta:
            return v->pantalla_completa;
        case a::Consulta::Enfocada:
            return v->enfocada;
        case a::Consulta::Decorada:
            return v->decorada;
        case a::Consulta::Redimensionable:
            return v->redimensionable;
        case a::Consulta::PosicionExterior:
            return v->posicion;
        // Windows have no frame here, so the outer size equals the inner one.
        case a::Consulta::TamanoExterior:
        case a::Consulta::TamanoInterior:
            return v->tamano_interior;
        case a::Consulta::Escala:
            return v->escala;
        case a::Consulta::MonitorActual: {
            // A monitor set on the window's own record comes first, then the main monitor. With no
            // monitors the answer is a successful empty optional, not an error.
            if (v->monitor) return std::optional<a::Monitor>(v->monitor);
            if (monitores_.empty()) return std::optional<a::Monitor>{};
            return std::optional<a::Monitor>(monitores_[principal_]);
        }
        case a::Consulta::Direccion:
            return v->direccion;
        case a::Consulta::Titulo:
            return v->titulo;
    }
    return std::unexpected(std::string("unknown query"));
}

Res<a::Entrega> Motor::entregar_evento(IdVentana id, const a::EventoPagina& evento) {
    VentanaMemoria* v = ventana_id(id);
    if (v == nullptr || !v->viva) return std::unexpected(fmt::format("window {} not found", id));
    if (auto f = fallos_eventos_.find(id); f != fallos_eventos_.end()) {
        return std::unexpected(f->second);
    }
    // With `exigir_oyentes_` on, an event nobody listens to is reported as such and left out of
    // both records. With it off, the same event counts as heard.
    if (evento.oyentes.empty() && exigir_oyentes_) return a::Entrega::SinOyentes;
    v->eventos.push_back(evento);
    // The window's list holds its own events; this one holds those of all windows with their
    // labels, and so keeps the order between windows.
    eventos_.emplace_back(v->descripcion.etiqueta, evento);
    return a::Entrega::Oida;
}

Hecho Motor::escuchar_fallo_proceso(IdVentana id) {
    if (const auto* f = fallo(PuntoFallo::escucha_fallos)) return std::unexpected(*f);
    VentanaMemoria* v = ventana_id(id);
    if (v == nullptr || !v->viva) return std::unexpected(fmt::format("window {} not found", id));
    // `jugar_fallo_proceso` drops failures until this flag is set.
    v->escucha_fallos = true;
    return {};
}

Res<std::optional<a::Monitor>> Motor::monitor_principal() {
    if (monitores_.empty()) return std::optional<a::Monitor>{};
    return std::optional<a::Monitor>(monitores_[principal_]);
}

Res<std::vector<a::Monitor>> Motor::monitores() { return monitores_; }

Res<std::optional<a::Monitor>> Motor::monitor_en(a::PosicionLogica punto) {
    // As GDK answers it: each monitor's whole area in logical pixels, its own scale's; the one
    // that holds the point, else the one nearest to it, the first on a tie.
    if (!std::isfinite(punto.x) || !std::isfinite(punto.y)) return std::optional<a::Monitor>{};
    const a::Monitor* hallado = nullptr;
    double menor = 0;
    for (const auto& m : monitores_) {
        // A scale of zero or less counts as 1, which avoids dividing by zero.
        const double escala = m.escala > 0 ? m.escala : 1.0;
        const double x0 = m.posicion.x / escala;
        const double y0 = m.posicion.y / escala;
        const double x1 = x0 + m.tamano.ancho / escala;
        const double y1 = y0 + m.tamano.alto / escala;
        // The far edge is outside the monitor, hence the extra 1. For a monitor from 0 to 1920, x
        // = 1919 gives 0, x = 1920 gives 1 and x = -1 gives 1, so a neighbour starting at 1920
        // wins that point with 0.
        const double dx = punto.x < x0 ? x0 - punto.x : (punto.x >= x1 ? punto.x - x1 + 1 : 0);
        const double dy = punto.y < y0 ? y0 - punto.y : (punto.y >= y1 ? punto.y - y1 + 1 : 0);
        // Distance is the sum of both offsets, not the straight line: 30 across and 40 down counts
        // as 70.
        const double distancia = dx + dy;
        if (hallado == nullptr || distancia < menor) {
            hallado = &m;
            menor = distancia;
        }
    }
    if (hallado == nullptr) return std::optional<a::Monitor>{};
    return std::optional<a::Monitor>(*hallado);
}

void Motor::fijar_monitores(std::vector<a::Monitor> monitores, std::size_t principal) {
    monitores_ = std::move(monitores);
    // Keeps the index valid for the lookups elsewhere: with two monitors, 5 becomes 1. The empty
    // case is separate because `size() - 1` would wrap around. Windows that already exist keep
    // their scale.
    principal_ = monitores_.empty() ? 0 : std::min(principal, monitores_.size() - 1);
}

// On a planted failure the previous menu stays in place.
Hecho Motor::fijar_menu_app(const std::optional<a::Menu>& menu) {
    if (const auto* f = fallo(PuntoFallo::menu)) return std::unexpected(*f);
    menu_app_ = menu;
    return {};
}

// The changed node is not examined; the count is what a test can check.
Hecho Motor::menu_cambiado(const std::shared_ptr<a::detalle::NodoMenu>& /*nodo*/) {
    if (const auto* f = fallo(PuntoFallo::menu)) return std::unexpected(*f);
    ++cambios_menu_;
    return {};
}

Res<a::IdBandeja> Motor::crear_bandeja(const a::DescripcionBandeja& descripcion) {
    if (const auto* f = fallo(PuntoFallo::bandeja)) return std::unexpected(*f);
    // Ids run 1, 2, 3 from the size of the map, which stays unique as long as entries are not
    // removed.
    const a::IdBandeja id = bandejas_.size() + 1;
    bandejas_.emplace(id, BandejaMemoria{id, descripcion, 0, std::nullopt});
    return id;
}

Hecho Motor::cambiar_bandeja(a::IdBandeja id, const a::DescripcionBandeja& descripcion) {
    // Both refusals leave the description and the change count as they were.
    if (const auto* f = fallo(PuntoFallo::bandeja)) return std::unexpected(*f);
    auto it = bandejas_.find(id);
    if (it == bandejas_.end()) return std::unexpected(std::string("tray icon not found"));
    it->second.descripcion = descripcion;
    ++it->second.cambios;
    return {};
}

Res<std::optional<a::RectanguloLogico>> Motor::rectangulo_bandeja(a::IdBandeja id) {
    if (const auto* f = fallo(PuntoFallo::bandeja)) return std::unexpected(*f);
    auto it = bandejas_.find(id);
    if (it == bandejas_.end()) return std::unexpected(std::string("tray icon not found"));
    // May be an empty optional, which is a success without a known place, unlike the error for an
    // unknown icon.
    return it->second.rectangulo;
}

Res<a::Imagen> Motor::decodificar_imagen(std::span<const std::uint8_t> bytes) {
    // The bytes are copied before the failure check, so failed attempts are recorded too. Nothing
    // is decoded: the answer is the image held in `decodificada_`, whatever the input.
    decodificadas_.emplace_back(bytes.begin(), bytes.end());
    if (const auto* f = fallo(PuntoFallo::decodificacion)) return std::unexpected(*f);
    return decodificada_;
}

// ---- Records
// --------------------------------------------------------------------------------------

VentanaMemoria* Motor::ventana(std::string_view etiqueta) {
    for (auto& [id, v] : ventanas_) {
        if (v->viva && v->descripcion.etiqueta == etiqueta) return v.get();
    }
    return nullptr;
}

// Also finds destroyed windows, which is why callers test `viva` as well.
VentanaMemoria* Motor::ventana_id(IdVentana id) {
    auto it = ventanas_.find(id);
    return it == ventanas_.end() ? nullptr : it->second.get();
}

// Includes destroyed windows. The pointers belong to the `Motor` and must not outlive it.
std::vector<const VentanaMemoria*> Motor::historial() const {
    std::vector<const VentanaMemoria*> r;
    for (const auto& [id, v] : ventanas_) r.push_back(v.get());
    return r;
}

// Searches by the text id in the description, which `cambiar_bandeja` can change, and not by the
// numeric id used as the map key.
BandejaMemoria* Motor::bandeja(std::string_view id) {
    for (auto& [interno, b] : bandejas_) {
        if (b.descripcion.id == id) return &b;
    }
    return nullptr;
}

// Playing on a missing or destroyed window stops the program, so a mistyped label in a test is not
// mistaken for an event without effect.
VentanaMemoria& Motor::requerir(std::string_view etiqueta) {
    VentanaMemoria* v = ventana(etiqueta);
    if (v == nullptr) fallo_fatal(fmt::format("memoria: no window `{}` to play on", etiqueta));
    return *v;
}

// ---- Playing
// -----------------------------------------------------------------------------------------

void Motor::jugar_carga(std::string_view etiqueta, std::string direccion, a::FaseCarga fase) {
    auto& v = requerir(etiqueta);
    // The address changes when a load starts, before the receptor is told; a finished load leaves
    // it alone. It is copied here because the next line moves it away.
    if (fase == a::FaseCarga::Iniciada) v.direccion = direccion;
    receptor().al_cargar_pagina(v.id, a::CargaPagina{std::move(direccion), fase});
    // Here the new page's document speaks as soon as its load starts.
    if (fase == a::FaseCarga::Iniciada) jugar_documento(etiqueta, v.documento + 1);
}

void Motor::jugar_pagina(std::string_view etiqueta, std::string direccion) {
    jugar_carga(etiqueta, direccion, a::FaseCarga::Iniciada);
    jugar_carga(etiqueta, std::move(direccion), a::FaseCarga::Terminada);
}

// Returns the new count, ready to pass as `entrada` to a navigation or new window played next.
std::uint64_t Motor::jugar_entrada(std::string_view etiqueta) {
    return ++requerir(etiqueta).entradas;
}

namespace {

// A `desde` of 0 means none was given, and `entrada` fills both places: (5, 0) gives {0, 5, 5},
// while (5, 3) gives {0, 3, 5}.
a::Gesto gesto_jugado(std::uint64_t entrada, std::uint64_t desde) {
    return a::Gesto{0, desde != 0 ? desde : entrada, entrada};
}

}  // namespace

bool Motor::jugar_navegacion(std::string_view etiqueta, const std::string& direccion,
                             std::uint64_t entrada, std::uint64_t desde) {
    return receptor().al_navegar(requerir(etiqueta).id, direccion, gesto_jugado(entrada, desde));
}

bool Motor::jugar_ventana_nueva(std::string_view etiqueta, const std::string& direccion,
                                std::uint64_t entrada, std::uint64_t desde) {
    return receptor().al_ventana_nueva(requerir(etiqueta).id, direccion,
                                       gesto_jugado(entrada, desde));
}

void Motor::jugar_titulo(std::string_view etiqueta, const std::string& titulo) {
    receptor().al_cambiar_titulo(requerir(etiqueta).id, titulo);
}

// The event is passed by reference, so whatever the receptor writes into it is visible to the test
// afterwards.
bool Motor::jugar_descarga(std::string_view etiqueta, a::EventoDescarga& evento) {
    return receptor().al_descargar(requerir(etiqueta).id, evento);
}

// Sends a command as the page would, with the window's current document and, unless another is
// given, its current address. The answer may come during the call or later; the returned `Llamado`
// shares its state with the sink and sees both.
Llamado Motor::jugar_invocacion(std::string_view etiqueta, std::string comando, a::Carga carga,
                                std::optional<std::string> direccion, a::Cabeceras cabeceras) {
    auto& v = requerir(etiqueta);
    Llamado llamado;
    a::LlamadaPagina llamada;
    llamada.ventana = v.id;
    llamada.comando = std::move(comando);
    llamada.carga = std::move(carga);
    llamada.cabeceras = std::move(cabeceras);
    llamada.direccion = direccion.value_or(v.direccion);
    llamada.documento = v.documento;
    llamada.sumidero = llamado.sumidero();
    receptor().al_invocar(std::move(llamada));
    return llamado;
}

void Motor::jugar_documento(std::string_view etiqueta, std::uint64_t documento) {
    auto& v = requerir(etiqueta);
    // Stored before the receptor is told, so a call played from inside the handler already carries
    // this number.
    v.documento = documento;
    receptor().al_documento(v.id, documento);
}

// Takes the same path as any other command, with a fresh handler number each time, so two
// listeners on one event remain distinct.
Llamado Motor::jugar_escuchar(std::string_view etiqueta, std::string evento) {
    return jugar_invocacion(etiqueta, std::string(a::kComandoEscuchar),
                            Json{{"event", std::move(evento)}, {"handler", siguiente_oyente_++}});
}

void Motor::jugar_cierre(std::string_view etiqueta) {
    receptor().al_evento_ventana(requerir(etiqueta).id, a::evento_ventana::CierrePedido{});
}

// Brings the record up to date before telling the receptor, so a handler that queries the window
// sees the new state. `Foco` touches this window alone: moving focus between two windows takes two
// played events.
void Motor::jugar_evento_ventana(std::string_view etiqueta, const a::EventoVentana& evento) {
    auto& v = requerir(etiqueta);
    std::visit(
        Sobrecarga{
            [&](const a::evento_ventana::Redimensionada& e) { v.tamano_interior = e.tamano; },
            [&](const a::evento_ventana::Movida& e) { v.posicion = e.posicion; },
            [&](const a::evento_ventana::Foco& e) { v.enfocada = e.enfocada; },
            [&](const a::evento_ventana::EscalaCambiada& e) {
                v.escala = e.escala;
                v.tamano_interior = e.tamano;
            },
            [&](const a::evento_ventana::TemaCambiado&) {},
            [&](const a::evento_ventana::CierrePedido&) {},
            [&](const a::evento_ventana::Destruida&) {
                v.viva = false;
                v.visible = false;
            },
        },
        evento);
    receptor().al_evento_ventana(v.id, evento);
}

void Motor::jugar_fallo_proceso(std::string_view etiqueta, a::FalloProceso fallo) {
    auto& v = requerir(etiqueta);
    // A web view nobody listens to reports its failures to no one.
    if (!v.escucha_fallos) return;
    receptor().al_fallar_proceso(v.id, fallo);
}

void Motor::jugar_sin_respuesta(std::string_view etiqueta) {
    jugar_fallo_proceso(etiqueta, a::FalloProceso{a::ProcesoWeb::RenderizadorSinRespuesta,
                                                  a::RazonFallo::SinRespuesta, std::nullopt});
}

void Motor::jugar_menu(std::string id) { receptor().al_elegir_menu(a::EventoMenu{std::move(id)}); }

void Motor::jugar_bandeja(std::string_view id, a::EventoBandeja evento) {
    auto* b = bandeja(id);
    if (b == nullptr) fallo_fatal(fmt::format("memoria: no tray icon `{}` to play on", id));
    // The caller's id is overwritten with the icon's own, so a test need not fill it in.
    evento.id = b->descripcion.id;
    receptor().al_evento_bandeja(b->id, evento);
}

void Motor::jugar_senal_salida() { receptor().al_pedir_salida(0); }

Res<a::RecursoServido> Motor::pedir_local(const std::string& ruta) {
    return receptor().servir_local(ruta);
}

// ---- Failures
// ----------------------------------------------------------------------------------------

void Motor::fallar_indice(std::string_view etiqueta, std::size_t indice,
                          std::optional<std::string> texto) {
    // `indice` is the position in the `a::Peticion` variant, the same value `pedir` looks up. The
    // window must exist already, and since the key is its numeric id, a later window with the same
    // label does not inherit the failure.
    poner_fallo(fallos_peticion_, {requerir(etiqueta).id, indice}, std::move(texto));
}

void Motor::fallar(PuntoFallo punto, std::optional<std::string> texto) {
    poner_fallo(fallos_, punto, std::move(texto));
}

// The pointer leads into the map and holds until that failure is cleared, so callers copy the text
// at once.
const std::string* Motor::fallo(PuntoFallo punto) const {
    auto it = fallos_.find(punto);
    return it == fallos_.end() ? nullptr : &it->second;
}

void Motor::fallar_eventos(std::string_view etiqueta, std::optional<std::string> texto) {
    poner_fallo(fallos_eventos_, requerir(etiqueta).id, std::move(texto));
}

void Motor::fallar_consulta(std::string_view etiqueta, a::Consulta consulta,
                            std::optional<std::string> texto) {
    poner_fallo(fallos_consulta_, {requerir(etiqueta).id, consulta}, std::move(texto));
}

}  // namespace tirk::memoria
