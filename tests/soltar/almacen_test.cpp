/*
 * Checks the store of dropped batches in three steps: reading its JSON document, writing it, and
 * saving it to soltados.json through an application. The reading tests take a known good document,
 * alter one thing and look at which tokens come back. The writing test pins the exact text and
 * feeds it back through the reader. The saving tests put an EstadoSoltar in the application first,
 * since guardar_soltados takes the batches from that shared state and reports a failed write in
 * the log.
 */
#include "soltar/almacen.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "comun/json.hpp"
#include "soltar/estado_soltar.hpp"
#include "tests/comandos/banco.hpp"

namespace tirk::soltar {
namespace {

using json::Valor;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// Leaves out the optional keys, such as ruta, voz and pantalla, so a good document built on it
// also shows that they may be absent.
Valor elemento_base() {
    return {{"tipo", "archivo"},
            {"nombre", "a.txt"},
            {"tamano", 3},
            {"mime", "text/plain"},
            {"modificado", 5}};
}

Valor lote_base() {
    return {{"destino", "d"}, {"sobre", "barra"},
            {"omitidos", 0},  {"elementos", Valor::array({elemento_base()})},
            {"creado_ms", 1}, {"ultimo_ms", 2}};
}

std::string documento(const Valor& lote, std::string_view token = kToken) {
    Valor lotes = Valor::object();
    lotes[std::string(token)] = lote;
    return json::escribir(Valor{{"lotes", lotes}, {"v", 1}});
}

// The raw text of a document with one batch, for what a Valor cannot hold.
std::string documento_texto(std::string_view lote) {
    // Joining text keeps what a parsed value would lose: a key given twice would collapse into one
    // entry, and a spelling such as 1e3 may not survive being written out again.
    return R"({"lotes":{")" + std::string(kToken) + R"(":)" + std::string(lote) + R"(},"v":1})";
}

TEST(LeerSoltados, DocumentoQueNoSirveNoDaLotes) {
    const std::string bueno = documento(lote_base());
    // Proves that the starting document is readable, so the variants made from it fail because of
    // what was added to them.
    ASSERT_EQ(leer_documento_soltados(bueno).size(), 1U);
    const std::string casos[] = {
        "",
        "  \n\t ",
        "\xEF\xBB\xBF" + bueno,
        bueno + " {}",
        R"({"lotes":{},"v":2})",
        R"({"lotes":{},"v":1.0})",
        R"({"lotes":{},"v":"1"})",
        R"({"lotes":{}})",
        R"({"lotes":[],"v":1})",
        R"({"v":1})",
        R"([1])",
        "{\"lotes\":{\"" + std::string(kToken) + "\":{\"destino\":\"\xFF\"}},\"v\":1}",
    };
    for (const auto& texto : casos) {
        EXPECT_TRUE(leer_documento_soltados(texto).empty()) << texto;
    }
    EXPECT_TRUE(leer_documento_soltados(R"({"lotes":{},"v":1,"otro":3})").empty());
}

// A key needs 32 hexadecimal digits in either case: 31 or 33 of them, or a g in their place, lose
// the batch. The lookup uses the spelling that was written, so a key in capitals must come back in
// capitals.
TEST(LeerSoltados, NombresDeLote) {
    const std::pair<std::string, bool> casos[] = {
        {std::string(kToken), true},
        {"0123456789ABCDEF0123456789ABCDEF", true},
        {std::string(kToken.substr(1)), false},
        {std::string(kToken) + "0", false},
        {"0123456789abcdeg0123456789abcdef", false},
    };
    for (const auto& [token, leido] : casos) {
        auto lotes = leer_documento_soltados(documento(lote_base(), token));
        EXPECT_EQ(lotes.contains(token), leido) << token;
    }
}

// Alters one batch of two in each case, to show that the reader judges batches separately and how
// strict it is with each kind of value.
TEST(LeerSoltados, UnLoteMaloSeSaltaSolo) {
    struct Caso {
        const char* que;
        std::function<void(Valor&)> cambiar;
        bool leido;
    };
    // The return type is spelled out because the lambda would otherwise return a plain Valor, and
    // the cases would alter a copy of the item.
    auto elemento = [](Valor& l) -> Valor& { return l["elementos"][0]; };
    const Caso casos[] = {
        {"omitidos u32 max", [](Valor& l) { l["omitidos"] = 4294967295U; }, true},
        {"omitidos 2^32", [](Valor& l) { l["omitidos"] = 4294967296U; }, false},
        {"omitidos -1", [](Valor& l) { l["omitidos"] = -1; }, false},
        {"tamano 1.5", [&](Valor& l) { elemento(l)["tamano"] = 1.5; }, false},
        {"creado u64 max", [](Valor& l) { l["creado_ms"] = UINT64_MAX; }, true},
        {"clave ajena en lote", [](Valor& l) { l["x"] = 1; }, true},
        {"clave ajena en elemento", [&](Valor& l) { elemento(l)["x"] = 1; }, true},
        {"clave ajena en voz",
         [&](Valor& l) {
             // An unknown key is tolerated in a batch and in an item, but not inside voz or
             // pantalla, where it costs the whole batch.
             elemento(l)["voz"] = {{"duracion_ms", 1}, {"x", 1}};
         },
         false},
        {"clave ajena en pantalla",
         [&](Valor& l) {
             elemento(l)["pantalla"] = {{"duracion_ms", 1}, {"x", 1}};
         },
         false},
        {"tipo como mapa",
         [&](Valor& l) {
             // A kind may also be written as a map with one key whose value is null. A value of 1
             // or a second key, as in the next two cases, loses the batch.
             elemento(l)["tipo"] = {{"archivo", nullptr}};
         },
         true},
        {"tipo como mapa con 1",
         [&](Valor& l) {
             elemento(l)["tipo"] = {{"archivo", 1}};
         },
         false},
        {"tipo como mapa de dos",
         [&](Valor& l) {
             elemento(l)["tipo"] = {{"archivo", nullptr}, {"voz", nullptr}};
         },
         false},
        {"tipo con mayúscula", [&](Valor& l) { elemento(l)["tipo"] = "Archivo"; }, false},
        {"sobre desconocido", [](Valor& l) { l["sobre"] = "mesa"; }, false},
        {"voz nula", [&](Valor& l) { elemento(l)["voz"] = nullptr; }, true},
        {"ruta nula", [&](Valor& l) { elemento(l)["ruta"] = nullptr; }, true},
        {"nombre nulo", [&](Valor& l) { elemento(l)["nombre"] = nullptr; }, false},
        {"destino ausente", [](Valor& l) { l.erase("destino"); }, false},
        {"sin elementos", [](Valor& l) { l["elementos"] = Valor::array(); }, true},
        {"voz sin datos de voz", [&](Valor& l) { elemento(l)["tipo"] = "voz"; }, true},
        {"lote en array de 8",
         [](Valor& l) {
             // A record may come as an array with one entry per field in a fixed order, here with
             // nulls in the places of carpeta and root_id. The length must match exactly, so 7 and
             // 9 entries are refused.
             l = Valor::array({"d", "barra", nullptr, 0, Valor::array(), nullptr, 1, 2});
         },
         true},
        {"lote en array de 7",
         [](Valor& l) {
             l = Valor::array({"d", "barra", nullptr, 0, Valor::array(), nullptr, 1});
         },
         false},
        {"lote en array de 9",
         [](Valor& l) {
             l = Valor::array({"d", "barra", nullptr, 0, Valor::array(), nullptr, 1, 2, 3});
         },
         false},
        {"elemento en array de 11",
         [&](Valor& l) {
             elemento(l) = Valor::array(
                 {"archivo", "n", 1, "m", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
         },
         true},
        {"elemento en array de 10",
         [&](Valor& l) {
             elemento(l) = Valor::array(
                 {"archivo", "n", 1, "m", 0, nullptr, nullptr, nullptr, nullptr, nullptr});
         },
         false},
        {"voz en array de 2",
         [&](Valor& l) {
             // Voz has three fields, so two entries are too few, although a voz written with keys
             // may leave out transcripcion and idioma.
             elemento(l)["voz"] = Valor::array({1, "t"});
         },
         false},
    };
    for (const auto& c : casos) {
        Valor malo = lote_base();
        c.cambiar(malo);
        // The second batch is good in each case and serves as the control: two batches come back
        // when the altered one is read, one when it is not. With omitidos at 4294967296, one past
        // the largest 32-bit value, only the control remains.
        Valor lotes = {{std::string(kToken), malo},
                       {"ffffffffffffffffffffffffffffffff", lote_base()}};
        auto leidos = leer_documento_soltados(json::escribir(Valor{{"lotes", lotes}, {"v", 1}}));
        EXPECT_EQ(leidos.contains(std::string(kToken)), c.leido) << c.que;
        EXPECT_EQ(leidos.size(), c.leido ? 2U : 1U) << c.que;
    }
}

// When a key is repeated the later value counts, so destino ends as b. An integer must also be
// spelled as one: 1e3 equals 1000, yet it loses the batch.
TEST(LeerSoltados, CuentanLaUltimaClaveYLosNumerosExactos) {
    auto lotes = leer_documento_soltados(
        documento_texto(R"({"destino":"a","destino":"b","sobre":"mas","omitidos":0,"elementos":[],)"
                        R"("creado_ms":1,"ultimo_ms":2})"));
    ASSERT_EQ(lotes.size(), 1U);
    EXPECT_EQ(lotes.begin()->second.destino, "b");
    EXPECT_TRUE(
        leer_documento_soltados(documento_texto(R"({"destino":"a","sobre":"mas","omitidos":0,)"
                                                R"("elementos":[],"creado_ms":1e3,"ultimo_ms":2})"))
            .empty());
    EXPECT_EQ(leer_documento_soltados(R"({"v":1,"v":1,"lotes":{}})").size(), 0U);
}

// The ñ and the quote inside the path are there for the writer: the first must come out as plain
// UTF-8, the second escaped.
Lote lote_de_archivo() {
    Lote l;
    l.destino = "acme:chan";
    l.sobre = SobreSoltar::panel;
    l.carpeta = "/tmp/tirk-soltados-0/abc";
    l.creado_ms = 10;
    l.ultimo_ms = 20;
    Elemento e;
    e.tipo = TipoElemento::archivo;
    e.nombre = "año.txt";
    e.tamano = 3;
    e.mime = "text/plain";
    e.modificado = 7;
    e.ruta = "/r/a\"b";
    l.elementos.push_back(e);
    return l;
}

// Compares whole strings, so key order, spacing and escapes are all fixed, with keys in
// alphabetical order. An unset carpeta, ruta, marcador, texto or url is written as null, whereas
// an unset root_id, voz or pantalla leaves its key out.
TEST(EscribirSoltados, ByteAByte) {
    EXPECT_EQ(escribir_documento_soltados({}), R"({"lotes":{},"v":1})");
    EXPECT_EQ(escribir_documento_soltados({}).size(), 18U);

    EXPECT_EQ(
        escribir_documento_soltados({{std::string(kToken), lote_de_archivo()}}),
        R"({"lotes":{"0123456789abcdef0123456789abcdef":{"carpeta":"/tmp/tirk-soltados-0/abc",)"
        R"("creado_ms":10,"destino":"acme:chan","elementos":[{"marcador":null,)"
        R"("mime":"text/plain","modificado":7,"nombre":"año.txt","ruta":"/r/a\"b",)"
        R"("tamano":3,"texto":null,"tipo":"archivo","url":null}],"omitidos":0,)"
        R"("sobre":"panel","ultimo_ms":20}},"v":1})");

    Lote completo = lote_de_archivo();
    completo.carpeta.reset();
    completo.root_id = "raiz";
    completo.omitidos = 4294967295U;
    auto& e = completo.elementos[0];
    e.tipo = TipoElemento::pantalla;
    e.ruta.reset();
    e.marcador = "m";
    e.texto = "t";
    e.url = "u";
    e.voz = Voz{5, "hola", "es"};
    e.pantalla = Pantalla{6, true};
    // Unset members of voz and pantalla are dropped, not written as null, so just duracion_ms is
    // left. Having both records on an item of kind voz shows that the writer goes by the fields
    // that are set, not by tipo.
    Elemento sin_extras;
    sin_extras.tipo = TipoElemento::voz;
    sin_extras.voz = Voz{1, std::nullopt, std::nullopt};
    sin_extras.pantalla = Pantalla{2, std::nullopt};
    completo.elementos.push_back(sin_extras);
    // The batch under 01ff is given first but written second: the output is ordered by token.
    EXPECT_EQ(escribir_documento_soltados({{"01ff" + std::string(28, '0'), completo},
                                           {"0100" + std::string(28, '0'), Lote{}}}),
              R"({"lotes":{"01000000000000000000000000000000":{"carpeta":null,"creado_ms":0,)"
              R"("destino":"","elementos":[],"omitidos":0,"sobre":"barra","ultimo_ms":0},)"
              R"("01ff0000000000000000000000000000":{"carpeta":null,"creado_ms":10,)"
              R"("destino":"acme:chan","elementos":[{"marcador":"m","mime":"text/plain",)"
              R"("modificado":7,"nombre":"año.txt","pantalla":{"camara":true,"duracion_ms":6},)"
              R"("ruta":null,"tamano":3,"texto":"t","tipo":"pantalla","url":"u",)"
              R"("voz":{"duracion_ms":5,"idioma":"es","transcripcion":"hola"}},)"
              R"({"marcador":null,"mime":"","modificado":0,"nombre":"",)"
              R"("pantalla":{"duracion_ms":2},"ruta":null,"tamano":0,"texto":null,)"
              R"("tipo":"voz","url":null,"voz":{"duracion_ms":1}}],"omitidos":4294967295,)"
              R"("root_id":"raiz","sobre":"panel","ultimo_ms":20}},"v":1})");

    // What is written reads back to the same document.
    const MapaLotes lotes = {{std::string(kToken), completo}};
    const std::string texto = escribir_documento_soltados(lotes);
    EXPECT_EQ(escribir_documento_soltados(leer_documento_soltados(texto)), texto);
}

// Gives the saving tests an application that holds an empty EstadoSoltar. construir has to run
// before app can take the state.
class GuardarSoltados : public prueba::Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        construir();
        app->gestionar<EstadoSoltar>();
    }
    EstadoSoltar& estado() { return app->estado<EstadoSoltar>(); }
    std::filesystem::path archivo() { return carpeta_app() / "soltados.json"; }
    std::string leer() {
        std::ifstream f(archivo(), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(GuardarSoltados, EscribeLaCarpetaDeDatosYLaLee) {
    EXPECT_EQ(ruta_soltados_json(*app), archivo());
    guardar_soltados(*app);
    EXPECT_EQ(leer(), R"({"lotes":{},"v":1})");
    (*estado().lotes.bloquear())->emplace(std::string(kToken), lote_de_archivo());
    guardar_soltados(*app);
    EXPECT_EQ(leer(), escribir_documento_soltados({{std::string(kToken), lote_de_archivo()}}));
    EXPECT_EQ(leer_soltados(*app).size(), 1U);
    // Mode 0600: the owner reads and writes, group and others get nothing. The mask drops the
    // set-id and sticky bits before comparing.
    EXPECT_EQ(std::filesystem::status(archivo()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(registros->registros().empty());
}

TEST_F(GuardarSoltados, FalloAvisaYDejaElArchivo) {
    // A directory standing where the file should go makes the save fail.
    std::filesystem::create_directories(archivo());
    guardar_soltados(*app);
    ASSERT_EQ(registros->registros().size(), 1U);
    EXPECT_TRUE(registros->registros()[0].mensaje.starts_with(
        "soltar: no se pudo guardar lo soltado para reanudar: "));
    EXPECT_EQ(registros->registros()[0].objetivo, kObjetivo);
    EXPECT_TRUE(std::filesystem::is_directory(archivo()));
    // Counts the entries of the data folder: the directory is the only one, so the failed save
    // left no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(carpeta_app()),
                            std::filesystem::directory_iterator()),
              1);
}

// A poisoned lock on the batches makes the save give up without a word: no file and no log line,
// unlike the failed write above, which warns.
TEST_F(GuardarSoltados, ConLotesEnvenenadosNoEscribe) {
    estado().lotes.envenenar_para_prueba();
    guardar_soltados(*app);
    EXPECT_FALSE(std::filesystem::exists(archivo()));
    EXPECT_TRUE(registros->registros().empty());
}

}  // namespace
}  // namespace tirk::soltar
