/*
 * Exercises the release of an idle, hidden panel on a clock moved by hand: a test opens and hides
 * the panel, or only sets the opening instant, advances `reloj`, asks for the release and checks
 * the window, `abierto_en` and the log. That instant ties the steps together: opening sets it, a
 * release empties it, and a newer one than the caller read stops the release.
 */
#include <gtest/gtest.h>

#include "tests/acceso/banco.hpp"

namespace tirk::acceso::prueba {
namespace {

using namespace std::chrono_literals;

class Liberar : public BancoAcceso {
  protected:
    void abrir_y_ocultar() {
        abrir_panel(*app, std::nullopt, MotivoApertura::icono);
        ocultar_panel(*app);
    }
};

TEST_F(Liberar, SoloPasadoElPlazoYConElPanelOculto) {
    abrir_y_ocultar();
    reloj->avanzar(10min);
    pasada_liberar_panel(*app, 10);  // exactly N minutes is not enough
    ASSERT_NE(panel(), nullptr);

    reloj->avanzar(1ms);
    pasada_liberar_panel(*app, 10);
    EXPECT_EQ(panel(), nullptr);
    EXPECT_FALSE(estado().abierto_en.bloquear()->valor().has_value());
    EXPECT_TRUE(registrado("acceso rápido: panel liberado tras 10 min sin uso"));

    // Emptied first, so the check below sees only what the second pass logs.
    registros->limpiar();
    reloj->avanzar(30min);
    pasada_liberar_panel(*app, 10);  // nothing until the next opening
    EXPECT_TRUE(registros->mensajes().empty());

    abrir_panel(*app, std::nullopt, MotivoApertura::icono);  // visible: never released
    reloj->avanzar(60min);
    pasada_liberar_panel(*app, 10);
    EXPECT_NE(panel(), nullptr);
}

TEST_F(Liberar, UnaAperturaTrasLaComprobacionConservaElPanel) {
    abrir_y_ocultar();
    const auto leido = *estado().abierto_en.bloquear()->valor();
    reloj->avanzar(11min);
    abrir_y_ocultar();  // opened again after the pass read the instant
    armazon::Hecho destruir;
    // `leido` is 11 minutes older than the instant now stored, so the release is refused although
    // the panel is hidden again.
    EXPECT_FALSE(liberar_panel_en_principal(*app, leido, destruir));
    EXPECT_NE(panel(), nullptr);
    EXPECT_TRUE(estado().abierto_en.bloquear()->valor().has_value());
}

// Nothing is opened, so there is an instant but no window to destroy.
TEST_F(Liberar, SinVentanaSeVaciaElEstado) {
    **estado().abierto_en.bloquear() = reloj->monotono();
    reloj->avanzar(11min);
    pasada_liberar_panel(*app, 10);
    EXPECT_FALSE(estado().abierto_en.bloquear()->valor().has_value());
    EXPECT_TRUE(registrado("acceso rápido: panel liberado tras 10 min sin uso"));
}

}  // namespace
}  // namespace tirk::acceso::prueba
