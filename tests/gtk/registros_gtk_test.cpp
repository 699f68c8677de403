// What the back end logs about its windows and web views stays in the log file: the crash-report
// service never hears of it.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comun/log.hpp"
#include "fallos/rastro_remoto.hpp"
#include "tests/gtk/escenario.hpp"

namespace tirk::gtk::prueba {
namespace {

struct Guardado {
    std::string objetivo;
    std::string mensaje;
};

// Keeps every record it is given.
class Guardados final : public log::Registrador {
  public:
    explicit Guardados(std::shared_ptr<std::vector<Guardado>> destino)
        : destino_(std::move(destino)) {}
    [[nodiscard]] bool habilitado(const log::Metadatos&) const override { return true; }
    void registrar(const log::Registro& registro) override {
        std::lock_guard bloqueo(mutex_);
        destino_->push_back({std::string(registro.objetivo), std::string(registro.mensaje)});
    }
    void vaciar() override {}

  private:
    std::mutex mutex_;
    std::shared_ptr<std::vector<Guardado>> destino_;
};

TEST(GtkRegistros, LoDeVentanasYVistasWebNoSeInforma) {
    auto registros = std::make_shared<std::vector<Guardado>>();
    std::mutex mutex_informes;
    std::vector<std::string> informes;
    // The logger is the process's, and its reports land in this case's locals: it goes before
    // they do, and the cases after this one find none installed, as this one did.
    struct Restablecer {
        ~Restablecer() { log::restablecer_para_prueba(); }
    } restablecer;
    ASSERT_TRUE(log::instalar(std::make_unique<RastroRemoto>(
                                  ConfigSentry{"https://sentry.example/api/1/store/", "k1"},
                                  std::make_unique<Guardados>(registros),
                                  [&](std::string, std::string, json::Valor evento) {
                                      std::lock_guard bloqueo(mutex_informes);
                                      informes.push_back(evento["logger"].get<std::string>());
                                  }))
                    .has_value());
    log::fijar_nivel_maximo(log::Filtro::info);

    Escenario e;
    // A local resource the origin cannot serve (with no "index.html" to fall back on): the
    // back end warns of it.
    e.destino = armazon::PaginaLocal{"pagina.html"};
    e.locales = {{"/pagina.html", R"(<!doctype html><script>
fetch('/no-existe.js').catch(() => null).finally(() => window.__ARMAZON__.invoke('fin', {}));
</script>)"}};
    ASSERT_EQ(e.ejecutar(), 0);

    bool aviso_de_vista_web = false;
    for (const auto& r : *registros) {
        if (r.objetivo == kObjetivoVistaWeb && r.mensaje.starts_with("origen local:")) {
            aviso_de_vista_web = true;
        }
    }
    EXPECT_TRUE(aviso_de_vista_web);
    std::lock_guard bloqueo(mutex_informes);
    EXPECT_TRUE(informes.empty()) << informes.front();
}

}  // namespace
}  // namespace tirk::gtk::prueba
