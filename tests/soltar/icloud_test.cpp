// The cloud-drive picker is missing on this platform: the commands say so, the save after
// checking its address and file name.

#include <gtest/gtest.h>

#include <string>

#include "tests/soltar/banco_pagina.hpp"

namespace tirk::soltar::prueba {
namespace {

using armazon::Json;

class Icloud : public BancoPagina {
  protected:
    // Waits for the answer before handing the call back, so a test can read its value or error at
    // once.
    memoria::Llamado llamar(std::string_view comando, Json args,
                            std::string_view v = etiqueta::kPrincipal) {
        auto l = invocar(v, std::string(comando), std::move(args));
        EXPECT_TRUE(l.esperar());
        return l;
    }
    memoria::Llamado guardar(Json args) { return llamar("tirk_icloud_guardar", std::move(args)); }
};

// The defaults form a request that passes the checks, so each row changes just the field it is
// about.
Json guardado(Json url = "https://archivos.example.com/a.pdf", Json archivo = "a.pdf") {
    return Json{{"url", std::move(url)}, {"nombre", "A"}, {"archivo", std::move(archivo)}};
}

TEST_F(Icloud, EstadoYAbrirContestanQueNoHay) {
    for (auto v : {etiqueta::kPrincipal, etiqueta::kSecundaria, etiqueta::kSala}) {
        // The second round shows that asking once does not change what the next call answers.
        for (int vez = 0; vez < 2; ++vez) {
            EXPECT_EQ(llamar("tirk_icloud_estado", Json::object(), v).valor(),
                      (Json{{"disponible", false}}));
        }
        // Opening is not an error here: the call succeeds and its value is the string "normal".
        EXPECT_EQ(llamar("tirk_icloud_abrir", Json{{"carpeta", 3}}, v).valor(), Json("normal"));
    }
}

TEST_F(Icloud, GuardarCompruebaYLuegoNoEstaDisponible) {
    // The prefix is 20 bytes long, so 20 + 4077 letters give 4097 bytes.
    const std::string larga = "https://example.com/" + std::string(4097 - 20, 'a');
    struct Caso {
        std::string_view que;
        Json args;
        std::string codigo;
    };
    // Rows with two faults pin the order of the checks. Argument types come first: a numeric
    // nombre beside an ftp address is reported as the argument. Then comes the address, then the
    // file name, and a request that passes them gets no_disponible. An empty or a 5000-letter
    // nombre is let through.
    const Caso casos[] = {
        {"válido", guardado(), "no_disponible"},
        {"archivo de 128", guardado("http://example.com", std::string(128, 'a')), "no_disponible"},
        {"total nulo", con(guardado(), "total", nullptr), "no_disponible"},
        {"total", con(guardado(), "total", 100), "no_disponible"},
        {"nombre vacío", con(guardado(), "nombre", ""), "no_disponible"},
        {"nombre largo", con(guardado(), "nombre", std::string(5000, 'n')), "no_disponible"},
        {"ftp", guardado("ftp://example.com/a"), "url_no_valida"},
        {"relativa", guardado("/a.pdf"), "url_no_valida"},
        {"con usuario", guardado("https://ana@example.com/a"), "url_no_valida"},
        {"con contraseña", guardado("https://:clave@example.com/a"), "url_no_valida"},
        {"de 4097 bytes", guardado(larga), "url_no_valida"},
        {"url mala y archivo vacío", guardado("ftp://x", ""), "url_no_valida"},
        {"archivo vacío", guardado(std::string("https://example.com"), ""), "archivo_no_valido"},
        {"archivo de 129", guardado("https://example.com", std::string(129, 'a')),
         "archivo_no_valido"},
        {"sin url", Json{{"nombre", "A"}, {"archivo", "a"}},
         "invalid args `url` for command `tirk_icloud_guardar`: command tirk_icloud_guardar "
         "missing required key url"},
        {"nombre número", con(guardado("ftp://x"), "nombre", 1), "invalid args `nombre`"},
        {"sin archivo", Json{{"url", "ftp://x"}, {"nombre", "A"}}, "invalid args `archivo`"},
        {"total en texto", con(guardado(), "total", "100"), "invalid args `total`"},
        {"total negativo", con(guardado(), "total", -1), "invalid args `total`"},
    };
    for (const auto& c : casos) {
        // Compares only the start because some rows give just the first part of the argument
        // error, which goes on after the argument's name.
        EXPECT_TRUE(error_de(guardar(c.args)).starts_with(c.codigo)) << c.que;
    }
    // Guards the arithmetic above: if the prefix changed without its 20, the row would no longer
    // test the length it names.
    ASSERT_EQ(larga.size(), 4097U);
    // Neither the refusals nor the no_disponible answers leave a log record.
    EXPECT_TRUE(registros->registros().empty());
}

}  // namespace
}  // namespace tirk::soltar::prueba
