// The global shortcut of the real program against a real X server: keybinder's grab, the
// key sent through XTest, the quick-access panel it toggles, the jump list written into the
// program's desktop entry, and the grab another client already holds.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/apoyo/entorno.hpp"
#include "tests/e2e/banco.hpp"

extern char** environ;

namespace tirk::extremo {
namespace {

namespace fs = std::filesystem;

// A sanitized build with WebKit on a loaded machine is slow: these bound a hang, they measure
// nothing.
constexpr auto kPlazo = 60s;
constexpr auto kPlazoPulsacion = 10s;
constexpr const char* kTitulo = "Tirk";
constexpr const char* kEntrada = "chat.tirk.cliente.pruebas.desktop";

std::string ventana_activa() {
    std::unique_ptr<FILE, int (*)(FILE*)> tubo(popen("xdotool getactivewindow 2>/dev/null", "r"),
                                               pclose);
    if (!tubo) return {};
    char linea[64] = {};
    if (std::fgets(linea, sizeof linea, tubo.get()) == nullptr) return {};
    std::string id(linea);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

void pulsar_atajo(const std::string& teclas = "ctrl+alt+z") {
    EXPECT_TRUE(xdotool({"key", teclas}));
}

// The program's windows titled "Tirk" other than the main one.
std::vector<VentanaX> paneles(const std::string& principal) {
    std::vector<VentanaX> r;
    for (auto& v : ventanas_x(kTitulo))
        if (v.id != principal) r.push_back(v);
    return r;
}

class AtajoX : public ::testing::Test {
  protected:
    void TearDown() override { acceso_activo_.reset(); }

    // Starts the program and answers its main window's id once it shows.
    std::string arrancar(bool activo) {
        if (activo) acceso_activo_.emplace("TIRK_PRUEBA_ACCESO_ACTIVO", "1");
        programa_ = std::make_unique<Programa>(*carpeta_);
        std::string principal;
        EXPECT_TRUE(esperar(
            [&] {
                const auto v = ventanas_x(kTitulo);
                if (v.size() == 1) principal = v.front().id;
                return !principal.empty();
            },
            kPlazo))
            << programa_->salida();
        return principal;
    }

    // Presses the shortcut until `efecto` shows: presses that come before the program has
    // taken its grab reach nobody.
    bool pulsar_hasta(const std::function<bool()>& efecto,
                      const std::string& teclas = "ctrl+alt+z") {
        return esperar(
            [&] {
                pulsar_atajo(teclas);
                return esperar(efecto, 3s);
            },
            kPlazo);
    }

    [[nodiscard]] fs::path entrada() const {
        return carpeta_->raiz() / "datos" / "applications" / kEntrada;
    }

    // The settings the program starts with hold this shortcut.
    void poner_atajo(const std::string& atajo) const {
        const fs::path carpeta = carpeta_->raiz() / "config" / "chat.tirk.cliente.pruebas";
        fs::create_directories(carpeta);
        std::ofstream(carpeta / "ajustes.json")
            << R"({"acceso_rapido":{"atajo":")" << atajo << R"("}})";
    }

    void instalar_entrada() const {
        fs::create_directories(entrada().parent_path());
        std::ofstream(entrada()) << "[Desktop Entry]\nType=Application\nName=Tirk\n"
                                    "Exec=tirk-pruebas %u\nMimeType=x-scheme-handler/tirk;\n";
    }

    std::unique_ptr<Carpeta> carpeta_ = std::make_unique<Carpeta>();
    std::unique_ptr<Programa> programa_;
    std::optional<prueba::EntornoPrestado> acceso_activo_;
};

TEST_F(AtajoX, ConElPanelActivoLoAbreAbajoALaDerechaYLoOculta) {
    for (const bool instalada : {true, false}) {
        SCOPED_TRACE(instalada ? "entrada instalada" : "sin entrada");
        carpeta_ = std::make_unique<Carpeta>();
        if (instalada) instalar_entrada();
        const auto principal = arrancar(true);
        ASSERT_FALSE(principal.empty());

        ASSERT_TRUE(pulsar_hasta([&] { return paneles(principal).size() == 1; }))
            << programa_->salida();
        const auto panel = paneles(principal).front();
        // The tray icon has no place on Linux: the panel takes the work area's bottom-right
        // corner (the whole 1600 x 1000 screen under this window manager, with no panels).
        EXPECT_GT(panel.x, 800);
        EXPECT_GT(panel.y, 400);
        EXPECT_LE(panel.x + panel.ancho, 1600);
        EXPECT_LE(panel.y + panel.alto, 1000);
        EXPECT_TRUE(esperar([&] { return ventana_activa() == panel.id; }, kPlazoPulsacion));

        // The key's own grab takes the focus from the panel for a moment: the panel stays
        // until the press toggles it.
        pulsar_atajo();
        EXPECT_TRUE(esperar([&] { return paneles(principal).empty(); }, kPlazoPulsacion))
            << programa_->salida();

        if (instalada) {
            // Opening and hiding rebuilt the jump list: the entry parses and lists the task.
            std::vector<std::string> acciones;
            EXPECT_TRUE(esperar(
                [&] {
                    GKeyFile* claves = g_key_file_new();
                    if (g_key_file_load_from_file(claves, entrada().c_str(), G_KEY_FILE_NONE,
                                                  nullptr) != FALSE) {
                        gchar** lista = g_key_file_get_string_list(claves, G_KEY_FILE_DESKTOP_GROUP,
                                                                   "Actions", nullptr, nullptr);
                        for (gchar** a = lista; a != nullptr && *a != nullptr; ++a)
                            acciones.emplace_back(*a);
                        g_strfreev(lista);
                        if (!acciones.empty()) {
                            gchar* exec = g_key_file_get_string(
                                claves, ("Desktop Action " + acciones.back()).c_str(), "Exec",
                                nullptr);
                            EXPECT_NE(std::string(exec != nullptr ? exec : "").find(TIRK_PROGRAMA),
                                      std::string::npos);
                            g_free(exec);
                            gchar* tipos = g_key_file_get_value(claves, G_KEY_FILE_DESKTOP_GROUP,
                                                                "MimeType", nullptr);
                            EXPECT_STREQ(tipos, "x-scheme-handler/tirk;");
                            g_free(tipos);
                        }
                    }
                    g_key_file_unref(claves);
                    return !acciones.empty();
                },
                kPlazoPulsacion));
            EXPECT_EQ(acciones, std::vector<std::string>{"abrir"});
        } else {
            EXPECT_FALSE(fs::exists(entrada().parent_path()));
        }
        programa_.reset();
    }
}

// Two quick presses hide the panel and open it again: the loss of the focus its hiding brings
// comes after the second press, and does not hide the panel opened again. A click on another
// window still hides it.
TEST_F(AtajoX, DosPulsacionesSeguidasLoOcultanYLoVuelvenAAbrir) {
    const auto principal = arrancar(true);
    ASSERT_FALSE(principal.empty());
    ASSERT_TRUE(pulsar_hasta([&] { return paneles(principal).size() == 1; }))
        << programa_->salida();
    const auto panel = paneles(principal).front();
    // How many times the program has opened the panel.
    const auto aperturas = [&] {
        const std::string salida = programa_->salida();
        int n = 0;
        for (auto i = salida.find("se abre el panel"); i != std::string::npos;
             i = salida.find("se abre el panel", i + 1))
            ++n;
        return n;
    };
    // Now and then XTest's second press comes to nobody: such a round did not run the case, and
    // the panel is opened again for the next.
    int hechas = 0;
    for (int vez = 0; vez < 12 && hechas < 4; ++vez) {
        SCOPED_TRACE(vez);
        if (paneles(principal).empty()) {
            ASSERT_TRUE(pulsar_hasta([&] { return paneles(principal).size() == 1; }));
        }
        ASSERT_TRUE(esperar([&] { return ventana_activa() == panel.id; }, kPlazoPulsacion));
        const int antes = aperturas();
        ASSERT_TRUE(xdotool({"key", "--delay", "0", "ctrl+alt+z", "ctrl+alt+z"}));
        // What the server says of the hiding has come by then.
        std::this_thread::sleep_for(1500ms);
        if (aperturas() != antes + 1) continue;
        ++hechas;
        ASSERT_EQ(paneles(principal).size(), 1U) << "the panel opened again was hidden\n"
                                                 << programa_->salida();
    }
    ASSERT_EQ(hechas, 4) << "the second press seldom reached the program";
    ASSERT_TRUE(esperar([&] { return ventana_activa() == panel.id; }, kPlazoPulsacion));
    const auto ventanas = ventanas_x(kTitulo);
    const auto v = std::find_if(ventanas.begin(), ventanas.end(),
                                [&](const VentanaX& w) { return w.id == principal; });
    ASSERT_NE(v, ventanas.end());
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(v->x + v->ancho / 2),
                         std::to_string(v->y + v->alto / 2), "click", "1"}));
    EXPECT_TRUE(esperar([&] { return paneles(principal).empty(); }, kPlazoPulsacion))
        << programa_->salida();
}

// The shortcut pressed as a hand does, its keys held a while and let go in any order: the panel
// opens with the focus, and a click on another program's window hides it.
TEST_F(AtajoX, ConLasTeclasSostenidasElPanelSeOcultaAlPulsarEnOtroPrograma) {
    const auto principal = arrancar(true);
    ASSERT_FALSE(principal.empty());
    // Another program, away from where the panel opens.
    const pid_t otro = [] {
        char nombre[] = "xlogo";
        char geometria[] = "-geometry";
        char sitio[] = "200x200+40+700";
        char* argv[] = {nombre, geometria, sitio, nullptr};
        pid_t p = -1;
        return posix_spawnp(&p, "xlogo", nullptr, nullptr, argv, environ) == 0 ? p : -1;
    }();
    ASSERT_GT(otro, 0);
    ASSERT_TRUE(esperar([] { return !ventanas_x("xlogo").empty(); }, kPlazo));
    // Opened once by a quick press, which also shows the program has its grab by then.
    ASSERT_TRUE(pulsar_hasta([&] { return paneles(principal).size() == 1; }))
        << programa_->salida();
    ASSERT_TRUE(xdotool({"mousemove", "140", "800", "click", "1"}));
    ASSERT_TRUE(esperar([&] { return paneles(principal).empty(); }, kPlazoPulsacion));
    const std::vector<std::vector<std::string>> soltadas = {
        {"z", "alt", "ctrl"}, {"ctrl", "alt", "z"}, {"alt", "z", "ctrl"}};
    for (const auto& orden : soltadas) {
        SCOPED_TRACE(orden.front() + " " + orden[1] + " " + orden.back());
        std::vector<std::string> teclas = {"keydown", "ctrl", "keydown", "alt",
                                           "keydown", "z",    "sleep",   "0.3"};
        for (const auto& k : orden) teclas.insert(teclas.end(), {"keyup", k});
        ASSERT_TRUE(xdotool(teclas));
        ASSERT_TRUE(esperar([&] { return paneles(principal).size() == 1; }, kPlazoPulsacion))
            << programa_->salida();
        const auto panel = paneles(principal).front();
        ASSERT_TRUE(esperar([&] { return ventana_activa() == panel.id; }, kPlazoPulsacion));
        ASSERT_TRUE(xdotool({"mousemove", "140", "800", "click", "1"}));
        EXPECT_TRUE(esperar([&] { return paneles(principal).empty(); }, kPlazoPulsacion))
            << "the panel stayed open\n"
            << programa_->salida();
        if (!paneles(principal).empty()) pulsar_atajo();
    }
    kill(otro, SIGTERM);
    waitpid(otro, nullptr, 0);
}

TEST_F(AtajoX, SinElPanelActivoTraeLaVentanaPrincipalAlFrente) {
    const auto principal = arrancar(false);
    ASSERT_FALSE(principal.empty());
    ASSERT_TRUE(xdotool({"windowminimize", "--sync", principal}));
    ASSERT_TRUE(pulsar_hasta([&] { return ventana_activa() == principal; })) << programa_->salida();
    EXPECT_TRUE(paneles(principal).empty());
}

TEST_F(AtajoX, UnaTeclaQueOtroClienteTieneDaOcupado) {
    int tubo[2];
    ASSERT_EQ(pipe(tubo), 0);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&acciones, tubo[0]);
    char* argv[] = {const_cast<char*>(TIRK_AGARRAR_TECLA), nullptr};
    pid_t otro = -1;
    ASSERT_EQ(posix_spawn(&otro, TIRK_AGARRAR_TECLA, &acciones, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&acciones);
    close(tubo[1]);
    std::unique_ptr<FILE, int (*)(FILE*)> salida(fdopen(tubo[0], "r"), fclose);
    char linea[32] = {};
    const bool agarrada = std::fgets(linea, sizeof linea, salida.get()) != nullptr &&
                          std::string(linea) == "agarrada\n";

    if (agarrada) {
        arrancar(true);
        EXPECT_TRUE(programa_->esperar_linea(
            "acceso rápido: el atajo no se pudo registrar: the keys of Control+Alt+Z are held "
            "by another program",
            kPlazo))
            << programa_->salida();
        programa_.reset();
    }
    kill(otro, SIGTERM);
    waitpid(otro, nullptr, 0);
    ASSERT_TRUE(agarrada);
}

// Every shortcut the program takes fires when its keys are pressed, Shift among them (the
// keys are matched as typed, not after XKB consumed a modifier); one the X server keeps for
// itself (Control+Alt with a function key switches terminals) is refused, and takes no key.
TEST_F(AtajoX, CadaAtajoAceptadoSeDisparaYElDelServidorSeRechaza) {
    struct Caso {
        const char* atajo;
        const char* teclas;  // as xdotool names them; none: refused
    };
    const Caso casos[] = {
        {"Control+Alt+Z", "ctrl+alt+z"}, {"Control+Shift+K", "ctrl+shift+k"},
        {"Alt+Shift+K", "alt+shift+k"},  {"Control+Shift+5", "ctrl+shift+5"},
        {"Control+Alt+F5", nullptr},     {"Control+Alt+F12", nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.atajo);
        carpeta_ = std::make_unique<Carpeta>();
        poner_atajo(c.atajo);
        const auto principal = arrancar(false);
        ASSERT_FALSE(principal.empty());
        if (c.teclas != nullptr) {
            ASSERT_TRUE(xdotool({"windowminimize", "--sync", principal}));
            EXPECT_TRUE(pulsar_hasta([&] { return ventana_activa() == principal; }, c.teclas))
                << programa_->salida();
        } else {
            EXPECT_TRUE(programa_->esperar_linea(
                std::string("acceso rápido: el atajo no se pudo registrar: the X server keeps ") +
                    c.atajo + " for switching terminals",
                kPlazo))
                << programa_->salida();
        }
        programa_.reset();
    }
}

}  // namespace
}  // namespace tirk::extremo
