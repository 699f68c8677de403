#include "comun/carpetas.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace tirk::plataforma {
namespace {

namespace fs = std::filesystem;
using Variables = std::map<std::string, std::string, std::less<>>;

Entorno entorno_de(const Variables& variables) {
    return [variables](std::string_view nombre) -> std::optional<std::string> {
        const auto it = variables.find(nombre);
        if (it == variables.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

std::string texto(const std::optional<fs::path>& ruta) { return ruta ? ruta->string() : "(none)"; }

TEST(Carpetas, VariablesXdgYSusRespaldos) {
    struct Caso {
        Variables variables;
        std::string itinerantes, locales, descargas, temporal;
    };
    const Caso casos[] = {
        {{{"HOME", "/home/ana"}},
         "/home/ana/.config",
         "/home/ana/.local/share",
         "/home/ana/Downloads",
         "/tmp"},
        {{{"HOME", "/home/ana"},
          {"XDG_CONFIG_HOME", "/c"},
          {"XDG_DATA_HOME", "/d"},
          {"TMPDIR", "/t"}},
         "/c",
         "/d",
         "/home/ana/Downloads",
         "/t"},
        // Empty or relative values count as unset.
        {{{"HOME", "/home/ana"},
          {"XDG_CONFIG_HOME", ""},
          {"XDG_DATA_HOME", "rel/d"},
          {"TMPDIR", "tmp"}},
         "/home/ana/.config",
         "/home/ana/.local/share",
         "/home/ana/Downloads",
         "/tmp"},
        // Without a home folder only what does not hang from it is left.
        {{}, "(none)", "(none)", "(none)", "/tmp"},
        {{{"HOME", ""}, {"XDG_CONFIG_HOME", "/c"}}, "/c", "(none)", "(none)", "/tmp"},
        {{{"HOME", "relativa"}}, "(none)", "(none)", "(none)", "/tmp"},
    };
    for (const auto& caso : casos) {
        std::string traza;
        for (const auto& [k, v] : caso.variables) {
            traza += k + "=" + v + " ";
        }
        SCOPED_TRACE(traza);
        const CarpetasDeEntorno carpetas(entorno_de(caso.variables));
        EXPECT_EQ(texto(carpetas.datos_itinerantes()), caso.itinerantes);
        EXPECT_EQ(texto(carpetas.datos_locales()), caso.locales);
        EXPECT_EQ(texto(carpetas.descargas()), caso.descargas);
        EXPECT_EQ(texto(carpetas.temporal()), caso.temporal);
    }
}

class CarpetasEnDisco : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string plantilla = (fs::temp_directory_path() / "tirk-carpetas-XXXXXX").string();
        ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
        raiz_ = plantilla;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(raiz_, ec);
    }
    fs::path raiz_;
};

TEST_F(CarpetasEnDisco, DescargasDeUserDirs) {
    struct Caso {
        std::string contenido;
        std::string descargas;
    };
    const Caso casos[] = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n",
         "/home/ana/Descargas"},
        {"  XDG_DOWNLOAD_DIR = \"/srv/bajadas\"\n", "/srv/bajadas"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Mis \\\"bajadas\\\"\"\n", "/home/ana/Mis \"bajadas\""},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/ana"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/ana/b"},
        // Forms xdg-user-dir ignores: the default stands.
        {"XDG_DOWNLOAD_DIR=\"relativa\"\n", "/home/ana/Downloads"},
        {"XDG_DOWNLOAD_DIR=$HOME/sin-comillas\n", "/home/ana/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOMEX/a\"\n", "/home/ana/Downloads"},
        {"#XDG_DOWNLOAD_DIR=\"$HOME/a\"\n", "/home/ana/Downloads"},
        {"", "/home/ana/Downloads"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.contenido);
        std::ofstream(raiz_ / "user-dirs.dirs", std::ios::trunc) << caso.contenido;
        const CarpetasDeEntorno carpetas(
            entorno_de({{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", raiz_.string()}}));
        EXPECT_EQ(texto(carpetas.descargas()), caso.descargas);
    }
}

TEST_F(CarpetasEnDisco, CarpetaDeEjecucionPrivada) {
    const std::string nombre = "tirk-" + std::to_string(::geteuid());
    const fs::path propia = raiz_ / nombre;
    const CarpetasDeEntorno carpetas(entorno_de({{"TMPDIR", raiz_.string()}}));
    const auto modo = [&propia] {
        struct stat s {};
        EXPECT_EQ(::lstat(propia.c_str(), &s), 0);
        return s.st_mode & 07777;
    };

    // XDG_RUNTIME_DIR is the session's own and is taken as it is.
    EXPECT_EQ(
        texto(CarpetasDeEntorno(entorno_de({{"XDG_RUNTIME_DIR", "/run/user/7"}})).ejecucion()),
        "/run/user/7");

    // Created when missing, with no access for anyone else.
    EXPECT_EQ(texto(carpetas.ejecucion()), propia.string());
    EXPECT_TRUE(fs::is_directory(propia));
    EXPECT_EQ(modo(), 0700u);

    // Left by an older run with a wider mode: narrowed.
    ::chmod(propia.c_str(), 0755);
    EXPECT_EQ(texto(carpetas.ejecucion()), propia.string());
    EXPECT_EQ(modo(), 0700u);

    // A link planted at the name is refused and not followed.
    fs::remove(propia);
    const fs::path ajena = raiz_ / "ajena";
    fs::create_directory(ajena);
    ::chmod(ajena.c_str(), 0777);
    fs::create_directory_symlink(ajena, propia);
    EXPECT_FALSE(carpetas.ejecucion().has_value());
    struct stat s {};
    ASSERT_EQ(::stat(ajena.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0777u);

    // A plain file in its place is refused.
    fs::remove(propia);
    std::ofstream(propia) << "x";
    EXPECT_FALSE(carpetas.ejecucion().has_value());

    // Another user's folder is refused; only root can make one here to try.
    fs::remove(propia);
    if (::geteuid() == 0) {
        fs::create_directory(propia);
        ASSERT_EQ(::chown(propia.c_str(), 65534, 65534), 0);
        ::chmod(propia.c_str(), 0700);
        EXPECT_FALSE(carpetas.ejecucion().has_value());
    }
}

TEST(Carpetas, SeSustituyenParaTodoElProceso) {
    CarpetasFijas fijas;
    fijas.itinerantes = "/r";
    fijas.locales = "/l";
    const Carpetas* anterior = poner_carpetas(&fijas);
    EXPECT_EQ(texto(carpeta_datos_app("chat.tirk.cliente.desktop")),
              "/r/chat.tirk.cliente.desktop");
    EXPECT_EQ(texto(archivo_log("chat.tirk.cliente.desktop")),
              "/l/chat.tirk.cliente.desktop/logs/Tirk.log");

    fijas.itinerantes.reset();
    fijas.locales.reset();
    EXPECT_FALSE(carpeta_datos_app("chat.tirk.cliente.desktop").has_value());
    EXPECT_FALSE(archivo_log("chat.tirk.cliente.desktop").has_value());

    EXPECT_EQ(poner_carpetas(anterior), &fijas);
    EXPECT_NE(&carpetas(), &fijas);
}

}  // namespace
}  // namespace tirk::plataforma
