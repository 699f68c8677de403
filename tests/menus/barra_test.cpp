/*
 * Tests the six commands of the native bar, which work on one shared EstadoBarra: the on/off flag,
 * the last accepted revision, the row ids of the latest model and the dropped files kept by token.
 * Tests set that state directly, send a command from a window, then read the answer, the warnings
 * and the state again. Revisions must grow and dropped files are used up, so within a test the
 * order of the calls matters. BarraSoltados adds one token with files, ready to be listed and
 * read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "comun/codificacion.hpp"
#include "tests/menus/banco_menus.hpp"

namespace tirk::prueba {
namespace {

constexpr std::string_view kObjetivoBarra = "tirk_lib::barra";

class Barra : public BancoMenus {
  protected:
    void SetUp() override {
        BancoMenus::SetUp();
        // Serves as the wrong caller: a window that exists but is not the main one.
        ventana(std::string(etiqueta::kSecundaria));
    }
    memoria::Llamado llamar(std::string comando, Json args,
                            std::string_view desde = etiqueta::kPrincipal) {
        return invocar(desde, std::move(comando), std::move(args));
    }
    memoria::Llamado modelo(std::string texto) {
        return llamar("tirk_barra_modelo", Json{{"modelo", std::move(texto)}});
    }
    EstadoBarra& barra() { return app->estado<EstadoBarra>(); }
    std::vector<std::string> avisos() const { return mensajes(log::Nivel::warn, kObjetivoBarra); }
};

// Each command is sent twice from the wrong window. With good arguments it is refused for the
// window, with none for the arguments, so arguments are read before the window is judged.
TEST_F(Barra, LosSeisSoloDesdeLaPrincipalYTrasLeerSusArgumentos) {
    const std::pair<std::string, Json> comandos[] = {
        {"tirk_barra_modelo", Json{{"modelo", "{}"}}},
        {"tirk_barra_avatar", Json{{"clave", "a"}, {"png", "AA=="}}},
        {"tirk_barra_copiar", Json{{"texto", "a"}}},
        {"tirk_barra_estado", Json{{"visible", true}}},
        {"tirk_barra_soltados", Json{{"token", "t"}}},
        {"tirk_barra_archivo", Json{{"token", "t"}, {"indice", 0}}},
    };
    for (const auto& [nombre, args] : comandos) {
        EXPECT_EQ(error_de(llamar(nombre, args, etiqueta::kSecundaria)), "no_es_la_principal");
        EXPECT_TRUE(error_de(llamar(nombre, Json::object(), etiqueta::kSecundaria))
                        .starts_with("invalid args"))
            << nombre;
    }
    // Sent from the main window, so only the index can be at fault: it has to be unsigned.
    EXPECT_TRUE(error_de(llamar("tirk_barra_archivo", Json{{"token", "t"}, {"indice", -1}}))
                    .starts_with("invalid args"));
}

TEST_F(Barra, ConLaBarraApagadaElModeloEsSinBarra) {
    // The second text is not JSON and gets the same answer, so with the bar off the model is not
    // judged at all, and no revision is kept.
    for (const auto* texto : {"{\"v\":1,\"rev\":0}", "no es json"}) {
        EXPECT_EQ(error_de(modelo(texto)), "sin_barra");
    }
    EXPECT_FALSE(*barra().ultima_rev.bloquear_aun_envenenado());
    EXPECT_TRUE(avisos().empty());
}

// The rows run against one state, so each accepted revision sets the bar for the rows after it.
TEST_F(Barra, ConLaBarraEncendidaElModeloSeJuzga) {
    barra().barra_activa = true;
    // Pads with spaces, which JSON allows after the value, to reach an exact length while the
    // model stays valid.
    const auto relleno = [](std::string texto, std::size_t largo) {
        texto.resize(largo, ' ');
        return texto;
    };
    struct Caso {
        std::string texto;
        std::string_view codigo;  // empty: accepted
        std::string_view detalle;
    };
    // The first row is exactly at the limit of 1,048,576 bytes and stores revision 0. The next is
    // one byte longer; had its 9 been stored, the 4 at the end would be too old. Sending 0 again
    // fails because a revision must be higher than the last, not equal, while jumping from 0 to 4
    // is fine. A "v" of 1.0 or -1 is a wrong shape, but 2 is a well-formed version that is not
    // supported.
    const Caso casos[] = {
        {relleno(R"({"v":1,"rev":0})", 1'048'576), "", ""},
        {relleno(R"({"v":1,"rev":9})", 1'048'577), "modelo_grande", "Grande(1048577)"},
        {"[]", "modelo_forma", "Forma(\"objeto\")"},
        {"{\"v\":1,\"rev\":1} x", "modelo_forma", "Forma(\"json\")"},
        {R"({"v":1.0,"rev":1})", "modelo_forma", "Forma(\"v\")"},
        {R"({"v":-1,"rev":1})", "modelo_forma", "Forma(\"v\")"},
        {R"({"rev":1})", "modelo_forma", "Forma(\"v\")"},
        {R"({"v":2,"rev":1})", "modelo_version", "Version(2)"},
        {R"({"v":1,"rev":"1"})", "modelo_forma", "Forma(\"rev\")"},
        {R"({"v":1,"rev":0})", "rev_vieja", "RevVieja { llega: 0, ultima: 0 }"},
        {R"({"v":1,"rev":4,"lista":{"secciones":[{"filas":[{"id":"a"},{"id":7},{"id":"a"}]},)"
         R"(3,{"filas":{"id":"x"}},{"filas":[{"id":"b"}]}]}})",
         "", ""},
    };
    for (const auto& c : casos) {
        registros->limpiar();
        auto l = modelo(c.texto);
        if (c.codigo.empty()) {
            EXPECT_TRUE(l.exito()) << c.texto.substr(0, 40) << ": " << error_de(l);
            EXPECT_TRUE(avisos().empty());
        } else {
            EXPECT_EQ(error_de(l), c.codigo) << c.texto.substr(0, 40);
            EXPECT_EQ(avisos(), std::vector<std::string>{"barra nativa: modelo rechazado (" +
                                                         std::string(c.codigo) + ": " +
                                                         std::string(c.detalle) + ")"});
        }
    }
    EXPECT_EQ(*barra().ultima_rev.bloquear_aun_envenenado(), 4u);
    // The repeated "a" counts once; the id 7, the section 3 and the "filas" that is an object add
    // nothing and do not spoil the model.
    EXPECT_EQ(*barra().ids_filas.bloquear_aun_envenenado(), (std::set<std::string>{"a", "b"}));

    // A page load of the main window forgets the revision; a model without "lista" empties ids.
    barra().ultima_rev.bloquear_aun_envenenado()->reset();
    // Revision 0 passes only because of the reset; against the stored 4 it would be rev_vieja.
    EXPECT_TRUE(modelo(R"({"v":1,"rev":0})").exito());
    EXPECT_TRUE(barra().ids_filas.bloquear_aun_envenenado()->empty());

    barra().ultima_rev.envenenar_para_prueba();
    // The model is well formed and 10 is newer than 0, so the poisoned lock is the only reason
    // left to refuse it.
    EXPECT_EQ(error_de(modelo(R"({"v":1,"rev":10})")), "bloqueado");
}

TEST_F(Barra, SoloUnObjetoEsModeloYSusFilasSoloSonObjetos) {
    barra().barra_activa = true;
    // A revision must be an unsigned integer that fits in 64 bits: -0 fails on its sign, and
    // 18446744073709551616 is 2^64, one more than fits. None of these rows stores a revision,
    // which is why the model with revision 1 further down is still new.
    const std::pair<std::string, std::string_view> rechazados[] = {
        {"[1,1]", "Forma(\"objeto\")"},  // "v" and "rev" in an array: no model
        {R"({"v":null,"rev":1})", "Forma(\"v\")"},
        {R"({"v":"1","rev":1})", "Forma(\"v\")"},
        {R"({"v":1,"rev":-0})", "Forma(\"rev\")"},
        {R"({"v":1,"rev":null})", "Forma(\"rev\")"},
        {R"({"v":1,"rev":18446744073709551616})", "Forma(\"rev\")"},
    };
    for (const auto& [texto, detalle] : rechazados) {
        registros->limpiar();
        EXPECT_EQ(error_de(modelo(texto)), "modelo_forma") << texto;
        EXPECT_EQ(avisos(),
                  std::vector<std::string>{"barra nativa: modelo rechazado (modelo_forma: " +
                                           std::string(detalle) + ")"});
    }
    // Whatever is not shaped as a section or a row is passed over, arrays included.
    ASSERT_TRUE(modelo(R"({"v":1,"rev":1,"lista":{"secciones":[[[{"id":"x"}]],)"
                       R"({"filas":[["y"],{"id":null},{"id":"c","otra":1},{"id":["z"]}]},)"
                       R"({"filas":null},{"otra":[]}]}})")
                    .exito());
    // Only "c" comes from an object row, in an object section, with a string id. The unknown key
    // "otra" does no harm.
    EXPECT_EQ(*barra().ids_filas.bloquear_aun_envenenado(), (std::set<std::string>{"c"}));
    // A list that is not an object is no rows at all.
    ASSERT_TRUE(
        modelo(R"({"v":1,"rev":2,"lista":[{"secciones":[{"filas":[{"id":"a"}]}]}]})").exito());
    // The model is accepted and replaces the ids, so the earlier "c" is gone too.
    EXPECT_TRUE(barra().ids_filas.bloquear_aun_envenenado()->empty());
    EXPECT_EQ(*barra().ultima_rev.bloquear_aun_envenenado(), 2u);
}

TEST_F(Barra, AvatarCopiarYEstado) {
    const std::string png = codificar_base64(std::string(10, 'p'));
    // Keys have 1 to 128 characters; letters, digits, colon, underscore and hyphen pass, while a
    // dot, a space or "ñ" do not. "cHA" lacks its padding: "cHA=" would be the two bytes "pp".
    // Images run from 1 to 262,144 bytes once decoded. That size and the next one both encode to
    // 349,528 characters, so the length of the text alone could not tell them apart. An empty
    // image shares the code avatar_grande.
    const std::pair<Json, std::string_view> avatares[] = {
        {Json{{"clave", std::string(128, 'a')}, {"png", png}}, ""},
        {Json{{"clave", "org:canal_1-x"}, {"png", png}}, ""},
        {Json{{"clave", std::string(129, 'a')}, {"png", png}}, "clave_invalida"},
        {Json{{"clave", "a.b"}, {"png", png}}, "clave_invalida"},
        {Json{{"clave", "a b"}, {"png", png}}, "clave_invalida"},
        {Json{{"clave", "ñ"}, {"png", png}}, "clave_invalida"},
        {Json{{"clave", ""}, {"png", png}}, "clave_invalida"},
        {Json{{"clave", "a"}, {"png", ""}}, "avatar_grande"},
        {Json{{"clave", "a"}, {"png", "cHA"}}, "base64_invalido"},
        {Json{{"clave", "a"}, {"png", codificar_base64(std::string(262'144, 'p'))}}, ""},
        {Json{{"clave", "a"}, {"png", codificar_base64(std::string(262'145, 'p'))}},
         "avatar_grande"},
    };
    for (const auto& [args, codigo] : avatares) {
        auto l = llamar("tirk_barra_avatar", args);
        EXPECT_EQ(l.exito() ? "" : error_de(l), codigo);
    }
    // Length is judged first: 1 to 4,096 bytes get as far as solo_macos, while an empty text or
    // one of 4,097 is texto_invalido.
    const std::pair<std::string, std::string_view> copias[] = {
        {"", "texto_invalido"},
        {std::string(4'096, 't'), "solo_macos"},
        {std::string(4'097, 't'), "texto_invalido"},
    };
    for (const auto& [texto, codigo] : copias) {
        EXPECT_EQ(error_de(llamar("tirk_barra_copiar", Json{{"texto", texto}})), codigo);
    }
    for (const bool visible : {true, false}) {
        auto l = llamar("tirk_barra_estado", Json{{"visible", visible}});
        ASSERT_TRUE(l.exito());
        EXPECT_EQ(*l.valor(), nullptr);
    }
}

// Seeds the token "tok" with a file on disk, a file that is missing and a rejected one.
class BarraSoltados : public Barra {
  protected:
    void SetUp() override {
        Barra::SetUp();
        // The temporary stream closes at the end of the statement, so the four bytes are on disk
        // before a command reads them.
        std::ofstream(archivos / "a.txt") << "hola";
        SoltadosBarra s;
        s.lista.push_back({archivos / "a.txt", {"a.txt", 4, "text/plain"}});
        // Never created, so reading index 1 has to fail.
        s.lista.push_back({archivos / "falta.bin", {"falta.bin", 9, "application/octet-stream"}});
        s.rechazados.push_back({"grande.iso", "grande"});
        // Taken from the bench's clock, the same one the expiry test moves.
        s.soltado_ms = reloj->unix_ms();
        barra().soltados_por_token.bloquear_aun_envenenado()->emplace("tok", std::move(s));
    }
    memoria::Llamado soltados(std::string token = "tok") {
        return llamar("tirk_barra_soltados", Json{{"token", std::move(token)}});
    }
    memoria::Llamado archivo(std::uint64_t indice, std::string token = "tok") {
        return llamar("tirk_barra_archivo", Json{{"token", std::move(token)}, {"indice", indice}});
    }
    CarpetaTemporal archivos;
};

TEST_F(BarraSoltados, CadaArchivoSeLeeUnaVezYLaEntradaCaducaA300000ms) {
    EXPECT_EQ(error_de(soltados("otro")), "token_invalido");
    EXPECT_EQ(error_de(archivo(0, "otro")), "token_invalido");
    auto l = soltados();
    ASSERT_TRUE(l.exito()) << error_de(l);
    EXPECT_EQ(json::escribir(*l.valor()),
              R"({"lista":[{"nombre":"a.txt","tamano":4,"tipo":"text/plain"},)"
              R"({"nombre":"falta.bin","tamano":9,"tipo":"application/octet-stream"}],)"
              R"("rechazados":[{"motivo":"grande","nombre":"grande.iso"}]})");

    auto b = archivo(0);
    ASSERT_TRUE(b.exito()) << error_de(b);
    EXPECT_EQ(*b.bytes(), (std::vector<std::uint8_t>{'h', 'o', 'l', 'a'}));
    // A file can be fetched once. Asking again gives the same code as an index past the end, here
    // 2 in a list of two.
    EXPECT_EQ(error_de(archivo(0)), "token_invalido");
    EXPECT_EQ(error_de(archivo(2)), "token_invalido");
    // A failed read uses up the file's turn as well: the next request for index 1 is
    // token_invalido instead of a second attempt, and only the failed read is logged.
    EXPECT_EQ(error_de(archivo(1)), "no_se_pudo_leer");
    ASSERT_EQ(avisos().size(), 1u);
    EXPECT_TRUE(avisos()[0].starts_with("barra nativa: no se pudo leer un archivo soltado: "));
    EXPECT_EQ(error_de(archivo(1)), "token_invalido");
    // Files already read stay in the list.
    EXPECT_TRUE(soltados().exito());

    // A clock set back counts as age 0; 299,999 ms still answers, 300,000 ms removes.
    const auto inicio = reloj->unix_ms();
    // These steps must run from early to late, because the last one deletes the entry. The age is
    // counted from the drop, and listing the files does not renew it.
    reloj->fijar_unix_ms(inicio - 50'000);
    EXPECT_TRUE(soltados().exito());
    reloj->fijar_unix_ms(inicio + 299'999);
    EXPECT_TRUE(soltados().exito());
    reloj->fijar_unix_ms(inicio + 300'000);
    EXPECT_EQ(error_de(soltados()), "token_invalido");
    // The late request itself took the entry out of the map; it is not just hidden.
    EXPECT_TRUE(barra().soltados_por_token.bloquear_aun_envenenado()->empty());
}

TEST_F(BarraSoltados, UnMapaEnvenenadoEsBloqueado) {
    // Unlike an offer to drag, which answers success under a poisoned lock, both commands report
    // it. The token is valid, so nothing else could refuse them.
    barra().soltados_por_token.envenenar_para_prueba();
    EXPECT_EQ(error_de(soltados()), "bloqueado");
    EXPECT_EQ(error_de(archivo(0)), "bloqueado");
}

}  // namespace
}  // namespace tirk::prueba
