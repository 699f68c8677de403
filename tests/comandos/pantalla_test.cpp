#include "comandos/pantalla.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tirk {
namespace {

json::Valor textos_completos() {
    json::Valor t = json::Valor::object();
    for (auto clave : kClavesPantalla) t[std::string(clave)] = "Texto de " + std::string(clave);
    return t;
}

json::Valor registro(json::Valor v, json::Valor idioma, json::Valor textos) {
    return json::Valor{
        {"v", std::move(v)}, {"idioma", std::move(idioma)}, {"textos", std::move(textos)}};
}

TEST(Pantalla, LeerObjetoOArrayDeTresYNadaMas) {
    struct Caso {
        json::Valor valor;
        std::optional<std::string> error;
    };
    auto con_extra = registro(1, "es", textos_completos());
    con_extra["otra"] = 5;
    auto textos_no_texto = textos_completos();
    textos_no_texto["menu"] = 3;
    const Caso casos[] = {
        {registro(1, "es", textos_completos()), std::nullopt},
        {con_extra, std::nullopt},  // extra keys are ignored
        {json::Valor::array({1, "es", textos_completos()}), std::nullopt},
        {json::Valor::array({1, "es"}),
         "invalid length 2, expected struct PantallaEstado with 3 elements"},
        {json::Valor::array({1, "es", textos_completos(), 4}),
         "invalid length 4, expected fewer elements in array"},
        {json::Valor("pantalla"),
         "invalid type: string \"pantalla\", expected struct PantallaEstado"},
        {json::Valor{{"v", 1}, {"textos", textos_completos()}}, "missing field `idioma`"},
        {registro(256, "es", textos_completos()), "invalid value: "},
        {registro(-1, "es", textos_completos()), "invalid value: "},
        {registro(1.0, "es", textos_completos()), "invalid type: "},
        {registro(1, 7, textos_completos()), "invalid type: "},
        {registro(1, "es", json::Valor::array()), "invalid type: "},
        {registro(1, "es", textos_no_texto), "invalid type: "},
    };
    for (const auto& c : casos) {
        const auto r = leer_pantalla_estado(c.valor);
        if (!c.error) {
            ASSERT_TRUE(r) << c.valor.dump() << ": " << r.error();
            EXPECT_EQ(r->v, 1);
            EXPECT_EQ(r->idioma, "es");
            EXPECT_EQ(r->textos.size(), 31u);
        } else {
            ASSERT_FALSE(r) << c.valor.dump();
            EXPECT_TRUE(r.error().starts_with(*c.error)) << r.error();
        }
    }
    // A key given twice never reaches the reader: the strict reader refuses the text.
    EXPECT_FALSE(json::leer(R"({"v": 1, "v": 1, "idioma": "es", "textos": {}})"));
}

TEST(Pantalla, ValidarCampoACampoEnOrden) {
    const auto base = *leer_pantalla_estado(registro(1, "es", textos_completos()));
    struct Caso {
        std::string_view que;
        PantallaEstado pantalla;
        std::optional<std::string_view> esperado;
    };
    auto con = [&](auto cambio) {
        auto p = base;
        cambio(p);
        return p;
    };
    const Caso casos[] = {
        {"completo", base, std::nullopt},
        {"v 2", con([](auto& p) { p.v = 2; }), "pantalla.v"},
        {"v antes que lo demás", con([](auto& p) {
             p.v = 2;
             p.idioma = "it";
             p.textos.clear();
         }),
         "pantalla.v"},
        {"en pt fr de", con([](auto& p) { p.idioma = "pt"; }), std::nullopt},
        {"mayúsculas", con([](auto& p) { p.idioma = "ES"; }), "pantalla.idioma"},
        {"región", con([](auto& p) { p.idioma = "es-ES"; }), "pantalla.idioma"},
        {"italiano", con([](auto& p) { p.idioma = "it"; }), "pantalla.idioma"},
        {"32 claves", con([](auto& p) { p.textos["otra"] = ""; }), "pantalla.textos"},
        {"30 y una ajena", con([](auto& p) {
             p.textos.erase("burbuja");
             p.textos["otra"] = "";
         }),
         "pantalla.textos"},
        {"vacío", con([](auto& p) { p.textos["menu"] = ""; }), std::nullopt},
        {"200", con([](auto& p) { p.textos["menu"] = std::string(200, 'x'); }), std::nullopt},
        {"201", con([](auto& p) { p.textos["menu"] = std::string(201, 'x'); }), "pantalla.textos"},
        {"200 acentos", con([](auto& p) {
             std::string t;
             for (int i = 0; i < 200; ++i) t += "é";
             p.textos["titulo"] = t;
         }),
         std::nullopt},
        {"salto de línea", con([](auto& p) { p.textos["burbuja"] = "a\nb"; }), "pantalla.textos"},
        {"emoji", con([](auto& p) { p.textos["burbuja"] = "🎥 Grabando"; }), std::nullopt},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(campo_rechazado_pantalla(c.pantalla), c.esperado) << c.que;
    }
}

}  // namespace
}  // namespace tirk
