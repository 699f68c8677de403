#include "plataforma/sistema/salida_audio_pulse.hpp"

#include <pulse/pulseaudio.h>

#include <mutex>
#include <string>
#include <utility>

#include "comun/fallo.hpp"
#include "comun/marca.hpp"

namespace tirk::sistema {

namespace {

// What a sink's properties say of its shape: the port in use first, then the card's word.
std::optional<std::uint32_t> forma_de(const pa_sink_info& info) {
    if (info.active_port != nullptr && info.active_port->type == PA_DEVICE_PORT_TYPE_HEADPHONES) {
        return kFormaAuriculares;
    }
    const char* f = pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    if (f == nullptr) return std::nullopt;
    const std::string_view forma(f);
    if (forma == "headphone") return kFormaAuriculares;
    if (forma == "headset") return kFormaCascoConMicro;
    if (forma == "handset") return kFormaTelefono;
    if (forma == "speaker") return kFormaAltavoces;
    return std::nullopt;
}

// Every call into the library runs with the loop's lock held; its callbacks run on the loop's
// thread, with the lock held too, and wake whoever waits on the loop.
class FuentePulse final : public FuenteSalidaAudio {
  public:
    ~FuentePulse() override {
        if (bucle_ == nullptr) return;
        pa_threaded_mainloop_stop(bucle_);
        soltar_contexto();
        pa_threaded_mainloop_free(bucle_);
    }

    std::expected<void, std::string> iniciar(std::function<void()> al_cambiar,
                                             std::function<void()> al_perder) override {
        std::scoped_lock una_vez(iniciar_);
        if (bucle_ != nullptr) return std::unexpected(std::string("ya iniciada"));
        al_cambiar_ = std::move(al_cambiar);
        al_perder_ = std::move(al_perder);
        bucle_ = pa_threaded_mainloop_new();
        if (bucle_ == nullptr) return std::unexpected(std::string("pa_threaded_mainloop_new"));
        if (pa_threaded_mainloop_start(bucle_) < 0) {
            return std::unexpected(std::string("pa_threaded_mainloop_start"));
        }
        pa_threaded_mainloop_lock(bucle_);
        auto r = conectar();
        pa_threaded_mainloop_unlock(bucle_);
        return r;
    }

    // A context that failed cannot connect again: a new one takes its place.
    std::expected<void, std::string> reconectar() override {
        std::scoped_lock una_vez(iniciar_);
        if (bucle_ == nullptr) return std::unexpected(std::string("sin iniciar"));
        pa_threaded_mainloop_lock(bucle_);
        soltar_contexto();
        auto r = conectar();
        pa_threaded_mainloop_unlock(bucle_);
        return r;
    }

    std::optional<DispositivoSalida> salida_por_defecto() override {
        if (bucle_ == nullptr) return std::nullopt;
        pa_threaded_mainloop_lock(bucle_);
        auto r = leer_salida();
        pa_threaded_mainloop_unlock(bucle_);
        return r;
    }

  private:
    struct Lectura {
        FuentePulse* fuente;
        std::string sumidero;
        std::optional<DispositivoSalida> salida;
    };

    // Lock held, or the loop stopped.
    void soltar_contexto() {
        if (contexto_ == nullptr) return;
        pa_context_set_subscribe_callback(contexto_, nullptr, nullptr);
        pa_context_set_state_callback(contexto_, nullptr, nullptr);
        pa_context_disconnect(contexto_);
        pa_context_unref(contexto_);
        contexto_ = nullptr;
        conectado_ = false;
    }

    // Lock held.
    std::expected<void, std::string> conectar() {
        contexto_ =
            pa_context_new(pa_threaded_mainloop_get_api(bucle_), std::string(kMarca).c_str());
        if (contexto_ == nullptr) return std::unexpected(std::string("pa_context_new"));
        pa_context_set_state_callback(contexto_, &FuentePulse::al_estado, this);
        pa_context_set_subscribe_callback(contexto_, &FuentePulse::al_suceso, this);
        if (pa_context_connect(contexto_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return std::unexpected(std::string(pa_strerror(pa_context_errno(contexto_))));
        }
        for (;;) {
            const pa_context_state_t estado = pa_context_get_state(contexto_);
            if (estado == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(estado)) {
                return std::unexpected(std::string(pa_strerror(pa_context_errno(contexto_))));
            }
            pa_threaded_mainloop_wait(bucle_);
        }
        const auto mascara = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                 PA_SUBSCRIPTION_MASK_SERVER);
        if (!esperar(pa_context_subscribe(contexto_, mascara, &FuentePulse::al_terminar, this)) ||
            pa_context_get_state(contexto_) != PA_CONTEXT_READY) {
            return std::unexpected(std::string(pa_strerror(pa_context_errno(contexto_))));
        }
        // From here on an end of the connection is a loss to report: the state callback runs
        // with the lock held, so none can fall between the check above and this.
        conectado_ = true;
        return {};
    }

    std::optional<DispositivoSalida> leer_salida() {
        if (contexto_ == nullptr || pa_context_get_state(contexto_) != PA_CONTEXT_READY) {
            return std::nullopt;
        }
        Lectura l{this, {}, std::nullopt};
        if (!esperar(pa_context_get_server_info(contexto_, &FuentePulse::al_servidor, &l)) ||
            l.sumidero.empty()) {
            return std::nullopt;
        }
        if (!esperar(pa_context_get_sink_info_by_name(contexto_, l.sumidero.c_str(),
                                                      &FuentePulse::al_sumidero, &l))) {
            return std::nullopt;
        }
        return l.salida;
    }

    // Waits, lock held, until the operation is over; false when it could not start.
    bool esperar(pa_operation* op) {
        if (op == nullptr) return false;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            pa_threaded_mainloop_wait(bucle_);
        }
        pa_operation_unref(op);
        return true;
    }

    // A server that stops or restarts fails the context; it never comes back by itself.
    static void al_estado(pa_context* contexto, void* yo) {
        auto* f = static_cast<FuentePulse*>(yo);
        if (f->conectado_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(contexto))) {
            f->conectado_ = false;
            if (f->al_perder_) sin_propagar([f] { f->al_perder_(); });
        }
        pa_threaded_mainloop_signal(f->bucle_, 0);
    }

    static void al_terminar(pa_context*, int, void* yo) {
        pa_threaded_mainloop_signal(static_cast<FuentePulse*>(yo)->bucle_, 0);
    }

    // A sink added, removed or changed, or the server's default moved: word of change.
    static void al_suceso(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* yo) {
        auto* f = static_cast<FuentePulse*>(yo);
        if (f->al_cambiar_) sin_propagar([f] { f->al_cambiar_(); });
    }

    static void al_servidor(pa_context*, const pa_server_info* info, void* datos) {
        auto* l = static_cast<Lectura*>(datos);
        if (info != nullptr && info->default_sink_name != nullptr) {
            sin_propagar([&] { l->sumidero = info->default_sink_name; });
        }
        pa_threaded_mainloop_signal(l->fuente->bucle_, 0);
    }

    static void al_sumidero(pa_context*, const pa_sink_info* info, int fin, void* datos) {
        auto* l = static_cast<Lectura*>(datos);
        if (fin == 0 && info != nullptr) {
            sin_propagar([&] {
                const char* d = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_DESCRIPTION);
                l->salida = DispositivoSalida{forma_de(*info), d != nullptr ? d : ""};
            });
        }
        pa_threaded_mainloop_signal(l->fuente->bucle_, 0);
    }

    std::mutex iniciar_;
    std::function<void()> al_cambiar_;
    std::function<void()> al_perder_;
    pa_threaded_mainloop* bucle_ = nullptr;
    pa_context* contexto_ = nullptr;
    // The context reached READY and subscribed, and has not been lost since.
    bool conectado_ = false;
};

}  // namespace

std::shared_ptr<FuenteSalidaAudio> fuente_salida_audio_pulse() {
    return std::make_shared<FuentePulse>();
}

}  // namespace tirk::sistema
