/*
 * Runs the updater task on a manual clock against a scripted update service, and checks the log,
 * the menu item and the version kept for the page. The task checks at once, then again after each
 * interval, whether the last attempt failed or found nothing, and ends once an update is
 * installed. The later tests call the check and the restart offer directly.
 */
#include "bandeja/actualizador.hpp"

#include <gtest/gtest.h>

#include "bandeja/bandeja.hpp"
#include "nucleo/actualizacion_lista.hpp"
#include "tests/bandeja/banco_actualizador.hpp"

namespace tirk::prueba {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPunto = "https://contenido.tirk.chat/desktop/macos/latest.json";

class Actualizador : public BancoActualizador {};

TEST_F(Actualizador, AlDiaCadaSeisHorasYTrasInstalarSeOfreceElReinicioUnaVez) {
    auto ejecutor = Ejecutor::manual(reloj);
    ejecutor->lanzar(tarea_actualizador(app->debil(), 1, std::string(kPunto), *ejecutor));
    ejecutor->ejecutar_pendientes();
    EXPECT_EQ(veces("actualizador: al día"), 1U);
    EXPECT_EQ(actualizador->puntos(), std::vector<std::string>{std::string(kPunto)});

    // A failed check waits the same six hours as one that found nothing.
    actualizador->fijar_busqueda(std::unexpected(std::string("sin red")));
    // One millisecond short of the interval nothing new may be logged; the next millisecond
    // completes it and triggers the second check.
    ejecutor->avanzar(kIntervaloActualizador - 1ms);
    EXPECT_EQ(registros->mensajes().size(), 1U);
    ejecutor->avanzar(1ms);
    EXPECT_EQ(veces("actualizador: se sigue con la versión instalada: sin red"), 1U);

    actualizador->fijar_busqueda(std::optional<armazon::Actualizacion>(
        armazon::Actualizacion{"0.43.0", "https://x", "f", {}}));
    // The update is found but its installation fails, so no restart is offered and the task stays
    // alive to try again at the next interval.
    actualizador->fallar_instalacion("firma: no verifica");
    ejecutor->avanzar(kIntervaloActualizador);
    EXPECT_EQ(veces("actualizador: descargando 0.43.0"), 1U);
    EXPECT_EQ(veces("actualizador: se sigue con la versión instalada: firma: no verifica"), 1U);
    EXPECT_FALSE(lista());
    EXPECT_FALSE(elemento().activo());

    actualizador->fallar_instalacion(std::nullopt);
    ejecutor->avanzar(kIntervaloActualizador);
    EXPECT_EQ(lista(), "0.43.0");
    EXPECT_EQ(elemento().texto(), "Restart to update to 0.43.0");
    EXPECT_TRUE(elemento().activo());
    // The failed attempt is not among the installed ones, so the count is one after two downloads.
    ASSERT_EQ(actualizador->instaladas().size(), 1U);

    // The task has ended: no later attempt.
    const auto lineas = registros->mensajes().size();
    ejecutor->avanzar(3 * kIntervaloActualizador);
    EXPECT_EQ(registros->mensajes().size(), lineas);
}

TEST_F(Actualizador, LaOfertaPorIdiomaYSinElemento) {
    const char* esperados[] = {"Reiniciar para actualizar a 1.0.0", "Restart to update to 1.0.0",
                               "Reiniciar para atualizar para 1.0.0",
                               "Redémarrer pour passer à 1.0.0", "Neu starten für 1.0.0"};
    // The index picks the language: 0 is Spanish, 1 English, 2 Portuguese, 3 French and 4 German.
    // The same menu item is rewritten on each pass.
    for (std::uint8_t i = 0; i < 5; ++i) {
        ofrecer_reinicio(*app, i, "1.0.0");
        EXPECT_EQ(elemento().texto(), esperados[i]);
    }
    EXPECT_TRUE(registros->mensajes().empty());
}

TEST_F(Actualizador, UnaDireccionQueNoSeLeeEsUnFallo) {
    // The space makes the address unreadable, so the failure comes back as a value and the update
    // service is never asked.
    const auto r = revisar_actualizacion(*app, "https://exa mple/");
    ASSERT_TRUE(std::holds_alternative<FalloActualizacion>(r));
    EXPECT_TRUE(std::get<FalloActualizacion>(r).texto.starts_with("endpoint inválido: "));
    EXPECT_TRUE(actualizador->puntos().empty());
    EXPECT_TRUE(std::holds_alternative<SinActualizacion>(revisar_actualizacion(*app, kPunto)));
}

// Has the state that holds the ready version but no menu item, so the offer can only store the
// version and log a line.
class ActualizadorSinElemento : public BancoBandeja {
  protected:
    void SetUp() override {
        BancoBandeja::SetUp();
        ASSERT_TRUE(app->gestionar<ActualizacionLista>());
    }
};

TEST_F(ActualizadorSinElemento, LaVersionQuedaParaLaWebYSeAvisa) {
    ofrecer_reinicio(*app, 0, "0.43.0");
    EXPECT_EQ(*app->estado<ActualizacionLista>().version.bloquear_aun_envenenado(), "0.43.0");
    EXPECT_EQ(registros->mensajes(), std::vector<std::string>{"sin menú para ofrecer el reinicio"});
}

}  // namespace
}  // namespace tirk::prueba
