/*
 * Checks tables that map JSON to C++ structs: a Registro lists named fields with pointers to
 * members, reads a text into a struct or returns one error message, and writes a struct back as an
 * object or an array. The reading tests build registries from the same field list with different
 * options and compare the value or the exact message through comparar. Nested records,
 * enumerations and tolerant readers plug into single fields. The writing tests reuse those tables,
 * pin the exact output and feed it back to the reader.
 */
#include "comun/esquema.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "comun/fallo.hpp"

namespace tirk::json {
namespace {

enum class Color { rojo, verde };

struct Punto {
    std::int32_t x = 0;
    std::optional<std::int32_t> y;
    friend bool operator==(const Punto&, const Punto&) = default;
};

// The default values are part of the tests: an optional field absent from the text keeps the value
// set here, such as the pair {"p", 1} or activa = true. Equality compares every member, so a
// reader that touches one too many is noticed.
struct Ficha {
    std::string nombre;
    std::uint8_t nivel = 0;
    std::optional<std::string> nota;
    Color color = Color::rojo;
    Punto punto;
    std::vector<Punto> puntos;
    std::pair<std::string, std::uint64_t> par{"p", 1};
    std::map<std::string, bool> marcas;
    bool activa = true;
    friend bool operator==(const Ficha&, const Ficha&) = default;
};

const Enumeracion<Color> kColor{"Color", {{"rojo", Color::rojo}, {"verde", Color::verde}}};
const Enumeracion<Color> kColorOMapa{
    "Color", {{"rojo", Color::rojo}, {"verde", Color::verde}}, /*admite_mapa=*/true};

// Rejects unknown keys by its own options, whatever the record around it does: with a lenient
// Ficha, {"x":1,"z":2} inside `puntos` still fails with unknown field `z`.
const Registro<Punto> kPunto{"Punto",
                             {{"x", &Punto::x}, {"y", &Punto::y, Presencia::opcional}},
                             {.desconocidas = Desconocidas::se_rechazan}};

// The order here is a contract. It gives each field its place in the array form, the order of keys
// when writing and the order of names in the unknown-field message. The first three fields state
// no Presencia and are required, so ["a",1,null] is the shortest array the default options accept;
// moving an optional field ahead of them would break that.
std::vector<Campo<Ficha>> campos_ficha(const Enumeracion<Color>& color) {
    return {
        {"nombre", &Ficha::nombre},
        {"nivel", &Ficha::nivel},
        {"nota", &Ficha::nota},  // required, and may be null
        {"color", &Ficha::color, color, Presencia::opcional},
        {"punto", &Ficha::punto, kPunto, Presencia::opcional},
        {"puntos", &Ficha::puntos, kPunto, Presencia::opcional},
        {"par", &Ficha::par, Presencia::opcional},
        {"marcas", &Ficha::marcas, Presencia::opcional},
        {"activa", &Ficha::activa, Presencia::opcional},
    };
}

Registro<Ficha> ficha(Opciones opciones, const Enumeracion<Color>& color = kColor) {
    return Registro<Ficha>("Ficha", campos_ficha(color), opciones);
}

// Sets nombre and nivel to the values in ["a",1,null] and then applies the change, which may
// overwrite them. nota stays nullopt, the result of reading null, so an empty change gives the
// struct expected from the minimal text.
Ficha con(auto cambio) {
    Ficha f;
    f.nombre = "a";
    f.nivel = 1;
    cambio(f);
    return f;
}

// An ASSERT that fails here leaves only this helper, so the caller's loop goes on to its next
// case. It also stops before `*leido` or `leido.error()` is used on the wrong alternative.
// Messages are compared whole, so a change of wording fails a case.
template <class T>
void comparar(const std::expected<T, std::string>& leido,
              const std::expected<T, std::string>& esperado) {
    if (esperado) {
        ASSERT_TRUE(leido) << leido.error();
        EXPECT_TRUE(*leido == *esperado);
    } else {
        ASSERT_FALSE(leido);
        EXPECT_EQ(leido.error(), esperado.error());
    }
}

TEST(Esquema, LeeElRegistroONombraElPrimerFallo) {
    // With no option set, unknown keys are ignored, repeated ones are refused, and an array may
    // stop after the required fields. The duplicate message gives the place where the second key
    // ends: in {"nombre":"a","nivel":1,"nivel":2 the closing quote of the second `nivel` is column
    // 31.
    const auto base = ficha({});
    const auto rechaza = ficha({.desconocidas = Desconocidas::se_rechazan});
    // The last value replaces the earlier one and is not merged with it: `punto` given as {"x":1}
    // and then {"y":2} is read from {"y":2} alone and fails for lack of x.
    const auto ultima = ficha({.repetidas = Repetidas::gana_la_ultima});
    // Faults are looked for in table order, not key order. For {"nombre":1,"nivel":-1,"nota":null}
    // the default names the fault in nivel, which sorts before nombre, while this one names the
    // fault in nombre. For {"nivel":-1,"nota":null} the default reports the -1, and this one the
    // missing nombre.
    const auto por_campos = ficha({.orden = Orden::campos});
    const auto pide_menos = ficha({.de_mas = DeMas::pide_menos});
    // The map form needs exactly one key with null as its value: {"verde":1} and
    // {"verde":null,"rojo":null} are refused. Plain text still works.
    const auto con_mapa = ficha({}, kColorOMapa);
    // Applies to the array form alone. ["a",1,null] is refused for having 3 elements instead of 9,
    // yet the object with just those three keys is read and its other fields keep their defaults.
    const auto completo = ficha({.arreglo = Arreglo::completo});
    const auto solo_objeto = ficha({.arreglo = Arreglo::se_rechaza});
    const Ficha minima = con([](Ficha&) {});
    struct Caso {
        const char* que;
        const Registro<Ficha>& registro;
        std::string texto;
        std::expected<Ficha, std::string> esperado;
    };
    const Caso casos[] = {
        // Object and array forms.
        {"objeto mínimo", base, R"({"nombre":"a","nivel":1,"nota":null})", minima},
        {"objeto completo", base,
         R"({"nombre":"a","nivel":255,"nota":"n","color":"verde","punto":{"x":-3,"y":null},
             "puntos":[[1,2],{"x":3}],"par":["q",18446744073709551615],
             "marcas":{"m":true},"activa":false})",
         con([](Ficha& f) {
             // The top of the u8 range; 256 and -1 are refused further down, and so is 1.0,
             // because a number written with a fraction is not taken for an integer even when it
             // is whole.
             f.nivel = 255;
             f.nota = "n";
             f.color = Color::verde;
             f.punto = {-3, std::nullopt};
             f.puntos = {{1, 2}, {3, std::nullopt}};
             // The largest uint64. A double can't hold it exactly, so a reader that went through
             // floating point would miss this value.
             f.par = {"q", 18446744073709551615ULL};
             f.marcas = {{"m", true}};
             f.activa = false;
         })},
        {"array con los requeridos", base, R"(["a",1,null])", minima},
        {"array con uno más", base, R"(["a",1,"n","verde"])", con([](Ficha& f) {
             f.nota = "n";
             f.color = Color::verde;
         })},
        {"array corto", base, R"(["a",1])",
         std::unexpected("invalid length 2, expected struct Ficha with 9 elements")},
        {"array largo", base, R"(["a",1,null,"rojo",[0],[],["p",1],{},true,0])",
         std::unexpected("invalid length 10, expected struct Ficha with 9 elements")},
        {"array largo, pide menos", pide_menos, R"(["a",1,null,"rojo",[0],[],["p",1],{},true,0])",
         std::unexpected("invalid length 10, expected fewer elements in array")},
        {"array con los requeridos, completo pedido", completo, R"(["a",1,null])",
         std::unexpected("invalid length 3, expected struct Ficha with 9 elements")},
        {"array entero, completo pedido", completo,
         R"(["a",1,null,"rojo",{"x":0},[],["p",1],{},true])", minima},
        {"objeto sin opcionales, completo pedido", completo,
         R"({"nombre":"a","nivel":1,"nota":null})", minima},
        {"array, sin arreglo", solo_objeto, R"(["a",1,null])",
         std::unexpected("invalid type: sequence, expected struct Ficha")},
        {"objeto, sin arreglo", solo_objeto, R"({"nombre":"a","nivel":1,"nota":null})", minima},
        {"ni objeto ni array", base, R"("a")",
         std::unexpected("invalid type: string \"a\", expected struct Ficha")},
        // Missing, null, types and widths.
        {"falta un requerido", base, R"({"nombre":"a","nota":null})",
         std::unexpected("missing field `nivel`")},
        {"falta el que admite nulo", base, R"({"nombre":"a","nivel":1})",
         std::unexpected("missing field `nota`")},
        {"nulo en un requerido", base, R"({"nombre":null,"nivel":1,"nota":null})",
         std::unexpected("invalid type: null, expected a string")},
        {"nulo en un opcional que no lo admite", base,
         R"({"nombre":"a","nivel":1,"nota":null,"activa":null})",
         std::unexpected("invalid type: null, expected a boolean")},
        {"u8 desbordado", base, R"({"nombre":"a","nivel":256,"nota":null})",
         std::unexpected("invalid value: integer `256`, expected u8")},
        {"u8 negativo", base, R"({"nombre":"a","nivel":-1,"nota":null})",
         std::unexpected("invalid value: integer `-1`, expected u8")},
        {"u8 con fracción", base, R"({"nombre":"a","nivel":1.0,"nota":null})",
         std::unexpected("invalid type: floating point `1.0`, expected u8")},
        {"i32 anidado desbordado", base,
         R"({"nombre":"a","nivel":1,"nota":null,"punto":{"x":2147483648}})",
         std::unexpected("invalid value: integer `2147483648`, expected i32")},
        {"lista que no es lista", base, R"({"nombre":"a","nivel":1,"nota":null,"puntos":{}})",
         std::unexpected("invalid type: map, expected a sequence")},
        {"par de tres", base, R"({"nombre":"a","nivel":1,"nota":null,"par":["a",1,2]})",
         std::unexpected("invalid length 3, expected a tuple of size 2")},
        {"mapa que no es mapa", base, R"({"nombre":"a","nivel":1,"nota":null,"marcas":[]})",
         std::unexpected("invalid type: sequence, expected a map")},
        {"registro anidado nulo", base, R"({"nombre":"a","nivel":1,"nota":null,"punto":null})",
         std::unexpected("invalid type: null, expected struct Punto")},
        // Unknown and repeated keys.
        {"desconocida ignorada", base, R"({"nombre":"a","nivel":1,"nota":null,"otra":[]})", minima},
        {"desconocida rechazada", rechaza, R"({"nombre":"a","nivel":1,"nota":null,"otra":[]})",
         std::unexpected("unknown field `otra`, expected one of `nombre`, `nivel`, `nota`, "
                         "`color`, `punto`, `puntos`, `par`, `marcas`, `activa`")},
        {"desconocida rechazada anidada", base,
         R"({"nombre":"a","nivel":1,"nota":null,"puntos":[{"x":1,"z":2}]})",
         std::unexpected("unknown field `z`, expected one of `x`, `y`")},
        {"repetida rechazada", base, R"({"nombre":"a","nivel":1,"nivel":2,"nota":null})",
         std::unexpected("duplicate field `nivel` at line 1 column 31")},
        {"repetida, gana la última", ultima,
         R"({"nombre":"a","nivel":7,"nivel":1,"nota":null,"punto":{"x":1},"punto":{"y":2}})",
         std::unexpected("missing field `x`")},
        {"repetida, gana la última y vale", ultima,
         R"({"nombre":"a","nivel":7,"nivel":1,"nota":null})", minima},
        // Enumerations.
        {"variante desconocida", base, R"({"nombre":"a","nivel":1,"nota":null,"color":"azul"})",
         std::unexpected("unknown variant `azul`, expected one of `rojo`, `verde`")},
        {"variante como mapa, no admitida", base,
         R"({"nombre":"a","nivel":1,"nota":null,"color":{"verde":null}})",
         std::unexpected("invalid type: map, expected enum Color")},
        {"variante como mapa", con_mapa,
         R"({"nombre":"a","nivel":1,"nota":null,"color":{"verde":null}})",
         con([](Ficha& f) { f.color = Color::verde; })},
        {"variante como texto, con mapa admitido", con_mapa,
         R"({"nombre":"a","nivel":1,"nota":null,"color":"verde"})",
         con([](Ficha& f) { f.color = Color::verde; })},
        {"variante como mapa con valor", con_mapa,
         R"({"nombre":"a","nivel":1,"nota":null,"color":{"verde":1}})",
         std::unexpected("invalid type: integer `1`, expected unit variant")},
        {"variante como mapa de dos", con_mapa,
         R"({"nombre":"a","nivel":1,"nota":null,"color":{"verde":null,"rojo":null}})",
         std::unexpected("invalid value: map, expected map with a single key")},
        {"variante como mapa desconocida", con_mapa,
         R"({"nombre":"a","nivel":1,"nota":null,"color":{"azul":null}})",
         std::unexpected("unknown variant `azul`, expected one of `rojo`, `verde`")},
        {"variante de otro tipo", con_mapa, R"({"nombre":"a","nivel":1,"nota":null,"color":3})",
         std::unexpected("invalid type: integer `3`, expected enum Color")},
        // Several faults: which one is named.
        {"claves: la primera clave en orden", base, R"({"nombre":1,"nivel":-1,"nota":null})",
         std::unexpected("invalid value: integer `-1`, expected u8")},
        {"claves: el tipo antes que la ausencia", base, R"({"nivel":-1,"nota":null})",
         std::unexpected("invalid value: integer `-1`, expected u8")},
        {"campos: el primer campo en orden", por_campos, R"({"nombre":1,"nivel":-1,"nota":null})",
         std::unexpected("invalid type: integer `1`, expected a string")},
        {"campos: la ausencia antes que el tipo", por_campos, R"({"nivel":-1,"nota":null})",
         std::unexpected("missing field `nombre`")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.que);
        comparar(caso.registro.leer_texto(caso.texto), caso.esperado);
    }
}

// Calls the record directly with a value and a destination. Both members start with values that
// differ from the defaults, so anything left over would show: after {"x":1}, y is nullopt and not
// 6.
TEST(Esquema, UnRegistroAnidadoReemplazaElMiembroEntero) {
    // A nested record starts from its own defaults, not from what the member held.
    Punto punto{5, 6};
    ASSERT_TRUE(kPunto(Valor::object({{"x", 1}}), punto));
    EXPECT_EQ(punto, (Punto{1, std::nullopt}));
    // A refused one leaves the member as it was.
    EXPECT_FALSE(kPunto(Valor::object({{"x", "1"}}), punto));
    // x still holds 1 from the first call: the text "1" is not taken for a number, and the failed
    // read stored nothing, not even a reset to defaults.
    EXPECT_EQ(punto, (Punto{1, std::nullopt}));
}

struct Fila {
    std::optional<std::string> id;
    std::uint32_t ancho = 7;
    std::vector<std::int32_t> numeros;
    friend bool operator==(const Fila&, const Fila&) = default;
};

struct Tabla {
    std::vector<Fila> filas;
    // nullopt marks an entry whose value could not be read: the key stays, unlike in `filas`,
    // where a bad element disappears.
    std::map<std::string, std::optional<Fila>> por_nombre;
    friend bool operator==(const Tabla&, const Tabla&) = default;
};

TEST(Esquema, LoToleradoPasaPorAltoLoQueNoSeLee) {
    constexpr auto kOpcional = Presencia::opcional;
    // Tolerance is set per field. A wrong type in id or numeros is passed over, {"id":3} giving
    // nullopt, while ancho is strict and -1 makes the whole row fail. With every field optional,
    // refusing arrays matters: [] could otherwise pass for an empty row.
    const Registro<Fila> fila{"Fila",
                              {{"id", &Fila::id, Tolerante<PorTipo>{}, kOpcional},
                               {"ancho", &Fila::ancho, kOpcional},
                               {"numeros", &Fila::numeros, Tolerante<PorTipo>{}, kOpcional}},
                              {.arreglo = Arreglo::se_rechaza}};
    // Tolerance sits in two places. Around the rows of `filas` it drops bad rows and even a value
    // that is no list. Inside PorClave it covers the values of the map alone, so `por_nombre`
    // given as [] is still an error.
    const Registro<Tabla> tabla{
        "Tabla",
        {{"filas", &Tabla::filas, Tolerante<Registro<Fila>>{fila}, kOpcional},
         {"por_nombre", &Tabla::por_nombre, PorClave<Tolerante<Registro<Fila>>>{{fila}},
          kOpcional}}};
    struct Caso {
        const char* que;
        std::string texto;
        std::expected<Tabla, std::string> esperado;
    };
    // In the mixed list, six elements leave three rows: [] and 7 are no objects, and ancho -1 is
    // out of range. The row with id 3 and numeros [1,"x",2] survives as nullopt and {1,2}; numeros
    // given as 5 leaves an all-default row.
    const Caso casos[] = {
        {"nada", R"({})", Tabla{}},
        {"filas que no son lista", R"({"filas":{"id":"a"}})", Tabla{}},
        {"filas buenas y malas",
         R"({"filas":[{"id":"a"},[],7,{"ancho":-1},{"id":3,"numeros":[1,"x",2]},{"numeros":5}]})",
         Tabla{{Fila{"a", 7, {}}, Fila{std::nullopt, 7, {1, 2}}, Fila{}}, {}}},
        {"un id nulo", R"({"filas":[{"id":null,"ancho":1}]})",
         Tabla{{Fila{std::nullopt, 1, {}}}, {}}},
        {"mapa con entradas malas", R"({"por_nombre":{"a":{"id":"x"},"b":[],"c":{"ancho":"1"}}})",
         Tabla{{}, {{"a", Fila{"x", 7, {}}}, {"b", std::nullopt}, {"c", std::nullopt}}}},
        // Only what is tolerated is passed over.
        {"mapa que no es mapa", R"({"por_nombre":[]})",
         std::unexpected("invalid type: sequence, expected a map")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.que);
        comparar(tabla.leer_texto(caso.texto), caso.esperado);
    }
}

// ---- Writing ------------------------------------------------------------------------------

Ficha ficha_completa() {
    // Together with the name from con, each field holds a value other than its default, so one
    // that is lost on the way changes the result. marcas gets z before m, but std::map keeps its
    // keys sorted, so m is written first.
    return con([](Ficha& f) {
        f.nivel = 255;
        f.nota = "n";
        f.color = Color::verde;
        f.punto = {-3, 4};
        f.puntos = {{1, std::nullopt}, {2, 3}};
        f.par = {"q", 18446744073709551615ULL};
        f.marcas = {{"z", true}, {"m", false}};
        f.activa = false;
    });
}

TEST(Esquema, LoEscritoSeLeeIgual) {
    const auto base = ficha({});
    const auto rechaza = ficha({.desconocidas = Desconocidas::se_rechazan}, kColorOMapa);
    // Demands all nine elements, so the array writer may not leave a field out.
    const auto completo = ficha({.arreglo = Arreglo::completo});
    struct Caso {
        const char* que;
        const Registro<Ficha>& registro;
        Ficha ficha;
    };
    const Caso casos[] = {
        {"mínima", base, con([](Ficha&) {})},
        {"completa", base, ficha_completa()},
        {"completa, estricta y con mapa", rechaza, ficha_completa()},
        {"completa, arreglo completo", completo, ficha_completa()},
        {"textos no ASCII y números extremos", base, con([](Ficha& f) {
             f.nombre = "ñ\"\n\u00e9";
             f.nota = "";
             // The smallest int32 is a subtraction because 2147483648, without its sign, doesn't
             // fit an int.
             f.punto = {-2147483647 - 1, 2147483647};
             f.par = {"", 0};
         })},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.que);
        for (const auto& escrito :
             {caso.registro.escribir(caso.ficha), caso.registro.escribir_arreglo(caso.ficha)}) {
            const auto texto = escribir(escrito);
            SCOPED_TRACE(texto);
            const auto leido = caso.registro.leer_texto(texto);
            ASSERT_TRUE(leido) << leido.error();
            EXPECT_TRUE(*leido == caso.ficha);
        }
    }
}

TEST(Esquema, EscribeEnElOrdenDeLaTablaConNulosYVariantesPorNombre) {
    const auto base = ficha({});
    EXPECT_EQ(escribir(base.escribir(con([](Ficha&) {}))),
              R"({"nombre":"a","nivel":1,"nota":null,"color":"rojo","punto":{"x":0,"y":null},)"
              R"("puntos":[],"par":["p",1],"marcas":{},"activa":true})");
    EXPECT_EQ(escribir(base.escribir(ficha_completa())),
              R"({"nombre":"a","nivel":255,"nota":"n","color":"verde","punto":{"x":-3,"y":4},)"
              R"("puntos":[{"x":1,"y":null},{"x":2,"y":3}],"par":["q",18446744073709551615],)"
              R"("marcas":{"m":false,"z":true},"activa":false})");
    // Only the outer record turns into an array; the points inside stay objects with their keys.
    EXPECT_EQ(escribir(base.escribir_arreglo(ficha_completa())),
              R"(["a",255,"n","verde",{"x":-3,"y":4},[{"x":1,"y":null},{"x":2,"y":3}],)"
              R"(["q",18446744073709551615],{"m":false,"z":true},false])");
}

struct Aviso {
    std::optional<std::string> texto;
    std::optional<std::int32_t> cuenta;
    std::optional<Color> color;
    friend bool operator==(const Aviso&, const Aviso&) = default;
};

TEST(Esquema, UnCampoOmitibleVacioNoSeEscribeYUnOpcionalVacioEsNulo) {
    // texto and color disappear from the object when empty, while cuenta becomes null. In the
    // array form an omitted element would shift the ones after it, so an empty Aviso is
    // [null,null,null] there.
    const Registro<Aviso> registro{"Aviso",
                                   {{"texto", &Aviso::texto, Presencia::omitible},
                                    {"cuenta", &Aviso::cuenta, Presencia::opcional},
                                    {"color", &Aviso::color, kColor, Presencia::omitible}}};
    struct Caso {
        const char* que;
        Aviso aviso;
        std::string objeto;
        std::string arreglo;
    };
    const Caso casos[] = {
        {"vacío", {}, R"({"cuenta":null})", "[null,null,null]"},
        {"lleno",
         {"t", 2, Color::verde},
         R"({"texto":"t","cuenta":2,"color":"verde"})",
         R"(["t",2,"verde"])"},
        {"texto vacío no es ausente",
         {"", std::nullopt, std::nullopt},
         R"({"texto":"","cuenta":null})",
         R"(["",null,null])"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.que);
        EXPECT_EQ(escribir(registro.escribir(caso.aviso)), caso.objeto);
        EXPECT_EQ(escribir(registro.escribir_arreglo(caso.aviso)), caso.arreglo);
        // A missing key and a null must both read as nullopt for the two texts to give the same
        // Aviso.
        for (const auto* texto : {&caso.objeto, &caso.arreglo}) {
            const auto leido = registro.leer_texto(*texto);
            ASSERT_TRUE(leido) << leido.error();
            EXPECT_EQ(*leido, caso.aviso);
        }
    }
}

TEST(Esquema, UnaEnumeracionNombraCadaVarianteComoLaLee) {
    // Accepting maps affects reading alone: both tables write a variant as its plain name, which
    // either can read.
    for (const auto* enumeracion : {&kColor, &kColorOMapa}) {
        for (const Color color : {Color::rojo, Color::verde}) {
            const auto escrito = enumeracion->escribir(color);
            EXPECT_EQ(escrito, enumeracion->nombre(color));
            EXPECT_EQ(enumeracion->leer(Valor(escrito)), color);
        }
    }
    // Leaves verde without a name. No input text is involved in writing such a value, and it
    // raises a fatal error instead of returning a message.
    const Enumeracion<Color> sin_verde{"Color", {{"rojo", Color::rojo}}};
    try {
        (void)sin_verde.nombre(Color::verde);
        FAIL() << "sin fallo fatal";
    } catch (const DesenrolleFatal& f) {
        EXPECT_EQ(f.mensaje(), "a value of enum Color has no name");
    }
}

TEST(Esquema, EscribirUnCampoQueSoloSeLeeEsUnFalloFatal) {
    struct ConPunto {
        Punto punto;
    };
    // A plain callable can read a value into the member but offers no way to write it, unlike a
    // Registro or an Enumeracion.
    const auto leer_punto = [](const Valor& valor, Punto& destino) {
        return kPunto(valor, destino);
    };
    // Building the table and reading through it work; the missing writer matters only when
    // escribir reaches the field.
    const Registro<ConPunto> registro{"ConPunto", {{"punto", &ConPunto::punto, leer_punto}}};
    ASSERT_TRUE(registro.leer_texto(R"({"punto":{"x":1}})"));
    try {
        (void)registro.escribir(ConPunto{});
        FAIL() << "sin fallo fatal";
    } catch (const DesenrolleFatal& f) {
        EXPECT_EQ(f.mensaje(), "struct ConPunto cannot write its field `punto`");
    }
}

}  // namespace
}  // namespace tirk::json
