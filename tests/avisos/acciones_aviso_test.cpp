/*
 * Checks the queue of notice actions from its JSON form to its file. A sound context, action and
 * entry are built as JSON values, and the cases change a copy of one piece before handing the text
 * to `leer_cola`. What is read then feeds two further checks: `entrada_sana`, which judges an
 * entry that already parsed, and `escribir_cola`, whose output must read back equal. The last test
 * saves queues through `guardar_cola` into a temporary folder and looks at the file and the
 * captured log. That capture is global to the log, so the test restores it at its end.
 */
#include "avisos/acciones_aviso.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "comun/archivo.hpp"
#include "comun/log.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"

namespace tirk {
namespace {

using json::Valor;

// The first value serves as action id and channel, the second as message and notice. Mixing up the
// action id and the notice would therefore show in the comparisons below.
constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kUuid2 = "6a2f41a3-c54c-fce8-32d2-0324e1c32e22";

// Holds the seven keys a context may have. `raiz` is present but null, which reads the same as
// leaving the key out.
Valor contexto_json() {
    return Valor{{"org", "acme"},   {"canal", kUuid},    {"mensaje", kUuid2}, {"raiz", nullptr},
                 {"tipo", "group"}, {"responder", true}, {"reaccion", true}};
}

// `recibida` is written as an unsigned literal because the field takes whole numbers from zero up;
// the cases below show -1 and 1.5 being refused.
Valor accion_json() {
    return Valor{
        {"id", kUuid},     {"tipo", "responder"},           {"contexto", contexto_json()},
        {"texto", "hola"}, {"clave", std::string(32, 'k')}, {"recibida", 1'700'000'000'000ULL},
        {"vencida", false}};
}

Valor entrada_json() {
    return Valor{{"accion", accion_json()}, {"aviso", kUuid2}, {"enviando", true}};
}

// Wraps a single entry in the object form of the queue, with an empty `hechas`, so a refusal can
// come from nothing but that entry.
std::string cola_con(const Valor& entrada) {
    return Valor{{"entradas", Valor::array({entrada})}, {"hechas", Valor::array()}}.dump();
}

// Each case changes one thing of a sound file and says whether the file still reads.
TEST(LeerCola, ReglasDeLectura) {
    // `texto` is a function rather than a string, so a case can build a value, alter it and dump
    // it in one place in the table.
    struct Caso {
        const char* que;
        std::function<std::string()> texto;
        bool lee;
    };
    // Queue level rules: both lists may be missing, the two-element array form is accepted as well
    // as the object, and unknown keys are skipped. Whitespace around the value is fine, but a byte
    // order mark, trailing text or a repeated key makes the whole text unreadable.
    const Caso casos[] = {
        {"entrada completa", [] { return cola_con(entrada_json()); }, true},
        {"objeto vacio", [] { return std::string("{}"); }, true},
        {"solo hechas", [] { return std::string(R"({"hechas":[["k",5]]})"); }, true},
        {"cola como arreglo", [] { return "[[" + entrada_json().dump() + "],[]]"; }, true},
        {"cola como arreglo vacio", [] { return std::string("[]"); }, true},
        {"cola como arreglo de tres", [] { return std::string("[[],[],[]]"); }, false},
        {"clave desconocida en la cola", [] { return std::string(R"({"otra":{"x":1}})"); }, true},
        {"blancos alrededor", [] { return " \n\t" + cola_con(entrada_json()) + " \r\n"; }, true},
        {"texto vacio", [] { return std::string(""); }, false},
        {"solo blancos", [] { return std::string("  \n"); }, false},
        {"marca de orden de bytes", [] { return "\xEF\xBB\xBF" + cola_con(entrada_json()); },
         false},
        {"algo tras el valor", [] { return cola_con(entrada_json()) + "x"; }, false},
        {"clave repetida", [] { return std::string(R"({"hechas":[],"hechas":[]})"); }, false},
        {"entradas no es lista", [] { return std::string(R"({"entradas":{}})"); }, false},
        {"entrada sin enviando",
         [] {
             // A missing `enviando` is tolerated and later reads as false, so an entry without the
             // flag still loads.
             auto e = entrada_json();
             e.erase("enviando");
             return cola_con(e);
         },
         true},
        {"entrada con clave de mas",
         [] {
             auto e = entrada_json();
             e["extra"] = 1;
             return cola_con(e);
         },
         true},
        {"entrada sin aviso",
         [] {
             // Unlike `enviando`, `aviso` has no default: without it the entry, and with it the
             // whole queue, is refused.
             auto e = entrada_json();
             e.erase("aviso");
             return cola_con(e);
         },
         false},
        {"entrada como arreglo de tres",
         [] {
             // Array form of an entry, by position: action, notice, `enviando`. Two elements work
             // because the one left out is the last and has a default; one element lacks the
             // notice, and four are too many.
             return cola_con(Valor::array({accion_json(), kUuid2, false}));
         },
         true},
        {"entrada como arreglo de dos",
         [] {
             return cola_con(Valor::array({accion_json(), kUuid2}));
         },
         true},
        {"entrada como arreglo de uno", [] { return cola_con(Valor::array({accion_json()})); },
         false},
        {"entrada como arreglo de cuatro",
         [] {
             return cola_con(Valor::array({accion_json(), kUuid2, false, 1}));
         },
         false},
        {"enviando nulo",
         [] {
             // Absent and null differ here: the key may be left out, but a null is not a boolean
             // and fails.
             auto e = entrada_json();
             e["enviando"] = nullptr;
             return cola_con(e);
         },
         false},
        {"accion sin vencida",
         [] {
             auto e = entrada_json();
             e["accion"].erase("vencida");
             return cola_con(e);
         },
         true},
        {"accion con clave de mas",
         [] {
             // The action ignores a key it doesn't know. The context further down is stricter and
             // refuses one.
             auto e = entrada_json();
             e["accion"]["nueva"] = "x";
             return cola_con(e);
         },
         true},
        {"accion sin clave",
         [] {
             auto e = entrada_json();
             e["accion"].erase("clave");
             return cola_con(e);
         },
         false},
        {"accion con texto nulo",
         [] {
             // `texto` is optional, so null stands for no text, in contrast to the null `enviando`
             // above.
             auto e = entrada_json();
             e["accion"]["texto"] = nullptr;
             return cola_con(e);
         },
         true},
        {"accion de tipo desconocido",
         [] {
             // Type names are matched with their case: the writer produces `leido`, and `Leido` is
             // no known type.
             auto e = entrada_json();
             e["accion"]["tipo"] = "Leido";
             return cola_con(e);
         },
         false},
        {"recibida negativa",
         [] {
             auto e = entrada_json();
             e["accion"]["recibida"] = -1;
             return cola_con(e);
         },
         false},
        {"recibida fraccionaria",
         [] {
             auto e = entrada_json();
             e["accion"]["recibida"] = 1.5;
             return cola_con(e);
         },
         false},
        {"accion como arreglo sin vencida",
         [] {
             // By position an action is id, tipo, contexto, texto, clave, recibida, vencida. Six
             // elements read because `vencida` comes last and has a default.
             const auto a = accion_json();
             auto e = entrada_json();
             e["accion"] = Valor::array(
                 {a["id"], a["tipo"], a["contexto"], a["texto"], a["clave"], a["recibida"]});
             return cola_con(e);
         },
         true},
        {"accion como arreglo sin recibida",
         [] {
             // Five elements stop before `recibida`, which has no default, so this shorter form
             // fails.
             const auto a = accion_json();
             auto e = entrada_json();
             e["accion"] =
                 Valor::array({a["id"], a["tipo"], a["contexto"], a["texto"], a["clave"]});
             return cola_con(e);
         },
         false},
        {"contexto con clave de mas",
         [] {
             // A context with an eighth key is refused, so adding a field to it makes files that
             // carry the field unreadable to a reader that doesn't know it.
             auto e = entrada_json();
             e["accion"]["contexto"]["extra"] = true;
             return cola_con(e);
         },
         false},
        {"contexto sin raiz",
         [] {
             // `raiz` is the one context key tested here as optional; the next case drops
             // `reaccion` and is refused.
             auto e = entrada_json();
             e["accion"]["contexto"].erase("raiz");
             return cola_con(e);
         },
         true},
        {"contexto sin reaccion",
         [] {
             auto e = entrada_json();
             e["accion"]["contexto"].erase("reaccion");
             return cola_con(e);
         },
         false},
        {"contexto como arreglo",
         [] {
             // All seven context values in their fixed order: org, canal, mensaje, raiz, tipo,
             // responder, reaccion.
             auto e = entrada_json();
             e["accion"]["contexto"] =
                 Valor::array({"acme", kUuid, kUuid2, nullptr, "dm", true, false});
             return cola_con(e);
         },
         true},
        {"hechas con par de tres", [] { return std::string(R"({"hechas":[["k",5,6]]})"); }, false},
        {"hechas con tiempo negativo", [] { return std::string(R"({"hechas":[["k",-5]]})"); },
         false},
        {"hechas con clave numerica", [] { return std::string(R"({"hechas":[[1,5]]})"); }, false},
    };
    for (const auto& caso : casos) {
        // The check doesn't stop the loop, so one run reports all the failing rows, each with its
        // name and, if the read failed, the reader's error.
        const auto cola = leer_cola(caso.texto());
        EXPECT_EQ(cola.has_value(), caso.lee)
            << caso.que << (cola ? std::string() : ": " + cola.error());
    }
}

// Reading successfully is not enough: this pins the values and the defaults. The first entry lacks
// `vencida` and `raiz`; the second is a two-element array, so its `enviando` has to come from the
// default.
TEST(LeerCola, LoLeidoConservaValoresYDefectos) {
    auto e = entrada_json();
    e["accion"].erase("vencida");
    e["accion"]["contexto"].erase("raiz");
    const std::string texto =
        Valor{{"entradas", Valor::array({e, Valor::array({accion_json(), "otro"})})},
              {"hechas", Valor::array({Valor::array({"k1", 18446744073709551615ULL})})}}
            .dump();
    const auto cola = leer_cola(texto);
    ASSERT_TRUE(cola) << cola.error();
    ASSERT_EQ(cola->entradas.size(), 2U);
    const Entrada& primera = cola->entradas[0];
    EXPECT_EQ(primera.accion.id, kUuid);
    EXPECT_EQ(primera.accion.tipo, TipoAccion::responder);
    EXPECT_EQ(primera.accion.texto, "hola");
    EXPECT_EQ(primera.accion.recibida, 1'700'000'000'000ULL);
    EXPECT_FALSE(primera.accion.vencida);
    EXPECT_EQ(primera.accion.contexto.raiz, std::nullopt);
    EXPECT_EQ(primera.accion.contexto.tipo, "group");
    EXPECT_EQ(primera.aviso, kUuid2);
    EXPECT_TRUE(primera.enviando);
    // `entregada` is not among the keys given in the JSON, so a freshly read entry starts with it
    // false.
    EXPECT_FALSE(primera.entregada);
    EXPECT_EQ(cola->entradas[1].aviso, "otro");
    EXPECT_FALSE(cola->entradas[1].enviando);
    ASSERT_EQ(cola->hechas.size(), 1U);
    EXPECT_EQ(cola->hechas[0], (Hecha{"k1", 18446744073709551615ULL}));
}

// `entrada_sana` is a second gate after parsing. The altered entries have well-formed fields, but
// may break what their type requires: a text within the limit for a reply, or the matching
// permission for a reply or reaction.
TEST(EntradaSana, LoQueCadaTipoNecesita) {
    struct Caso {
        const char* que;
        std::function<void(Accion&)> cambiar;
        bool sana;
    };
    // The id needs 36 characters with dashes in place, in either letter case. The dashless case
    // puts a 0 where each dash was, so its length stays 36 and only the dash check can refuse it.
    const Caso casos[] = {
        {"respuesta corriente", [](Accion&) {}, true},
        {"id de 35", [](Accion& a) { a.id.pop_back(); }, false},
        {"id en mayusculas", [](Accion& a) { a.id = "0F8FAD5B-D9CB-469F-A165-70867728950E"; },
         true},
        {"id sin guiones", [](Accion& a) { a.id = "0f8fad5b0d9cb0469f0a165070867728950e"; }, false},
        {"contexto no valido", [](Accion& a) { a.contexto.tipo = "canal"; }, false},
        {"respuesta de 50000", [](Accion& a) { a.texto = std::string(50'000, 'x'); }, true},
        {"respuesta de 50001", [](Accion& a) { a.texto = std::string(50'001, 'x'); }, false},
        {"respuesta de 50000 caracteres de dos bytes",
         [](Accion& a) {
             // Starts from an empty string because the base text is "hola", which would push the
             // count to 50,004. The result is 50,000 characters in 100,000 bytes and passes, so
             // the limit counts characters and not bytes.
             a.texto = std::string();
             for (int i = 0; i < 50'000; ++i) *a.texto += "\xc3\xa9";
         },
         true},
        {"respuesta vacia", [](Accion& a) { a.texto = ""; }, false},
        {"respuesta sin texto", [](Accion& a) { a.texto.reset(); }, false},
        {"respuesta no permitida", [](Accion& a) { a.contexto.responder = false; }, false},
        {"reaccion permitida", [](Accion& a) { a.tipo = TipoAccion::reaccion; }, true},
        {"reaccion no permitida",
         [](Accion& a) {
             // The text "hola" is still there from the base entry; for a reaction the permission
             // decides and a leftover text does no harm.
             a.tipo = TipoAccion::reaccion;
             a.contexto.reaccion = false;
         },
         false},
        {"leido con texto", [](Accion& a) { a.tipo = TipoAccion::leido; }, true},
        {"leido sin permisos",
         [](Accion& a) {
             // Marking as read needs neither permission nor a text, so removing all three leaves
             // the entry sound.
             a.tipo = TipoAccion::leido;
             a.contexto.responder = a.contexto.reaccion = false;
             a.texto.reset();
         },
         true},
    };
    const auto base = leer_entrada(entrada_json());
    ASSERT_TRUE(base) << base.error();
    for (const auto& caso : casos) {
        // Each case alters its own copy, otherwise one change would carry over into the next row.
        Entrada e = *base;
        caso.cambiar(e.accion);
        EXPECT_EQ(entrada_sana(e), caso.sana) << caso.que;
    }
}

// What the writer writes, the reader reads back equal, and writing that again gives the same
// bytes: the file, the event and the page-ready answer share one form.
TEST(EscribirCola, FormaFijaYVueltaExacta) {
    Cola cola;
    Entrada con_texto;
    con_texto.accion = *leer_accion(accion_json());
    con_texto.aviso = kUuid2;
    con_texto.enviando = true;
    // Copied before the changes, so the two entries differ just in type, text, `raiz` and
    // `enviando`, and the expected text shows how each of these is written.
    Entrada sin_texto = con_texto;
    sin_texto.accion.tipo = TipoAccion::leido;
    // An absent text drops the `texto` key from the output, whereas an absent `raiz` is written as
    // null, as in the first entry.
    sin_texto.accion.texto.reset();
    sin_texto.accion.contexto.raiz = kUuid2;
    sin_texto.enviando = false;
    cola.entradas = {con_texto, sin_texto};
    // The second key holds a non-ASCII letter, which must come out as plain UTF-8 and not as an
    // escape sequence.
    cola.hechas = {{"k1", 5}, {"k\u00e9", 18'446'744'073'709'551'615ULL}};

    const std::string texto = escribir_cola(cola);
    // The start of the context is the same in both entries; they part ways at `raiz`, where the
    // first has null and the second an id.
    const std::string ctx =
        R"({"org":"acme","canal":"0f8fad5b-d9cb-469f-a165-70867728950e","mensaje":"6a2f41a3-c54c-fce8-32d2-0324e1c32e22",)";
    // Key order is part of the form, and each item of `hechas` is a two-element array. `entregada`
    // does not appear, so it isn't kept across a save.
    EXPECT_EQ(
        texto,
        R"({"entradas":[{"accion":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","tipo":"responder","contexto":)" +
            ctx +
            R"("raiz":null,"tipo":"group","responder":true,"reaccion":true},"texto":"hola","clave":"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk","recibida":1700000000000,"vencida":false},"aviso":"6a2f41a3-c54c-fce8-32d2-0324e1c32e22","enviando":true},)"
            R"({"accion":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","tipo":"leido","contexto":)" +
            ctx +
            R"("raiz":"6a2f41a3-c54c-fce8-32d2-0324e1c32e22","tipo":"group","responder":true,"reaccion":true},"clave":"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk","recibida":1700000000000,"vencida":false},"aviso":"6a2f41a3-c54c-fce8-32d2-0324e1c32e22","enviando":false}],)"
            "\"hechas\":[[\"k1\",5],[\"k\u00e9\",18446744073709551615]]}");
    auto leida = leer_cola(texto);
    ASSERT_TRUE(leida) << leida.error();
    EXPECT_EQ(*leida, cola);
    EXPECT_EQ(escribir_cola(*leida), texto);
    // An empty queue still writes both lists. `guardar_cola` never puts this text on disk, as it
    // removes the file instead.
    EXPECT_EQ(escribir_cola(Cola{}), R"({"entradas":[],"hechas":[]})");
    EXPECT_EQ(clonar_accion(con_texto.accion), con_texto.accion);
}

TEST(CampoContexto, SieteClavesYNadaMas) {
    EXPECT_EQ(campo_contexto("raiz"), CampoContexto::raiz);
    EXPECT_EQ(campo_contexto("reaccion"), CampoContexto::reaccion);
    // Names are matched with their case, so "Org" is as unknown as a made-up key.
    EXPECT_EQ(campo_contexto("Org").error(), "unknown field");
    // A key given twice in the page's raw text makes the context unreadable.
    const auto doble = json::leer(
        R"({"org":"acme","org":"acme","canal":"c","mensaje":"m","tipo":"dm","responder":true,"reaccion":true})");
    EXPECT_FALSE(doble.has_value());
    // Here the extra key is refused by `leer_contexto` itself, without an action or queue around
    // it.
    auto octava = contexto_json();
    octava["otra"] = 1;
    EXPECT_FALSE(leer_contexto(octava).has_value());
}

TEST(GuardarCola, EscribeBorraYAvisa) {
    prueba::CarpetaTemporal carpeta;
    auto registros = log::capturar_para_prueba();
    // The `datos` folder doesn't exist yet, so the first save has to create it.
    const auto archivo = carpeta / "datos" / std::string(kArchivoCola);
    ColaAcciones estado(carpeta.ruta() / "datos", Cola{}, TextosAcciones{}, 0);
    Cola cola;
    cola.hechas = {{"k", 9}};

    guardar_cola(estado, cola);  // creates the missing folder
    auto escrito = leer_acotado(archivo, kTopeArchivoEstado);
    ASSERT_TRUE(escrito);
    EXPECT_EQ(*escrito, escribir_cola(cola));

    // Saving an empty queue deletes the file, so a missing file and an empty queue mean the same.
    guardar_cola(estado, Cola{});
    EXPECT_FALSE(std::filesystem::exists(archivo));
    guardar_cola(estado, Cola{});  // already absent: no failure
    EXPECT_TRUE(registros->mensajes().empty());

    // A folder that cannot be made: logged, nothing written.
    std::ofstream(carpeta / "archivo") << "x";
    // `archivo` is a regular file, so no folder can be made beneath it, and this fails whatever
    // the user's permissions are.
    ColaAcciones bloqueada(carpeta / "archivo" / "sub", Cola{}, TextosAcciones{}, 0);
    guardar_cola(bloqueada, cola);
    ASSERT_EQ(registros->registros().size(), 1U);
    EXPECT_EQ(registros->registros()[0].objetivo, "tirk_lib::acciones_app");
    EXPECT_TRUE(
        registros->mensajes()[0].starts_with("acciones del aviso: no se pudo guardar la cola: "));

    // Without a folder the queue lives in memory only.
    ColaAcciones sin_carpeta(std::nullopt, Cola{}, TextosAcciones{}, 0);
    guardar_cola(sin_carpeta, cola);
    // Still the single record from the blocked folder: saving without a folder is no failure and
    // logs nothing.
    EXPECT_EQ(registros->registros().size(), 1U);
    log::restablecer_para_prueba();
}

}  // namespace
}  // namespace tirk
