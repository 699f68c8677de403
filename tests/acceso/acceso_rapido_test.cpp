/*
 * Checks how the model of rows, images and text blocks is read from JSON, judged and written back.
 * The tests follow the data: the leer_ functions look at shape and types, the revisar_textos_
 * functions at content, aceptar_modelo runs the whole chain and names the first failure, and
 * estado_a_json closes the circle. A value may therefore pass a reading test and be refused by a
 * later one. Most tests are tables in which each case changes a fresh valid value and compares one
 * outcome, so cases do not affect each other and a failure prints the case's own text.
 */
#include "acceso/acceso_rapido.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/acceso/modelo.hpp"

namespace tirk::acceso::prueba {
namespace {

using Cambio = std::function<void(json::Valor&)>;

// Parsing the text keeps the number in the form a real message would give it: "2.0" and "1e3"
// arrive as fractions, not integers. The text must be valid JSON, because the result is
// dereferenced unchecked.
json::Valor numero(std::string_view texto) { return *json::leer(texto); }

// A row as an array of its first `n` values, in declared order.
json::Valor fila_en_array(std::size_t n) {
    // The order is the contract of the positional form: index 5 is png, 11 is presencia, 19 is
    // tipo, and the last four are the ones that may be left off. A key moved here would put values
    // in the wrong fields.
    static const std::vector<std::string> kOrden = {
        "id",         "org",      "canal",     "nombre",      "etiqueta",   "png",
        "marca_org",  "inicial",  "color",     "no_leido",    "mencion",    "presencia",
        "en_llamada", "borrador", "archivado", "desactivado", "sin_sesion", "llamable",
        "enviable",   "tipo",     "urgente",   "actividad",   "estado",     "soltar"};
    const auto objeto = fila_json(1);
    json::Valor r = json::Valor::array();
    // Past the 24 known keys the array is filled with 1, so n = 25 gives a full row with one value
    // too many.
    for (std::size_t i = 0; i < n; ++i)
        r.push_back(i < kOrden.size() ? objeto.at(kOrden[i]) : json::Valor(1));
    return r;
}

TEST(LeerItem, FormasYValoresDeLaFila) {
    struct Caso {
        std::string que;
        Cambio cambio;
        bool lee;
    };
    // The key and value are captured by copy, since the returned change runs after this call has
    // ended.
    auto fija = [](std::string clave, json::Valor valor) -> Cambio {
        return [clave, valor](json::Valor& f) { f[clave] = valor; };
    };
    auto quita = [](std::vector<std::string> claves) -> Cambio {
        return [claves](json::Valor& f) {
            for (const auto& c : claves) f.erase(c);
        };
    };
    // Missing and null are different things here. The keys png, marca_org and presencia may be
    // either; urgente and actividad may be missing but not null; tipo and no_leido must be there.
    // An unknown key refuses the row. The integer actividad covers the signed 64-bit range, so
    // 9223372036854775807 is read and one more is not. An unknown tipo such as "canal" is read,
    // because its value is judged later by aceptar_modelo.
    const Caso casos[] = {
        {"completa", [](json::Valor&) {}, true},
        {"clave ajena", fija("otra", 1), false},
        {"clave en otra caja",
         [](json::Valor& f) {
             // Renaming the key leaves "id" missing and "ID" unknown, so keys are matched with
             // their case.
             f["ID"] = f["id"];
             f.erase("id");
         },
         false},
        {"sin las cuatro ultimas", quita({"urgente", "actividad", "estado", "soltar"}), true},
        {"sin imagenes ni presencia", quita({"png", "marca_org", "presencia"}), true},
        {"png nulo", fija("png", nullptr), true},
        {"presencia nula", fija("presencia", nullptr), true},
        {"urgente nulo", fija("urgente", nullptr), false},
        {"actividad nula", fija("actividad", nullptr), false},
        {"sin tipo", quita({"tipo"}), false},
        {"sin no_leido", quita({"no_leido"}), false},
        {"no_leido 1", fija("no_leido", 1), false},
        {"color numero", fija("color", 5), false},
        {"presencia Online", fija("presencia", "Online"), false},
        {"presencia quinta", fija("presencia", "idle"), false},
        {"presencia {away: null}", fija("presencia", json::Valor{{"away", nullptr}}), true},
        {"presencia {away: 1}", fija("presencia", json::Valor{{"away", 1}}), false},
        {"presencia {}", fija("presencia", json::Valor::object()), false},
        {"actividad maxima", fija("actividad", numero("9223372036854775807")), true},
        {"actividad minima", fija("actividad", numero("-9223372036854775808")), true},
        {"actividad fuera", fija("actividad", numero("9223372036854775808")), false},
        {"actividad 2.0", fija("actividad", numero("2.0")), false},
        {"actividad 1e3", fija("actividad", numero("1e3")), false},
        {"tipo ajeno se lee", fija("tipo", "canal"), true},
        {"soltar nulo", fija("soltar", nullptr), true},
        {"soltar texto", fija("soltar", "si"), false},
    };
    for (const auto& c : casos) {
        auto f = fila_json(1);
        c.cambio(f);
        EXPECT_EQ(leer_item(f).has_value(), c.lee) << c.que;
    }

    // A row without its optional keys must read with fixed defaults: urgente false, actividad 0
    // and the others empty.
    auto sin_nada = fila_json(1);
    for (auto c : {"urgente", "actividad", "estado", "soltar", "png", "marca_org", "presencia"})
        sin_nada.erase(c);
    const auto leida = leer_item(sin_nada);
    ASSERT_TRUE(leida);
    EXPECT_FALSE(leida->urgente);
    EXPECT_EQ(leida->actividad, 0);
    EXPECT_FALSE(leida->estado || leida->soltar || leida->png || leida->marca_org ||
                 leida->presencia);
    auto dnd = fila_json(1);
    dnd["presencia"] = "dnd";
    EXPECT_EQ(leer_item(dnd)->presencia, Presencia::dnd);
    // A presence has two spellings, the plain text "away" or an object with that single key and a
    // null value; both forms must give the same enumerator.
    EXPECT_EQ(leer_presencia(json::Valor{{"away", nullptr}}), Presencia::away);
}

TEST(LeerItem, FormaPosicional) {
    // Nineteen values stop before tipo, the last required one; twenty end with it; twenty-four are
    // the full row; twenty-five are one too many.
    const std::pair<std::size_t, bool> casos[] = {{19, false}, {20, true}, {24, true}, {25, false}};
    for (const auto& [n, lee] : casos) {
        EXPECT_EQ(leer_item(fila_en_array(n)).has_value(), lee) << n;
    }
    const auto veinte = leer_item(fila_en_array(20));
    ASSERT_TRUE(veinte);
    EXPECT_FALSE(veinte->urgente);
    EXPECT_EQ(veinte->actividad, 0);
    EXPECT_FALSE(veinte->estado || veinte->soltar);
    const auto completa = leer_item(fila_en_array(24));
    // Both forms of the same row must give equal items, which would expose two fields of the same
    // type swapped by position.
    EXPECT_EQ(*completa, *leer_item(fila_json(1)));
    auto con_nulos = fila_en_array(20);
    // An array cannot skip a value in the middle, so an absent png (5) or presencia (11) is
    // written as null.
    con_nulos[5] = nullptr;
    con_nulos[11] = nullptr;
    EXPECT_TRUE(leer_item(con_nulos));

    // An empty array is a valid list of no rows, while null and an object are not lists. One
    // unreadable element refuses the whole list instead of being skipped.
    EXPECT_EQ(leer_items(json::Valor::array())->size(), 0u);
    EXPECT_FALSE(leer_items(nullptr));
    EXPECT_FALSE(leer_items(json::Valor::object()));
    EXPECT_FALSE(leer_items(json::Valor::array({fila_json(0), 5})));
    EXPECT_EQ(leer_items(json::Valor::array({fila_json(0), fila_json(1)}))->at(1).id, id_de(1));
}

TEST(LeerBloques, TiposNulosYPosiciones) {
    const json::Valor textos = modelo_json().at("textos");
    auto sin = [&](std::vector<std::string> claves) {
        auto t = textos;
        for (const auto& c : claves) t.erase(c);
        return t;
    };
    auto con = [&](std::string clave, json::Valor v) {
        auto t = textos;
        t[clave] = std::move(v);
        return t;
    };
    // Only mas and grupo may be missing, and then they read as empty texts. A null is not taken as
    // missing.
    const auto sin_mas = leer_textos(sin({"mas", "grupo"}));
    ASSERT_TRUE(sin_mas);
    EXPECT_EQ(sin_mas->mas, "");
    EXPECT_EQ(sin_mas->grupo, "");
    EXPECT_FALSE(leer_textos(con("mas", nullptr)));
    EXPECT_FALSE(leer_textos(con("extra", "x")));
    EXPECT_FALSE(leer_textos(nullptr));
    // There are seven texts, the last two optional: five values are enough, four are too few and
    // eight too many.
    EXPECT_TRUE(leer_textos(json::Valor::array({"a", "b", "c", "d", "e"})));
    EXPECT_FALSE(leer_textos(json::Valor::array({"a", "b", "c", "d"})));
    EXPECT_FALSE(leer_textos(json::Valor::array({"a", "b", "c", "d", "e", "f", "g", "h"})));

    // The version is read as an integer from 0 to 255, so 256 and -1 fall outside, and a fraction,
    // a quoted number and null have the wrong type. Whether the version is a supported one is
    // decided later by revisar_textos_hablar.
    for (const char* v : {"256", "-1", "1.5", "\"1\"", "null"}) {
        auto h = hablar_json();
        h["v"] = numero(v);
        EXPECT_FALSE(leer_hablar_estado(h)) << v;
    }
    // The result has two layers: the outer one says whether the value could be read, the inner one
    // whether there is a block. Null reads well and gives no block, while a text cannot be read at
    // all.
    EXPECT_FALSE(leer_hablar_estado(nullptr).value());
    EXPECT_FALSE(leer_hablar_estado("x"));
    auto textos_numero = hablar_json();
    textos_numero["textos"]["habla"] = 3;
    EXPECT_FALSE(leer_hablar_estado(textos_numero));
    auto textos_array = hablar_json();
    // The block's texts must be an object and, below, the shortcuts an array; neither takes the
    // other form, even empty.
    textos_array["textos"] = json::Valor::array();
    EXPECT_FALSE(leer_hablar_estado(textos_array));
    auto atajos_objeto = todo_json();
    atajos_objeto["atajos"] = json::Valor::object();
    EXPECT_FALSE(leer_todo_estado(atajos_objeto));
    EXPECT_FALSE(leer_atajo(nullptr));

    const json::Valor soltar = fila_json(0).at("soltar");
    // An empty optional removes the key and a value replaces it, so one helper covers both the
    // missing and the null cases.
    auto cambia = [&](std::string clave, std::optional<json::Valor> v) {
        auto s = soltar;
        if (v) {
            s[clave] = *v;
        } else {
            s.erase(clave);
        }
        return leer_soltar_item(s).has_value();
    };
    EXPECT_FALSE(cambia("riesgo", json::Valor(nullptr)));
    EXPECT_FALSE(cambia("enviable", std::nullopt));
    // The counts are unsigned 32-bit: 4294967295 is the largest that fits, and 4294967296 must be
    // refused, not wrapped round to 0.
    EXPECT_FALSE(
        cambia("riesgo", json::Valor{{"miembros", numero("4294967296")}, {"invitados", 0}}));
    EXPECT_TRUE(
        cambia("riesgo", json::Valor{{"miembros", numero("4294967295")}, {"invitados", 0}}));
    EXPECT_TRUE(cambia("motivo", std::nullopt));
    EXPECT_TRUE(cambia("motivo", json::Valor("")));
    // By position all four values are needed: a null may hold the second place, but the risk at
    // the end cannot be left off.
    EXPECT_TRUE(leer_soltar_item(json::Valor::array({true, nullptr, "a", soltar.at("riesgo")})));
    EXPECT_FALSE(leer_soltar_item(json::Valor::array({true, nullptr, "a"})));
    EXPECT_EQ(leer_riesgo(json::Valor::array({1, 2})), (Riesgo{1, 2}));
}

TEST(ClavesDeBloques, TextosExactos) {
    const std::vector<std::string_view> soltar = {
        "resumen_archivo", "resumen_archivos", "resumen_imagen",  "resumen_imagenes",
        "resumen_enlace",  "resumen_texto",    "resumen_carpeta", "resumen_varios",
        "no_admitido",     "nombre_imagen",    "preparando",      "comprimiendo",
        "descargando",     "promesa_fallida",  "carpeta_grande",  "vacio",
        "no_se_pudo",      "reintentar",       "cerrar",          "mas",
        "titulo_selector", "buscar",           "sin_conexion",    "sin_resultados",
        "elegir"};
    const std::vector<std::string_view> hablar = {"grabando",        "habla",
                                                  "soltar_enviar",   "soltar_cancelar",
                                                  "queda",           "tope",
                                                  "corta",           "enviando",
                                                  "cancelado",       "error",
                                                  "sin_micro",       "sin_micro_detalle",
                                                  "permiso_micro",   "abrir_ajustes",
                                                  "cerrar",          "enviar",
                                                  "cancelar",        "preparando_dictado",
                                                  "sin_dictado",     "sin_permiso_dictado",
                                                  "accion",          "anuncio",
                                                  "anuncio_teclado", "nombre_nota"};
    const std::vector<std::string_view> todo = {
        "menu",     "accion",   "titulo", "casilla", "placeholder",  "anadir",           "quitar",
        "contador", "largo",    "lleno",  "vacio",   "recordatorio", "sin_recordatorio", "pasar",
        "cancelar", "enviando", "pasado", "error",   "reintentar",   "privacidad",       "anuncio"};
    // The lists are compared whole, as vectors, so a key that is renamed, moved, added or dropped
    // fails the test. A change to a key list must be made in both places.
    EXPECT_EQ(std::vector<std::string_view>(kClavesSoltar.begin(), kClavesSoltar.end()), soltar);
    EXPECT_EQ(std::vector<std::string_view>(kClavesHablar.begin(), kClavesHablar.end()), hablar);
    EXPECT_EQ(std::vector<std::string_view>(kClavesTodo.begin(), kClavesTodo.end()), todo);
}

TEST(RevisarTextos, BloquesYAtajos) {
    struct Caso {
        std::string que;
        Cambio cambio;  // on the voice block
        bool pasa;
    };
    const std::string de200(200, 'x');
    std::string de200_multibyte;
    // "é" takes two bytes in UTF-8, so this text is 200 characters and 400 bytes long. Its
    // acceptance shows that the limit counts characters.
    for (int i = 0; i < 200; ++i) de200_multibyte += "é";
    // Every change here leaves a block that can still be read, so only the content check can
    // refuse it. Versions 0 and 2 fail, the language must match exactly ("pt" passes, "ES" and
    // "es-ES" do not), and the set of keys must be complete with nothing extra. Texts must hold
    // more than blanks, the wide space U+3000 counting as one, with no line break or tab and at
    // most 200 characters.
    const Caso hablar[] = {
        {"valido", [](json::Valor&) {}, true},
        {"v 0", [](json::Valor& b) { b["v"] = 0; }, false},
        {"v 2", [](json::Valor& b) { b["v"] = 2; }, false},
        {"pt", [](json::Valor& b) { b["idioma"] = "pt"; }, true},
        {"ES", [](json::Valor& b) { b["idioma"] = "ES"; }, false},
        {"es-ES", [](json::Valor& b) { b["idioma"] = "es-ES"; }, false},
        {"idioma vacio", [](json::Valor& b) { b["idioma"] = ""; }, false},
        {"una de menos", [](json::Valor& b) { b["textos"].erase("habla"); }, false},
        {"una de mas", [](json::Valor& b) { b["textos"]["otra"] = "x"; }, false},
        {"otra caja",
         [](json::Valor& b) {
             b["textos"].erase("habla");
             b["textos"]["Habla"] = "x";
         },
         false},
        {"espacios", [](json::Valor& b) { b["textos"]["habla"] = "  \u3000"; }, false},
        {"vacio", [](json::Valor& b) { b["textos"]["habla"] = ""; }, false},
        {"salto", [](json::Valor& b) { b["textos"]["habla"] = "a\nb"; }, false},
        {"tab", [](json::Valor& b) { b["textos"]["habla"] = "a\tb"; }, false},
        {"200", [&](json::Valor& b) { b["textos"]["habla"] = de200_multibyte; }, true},
        {"201", [&](json::Valor& b) { b["textos"]["habla"] = de200 + "x"; }, false},
    };
    for (const auto& c : hablar) {
        auto b = hablar_json();
        c.cambio(b);
        auto leido = leer_hablar_estado(b);
        // Both layers must hold a value before the check runs: the block was read, and it is not
        // null.
        ASSERT_TRUE(leido && *leido) << c.que;
        EXPECT_EQ(revisar_textos_hablar(**leido), c.pasa) << c.que;
    }

    // Puts the given shortcuts into an otherwise valid block and returns the verdict, so the list
    // alone decides it. The list must be readable, because the result is dereferenced twice
    // unchecked.
    auto atajos = [](std::vector<std::pair<std::string, std::string>> lista) {
        auto b = todo_json();
        b["atajos"] = json::Valor::array();
        for (auto& [clave, texto] : lista)
            b["atajos"].push_back(json::Valor{{"clave", clave}, {"texto", texto}});
        return revisar_textos_todo(**leer_todo_estado(b));
    };
    using Lista = std::vector<std::pair<std::string, std::string>>;
    // Gives distinct valid keys a0, a1 and so on, so that only the number of shortcuts can cause a
    // refusal.
    auto n_atajos = [](int n) {
        Lista l;
        for (int i = 0; i < n; ++i) l.emplace_back("a" + std::to_string(i), "T");
        return l;
    };
    // A list needs at least one shortcut and may have up to six.
    EXPECT_FALSE(atajos({}));
    EXPECT_TRUE(atajos(n_atajos(6)));
    EXPECT_FALSE(atajos(n_atajos(7)));
    // A key starts with a lowercase ASCII letter and goes on with lowercase letters, digits or
    // underscores, 24 characters at most. "hoy_2x" passes, while "2a" and "_a" fail on their first
    // character.
    const std::pair<std::string, bool> claves[] = {
        {"a", true},
        {"hoy_2x", true},
        {"_a", false},
        {"2a", false},
        {"aB", false},
        {"a-b", false},
        {"añ", false},
        {"", false},
        {std::string(24, 'a'), true},
        {std::string(25, 'a'), false},
    };
    for (const auto& [clave, pasa] : claves) EXPECT_EQ(atajos({{clave, "T"}}), pasa) << clave;
    // The key alone must be unique; a different text does not save a repeated one.
    EXPECT_FALSE(atajos({{"hoy", "T"}, {"hoy", "U"}}));
    // A shortcut's text has a tighter limit than the block's other texts: 60 characters pass, 61
    // do not, and a single space counts as blank.
    EXPECT_TRUE(atajos({{"hoy", std::string(60, 'x')}}));
    EXPECT_FALSE(atajos({{"hoy", std::string(61, 'x')}}));
    EXPECT_FALSE(atajos({{"hoy", " "}}));

    // The rows' drop fields are tested with or without the block.
    auto filas = [](json::Valor soltar) {
        auto f = fila_json(0);
        f["soltar"] = std::move(soltar);
        return std::vector<Item>{*leer_item(f)};
    };
    auto s = fila_json(0).at("soltar");
    EXPECT_TRUE(revisar_textos_soltar(std::nullopt, filas(s)));
    // The destination text is required, so an empty one is refused even when there is no block.
    s["texto_destino"] = "";
    EXPECT_FALSE(revisar_textos_soltar(std::nullopt, filas(s)));
    s["texto_destino"] = "ok";
    // Unlike the destination, the reason may be empty, blank or null. It is still checked for
    // control characters, as the tab below shows.
    for (const json::Valor& motivo : {json::Valor(""), json::Valor("   "), json::Valor(nullptr)}) {
        s["motivo"] = motivo;
        EXPECT_TRUE(revisar_textos_soltar(std::nullopt, filas(s))) << motivo.dump();
    }
    s["motivo"] = "a\tb";
    EXPECT_FALSE(revisar_textos_soltar(std::nullopt, filas(s)));
    // With the reason gone the row is valid again, so the two checks below differ only in the
    // block: the complete one passes, and one lacking a single key is refused.
    s.erase("motivo");
    const auto bloque = leer_soltar_estado(textos_json("es", kClavesSoltar));
    EXPECT_TRUE(revisar_textos_soltar(*bloque, filas(s)));
    auto corto = textos_json("es", kClavesSoltar);
    corto["textos"].erase("elegir");
    EXPECT_FALSE(revisar_textos_soltar(*leer_soltar_estado(corto), filas(s)));
}

// Turns both outcomes into text, so accepted and refused models can share one table and a mismatch
// prints the reason found.
std::string motivo(const json::Valor& modelo) {
    auto r = aceptar_modelo(modelo);
    return r ? std::string("aceptado") : texto_motivo_rechazo(r.error());
}

TEST(AceptarModelo, OrdenDeLasPruebasYPrimerFallo) {
    struct Caso {
        std::string que;
        Cambio cambio;
        std::string_view esperado;
    };
    // Captures by copy, since the change runs later, when the table is walked.
    auto en_fila = [](int n, std::string clave, json::Valor v) -> Cambio {
        return [=](json::Valor& m) { m["items"][n][clave] = v; };
    };
    // Applies several changes in order. Some cases need it to isolate one rule: "ids iguales"
    // changes canal and id together, so the id still matches its own row and only the repetition
    // can refuse it. Others break two rules at once to show which is checked first.
    auto junta = [](std::vector<Cambio> cambios) -> Cambio {
        return [=](json::Valor& m) {
            for (const auto& c : cambios) c(m);
        };
    };
    auto bloque = [](std::string clave, json::Valor v) -> Cambio {
        return [=](json::Valor& m) { m[clave] = v; };
    };
    // The canal may be in capitals, but the id must repeat org and canal exactly, so the same
    // identifier in lowercase is refused as an id.
    const std::string uuid_mayusculas = "ABCDEF00-0000-0000-0000-000000000001";
    std::string nombre80;
    // Eighty characters but 160 bytes, so the name's limit is also shown to count characters.
    for (int i = 0; i < 80; ++i) nombre80 += "ñ";
    const Caso casos[] = {
        {"valido", [](json::Valor&) {}, "aceptado"},
        {"nulo", [](json::Valor& m) { m = nullptr; }, "forma_invalida:estado"},
        {"numero", [](json::Valor& m) { m = 5; }, "forma_invalida:estado"},
        {"texto", [](json::Valor& m) { m = "x"; }, "forma_invalida:estado"},
        {"clave extra", bloque("extra", 1), "forma_invalida:estado"},
        {"sin con_sesion", [](json::Valor& m) { m.erase("con_sesion"); }, "forma_invalida:estado"},
        {"bloques nulos",
         junta({bloque("soltar", nullptr), bloque("hablar", nullptr), bloque("todo", nullptr),
                bloque("pantalla", nullptr)}),
         "aceptado"},
        {"bloques ausentes",
         [](json::Valor& m) {
             for (auto c : {"soltar", "hablar", "todo", "pantalla"}) m.erase(c);
         },
         "aceptado"},
        {"textos nulos", bloque("textos", nullptr), "forma_invalida:estado"},
        {"diez filas con una mala",
         [](json::Valor& m) {
             // Ten rows are over the limit of nine, and the count is reported even though a row
             // also has a bad org.
             m = modelo_json(10);
             m["items"][3]["org"] = "A";
         },
         "demasiados"},
        {"diez filas ilegibles",
         [](json::Valor& m) {
             // A row that cannot be read is a fault of shape, found before the rows are counted.
             m = modelo_json(10);
             m["items"][3]["no_leido"] = 1;
         },
         "forma_invalida:estado"},
        {"nueve filas", [](json::Valor& m) { m = modelo_json(9); }, "aceptado"},
        {"sin filas", [](json::Valor& m) { m["items"] = json::Valor::array(); }, "aceptado"},
        {"org de uno", en_fila(0, "org", "a"), "forma_invalida:org"},
        {"org con guion delante", en_fila(0, "org", "-acme"), "forma_invalida:org"},
        {"org con mayuscula", en_fila(0, "org", "Acme"), "forma_invalida:org"},
        {"org con guion detras",
         junta({en_fila(0, "org", "acme-"), en_fila(0, "id", "acme-:" + canal_de(0))}),
         "aceptado"},
        {"canal en mayusculas",
         junta({en_fila(0, "canal", uuid_mayusculas),
                en_fila(0, "id", "acme:" + uuid_mayusculas)}),
         "aceptado"},
        {"id en otra caja",
         junta({en_fila(0, "canal", uuid_mayusculas),
                en_fila(0, "id", "acme:abcdef00-0000-0000-0000-000000000001")}),
         "forma_invalida:id"},
        {"canal corto", en_fila(0, "canal", canal_de(0).substr(1)), "forma_invalida:canal"},
        {"id repetido", en_fila(1, "id", id_de(0)), "forma_invalida:id"},
        {"ids iguales",
         junta({en_fila(1, "canal", canal_de(0)), en_fila(1, "id", id_de(0))}),
         "forma_invalida:id"},
        {"nombre de 80", en_fila(0, "nombre", nombre80), "aceptado"},
        {"nombre de 81", en_fila(0, "nombre", nombre80 + "x"), "forma_invalida:nombre"},
        {"nombre vacio", en_fila(0, "nombre", ""), "aceptado"},
        {"etiqueta con salto", en_fila(0, "etiqueta", "a\nb"), "forma_invalida:etiqueta"},
        {"inicial de 3", en_fila(0, "inicial", "abc"), "forma_invalida:inicial"},
        {"color de 4", en_fila(0, "color", "#abc"), "forma_invalida:inicial"},
        {"color no hex", en_fila(0, "color", "#12345g"), "forma_invalida:inicial"},
        {"tipo Dm", en_fila(0, "tipo", "Dm"), "forma_invalida:tipo"},
        {"png malo y org mala en la segunda",
         junta({en_fila(0, "png", "no es png"), en_fila(1, "org", "A")}),
         "forma_invalida:org"},
        {"estado malo y org mala en la segunda",
         junta({en_fila(0, "estado", "a\tb"), en_fila(1, "org", "A")}),
         "forma_invalida:org"},
        {"estado de 121", en_fila(1, "estado", std::string(121, 'e')), "forma_invalida:estado"},
        {"texto de 121 y soltar malo",
         junta({[](json::Valor& m) { m["textos"]["llamar"] = std::string(121, 'x'); },
                [](json::Valor& m) { m["soltar"]["idioma"] = "xx"; }}),
         "forma_invalida:soltar"},
        {"destino vacio sin bloque",
         junta({bloque("soltar", nullptr), [](json::Valor& m) {
                    // The row's own destination is checked even though the block is null, and the
                    // reason still names soltar.
                    m["items"][0]["soltar"]["texto_destino"] = "";
                }}),
         "forma_invalida:soltar"},
        {"hablar malo y todo malo",
         junta({[](json::Valor& m) { m["hablar"]["v"] = 2; },
                [](json::Valor& m) { m["todo"]["v"] = 2; }}),
         "forma_invalida:hablar"},
        {"todo malo y pantalla mala",
         junta({[](json::Valor& m) { m["todo"]["atajos"] = json::Valor::array(); },
                [](json::Valor& m) { m["pantalla"]["idioma"] = "xx"; }}),
         "forma_invalida:todo"},
        {"pantalla mala y textos malos",
         junta({[](json::Valor& m) { m["pantalla"]["v"] = 2; },
                [](json::Valor& m) { m["textos"]["grupo"] = "a\nb"; }}),
         "forma_invalida:pantalla"},
        {"llamar de 121", [](json::Valor& m) { m["textos"]["llamar"] = std::string(121, 'x'); },
         "forma_invalida:textos"},
        {"llamar vacio", [](json::Valor& m) { m["textos"]["llamar"] = ""; }, "aceptado"},
        {"array de cuatro",
         [](json::Valor& m) {
             // In the positional form the four blocks at the end may be left off.
             m = json::Valor::array({true, false, m["items"], m["textos"]});
         },
         "aceptado"},
        {"array de nueve",
         [](json::Valor& m) {
             // The model has eight fields, so a ninth value makes the array unreadable, even when
             // it is null.
             m = json::Valor::array({true, false, m["items"], m["textos"], nullptr, nullptr,
                                     nullptr, nullptr, nullptr});
         },
         "forma_invalida:estado"},
    };
    for (const auto& c : casos) {
        // A fresh model for each case, because some changes replace it entirely.
        auto m = modelo_json();
        c.cambio(m);
        EXPECT_EQ(motivo(m), c.esperado) << c.que;
    }
}

TEST(AceptarModelo, ImagenesQueNoValenSeQuitan) {
    struct Caso {
        std::string que;
        std::string png;
        std::string marca;
        bool png_queda;
        bool marca_queda;
    };
    auto firma_rota = png(8, 8);
    // The base64 of a PNG starts with "i"; an "A" in its place changes the first byte and so
    // breaks the signature, while the rest stays as it was.
    firma_rota[0] = 'A';
    // A png may measure up to 64 by 64 and a marca up to 32 by 32, with no side of 0, and the
    // decoded image must have from 24 to 65536 bytes. Twenty-four bytes reach just to the end of
    // the width and height in a PNG header. The base64 must keep its padding and have no line
    // breaks.
    const Caso casos[] = {
        {"64 por 64 y 32 por 32", png(64, 64), png(32, 32), true, true},
        {"65 por 64", png(65, 64), png(32, 32), false, true},
        {"64 por 65", png(64, 65), png(32, 32), false, true},
        {"marca 33 por 33", png(64, 64), png(33, 33), true, false},
        {"anchura 0", png(0, 5), png(1, 1), false, true},
        {"vacio", "", "", false, false},
        {"24 bytes", png(1, 1, 24), png(1, 1, 24), true, true},
        {"23 bytes", png(1, 1, 23), png(1, 1, 23), false, false},
        {"65536 bytes", png(1, 1, 65'536), png(1, 1), true, true},
        {"65537 bytes", png(1, 1, 65'537), png(1, 1), false, true},
        {"sin firma", firma_rota, png(1, 1), false, true},
        {"sin relleno", png(1, 1).substr(0, png(1, 1).size() - 1), png(1, 1), false, true},
        {"con salto", png(1, 1).insert(4, "\n"), png(1, 1), false, true},
    };
    for (const auto& c : casos) {
        auto m = modelo_json();
        m["items"][0]["png"] = c.png;
        m["items"][0]["marca_org"] = c.marca;
        auto r = aceptar_modelo(m);
        // A bad image never refuses the model; it is only taken out of its row.
        ASSERT_TRUE(r) << c.que;
        const auto& fila = r->estado.items[0];
        EXPECT_EQ(fila.png.has_value(), c.png_queda) << c.que;
        if (c.png_queda) {
            EXPECT_EQ(*fila.png, c.png) << c.que;
        }
        EXPECT_EQ(fila.marca_org.has_value(), c.marca_queda) << c.que;
        // The counter covers png alone: "vacio" loses both images and counts 1, while "marca 33
        // por 33" loses only the marca and counts 0.
        EXPECT_EQ(r->png_quitados, c.png_queda ? 0u : 1u) << c.que;
        // The second row was not touched, so its image must survive whatever happened to the
        // first.
        EXPECT_TRUE(r->estado.items[1].png) << c.que;
    }
    // The text limit lets through the base64 of the largest image and nothing much longer.
    EXPECT_LE(png(1, 1, 65'536).size(), kMaximoBase64Imagen);
    // The largest image's 65536 bytes become 4 × 21846 = 87384 characters, so the limit is at
    // least that; a text one character over the limit is refused.
    EXPECT_FALSE(imagen_aceptable(std::string(kMaximoBase64Imagen + 1, 'A'), kLadoPng));
}

TEST(EstadoAJson, ModeloVacioYClavesOrdenadas) {
    // The comparison is with exact text, so the alphabetical key order is part of what is
    // promised. Blocks that are absent are not written, while the seven texts appear even when
    // empty.
    EXPECT_EQ(json::escribir(estado_a_json(Estado{})),
              R"({"con_sesion":false,"items":[],"textos":{"abrir":"","grupo":"","llamar":"",)"
              R"("mas":"","nombre":"","ocultos":"","quitar":""},"varias_orgs":false})");
    auto m = modelo_json();
    // Three kinds of absence are prepared, a row without soltar, a soltar without motivo and a
    // null presencia, because they are not written back alike.
    m["items"][1].erase("soltar");
    m["items"][0]["soltar"].erase("motivo");
    m["items"][0]["presencia"] = nullptr;
    auto aceptado = aceptar_modelo(m);
    ASSERT_TRUE(aceptado);
    const auto escrito = estado_a_json(aceptado->estado);
    // Written back, the model reads as the same model.
    EXPECT_EQ(*leer_estado(escrito), aceptado->estado);
    // An absent presencia is written as null, but an absent motivo or soltar leaves its key out.
    EXPECT_EQ(escrito["items"][0]["presencia"], nullptr);
    EXPECT_FALSE(escrito["items"][0]["soltar"].contains("motivo"));
    EXPECT_FALSE(escrito["items"][1].contains("soltar"));
    // All 24 keys are there because this row has its soltar and the empty presencia still takes
    // its place.
    EXPECT_EQ(escrito["items"][0].size(), 24u);
    EXPECT_EQ(escrito["todo"]["atajos"][0], (json::Valor{{"clave", "hoy"}, {"texto", "Para hoy"}}));

    // The identifiers are written as given: the order is kept and repeated ones stay.
    EXPECT_EQ(json::escribir(serializar_ids({})), "[]");
    EXPECT_EQ(json::escribir(serializar_ids({"b", "a", "b"})), R"(["b","a","b"])");
}

}  // namespace
}  // namespace tirk::acceso::prueba
