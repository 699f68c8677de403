// Built once per variant file: the configuration must agree with whichever variant the
// executable links, or the start-up check refuses to start it.

#include "variante/variante.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "comun/marca.hpp"
#include "contexto/capacidades.hpp"
#include "contexto/configuracion.hpp"

namespace tirk::contexto {
namespace {

bool es_bucle_local(std::string_view origen) { return origen.starts_with("http://127.0.0.1:"); }

TEST(Variante, LaConfiguracionLlevaElIdentificadorYElNombreDeLaVariante) {
    const auto& v = variante::actual();
    const auto c = configuracion();
    EXPECT_EQ(c.identificador, v.identificador);
    EXPECT_EQ(c.nombre_producto, std::optional<std::string>(std::string(kMarca)));
    EXPECT_EQ(c.complementos.at("updater").at("endpoints"),
              armazon::Json::array({v.direccion_actualizaciones}));
    // Updates are trusted by the releases' own key in every build but the end-to-end one.
    const std::string clave = c.complementos.at("updater").at("pubkey");
    EXPECT_EQ(clave.size(), 152u);
    if (!v.ganchos_prueba) {
        EXPECT_TRUE(v.clave_actualizador.empty());
        EXPECT_EQ(clave, kClavePublicaActualizador);
    }
}

TEST(Variante, ElIdentificadorYElOrigenTienenLaFormaFijada) {
    const auto& v = variante::actual();
    ASSERT_TRUE(v.nombre == "prod" || v.nombre == "dev") << v.nombre;
    std::string_view base = v.identificador;
    if (v.nombre == "dev") {
        ASSERT_TRUE(base.ends_with(".dev"));
        base.remove_suffix(4);
    }
    // Reverse-domain form, four labels, 25 characters.
    EXPECT_EQ(base.size(), 25u) << base;
    EXPECT_EQ(std::count(base.begin(), base.end(), '.'), 3);
    EXPECT_EQ(base.find(".."), std::string_view::npos);

    if (!es_bucle_local(v.origen_web)) {
        EXPECT_EQ(v.origen_web.size(), 21u) << v.origen_web;
        EXPECT_TRUE(v.origen_web.starts_with("https://"));
    }
    // The web origin is an origin: its pattern is itself followed by "/*".
    const auto patron = patron_remoto(v.origen_web);
    ASSERT_TRUE(patron.has_value());
    EXPECT_EQ(*patron, std::string(v.origen_web) + "/*");

    EXPECT_TRUE(v.direccion_actualizaciones.starts_with("https://"));
    EXPECT_TRUE(v.direccion_actualizaciones.ends_with("/desktop/macos/latest.json"));
}

}  // namespace
}  // namespace tirk::contexto
