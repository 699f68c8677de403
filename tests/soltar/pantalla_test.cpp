// The screen-recording order: checked in full, field by field in order, then refused all the
// same, since this platform has no recording box.

#include "comandos/pantalla.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/soltar/banco_pagina.hpp"

namespace tirk::soltar::prueba {
namespace {

using armazon::Json;

// The log target under which the refusals of an order are looked up.
constexpr std::string_view kObjetivoPantalla = "tirk_lib::acceso_pantalla";

// Gives each key in kClavesPantalla a short text, so the tests can then drop, add or spoil one
// entry.
Json textos() {
    Json t = Json::object();
    for (auto clave : kClavesPantalla) t[std::string(clave)] = "Texto de " + std::string(clave);
    return t;
}
Json caja(Json t = textos()) { return Json{{"v", 1}, {"idioma", "es"}, {"textos", std::move(t)}}; }
// A valid order. The rows below change it through con and sin, usually in one field, so the code
// they expect can be traced to that change.
Json orden() {
    return Json{{"v", 1},           {"org", "acme"},   {"canal", kUuid},
                {"root_id", kUuid}, {"nombre", "Ana"}, {"modelo", caja()}};
}

class PantallaGrabar : public BancoPagina {
  protected:
    memoria::Llamado enviar(Json o, std::string_view v = etiqueta::kPrincipal) {
        return invocar(v, "tirk_pantalla_grabar", Json{{"orden", std::move(o)}});
    }
};

TEST_F(PantallaGrabar, RechazaElPrimerCampoEnOrdenYLoAvisa) {
    // The letter takes two bytes in UTF-8, so this is 80 characters in 160 bytes. It is accepted
    // as a name and one more letter is refused, which shows that the limit counts characters.
    std::string ochenta;
    for (int i = 0; i < 80; ++i) ochenta += "ж";
    // An order may also come as an array, its fields taken by position: v, org, canal, root_id,
    // nombre, modelo. It needs six entries, with null standing for no root_id; five or seven are
    // refused.
    const Json seis = Json::array({1, "acme", kUuid, nullptr, "Ana", caja()});
    auto cinco = seis;
    cinco.erase(cinco.size() - 1);
    auto siete = seis;
    siete.push_back(nullptr);
    auto treinta = textos();
    treinta.erase("burbuja");
    auto treinta_y_dos = textos();
    treinta_y_dos["otra"] = "x";
    // One key missing and one foreign key added leave the count right, so a check of the number of
    // texts alone would let this through.
    auto ajena_por_una = treinta;
    ajena_por_una["otra"] = "x";
    auto larga = textos();
    larga["menu"] = std::string(201, 'm');
    // An empty text is accepted, unlike a missing one.
    auto vacia = textos();
    vacia["burbuja"] = "";
    struct Caso {
        std::string_view que;
        Json valor;
        std::string codigo;
    };
    // The shape comes first: a wrong type, a missing nombre or a foreign key gives forma:orden.
    // Then the values are checked in the order v, org, canal, root_id, nombre and the box, and the
    // first bad one names the code. So v 2 with org "A" reports forma:v. A v of 256 or -1 already
    // fails as shape. A foreign key is refused in the order itself but tolerated in the box.
    const Caso casos[] = {
        {"válida", orden(), "no_disponible"},
        {"array de seis", seis, "no_disponible"},
        {"sin root_id", sin(orden(), "root_id"), "no_disponible"},
        {"root_id nulo", con(orden(), "root_id", nullptr), "no_disponible"},
        {"org ab", con(orden(), "org", "ab"), "no_disponible"},
        {"org a-b-c", con(orden(), "org", "a-b-c"), "no_disponible"},
        {"canal en mayúsculas", con(orden(), "canal", mayusculas(kUuid)), "no_disponible"},
        {"nombre de 80", con(orden(), "nombre", ochenta), "no_disponible"},
        {"texto vacío", con(orden(), "modelo", caja(vacia)), "no_disponible"},
        {"clave ajena en la caja", con(orden(), "modelo", con(caja(), "tema", "oscuro")),
         "no_disponible"},
        {"texto", Json("orden"), "forma:orden"},
        {"clave ajena", con(orden(), "x", 1), "forma:orden"},
        {"array de cinco", cinco, "forma:orden"},
        {"array de siete", siete, "forma:orden"},
        {"sin nombre", sin(orden(), "nombre"), "forma:orden"},
        {"v 256", con(orden(), "v", 256), "forma:orden"},
        {"v -1", con(orden(), "v", -1), "forma:orden"},
        {"caja de cuatro", con(orden(), "modelo", Json::array({1, "es", textos(), 4})),
         "forma:orden"},
        {"v 2", con(con(orden(), "v", 2), "org", "A"), "forma:v"},
        {"org a", con(orden(), "org", "a"), "forma:org"},
        {"org de 51", con(orden(), "org", std::string(51, 'a')), "forma:org"},
        {"org -abc", con(orden(), "org", "-abc"), "forma:org"},
        {"org Abc antes que canal", con(con(orden(), "org", "Abc"), "canal", "x"), "forma:org"},
        {"canal con llaves", con(orden(), "canal", "{" + std::string(kUuid) + "}"), "forma:canal"},
        {"canal sin guiones antes que nombre",
         con(con(orden(), "canal", std::string(32, 'a')), "nombre", ""), "forma:canal"},
        {"root_id vacío", con(orden(), "root_id", ""), "forma:root_id"},
        {"nombre de blancos", con(orden(), "nombre", "   "), "forma:nombre"},
        {"nombre de 81", con(orden(), "nombre", ochenta + "ж"), "forma:nombre"},
        {"nombre con tabulador", con(orden(), "nombre", "A\tna"), "forma:nombre"},
        {"nombre antes que la caja", con(con(orden(), "nombre", ""), "modelo", con(caja(), "v", 2)),
         "forma:nombre"},
        {"caja v 2", con(orden(), "modelo", con(caja(), "v", 2)), "forma:pantalla.v"},
        {"idioma ES", con(orden(), "modelo", con(caja(), "idioma", "ES")), "forma:pantalla.idioma"},
        {"idioma es-ES", con(orden(), "modelo", con(caja(), "idioma", "es-ES")),
         "forma:pantalla.idioma"},
        {"treinta textos", con(orden(), "modelo", caja(treinta)), "forma:pantalla.textos"},
        {"treinta y dos textos", con(orden(), "modelo", caja(treinta_y_dos)),
         "forma:pantalla.textos"},
        {"una clave ajena por una de las 31", con(orden(), "modelo", caja(ajena_por_una)),
         "forma:pantalla.textos"},
        {"texto de 201", con(orden(), "modelo", caja(larga)), "forma:pantalla.textos"},
    };
    for (const auto& c : casos) {
        // Each row compares the exact list of warnings, so those of the row before must go first.
        registros->limpiar();
        EXPECT_EQ(error_de(enviar(c.valor)), c.codigo) << c.que;
        // A refused order leaves one warning that repeats its code; an order that passes the
        // checks and ends in no_disponible leaves none.
        const auto esperados = c.codigo == "no_disponible"
                                   ? std::vector<std::string>{}
                                   : std::vector<std::string>{
                                         "pantalla: orden de la caja rechazada (" + c.codigo + ")"};
        EXPECT_EQ(avisos_de(kObjetivoPantalla), esperados) << c.que;
    }
}

TEST_F(PantallaGrabar, SoloLaPrincipalYSinAviso) {
    // The window is checked before the order's content: from these three, even the bare string
    // "mal" gets ventana_no_permitida and not forma:orden.
    for (auto v : {etiqueta::kSecundaria, etiqueta::kSala, etiqueta::kPanel}) {
        EXPECT_EQ(error_de(enviar(orden(), v)), "ventana_no_permitida") << v;
        EXPECT_EQ(error_de(enviar(Json("mal"), v)), "ventana_no_permitida") << v;
    }
    // A missing orden fails earlier still, while the arguments are read, so here the window's
    // refusal is not reached.
    EXPECT_TRUE(error_de(invocar(etiqueta::kSala, "tirk_pantalla_grabar", Json::object()))
                    .starts_with("invalid args `orden` for command `tirk_pantalla_grabar`"));
    // Refusals by window or by missing argument are not logged, unlike those of a malformed order.
    EXPECT_TRUE(registros->registros().empty());
}

}  // namespace
}  // namespace tirk::soltar::prueba
