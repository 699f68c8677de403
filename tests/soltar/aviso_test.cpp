// The page's drop notices: the strict reader of the model, then the command's limits in their
// order, and only the tokens kept.

#include "soltar/aviso.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/soltar/banco_pagina.hpp"

namespace tirk::soltar::prueba {
namespace {

using armazon::Json;

// A valid notice without its optional keys detalle, progreso and cuenta_ms. The default id is a
// well-formed token, so a test can alter one part and leave the rest valid.
Json aviso(std::string_view id = kToken) {
    return Json{{"id", id},     {"estado", "enviando"},     {"icono", "flecha"},
                {"texto", "t"}, {"botones", Json::array()}, {"anuncio", "a"}};
}
Json boton(std::string etiqueta = "Deshacer") {
    return Json{{"id", "deshacer"}, {"etiqueta", std::move(etiqueta)}};
}
Json anillo(std::string id = "subida", Json progreso = 50) {
    return Json{{"id", std::move(id)}, {"progreso", std::move(progreso)}};
}
// The parts are Json so that a test can pass a wrong type, such as a text for v or an object for
// the notices.
Json modelo(Json avisos = Json::array(), Json anillos = Json::array(), Json v = 1) {
    return Json{
        {"v", std::move(v)}, {"avisos", std::move(avisos)}, {"anillos", std::move(anillos)}};
}
Json uno(Json a) { return modelo(Json::array({std::move(a)})); }

// Tests the reader alone, which judges types, keys and number ranges but not the command's limits.
// So progreso 101 and v 2 are read here, since they fit in a byte, while 256 and 300 are not. The
// command itself turns 101 down, as RechazaEnOrdenYAvisaConElCodigo shows.
TEST(LeerModeloAvisos, SoloLoQueDiceElRegistro) {
    // A notice as an array: nine entries in a fixed order, with nulls in the places of detalle,
    // progreso and cuenta_ms, and the button as an array of three. The length must be exact, so
    // eight and ten entries are both refused.
    const Json posicional =
        Json::array({kToken, "enviado", "check", "t", nullptr, nullptr,
                     Json::array({Json::array({"nota", "Nota", nullptr})}), "a", nullptr});
    auto ocho = posicional;
    ocho.erase(ocho.size() - 1);
    auto diez = posicional;
    diez.push_back(nullptr);
    struct Caso {
        std::string_view que;
        Json valor;
        bool se_lee;
    };
    // An optional key may be absent or null, but botones may be neither. Unlike a stored batch, a
    // notice or button with an unknown key is refused, and capitals matter in keys and state
    // names. A state may also be a map with one key and a null value.
    const Caso casos[] = {
        {"vacío", modelo(), true},
        {"opcionales ausentes", uno(aviso()), true},
        {"opcionales nulos",
         uno(con(con(con(aviso(), "detalle", nullptr), "progreso", nullptr), "cuenta_ms", nullptr)),
         true},
        {"sin texto", uno(sin(aviso(), "texto")), false},
        {"sin botones", uno(sin(aviso(), "botones")), false},
        {"botones nulos", uno(con(aviso(), "botones", nullptr)), false},
        {"clave ajena", uno(con(aviso(), "color", "rojo")), false},
        {"clave con mayúscula", uno(con(sin(aviso(), "texto"), "Texto", "t")), false},
        {"progreso 101", uno(con(aviso(), "progreso", 101)), true},
        {"progreso 256", uno(con(aviso(), "progreso", 256)), false},
        {"progreso -1", uno(con(aviso(), "progreso", -1)), false},
        {"progreso 50.5", uno(con(aviso(), "progreso", 50.5)), false},
        {"anillo sin progreso", modelo(Json::array(), Json::array({sin(anillo(), "progreso")})),
         false},
        {"v 2", modelo(Json::array(), Json::array(), 2), true},
        {"v 300", modelo(Json::array(), Json::array(), 300), false},
        {"cuenta máxima", uno(con(aviso(), "cuenta_ms", 4294967295U)), true},
        {"cuenta de 33 bits", uno(con(aviso(), "cuenta_ms", 4294967296U)), false},
        {"estado con mayúscula", uno(con(aviso(), "estado", "Enviado")), false},
        {"estado como mapa", uno(con(aviso(), "estado", Json{{"enviado", nullptr}})), true},
        {"mapa con valor", uno(con(aviso(), "estado", Json{{"enviado", 1}})), false},
        {"mapa vacío", uno(con(aviso(), "estado", Json::object())), false},
        {"mapa de dos",
         uno(con(aviso(), "estado", Json{{"enviado", nullptr}, {"fallido", nullptr}})), false},
        {"estado fuera", uno(con(aviso(), "estado", "borrador")), false},
        {"principal nulo",
         uno(con(aviso(), "botones", Json::array({con(boton(), "principal", nullptr)}))), true},
        {"principal texto",
         uno(con(aviso(), "botones", Json::array({con(boton(), "principal", "sí")}))), false},
        {"botón con clave ajena",
         uno(con(aviso(), "botones", Json::array({con(boton(), "color", 1)}))), false},
        {"aviso de nueve", uno(posicional), true},
        {"aviso de ocho", uno(ocho), false},
        {"aviso de diez", uno(diez), false},
        {"botón de dos", uno(con(aviso(), "botones", Json::array({Json::array({"nota", "Nota"})}))),
         false},
        {"modelo en array", Json::array({1, Json::array(), Json::array({Json::array({"x", 1})})}),
         true},
        {"anillo de tres", modelo(Json::array(), Json::array({Json::array({"x", 1, 2})})), false},
        {"avisos objeto", modelo(Json::object()), false},
        {"v en texto", modelo(Json::array(), Json::array(), "1"), false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(leer_modelo_avisos(c.valor).has_value(), c.se_lee) << c.que;

    // Reads the array form once more to see that the entries land in the right fields, which
    // has_value alone would not show.
    const auto leido = leer_modelo_avisos(uno(posicional));
    ASSERT_TRUE(leido);
    const Aviso& a = leido->avisos.at(0);
    EXPECT_EQ(a.estado, EstadoAviso::enviado);
    EXPECT_EQ(a.icono, IconoAviso::check);
    EXPECT_FALSE(a.detalle || a.progreso || a.cuenta_ms);
    ASSERT_EQ(a.botones.size(), 1U);
    EXPECT_EQ(a.botones[0].id, AccionBoton::nota);
    EXPECT_EQ(a.botones[0].etiqueta, "Nota");
}

// Calls the notice command from a window and looks at the two pieces of state it changes: the set
// of tokens with a notice and the list of native notices.
class AvisoPagina : public BancoPagina {
  protected:
    memoria::Llamado enviar(Json m, std::string_view v = etiqueta::kPrincipal) {
        return invocar(v, "tirk_acceso_aviso", Json{{"modelo", std::move(m)}});
    }
    // Takes the lock even when it is poisoned, so that the test which poisons this set can still
    // look inside.
    std::set<std::string> tokens() { return *estado().tokens_con_aviso.bloquear_aun_envenenado(); }
    std::vector<std::string> nativos() {
        std::vector<std::string> r;
        for (const auto& a : *estado().avisos_nativos.bloquear_aun_envenenado()) r.push_back(a.id);
        return r;
    }
    // Two entries share kToken and one has another id, so a test can tell that all entries of a
    // token go and the others stay.
    void sembrar_nativos() {
        (*estado().avisos_nativos.bloquear())
            ->assign(
                {aviso_nativo(kToken), aviso_nativo(std::string(32, 'b')), aviso_nativo(kToken)});
    }
};

// The command answers with the first thing it finds wrong, in a fixed order: whether the model can
// be read, whether v is 1, the number of notices and rings, then each notice in turn, and the
// rings last. Cases with two faults pin that order: four notices with bad ids give demasiados, not
// forma_invalida:id.
TEST_F(AvisoPagina, RechazaEnOrdenYAvisaConElCodigo) {
    // 31 letters plus c make the full 32, so the length is right and only the last character can
    // be at fault.
    const auto mal_id = [](char c) { return std::string(31, 'a') + c; };
    const Json cinco_botones = Json::array({boton(), boton(), boton(), boton(), boton()});
    std::string cien_bytes;
    // ñ takes two bytes in UTF-8, so fifty of them make 100 bytes, the longest ring id accepted.
    // One a more makes 101 and is refused, although that is just 51 characters: the limit counts
    // bytes.
    for (int i = 0; i < 50; ++i) cien_bytes += "ñ";
    const auto avisos = [](std::initializer_list<Json> l) { return Json(std::vector<Json>(l)); };
    struct Caso {
        std::string_view que;
        Json modelo;
        std::optional<std::string> codigo;
    };
    const Caso casos[] = {
        {"vacío", modelo(), std::nullopt},
        {"v 2", modelo(Json::array(), Json::array(), 2), "forma_invalida:v"},
        {"v 1.0", modelo(Json::array(), Json::array(), 1.0), "forma_invalida:avisos"},
        {"v en texto", modelo(Json::array(), Json::array(), "1"), "forma_invalida:avisos"},
        {"v -1", modelo(Json::array(), Json::array(), -1), "forma_invalida:avisos"},
        {"v 256", modelo(Json::array(), Json::array(), 256), "forma_invalida:avisos"},
        {"v 2 con un aviso ilegible", modelo(avisos({sin(aviso(), "anuncio")}), Json::array(), 2),
         "forma_invalida:avisos"},
        {"cuatro avisos con ids malos",
         modelo(avisos({aviso("x"), aviso("y"), aviso("z"), aviso("w")})), "demasiados"},
        {"diez anillos", modelo(Json::array(), Json(std::vector<Json>(10, anillo()))),
         "demasiados"},
        {"nueve anillos", modelo(Json::array(), Json(std::vector<Json>(9, anillo()))),
         std::nullopt},
        {"cinco botones y luego un id malo",
         modelo(avisos({con(aviso(), "botones", cinco_botones), aviso("x")})),
         "forma_invalida:botones"},
        {"id con mayúscula", uno(aviso(mal_id('A'))), "forma_invalida:id"},
        {"id de 31", uno(aviso(std::string(31, 'a'))), "forma_invalida:id"},
        {"progreso 100 y cuenta 60000", uno(con(con(aviso(), "progreso", 100), "cuenta_ms", 60000)),
         std::nullopt},
        {"progreso 101", uno(con(aviso(), "progreso", 101)), "forma_invalida:progreso"},
        {"cuenta 60001", uno(con(aviso(), "cuenta_ms", 60001)), "forma_invalida:cuenta_ms"},
        {"progreso antes que cuenta", uno(con(con(aviso(), "progreso", 101), "cuenta_ms", 60001)),
         "forma_invalida:progreso"},
        {"cuenta nula", uno(con(aviso(), "cuenta_ms", nullptr)), std::nullopt},
        {"etiqueta de espacios", uno(con(aviso(), "botones", avisos({boton("   ")}))),
         "forma_invalida:etiqueta"},
        {"etiqueta de espacios anchos",
         uno(con(aviso(), "botones", avisos({boton("\u3000\u00a0")}))), "forma_invalida:etiqueta"},
        {"etiqueta con espacios alrededor",
         uno(con(aviso(), "botones", avisos({boton("  Nota  ")}))), std::nullopt},
        {"anillo de 100 bytes", modelo(Json::array(), avisos({anillo(cien_bytes)})), std::nullopt},
        {"anillo de 101 bytes", modelo(Json::array(), avisos({anillo(cien_bytes + "a")})),
         "forma_invalida:anillos"},
        {"anillo al 101", modelo(Json::array(), avisos({anillo("x", 101)})),
         "forma_invalida:anillos"},
        {"aviso antes que anillos", modelo(avisos({aviso("x")}), avisos({anillo("x", 101)})),
         "forma_invalida:id"},
        {"clave ajena en un botón", uno(con(aviso(), "botones", avisos({con(boton(), "x", 1)}))),
         "forma_invalida:avisos"},
        {"estado borrador", uno(con(aviso(), "estado", "borrador")), "forma_invalida:avisos"},
        {"sin anuncio", uno(sin(aviso(), "anuncio")), "forma_invalida:avisos"},
        {"modelo nulo", Json(nullptr), "forma_invalida:avisos"},
    };
    for (const auto& c : casos) {
        // Empties the log so that the check below sees this case's lines and not those of earlier
        // ones.
        registros->limpiar();
        EXPECT_EQ(error_de(enviar(c.modelo)), c.codigo.value_or("<éxito>")) << c.que;
        // A refusal logs exactly one warning, naming the same code as the answer; an accepted
        // model logs none.
        const auto esperados =
            c.codigo
                ? std::vector<std::string>{"soltar: aviso de la web rechazado (" + *c.codigo + ")"}
                : std::vector<std::string>{};
        EXPECT_EQ(avisos_de(kObjetivo), esperados) << c.que;
    }
    // None of the refused models left a token behind.
    EXPECT_EQ(tokens(), (std::set<std::string>{std::string(kToken)}));
}

TEST_F(AvisoPagina, GuardaCadaTokenUnaVezYRetiraSusAvisosNativos) {
    sembrar_nativos();
    const std::string otro(32, 'c');
    // Three notices, the most accepted at once, with kToken twice: the set keeps it once, and both
    // native entries with that id go while the third entry remains.
    auto r = enviar(modelo(Json::array({aviso(), aviso(otro), aviso()})));
    ASSERT_TRUE(r.exito()) << error_de(r);
    EXPECT_EQ(r.valor(), Json(nullptr));
    EXPECT_EQ(tokens(), (std::set<std::string>{std::string(kToken), otro}));
    EXPECT_EQ(nativos(), std::vector<std::string>{std::string(32, 'b')});

    // A later model without a token does not take it back.
    EXPECT_TRUE(enviar(modelo()).exito());
    EXPECT_EQ(tokens().size(), 2U);
}

// The first notice is good and the second has a bad id. Nothing of the first is kept, so the whole
// model has to pass before the state changes.
TEST_F(AvisoPagina, UnModeloRechazadoNoCambiaNada) {
    sembrar_nativos();
    EXPECT_EQ(error_de(enviar(modelo(Json::array({aviso(), aviso("x")})))), "forma_invalida:id");
    EXPECT_TRUE(tokens().empty());
    EXPECT_EQ(nativos().size(), 3U);
}

// The argument is read before the calling window is checked. That is why the panel hears about the
// missing modelo in the second call, and gets no_es_la_principal only when the argument is there.
// Neither refusal is logged.
TEST_F(AvisoPagina, SoloLaPrincipalTrasLeerElArgumento) {
    EXPECT_EQ(error_de(enviar(uno(aviso()), etiqueta::kPanel)), "no_es_la_principal");
    EXPECT_EQ(error_de(invocar(etiqueta::kPanel, "tirk_acceso_aviso", Json::object())),
              "invalid args `modelo` for command `tirk_acceso_aviso`: command tirk_acceso_aviso "
              "missing required key modelo");
    EXPECT_TRUE(avisos_de(kObjetivo).empty());
    EXPECT_TRUE(tokens().empty());
}

// With the set poisoned the token is not recorded, yet the command answers as a success and still
// removes that token's native notices: one step failing does not stop the next.
TEST_F(AvisoPagina, ConElConjuntoEnvenenadoSeRetiraElNativoIgual) {
    sembrar_nativos();
    estado().tokens_con_aviso.envenenar_para_prueba();
    EXPECT_EQ(enviar(uno(aviso())).valor(), Json(nullptr));
    EXPECT_TRUE(tokens().empty());
    EXPECT_EQ(nativos(), std::vector<std::string>{std::string(32, 'b')});
}

}  // namespace
}  // namespace tirk::soltar::prueba
