// What both back ends take from the shell: the first address of a web view and the deep-link
// plug-in's current links and handlers.

#include <gtest/gtest.h>

#include "comun/url.hpp"
#include "plataforma/armazon/motor.hpp"
#include "plataforma/memoria/complementos.hpp"

namespace tirk::armazon {
namespace {

TEST(DireccionDeDestino, UnaRutaLocalEsSiempreUnCaminoDelOrigenLocal) {
    struct Caso {
        DestinoVentana destino;
        std::string esperada;
    };
    const std::vector<Caso> casos = {
        {PaginaLocal{"index.html"}, "armazon://localhost/index.html"},
        {PaginaLocal{"/index.html"}, "armazon://localhost/index.html"},
        // Read as a relative address, "//x" would name the host "x".
        {PaginaLocal{"//x"}, "armazon://localhost/x"},
        {PaginaLocal{"///carga//giro.js"}, "armazon://localhost/carga//giro.js"},
        {PaginaLocal{"llamada.html?nombre=a//b#c"},
         "armazon://localhost/llamada.html?nombre=a//b#c"},
        {PaginaLocal{""}, "armazon://localhost/"},
        {PaginaLocal{"/"}, "armazon://localhost/"},
        {DireccionExterna{"https://app.tirk.chat//x"}, "https://app.tirk.chat//x"},
    };
    for (const auto& c : casos) {
        const std::string d = direccion_de_destino(c.destino);
        EXPECT_EQ(d, c.esperada);
        if (std::holds_alternative<PaginaLocal>(c.destino)) {
            auto leida = analizar_url(d);
            ASSERT_TRUE(leida) << d;
            EXPECT_EQ(leida->encoded_host(), "localhost") << d;
        }
    }
}

TEST(EnlacesProfundos, AbrirLosHaceActualesYLosDaACadaManejadorSinCerrojo) {
    memoria::EnlacesProfundosMemoria enlaces;
    EXPECT_EQ(enlaces.actuales().value(), std::nullopt);
    std::vector<std::string> vistos;
    enlaces.al_abrir([&](std::vector<std::string> d) {
        // A handler may read the current links and add another handler.
        auto actuales = enlaces.actuales();
        ASSERT_TRUE(actuales && *actuales);
        vistos.push_back("uno:" + d.front() + "/" + (*actuales)->front());
        if (enlaces.manejadores() == 2)
            enlaces.al_abrir([&](auto e) { vistos.push_back("tres:" + e.front()); });
    });
    enlaces.al_abrir([&](std::vector<std::string> d) { vistos.push_back("dos:" + d.front()); });

    enlaces.abrir({"tirk://a"});
    EXPECT_EQ(vistos, (std::vector<std::string>{"uno:tirk://a/tirk://a", "dos:tirk://a"}));

    // Played links reach every handler but leave the current ones as they were.
    vistos.clear();
    enlaces.jugar_enlaces({"tirk://b"});
    EXPECT_EQ(vistos,
              (std::vector<std::string>{"uno:tirk://b/tirk://a", "dos:tirk://b", "tres:tirk://b"}));
    enlaces.fijar_actuales(std::unexpected(std::string("roto")));
    EXPECT_EQ(enlaces.actuales().error(), "roto");
}

}  // namespace
}  // namespace tirk::armazon
