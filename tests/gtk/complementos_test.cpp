// The GTK back end's plug-ins that need no display, on an application that is built but never
// run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plataforma/armazon/armazon.hpp"
#include "plataforma/armazon/registro.hpp"
#include "plataforma/gtk/complementos_gtk.hpp"
#include "plataforma/gtk/glib.hpp"
#include "plataforma/gtk/gtk.hpp"
#include "temporal.hpp"

namespace tirk::gtk {
namespace {

using armazon::App;

// Owns one temporary folder for the length of a test. The destructor removes it with all its
// contents, also when an ASSERT returns from the test early.
class CarpetaTemporal {
  public:
    CarpetaTemporal() { ruta_ = prueba::carpeta_temporal("tirk-complementos"); }
    ~CarpetaTemporal() { std::filesystem::remove_all(ruta_); }
    [[nodiscard]] const std::filesystem::path& ruta() const { return ruta_; }

  private:
    std::filesystem::path ruta_;
};

// Keeps the engine next to the application built on it. Members are destroyed in reverse order, so
// the application goes before the engine. `app` stays empty when construction fails.
struct Construida {
    std::shared_ptr<armazon::Motor> motor;
    std::optional<App> app;
};

// Builds an application around the given plug-ins and never runs its loop. `argumentos` reaches
// only the engine: an EnlacesGtk made by hand reads the list given to its own constructor. By
// default there are no base folders and the one link scheme is "tirk", given as a list.
Construida construir(std::vector<std::string> argumentos,
                     std::vector<std::shared_ptr<armazon::Complemento>> complementos,
                     armazon::CarpetasBase carpetas = {},
                     armazon::Json ajustes = {
                         {"deep-link", {{"desktop", {{"schemes", {"tirk"}}}}}}}) {
    Construida c;
    OpcionesMotor opciones;
    opciones.argumentos = std::move(argumentos);
    c.motor = crear_motor(std::move(opciones));
    armazon::Contexto contexto;
    contexto.configuracion.identificador = "chat.tirk.prueba.complementos";
    contexto.configuracion.complementos = std::move(ajustes);
    armazon::Constructor constructor;
    constructor.carpetas(std::move(carpetas));
    for (auto& x : complementos) constructor.complemento(x);
    auto app = constructor.construir(std::move(contexto), c.motor);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return one. The caller then gets an empty `app`.
    EXPECT_TRUE(app) << (app ? "" : app.error());
    if (app) c.app = *app;
    return c;
}

TEST(EnlacesGtk, StartLinksAreTheArgumentsOfTheConfiguredSchemes) {
    OpcionesMotor o;
    o.argumentos = {"/usr/bin/tirk",   "TIRK://t/org/c/1",    "https://app.tirk.chat/", "--x",
                    "tirk:sin-barras", "no es una direccion", std::string("\xff")};
    auto motor = crear_motor(o);
    auto enlaces = motor->complementos().enlaces_profundos();
    auto c = construir(o.argumentos, {enlaces});
    auto actuales = enlaces->actuales();
    // There are two layers to check: the outer one says whether the query worked, the inner one
    // whether there are any links.
    ASSERT_TRUE(actuales);
    ASSERT_TRUE(*actuales);
    EXPECT_EQ(**actuales, (std::vector<std::string>{"tirk://t/org/c/1", "tirk:sin-barras"}));
}

// Having no link is a successful answer with nothing inside, not an error and not an empty list.
TEST(EnlacesGtk, NoLinkIsNoneAndOnlyTheConfiguredSchemesCount) {
    auto sin = std::make_shared<EnlacesGtk>(std::vector<std::string>{"/usr/bin/tirk", "--x"});
    auto c = construir({"/usr/bin/tirk"}, {sin});
    ASSERT_TRUE(sin->actuales());
    EXPECT_FALSE(*sin->actuales());

    // A single scheme may be given as a text; other schemes are not links of the program.
    auto otro = std::make_shared<EnlacesGtk>(
        std::vector<std::string>{"/usr/bin/tirk", "tirk://t/a/c/b", "otro://x"});
    auto d = construir({"/usr/bin/tirk"}, {otro}, {},
                       {{"deep-link", {{"desktop", {{"schemes", "otro"}}}}}});
    ASSERT_TRUE(otro->actuales() && *otro->actuales());
    EXPECT_EQ(**otro->actuales(), (std::vector<std::string>{"otro://x"}));
}

// No loop runs here, so the handlers must have been called by the time `abrir` returns. Both get
// the full list, and the start link "primero" is gone from the current ones.
TEST(EnlacesGtk, OpenedLinksReplaceTheCurrentOnesAndReachEveryHandler) {
    auto enlaces = std::make_shared<EnlacesGtk>(
        std::vector<std::string>{"/usr/bin/tirk", "tirk://t/a/c/primero"});
    auto c = construir({"/usr/bin/tirk"}, {enlaces});
    std::vector<std::vector<std::string>> a;
    std::vector<std::vector<std::string>> b;
    enlaces->al_abrir([&](std::vector<std::string> l) { a.push_back(std::move(l)); });
    enlaces->al_abrir([&](std::vector<std::string> l) { b.push_back(std::move(l)); });
    enlaces->abrir({"tirk://auth/google?google=x"});
    const std::vector<std::vector<std::string>> esperado = {{"tirk://auth/google?google=x"}};
    EXPECT_EQ(a, esperado);
    EXPECT_EQ(b, esperado);
    EXPECT_EQ(**enlaces->actuales(), esperado[0]);
}

// The program's log file opener on this back end's folders.
TEST(RegistroGtk, TheFileGoesToTheLocalDataFolderOfTheApplication) {
    // Declared first so that it is destroyed last: the logger and the application are gone before
    // their folder is removed.
    CarpetaTemporal t;
    armazon::AjustesRegistro ajustes;
    ajustes.nombre_archivo = "Tirk";
    ajustes.salida_estandar = false;
    // The two base folders differ, so a log written under "roaming" would not be found below.
    auto c = construir({"/usr/bin/tirk"}, {std::make_shared<RegistroGtk>(ajustes)},
                       armazon::CarpetasBase{t.ruta() / "roaming", t.ruta() / "local"});
    ASSERT_TRUE(c.app);
    auto r = armazon::abrir_registro_archivo(*c.app, ajustes);
    ASSERT_TRUE(r) << r.error();
    (*r)->registrar(log::Registro{log::Nivel::info, "tirk_lib", "hola"});
    (*r)->registrar(log::Registro{log::Nivel::debug, "tirk_lib", "no pasa"});
    (*r)->vaciar();
    // The path is the local base, the application's identifier, "logs" and the configured name
    // with ".log" added. The logger is still open when the file is read, hence the flush before
    // this.
    const auto archivo = t.ruta() / "local" / "chat.tirk.prueba.complementos" / "logs" / "Tirk.log";
    std::ifstream f(archivo);
    std::string texto((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(texto.find("[tirk_lib][INFO] hola"), std::string::npos) << texto;
    // The settings name no level, so this also pins the default: info is written and debug is
    // dropped.
    EXPECT_EQ(texto.find("no pasa"), std::string::npos);

    // Without a local data folder there is no file, and the opener says so.
    auto sin = construir({"/usr/bin/tirk"}, {std::make_shared<RegistroGtk>(ajustes)});
    EXPECT_FALSE(armazon::abrir_registro_archivo(*sin.app, ajustes));
}

// The program is started without waiting for it, so the test watches for the file that `touch`
// creates under the whole odd name.
TEST(AbridorGtk, AProgramGetsTheAddressAsOneArgumentWithoutAShell) {
    CarpetaTemporal t;
    OpcionesMotor o;
    auto motor = crear_motor(o);
    auto abridor = motor->complementos().abridor();
    // A shell would run the second command and split the name.
    const auto nombre = t.ruta() / "a b; touch hecho";
    ASSERT_TRUE(abridor->abrir_direccion(nombre.string(), std::string("touch")));
    // Waits at most 200 times 10 ms, two seconds, and stops as soon as the file is there.
    for (int i = 0; i < 200 && !std::filesystem::exists(nombre); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(std::filesystem::exists(nombre));
    // Split by a shell, the name would give "a" in the temporary folder and, from the second
    // command, "hecho" in the working folder.
    EXPECT_FALSE(std::filesystem::exists(t.ruta() / "a"));
    EXPECT_FALSE(std::filesystem::exists("hecho"));
    // A program that cannot be started must be reported by the call itself.
    EXPECT_FALSE(abridor->abrir_direccion("x", std::string("tirk-programa-que-no-existe")));
}

// What the system answers of an address it could not open is logged by the callers: the file
// and the page's path stay out of it, whatever the system writes.
TEST(AbridorGtk, AnErrorNamesNoFileNorPathOfTheAddress) {
    CarpetaTemporal t;
    OpcionesMotor o;
    auto motor = crear_motor(o);
    auto abridor = motor->complementos().abridor();
    // Never created, so that opening it has to fail.
    const auto falta = t.ruta() / "acta-secreta-7.pdf";
    const CadenaG uri(g_filename_to_uri(falta.c_str(), nullptr, nullptr));
    ASSERT_TRUE(uri);
    // Three ways to fail: a missing file with no program named, the same file with a program that
    // does not exist, and a scheme chosen to have no handler.
    for (const auto& [direccion, programa] :
         std::vector<std::pair<std::string, std::optional<std::string>>>{
             {uri.get(), std::nullopt},
             {uri.get(), std::string("tirk-programa-que-no-existe")},
             {"x-tirk-sin-programa://host/acta-secreta-7?clave=1", std::nullopt},
         }) {
        const auto r = abridor->abrir_direccion(direccion, programa);
        ASSERT_FALSE(r) << direccion;
        EXPECT_FALSE(r.error().empty());
        EXPECT_EQ(r.error().find("acta-secreta-7"), std::string::npos) << r.error();
        // The folder's name is checked as well as the file's, since a message quoting only the
        // parent folder would still give away part of the path.
        EXPECT_EQ(r.error().find(t.ruta().filename().string()), std::string::npos) << r.error();
    }
}

// Here the error does quote the address, exactly as it was written: "MS-Settings:Taskbar" keeps
// its capitals. The scheme is recognised in any case, and with an empty page name.
TEST(AbridorGtk, SystemSettingsPagesWithoutALinuxCounterpartAnswerAnError) {
    OpcionesMotor o;
    auto motor = crear_motor(o);
    auto abridor = motor->complementos().abridor();
    for (const std::string direccion : {"ms-settings:taskbar", "MS-Settings:Taskbar",
                                        "ms-settings:", "ms-settings:personalization"}) {
        const auto r = abridor->abrir_direccion(direccion);
        ASSERT_FALSE(r) << direccion;
        EXPECT_NE(r.error().find(direccion), std::string::npos) << r.error();
    }
}

}  // namespace
}  // namespace tirk::gtk
