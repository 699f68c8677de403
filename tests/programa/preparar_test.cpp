// The setup sequence on the headless back end: its order as the recorded sequence of effects,
// what it puts, what stops it and what it survives.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/programa/banco.hpp"

namespace tirk {
namespace {

using prueba::Banco;

class Preparar : public Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        // The glass thread of the main window sleeps on this clock and never wakes here.
        fijar_reloj(reloj_);
        grabar_vecinos();
    }
    // A fresh application for the next case of a table.
    void otro_caso(std::string caso) {
        TearDown();
        SetUp();
        caso_ = std::move(caso);
        motor_ = std::make_shared<memoria::Motor>();
        contexto_ = contexto::contexto_generado(contexto::activos_incrustados());
        fallo_registro_.reset();
        fallo_menu_.reset();
        fallo_bandeja_.reset();
        olvidar_efectos();
    }

    std::shared_ptr<RelojManual> reloj_ = std::make_shared<RelojManual>(1'700'000'000'000);
};

constexpr const char* kTodos =
    "ajustes actualizacion vigilia carga barra cola recuperar descargas acl";

TEST_F(Preparar, CadaPasoEnSuOrdenYCadaEstadoAntesDeQuienLoUsa) {
    auto app = construir();
    ASSERT_EQ(arrancar(), std::nullopt);

    const std::string todos = kTodos;
    EXPECT_EQ(efectos(),
              (std::vector<std::string>{
                  "complemento_registro",
                  "abrir_registro",
                  "lanzar_revision_fallos",
                  "lanzar_vigia_acciones [ajustes actualizacion vigilia carga barra cola]",
                  "lanzado_por_aviso",
                  "registrar_servicios [" + todos + "]",
                  "crear_ventana_principal [" + todos + "]",
                  "construir_menu_nativo [" + todos + " menu_admin principal]",
                  "aplicar_preferencias_ventana",
                  "preparar_al_iniciar 4",
                  "crear_bandeja 4",
                  "iniciar_acceso_rapido",
                  "iniciar_soltar",
                  "tarea_recuperar [" + todos + " menu_admin principal menu]",
                  "tarea_actualizador 4",
                  "preparar_avisos chat.tirk.cliente.desktop",
                  "registrar_activador chat.tirk.cliente.desktop chat.tirk.cliente.desktop suelta",
              }));

    // Nothing reaches a page while the program sets itself up.
    EXPECT_TRUE(motor_->eventos().empty());
    // The log plug-in at level info, writing "Tirk.log", is part of the application.
    ASSERT_TRUE(ajustes_registro_);
    EXPECT_EQ(ajustes_registro_->nivel, armazon::NivelRegistro::Info);
    EXPECT_EQ(ajustes_registro_->nombre_archivo, "Tirk");
    EXPECT_NE(app.complemento<armazon::ComplementoRegistro>(), nullptr);
    EXPECT_EQ(log::nivel_maximo(), log::Filtro::info);
    ASSERT_TRUE(contexto_fallos_);
    EXPECT_EQ(contexto_fallos_->carpeta, datos());
    // Links that reach the running program from now on are handled.
    EXPECT_EQ(motor_->fabrica().ultimo_enlaces->manejadores(), 1U);
    EXPECT_EQ(menus_, (std::vector<MenuPedido>{{4, false, false}}));
    ASSERT_TRUE(motor_->menu_app());
    motor_->jugar_menu("zoom-mas");
    EXPECT_EQ(efectos().back(), "manejar_evento_menu zoom-mas");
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
        {"tirk://auth/google?google=abc", R"({"ruta":"/t/a/c/b","visible":false,"foco":true,"hasta":)" + hasta + "}",
         false, "/?google=abc", false, false},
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
        por_aviso_ = c.por_aviso;
        auto app = construir();
        if (c.enlace) {
            motor_->fabrica().ultimo_enlaces->fijar_actuales(
                std::optional<std::vector<std::string>>{{*c.enlace, "tirk://t/x/c/y"}});
        }
        ASSERT_EQ(arrancar(), std::nullopt);
        EXPECT_EQ(ruta_inicial_, c.ruta);
        EXPECT_EQ(visible_, c.visible);
        EXPECT_EQ(foco_, c.foco);
        EXPECT_EQ(web_, "https://app.tirk.chat/");
        auto* principal = motor_->ventana("principal");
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
    EXPECT_FALSE(contexto_fallos_);
    EXPECT_EQ(std::ranges::count(efectos(), std::string("lanzar_revision_fallos")), 0);
    EXPECT_FALSE(app.estado<recuperar::Estado>().reiniciada_por_fallo);
    EXPECT_EQ(app.estado<ColaAcciones>().carpeta, std::nullopt);
    EXPECT_TRUE(visible_);
    EXPECT_TRUE(foco_);
}

TEST_F(Preparar, EmpaquetadaNoBuscaActualizacionesYRegistraElActivadorEmpaquetado) {
    olvidar_empaquetada_para_prueba();
    fijar_identidad_paquete(
        std::make_shared<sistema::IdentidadPaqueteFija>(sistema::kPaqueteBufferCorto));
    auto app = construir();
    ASSERT_EQ(arrancar(), std::nullopt);
    const auto e = efectos();
    EXPECT_EQ(std::ranges::count_if(e, [](const auto& x) { return x.starts_with("tarea_actualizador"); }), 0);
    EXPECT_EQ(e.back(),
              "registrar_activador chat.tirk.cliente.desktop chat.tirk.cliente.desktop empaquetada");
}

// What stops start-up: the error the shell makes fatal, and no later step.
TEST_F(Preparar, LoQueDetieneElArranque) {
    struct Caso {
        std::string nombre;
        std::function<void()> preparar;
        std::string fatal;
        std::string ultimo_efecto;
    };
    const std::vector<Caso> casos = {
        {"salida del registro", [this] { fallo_registro_ = "disco lleno"; },
         "Failed to setup app: disco lleno", "abrir_registro"},
        {"registrador ya instalado",
         [] {
             (void)log::instalar(std::make_unique<log::RegistradorMemoria>());
         },
         "", "abrir_registro"},
        {"variante", [this] { contexto_.configuracion.identificador = "otra.variante"; },
         "Failed to setup app: variante incoherente entre la config de armazón y código",
         "lanzar_vigia_acciones"},
        {"capacidad", [this] { contexto_.acceso = {}; }, "", "lanzar_vigia_acciones"},
        {"ventana principal", [this] { motor_->fallar_creacion("sin pantalla"); },
         "Failed to setup app: sin pantalla", "crear_ventana_principal"},
        {"menú", [this] { fallo_menu_ = "sin menú"; }, "Failed to setup app: sin menú",
         "construir_menu_nativo"},
        {"poner el menú", [this] { motor_->fallar_menu("no se pone"); },
         "Failed to setup app: no se pone", "construir_menu_nativo"},
        {"bandeja", [this] { fallo_bandeja_ = "sin bandeja"; },
         "Failed to setup app: sin bandeja", "crear_bandeja 4"},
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
        const auto e = efectos();
        ASSERT_FALSE(e.empty());
        EXPECT_TRUE(e.back().starts_with(c.ultimo_efecto)) << e.back();
    }
}

TEST_F(Preparar, LaVarianteIncoherenteSeExplicaEnElRegistro) {
    contexto_.configuracion.identificador = "otra.variante";
    contexto_.configuracion.nombre_producto.reset();
    auto app = construir();
    ASSERT_TRUE(arrancar());
    EXPECT_TRUE(registrado(
        "variante incoherente: la config es otra.variante (sin nombre) y el código es "
        "chat.tirk.cliente.desktop (Tirk); construye con scripts/construir.sh"));
    EXPECT_EQ(motor_->ventana("principal"), nullptr);
    EXPECT_FALSE(motor_->menu_app());
    EXPECT_EQ(std::string(kVarianteIncoherente).size(), 58U);
}

TEST_F(Preparar, UnEnlaceDeArranqueIlegibleSeSobrevive) {
    auto app = construir();
    motor_->fabrica().ultimo_enlaces->fijar_actuales(std::unexpected(std::string("roto")));
    ASSERT_EQ(arrancar(), std::nullopt);
    EXPECT_TRUE(registrado("no se pudo leer el enlace de arranque: roto"));
    EXPECT_EQ(ruta_inicial_, std::nullopt);
    EXPECT_NE(motor_->ventana("principal"), nullptr);
}

}  // namespace
}  // namespace tirk
