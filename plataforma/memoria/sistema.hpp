#pragma once

// The system facilities of the headless back end: recorded, scripted, never touching the
// machine.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/memoria/salida_audio.hpp"
#include "plataforma/sistema/sistema.hpp"

namespace tirk::memoria {

class CajaMensajeMemoria final : public sistema::CajaMensaje {
  public:
    struct Mostrada {
        std::string texto;
        std::string titulo;
        std::uint32_t estilo = 0;
    };
    explicit CajaMensajeMemoria(int respuesta = sistema::kRespuestaNo) : respuesta_(respuesta) {}
    int mostrar(const std::string& texto, const std::string& titulo, std::uint32_t estilo) override;
    void responder(int respuesta);
    [[nodiscard]] std::vector<Mostrada> mostradas() const;

  private:
    mutable std::mutex mutex_;
    int respuesta_;
    std::vector<Mostrada> mostradas_;
};

class LanzadorMemoria final : public sistema::Lanzador {
  public:
    std::expected<void, std::string> abrir(const std::string& direccion) override;
    void fallar(std::optional<std::string> texto);
    [[nodiscard]] std::vector<std::string> abiertas() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> abiertas_;
    std::optional<std::string> fallo_;
};

class InyectorTeclasMemoria final : public sistema::InyectorTeclas {
  public:
    // How many inputs of each call the system takes (all of them when none).
    explicit InyectorTeclasMemoria(std::optional<std::uint32_t> aceptadas = {})
        : aceptadas_(aceptadas) {}
    std::uint32_t enviar(std::span<const sistema::EntradaTecla> entradas) override;
    [[nodiscard]] std::vector<std::vector<sistema::EntradaTecla>> envios() const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::uint32_t> aceptadas_;
    std::vector<std::vector<sistema::EntradaTecla>> envios_;
};

// Records every toast and withdrawal; a test can make the load or the show fail and play a
// click on a shown toast.
class ServicioAvisosMemoria final : public sistema::ServicioAvisos {
  public:
    struct Mostrado {
        std::optional<std::string> id_app;
        sistema::Toast toast;
        sistema::ManejadorToast en_proceso;
    };
    struct Retirada {
        std::optional<std::string> etiqueta;  // none: the whole group
        std::string grupo;
        std::optional<std::string> id_app;
        friend bool operator==(const Retirada&, const Retirada&) = default;
    };

    std::expected<void, std::string> cargar(const std::string& xml) override;
    // Each outcome is handed over before the call returns.
    void mostrar(const std::optional<std::string>& id_app, sistema::Toast toast,
                 sistema::ManejadorToast en_proceso, sistema::AlTerminarAviso al_terminar) override;
    void retirar(const std::string& etiqueta, const std::string& grupo,
                 const std::optional<std::string>& id_app,
                 sistema::AlTerminarAviso al_terminar) override;
    void retirar_grupo(const std::string& grupo, const std::optional<std::string>& id_app,
                       sistema::AlTerminarAviso al_terminar) override;
    void habilitados(sistema::AlSaberHabilitados al_saber) override;
    std::expected<void, std::string> fijar_app_user_model_id(const std::string& id) override;

    void fallar_app_user_model_id(std::optional<std::string> texto);
    [[nodiscard]] std::vector<std::string> ids_fijados() const;
    void fallar_carga(std::optional<std::string> texto);
    void fallar_muestra(std::optional<std::string> texto);
    void fallar_retirada(std::optional<std::string> texto);
    void fijar_habilitados(std::expected<bool, std::string> respuesta);
    [[nodiscard]] std::vector<Mostrado> mostrados() const;
    [[nodiscard]] std::vector<Retirada> retiradas() const;
    // Plays a click on the n-th toast shown, through its in-process handler; false when it has
    // none.
    bool activar(std::size_t indice, const std::optional<sistema::ActivacionToast>& activacion);

  private:
    mutable std::mutex mutex_;
    std::vector<Mostrado> mostrados_;
    std::vector<Retirada> retiradas_;
    std::optional<std::string> fallo_carga_;
    std::optional<std::string> fallo_muestra_;
    std::optional<std::string> fallo_retirada_;
    std::optional<std::string> fallo_app_id_;
    std::vector<std::string> ids_fijados_;
    std::expected<bool, std::string> habilitados_ = true;
};

// An activation server a test steers: either stage can fail, the first can be held back until
// the test lets it answer, and clicks played with `activar` reach the subscribed handler on the
// serving thread.
class ServidorActivacionMemoria final : public sistema::ServidorActivacion {
  public:
    std::expected<void, std::string> preparar(const sistema::ClaseActivador& clase) override;
    std::expected<void, std::string> suscribir(sistema::ManejadorToast manejador) override;
    [[noreturn]] void atender() override;

    void fallar_preparacion(std::optional<std::string> texto);
    void fallar_suscripcion(std::optional<std::string> texto);
    // `preparar` waits until `soltar`.
    void retener();
    void soltar();
    // Waits until the serving thread has answered both stages or failed one.
    bool esperar_respuesta(std::chrono::milliseconds limite);
    [[nodiscard]] std::vector<sistema::ClaseActivador> clases() const;
    void activar(sistema::ActivacionToast activacion);

  private:
    mutable std::mutex mutex_;
    std::condition_variable cambio_;
    std::optional<std::string> fallo_preparacion_;
    std::optional<std::string> fallo_suscripcion_;
    bool retenido_ = false;
    bool respondido_ = false;
    std::vector<sistema::ClaseActivador> clases_;
    sistema::ManejadorToast manejador_;
    std::vector<sistema::ActivacionToast> pendientes_;
};

// Records every confirmed list, and the category title the real list has no place for.
class ListaSaltosMemoria final : public sistema::ListaSaltos {
  public:
    std::expected<std::size_t, std::string> comenzar() override;
    std::expected<void, std::string> confirmar(const sistema::ListaSaltosNueva& lista) override;
    void fijar_huecos(std::size_t huecos);
    // The next begin or confirm fails with this text.
    void fallar(std::optional<std::string> texto);
    // Runs at the start of every begin, on the writer's thread: a test holds a writer there.
    void al_comenzar(std::function<void()> paso);
    [[nodiscard]] std::vector<sistema::ListaSaltosNueva> confirmadas() const;

  private:
    mutable std::mutex mutex_;
    std::function<void()> al_comenzar_;
    std::size_t huecos_ = 10;
    std::optional<std::string> fallo_;
    std::vector<sistema::ListaSaltosNueva> confirmadas_;
};

// The store package's startup tasks, with one task under any id; a test sets its state, what
// the system makes of a request to enable it, and failures.
class TareaInicioMemoria final : public sistema::TareaInicio {
  public:
    std::expected<std::int32_t, std::string> estado() override;
    std::expected<std::int32_t, std::string> pedir_activar() override;
    std::expected<void, std::string> desactivar() override;
    void fijar_estado(std::int32_t estado);
    // The state a request to enable leaves (enabled, 2, unless told).
    void fijar_tras_activar(std::int32_t estado);
    // Every operation fails with this text (none: they work again).
    void fallar(std::optional<std::string> texto);

  private:
    mutable std::mutex mutex_;
    std::int32_t estado_ = 0;
    std::int32_t tras_activar_ = 2;
    std::optional<std::string> fallo_;
};

class TareasInicioMemoria final : public sistema::TareasInicio {
  public:
    std::expected<std::shared_ptr<sistema::TareaInicio>, std::string> obtener(
        std::string_view id) override;
    void fallar(std::optional<std::string> texto);
    [[nodiscard]] std::vector<std::string> pedidas() const;

    std::shared_ptr<TareaInicioMemoria> tarea = std::make_shared<TareaInicioMemoria>();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> pedidas_;
    std::optional<std::string> fallo_;
};

// Every facility in memory: an empty registry, no package, a runtime present ("2.44.0"), a box
// answering No, a recording opener, key injector and jump list.
struct SistemaMemoria {
    std::shared_ptr<sistema::RegistroMemoria> registro =
        std::make_shared<sistema::RegistroMemoria>();
    std::shared_ptr<sistema::IdentidadPaqueteFija> paquete =
        std::make_shared<sistema::IdentidadPaqueteFija>(sistema::kSinPaquete);
    std::shared_ptr<CajaMensajeMemoria> caja_mensaje = std::make_shared<CajaMensajeMemoria>();
    std::shared_ptr<LanzadorMemoria> lanzador = std::make_shared<LanzadorMemoria>();
    std::shared_ptr<sistema::SondaWebviewFija> sonda_webview =
        std::make_shared<sistema::SondaWebviewFija>("2.44.0");
    std::shared_ptr<InyectorTeclasMemoria> teclas = std::make_shared<InyectorTeclasMemoria>();
    std::shared_ptr<ServicioAvisosMemoria> avisos = std::make_shared<ServicioAvisosMemoria>();
    std::shared_ptr<ListaSaltosMemoria> lista_saltos = std::make_shared<ListaSaltosMemoria>();
    std::shared_ptr<ServidorActivacionMemoria> activacion =
        std::make_shared<ServidorActivacionMemoria>();
    std::shared_ptr<FuenteSalidaAudioMemoria> salida_audio =
        std::make_shared<FuenteSalidaAudioMemoria>();
    std::shared_ptr<TareasInicioMemoria> tareas_inicio = std::make_shared<TareasInicioMemoria>();

    // The same objects behind the interfaces the program takes.
    [[nodiscard]] std::shared_ptr<sistema::Sistema> sistema() const;
};

}  // namespace tirk::memoria
