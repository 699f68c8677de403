/*
 * Checks which addresses count as the cloud selector page and how the system window commands
 * answer. The address cases go straight to es_direccion_selector and need no application, while
 * the command test builds one on the Banco fixture, registers the commands and then invokes them
 * from a window. Expected origins come from the active variante, except in the production test.
 */
#include "ventanas/ventana_sistema.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco.hpp"
#include "variante/variante.hpp"

namespace tirk::prueba {
namespace {

TEST(VentanaSistema, DireccionDelSelector) {
    const std::string o(variante::actual().origen_web);
    const std::string base = o + "/nube/selector#t=";
    // The token after #t= takes 1 to 128 characters, so 128 passes and 129 fails. Only an exact
    // &modo=ventana may follow it; without the ampersand, the equals sign makes the token invalid.
    const std::vector<std::pair<std::string, bool>> casos = {
        {base + "Ab-9_z&modo=ventana", true},
        {base + "Ab-9_z", true},
        {base + std::string(128, 'a'), true},
        {base + std::string(129, 'a'), false},
        {base, false},
        {base + "&modo=ventana", false},
        {base + "modo=ventana", false},
        {base + "abc&otra=1", false},
        {base + "ab%C3%A9", false},
        {o + "/nube/selector?x=1#t=abc", false},
        {o + "/nube/selector/#t=abc", false},
        {o + "/nube/selector#abc", false},
        {o + "/nube/selector", false},
        {"https://otra.tirk.chat/nube/selector#t=abc", false},
        {o + "/nube/selector#t=abc" + std::string(2049, 'a'), false},
        {"no es una dirección", false},
    };
    for (const auto& [texto, bueno] : casos) {
        EXPECT_EQ(ventana_sistema::es_direccion_selector(texto), bueno) << texto;
    }
}

TEST(VentanaSistema, DireccionDeProduccion) {
    // The rules that depend on the https origin, checked against the same rule with the
    // production origin spelled out.
    if (variante::actual().origen_web != "https://app.tirk.chat") GTEST_SKIP();
    // Port 443 is the https default, so spelling it out still names the same origin; another
    // scheme or port does not.
    EXPECT_TRUE(
        ventana_sistema::es_direccion_selector("https://app.tirk.chat:443/nube/selector#t=a"));
    EXPECT_FALSE(ventana_sistema::es_direccion_selector("http://app.tirk.chat/nube/selector#t=a"));
    EXPECT_FALSE(
        ventana_sistema::es_direccion_selector("https://app.tirk.chat:8443/nube/selector#t=a"));
}

class VentanaSistemaApp : public Banco {};

TEST_F(VentanaSistemaApp, Comandos) {
    construir();
    ASSERT_TRUE(ventana_sistema::registrar_comandos_ventana_sistema(*app));
    ventana("principal");
    const std::string o(variante::actual().origen_web);
    // A valid address passes the check and gets no_disponible, which tells it apart from the
    // url_no_valida below.
    EXPECT_EQ(error_de(invocar("principal", "tirk_ventana_sistema",
                               {{"url", o + "/nube/selector#t=abc"}})),
              "no_disponible");
    EXPECT_EQ(error_de(invocar("principal", "tirk_ventana_sistema", {{"url", o + "/x"}})),
              "url_no_valida");
    EXPECT_NE(error_de(invocar("principal", "tirk_ventana_sistema", {{"url", 3}}))
                  .find("invalid args `url`"),
              std::string::npos);
    // The second round shows that closing with nothing open can be repeated and still answers
    // null.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(invocar("principal", "tirk_ventana_sistema_cerrar", Json::object()).valor(),
                  Json(nullptr));
        EXPECT_EQ(invocar("principal", "tirk_globos", Json::object()).valor(), Json("desconocido"));
        EXPECT_EQ(invocar("principal", "tirk_selector_disponible", Json::object()).valor(),
                  Json("si"));
    }
    EXPECT_EQ(motor->historial().size(), 1u);
}

}  // namespace
}  // namespace tirk::prueba
