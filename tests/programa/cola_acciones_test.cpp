/*
 * Writes queue files into a test folder, loads them with cargar_cola and checks the entries that
 * come back, the log lines and whether the file is still on disk. Small builders make a
 * well-formed entry, which a case can then spoil in one place. Loading is all or nothing: one bad
 * entry drops the whole queue and removes the file, while a file that cannot be read stays where
 * it is. The log has to be captured before loading, so the fixture does it in SetUp. The last test
 * compares the action texts of five languages.
 */
#include "programa/cola_acciones.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "comun/json.hpp"
#include "comun/log.hpp"
#include "tests/nucleo/comun_prueba.hpp"

namespace tirk {
namespace {

using json::Valor;

// Lower case and 36 characters long, so cutting the first character off gives the 35-character id
// that one case expects to be refused.
constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Loads as it is for all three kinds, because the context allows both replying and reacting. A
// nullopt text leaves the key out instead of writing an empty string; "responder" is refused in
// both situations and "leido" in neither.
Valor entrada(std::string_view tipo, std::optional<std::string> texto = "hola",
              std::string_view id = kUuid) {
    Valor accion{{"id", id},
                 {"tipo", tipo},
                 {"contexto",
                  {{"org", "acme"},
                   {"canal", kUuid},
                   {"mensaje", kUuid},
                   {"raiz", nullptr},
                   {"tipo", "dm"},
                   {"responder", true},
                   {"reaccion", true}}},
                 {"clave", "k"},
                 {"recibida", 5},
                 {"vencida", false}};
    if (texto) accion["texto"] = *texto;
    return Valor{{"accion", accion}, {"aviso", "a"}, {"enviando", false}};
}

// With no second argument the file still carries "hechas", as an empty array.
std::string archivo_con(std::vector<Valor> entradas, Valor hechas = Valor::array()) {
    return Valor{{"entradas", Valor(std::move(entradas))}, {"hechas", std::move(hechas)}}.dump();
}

class ColaPrueba : public ::testing::Test {
  protected:
    void SetUp() override { registros_ = log::capturar_para_prueba(); }
    void TearDown() override { log::restablecer_para_prueba(); }

    [[nodiscard]] std::vector<std::string> lineas() const {
        return prueba::lineas_registro(*registros_);
    }
    [[nodiscard]] std::filesystem::path archivo() const { return carpeta_ / kArchivoCola; }

    prueba::Carpeta carpeta_;
    std::shared_ptr<log::RegistradorMemoria> registros_;
};

// Compared as a whole line. It is the same for an empty file, broken JSON or a single bad entry.
const std::string kDanado =
    "WARN tirk_lib::acciones_aviso acciones del aviso: acciones_aviso.json dañado; se descarta";

TEST_F(ColaPrueba, ArchivosCargados) {
    struct Caso {
        const char* que;
        std::string contenido;
        std::size_t entradas;  // what loads; 0 with `danado` means dropped
        bool danado;
    };
    // Takes the entry by value, so the change is made to a copy that is then returned.
    const auto cambiada = [](Valor e, const std::function<void(Valor&)>& cambio) {
        cambio(e);
        return e;
    };
    // The reply limit is inclusive: 50,000 characters load, 50,001 do not, and the healthy "leido"
    // beside the long reply is lost with it. An upper-case id is accepted. The last two cases show
    // that a missing "entradas" or "hechas" is not damage.
    const Caso casos[] = {
        {"vacio", "", 0, true},
        {"blancos", " \n", 0, true},
        {"no es json", "{", 0, true},
        {"tres sanas y un id de 35",
         archivo_con({entrada("leido"), entrada("reaccion"), entrada("responder"),
                      entrada("leido", std::nullopt, std::string_view(kUuid).substr(1))}),
         0, true},
        {"respuesta de 50000", archivo_con({entrada("responder", std::string(50'000, 'x'))}), 1,
         false},
        {"respuesta de 50001",
         archivo_con({entrada("leido"), entrada("responder", std::string(50'001, 'x'))}), 0, true},
        {"respuesta vacia", archivo_con({entrada("responder", "")}), 0, true},
        {"respuesta sin texto", archivo_con({entrada("responder", std::nullopt)}), 0, true},
        {"reaccion no permitida",
         archivo_con({cambiada(entrada("reaccion"),
                               [](Valor& e) { e["accion"]["contexto"]["reaccion"] = false; })}),
         0, true},
        {"respuesta no permitida",
         archivo_con({cambiada(entrada("responder"),
                               [](Valor& e) { e["accion"]["contexto"]["responder"] = false; })}),
         0, true},
        {"contexto no valido",
         archivo_con(
             {cambiada(entrada("leido"), [](Valor& e) { e["accion"]["contexto"]["org"] = "A"; })}),
         0, true},
        {"contexto con clave de mas",
         archivo_con(
             {cambiada(entrada("leido"), [](Valor& e) { e["accion"]["contexto"]["x"] = 1; })}),
         0, true},
        {"leido con cualquier texto", archivo_con({entrada("leido", "")}), 1, false},
        {"id en mayusculas",
         archivo_con({entrada("leido", std::nullopt, "0F8FAD5B-D9CB-469F-A165-70867728950E")}), 1,
         false},
        {"solo hechas", R"({"hechas":[["k",1]]})", 0, false},
        {"objeto vacio", "{}", 0, false},
    };
    for (const auto& caso : casos) {
        // One recorder serves the whole loop; without this, a case would also be compared with the
        // lines of those before it.
        registros_->limpiar();
        prueba::escribir(archivo(), caso.contenido);
        const Cola cola = cargar_cola(carpeta_.ruta());
        EXPECT_EQ(cola.entradas.size(), caso.entradas) << caso.que;
        EXPECT_EQ(std::filesystem::exists(archivo()), !caso.danado) << caso.que;
        // At most one line is expected: damage gives the warning, a queue with entries gives the
        // count, and a healthy file without entries gives silence.
        std::vector<std::string> esperadas;
        if (caso.danado) esperadas.push_back(kDanado);
        if (caso.entradas > 0) {
            esperadas.push_back(fmt::format(
                "INFO tirk_lib::acciones_app acciones del aviso: {} pendientes de antes del cierre",
                caso.entradas));
        }
        EXPECT_EQ(lineas(), esperadas) << caso.que;
        if (caso.danado) {
            EXPECT_TRUE(cola.hechas.empty()) << caso.que;
        }
    }
}

TEST_F(ColaPrueba, LaColaCargadaConservaMarcasYHechas) {
    Valor enviando = entrada("reaccion");
    enviando["enviando"] = true;
    prueba::escribir(
        archivo(),
        archivo_con({entrada("leido"), enviando},
                    Valor::array({Valor::array({"vieja", 1}), Valor::array({"nueva", 99})})));
    const Cola cola = cargar_cola(carpeta_.ruta());
    ASSERT_EQ(cola.entradas.size(), 2U);
    EXPECT_EQ(cola.entradas[0].accion.tipo, TipoAccion::leido);
    EXPECT_FALSE(cola.entradas[0].enviando);
    EXPECT_EQ(cola.entradas[1].accion.tipo, TipoAccion::reaccion);
    EXPECT_TRUE(cola.entradas[1].enviando);
    // The file says nothing about delivery, so even an entry saved while it was being sent starts
    // as not delivered.
    EXPECT_FALSE(cola.entradas[1].entregada);
    // Expired keys stay for the worker to drop.
    EXPECT_EQ(cola.hechas, (std::vector<Hecha>{{"vieja", 1}, {"nueva", 99}}));
    EXPECT_TRUE(std::filesystem::exists(archivo()));
}

// Four ways to end with an empty queue. No folder and no file are normal and log nothing; a pipe
// or a directory in the file's place logs one warning.
TEST_F(ColaPrueba, SinCarpetaSinArchivoOIlegible) {
    EXPECT_EQ(cargar_cola(std::nullopt), Cola{});
    EXPECT_EQ(cargar_cola(carpeta_.ruta()), Cola{});
    EXPECT_FALSE(std::filesystem::exists(archivo()));
    EXPECT_TRUE(lineas().empty());

    // Unreadable files are left where they are.
    ASSERT_EQ(::mkfifo(archivo().c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, and there is none here, so this also
    // shows that loading does not hang on one.
    EXPECT_EQ(cargar_cola(carpeta_.ruta()), Cola{});
    EXPECT_TRUE(std::filesystem::is_fifo(archivo()));
    ASSERT_EQ(lineas().size(), 1U);
    EXPECT_TRUE(
        lineas()[0].starts_with("WARN tirk_lib::acciones_aviso acciones del aviso: no se "
                                "pudo leer acciones_aviso.json: "))
        << lineas()[0];

    registros_->limpiar();
    // The pipe has to go first, since a directory cannot be created under a name already taken.
    std::filesystem::remove(archivo());
    std::filesystem::create_directory(archivo());
    EXPECT_EQ(cargar_cola(carpeta_.ruta()), Cola{});
    EXPECT_TRUE(std::filesystem::is_directory(archivo()));
    EXPECT_EQ(lineas().size(), 1U);
}

TEST_F(ColaPrueba, UnaColaDeVariasRespuestasLargasSeCargaEntera) {
    // Eight replies of 50,000 three-byte characters: well above 1 MiB.
    std::string largo;
    // Each reply takes 50,000 x 3 = 150,000 bytes and still loads, so the limit of 50,000 counts
    // characters, not bytes. Eight of them make 1,200,000 bytes, over the 1,048,576 of 1 MiB.
    for (int i = 0; i < 50'000; ++i) largo += "\u20ac";
    // The eight entries share id and key, and all eight must come back: loading does not merge
    // duplicates.
    std::vector<Valor> entradas(8, entrada("responder", largo));
    prueba::escribir(archivo(), archivo_con(entradas));
    ASSERT_GT(std::filesystem::file_size(archivo()), 1024U * 1024U);
    const Cola cola = cargar_cola(carpeta_.ruta());
    ASSERT_EQ(cola.entradas.size(), 8U);
    EXPECT_EQ(cola.entradas[7].accion.texto, largo);
}

TEST(TextosAcciones, CincoIdiomas) {
    const std::string kPulgar = "\xF0\x9F\x91\x8D";
    // The position is the language number: 0 Spanish, 1 English, 2 Portuguese, 3 French, 4 German.
    const TextosAcciones esperados[] = {
        {"Responder", "Enviar", "Escribe un mensaje\u2026", "Marcar como leído", kPulgar,
         "Reaccionar con pulgar arriba", "Enviando\u2026"},
        {"Reply", "Send", "Write a message\u2026", "Mark as read", kPulgar, "React with thumbs up",
         "Sending\u2026"},
        {"Responder", "Enviar", "Escreva uma mensagem\u2026", "Marcar como lida", kPulgar,
         "Reagir com polegar para cima", "Enviando\u2026"},
        {"Répondre", "Envoyer", "Écrivez un message\u2026", "Marquer comme lu", kPulgar,
         "Réagir avec un pouce levé", "Envoi\u2026"},
        {"Antworten", "Senden", "Nachricht schreiben\u2026", "Als gelesen markieren", kPulgar,
         "Mit Daumen hoch reagieren", "Wird gesendet\u2026"},
    };
    for (std::uint8_t i = 0; i < 5; ++i) {
        // Printed as an int because a std::uint8_t would be streamed as a character.
        EXPECT_EQ(textos_acciones_por_defecto(i), esperados[i]) << int{i};
    }
    // Four bytes are the bare thumb, with no skin tone or variation selector after it.
    EXPECT_EQ(textos_acciones_por_defecto(3).reaccion.size(), 4U);
    // A number outside the table falls back to Spanish, entry 0.
    EXPECT_EQ(textos_acciones_por_defecto(9), esperados[0]);
}

}  // namespace
}  // namespace tirk
