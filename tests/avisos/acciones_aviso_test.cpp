#include "avisos/acciones_aviso.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tirk {
namespace {

using json::Valor;

constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kUuid2 = "6a2f41a3-c54c-fce8-32d2-0324e1c32e22";

Valor contexto_json() {
    return Valor{{"org", "acme"},   {"canal", kUuid},    {"mensaje", kUuid2}, {"raiz", nullptr},
                 {"tipo", "group"}, {"responder", true}, {"reaccion", true}};
}

Valor accion_json() {
    return Valor{
        {"id", kUuid},     {"tipo", "responder"},           {"contexto", contexto_json()},
        {"texto", "hola"}, {"clave", std::string(32, 'k')}, {"recibida", 1'700'000'000'000ULL},
        {"vencida", false}};
}

Valor entrada_json() {
    return Valor{{"accion", accion_json()}, {"aviso", kUuid2}, {"enviando", true}};
}

std::string cola_con(const Valor& entrada) {
    return Valor{{"entradas", Valor::array({entrada})}, {"hechas", Valor::array()}}.dump();
}

// Each case changes one thing of a sound file and says whether the file still reads.
TEST(LeerCola, ReglasDeLectura) {
    struct Caso {
        const char* que;
        std::function<std::string()> texto;
        bool lee;
    };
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
             auto e = entrada_json();
             e.erase("aviso");
             return cola_con(e);
         },
         false},
        {"entrada como arreglo de tres",
         [] {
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
             auto e = entrada_json();
             e["accion"]["texto"] = nullptr;
             return cola_con(e);
         },
         true},
        {"accion de tipo desconocido",
         [] {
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
             const auto a = accion_json();
             auto e = entrada_json();
             e["accion"] = Valor::array(
                 {a["id"], a["tipo"], a["contexto"], a["texto"], a["clave"], a["recibida"]});
             return cola_con(e);
         },
         true},
        {"accion como arreglo sin recibida",
         [] {
             const auto a = accion_json();
             auto e = entrada_json();
             e["accion"] =
                 Valor::array({a["id"], a["tipo"], a["contexto"], a["texto"], a["clave"]});
             return cola_con(e);
         },
         false},
        {"contexto con clave de mas",
         [] {
             auto e = entrada_json();
             e["accion"]["contexto"]["extra"] = true;
             return cola_con(e);
         },
         false},
        {"contexto sin raiz",
         [] {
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
        const auto cola = leer_cola(caso.texto());
        EXPECT_EQ(cola.has_value(), caso.lee)
            << caso.que << (cola ? std::string() : ": " + cola.error());
    }
}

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
    EXPECT_FALSE(primera.entregada);
    EXPECT_EQ(cola->entradas[1].aviso, "otro");
    EXPECT_FALSE(cola->entradas[1].enviando);
    ASSERT_EQ(cola->hechas.size(), 1U);
    EXPECT_EQ(cola->hechas[0], (Hecha{"k1", 18446744073709551615ULL}));
}

TEST(EntradaSana, LoQueCadaTipoNecesita) {
    struct Caso {
        const char* que;
        std::function<void(Accion&)> cambiar;
        bool sana;
    };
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
             a.tipo = TipoAccion::reaccion;
             a.contexto.reaccion = false;
         },
         false},
        {"leido con texto", [](Accion& a) { a.tipo = TipoAccion::leido; }, true},
        {"leido sin permisos",
         [](Accion& a) {
             a.tipo = TipoAccion::leido;
             a.contexto.responder = a.contexto.reaccion = false;
             a.texto.reset();
         },
         true},
    };
    const auto base = leer_entrada(entrada_json());
    ASSERT_TRUE(base) << base.error();
    for (const auto& caso : casos) {
        Entrada e = *base;
        caso.cambiar(e.accion);
        EXPECT_EQ(entrada_sana(e), caso.sana) << caso.que;
    }
}

}  // namespace
}  // namespace tirk
