// Start at login on the desktop: the autostart entry, and the registry's view of it.

#include "plataforma/gtk/autoarranque.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/gtk/escritorio.hpp"
#include "plataforma/sistema/tarea_inicio.hpp"
#include "temporal.hpp"

// These cases check an autostart entry from both sides: the file that escribir_autoarranque writes
// and leer_autoarranque reads, and the Run and approval values that RegistroAutoarranque derives
// from that file. The fixture points the XDG folders into a temporary one, so a test changes the
// file and then asks the registry view what it sees. The last case also starts a copy of this test
// program, and that process runs the same case down another branch.
extern char** environ;

namespace tirk::gtk {
namespace {

using sistema::Raiz;

constexpr std::string_view kId = "chat.tirk.prueba";

// Both variables are set before the paths are asked for, because archivo_autoarranque builds its
// answer from XDG_CONFIG_HOME.
class Autoarranque : public ::testing::Test {
  protected:
    void SetUp() override {
        carpeta_ = prueba::carpeta_temporal("tirk-autoarranque");
        ASSERT_FALSE(carpeta_.empty());
        configuracion_.emplace("XDG_CONFIG_HOME", (carpeta_ / "config").string());
        datos_.emplace("XDG_DATA_HOME", (carpeta_ / "datos").string());
        archivo_ = archivo_autoarranque(kId);
        enlaces_ = carpeta_enlaces(kId);
        base_ = std::make_shared<sistema::RegistroMemoria>();
        registro_ = std::make_unique<RegistroAutoarranque>(base_, std::string(kId), "Tirk");
    }
    // Runs even when the assertion in SetUp has stopped the test body.
    void TearDown() override { std::filesystem::remove_all(carpeta_); }

    void escribir(const std::string& texto) {
        std::filesystem::create_directories(archivo_.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on file before
        // the view reads it.
        std::ofstream(archivo_) << texto;
    }
    [[nodiscard]] bool hay_run() const {
        return registro_->leer(Raiz::UsuarioActual, sistema::kClaveRun, "Tirk").has_value();
    }
    [[nodiscard]] std::optional<std::uint8_t> interruptor() const {
        // Asked for as "tirk" although the view was built with "Tirk", so the cases hold only if
        // the case of the name doesn't matter.
        auto v = registro_->leer_binario(Raiz::UsuarioActual, sistema::kClaveAprobacionRun, "tirk");
        if (!v || v->size() != sistema::kLargoAprobacion) return std::nullopt;
        // The first byte carries the switch: the cases below expect 2 for an entry that is on and
        // 3 for one that is off.
        return (*v)[0];
    }

    std::filesystem::path carpeta_;
    std::optional<prueba::EntornoPrestado> configuracion_;
    std::optional<prueba::EntornoPrestado> datos_;
    std::filesystem::path archivo_;
    std::filesystem::path enlaces_;
    // Kept beside the view so that a test can look at what was stored underneath it.
    std::shared_ptr<sistema::RegistroMemoria> base_;
    std::unique_ptr<RegistroAutoarranque> registro_;
};

TEST_F(Autoarranque, ElArchivoEstaEnLaCarpetaDeConfiguracion) {
    EXPECT_EQ(archivo_, carpeta_ / "config" / "autostart" / "chat.tirk.prueba.desktop");
    // A relative value has to be ignored, which leaves the default folder. Only the last component
    // is compared, so the home folder doesn't matter.
    const prueba::EntornoPrestado relativa("XDG_CONFIG_HOME", "relativa");
    EXPECT_EQ(archivo_autoarranque(kId).parent_path().parent_path().filename(), ".config");
}

TEST_F(Autoarranque, LaVistaDelRegistroSegunElArchivo) {
    // The argument after the program must not stop the entry from being recognised as ours.
    const std::string nuestro = "Exec=" + programa_actual().string() + " --oculta\n";
    struct Caso {
        const char* que;
        std::optional<std::string> texto;  // none: no file
        bool run;
        std::optional<std::uint8_t> interruptor;
    };
    // The two answers are independent. An entry switched off still counts as present in Run, with
    // 3; one that starts another program gives no Run value but still has a switch, 2; a file that
    // can't be parsed gives neither.
    const std::vector<Caso> casos = {
        {"sin archivo", std::nullopt, false, std::nullopt},
        {"nuestro", "[Desktop Entry]\nType=Application\n" + nuestro, true, 2},
        {"oculto", "[Desktop Entry]\n" + nuestro + "Hidden=true\n", true, 3},
        {"apagado en GNOME", "[Desktop Entry]\n" + nuestro + "X-GNOME-Autostart-enabled=false\n",
         true, 3},
        {"encendido en GNOME", "[Desktop Entry]\n" + nuestro + "X-GNOME-Autostart-enabled=true\n",
         true, 2},
        {"de otro programa", "[Desktop Entry]\nExec=/usr/bin/true\n", false, 2},
        {"ilegible", "no es un archivo de escritorio\n", false, std::nullopt},
    };
    for (const auto& c : casos) {
        // The first case needs the file absent, and removing one that doesn't exist is no error.
        std::filesystem::remove(archivo_);
        if (c.texto) escribir(*c.texto);
        EXPECT_EQ(hay_run(), c.run) << c.que;
        EXPECT_EQ(interruptor(), c.interruptor) << c.que;
    }
    // Everything else is the registry file's.
    ASSERT_TRUE(registro_->poner(Raiz::Maquina, sistema::kClavePoliticaExplorer,
                                 sistema::kValorPoliticaRun, sistema::ValorRegistro::de_dword(1)));
    EXPECT_EQ(registro_->leer_numero(Raiz::Maquina, sistema::kClavePoliticaExplorer,
                                     sistema::kValorPoliticaRun),
              1u);
    // The Run values seen above came from the file alone; none was stored in the base.
    EXPECT_FALSE(base_->leer(Raiz::UsuarioActual, sistema::kClaveRun, "Tirk"));
}

TEST_F(Autoarranque, ActivarEscribeUnaEntradaValidaYDesactivarLaBorra) {
    // Nothing exists at this path: writing the entry doesn't need the program to be there. Its
    // dots, hyphen, underscore and digits all count as plain.
    const auto ruta = carpeta_ / "opt" / "tirk-1.0_x" / "tirk";
    ASSERT_TRUE(escribir_autoarranque(archivo_, ruta, "Tirk", enlaces_));
    auto entrada = leer_autoarranque(archivo_, ruta);
    ASSERT_TRUE(entrada);
    EXPECT_FALSE(entrada->apagada);
    // A plain path goes bare, and no link is made for it.
    std::ifstream f(archivo_);
    const std::string texto((std::istreambuf_iterator<char>(f)), {});
    // The line break right after the path shows that it has neither quotes nor arguments.
    EXPECT_NE(texto.find("Exec=" + ruta.string() + "\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Type=Application"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(enlaces_));

    std::filesystem::remove(archivo_);
    // Written again for the running program, because the view reports a Run value only for that
    // one.
    ASSERT_TRUE(escribir_autoarranque(archivo_, programa_actual(), "Tirk", enlaces_));
    EXPECT_TRUE(hay_run());
    EXPECT_EQ(interruptor(), 2);
}

// A program whose path holds a blank, "%", quotes or a byte that is not UTF-8 is reached
// through a link of plain ASCII: the entry is valid, reads as ours, and GIO starts the program
// from it.
TEST_F(Autoarranque, UnProgramaQueNoEsPlanoVaPorUnEnlace) {
    // Both tools are optional: without one, its check is skipped and the others still run.
    const bool validador = std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0;
    const bool gio = std::system("command -v gio >/dev/null 2>&1") == 0;
    for (const std::string nombre :
         {"con espacio", "t%irk", "50%% \"b\" $c `d` \\e 'f'", "caf\xe9"}) {
        SCOPED_TRACE(nombre);
        const auto ruta = carpeta_ / "bin" / nombre;
        const auto salida = carpeta_ / "salida";
        // A file left by the previous name would satisfy the wait below before this program had
        // run.
        std::filesystem::remove(salida);
        std::filesystem::create_directories(ruta.parent_path());
        std::ofstream(ruta) << "#!/bin/sh\nprintf '%s\\n' \"$0\" >'" << salida.string() << "'\n";
        std::filesystem::permissions(ruta, std::filesystem::perms(0755));

        ASSERT_TRUE(escribir_autoarranque(archivo_, ruta, "Tirk", enlaces_));
        const auto entrada = leer_autoarranque(archivo_, ruta);
        ASSERT_TRUE(entrada);
        EXPECT_TRUE(entrada->nuestra);
        std::ifstream f(archivo_);
        const std::string texto((std::istreambuf_iterator<char>(f)), {});
        const auto exec = texto.find("Exec=" + enlaces_.string() + "/tirk-");
        ASSERT_NE(exec, std::string::npos) << texto;
        // Searches from the Exec line to the end of the text, so the lines after it must be free
        // of these characters too.
        EXPECT_EQ(texto.find_first_of("\"%\\", exec), std::string::npos) << texto;
        if (validador) {
            const auto orden = "desktop-file-validate '" + archivo_.string() + "'";
            EXPECT_EQ(std::system(orden.c_str()), 0) << texto;
        }
        if (gio) {
            const auto orden = "gio launch '" + archivo_.string() + "' >/dev/null 2>&1";
            EXPECT_EQ(std::system(orden.c_str()), 0) << texto;
            // GIO leaves the program running on its own.
            for (int i = 0; i < 400 && !std::filesystem::exists(salida); ++i) ::usleep(10'000);
            EXPECT_TRUE(std::filesystem::exists(salida)) << texto;
        }
    }
    // One link per program path, each made once.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(enlaces_), {}), 4);
}

// An update renames a new file over the program while it runs; the process's own link then
// names the old image, "<path> (deleted)". The entry must still read as ours, and switching it
// must still write the program's path. The case runs a copy of this test program, which
// replaces its own file.
TEST_F(Autoarranque, TrasReemplazarElProgramaLaEntradaSigueSiendoSuya) {
    constexpr const char* kVariable = "TIRK_PRUEBA_PROGRAMA_REEMPLAZADO";
    // Set only for the copy, so this branch runs in the child process, with a fixture of its own;
    // programa is the copy's path in the parent's folder.
    if (const char* ruta = std::getenv(kVariable)) {
        const std::filesystem::path programa(ruta);
        // Written before the replacement, so the entry holds the path as it was while the file was
        // intact.
        ASSERT_TRUE(escribir_autoarranque(archivo_, programa_actual(), "Tirk", enlaces_));
        const auto nuevo = carpeta_ / "nuevo";
        std::ofstream(nuevo) << "la versión nueva";
        // A rename swaps the directory entry and leaves the running image alone; Linux refuses to
        // open a running program's file for writing.
        std::filesystem::rename(nuevo, programa);
        ASSERT_TRUE(
            std::filesystem::read_symlink("/proc/self/exe").string().ends_with(" (deleted)"));

        EXPECT_EQ(programa_actual(), programa);
        EXPECT_TRUE(hay_run());
        EXPECT_EQ(interruptor(), 2);
        // Off, then on again: the entry names the file that starts the program.
        std::filesystem::remove(archivo_);
        EXPECT_FALSE(hay_run());
        ASSERT_TRUE(escribir_autoarranque(archivo_, programa_actual(), "Tirk", enlaces_));
        std::ifstream f(archivo_);
        const std::string texto((std::istreambuf_iterator<char>(f)), {});
        EXPECT_EQ(texto.find("(deleted)"), std::string::npos) << texto;
        EXPECT_NE(texto.find(programa.string()), std::string::npos) << texto;
        EXPECT_TRUE(hay_run());
        // Without this the child would go on to copy and start itself again.
        return;
    }
    const auto copia = carpeta_ / "bin" / "pruebas";
    std::filesystem::create_directories(copia.parent_path());
    // A copy is used because the case overwrites the program it runs from, which must not be the
    // real test program.
    std::filesystem::copy_file("/proc/self/exe", copia);
    std::filesystem::permissions(copia, std::filesystem::perms(0755));
    ::setenv(kVariable, copia.c_str(), 1);
    // Has to match this test's name: with a filter that matches nothing, GoogleTest by default
    // runs no test and exits with 0, which would pass here.
    std::string filtro =
        "--gtest_filter=Autoarranque.TrasReemplazarElProgramaLaEntradaSigueSiendoSuya";
    // argv needs writable characters, so the path goes into a string that outlives the call.
    std::string programa = copia.string();
    char* argv[] = {programa.data(), filtro.data(), nullptr};
    pid_t pid = 0;
    // environ is passed after the variable is set, so the child inherits it. It is unset before
    // the assertions, since a failed one returns at once and would leave it to later tests.
    // posix_spawn returns the error number itself, 0 on success.
    const int lanzado = posix_spawn(&pid, copia.c_str(), nullptr, nullptr, argv, environ);
    ::unsetenv(kVariable);
    ASSERT_EQ(lanzado, 0);
    int estado = 0;
    // The child must have ended before TearDown deletes the folder that holds its program.
    ASSERT_EQ(waitpid(pid, &estado, 0), pid);
    // False when a signal killed the child, in which case there is no exit status to read.
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0) << "the copy's own case failed; its output says where";
}

}  // namespace
}  // namespace tirk::gtk
