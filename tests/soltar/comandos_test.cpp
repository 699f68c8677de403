/*
 * Drives the commands that finish a batch, hand it to a note and serve pieces of its files, and
 * checks the answer, the shared EstadoSoltar and the files on disk. The fixture registers the
 * commands with panel services that record their calls, and tests seed batches straight into the
 * state. Time comes from the bench's clock, so idle limits are tested without waiting. The last
 * tests run two writers at once and try incomplete services.
 */
#include "comandos/comandos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "comun/json.hpp"
#include "contrato/etiquetas.hpp"
#include "soltar/soltar.hpp"
#include "tests/soltar/banco.hpp"

namespace tirk::soltar::prueba {
namespace {

using armazon::Json;

constexpr std::string_view kOrg = "acme";
constexpr std::string_view kCanal = "0f8fad5b-d9cb-469f-a165-70867728950e";

struct Apertura {
    std::string id;
    std::vector<std::string> rutas;
    std::optional<std::string> nota;
};

// Both services capture this, so they share filas and aperturas with the test that is running.
class ComandosSoltar : public BancoSoltar {
  protected:
    void SetUp() override {
        BancoSoltar::SetUp();
        ventana(std::string(etiqueta::kPrincipal));
        ventana(std::string(etiqueta::kPanel));
        iniciar_soltar(*app);
        ServiciosSoltar s;
        // Reads filas at the time of the call, so a test can change the known row after
        // registration, as NotaRechazaEnOrden does.
        s.destino_en_panel = [this](const armazon::App&, std::string_view id) {
            return id == filas;
        };
        s.abrir_panel_con_archivos = [this](const armazon::App&, const std::string& id,
                                            std::vector<std::string> rutas,
                                            std::optional<std::string> nota) {
            aperturas.push_back({id, std::move(rutas), std::move(nota)});
        };
        ASSERT_TRUE(registrar_comandos_soltar(*app, std::move(s)));
        soltados_canonica = *carpeta_soltados();
    }

    // Puts the batch in memory only. The file on disk appears when a command saves, so tests can
    // take its absence as a sign that nothing was written.
    void sembrar(std::string token, Lote l) { (*estado().lotes.bloquear())->emplace(token, l); }

    // A batch with a folder of copies inside the drop folder and one item per kind given.
    Lote lote_con_carpeta() {
        const auto carpeta_lote = soltados_canonica / kUuid;
        fs::create_directories(carpeta_lote);
        escribir(carpeta_lote / "a.txt", "hola mundo");
        Lote l = lote(reloj->unix_ms(), carpeta_lote.string());
        // lote() sets this to 1, which the piece command would take for a batch idle far beyond
        // its half hour.
        l.ultimo_ms = reloj->unix_ms();
        // The order fixes the indexes used by the piece tests: 0 is the archivo, 3 the imagen and
        // 4 the voz. The first four point at the same a.txt and give its true size, 10 bytes; the
        // voz has no ruta.
        for (auto tipo : {TipoElemento::archivo, TipoElemento::texto, TipoElemento::enlace,
                          TipoElemento::imagen, TipoElemento::voz}) {
            Elemento e;
            e.tipo = tipo;
            e.tamano = 10;
            if (tipo != TipoElemento::voz) e.ruta = (carpeta_lote / "a.txt").string();
            l.elementos.push_back(e);
        }
        return l;
    }

    memoria::Llamado fin(Json args, std::string_view v = etiqueta::kPrincipal) {
        return invocar(v, "tirk_acceso_soltar_fin", std::move(args));
    }
    memoria::Llamado nota(Json args, std::string_view v = etiqueta::kPrincipal) {
        return invocar(v, "tirk_acceso_soltar_nota", std::move(args));
    }
    static Json nota_args(std::string_view token = kToken) {
        return {{"token", token}, {"org", kOrg}, {"canal", kCanal}};
    }

    // The one row the panel is said to have: org and canal joined by a colon.
    std::string filas = std::string(kOrg) + ":" + std::string(kCanal);
    std::vector<Apertura> aperturas;
    fs::path soltados_canonica;
};

TEST_F(ComandosSoltar, FinRechazaSinTocarNada) {
    sembrar(std::string(kToken), lote_con_carpeta());
    // The calls run while this array is being built, so all five are done before the first answer
    // is checked. The last one lacks its argument and comes from the panel; the answer names the
    // argument, which is therefore read before the window is checked.
    const std::pair<memoria::Llamado, std::string> casos[] = {
        {fin({{"token", kToken}}, etiqueta::kPanel), "no_es_la_principal"},
        {fin({{"token", "0123456789ABCDEF0123456789abcdef"}}), "forma_invalida"},
        {fin({{"token", kToken.substr(1)}}), "forma_invalida"},
        {fin({{"token", 5}}), "invalid args `token` for command `tirk_acceso_soltar_fin`: "},
        {fin(Json::object(), etiqueta::kPanel), "invalid args `token`"},
    };
    for (const auto& [llamado, codigo] : casos) EXPECT_TRUE(error_de(llamado).starts_with(codigo));
    EXPECT_EQ(lotes().size(), 1U);
    EXPECT_FALSE(fs::exists(archivo()));
}

TEST_F(ComandosSoltar, FinQuitaElLoteSuCarpetaYReescribe) {
    const Lote l = lote_con_carpeta();
    sembrar(std::string(kToken), l);
    // A second batch that must outlive the command: the rewritten file has to hold it and nothing
    // else.
    sembrar(std::string(32, 'f'), lote(reloj->unix_ms()));
    (*estado().tokens_con_aviso.bloquear())->insert(std::string(kToken));
    (*estado().avisos_nativos.bloquear())->assign({aviso_nativo(kToken), aviso_nativo("otro")});

    auto r = fin({{"token", kToken}});
    ASSERT_TRUE(r.exito()) << error_de(r);
    EXPECT_EQ(r.valor(), Json(nullptr));
    EXPECT_FALSE(fs::exists(*l.carpeta));
    EXPECT_TRUE((*estado().tokens_con_aviso.bloquear())->empty());
    EXPECT_EQ((*estado().avisos_nativos.bloquear())->size(), 1U);
    EXPECT_EQ(leer(archivo()),
              escribir_documento_soltados({{std::string(32, 'f'), lotes().begin()->second}}));

    // Again, and for a token that never had a batch: answered and written all the same.
    fs::remove(archivo());
    EXPECT_TRUE(fin({{"token", kToken}}).exito());
    EXPECT_TRUE(fs::exists(archivo()));
    EXPECT_TRUE(registros->registros().empty());
}

// With the lock on the batches poisoned, finishing still answers and clears the token from the
// notice set, but the batch, its folder and the file on disk are left alone.
TEST_F(ComandosSoltar, FinConLotesEnvenenadosContestaYDejaElLote) {
    const Lote l = lote_con_carpeta();
    sembrar(std::string(kToken), l);
    (*estado().tokens_con_aviso.bloquear())->insert(std::string(kToken));
    estado().lotes.envenenar_para_prueba();
    auto r = fin({{"token", kToken}});
    EXPECT_EQ(r.valor(), Json(nullptr));
    EXPECT_EQ(estado().lotes.bloquear_aun_envenenado()->size(), 1U);
    EXPECT_TRUE(fs::exists(*l.carpeta));
    EXPECT_TRUE((*estado().tokens_con_aviso.bloquear())->empty());
    EXPECT_FALSE(fs::exists(archivo()));
}

// Checks run in this order: arguments, calling window, form of the values, row in the panel. The
// third case has a wrong window as well as a malformed token and org, and gets the window's code.
// An org of two letters passes the form and fails at the row. So does a canal in capitals, because
// the command does not lower it before asking for the row.
TEST_F(ComandosSoltar, NotaRechazaEnOrden) {
    sembrar(std::string(kToken), lote_con_carpeta());
    const std::string nota_larga(40'001, 'x');
    const auto con = [](Json a, const char* k, Json v) {
        a[k] = std::move(v);
        return a;
    };
    const std::pair<memoria::Llamado, std::string> casos[] = {
        {nota({{"token", kToken}, {"org", kOrg}}, etiqueta::kPanel),
         "invalid args `canal` for command `tirk_acceso_soltar_nota`"},
        {nota(con(nota_args(), "texto", 3)), "invalid args `texto`"},
        {nota(con(nota_args("X"), "org", "A"), etiqueta::kPanel), "no_es_la_principal"},
        {nota(nota_args("0123456789ABCDEF0123456789abcdef")), "forma_invalida"},
        {nota(con(nota_args(), "org", "a")), "forma_invalida"},
        {nota(con(nota_args(), "org", std::string(51, 'a'))), "forma_invalida"},
        {nota(con(nota_args(), "org", "-acme")), "forma_invalida"},
        {nota(con(nota_args(), "org", "Acme")), "forma_invalida"},
        {nota(con(nota_args(), "canal", std::string(kCanal.substr(1)) + "-")), "forma_invalida"},
        {nota(con(nota_args(), "texto", nota_larga)), "forma_invalida"},
        {nota(con(nota_args(), "org", "ac")), "no_esta"},
        {nota(con(nota_args(), "canal", "0F8FAD5B-D9CB-469F-A165-70867728950E")), "no_esta"},
    };
    for (const auto& [llamado, codigo] : casos) {
        EXPECT_TRUE(error_de(llamado).starts_with(codigo)) << error_de(llamado) << " / " << codigo;
    }
    EXPECT_EQ(lotes().size(), 1U);
    EXPECT_TRUE(aperturas.empty());
    EXPECT_FALSE(fs::exists(archivo()));

    // Both ends of the org's length pass the form checks and reach the row lookup.
    filas = std::string(50, 'a') + ":" + std::string(kCanal);
    // No batch was seeded under this token, and the call succeeds all the same: a missing batch is
    // not an error here.
    EXPECT_EQ(error_de(nota(con(nota_args(std::string(32, '9')), "org", std::string(50, 'a')))),
              "<éxito>");
}

TEST_F(ComandosSoltar, NotaEntregaElLoteYBorraSuCarpetaMasTarde) {
    const Lote l = lote_con_carpeta();
    sembrar(std::string(kToken), l);
    (*estado().tokens_con_aviso.bloquear())->insert(std::string(kToken));
    std::string nota_limite;
    // Each of these characters takes four bytes in UTF-8, so the note is 160,000 bytes long and
    // still accepted: the limit of 40,000 counts characters, not bytes.
    for (int i = 0; i < 40'000; ++i) nota_limite += "\xF0\x9F\x98\x80";
    auto con_nota = nota_args();
    con_nota["texto"] = nota_limite;

    auto r = nota(con_nota);
    ASSERT_EQ(error_de(r), "<éxito>");
    EXPECT_EQ(r.valor(), Json(nullptr));
    ASSERT_EQ(aperturas.size(), 1U);
    EXPECT_EQ(aperturas[0].id, filas);
    const std::string ruta = (fs::path(*l.carpeta) / "a.txt").string();
    // Four of the five items carry this route but two are handed over, so an item's kind decides
    // whether its file goes along.
    EXPECT_EQ(aperturas[0].rutas, (std::vector<std::string>{ruta, ruta}));
    EXPECT_EQ(aperturas[0].nota, nota_limite);
    EXPECT_TRUE(lotes().empty());
    EXPECT_EQ(leer(archivo()), R"({"lotes":{},"v":1})");
    // Unlike a finish, handing over leaves the token in the set of those with a notice.
    EXPECT_EQ((*estado().tokens_con_aviso.bloquear())->size(), 1U);

    // The folder goes once its thread has slept its 360 s on the process clock.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The wait is bounded, so a folder that is never removed fails the test instead of hanging it.
    while (fs::exists(*l.carpeta) && std::chrono::steady_clock::now() < limite)
        std::this_thread::yield();
    EXPECT_FALSE(fs::exists(*l.carpeta));

    // Delivered once: again it opens the row without files; absent and null notes are alike.
    auto sin_texto = nota_args();
    sin_texto["texto"] = nullptr;
    EXPECT_TRUE(nota(nota_args()).exito());
    EXPECT_TRUE(nota(sin_texto).exito());
    ASSERT_EQ(aperturas.size(), 3U);
    for (std::size_t i : {1U, 2U}) {
        EXPECT_TRUE(aperturas[i].rutas.empty());
        EXPECT_EQ(aperturas[i].nota, std::nullopt);
    }
}

class TrozoSoltar : public ComandosSoltar {
  protected:
    memoria::Llamado trozo(std::uint64_t indice, std::uint64_t desde, std::uint64_t longitud,
                           std::string_view token = kToken,
                           std::string_view v = etiqueta::kPrincipal) {
        // The call is awaited before its bytes or error are looked at, since the answer need not
        // be there when invocar returns.
        auto l = invocar(
            v, "tirk_acceso_trozo",
            {{"token", token}, {"indice", indice}, {"desde", desde}, {"longitud", longitud}});
        EXPECT_TRUE(l.esperar(std::chrono::seconds(20)));
        return l;
    }
    std::uint64_t ultimo() { return lotes().at(std::string(kToken)).ultimo_ms; }
    static std::string texto(const memoria::Llamado& l) {
        auto b = l.bytes();
        return b ? std::string(b->begin(), b->end()) : "<" + error_de(l) + ">";
    }
};

// The item's tamano, not the file's length, bounds what is served. A piece that runs past it is
// cut short: ten bytes asked from 7 give one. A start equal to tamano, 8, is refused instead of
// giving an empty piece. A longitud of 67,108,864 is the largest accepted; CodigosEnSuOrden tries
// one more.
TEST_F(TrozoSoltar, LeeComoMuchoHastaElTamano) {
    Lote l = lote_con_carpeta();
    l.elementos[0].tamano = 8;  // the file holds 10 bytes: the last two are never served
    sembrar(std::string(kToken), l);
    EXPECT_EQ(texto(trozo(0, 0, 100)), "hola mun");
    EXPECT_EQ(texto(trozo(0, 7, 10)), "n");
    EXPECT_EQ(texto(trozo(0, 2, 3)), "la ");
    EXPECT_EQ(texto(trozo(0, 0, 67'108'864)), "hola mun");
    EXPECT_EQ(error_de(trozo(0, 8, 1)), "fuera_de_rango");
    EXPECT_TRUE(registros->registros().empty());
}

TEST_F(TrozoSoltar, CodigosEnSuOrden) {
    Lote l = lote_con_carpeta();
    // Asking for bytes 5 to 14 fits the 20 given here, so the range check passes, but the file
    // ends after 10: the read fails as a whole and gives no short piece.
    l.elementos[3].tamano = 20;  // longer than the file
    l.elementos[4].ruta.reset();
    Elemento carpeta_como_archivo;
    carpeta_como_archivo.tamano = 10;
    carpeta_como_archivo.ruta = *l.carpeta;
    l.elementos.push_back(carpeta_como_archivo);
    sembrar(std::string(kToken), l);
    const std::uint64_t antes = ultimo();
    // Moves the clock so that a stamp shows: ultimo_ms either keeps its old value or is exactly 5
    // more.
    reloj->avanzar(std::chrono::milliseconds(5));

    EXPECT_EQ(error_de(trozo(0, 0, 0, kToken, etiqueta::kPanel)), "no_es_la_principal");
    EXPECT_EQ(error_de(trozo(0, 0, 0)), "longitud");
    EXPECT_EQ(error_de(trozo(0, 0, 67'108'865)), "longitud");
    EXPECT_EQ(error_de(trozo(0, 0, 1, "0123456789ABCDEF0123456789abcdef")), "token_invalido");
    // Six items make 5 the last index. Index 4 exists but has no ruta, and gets the same code.
    EXPECT_EQ(error_de(trozo(6, 0, 1)), "fuera_de_rango");
    EXPECT_EQ(error_de(trozo(4, 0, 1)), "fuera_de_rango");
    EXPECT_EQ(ultimo(), antes);  // a refused lookup does not stamp
    EXPECT_TRUE(registros->registros().empty());

    EXPECT_EQ(error_de(trozo(3, 5, 10)), "no_se_pudo_leer");
    EXPECT_EQ(ultimo(), antes + 5);  // a lookup that found the item stamps, though the read failed
    EXPECT_EQ(error_de(trozo(5, 0, 1)), "no_se_pudo_leer");
    EXPECT_EQ(
        mensajes(log::Nivel::warn),
        std::vector<std::string>(2, "soltar: no se pudo leer un trozo de un archivo soltado"));

    fs::remove_all(*l.carpeta);
    EXPECT_EQ(error_de(trozo(0, 0, 1)), "no_se_pudo_leer");

    estado().lotes.envenenar_para_prueba();
    EXPECT_EQ(error_de(trozo(0, 0, 1)), "bloqueado");
}

TEST_F(TrozoSoltar, UnLoteInactivoMediaHoraSeVa) {
    Lote l = lote_con_carpeta();
    // The idle limit is 1,800,000 ms: one less still lives, exactly that much expires. The stamp
    // an hour ahead of the clock must count as recent; a plain unsigned subtraction would wrap
    // round to a huge idle time.
    l.ultimo_ms = reloj->unix_ms() - 1'799'999;
    sembrar(std::string(kToken), l);
    l.ultimo_ms = reloj->unix_ms() - 1'800'000;
    sembrar(std::string(32, 'e'), l);
    l.ultimo_ms = reloj->unix_ms() + 3'600'000;
    sembrar(std::string(32, 'd'), l);
    // Resumed from a key in capital letters: read under exactly that key.
    sembrar("ABCDEF0123456789ABCDEF0123456789", l);

    EXPECT_EQ(texto(trozo(0, 0, 4)), "hola");
    EXPECT_EQ(ultimo(), reloj->unix_ms());
    EXPECT_EQ(error_de(trozo(0, 0, 4, std::string(32, 'e'))), "token_invalido");
    EXPECT_FALSE(lotes().contains(std::string(32, 'e')));
    EXPECT_EQ(error_de(trozo(0, 0, 4, std::string(32, 'e'))), "token_invalido");
    EXPECT_EQ(texto(trozo(0, 0, 4, std::string(32, 'd'))), "hola");
    EXPECT_EQ(texto(trozo(0, 0, 4, "ABCDEF0123456789ABCDEF0123456789")), "hola");
    // Expiry takes the batch out of memory only: the folder stays and the store is not written.
    EXPECT_TRUE(fs::exists(*l.carpeta));
    EXPECT_FALSE(fs::exists(archivo()));
}

// Writers on two threads never leave a damaged or stale store: each write holds the store's
// write lock from its snapshot through the rename.
TEST_F(ComandosSoltar, DosHilosTerminandoLotesDejanElUltimoEstado) {
    constexpr int kPorHilo = 40;
    // One hexadecimal digit for the thread and 31 for the number make a 32-digit token: thread 2
    // and number 10 give a 2, thirty zeros and an a.
    const auto token = [](int hilo, int i) {
        return fmt::format("{:x}{:031x}", hilo, static_cast<unsigned>(i));
    };
    for (int h : {1, 2})
        for (int i = 0; i < kPorHilo; ++i) sembrar(token(h, i), lote(reloj->unix_ms()));
    sembrar(std::string(32, 'f'), lote(reloj->unix_ms()));

    std::atomic<bool> danado{false};
    auto terminar = [&](int h) {
        for (int i = 0; i < kPorHilo; ++i) {
            EXPECT_TRUE(fin({{"token", token(h, i)}}).exito());
            // The other thread may be replacing the file at this moment, so each read must find a
            // whole document, older or newer.
            if (!json::leer(leer(archivo()))) danado = true;
        }
    };
    std::thread a(terminar, 1);
    std::thread b(terminar, 2);
    a.join();
    b.join();
    EXPECT_FALSE(danado.load());
    // A save from an outdated snapshot would bring finished batches back into the file; only the
    // survivor may be left.
    EXPECT_EQ(leer(archivo()),
              escribir_documento_soltados({{std::string(32, 'f'), lotes().begin()->second}}));
}

// Both services of the panel are required: a record without one is refused before anything is
// registered.
TEST_F(BancoSoltar, UnRegistroDeServiciosIncompletoSeRechaza) {
    const auto esperado = armazon::Hecho(std::unexpected("servicios de soltar incompletos"));
    ServiciosSoltar sin_abrir;
    sin_abrir.destino_en_panel = [](const armazon::App&, std::string_view) { return true; };
    EXPECT_EQ(registrar_comandos_soltar(*app, sin_abrir), esperado);
    ServiciosSoltar sin_destino;
    sin_destino.abrir_panel_con_archivos = [](const armazon::App&, const std::string&,
                                              std::vector<std::string>,
                                              std::optional<std::string>) {};
    EXPECT_EQ(registrar_comandos_soltar(*app, sin_destino), esperado);
    // The note command is still listed as having no body, so neither refused call had registered
    // it.
    const auto sin_cuerpo = comandos_sin_cuerpo(*app);
    EXPECT_NE(std::ranges::find(sin_cuerpo, "tirk_acceso_soltar_nota"), sin_cuerpo.end());
}

}  // namespace
}  // namespace tirk::soltar::prueba
