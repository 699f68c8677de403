#include <gtest/gtest.h>

#include "menus/estado_menu_mensaje.hpp"
#include "menus/visor.hpp"
#include "tests/acceso/banco.hpp"

namespace tirk::acceso::prueba {
namespace {

// The threads started here outlive the test, asleep on this clock, which never moves.
std::shared_ptr<RelojManual> reloj_quieto() {
    static const auto reloj = std::make_shared<RelojManual>();
    return reloj;
}

class Iniciar : public BancoAcceso {
  protected:
    void SetUp() override {
        BancoAcceso::SetUp();
        fijar_reloj(reloj_quieto());
    }
    void con_atajo(std::string atajo) {
        (*app->estado<EstadoAjustes>().ajustes.bloquear())->acceso_rapido.atajo = std::move(atajo);
    }
};

TEST_F(Iniciar, RegistraElAtajoDeLosAjustes) {
    iniciar_acceso_rapido(*app);
    EXPECT_EQ(**estado().atajo_registrado.bloquear(), "Control+Alt+Z");
    EXPECT_FALSE(estado().atajo_error.bloquear()->valor().has_value());
    EXPECT_FALSE(estado().activo.load());
    ASSERT_EQ(atajos->registrados().size(), 1u);
}

TEST_F(Iniciar, SinAtajoNoRegistraNada) {
    con_atajo("");
    iniciar_acceso_rapido(*app);
    EXPECT_TRUE(atajos->registrados().empty());
    EXPECT_FALSE(estado().atajo_registrado.bloquear()->valor().has_value());
    EXPECT_FALSE(estado().atajo_error.bloquear()->valor().has_value());
}

TEST_F(Iniciar, UnAtajoOcupadoNoDetieneElArranque) {
    atajos->fallar("held");
    iniciar_acceso_rapido(*app);
    EXPECT_FALSE(estado().atajo_registrado.bloquear()->valor().has_value());
    EXPECT_EQ(**estado().atajo_error.bloquear(), "ocupado");
}

// Without the shortcut plug-in the shortcut cannot work: said in the log and to the page,
// rather than passed over in silence.
TEST_F(Iniciar, SinComplementoDeAtajosElAtajoQuedaOcupado) {
    auto otra = armazon::Constructor().construir(
        armazon::Contexto{{"otra", "Tirk", "0"}, {"tirk", "0"}, acceso_total(), nullptr},
        std::make_shared<memoria::Motor>());
    ASSERT_TRUE(otra) << otra.error();
    otra->gestionar<EstadoAjustes>(Ajustes{});
    otra->gestionar<EstadoAcceso>();
    registros->limpiar();
    registrar_atajo(*otra);
    EXPECT_EQ(**otra->estado<EstadoAcceso>().atajo_error.bloquear(), "ocupado");
    EXPECT_EQ(avisos(), (std::vector<std::string>{"acceso rápido: el atajo no se pudo registrar: "
                                                  "sin complemento de atajos globales"}));

    (*otra->estado<EstadoAjustes>().ajustes.bloquear())->acceso_rapido.atajo.clear();
    registrar_atajo(*otra);
    EXPECT_FALSE(otra->estado<EstadoAcceso>().atajo_error.bloquear()->valor().has_value());
}

TEST_F(Iniciar, RegistraLosEstadosDelMenuYDelVisorUnaSolaVez) {
    iniciar_acceso_rapido(*app);
    auto* e2 = app->intentar_estado<EstadoMenuMensaje>();
    auto* visor = app->intentar_estado<EstadoVisor>();
    ASSERT_NE(e2, nullptr);
    ASSERT_NE(visor, nullptr);
    EXPECT_TRUE(e2->por_guardar.bloquear()->valor().empty());
    EXPECT_FALSE(visor->cerrado_en.bloquear()->valor().has_value());

    // A second start-up keeps what the first registered.
    const Instante cerrado = reloj_quieto()->monotono();
    **visor->cerrado_en.bloquear() = cerrado;
    (*e2->por_guardar.bloquear())->emplace("clave", ArchivoPorGuardar{"a.txt", {1}, cerrado});
    estado().activo.store(true);
    iniciar_acceso_rapido(*app);
    EXPECT_EQ(app->intentar_estado<EstadoVisor>(), visor);
    EXPECT_EQ(**visor->cerrado_en.bloquear(), cerrado);
    EXPECT_EQ((*e2->por_guardar.bloquear())->size(), 1u);
    EXPECT_TRUE(estado().activo.load());
}

TEST_F(Iniciar, ElHiloDelVisorVuelveCadaTreintaSegundos) {
    // Its own clock: the threads started here sleep on it, apart from the other cases'.
    static const auto propio = std::make_shared<RelojManual>();
    fijar_reloj(propio);
    iniciar_acceso_rapido(*app);
    // The viewer's thread and the panel's idle thread.
    propio->esperar_durmientes(2);
    propio->avanzar(kPeriodoLiberarVisor);
    // The viewer's thread went round and sleeps again; the idle thread's minute has not passed.
    propio->esperar_durmientes(2);
    EXPECT_EQ(propio->durmientes(), 2u);
}

}  // namespace
}  // namespace tirk::acceso::prueba
