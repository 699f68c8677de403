#include <gtest/gtest.h>

#include "tests/acceso/banco.hpp"

namespace tirk::acceso::prueba {
namespace {

// The idle thread started here outlives the test, asleep on this clock, which never moves.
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

}  // namespace
}  // namespace tirk::acceso::prueba
