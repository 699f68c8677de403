/*
 * Checks the reader that turns the payload of a call into a typed struct by means of a table of
 * keys and members. `con` derives a payload from the valid one, `Llamada` wraps it in an
 * invocation and catches the answer, and `kArgs` reads it. A failed read returns nothing and has
 * already answered the call with the refusal; a successful one returns the struct and leaves the
 * call unanswered. The expected refusals are compared as whole texts.
 */
#include "comandos/argumentos.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tirk {
namespace {

using armazon::Json;

// The member's type decides whether its key may be missing: the `std::optional` ones may, the
// others may not. The default of `visible` does not make it optional, as the row without that key
// shows.
struct Args {
    std::string accion;
    std::optional<std::string> org;
    bool visible = false;
    std::optional<std::uint64_t> total;
    Json mensaje;
    std::optional<Json> extra;
    std::vector<std::string> ids;
};

// The order of the rows is the order of checking, and the tests depend on it to know which key is
// refused first.
const Argumentos<Args> kArgs{
    {"accion", &Args::accion}, {"org", &Args::org},         {"visible", &Args::visible},
    {"total", &Args::total},   {"mensaje", &Args::mensaje}, {"extra", &Args::extra},
    {"ids", &Args::ids},
};

// The call's answer, once the reader has run: none while it is unanswered.
struct Llamada {
    // Declared before `inv`, so it is destroyed after the invocation whose responder writes to it.
    std::optional<armazon::Respuesta> respuesta;
    armazon::Invocacion inv;

    // The responder captures `this`, so a `Llamada` must stay where it was built; a copy or a move
    // would leave the answer going to the old object.
    explicit Llamada(armazon::Carga carga)
        : inv("tirk_prueba", std::move(carga), "principal", "principal", "tirk://localhost/",
              armazon::Respondedor([this](armazon::Respuesta r) { respuesta = std::move(r); })) {}

    // Both an unanswered call and a successful answer give nullopt; a test that must tell them
    // apart looks at `respuesta`.
    [[nodiscard]] std::optional<std::string> rechazo() const {
        if (!respuesta) return std::nullopt;
        const auto* e = std::get_if<armazon::ErrorRespuesta>(&*respuesta);
        return e != nullptr ? std::optional<std::string>(e->texto) : std::nullopt;
    }
};

std::string invalido(std::string_view clave, std::string_view razon) {
    return "invalid args `" + std::string(clave) +
           "` for command `tirk_prueba`: " + std::string(razon);
}
// For "ids" this gives: invalid args `ids` for command `tirk_prueba`: command tirk_prueba missing
// required key ids.
std::string falta(std::string_view clave) {
    return invalido(clave, "command tirk_prueba missing required key " + std::string(clave));
}

// Holds just the four required keys, so the optional ones are absent unless a test adds them.
Json valida() {
    return Json{{"accion", "abrir"},
                {"visible", true},
                {"mensaje", {{"tipo", "hola"}}},
                {"ids", {"a", "b"}}};
}
Json con(std::initializer_list<std::pair<std::string, Json>> cambios,
         std::initializer_list<std::string> sin = {}) {
    Json j = valida();
    // Changes go in before removals, so a key named in both lists ends up absent.
    for (const auto& [clave, valor] : cambios) j[clave] = valor;
    for (const auto& clave : sin) j.erase(clave);
    return j;
}

TEST(Argumentos, LaPrimeraClaveQueFallaEnElOrdenDeLaTablaResponde) {
    struct Caso {
        const char* nombre;
        Json carga;
        std::string esperado;
    };
    // A negative `total` has an acceptable type but is out of range, hence "invalid value" and not
    // "invalid type". In the last but one row `org` has a wrong type, yet the missing `accion`
    // answers because it stands earlier in the table. An array has no keys, so it fails as if the
    // first were missing.
    const Caso casos[] = {
        {"falta la primera", con({}, {"accion"}), falta("accion")},
        {"falta una del medio", con({}, {"visible"}), falta("visible")},
        {"falta la ultima", con({}, {"ids"}), falta("ids")},
        {"un valor requerido no toma null", con({{"accion", nullptr}}),
         invalido("accion", "invalid type: null, expected a string")},
        {"tipo equivocado", con({{"visible", "si"}}),
         invalido("visible", "invalid type: string \"si\", expected a boolean")},
        {"tipo equivocado en un opcional", con({{"total", -1}}),
         invalido("total", "invalid value: integer `-1`, expected u64")},
        {"un elemento de la lista", con({{"ids", {"a", 1}}}),
         invalido("ids", "invalid type: integer `1`, expected a string")},
        // The table's order, not the document's: "visible" is refused before the keys after
        // it even when they come first in the call.
        {"dos fallos", con({{"ids", 3}, {"visible", 1}}),
         invalido("visible", "invalid type: integer `1`, expected a boolean")},
        {"dos fallos, uno ausente", con({{"org", 7}}, {"accion"}), falta("accion")},
        {"no es un objeto", Json::array({1, 2}), falta("accion")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Llamada llamada{armazon::Carga(c.carga)};
        EXPECT_FALSE(kArgs.leer(llamada.inv));
        EXPECT_EQ(llamada.rechazo(), c.esperado);
    }
}

TEST(Argumentos, NullEsNingunoEnUnOpcionalYUnValorEnUnJsonRequerido) {
    // `extra` and `mensaje` both hold JSON and both get null: the optional one becomes none, the
    // required one keeps null as its value. The unknown key is ignored.
    Llamada llamada{armazon::Carga(con(
        {{"org", nullptr}, {"extra", nullptr}, {"mensaje", nullptr}, {"desconocida", {1, 2}}}))};
    const auto args = kArgs.leer(llamada.inv);
    ASSERT_TRUE(args);
    EXPECT_FALSE(llamada.respuesta) << "a read that passes leaves the answer to the body";
    EXPECT_EQ(args->accion, "abrir");
    EXPECT_EQ(args->org, std::nullopt);
    EXPECT_TRUE(args->visible);
    EXPECT_EQ(args->total, std::nullopt);
    EXPECT_TRUE(args->mensaje.is_null());
    EXPECT_EQ(args->extra, std::nullopt);
    EXPECT_EQ(args->ids, (std::vector<std::string>{"a", "b"}));

    Llamada llena{armazon::Carga(con({{"org", "acme"}, {"total", 12}, {"extra", false}}))};
    const auto otros = kArgs.leer(llena.inv);
    ASSERT_TRUE(otros);
    EXPECT_EQ(otros->org, "acme");
    EXPECT_EQ(otros->total, 12U);
    // False is a value like another for an optional JSON; it must not be confused with absence.
    EXPECT_EQ(otros->extra, Json(false));
    EXPECT_EQ(otros->mensaje, (Json{{"tipo", "hola"}}));
}

TEST(Argumentos, UnCuerpoDeBytesSeRechazaEnLaPrimeraClave) {
    // Bytes have no keys to look up, so the refusal falls on the table's first key, with a text of
    // its own.
    Llamada llamada{armazon::Carga(armazon::CuerpoCrudo{{1, 2, 3}})};
    EXPECT_FALSE(kArgs.leer(llamada.inv));
    EXPECT_EQ(llamada.rechazo(),
              invalido("accion",
                       "command tirk_prueba expected a value for key accion but the IPC call "
                       "used a bytes payload"));
}

TEST(Argumentos, LaVentanaSeCompruebaAntesQueLosArgumentos) {
    // Outside the shell the call has no window, and bad arguments are not reached.
    Llamada llamada{armazon::Carga(Json::object())};
    // An empty object would also fail for lack of `accion`; getting the window's message instead
    // shows which check ran first.
    EXPECT_FALSE(kArgs.leer_tras_ventana(llamada.inv));
    EXPECT_EQ(llamada.rechazo(), "current webview is not a WebviewWindow");
}

}  // namespace
}  // namespace tirk
