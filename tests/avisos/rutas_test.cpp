/*
 * Checks contexto_valido one field at a time: a table of small changes is applied to a context
 * known to be good, so a wrong verdict points at the one field that the row touched.
 */
#include "avisos/rutas.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tirk {
namespace {

constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

Contexto contexto_bueno() {
    return Contexto{.org = "acme",
                    .canal = kUuid,
                    .mensaje = kUuid,
                    .raiz = std::nullopt,
                    .tipo = "dm",
                    .responder = true,
                    .reaccion = true};
}

TEST(ContextoValido, CadaCampoPorSuForma) {
    struct Caso {
        const char* que;
        // A plain function pointer is enough because the lambdas capture nothing; they edit the
        // context they are handed.
        void (*cambiar)(Contexto&);
        bool valido;
    };
    // The organisation takes 2 to 50 lowercase letters, digits or hyphens, with no hyphen at the
    // start, though one at the end is fine. The misplaced hyphen in the channel keeps the length
    // at 36, so that row fails on position alone. An empty root is refused and not taken as
    // absent, and the conversation type is matched with its exact case.
    const Caso casos[] = {
        {"bueno", [](Contexto&) {}, true},
        {"org de 1", [](Contexto& c) { c.org = "a"; }, false},
        {"org de 2", [](Contexto& c) { c.org = "a1"; }, true},
        {"org de 50", [](Contexto& c) { c.org = std::string(50, 'a'); }, true},
        {"org de 51", [](Contexto& c) { c.org = std::string(51, 'a'); }, false},
        {"org con guion al inicio", [](Contexto& c) { c.org = "-acme"; }, false},
        {"org con guion al final", [](Contexto& c) { c.org = "acme-"; }, true},
        {"org que empieza por cifra", [](Contexto& c) { c.org = "9acme"; }, true},
        {"org con mayuscula", [](Contexto& c) { c.org = "Acme"; }, false},
        {"org con guion bajo", [](Contexto& c) { c.org = "ac_me"; }, false},
        {"canal en mayusculas",
         [](Contexto& c) { c.canal = "0F8FAD5B-D9CB-469F-A165-70867728950E"; }, true},
        {"canal de 35", [](Contexto& c) { c.canal.pop_back(); }, false},
        {"canal de 37", [](Contexto& c) { c.canal += "a"; }, false},
        {"canal con guion fuera de sitio",
         [](Contexto& c) { c.canal = "0f8fad5bd-9cb-469f-a165-70867728950e"; }, false},
        {"canal con letra no hexadecimal",
         [](Contexto& c) { c.canal = "0f8fad5b-d9cb-469f-a165-70867728950g"; }, false},
        {"mensaje malo", [](Contexto& c) { c.mensaje = "x"; }, false},
        {"raiz buena", [](Contexto& c) { c.raiz = kUuid; }, true},
        {"raiz vacia", [](Contexto& c) { c.raiz = ""; }, false},
        {"raiz mala", [](Contexto& c) { c.raiz = "abc"; }, false},
        {"tipo group", [](Contexto& c) { c.tipo = "group"; }, true},
        {"tipo public", [](Contexto& c) { c.tipo = "public"; }, true},
        {"tipo private", [](Contexto& c) { c.tipo = "private"; }, true},
        {"tipo Public", [](Contexto& c) { c.tipo = "Public"; }, false},
        {"tipo vacio", [](Contexto& c) { c.tipo = ""; }, false},
        {"sin permisos", [](Contexto& c) { c.responder = c.reaccion = false; }, true},
    };
    for (const auto& caso : casos) {
        // Built afresh for each row, so that one row's change cannot decide the next row's result.
        Contexto c = contexto_bueno();
        caso.cambiar(c);
        EXPECT_EQ(contexto_valido(c), caso.valido) << caso.que;
    }
}

}  // namespace
}  // namespace tirk
