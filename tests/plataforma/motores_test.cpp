// What both back ends take from the shell: the first address of a web view.

#include <gtest/gtest.h>

#include "comun/url.hpp"
#include "plataforma/armazon/motor.hpp"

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

}  // namespace
}  // namespace tirk::armazon
