// The setup sequence on the headless back end: what each step leaves there, what it puts, what
// stops it (and which steps have left their mark by then) and what it survives.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>

#include "acceso/acceso.hpp"
#include "acceso/estado_acceso.hpp"
#include "avisos/acciones_app.hpp"
#include "avisos/avisos_sistema.hpp"
#include "bandeja/al_iniciar.hpp"
#include "bandeja/bandeja.hpp"
#include "descargas/gestor.hpp"
#include "fallos/fallos.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "soltar/estado_soltar.hpp"
#include "tests/programa/banco.hpp"
#include "variante/variante.hpp"

namespace tirk {
namespace {

using prueba::Banco;

class Preparar : public Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        // The glass thread of the main window sleeps on this clock and never wakes here.
        fijar_reloj(reloj_);
        sin_tareas(reloj_);
    }
    // A fresh application for the next case of a table.
    void otro_caso(std::string caso) {
        TearDown();
        SetUp();
        caso_ = std::move(caso);
        motor = std::make_shared<memoria::Motor>();
        contexto_ = contexto::contexto_generado(contexto::activos_incrustados());
        fallo_registro_.reset();
        argumentos_ = {"tirk"};
    }
    // The start script of the main window, which carries the start route to its page.
    std::string script_principal() {
        auto* principal = motor->ventana("principal");
        if (principal == nullptr) return {};
        return principal->descripcion.script_inicio.value_or("");
    }

    std::shared_ptr<RelojManual> reloj_ = std::make_shared<RelojManual>(1'700'000'000'000);
};

constexpr const char* kTodos =
    "ajustes actualizacion vigilia carga barra cola recuperar descargas acl";

std::vector<std::string> nombres_de_hilos() {
    std::vector<std::string> nombres;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream f(e.path() / "comm");
        std::string n;
        std::getline(f, n);
        nombres.push_back(n);
    }
    return nombres;
}

// Every step of setup leaves its mark on the headless back end or among the shared states.
TEST_F(Preparar, CadaPasoDejaSuHuella) {
    auto app = construir();
    ASSERT_EQ(arrancar(), std::nullopt);

    // Nothing reaches a page while the program sets itself up.
    EXPECT_TRUE(motor->eventos().empty());
    // The log plug-in at level info, writing "Tirk.log", is part of the application.
    ASSERT_TRUE(ajustes_registro_);
    EXPECT_EQ(ajustes_registro_->nivel, armazon::NivelRegistro::Info);
    EXPECT_EQ(ajustes_registro_->nombre_archivo, "Tirk");
    EXPECT_NE(app.complemento<armazon::ComplementoRegistro>(), nullptr);
    EXPECT_EQ(log::nivel_maximo(), log::Filtro::info);
    // Crash reports are kept in the data folder.
    EXPECT_EQ(carpeta_de_fallos(), datos());
    // Every shared state, the grants, the admin menu's flags, the main window and the menu bar.
    EXPECT_EQ(presentes(app), std::string(kTodos) + " menu_admin principal menu");
    EXPECT_NE(app.intentar_estado<Compartido>(), nullptr);  // start at login
    EXPECT_NE(app.intentar_estado<acceso::EstadoAcceso>(), nullptr);
    EXPECT_NE(app.intentar_estado<EstadoSoltar>(), nullptr);
    // The action queue's worker runs.
    const auto hilos = nombres_de_hilos();
    EXPECT_NE(std::ranges::find(hilos, std::string(kHiloAcciones).substr(0, 15)), hilos.end());
    // The tray icon.
    EXPECT_NE(motor->bandeja(kIdBandeja), nullptr);
    // Links that reach the running program from now on are handled.
    EXPECT_EQ(motor->fabrica().ultimo_enlaces->manejadores(), 1U);
    // Toasts go out under the variant's identifier, with its activator.
    EXPECT_EQ(id_app_avisos(), "chat.tirk.cliente.desktop");

    // The page commands have their bodies, and the menu bar's items act on the main window.
    motor->jugar_pagina("principal", "https://app.tirk.chat/");
    auto version = motor->jugar_invocacion("principal", "tirk_version", armazon::Json::object());
    EXPECT_TRUE(version.exito()) << version.error().value_or("");
    ASSERT_TRUE(motor->menu_app());
    motor->jugar_menu("app:acercar");
    EXPECT_EQ(motor->ventana("principal")->zoom, 1.1);
}

// Setup gives every page command of the dispatcher's table its body, before any window can
// call one.
TEST_F(Preparar, NingunaOrdenQuedaSinCuerpo) {
    auto app = construir();
    EXPECT_EQ(comandos_sin_cuerpo(app).size(), kTotalComandos);
    ASSERT_EQ(arrancar(), std::nullopt);
    EXPECT_EQ(comandos_sin_cuerpo(app), std::vector<std::string_view>{});
}

TEST_F(Preparar, LosEstadosEmpiezanVacios) {
    std::filesystem::create_directories(datos());
    // A restart after a failure 10 s ago.
    std::ofstream(datos() / "reinicio-por-fallo.txt") << (reloj_->unix_s() - 10);
    auto app = construir();
    ASSERT_EQ(arrancar(), std::nullopt);

    EXPECT_EQ(*app.estado<EstadoAjustes>().vidrio_aplicado.bloquear_aun_envenenado(), "ninguno");
    EXPECT_EQ(*app.estado<ActualizacionLista>().version.bloquear_aun_envenenado(), std::nullopt);
    {
        auto v = app.estado<Vigilia>().datos.bloquear_aun_envenenado();
        EXPECT_FALSE(v->sesion_activa);
        EXPECT_FALSE(v->ventana_oculta);
        EXPECT_FALSE(v->actividad);
    }
    auto& carga = app.estado<EstadoCarga>();
    EXPECT_FALSE(carga.avisado.load());
    EXPECT_FALSE(carga.cubierta.load());
    auto& barra = app.estado<EstadoBarra>();
    EXPECT_FALSE(barra.barra_activa);
    EXPECT_EQ(*barra.ultima_rev.bloquear_aun_envenenado(), std::nullopt);
    EXPECT_TRUE(barra.ids_filas.bloquear_aun_envenenado()->empty());
    EXPECT_TRUE(barra.soltados_por_token.bloquear_aun_envenenado()->empty());
    auto& recuperar = app.estado<recuperar::Estado>();
    EXPECT_TRUE(recuperar.reiniciada_por_fallo);
    EXPECT_FALSE(recuperar.recreando.load());
    {
        auto vigia = recuperar.vigia.bloquear_aun_envenenado();
        EXPECT_FALSE(vigia->ping);
        EXPECT_FALSE(vigia->latido_visto);
        EXPECT_FALSE(vigia->version_web);
    }
    auto& gestor = app.estado<GestorDescargas>();
    EXPECT_EQ(gestor.cliente.conexion, std::chrono::seconds(20));
    EXPECT_TRUE(gestor.lista.bloquear_aun_envenenado()->empty());
    EXPECT_EQ(*app.estado<MenuAdmin>().banderas.bloquear_aun_envenenado(), BanderasMenu{});
    EXPECT_EQ(app.estado<ColaAcciones>().idioma, 4);
}

// How the main window starts: the start link, the resume record and the toast flag.
TEST_F(Preparar, ElModoDeArranqueLlegaALaVentanaPrincipal) {
    struct Caso {
        std::optional<std::string> enlace;
        std::optional<std::string> reanudar;  // "reanudar.json"
        bool por_aviso;
        std::optional<std::string> ruta;
        bool visible;
        bool foco;
    };
    const std::string hasta = std::to_string(1'700'000'000'000 + 600'000);
    const std::vector<Caso> casos = {
        {std::nullopt, std::nullopt, false, std::nullopt, true, true},
        {std::nullopt, std::nullopt, true, std::nullopt, false, false},
        {"tirk://t/acme/c/canal-1", std::nullopt, true, "/t/acme/c/canal-1", false, false},
        {std::nullopt,
         R"({"ruta":"/t/acme/c/otro","visible":true,"foco":false,"hasta":)" + hasta + "}", true,
         "/t/acme/c/otro", true, false},
        // The link's route wins over the record's.
        {"tirk://auth/google?google=abc",
         R"({"ruta":"/t/a/c/b","visible":false,"foco":true,"hasta":)" + hasta + "}", false,
         "/?google=abc", false, false},
        // A quick-access link opens no route at start.
        {"tirk://acceso-rapido/acme/0f8fad5b-d9cb-469f-a165-70867728950e", std::nullopt, false,
         std::nullopt, true, true},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const auto& c = casos[i];
        SCOPED_TRACE(c.enlace.value_or("-") + " " + c.reanudar.value_or("-"));
        otro_caso(std::to_string(i));
        if (c.reanudar) {
            std::filesystem::create_directories(datos());
            std::ofstream(datos() / "reanudar.json") << *c.reanudar;
        }
        if (c.por_aviso) argumentos_.emplace_back("-ToastActivated");
        auto app = construir();
        if (c.enlace) {
            motor->fabrica().ultimo_enlaces->fijar_actuales(
                std::optional<std::vector<std::string>>{{*c.enlace, "tirk://t/x/c/y"}});
        }
        ASSERT_EQ(arrancar(), std::nullopt);
        const auto script = script_principal();
        EXPECT_NE(script.find("window.__TIRK_RUTA_INICIAL__ = " +
                              (c.ruta ? "\"" + *c.ruta + "\"" : std::string("null")) + ";"),
                  std::string::npos)
            << script;
        EXPECT_NE(script.find(R"(window.__TIRK_ORIGEN_WEB__ = "https://app.tirk.chat/";)"),
                  std::string::npos);
        EXPECT_TRUE(registrado(c.por_aviso ? "arranque: lo pidió un aviso" : "arranque: normal"));
        auto* principal = motor->ventana("principal");
        ASSERT_NE(principal, nullptr);
        EXPECT_EQ(principal->visible, c.visible);
        EXPECT_EQ(principal->enfocada, c.visible && c.foco);
        EXPECT_EQ(principal->direccion, "armazon://localhost/index.html");
        EXPECT_FALSE(std::filesystem::exists(datos() / "reanudar.json"));
    }
}

TEST_F(Preparar, SinCarpetaDeDatosArrancaIgual) {
    sin_roaming_ = true;
    auto app = construir();
    ASSERT_EQ(arrancar(), std::nullopt);
    EXPECT_EQ(carpeta_de_fallos(), std::nullopt);
    EXPECT_FALSE(app.estado<recuperar::Estado>().reiniciada_por_fallo);
    EXPECT_EQ(app.estado<ColaAcciones>().carpeta, std::nullopt);
    auto* principal = motor->ventana("principal");
    ASSERT_NE(principal, nullptr);
    EXPECT_TRUE(principal->visible);
    EXPECT_TRUE(principal->enfocada);
}

// The quick-access panel and the viewer hold commands of their own: like the main window, they
// keep to the service's pages, and hand any other address to the system (a followed link or a
// redirect would otherwise leave another site there, able to call them).
TEST_F(Preparar, ElPanelYElVisorSeQuedanEnLasPaginasDelServicio) {
    auto app = construir();
    ASSERT_EQ(arrancar(), std::nullopt);
    acceso::abrir_panel(app, std::nullopt, acceso::MotivoApertura::icono);
    ASSERT_NE(motor->ventana("acceso-rapido"), nullptr);
    const std::string servicio(variante::actual().origen_web);
    motor->jugar_pagina("acceso-rapido", servicio + "/barra.html");
    auto visor =
        motor->jugar_invocacion("acceso-rapido", "tirk_visor_abrir", armazon::Json::object());
    ASSERT_TRUE(visor.esperar());
    ASSERT_TRUE(visor.exito()) << visor.error().value_or("");
    ASSERT_NE(motor->ventana("visor"), nullptr);
    for (const char* etiqueta : {"acceso-rapido", "visor"}) {
        SCOPED_TRACE(etiqueta);
        EXPECT_TRUE(motor->jugar_navegacion(etiqueta, servicio + "/barra.html?visor"));
        EXPECT_TRUE(motor->jugar_navegacion(etiqueta, "armazon://localhost/index.html"));
        EXPECT_FALSE(motor->jugar_navegacion(etiqueta, "https://otra.example/entrar"));
        EXPECT_FALSE(motor->jugar_navegacion(etiqueta, "file:///etc/passwd"));
    }
    EXPECT_EQ(
        motor->fabrica().ultimo_abridor->direcciones(),
        (std::vector<std::string>{"https://otra.example/entrar", "https://otra.example/entrar"}));
}

// A packaged program leaves updates to the store (no update check is queued) and registers
// the packaged activator, which writes nothing to the registry; a loose one writes its rows.
TEST_F(Preparar, EmpaquetadaNoBuscaActualizacionesYRegistraElActivadorEmpaquetado) {
    for (const bool empaquetada : {false, true}) {
        SCOPED_TRACE(empaquetada);
        otro_caso(empaquetada ? "empaquetada" : "suelta");
        auto ejecutor = Ejecutor::manual(reloj_);
        fijar_ejecutor_del_proceso(ejecutor);
        sistema::olvidar_empaquetada_para_prueba();
        sistema::fijar_identidad_paquete(std::make_shared<sistema::IdentidadPaqueteFija>(
            empaquetada ? sistema::kPaqueteBufferCorto : sistema::kSinPaquete));
        sistema = memoria::SistemaMemoria{};
        auto app = construir();
        ASSERT_EQ(arrancar(), std::nullopt);
        ejecutor->ejecutar_pendientes();
        EXPECT_EQ(motor->fabrica().ultimo_actualizador->puntos().empty(), empaquetada);
        EXPECT_EQ(sistema.registro->tabla().raices.empty(), empaquetada);
    }
}

// The HTTP library, with its TLS libraries, waits for the first transfer: start-up, with its
// download manager, leaves it unloaded.
TEST_F(Preparar, ElClienteHttpEsperaALaPrimeraTransferencia) {
    auto app = construir();
    ASSERT_EQ(arrancar(), std::nullopt);
    ASSERT_NE(app.intentar_estado<GestorDescargas>(), nullptr);
    EXPECT_EQ(::dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(::dlopen("libssl.so.3", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

// What stops start-up: the error the shell makes fatal, and no later step.
TEST_F(Preparar, LoQueDetieneElArranque) {
    struct Caso {
        std::string nombre;
        std::function<void()> preparar;
        std::string fatal;
        std::string presentes;  // what the steps before the failing one have put
    };
    const std::vector<Caso> casos = {
        {"salida del registro", [this] { fallo_registro_ = "disco lleno"; },
         "Failed to setup app: disco lleno", ""},
        {"registrador ya instalado",
         [] { (void)log::instalar(std::make_unique<log::RegistradorMemoria>()); }, "", ""},
        {"variante", [this] { contexto_.configuracion.identificador = "otra.variante"; },
         "Failed to setup app: variante incoherente entre la config de armazón y código",
         "ajustes actualizacion vigilia carga barra cola recuperar descargas"},
        {"capacidad", [this] { contexto_.acceso = {}; }, "",
         "ajustes actualizacion vigilia carga barra cola recuperar descargas"},
        {"ventana principal",
         [this] { motor->fallar(memoria::PuntoFallo::creacion, "sin pantalla"); },
         "Failed to setup app: sin pantalla", std::string(kTodos)},
        {"poner el menú", [this] { motor->fallar(memoria::PuntoFallo::menu, "no se pone"); },
         "Failed to setup app: no se pone", std::string(kTodos) + " menu_admin principal"},
        {"bandeja", [this] { motor->fallar(memoria::PuntoFallo::bandeja, "sin bandeja"); },
         "Failed to setup app: sin bandeja", std::string(kTodos) + " menu_admin principal menu"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        otro_caso(c.nombre);
        c.preparar();
        auto app = construir();
        auto fatal = arrancar();
        ASSERT_TRUE(fatal);
        EXPECT_TRUE(fatal->starts_with("Failed to setup app: ")) << *fatal;
        if (!c.fatal.empty()) {
            EXPECT_EQ(*fatal, c.fatal);
        }
        EXPECT_EQ(presentes(app), c.presentes);
        // Nothing after the failing step: no tray.
        EXPECT_EQ(motor->bandeja(kIdBandeja), nullptr);
    }
}

TEST_F(Preparar, LaVarianteIncoherenteSeExplicaEnElRegistro) {
    contexto_.configuracion.identificador = "otra.variante";
    contexto_.configuracion.nombre_producto.reset();
    auto app = construir();
    ASSERT_TRUE(arrancar());
    EXPECT_TRUE(
        registrado("variante incoherente: la config es otra.variante (sin nombre) y el código es "
                   "chat.tirk.cliente.desktop (Tirk); construye con scripts/construir.sh"));
    EXPECT_EQ(motor->ventana("principal"), nullptr);
    EXPECT_FALSE(motor->menu_app());
    EXPECT_EQ(std::string(kVarianteIncoherente).size(), 58U);
}

TEST_F(Preparar, UnEnlaceDeArranqueIlegibleSeSobrevive) {
    auto app = construir();
    motor->fabrica().ultimo_enlaces->fijar_actuales(std::unexpected(std::string("roto")));
    ASSERT_EQ(arrancar(), std::nullopt);
    EXPECT_TRUE(registrado("no se pudo leer el enlace de arranque: roto"));
    EXPECT_NE(script_principal().find("window.__TIRK_RUTA_INICIAL__ = null;"), std::string::npos);
    EXPECT_NE(motor->ventana("principal"), nullptr);
}

}  // namespace
}  // namespace tirk
