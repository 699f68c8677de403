// The desktop entry writer and the jump list written through it, on real files.

#include "plataforma/gtk/escritorio.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plataforma/gtk/glib.hpp"
#include "plataforma/gtk/gtk.hpp"
#include "temporal.hpp"

namespace tirk::gtk {
namespace {

namespace fs = std::filesystem;

// What an install step leaves: comments, a translation, and actions of an older list.
constexpr std::string_view kInstalada = R"(# Written at install
[Desktop Entry]
Type=Application
Name=Tirk
Name[es]=Tirk chat
Exec="/opt/tirk/tirk" %u
MimeType=x-scheme-handler/tirk;
Actions=vieja;

[Desktop Action vieja]
Name=Old row
Exec=tirk tirk://acceso-rapido/old/1
)";

// A program path with the characters an Exec line must quote or escape.
const std::string kPrograma = "/opt/mi tirk/\"t$i`r\\k%";

class Escritorio : public ::testing::Test {
  protected:
    void SetUp() override {
        carpeta_ = prueba::carpeta_temporal("tirk-escritorio");
        ASSERT_FALSE(carpeta_.empty());
        archivo_ = carpeta_ / "chat.tirk.prueba.desktop";
        // Apart, so that the entry's folder holds only what the writer leaves there.
        enlaces_ = prueba::carpeta_temporal("tirk-enlaces") / "bin";
    }
    void TearDown() override {
        fs::remove_all(carpeta_);
        fs::remove_all(enlaces_.parent_path());
    }

    void instalar(std::string_view texto) const { std::ofstream(archivo_) << texto; }
    [[nodiscard]] std::string texto() const {
        std::ostringstream s;
        s << std::ifstream(archivo_).rdbuf();
        return s.str();
    }
    [[nodiscard]] std::set<std::string> en_carpeta() const {
        std::set<std::string> nombres;
        for (const auto& e : fs::directory_iterator(carpeta_)) {
            nombres.insert(e.path().filename().string());
        }
        return nombres;
    }
    // The file as a desktop would load it.
    [[nodiscard]] ClavesG cargar() const {
        ClavesG claves(g_key_file_new());
        ErrorG error;
        EXPECT_TRUE(g_key_file_load_from_file(claves.get(), archivo_.c_str(),
                                              G_KEY_FILE_KEEP_TRANSLATIONS, salida(error)))
            << (error ? error->message : "");
        return claves;
    }

    fs::path carpeta_;
    fs::path archivo_;
    fs::path enlaces_;
};

std::string cadena(GKeyFile* claves, const std::string& grupo, const char* clave) {
    const CadenaG valor(g_key_file_get_string(claves, grupo.c_str(), clave, nullptr));
    return valor ? valor.get() : "<ninguna>";
}

std::vector<std::string> valores(GKeyFile* claves, const char* grupo, const char* clave) {
    std::vector<std::string> r;
    const ListaG leidos(g_key_file_get_string_list(claves, grupo, clave, nullptr, nullptr));
    for (gchar** v = leidos.get(); v != nullptr && *v != nullptr; ++v) r.emplace_back(*v);
    return r;
}

// An action's command line split as a desktop splits it: the quoting undone, then "%%" back
// to "%".
std::vector<std::string> orden_de(GKeyFile* claves, const std::string& grupo) {
    const std::string exec = cadena(claves, "Desktop Action " + grupo, "Exec");
    gchar** argv = nullptr;
    ErrorG error;
    EXPECT_TRUE(g_shell_parse_argv(exec.c_str(), nullptr, &argv, salida(error))) << exec;
    const ListaG propio(argv);
    std::vector<std::string> r;
    for (gchar** a = argv; a != nullptr && *a != nullptr; ++a) {
        std::string arg = *a;
        for (std::size_t i = arg.find("%%"); i != std::string::npos; i = arg.find("%%", i + 1)) {
            arg.erase(i, 1);
        }
        r.push_back(arg);
    }
    return r;
}

sistema::ListaSaltosNueva lista_de(std::vector<sistema::EntradaSalto> entradas) {
    return {"Acceso rápido", std::move(entradas), {"Abrir Tirk", ""}};
}

// Quotes only where the format asks for them: a launcher that splits the line itself (xdg-open
// without a desktop environment) takes quotes as part of the word.
TEST(LineaExec, QuotesOnlyWhatTheFormatReserves) {
    const struct {
        std::vector<std::string> orden;
        std::string linea;
    } casos[] = {
        {{"/opt/tirk/tirk", "tirk://acceso-rapido/acme/c1"},
         "/opt/tirk/tirk tirk://acceso-rapido/acme/c1"},
        {{"/opt/tirk-1.0_x/tirk+b=c,d@e"}, "/opt/tirk-1.0_x/tirk+b=c,d@e"},
        {{"/opt/tirk/tirk", "--oculta"}, "/opt/tirk/tirk --oculta"},
        {{"/opt/50%/tirk"}, "/opt/50%%/tirk"},
        {{"/opt/mi tirk/tirk"}, "\"/opt/mi tirk/tirk\""},
        {{"/opt/tirk/tirk", ""}, "/opt/tirk/tirk \"\""},
        {{"/o/a'b"}, "\"/o/a'b\""},
        {{"/o/a;b", "x?y", "#z", "(p)", "a|b", "a&b", "a<b>", "~u", "a*"},
         "\"/o/a;b\" \"x?y\" \"#z\" \"(p)\" \"a|b\" \"a&b\" \"a<b>\" \"~u\" \"a*\""},
        {{kPrograma}, "\"/opt/mi tirk/\\\"t\\$i\\`r\\\\k%%\""},
        {{"/o/a\tb"}, "\"/o/a\tb\""},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(linea_exec(c.orden), c.linea);
        EXPECT_EQ(orden_exec(linea_exec(c.orden).c_str()), c.orden) << c.linea;
    }
}

TEST_F(Escritorio, TheListBecomesTheEntrysActionsAndItsOtherKeysStay) {
    instalar(kInstalada);
    ListaSaltosGtk lista(archivo_, kPrograma, enlaces_);
    EXPECT_EQ(lista.comenzar(), 10U);
    const auto nueva = lista_de({{"General · acme", "tirk://acceso-rapido/acme/c1"},
                                 {"Diseño · beta", "tirk://acceso-rapido/beta/c2"}});
    ASSERT_TRUE(lista.confirmar(nueva));

    const auto claves = cargar();
    EXPECT_EQ(valores(claves.get(), G_KEY_FILE_DESKTOP_GROUP, "Actions"),
              (std::vector<std::string>{"fila-1", "fila-2", "abrir"}));
    EXPECT_EQ(cadena(claves.get(), "Desktop Action fila-1", "Name"), "General · acme");
    EXPECT_EQ(cadena(claves.get(), "Desktop Action fila-2", "Name"), "Diseño · beta");
    EXPECT_EQ(cadena(claves.get(), "Desktop Action abrir", "Name"), "Abrir Tirk");
    // The program's path is not plain: the actions reach it through a link.
    const std::string enlace = programa_para_exec(kPrograma, enlaces_).string();
    EXPECT_EQ(fs::read_symlink(enlace), kPrograma);
    EXPECT_EQ(orden_de(claves.get(), "fila-1"),
              (std::vector<std::string>{enlace, "tirk://acceso-rapido/acme/c1"}));
    EXPECT_EQ(orden_de(claves.get(), "fila-2"),
              (std::vector<std::string>{enlace, "tirk://acceso-rapido/beta/c2"}));
    EXPECT_EQ(orden_de(claves.get(), "abrir"), (std::vector<std::string>{enlace}));
    EXPECT_FALSE(g_key_file_has_group(claves.get(), "Desktop Action vieja"));
    // The category title has no place in the file.
    EXPECT_EQ(texto().find("Acceso rápido"), std::string::npos);

    // The install step's keys, translation and comment are as they were.
    EXPECT_EQ(cadena(claves.get(), G_KEY_FILE_DESKTOP_GROUP, "Exec"), "\"/opt/tirk/tirk\" %u");
    const CadenaG es(g_key_file_get_locale_string(claves.get(), G_KEY_FILE_DESKTOP_GROUP, "Name",
                                                  "es", nullptr));
    EXPECT_STREQ(es.get(), "Tirk chat");
    EXPECT_EQ(valores(claves.get(), G_KEY_FILE_DESKTOP_GROUP, "MimeType"),
              (std::vector<std::string>{"x-scheme-handler/tirk"}));
    EXPECT_TRUE(texto().starts_with("# Written at install\n"));
    EXPECT_EQ(lista.ultima(), nueva);
}

// A program path that is not plain ASCII goes through a link named after it, made once and
// mended when it points elsewhere; a plain one, or one with no plain folder for the link, is
// itself.
TEST_F(Escritorio, OnlyAPlainPathStandsBare) {
    for (const std::string plano : {"/opt/tirk-1.0_x/tirk+b=c,d@e:f", "/usr/bin/tirk"}) {
        EXPECT_EQ(programa_para_exec(plano, enlaces_), plano);
    }
    EXPECT_FALSE(fs::exists(enlaces_));
    std::set<fs::path> enlaces;
    for (const std::string raro : {"/opt/mi tirk", "/opt/50%/tirk", "/opt/\"t\"", "/o/'a'",
                                   "/opt/caf\xe9/tirk", "/opt/ñandú/tirk", "/o/a~b", "/o/a\tb"}) {
        SCOPED_TRACE(raro);
        const fs::path enlace = programa_para_exec(raro, enlaces_);
        EXPECT_EQ(enlace.parent_path(), enlaces_);
        EXPECT_EQ(fs::read_symlink(enlace), raro);
        EXPECT_EQ(programa_para_exec(raro, enlaces_), enlace);
        enlaces.insert(enlace);
    }
    EXPECT_EQ(enlaces.size(), 8U);
    const fs::path enlace = programa_para_exec("/opt/mi tirk", enlaces_);
    fs::remove(enlace);
    fs::create_symlink("/otro", enlace);
    EXPECT_EQ(programa_para_exec("/opt/mi tirk", enlaces_), enlace);
    EXPECT_EQ(fs::read_symlink(enlace), "/opt/mi tirk");
    EXPECT_EQ(std::distance(fs::directory_iterator(enlaces_), {}), 8);

    EXPECT_EQ(programa_para_exec("/opt/mi tirk", carpeta_ / "mis enlaces"), "/opt/mi tirk");
}

// Each action starts the program through GIO, whatever its path holds.
TEST_F(Escritorio, GioRunsEachActionWhateverThePath) {
    const fs::path salida = carpeta_ / "salida";
    for (const std::string nombre : {"mi tirk", "50%", "\"t$i`r\\k'", "caf\xe9"}) {
        SCOPED_TRACE(nombre);
        fs::remove(salida);
        const fs::path programa = enlaces_.parent_path() / "programas" / nombre;
        fs::create_directories(programa.parent_path());
        std::ofstream(programa) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >'" << salida.string()
                                << "'\n";
        fs::permissions(programa, fs::perms(0755));
        // GIO loads only an entry whose own program is there.
        instalar("[Desktop Entry]\nType=Application\nName=Tirk\nExec=true %u\n");
        ListaSaltosGtk lista(archivo_, programa, enlaces_);
        ASSERT_TRUE(
            lista.confirmar(lista_de({{"General · acme", "tirk://acceso-rapido/acme/c1"}})));
        if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
            const auto orden = "desktop-file-validate '" + archivo_.string() + "'";
            EXPECT_EQ(std::system(orden.c_str()), 0) << texto();
        }
        ObjetoG<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(archivo_.c_str()));
        ASSERT_TRUE(info);
        g_desktop_app_info_launch_action(info.get(), "fila-1", nullptr);
        // The program runs on its own; it has spoken once its line is whole.
        const auto escrito = [&] {
            std::error_code e;
            const auto largo = fs::file_size(salida, e);
            return !e && largo > 0;
        };
        for (int i = 0; i < 400 && !escrito(); ++i) ::usleep(10'000);
        std::ifstream f(salida);
        const std::string dicho((std::istreambuf_iterator<char>(f)), {});
        EXPECT_EQ(dicho, "tirk://acceso-rapido/acme/c1\n") << texto();
    }
}

TEST_F(Escritorio, ANewListReplacesTheFileWholeAndLeavesNothingBeside) {
    instalar(kInstalada);
    ::chmod(archivo_.c_str(), 0644);
    struct stat antes {};
    ASSERT_EQ(::stat(archivo_.c_str(), &antes), 0);
    ListaSaltosGtk lista(archivo_, kPrograma, enlaces_);
    ASSERT_TRUE(lista.confirmar(lista_de({{"General · acme", "tirk://acceso-rapido/acme/c1"}})));
    struct stat despues {};
    ASSERT_EQ(::stat(archivo_.c_str(), &despues), 0);
    // Renamed over the old file, not written into it (the new one was made while the old one
    // still held its inode); its mode is kept.
    EXPECT_NE(despues.st_ino, antes.st_ino);
    EXPECT_EQ(despues.st_mode & 0777, 0644U);

    ASSERT_TRUE(lista.confirmar(lista_de({})));
    EXPECT_EQ(en_carpeta(), std::set<std::string>{archivo_.filename().string()});
    const auto claves = cargar();
    EXPECT_EQ(valores(claves.get(), G_KEY_FILE_DESKTOP_GROUP, "Actions"),
              (std::vector<std::string>{"abrir"}));
    EXPECT_FALSE(g_key_file_has_group(claves.get(), "Desktop Action fila-1"));
}

TEST_F(Escritorio, WithoutAnInstalledEntryTheListIsOnlyKept) {
    ListaSaltosGtk lista(archivo_, kPrograma, enlaces_);
    const auto nueva = lista_de({{"General · acme", "tirk://acceso-rapido/acme/c1"}});
    ASSERT_TRUE(lista.confirmar(nueva));
    EXPECT_TRUE(en_carpeta().empty());
    EXPECT_EQ(lista.ultima(), nueva);
}

TEST_F(Escritorio, AFailureLeavesTheOldFileAndNoOther) {
    // An entry the key-file reader refuses is not overwritten.
    instalar("[Desktop Entry]\nName=Tirk\nthis line is no key\n");
    const std::string roto = texto();
    ListaSaltosGtk lista(archivo_, kPrograma, enlaces_);
    const auto r = lista.confirmar(lista_de({}));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(archivo_.string()), std::string::npos) << r.error();
    EXPECT_EQ(texto(), roto);
    EXPECT_FALSE(lista.ultima());

    // A write whose rename fails (a folder holds the name) takes its temporary file away.
    const fs::path ocupado = carpeta_ / "ocupado.desktop";
    fs::create_directories(ocupado / "dentro");
    const ClavesG claves(g_key_file_new());
    g_key_file_set_string(claves.get(), G_KEY_FILE_DESKTOP_GROUP, "Name", "Tirk");
    EXPECT_FALSE(escribir_escritorio(ocupado, claves.get()));
    EXPECT_EQ(en_carpeta(),
              (std::set<std::string>{archivo_.filename().string(), ocupado.filename().string()}));
}

}  // namespace
}  // namespace tirk::gtk
