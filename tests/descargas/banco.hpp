#pragma once

// The download commands on the headless back end, against a loopback file server: the
// dispatcher's application with the manager registered, a Downloads folder of the test's own,
// the main window listening, notifications on, and real transfers on the process's runtime.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "avisos/avisos_sistema.hpp"
#include "comun/carpetas.hpp"
#include "descargas/descargas.hpp"
#include "descargas/descargas_gestor.hpp"
#include "tests/comandos/banco.hpp"
#include "tests/descargas/servidor.hpp"

namespace tirk::prueba {

class BancoDescargas : public Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        olvidar_avisos_para_prueba();
        fijar_id_app_avisos(std::string(kIdentificador));
        carpetas.bajadas = carpeta / "Descargas";
        std::filesystem::create_directories(*carpetas.bajadas);
        anteriores = plataforma::poner_carpetas(&carpetas);
        ASSERT_TRUE(servidor.valido());
        construir();
        auto cliente = ClienteHttp::crear(std::chrono::seconds(20));
        ASSERT_TRUE(cliente) << cliente.error();
        ASSERT_TRUE(app->gestionar<GestorDescargas>(*cliente));
        ASSERT_TRUE(registrar_comandos_descargas(*app));
        ventana("principal");
        principal()->enfocada = false;
    }
    void TearDown() override {
        // No task may outlive the application it writes into.
        if (app) {
            if (auto lista = gestor().lista.bloquear()) {
                for (auto& d : **lista) d.cancelar->store(true);
            }
            EXPECT_TRUE(esperar([&] { return activas() == 0; })) << "descargas sin terminar";
            // A task that ended its entry may still be asking the main window for its focus.
            std::weak_ptr<armazon::detalle::Nucleo> nucleo = app->nucleo();
            app.reset();
            EXPECT_TRUE(esperar([&] { return nucleo.expired(); })) << "una tarea retiene la app";
        }
        plataforma::poner_carpetas(anteriores);
        olvidar_avisos_para_prueba();
        Banco::TearDown();
    }

    [[nodiscard]] memoria::VentanaMemoria* principal() { return motor->ventana("principal"); }
    [[nodiscard]] GestorDescargas& gestor() { return app->estado<GestorDescargas>(); }
    [[nodiscard]] std::filesystem::path descargas() const { return *carpetas.bajadas; }

    memoria::Llamado llamar(std::string comando, Json argumentos = Json::object()) {
        auto l = invocar("principal", std::move(comando), std::move(argumentos));
        motor->vaciar();
        return l;
    }
    // Starts a download and answers its id, or the refusal.
    std::string iniciar(const std::string& camino, const std::string& nombre,
                        Json extra = Json::object()) {
        Json a = {{"url", servidor.url(camino)}, {"nombre", nombre}, {"archivo", "f-" + nombre}};
        a.update(extra);
        auto l = llamar("tirk_descarga_iniciar", a);
        if (!l.exito()) return "error " + error_de(l);
        return l.valor()->at("id").get<std::string>();
    }

    // Pumps the main thread until `listo` holds; false after a generous bound.
    template <class F>
    bool esperar(F&& listo) {  // NOLINT(cppcoreguidelines-missing-std-forward)
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limite) {
            motor->vaciar();
            if (listo()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        motor->vaciar();
        return listo();
    }

    // The entry's page form from the list, or null.
    Json entrada(const std::string& id) {
        for (const auto& e : lista_descargas_json(gestor())) {
            if (e.at("id") == id) return e;
        }
        return nullptr;
    }
    std::string estado(const std::string& id) {
        const Json e = entrada(id);
        return e.is_null() ? "" : e.at("estado").get<std::string>();
    }
    bool esperar_estado(const std::string& id, const std::string& esperado) {
        return esperar([&] { return estado(id) == esperado; });
    }
    // Until the last broadcast the page got shows the entry in that state.
    bool esperar_difundido(const std::string& id, const std::string& esperado) {
        return esperar([&] {
            const auto todas = difusiones();
            if (todas.empty()) return false;
            for (const auto& e : todas.back().at("lista")) {
                if (e.at("id") == id) return e.at("estado") == esperado;
            }
            return false;
        });
    }
    std::size_t activas() {
        auto lista = gestor().lista.bloquear_aun_envenenado();
        std::size_t n = 0;
        for (const auto& d : *lista) n += d.estado == EstadoDescarga::Descargando ? 1 : 0;
        return n;
    }

    // Every "tirk:descargas" payload the main window got, in order.
    std::vector<Json> difusiones() {
        std::vector<Json> r;
        for (const auto& e : principal()->eventos_llamados("tirk:descargas")) r.push_back(e.carga);
        return r;
    }
    std::vector<std::string> titulos_avisos() const {
        std::vector<std::string> r;
        for (const auto& m : sistema.avisos->mostrados()) r.push_back(m.toast.titulo);
        return r;
    }

    plataforma::CarpetasFijas carpetas;
    const plataforma::Carpetas* anteriores = nullptr;
    ServidorDescargas servidor;
};

}  // namespace tirk::prueba
