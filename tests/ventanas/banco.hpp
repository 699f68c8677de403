#pragma once

// An application on the headless back end with the page commands as their dispatcher serves
// them, every command granted to every window, the settings and loading states and the
// program's hooks registered, a data folder of its own, a manual clock and runtime, and the log
// captured.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "comandos/comandos.hpp"
#include "comun/async.hpp"
#include "nucleo/ajustes.hpp"
#include "nucleo/carga_estado.hpp"
#include "nucleo/vigilia.hpp"
#include "tests/apoyo/acceso_total.hpp"
#include "tests/apoyo/banco_memoria.hpp"
#include "tests/apoyo/ganchos.hpp"
#include "ventanas/carga.hpp"
#include "ventanas/vidrio.hpp"

namespace tirk::prueba {

inline std::string leer_archivo(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class Banco : public BancoApp {
  public:
    // The application goes before the runtime its tasks were queued on, which it would
    // otherwise outlive.
    ~Banco() override { app.reset(); }

  protected:
    void SetUp() override {
        BancoApp::SetUp();
        fijar_ejecutor_del_proceso(ejecutor);
    }
    void TearDown() override {
        fijar_ejecutor_del_proceso(nullptr);
        BancoApp::TearDown();
    }

    // Builds and starts the application; without a data folder every settings save fails.
    void construir(bool carpeta_datos = true, Ajustes ajustes = {}) {
        auto c = constructor(carpeta_datos);
        c.manejador_invocacion(despachar_comando_entrada);
        // Remote pages too: the service's, and addresses that only look like the local origin.
        ASSERT_NO_FATAL_FAILURE(construir_app(
            std::move(c),
            acceso_total({}, {"https://app.tirk.chat/*", "https://localhost/*", "armazon://otro/*",
                              "ftp://armazon.localhost/*", "http://armazon.localhost/*"})));
        app->gestionar<EstadoAjustes>(std::move(ajustes));
        app->gestionar<EstadoCarga>(reloj->monotono());
        app->gestionar<Vigilia>();
        if (ganchos) prueba::registrar_ganchos(*app, *ganchos);
        ASSERT_TRUE(registrar_comandos_carga(*app));
        ASSERT_TRUE(registrar_comandos_vidrio(*app));
        arrancar();
    }

    // The call, then the tasks it queued and the loop's posted work.
    memoria::Llamado invocar(std::string_view etiqueta, std::string comando, Json argumentos) {
        auto l = BancoApp::invocar(etiqueta, std::move(comando), std::move(argumentos));
        ejecutor->ejecutar_pendientes();
        motor->vaciar();
        return l;
    }

    [[nodiscard]] std::filesystem::path archivo_ajustes() const {
        return carpeta_app() / kArchivoAjustes;
    }

    std::shared_ptr<Ejecutor> ejecutor = Ejecutor::manual(reloj);
    // The program's hooks `construir` registers: a test changes what it observes before, or
    // empties it to build without them.
    std::optional<GanchosPrograma> ganchos = prueba::ganchos_neutros();
};

}  // namespace tirk::prueba
