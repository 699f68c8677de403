#include "comun/carpetas.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "comun/archivo.hpp"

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
        std::string itinerantes, locales, descargas, temporal, cache;
    };
    const Caso casos[] = {
        {{{"HOME", "/home/ana"}},
         "/home/ana/.config",
         "/home/ana/.local/share",
         "/home/ana/Downloads",
         "/tmp",
         "/home/ana/.cache"},
        {{{"HOME", "/home/ana"},
          {"XDG_CONFIG_HOME", "/c"},
          {"XDG_DATA_HOME", "/d"},
          {"XDG_CACHE_HOME", "/k"},
          {"TMPDIR", "/t"}},
         "/c",
         "/d",
         "/home/ana/Downloads",
         "/t",
         "/k"},
        // Empty or relative values count as unset.
        {{{"HOME", "/home/ana"},
          {"XDG_CONFIG_HOME", ""},
          {"XDG_DATA_HOME", "rel/d"},
          {"XDG_CACHE_HOME", "rel/k"},
          {"TMPDIR", "tmp"}},
         "/home/ana/.config",
         "/home/ana/.local/share",
         "/home/ana/Downloads",
         "/tmp",
         "/home/ana/.cache"},
        // Without a home folder only what does not hang from it is left.
        {{}, "(none)", "(none)", "(none)", "/tmp", "(none)"},
        {{{"HOME", ""}, {"XDG_CONFIG_HOME", "/c"}}, "/c", "(none)", "(none)", "/tmp", "(none)"},
        {{{"HOME", "relativa"}}, "(none)", "(none)", "(none)", "/tmp", "(none)"},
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
        EXPECT_EQ(texto(carpetas.cache()), caso.cache);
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

// Code for another process goes to the runtime folder, or to the cache where the runtime folder
// is mounted without execution, as hardened systems mount /tmp. The mounts are made in a child
// of the test, in a mount namespace of its own.
TEST_F(CarpetasEnDisco, ElCodigoVaDondeSePuedeEjecutar) {
    const std::vector<std::uint8_t> modulo = {0x7f, 'E', 'L', 'F', 1, 2, 3};
    const fs::path ejecucion = raiz_ / "ejecucion";
    const fs::path cache = raiz_ / "cache";
    fs::create_directory(ejecucion);
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(77);
        }
        const auto sin_ejecucion = [](const fs::path& carpeta) {
            fs::create_directories(carpeta);
            return ::mount("tmpfs", carpeta.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID, "mode=0700") ==
                   0;
        };
        CarpetasFijas fijas;
        fijas.de_ejecucion = ejecucion;
        fijas.de_cache = cache;
        poner_carpetas(&fijas);

        // Where the runtime folder allows code it is the one, and the cache is not even made.
        auto donde = poner_codigo_privado(modulo, "prueba", "modulo.so", false);
        EXPECT_TRUE(donde && donde->parent_path() == ejecucion) << texto(donde.value_or(""));
        EXPECT_FALSE(fs::exists(cache));

        // Mounted noexec: the cache takes it, made when missing.
        EXPECT_TRUE(sin_ejecucion(ejecucion));
        donde = poner_codigo_privado(modulo, "prueba", "modulo.so", false);
        EXPECT_TRUE(donde && donde->parent_path() == cache) << (donde ? "" : donde.error());
        EXPECT_TRUE(admite_codigo(cache));
        EXPECT_FALSE(admite_codigo(ejecucion));

        // Neither: the error says why of each.
        EXPECT_TRUE(sin_ejecucion(cache));
        donde = poner_codigo_privado(modulo, "prueba", "modulo.so", false);
        EXPECT_FALSE(donde);
        if (!donde) {
            EXPECT_EQ(donde.error(), "la carpeta de ejecución: " + ejecucion.string() +
                                         " está montada sin ejecución (noexec); la caché: " +
                                         cache.string() + " está montada sin ejecución (noexec)");
        }
        fijas.de_ejecucion.reset();
        fijas.de_cache.reset();
        donde = poner_codigo_privado(modulo, "prueba", "modulo.so", false);
        EXPECT_EQ(donde ? "" : donde.error(), "la carpeta de ejecución: no hay; la caché: no hay");
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    ASSERT_TRUE(WIFEXITED(estado));
    if (WEXITSTATUS(estado) == 77) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(WEXITSTATUS(estado), 0) << "the child's failures are printed above";
}

// The folders the program makes are 0700, as the XDG base-directory rules ask, whatever the
// umask: a missing runtime or cache base folder, and every level above it that was missing too.
// Folders already there keep their mode.
TEST_F(CarpetasEnDisco, LasCarpetasQueHaceSonPrivadas) {
    const auto modo = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 01;
    };
    const mode_t umask_antes = ::umask(022);
    fs::create_directory(raiz_ / "abierta");
    fs::permissions(raiz_ / "abierta", fs::perms(0755));
    CarpetasFijas fijas;
    fijas.de_ejecucion = raiz_ / "abierta" / "run" / "1000";
    const Carpetas* anterior = poner_carpetas(&fijas);
    const std::vector<std::uint8_t> modulo = {0x7f, 'E', 'L', 'F'};
    EXPECT_TRUE(poner_codigo_privado(modulo, "prueba", "modulo.so", false));
    fijas.de_ejecucion.reset();
    fijas.de_cache = raiz_ / "casa" / ".cache";
    EXPECT_TRUE(poner_codigo_privado(modulo, "prueba", "modulo.so", false));
    poner_carpetas(anterior);

    std::error_code e;
    EXPECT_TRUE(crear_carpetas(raiz_ / "datos" / "tirk" / "logs", e)) << e.message();
    for (const fs::path& p : {raiz_ / "abierta" / "run", raiz_ / "abierta" / "run" / "1000",
                              raiz_ / "casa", raiz_ / "casa" / ".cache", raiz_ / "datos",
                              raiz_ / "datos" / "tirk", raiz_ / "datos" / "tirk" / "logs"}) {
        EXPECT_EQ(modo(p), 0700U) << p;
    }
    EXPECT_EQ(modo(raiz_ / "abierta"), 0755U);
    // A file in the way is an error.
    std::ofstream(raiz_ / "archivo") << "x";
    EXPECT_FALSE(crear_carpetas(raiz_ / "archivo" / "dentro", e));
    EXPECT_TRUE(e);
    EXPECT_TRUE(crear_carpetas(raiz_ / "datos", e));
    EXPECT_FALSE(e);
    ::umask(umask_antes);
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
