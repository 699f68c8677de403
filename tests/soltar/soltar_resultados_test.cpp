// The drop-destination results: strict reading first, then the count, then the ids; only the
// main window; only sendable ids kept, never more than 200.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "soltar/estado_soltar.hpp"
#include "tests/comandos/banco.hpp"

namespace tirk {
namespace {

using armazon::Json;

constexpr std::string_view kComando = "tirk_acceso_soltar_resultados";

// The number fills the last twelve hexadecimal digits, so every n in use gives a different,
// well-formed text of 36 characters: canal(500) ends in 0000000001f4.
std::string canal(int n) { return fmt::format("0b1c2d3e-4f50-6172-8394-{:012x}", n); }
std::string id(int n) { return "acme:" + canal(n); }

// Only the keys a row must have are set; tests add `detalle` and `motivo` when they matter.
Json fila(std::string id_fila, bool enviable = true) {
    return Json{{"id", std::move(id_fila)}, {"nombre", "General"}, {"enviable", enviable}};
}

// Ids run from `desde` up to, but not including, `desde + cuantas`. Batches that start 20 apart
// with 20 rows therefore share no id.
Json filas(int desde, int cuantas, bool enviable = true) {
    Json r = Json::array();
    for (int i = desde; i < desde + cuantas; ++i) r.push_back(fila(id(i), enviable));
    return r;
}

class SoltarResultados : public prueba::BancoPropios {
  protected:
    void SetUp() override {
        BancoPropios::SetUp();
        construir_con_ventanas();
    }
    // The label defaults to the one window that is accepted; a test passes another to see the
    // refusal.
    memoria::Llamado enviar(Json argumentos, std::string_view etiqueta = "principal") {
        return invocar(etiqueta, std::string(kComando), std::move(argumentos));
    }
    std::set<std::string> destinos() {
        // The guard lives until the end of the return statement, so the set is copied while it is
        // held. This lock call also works after poisoning, which the last test relies on.
        return *estado_soltar_si_hay(*app)->destinos_enviables.bloquear_aun_envenenado();
    }
};

TEST_F(SoltarResultados, LecturaCuentaEIdsEnEseOrden) {
    // One hundred characters but two hundred bytes: this passes only if the limit on `q` counts
    // characters.
    std::string cien_enes;
    for (int i = 0; i < 100; ++i) cien_enes += "ñ";
    // Too many rows and an unknown key at once. The form error must win, which shows that rows are
    // read strictly before they are counted.
    auto con_clave_ajena = filas(0, 21);
    for (auto& f : con_clave_ajena) f["enviables"] = true;
    // Too many rows whose ids are also bad. The count must win, because ids are looked at last.
    auto con_ids_malos = filas(0, 21);
    for (auto& f : con_ids_malos) f["id"] = "X";
    auto sin_enviable = filas(0, 1);
    sin_enviable[0].erase("enviable");
    auto enviable_texto = filas(0, 1);
    enviable_texto[0]["enviable"] = "true";
    // An explicit null in these two keys is read as if the key were absent, whereas a number in
    // `detalle` is a fault of form.
    auto detalle_nulo = filas(0, 1);
    detalle_nulo[0]["detalle"] = nullptr;
    detalle_nulo[0]["motivo"] = nullptr;
    auto detalle_numero = filas(0, 1);
    detalle_numero[0]["detalle"] = 3;
    struct Caso {
        std::string_view que;
        Json argumentos;
        // Empty means that the call must succeed.
        std::optional<std::string> error;
    };
    // A row may also come as an array, but then it needs all five positions, with null where there
    // is no value; four are refused. The id cases each break one rule, such as an organisation of
    // 1 or 51 characters or a channel of 35.
    const Caso casos[] = {
        {"vacío", Json{{"q", ""}, {"filas", Json::array()}}, std::nullopt},
        {"veinte filas", Json{{"q", "a"}, {"filas", filas(0, 20)}}, std::nullopt},
        {"cien eñes", Json{{"q", cien_enes}, {"filas", Json::array()}}, std::nullopt},
        {"sin conexión", Json{{"q", "a"}, {"filas", Json::array()}, {"sin_conexion", true}},
         std::nullopt},
        {"sin conexión nula", Json{{"q", "a"}, {"filas", Json::array()}, {"sin_conexion", nullptr}},
         std::nullopt},
        {"detalle y motivo nulos", Json{{"q", "a"}, {"filas", detalle_nulo}}, std::nullopt},
        {"fila en array",
         Json{{"q", "a"}, {"filas", Json::array({Json::array({id(1), "G", nullptr, true, "m"})})}},
         std::nullopt},
        {"veintiuna filas", Json{{"q", "a"}, {"filas", filas(0, 21)}}, "demasiados"},
        {"veintiuna con ids malos", Json{{"q", "a"}, {"filas", con_ids_malos}}, "demasiados"},
        {"veintiuna con clave ajena", Json{{"q", "a"}, {"filas", con_clave_ajena}},
         "forma_invalida:resultados"},
        {"ciento una letras", Json{{"q", std::string(101, 'q')}, {"filas", Json::array()}},
         "demasiados"},
        // The search text is counted after the rows are read and before their ids.
        {"ciento una letras y un id malo",
         Json{{"q", std::string(101, 'q')}, {"filas", Json::array({fila("acme:x")})}},
         "demasiados"},
        {"ciento una letras y una fila ilegible",
         Json{{"q", std::string(101, 'q')}, {"filas", sin_enviable}}, "forma_invalida:resultados"},
        {"filas nulas", Json{{"q", "a"}, {"filas", nullptr}}, "forma_invalida:resultados"},
        {"filas objeto", Json{{"q", "a"}, {"filas", Json::object()}}, "forma_invalida:resultados"},
        {"filas texto", Json{{"q", "a"}, {"filas", "[]"}}, "forma_invalida:resultados"},
        {"sin enviable", Json{{"q", "a"}, {"filas", sin_enviable}}, "forma_invalida:resultados"},
        {"enviable en texto", Json{{"q", "a"}, {"filas", enviable_texto}},
         "forma_invalida:resultados"},
        {"detalle número", Json{{"q", "a"}, {"filas", detalle_numero}},
         "forma_invalida:resultados"},
        {"fila de cuatro",
         Json{{"q", "a"}, {"filas", Json::array({Json::array({id(1), "G", nullptr, true})})}},
         "forma_invalida:resultados"},
        {"org de una letra", Json{{"q", "a"}, {"filas", Json::array({fila("a:" + canal(1))})}},
         "forma_invalida:id"},
        {"org en mayúsculas", Json{{"q", "a"}, {"filas", Json::array({fila("Acme:" + canal(1))})}},
         "forma_invalida:id"},
        {"org con guion delante",
         Json{{"q", "a"}, {"filas", Json::array({fila("-acme:" + canal(1))})}},
         "forma_invalida:id"},
        {"org de 51",
         Json{{"q", "a"}, {"filas", Json::array({fila(std::string(51, 'a') + ":" + canal(1))})}},
         "forma_invalida:id"},
        {"canal de 35",
         Json{{"q", "a"}, {"filas", Json::array({fila("acme:" + canal(1).substr(1))})}},
         "forma_invalida:id"},
        {"sin dos puntos", Json{{"q", "a"}, {"filas", Json::array({fila("acme" + canal(1))})}},
         "forma_invalida:id"},
        {"sin q", Json{{"filas", Json::array()}},
         "invalid args `q` for command `tirk_acceso_soltar_resultados`: command "
         "tirk_acceso_soltar_resultados missing required key q"},
        {"sin filas", Json{{"q", "a"}},
         "invalid args `filas` for command `tirk_acceso_soltar_resultados`: command "
         "tirk_acceso_soltar_resultados missing required key filas"},
        {"sin conexión en texto",
         Json{{"q", "a"}, {"filas", Json::array()}, {"sin_conexion", "no"}},
         "invalid args `sin_conexion` for command `tirk_acceso_soltar_resultados`: invalid "
         "type: string \"no\", expected a boolean"},
    };
    for (const auto& c : casos) {
        // A successful call is expected to read as "<éxito>" here, so a single comparison covers
        // both outcomes.
        EXPECT_EQ(error_de(enviar(c.argumentos)), c.error.value_or("<éxito>")) << c.que;
    }
}

TEST_F(SoltarResultados, SoloLaPrincipalYTrasLeerLosArgumentos) {
    // The arguments are valid, so only the window can be at fault. The next call, without `q`,
    // gets the argument error instead, which shows that arguments are read before the window is
    // checked.
    EXPECT_EQ(error_de(enviar(Json{{"q", "a"}, {"filas", filas(0, 2)}}, "acceso-rapido")),
              "no_es_la_principal");
    EXPECT_TRUE(error_de(enviar(Json{{"filas", filas(0, 2)}}, "acceso-rapido"))
                    .starts_with("invalid args `q`"));
    EXPECT_TRUE(destinos().empty());
}

TEST_F(SoltarResultados, SeGuardanLosEnviablesYSeVaciaAlPasarDeDoscientos) {
    // A refused call changes nothing, even with a sendable row before the bad one.
    auto mala = Json::array({fila(id(500)), fila("acme:x")});
    EXPECT_EQ(error_de(enviar(Json{{"q", "a"}, {"filas", mala}})), "forma_invalida:id");
    EXPECT_TRUE(destinos().empty());

    // Of these three rows just one id is stored: 901 is not sendable and the second 900 is a
    // duplicate.
    auto mezcla = Json::array({fila(id(900)), fila(id(901), false), fila(id(900))});
    EXPECT_TRUE(enviar(Json{{"q", "a"}, {"filas", mezcla}}).exito());
    EXPECT_EQ(destinos(), (std::set<std::string>{id(900)}));
    // Reported later as not sendable, it stays.
    EXPECT_TRUE(enviar(Json{{"q", "a"}, {"filas", Json::array({fila(id(900), false)})}}).exito());
    EXPECT_EQ(destinos().size(), 1u);

    // The batches cover ids 0 to 199. Together with id 900, kept from before, the set holds 181
    // after nine calls, and the tenth would make 201.
    for (int n = 0; n < 10; ++n) {
        EXPECT_TRUE(enviar(Json{{"q", "a"}, {"filas", filas(n * 20, 20)}}).exito());
    }
    // The tenth call brought the set to 201: it was emptied and keeps that call's 20 alone.
    EXPECT_EQ(destinos().size(), 20u);
    // The last batch starts at 9 * 20 = 180, so this id belongs to the call that survived, while
    // 900 went with the older ones.
    EXPECT_TRUE(destinos().contains(id(180)));
    EXPECT_FALSE(destinos().contains(id(900)));
}

// Here the set starts empty, so ten batches give exactly 200 and nothing is dropped: the limit
// itself is allowed.
TEST_F(SoltarResultados, DoscientosSeQuedanYLaUndecimaTandaLosSustituye) {
    for (int n = 0; n < 10; ++n) {
        EXPECT_TRUE(enviar(Json{{"q", "a"}, {"filas", filas(n * 20, 20)}}).exito());
    }
    EXPECT_EQ(destinos().size(), 200u);
    // The same sendable ids again do not grow the set.
    EXPECT_TRUE(enviar(Json{{"q", "a"}, {"filas", filas(0, 20)}}).exito());
    EXPECT_EQ(destinos().size(), 200u);
    // Twenty new ids would make 220, so the earlier 200 go and only this batch remains.
    EXPECT_TRUE(enviar(Json{{"q", "a"}, {"filas", filas(1000, 20)}}).exito());
    EXPECT_EQ(destinos().size(), 20u);
    EXPECT_TRUE(destinos().contains(id(1000)));
}

TEST_F(SoltarResultados, ConElCerrojoEnvenenadoSeRespondeNuloSinTocarNada) {
    // Poisoning has to come before the call. The page then gets the same null as on success and no
    // error, and the three sendable rows are not stored.
    estado_soltar_si_hay(*app)->destinos_enviables.envenenar_para_prueba();
    EXPECT_EQ(enviar(Json{{"q", "a"}, {"filas", filas(0, 3)}}).valor(), Json(nullptr));
    EXPECT_TRUE(destinos().empty());
}

}  // namespace
}  // namespace tirk
