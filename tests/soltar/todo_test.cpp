// The to-do result: its faults in their order, and a request leaves the pending set once.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "tests/soltar/banco_pagina.hpp"

namespace tirk::soltar::prueba {
namespace {

using armazon::Json;

constexpr std::string_view kObjetivoTodo = "tirk_lib::acceso_todo";
// The placeholder takes the same code that the page receives, so the log and the answer can be
// compared from one value.
constexpr std::string_view kRechazado = "to-do: resultado de la web rechazado ({})";
constexpr std::string_view kInesperada = "to-do: resultado de una solicitud que no esperaba";

// Both parameters are Json rather than text, so a case can put a number or a boolean where a
// string belongs. The defaults make a well-formed result.
Json resultado(Json solicitud = kUuid, Json estado = "pasado") {
    return Json{{"solicitud", std::move(solicitud)}, {"estado", std::move(estado)}};
}

class TodoResultado : public BancoPagina {
  protected:
    memoria::Llamado enviar(Json r, std::string_view v = etiqueta::kPrincipal) {
        return invocar(v, "tirk_acceso_todo_resultado", Json{{"resultado", std::move(r)}});
    }
    EstadoTodo& todo() { return app->estado<EstadoTodo>(); }
    // Writes straight into the pending set, without any check of the id. It dereferences the
    // ordinary lock result, so it must run before the lock is poisoned.
    void pendiente(std::string id) { (*todo().solicitudes.bloquear())->insert(std::move(id)); }
};

// Cases with two faults fix the order: an extra key is reported before a bad `solicitud`, and a
// bad `solicitud` before a missing `estado`. Whether the id is pending is asked last, so
// "desconocida" also means that the form was accepted.
TEST_F(TodoResultado, RechazaEnOrdenYNadaPendienteEsDesconocida) {
    // Swapping two neighbours keeps the length and the number of hyphens. Only a check of each
    // hyphen's position can refuse it.
    std::string guion_en_nueve(kUuid);
    std::swap(guion_en_nueve[8], guion_en_nueve[9]);
    std::string sin_guiones;
    for (char c : kUuid)
        if (c != '-') sin_guiones += c;
    // Two hundred characters take 400 bytes here. This length passes and one more letter fails, so
    // the limit counts characters.
    std::string doscientas;
    for (int i = 0; i < 200; ++i) doscientas += "é";
    struct Caso {
        std::string_view que;
        Json valor;
        std::string codigo;
    };
    const Caso casos[] = {
        {"array", Json::array({kUuid, "pasado"}), "forma:resultado"},
        {"texto", Json("pasado"), "forma:resultado"},
        {"nulo", Json(nullptr), "forma:resultado"},
        {"cuarta clave con solicitud mala", con(resultado("x"), "extra", 1), "forma:campos"},
        {"vacío", Json::object(), "solicitud"},
        {"solicitud número", resultado(5), "solicitud"},
        {"solicitud sin guiones", resultado(sin_guiones), "solicitud"},
        {"guion en la posición 9", resultado(guion_en_nueve), "solicitud"},
        {"solicitud mala y sin estado", Json{{"solicitud", "x"}}, "solicitud"},
        {"sin estado", Json{{"solicitud", kUuid}}, "forma:estado"},
        {"estado Error", resultado(kUuid, "Error"), "forma:estado"},
        {"estado ok", resultado(kUuid, "ok"), "forma:estado"},
        {"estado booleano", resultado(kUuid, true), "forma:estado"},
        {"detalle de espacios", con(resultado(), "detalle", "   "), "forma:detalle"},
        {"detalle con salto", con(resultado(), "detalle", "a\nb"), "forma:detalle"},
        {"detalle de 201", con(resultado(), "detalle", doscientas + "e"), "forma:detalle"},
        {"detalle número", con(resultado(), "detalle", 5), "forma:detalle"},
        // Well formed, but nothing asked for them.
        {"bien formado", resultado(), "desconocida"},
        {"en mayúsculas", resultado(mayusculas(kUuid), "error"), "desconocida"},
        {"detalle nulo", con(resultado(), "detalle", nullptr), "desconocida"},
        {"detalle de 200", con(resultado(), "detalle", doscientas), "desconocida"},
    };
    for (const auto& c : casos) {
        // Cleared for each case so that the comparison below proves exactly one warning per
        // refusal.
        registros->limpiar();
        EXPECT_EQ(error_de(enviar(c.valor)), c.codigo) << c.que;
        // An id nobody waits for has a fixed line of its own; the other refusals put their code
        // into the shared text.
        const std::string esperado = c.codigo == "desconocida"
                                         ? std::string(kInesperada)
                                         : fmt::format(fmt::runtime(kRechazado), c.codigo);
        EXPECT_EQ(avisos_de(kObjetivoTodo), std::vector<std::string>{esperado}) << c.que;
    }
}

TEST_F(TodoResultado, UnaSolicitudPendienteSeContestaUnaVez) {
    pendiente(std::string(kUuid));
    pendiente("otra");

    // The id must come as it was asked: upper-case digits do not match.
    EXPECT_EQ(error_de(enviar(resultado(mayusculas(kUuid)))), "desconocida");
    EXPECT_EQ(todo().solicitudes.bloquear_aun_envenenado()->size(), 2U);

    // An "error" result answers the request just as "pasado" would. Spaces around the detail are
    // accepted, though a detail made only of spaces is not.
    auto r = enviar(con(resultado(kUuid, "error"), "detalle", " sin red "));
    ASSERT_TRUE(r.exito()) << error_de(r);
    EXPECT_EQ(r.valor(), Json(nullptr));
    // Only the answered id leaves the set; other requests go on waiting.
    EXPECT_EQ(*todo().solicitudes.bloquear_aun_envenenado(), std::set<std::string>{"otra"});

    registros->limpiar();
    // The same id again is refused, because the first answer used it up.
    EXPECT_EQ(error_de(enviar(resultado())), "desconocida");
    EXPECT_EQ(avisos_de(kObjetivoTodo), std::vector<std::string>{std::string(kInesperada)});
}

TEST_F(TodoResultado, SoloLaPrincipalSinAvisoYConElCerrojoEnvenenadoDesconocida) {
    pendiente(std::string(kUuid));
    // The refusal by window neither logs a warning nor uses up the request, so the main window
    // could still answer it.
    EXPECT_EQ(error_de(enviar(resultado(), etiqueta::kPanel)), "no_es_la_principal");
    EXPECT_TRUE(error_de(invocar(etiqueta::kPanel, "tirk_acceso_todo_resultado", Json::object()))
                    .starts_with("invalid args `resultado`"));
    EXPECT_TRUE(avisos_de(kObjetivoTodo).empty());
    EXPECT_EQ(todo().solicitudes.bloquear_aun_envenenado()->size(), 1U);

    // The id is still in the set, but a poisoned lock counts as not finding it: the page gets
    // "desconocida" and the usual warning is logged.
    todo().solicitudes.envenenar_para_prueba();
    EXPECT_EQ(error_de(enviar(resultado())), "desconocida");
    EXPECT_EQ(avisos_de(kObjetivoTodo), std::vector<std::string>{std::string(kInesperada)});
}

}  // namespace
}  // namespace tirk::soltar::prueba
