// The start-up pieces as the setup sequence calls them, on the headless back end: each one
// finds its folder, its state and its system facility through the application.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "avisos/acciones_app.hpp"
#include "avisos/acciones_aviso.hpp"
#include "comun/idiomas.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "nucleo/ajustes.hpp"
#include "nucleo/transparencia.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/memoria/motor.hpp"
#include "plataforma/memoria/sistema.hpp"
#include "programa/cola_acciones.hpp"
#include "programa/modo_arranque.hpp"
#include "tests/nucleo/comun_prueba.hpp"

namespace tirk {
namespace {

// Builds an application on the headless engine for each case and calls the start-up functions with
// it, as setup would: settings, the restart-after-failure mark, the queue of notice actions, the
// transparency setting and the watcher thread. Each function takes its folder or state from the
// application, so cases differ mainly in whether a data folder is given and what is put there
// first. The clock, the languages and the logger belong to the whole process; the fixture replaces
// them and must put them back.
constexpr const char* kIdentificador = "chat.tirk.prueba";

class ArranqueApp : public ::testing::Test {
  protected:
    void SetUp() override {
        registros_ = log::capturar_para_prueba();
        // The process keeps a pointer to this member, so it has to be cleared in `TearDown`,
        // before the fixture is destroyed.
        plataforma::poner_idiomas(&frances_);
    }
    void TearDown() override {
        plataforma::poner_idiomas(nullptr);
        fijar_reloj(nullptr);
        log::restablecer_para_prueba();
    }

    // Without a `roaming` folder the application has no data folder at all. The fixture keeps the
    // engine and the system facilities, so a case can still change them after the application is
    // built.
    armazon::App construir(std::optional<std::filesystem::path> roaming) {
        auto app = armazon::Constructor()
                       .sistema(sistema_.sistema())
                       .carpetas(armazon::CarpetasBase{std::move(roaming), std::nullopt})
                       .construir(
                           armazon::Contexto{
                               {kIdentificador, "Tirk", "1.0.0"}, {"tirk", "1.0.0"}, {}, nullptr},
                           motor_);
        EXPECT_TRUE(app) << app.error();
        return *app;
    }

    // Only works out the path; the folder exists once a case or a save creates it.
    [[nodiscard]] std::filesystem::path datos() const { return carpeta_ / kIdentificador; }

    prueba::Carpeta carpeta_;
    plataforma::IdiomasFijos frances_{{"fr-CA"}};
    memoria::SistemaMemoria sistema_;
    std::shared_ptr<memoria::Motor> motor_ = std::make_shared<memoria::Motor>();
    std::shared_ptr<log::RegistradorMemoria> registros_;
};

TEST_F(ArranqueApp, SinCarpetaDeDatosTodoArrancaPorDefecto) {
    const auto app = construir(std::nullopt);
    EXPECT_EQ(ruta_ajustes(app), std::nullopt);
    EXPECT_EQ(ruta_reinicio_por_fallo(app), std::nullopt);
    EXPECT_EQ(leer_ajustes(app), Ajustes{});
    // Reading without a folder gives the defaults, but saving must report an error, since the
    // settings would be lost silently.
    EXPECT_EQ(guardar_ajustes(app, Ajustes{}),
              std::unexpected(std::string("sin_carpeta_de_ajustes")));
    EXPECT_FALSE(revisar_reinicio_por_fallo(app));

    cargar_cola_acciones(app);
    auto* cola = estado_cola_acciones(app);
    ASSERT_NE(cola, nullptr);
    EXPECT_EQ(cola->carpeta, std::nullopt);
    // The index chosen for the fixture's `fr-CA`; the default texts below are compared in the same
    // language.
    EXPECT_EQ(cola->idioma, 3);
    EXPECT_FALSE(cola->web_lista.load());
    EXPECT_EQ(*cola->textos.bloquear_aun_envenenado(), textos_acciones_por_defecto(3));
    EXPECT_EQ(*cola->cola.bloquear_aun_envenenado(), Cola{});
    // Having no data folder is an accepted state, so none of these steps may log anything.
    EXPECT_TRUE(registros_->registros().empty());
}

TEST_F(ArranqueApp, LasRutasCaenEnLaCarpetaDeLaApp) {
    const auto app = construir(carpeta_.ruta());
    EXPECT_EQ(ruta_ajustes(app), datos() / "ajustes.json");
    EXPECT_EQ(ruta_reinicio_por_fallo(app), datos() / "reinicio-por-fallo.txt");
    // Nothing is created by asking.
    EXPECT_FALSE(std::filesystem::exists(datos()));

    Ajustes a;
    a.zoom = 1.75;
    ASSERT_TRUE(guardar_ajustes(app, a));
    EXPECT_EQ(prueba::leer(datos() / "ajustes.json"), texto_ajustes(a));
    EXPECT_EQ(leer_ajustes(app), a);

    auto reloj_manual = std::make_shared<RelojManual>(1'700'000'000'000);
    fijar_reloj(reloj_manual);
    // The clock counts milliseconds and the file holds seconds. The mark is exactly 600 seconds
    // old, which still counts; one second later the answer is no.
    prueba::escribir(datos() / "reinicio-por-fallo.txt", std::to_string(1'700'000'000 - 600));
    EXPECT_TRUE(revisar_reinicio_por_fallo(app));
    reloj_manual->avanzar(std::chrono::seconds(1));
    EXPECT_FALSE(revisar_reinicio_por_fallo(app));
}

TEST_F(ArranqueApp, ElGuardadoDeLaAppSigueElOrdenDelEstadoRegistrado) {
    const auto app = construir(carpeta_.ruta());
    ASSERT_TRUE(app.gestionar<EstadoAjustes>(Ajustes{}));
    auto& estado = app.estado<EstadoAjustes>();
    EXPECT_EQ(*estado.vidrio_aplicado.bloquear_aun_envenenado(), "ninguno");
    Ajustes vieja;
    Ajustes nueva;
    {
        // Both copies are taken under the lock, each right after its own change is marked, so
        // `vieja` carries the earlier mark and `nueva` the later one. The block ends before
        // anything is saved, which releases the lock.
        auto g = estado.ajustes.bloquear();
        ASSERT_TRUE(g);
        (*g)->vidrio = false;
        marcar_cambio(**g);
        vieja = **g;
        (*g)->zoom = 2.0;
        marcar_cambio(**g);
        nueva = **g;
    }
    ASSERT_TRUE(guardar_ajustes(app, nueva));
    // The older copy arrives last, as when two threads save out of order. The call succeeds but
    // must not overwrite the newer settings, so the file keeps zoom 2.0.
    ASSERT_TRUE(guardar_ajustes(app, vieja));
    Ajustes esperada = nueva;
    // The change mark orders saves within one process and does not come back from the file, so the
    // settings read have it at 0.
    esperada.cambio = 0;
    EXPECT_EQ(leer_ajustes(app), esperada);
}

TEST_F(ArranqueApp, LaColaSeCargaDeLaCarpetaDeLaApp) {
    std::filesystem::create_directories(datos());
    // Must be in place before the load: each pair in `hechas` becomes one `Hecha`, here key "k"
    // with the number 7.
    prueba::escribir(datos() / "acciones_aviso.json", R"({"hechas":[["k",7]]})");
    const auto app = construir(carpeta_.ruta());
    cargar_cola_acciones(app);
    auto* cola = estado_cola_acciones(app);
    ASSERT_NE(cola, nullptr);
    EXPECT_EQ(cola->carpeta, datos());
    EXPECT_EQ(cola->cola.bloquear_aun_envenenado()->hechas, (std::vector<Hecha>{{"k", 7}}));
    // A second load does not replace the state put first.
    prueba::escribir(datos() / "acciones_aviso.json", "{}");
    cargar_cola_acciones(app);
    EXPECT_EQ(estado_cola_acciones(app), cola);
    EXPECT_EQ(cola->cola.bloquear_aun_envenenado()->hechas.size(), 1U);
}

TEST_F(ArranqueApp, TransparenciaDelRegistroDeLaApp) {
    const auto app = construir(std::nullopt);
    // With no value in the registry, transparency counts as on.
    EXPECT_TRUE(leer_transparencia_sistema(app));
    // Written after the application was built: it shares this registry and reads it on each call,
    // so the second answer changes without a restart.
    ASSERT_TRUE(sistema_.registro->poner(
        sistema::Raiz::UsuarioActual,
        "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", "EnableTransparency",
        sistema::ValorRegistro::de_dword(0)));
    EXPECT_FALSE(leer_transparencia_sistema(app));
}

std::vector<std::string> nombres_de_hilos() {
    std::vector<std::string> nombres;
    // Linux lists each thread of the process as a folder here, with its name in `comm`.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string n = prueba::leer(e.path() / "comm");
        // The kernel ends the name with a newline, which would make the comparison by equality
        // fail.
        if (!n.empty() && n.back() == '\n') n.pop_back();
        nombres.push_back(n);
    }
    return nombres;
}

TEST_F(ArranqueApp, ElVigiaDuermeSuCicloEnElRelojDelProceso) {
    auto reloj_manual = std::make_shared<RelojManual>();
    // Has to come before the thread is launched, or its first sleep could be on the system clock
    // and the wait below would find no sleeper.
    fijar_reloj(reloj_manual);
    const auto app = construir(std::nullopt);
    cargar_cola_acciones(app);
    lanzar_vigia_acciones(app);
    // The thread sleeps on the injected clock: it waits for time to move, not for real time.
    reloj_manual->esperar_durmientes(1);
    const auto nombres = nombres_de_hilos();
    // Linux keeps the first 15 bytes of the name.
    EXPECT_NE(std::find(nombres.begin(), nombres.end(), std::string(kHiloAcciones).substr(0, 15)),
              nombres.end());
    // One full cycle ends the sleep. The thread is then expected asleep again for the next one,
    // having logged nothing with an empty queue.
    reloj_manual->avanzar(kCicloAcciones);
    reloj_manual->esperar_durmientes(1);
    EXPECT_TRUE(registros_->registros().empty());

    // The thread outlives the test; send it back to the system clock, so that no sleeper is
    // left on this one when the process ends.
    fijar_reloj(nullptr);
    // Comes after the process clock is reset: once woken, the thread takes its next sleep from the
    // system clock. In the opposite order it could fall asleep on this clock again, and the loop
    // below would never see zero sleepers.
    reloj_manual->avanzar(kCicloAcciones);
    while (reloj_manual->durmientes() != 0) std::this_thread::yield();
}

}  // namespace
}  // namespace tirk
