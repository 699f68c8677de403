/*
 * In-memory versions of the system services, which record what the program asks and answer what
 * the test has set. A failure text, once set, makes the later calls it covers return that text
 * until it is cleared with an empty optional. Each service guards its state with its own mutex,
 * and callbacks and handlers are run after that mutex is released, so they may call back into the
 * service. The activation server is the one that blocks: its preparation can be held, and its loop
 * waits for both a subscribed handler and a queued activation.
 */
#include "plataforma/memoria/sistema.hpp"

#include <algorithm>

namespace tirk::memoria {

// Returns at once with the answer set beforehand through responder, so no caller waits for a user.
int CajaMensajeMemoria::mostrar(const std::string& texto, const std::string& titulo,
                                std::uint32_t estilo) {
    std::scoped_lock bloqueo(mutex_);
    mostradas_.push_back({texto, titulo, estilo});
    return respuesta_;
}

void CajaMensajeMemoria::responder(int respuesta) {
    std::scoped_lock bloqueo(mutex_);
    respuesta_ = respuesta;
}

std::vector<CajaMensajeMemoria::Mostrada> CajaMensajeMemoria::mostradas() const {
    std::scoped_lock bloqueo(mutex_);
    return mostradas_;
}

std::expected<void, std::string> LanzadorMemoria::abrir(const std::string& direccion) {
    std::scoped_lock bloqueo(mutex_);
    // A refused address is not recorded: abiertas lists only those whose opening succeeded.
    if (fallo_) return std::unexpected(*fallo_);
    abiertas_.push_back(direccion);
    return {};
}

void LanzadorMemoria::fallar(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_ = std::move(texto);
}

std::vector<std::string> LanzadorMemoria::abiertas() const {
    std::scoped_lock bloqueo(mutex_);
    return abiertas_;
}

std::uint32_t InyectorTeclasMemoria::enviar(std::span<const sistema::EntradaTecla> entradas) {
    std::scoped_lock bloqueo(mutex_);
    envios_.emplace_back(entradas.begin(), entradas.end());
    const auto total = static_cast<std::uint32_t>(entradas.size());
    // The whole batch is recorded above even when only part of it counts as accepted. With
    // aceptadas_ at 2, a batch of 5 answers 2 and a batch of 1 answers 1; with none set, every
    // entry is accepted.
    return aceptadas_ ? std::min(*aceptadas_, total) : total;
}

std::vector<std::vector<sistema::EntradaTecla>> InyectorTeclasMemoria::envios() const {
    std::scoped_lock bloqueo(mutex_);
    return envios_;
}

std::expected<void, std::string> ServicioAvisosMemoria::cargar(const std::string& /*xml*/) {
    std::scoped_lock bloqueo(mutex_);
    // The XML is not read; the outcome depends on the preset failure alone.
    if (fallo_carga_) return std::unexpected(*fallo_carga_);
    return {};
}

namespace {

// Under the lock, `anotar` records the call unless a failure is set; the outcome is handed
// over once the lock is released.
template <class F>
void anotar_o_fallar(std::mutex& mutex, const std::optional<std::string>& fallo, F anotar,
                     const sistema::AlTerminarAviso& al_terminar) {
    // Starts out as success, since a default-built expected holds a value; only the failure branch
    // changes it.
    std::expected<void, std::string> hecho;
    {
        // The failure arrives as a reference to the service's member, so it has to be read under
        // this lock, not before the call.
        std::scoped_lock bloqueo(mutex);
        if (fallo) {
            hecho = std::unexpected(*fallo);
        } else {
            anotar();
        }
    }
    // A callback that shows or removes another notice from here locks the same mutex again, which
    // would deadlock if it were still held.
    al_terminar(std::move(hecho));
}

}  // namespace

void ServicioAvisosMemoria::mostrar(const std::optional<std::string>& id_app, sistema::Toast toast,
                                    sistema::ManejadorToast en_proceso,
                                    sistema::AlTerminarAviso al_terminar) {
    anotar_o_fallar(
        mutex_, fallo_muestra_,
        [&] {
            // The toast and its handler are moved only when the call is recorded. Capturing them
            // by reference is sound because the lambda runs before mostrar returns.
            mostrados_.push_back({id_app, std::move(toast), std::move(en_proceso)});
        },
        al_terminar);
}

void ServicioAvisosMemoria::retirar(const std::string& etiqueta, const std::string& grupo,
                                    const std::optional<std::string>& id_app,
                                    sistema::AlTerminarAviso al_terminar) {
    anotar_o_fallar(
        mutex_, fallo_retirada_,
        [&] {
            retiradas_.push_back({etiqueta, grupo, id_app});
        },
        al_terminar);
}

void ServicioAvisosMemoria::retirar_grupo(const std::string& grupo,
                                          const std::optional<std::string>& id_app,
                                          sistema::AlTerminarAviso al_terminar) {
    anotar_o_fallar(
        mutex_, fallo_retirada_,
        [&] {
            // The missing tag is what tells a whole-group removal from a single one in retiradas.
            // Both kinds fail with the same text.
            retiradas_.push_back({std::nullopt, grupo, id_app});
        },
        al_terminar);
}

void ServicioAvisosMemoria::habilitados(sistema::AlSaberHabilitados al_saber) {
    std::expected<bool, std::string> respuesta;
    {
        std::scoped_lock bloqueo(mutex_);
        respuesta = habilitados_;
    }
    al_saber(std::move(respuesta));
}

std::expected<void, std::string> ServicioAvisosMemoria::fijar_app_user_model_id(
    const std::string& id) {
    std::scoped_lock bloqueo(mutex_);
    if (fallo_app_id_) return std::unexpected(*fallo_app_id_);
    ids_fijados_.push_back(id);
    return {};
}

void ServicioAvisosMemoria::fallar_app_user_model_id(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_app_id_ = std::move(texto);
}

std::vector<std::string> ServicioAvisosMemoria::ids_fijados() const {
    std::scoped_lock bloqueo(mutex_);
    return ids_fijados_;
}

void ServicioAvisosMemoria::fallar_carga(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_carga_ = std::move(texto);
}

void ServicioAvisosMemoria::fallar_muestra(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_muestra_ = std::move(texto);
}

void ServicioAvisosMemoria::fallar_retirada(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_retirada_ = std::move(texto);
}

void ServicioAvisosMemoria::fijar_habilitados(std::expected<bool, std::string> respuesta) {
    std::scoped_lock bloqueo(mutex_);
    // Takes either side of the expected: a bool is the setting to report, an error makes the query
    // itself fail.
    habilitados_ = std::move(respuesta);
}

std::vector<ServicioAvisosMemoria::Mostrado> ServicioAvisosMemoria::mostrados() const {
    std::scoped_lock bloqueo(mutex_);
    return mostrados_;
}

std::vector<ServicioAvisosMemoria::Retirada> ServicioAvisosMemoria::retiradas() const {
    std::scoped_lock bloqueo(mutex_);
    return retiradas_;
}

bool ServicioAvisosMemoria::activar(std::size_t indice,
                                    const std::optional<sistema::ActivacionToast>& activacion) {
    sistema::ManejadorToast manejador;
    {
        std::scoped_lock bloqueo(mutex_);
        // The index follows the order of successful mostrar calls, from 0. An index past the end,
        // or a toast shown without a handler, answers false and runs nothing.
        if (indice >= mostrados_.size() || !mostrados_[indice].en_proceso) return false;
        // A copy, because the handler may show another toast, and that push can reallocate
        // mostrados_ under a reference.
        manejador = mostrados_[indice].en_proceso;
    }
    manejador(activacion);
    return true;
}

std::expected<void, std::string> ServidorActivacionMemoria::preparar(
    const sistema::ClaseActivador& clase) {
    std::unique_lock bloqueo(mutex_);
    // Recorded before the wait, so a test can see through clases that the call has arrived while
    // it is still held.
    clases_.push_back(clase);
    // Passes straight through unless retener came first; otherwise it blocks the calling thread
    // until soltar.
    cambio_.wait(bloqueo, [this] { return !retenido_; });
    // Read after the wait, so a failure set while the call was held still applies to it.
    if (fallo_preparacion_) {
        // A failed preparation is already the final answer, so it wakes esperar_respuesta. A
        // successful one leaves the flag alone, because the answer then comes from suscribir.
        respondido_ = true;
        cambio_.notify_all();
        return std::unexpected(*fallo_preparacion_);
    }
    return {};
}

std::expected<void, std::string> ServidorActivacionMemoria::suscribir(
    sistema::ManejadorToast manejador) {
    std::scoped_lock bloqueo(mutex_);
    // Set before the failure check, so a refused subscription also ends the wait in
    // esperar_respuesta. Notifying before the handler is stored loses nothing: the mutex is held
    // until return, so a woken atender checks its condition with manejador_ already in place.
    respondido_ = true;
    cambio_.notify_all();
    if (fallo_suscripcion_) return std::unexpected(*fallo_suscripcion_);
    manejador_ = std::move(manejador);
    return {};
}

// Delivers activations one at a time, oldest first, on the calling thread. The loop has no exit,
// so that thread stays here unless a handler throws.
void ServidorActivacionMemoria::atender() {
    std::unique_lock bloqueo(mutex_);
    for (;;) {
        // Activations queued before a successful suscribir stay in the list until there is a
        // handler to take them.
        cambio_.wait(bloqueo, [this] { return !pendientes_.empty() && manejador_; });
        auto activacion = std::move(pendientes_.front());
        pendientes_.erase(pendientes_.begin());
        auto manejador = manejador_;
        // The handler runs unlocked, so it may queue a further activation; the next turn of the
        // loop finds it without needing a notification.
        bloqueo.unlock();
        manejador(activacion);
        bloqueo.lock();
    }
}

void ServidorActivacionMemoria::fallar_preparacion(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_preparacion_ = std::move(texto);
}

void ServidorActivacionMemoria::fallar_suscripcion(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_suscripcion_ = std::move(texto);
}

void ServidorActivacionMemoria::retener() {
    std::scoped_lock bloqueo(mutex_);
    retenido_ = true;
}

void ServidorActivacionMemoria::soltar() {
    std::scoped_lock bloqueo(mutex_);
    retenido_ = false;
    cambio_.notify_all();
}

bool ServidorActivacionMemoria::esperar_respuesta(std::chrono::milliseconds limite) {
    std::unique_lock bloqueo(mutex_);
    // Returns true at once if the answer came before the call, and false if the limit passes
    // without one.
    return cambio_.wait_for(bloqueo, limite, [this] { return respondido_; });
}

std::vector<sistema::ClaseActivador> ServidorActivacionMemoria::clases() const {
    std::scoped_lock bloqueo(mutex_);
    return clases_;
}

void ServidorActivacionMemoria::activar(sistema::ActivacionToast activacion) {
    std::scoped_lock bloqueo(mutex_);
    pendientes_.push_back(std::move(activacion));
    cambio_.notify_all();
}

std::expected<std::size_t, std::string> ListaSaltosMemoria::comenzar() {
    std::function<void()> paso;
    {
        std::scoped_lock bloqueo(mutex_);
        paso = al_comenzar_;
    }
    // Runs before the failure and the slot count are read, and unlocked, so the step can change
    // the outcome of this very call: one that calls fijar_huecos(3) makes it answer 3.
    if (paso) paso();
    std::scoped_lock bloqueo(mutex_);
    if (fallo_) return std::unexpected(*fallo_);
    return huecos_;
}

std::expected<void, std::string> ListaSaltosMemoria::confirmar(
    const sistema::ListaSaltosNueva& lista) {
    std::scoped_lock bloqueo(mutex_);
    // Shares its failure with comenzar. To make only the confirmation fail, the text must be set
    // after comenzar has returned.
    if (fallo_) return std::unexpected(*fallo_);
    confirmadas_.push_back(lista);
    return {};
}

void ListaSaltosMemoria::fijar_huecos(std::size_t huecos) {
    std::scoped_lock bloqueo(mutex_);
    huecos_ = huecos;
}

void ListaSaltosMemoria::al_comenzar(std::function<void()> paso) {
    std::scoped_lock bloqueo(mutex_);
    al_comenzar_ = std::move(paso);
}

void ListaSaltosMemoria::fallar(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_ = std::move(texto);
}

std::vector<sistema::ListaSaltosNueva> ListaSaltosMemoria::confirmadas() const {
    std::scoped_lock bloqueo(mutex_);
    return confirmadas_;
}

std::expected<std::int32_t, std::string> TareaInicioMemoria::estado() {
    std::scoped_lock bloqueo(mutex_);
    if (fallo_) return std::unexpected(*fallo_);
    return estado_;
}

std::expected<std::int32_t, std::string> TareaInicioMemoria::pedir_activar() {
    std::scoped_lock bloqueo(mutex_);
    if (fallo_) return std::unexpected(*fallo_);
    // The request ends in whatever state the test chose, which need not be an enabled one, and
    // estado reports that state from then on.
    estado_ = tras_activar_;
    return estado_;
}

std::expected<void, std::string> TareaInicioMemoria::desactivar() {
    std::scoped_lock bloqueo(mutex_);
    if (fallo_) return std::unexpected(*fallo_);
    estado_ = 0;
    return {};
}

void TareaInicioMemoria::fijar_estado(std::int32_t estado) {
    std::scoped_lock bloqueo(mutex_);
    estado_ = estado;
}

void TareaInicioMemoria::fijar_tras_activar(std::int32_t estado) {
    std::scoped_lock bloqueo(mutex_);
    tras_activar_ = estado;
}

void TareaInicioMemoria::fallar(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_ = std::move(texto);
}

std::expected<std::shared_ptr<sistema::TareaInicio>, std::string> TareasInicioMemoria::obtener(
    std::string_view id) {
    std::scoped_lock bloqueo(mutex_);
    // Recorded ahead of the failure check, so pedidas includes the ids whose request failed.
    pedidas_.emplace_back(id);
    if (fallo_) return std::unexpected(*fallo_);
    // Every id gets the same task, so a state changed through one is seen through the others.
    return tarea;
}

void TareasInicioMemoria::fallar(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_ = std::move(texto);
}

std::vector<std::string> TareasInicioMemoria::pedidas() const {
    std::scoped_lock bloqueo(mutex_);
    return pedidas_;
}

std::shared_ptr<sistema::Sistema> SistemaMemoria::sistema() const {
    // Each call builds a new Sistema from the members as they are now; replacing a member later
    // does not reach one already handed out.
    auto s = std::make_shared<sistema::Sistema>();
    s->registro = registro;
    s->paquete = paquete;
    s->caja_mensaje = caja_mensaje;
    s->lanzador = lanzador;
    s->sonda_webview = sonda_webview;
    s->teclas = teclas;
    s->avisos = avisos;
    s->lista_saltos = lista_saltos;
    s->activacion = activacion;
    s->salida_audio = salida_audio;
    s->tareas_inicio = tareas_inicio;
    return s;
}

}  // namespace tirk::memoria
