#pragma once

// The plug-ins of the headless back end: each records what the program asked of it, can be told
// to fail, and lets the test play what the system would deliver (a second launch, a link, a
// shortcut).

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/complementos.hpp"
#include "plataforma/sistema/registro.hpp"
#include "plataforma/sistema/tarea_inicio.hpp"

namespace tirk::memoria {

using armazon::Hecho;
using armazon::Res;

class InstanciaUnicaMemoria final : public armazon::InstanciaUnica {
  public:
    explicit InstanciaUnicaMemoria(armazon::AlSegundaInstancia manejador);
    Hecho iniciar(armazon::App& app) override;
    // A second launch handing over its arguments and folder (main thread).
    void jugar_segunda_instancia(std::vector<std::string> argumentos, std::string carpeta);

  private:
    armazon::AlSegundaInstancia manejador_;
    // Weak: the application keeps its plug-ins, so a strong handle would keep it forever.
    armazon::AppDebil app_;
};

class EnlacesProfundosMemoria final : public armazon::EnlacesProfundosBase {
  public:
    using armazon::EnlacesProfundosBase::fijar_actuales;
    using armazon::EnlacesProfundosBase::manejadores;
    // Links reaching the running process.
    void jugar_enlaces(const std::vector<std::string>& direcciones) { entregar(direcciones); }
};

class AlIniciarSesionMemoria final : public armazon::AlIniciarSesion {
  public:
    explicit AlIniciarSesionMemoria(std::vector<std::string> argumentos)
        : argumentos_(std::move(argumentos)) {}
    Hecho activar() override;
    Hecho desactivar() override;
    Res<bool> activo() override;
    void fallar(std::optional<std::string> texto);
    [[nodiscard]] const std::vector<std::string>& argumentos() const { return argumentos_; }
    // Keeps the entry as the system's plug-in does: the Run value under `nombre`, and on enable
    // an approval entry that says on.
    void escribir_en(std::shared_ptr<sistema::Registro> registro, std::string nombre);
    void al_cambiar(std::function<void()> manejador) override;
    // The entry changed outside the program.
    void jugar_cambio();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> argumentos_;
    std::shared_ptr<sistema::Registro> registro_;
    std::string nombre_;
    std::function<void()> al_cambiar_;
    bool activo_ = false;
    std::optional<std::string> fallo_;
};

class AbridorMemoria final : public armazon::Abridor {
  public:
    Hecho abrir_direccion(const std::string& direccion,
                          const std::optional<std::string>& programa) override;
    Hecho abrir_ruta(const std::string& ruta) override;
    // Answers at once, or, after `retener`, when `soltar` says so.
    void mostrar_ruta(const std::filesystem::path& ruta,
                      std::function<void(Hecho)> al_terminar) override;
    void retener(bool si);
    // Gives every held reveal its outcome; answers how many there were.
    std::size_t soltar();
    void fallar(std::optional<std::string> texto);

    [[nodiscard]] std::vector<std::string> direcciones() const;
    [[nodiscard]] std::vector<std::string> rutas() const;
    [[nodiscard]] std::vector<std::filesystem::path> mostradas() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> direcciones_;
    std::vector<std::string> rutas_;
    std::vector<std::filesystem::path> mostradas_;
    std::optional<std::string> fallo_;
    bool retener_ = false;
    std::vector<std::pair<std::function<void(Hecho)>, Hecho>> retenidas_;
};

class ActualizadorMemoria final : public armazon::Actualizador {
  public:
    Hecho fijar_puntos(std::vector<std::string> direcciones) override;
    Res<std::optional<armazon::Actualizacion>> buscar() override;
    Hecho descargar_e_instalar(const armazon::Actualizacion& actualizacion,
                               armazon::AlTrozoDescargado al_trozo,
                               std::function<void()> al_terminar) override;
    void cerrar() override { cerrando_ = true; }
    [[nodiscard]] bool cerrando() const override { return cerrando_; }

    void fijar_busqueda(Res<std::optional<armazon::Actualizacion>> resultado);
    void fallar_instalacion(std::optional<std::string> texto);
    [[nodiscard]] std::vector<std::string> puntos() const;
    [[nodiscard]] std::vector<armazon::Actualizacion> instaladas() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> puntos_;
    Res<std::optional<armazon::Actualizacion>> busqueda_ = std::optional<armazon::Actualizacion>{};
    std::optional<std::string> fallo_instalacion_;
    std::vector<armazon::Actualizacion> instaladas_;
    std::atomic<bool> cerrando_ = false;
};

class AtajosGlobalesMemoria final : public armazon::AtajosGlobales {
  public:
    explicit AtajosGlobalesMemoria(armazon::AlAtajo manejador);
    Hecho iniciar(armazon::App& app) override;
    Res<armazon::Atajo> analizar(std::string_view texto) const override;
    Hecho registrar(const armazon::Atajo& atajo) override;
    Hecho desregistrar(const armazon::Atajo& atajo) override;

    void fallar(std::optional<std::string> texto);
    [[nodiscard]] std::vector<armazon::Atajo> registrados() const;
    // The user presses or releases a registered shortcut (ignored when not registered).
    void jugar_atajo(std::string_view texto, armazon::EstadoAtajo estado);

  private:
    armazon::AlAtajo manejador_;
    // Weak: the application holds its plug-ins.
    armazon::AppDebil app_;
    mutable std::mutex mutex_;
    std::vector<armazon::Atajo> registrados_;
    std::optional<std::string> fallo_;
};

class EstadoVentanasMemoria final : public armazon::EstadoVentanas {
  public:
    explicit EstadoVentanasMemoria(armazon::AjustesEstadoVentanas ajustes)
        : ajustes_(std::move(ajustes)) {}
    Hecho guardar() override;
    void al_evento(armazon::App& app, const armazon::EventoEjecucion& evento) override;
    void al_crear_ventana(armazon::Ventana& ventana) override;

    [[nodiscard]] const armazon::AjustesEstadoVentanas& ajustes() const { return ajustes_; }
    [[nodiscard]] std::size_t guardados() const { return guardados_; }
    [[nodiscard]] const std::vector<std::string>& restauradas() const { return restauradas_; }

  private:
    armazon::AjustesEstadoVentanas ajustes_;
    std::size_t guardados_ = 0;
    std::vector<std::string> restauradas_;
};

class ComplementoRegistroMemoria final : public armazon::ComplementoRegistro {
  public:
    explicit ComplementoRegistroMemoria(armazon::AjustesRegistro ajustes)
        : ajustes_(std::move(ajustes)) {}
    [[nodiscard]] const armazon::AjustesRegistro& ajustes() const { return ajustes_; }

  private:
    armazon::AjustesRegistro ajustes_;
};

// Gives the plug-ins above and keeps the last one of each kind for the test.
class FabricaMemoria final : public armazon::FabricaComplementos {
  public:
    std::shared_ptr<armazon::InstanciaUnica> instancia_unica(
        armazon::AlSegundaInstancia manejador) override;
    std::shared_ptr<armazon::EnlacesProfundos> enlaces_profundos() override;
    std::shared_ptr<armazon::AlIniciarSesion> al_iniciar_sesion(
        std::vector<std::string> argumentos) override;
    std::shared_ptr<armazon::Abridor> abridor() override;
    std::shared_ptr<armazon::Actualizador> actualizador() override;
    std::shared_ptr<armazon::AtajosGlobales> atajos_globales(armazon::AlAtajo manejador) override;
    std::shared_ptr<armazon::EstadoVentanas> estado_ventanas(
        armazon::AjustesEstadoVentanas ajustes) override;
    std::shared_ptr<armazon::ComplementoRegistro> registro(
        armazon::AjustesRegistro ajustes) override;

    std::shared_ptr<InstanciaUnicaMemoria> ultima_instancia_unica;
    std::shared_ptr<EnlacesProfundosMemoria> ultimo_enlaces;
    std::shared_ptr<AlIniciarSesionMemoria> ultimo_al_iniciar;
    std::shared_ptr<AbridorMemoria> ultimo_abridor;
    std::shared_ptr<ActualizadorMemoria> ultimo_actualizador;
    std::shared_ptr<AtajosGlobalesMemoria> ultimo_atajos;
    std::shared_ptr<EstadoVentanasMemoria> ultimo_estado_ventanas;
    std::shared_ptr<ComplementoRegistroMemoria> ultimo_registro;
};

}  // namespace tirk::memoria
