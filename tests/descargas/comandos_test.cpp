#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/apoyo/carpeta_temporal.hpp"
#include "tests/descargas/banco.hpp"

namespace tirk::prueba {
namespace {

using namespace std::chrono_literals;

using Descargas = BancoDescargas;

TEST_F(Descargas, IniciarDaIdsEnOrdenYDifundeLaNuevaAntesDeResponder) {
    EXPECT_EQ(iniciar("/mudo", "informe:final.pdf"), "d1");
    const auto primera = difusiones();
    ASSERT_GE(primera.size(), 1u);
    EXPECT_EQ(primera.front(), (Json{{"lista",
                                      {{{"archivo", "f-informe:final.pdf"},
                                        {"estado", "en_cola"},
                                        {"id", "d1"},
                                        {"nombre", "informe_final.pdf"},
                                        {"recibidos", 0}}}},
                                     {"nueva", "d1"}}));
    // Started at once: a forced broadcast naming it, without "nueva".
    ASSERT_EQ(primera.size(), 2u);
    EXPECT_EQ(primera[1].at("lista")[0].at("estado"), "descargando");
    EXPECT_TRUE(primera[1].at("nueva").is_null());

    EXPECT_EQ(iniciar("/mudo", "..", {{"total", 0}, {"miniatura", servidor.url("/m.png")}}), "d2");
    const Json d2 = entrada("d2");
    EXPECT_EQ(d2.at("nombre"), "descarga");
    EXPECT_EQ(d2.at("total"), 0);
    EXPECT_EQ(d2.at("miniatura"), servidor.url("/m.png"));
    EXPECT_EQ(difusiones()[2].at("nueva"), "d2");
}

TEST_F(Descargas, UnInicioRechazadoNoTomaNumeroNiDifunde) {
    const std::string largo = "https://ejemplo.com/" + std::string(4096 - 20, 'a');
    ASSERT_EQ(largo.size(), 4096u);
    const std::vector<std::pair<Json, std::string>> casos = {
        {{{"url", "ftp://ejemplo.com/a"}}, "url_no_valida"},
        {{{"url", "data:text/plain,hola"}}, "url_no_valida"},
        {{{"url", "https://ana:clave@ejemplo.com/a"}}, "url_no_valida"},
        {{{"url", "https:///a"}}, "url_no_valida"},
        {{{"url", largo + "a"}}, "url_no_valida"},
        {{{"miniatura", "javascript:alert(1)"}}, "url_no_valida"},
        {{{"total", 1.5}}, "invalid args"},
        {{{"total", 12.0}}, "invalid args"},
        {{{"total", -1}}, "invalid args"},
    };
    for (const auto& [extra, error] : casos) {
        Json a = {{"url", "https://ejemplo.com/a"}, {"nombre", "a"}, {"archivo", ""}};
        a.update(extra);
        const auto l = llamar("tirk_descarga_iniciar", a);
        EXPECT_TRUE(error_de(l).starts_with(error)) << a.dump() << " → " << error_de(l);
    }
    EXPECT_TRUE(difusiones().empty());
    // An address of exactly 4096 bytes passes; the first number is still free.
    const auto l = llamar("tirk_descarga_iniciar",
                          {{"url", largo}, {"nombre", "a"}, {"archivo", ""}, {"total", nullptr}});
    ASSERT_TRUE(l.exito()) << error_de(l);
    EXPECT_EQ(l.valor()->at("id"), "d1");
    EXPECT_FALSE(entrada("d1").contains("total"));
    EXPECT_EQ(entrada("d1").at("archivo"), "");
    llamar("tirk_descarga_cancelar", {{"id", "d1"}});
}

TEST_F(Descargas, UnaDescargaCompletaLlegaAlDestinoConSuNombreYAvisa) {
    std::ofstream(descargas() / "informe.pdf") << "ya estaba";
    const std::string id = iniciar("/archivo/informe.pdf", "informe.pdf");
    ASSERT_TRUE(esperar_estado(id, "completada"));
    const Json e = entrada(id);
    EXPECT_EQ(e.at("nombre"), "informe (1).pdf");
    EXPECT_EQ(e.at("total"), kCuerpo.size());
    EXPECT_EQ(e.at("recibidos"), kCuerpo.size());
    EXPECT_FALSE(e.contains("motivo"));
    EXPECT_TRUE(std::filesystem::exists(descargas() / "informe (1).pdf"));
    EXPECT_FALSE(std::filesystem::exists(descargas() / "informe (1).pdf.tirkdescarga"));
    EXPECT_TRUE(esperar([&] { return titulos_avisos().size() == 1; }));
    EXPECT_EQ(sistema.avisos->mostrados().at(0).toast.cuerpo, "informe (1).pdf");
    EXPECT_TRUE(gestor().reservados.bloquear_aun_envenenado()->empty());
}

TEST_F(Descargas, FallosYCancelacionesTerminanSinParcialYSoloElFalloAvisa) {
    const std::string fallida = iniciar("/estado/404", "perdido.txt");
    ASSERT_TRUE(esperar_estado(fallida, "fallida"));
    EXPECT_EQ(entrada(fallida).at("motivo"), "no_encontrado");
    const std::string cortada = iniciar("/cortado", "cortado.bin");
    ASSERT_TRUE(esperar_estado(cortada, "fallida"));
    EXPECT_EQ(entrada(cortada).at("motivo"), "sin_conexion");
    EXPECT_EQ(entrada(cortada).at("recibidos"), 50);
    EXPECT_EQ(entrada(cortada).at("total"), 100);

    // A running download whose server never answers: cancel answers at once, the task ends
    // it within a couple of seconds and frees its slot.
    const std::string muda = iniciar("/mudo", "mudo.bin");
    ASSERT_TRUE(servidor.esperar_mudos(1));
    const auto antes = std::chrono::steady_clock::now();
    const auto l = llamar("tirk_descarga_cancelar", {{"id", muda}});
    EXPECT_EQ(error_de(l), "<éxito>");
    EXPECT_EQ(estado(muda), "descargando");
    ASSERT_TRUE(esperar_estado(muda, "cancelada"));
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 2s);
    EXPECT_EQ(activas(), 0u);

    EXPECT_TRUE(esperar([&] { return titulos_avisos().size() == 2; }));
    EXPECT_EQ(titulos_avisos(),
              (std::vector<std::string>{"La descarga falló", "La descarga falló"}));
    EXPECT_EQ(sistema.avisos->mostrados().at(0).toast.cuerpo,
              "No se pudo guardar perdido.txt. Inténtalo de nuevo.");
    std::vector<std::string> quedan;
    for (const auto& f : std::filesystem::directory_iterator(descargas())) {
        quedan.push_back(f.path().filename().string());
    }
    EXPECT_TRUE(quedan.empty()) << quedan.front();
}

// A file named like another download's partial, a link planted at a partial's name, and a
// name too long for its partial's suffix: the downloads land beside them, and nothing that
// was there is emptied, written through or deleted.
TEST_F(Descargas, LoQueHayEnElNombreDeUnParcialSobreviveYUnNombreLargoLlega) {
    std::ofstream(descargas() / "informe.pdf.tirkdescarga") << "descargado antes";
    CarpetaTemporal fuera;
    std::ofstream(fuera / "ajeno.txt") << "ajeno";
    std::filesystem::create_symlink(fuera / "ajeno.txt", descargas() / "x.bin.tirkdescarga");
    const std::string largo = std::string(246, 'l') + ".pdf";
    const std::string a = iniciar("/archivo/informe.pdf", "informe.pdf");
    const std::string b = iniciar("/archivo/x.bin", "x.bin");
    const std::string c = iniciar("/archivo/l.pdf", largo);
    for (const auto& id : {a, b, c}) ASSERT_TRUE(esperar_estado(id, "completada")) << id;
    EXPECT_EQ(entrada(a).at("nombre"), "informe (1).pdf");
    EXPECT_EQ(entrada(b).at("nombre"), "x (1).bin");
    EXPECT_EQ(entrada(c).at("nombre"), std::string(238, 'l') + ".pdf");
    auto leer = [](const std::filesystem::path& ruta) {
        std::ifstream f(ruta);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    EXPECT_EQ(leer(descargas() / "informe.pdf.tirkdescarga"), "descargado antes");
    EXPECT_EQ(leer(fuera / "ajeno.txt"), "ajeno");
    EXPECT_TRUE(std::filesystem::is_symlink(descargas() / "x.bin.tirkdescarga"));
    EXPECT_EQ(leer(descargas() / "informe (1).pdf"), kCuerpo);
    EXPECT_EQ(leer(descargas() / (std::string(238, 'l') + ".pdf")), kCuerpo);
}

// The list's answer writes each record's keys in the contract's order.
TEST_F(Descargas, LaListaRespondeLasClavesEnSuOrden) {
    const std::string id =
        iniciar("/estado/404", "a.txt", {{"total", 9}, {"miniatura", servidor.url("/m.png")}});
    ASSERT_TRUE(esperar_difundido(id, "fallida"));
    const auto l = llamar("tirk_descargas_lista");
    ASSERT_TRUE(l.texto());
    EXPECT_EQ(*l.texto(),
              R"([{"id":"d1","archivo":"f-a.txt","nombre":"a.txt","miniatura":")" +
                  servidor.url("/m.png") +
                  R"(","total":9,"recibidos":0,"estado":"fallida","motivo":"no_encontrado"}])");
}

// A fresh account has no Downloads folder yet: the first download makes it, 0755.
TEST_F(Descargas, LaCarpetaDeDescargasQueFaltaSeCrea) {
    const auto base = descargas();
    carpetas.bajadas = base / "nueva" / "Descargas";
    const auto mascara = ::umask(022);
    const std::string id = iniciar("/archivo/a.txt", "a.txt");
    ASSERT_TRUE(esperar_estado(id, "completada"));
    ::umask(mascara);
    EXPECT_TRUE(std::filesystem::exists(*carpetas.bajadas / "a.txt"));
    for (const auto& c : {base / "nueva", *carpetas.bajadas}) {
        EXPECT_EQ(std::filesystem::status(c).permissions(), std::filesystem::perms(0755));
    }
}

TEST_F(Descargas, ConLaPrincipalEnfocadaNoHayAviso) {
    principal()->enfocada = true;
    const std::string id = iniciar("/archivo/a.txt", "a.txt");
    ASSERT_TRUE(esperar_estado(id, "completada"));
    motor->vaciar();
    EXPECT_TRUE(titulos_avisos().empty());
}

TEST_F(Descargas, UnaCuartaEsperaYLasEnColaArrancanPorNumero) {
    for (int i = 0; i < 3; ++i) iniciar("/mudo", "m" + std::to_string(i));
    ASSERT_TRUE(servidor.esperar_mudos(3));
    const std::string cuarta = iniciar("/archivo/cuarta.txt", "cuarta.txt");
    const std::string quinta = iniciar("/archivo/quinta.txt", "quinta.txt");
    EXPECT_EQ(estado(cuarta), "en_cola");
    EXPECT_EQ(activas(), 3u);

    // The queued fourth is cancelled and retried: it keeps its number, so it still goes
    // before the fifth.
    ASSERT_EQ(error_de(llamar("tirk_descarga_cancelar", {{"id", cuarta}})), "<éxito>");
    EXPECT_EQ(estado(cuarta), "cancelada");
    EXPECT_EQ(error_de(llamar("tirk_descarga_cancelar", {{"id", cuarta}})), "estado_no_valido");
    ASSERT_EQ(error_de(llamar("tirk_descarga_reintentar",
                              {{"id", cuarta}, {"url", servidor.url("/archivo/cuarta.txt")}})),
              "<éxito>");
    EXPECT_EQ(estado(cuarta), "en_cola");

    // Each freed slot goes to the lowest queued number.
    ASSERT_EQ(error_de(llamar("tirk_descarga_cancelar", {{"id", "d1"}})), "<éxito>");
    ASSERT_TRUE(esperar_estado(cuarta, "completada"));
    ASSERT_TRUE(esperar_estado(quinta, "completada"));
    EXPECT_EQ(estado("d2"), "descargando");
    EXPECT_EQ(estado("d3"), "descargando");
}

TEST_F(Descargas, DosDelMismoNombreTienenDosDestinos) {
    const std::string a = iniciar("/estancado", "doble.bin");
    const std::string b = iniciar("/estancado", "doble.bin");
    ASSERT_TRUE(esperar([&] {
        return entrada(a).value("recibidos", 0) == 7 && entrada(b).value("recibidos", 0) == 7;
    }));
    std::set<std::string> nombres = {entrada(a).at("nombre"), entrada(b).at("nombre")};
    EXPECT_EQ(nombres, (std::set<std::string>{"doble.bin", "doble (1).bin"}));
    EXPECT_EQ(gestor().reservados.bloquear_aun_envenenado()->size(), 2u);
}

TEST_F(Descargas, ReintentarConservaLaEntradaYSoloAceptaFallidasOCanceladas) {
    const std::string id = iniciar("/estado/500", "x.bin", {{"total", 9}});
    ASSERT_TRUE(esperar_difundido(id, "fallida"));
    EXPECT_EQ(entrada(id).at("motivo"), "servidor");
    const auto antes = difusiones().size();
    ASSERT_EQ(error_de(llamar("tirk_descarga_reintentar", {{"id", id}, {"url", "ftp://x/y"}})),
              "url_no_valida");
    EXPECT_EQ(difusiones().size(), antes);
    ASSERT_EQ(error_de(llamar("tirk_descarga_reintentar",
                              {{"id", id}, {"url", servidor.url("/archivo/x.bin")}})),
              "<éxito>");
    const Json reintentada = difusiones().at(antes).at("lista")[0];
    EXPECT_EQ(reintentada.at("estado"), "en_cola");
    EXPECT_EQ(reintentada.at("recibidos"), 0);
    EXPECT_FALSE(reintentada.contains("motivo"));
    EXPECT_EQ(reintentada.at("total"), 9);
    EXPECT_EQ(reintentada.at("archivo"), "f-x.bin");
    ASSERT_TRUE(esperar_estado(id, "completada"));
    EXPECT_EQ(error_de(llamar("tirk_descarga_reintentar",
                              {{"id", id}, {"url", servidor.url("/archivo/x.bin")}})),
              "estado_no_valido");
}

TEST_F(Descargas, AbrirMostrarQuitarYLimpiar) {
    const std::string id = iniciar("/archivo/a.txt", "a.txt");
    ASSERT_TRUE(esperar_difundido(id, "completada"));
    const auto destino = descargas() / "a.txt";
    auto abridor = motor->fabrica().ultimo_abridor;
    ASSERT_TRUE(abridor);
    EXPECT_EQ(error_de(llamar("tirk_descarga_abrir", {{"id", id}})), "<éxito>");
    EXPECT_EQ(error_de(llamar("tirk_descarga_mostrar", {{"id", id}})), "<éxito>");
    EXPECT_EQ(abridor->rutas(), (std::vector<std::string>{destino.string()}));
    EXPECT_EQ(abridor->mostradas(), (std::vector<std::filesystem::path>{destino}));

    abridor->fallar("sin gestor de archivos");
    EXPECT_EQ(error_de(llamar("tirk_descarga_mostrar", {{"id", id}})), "no_se_abrio");
    EXPECT_EQ(registros->mensajes().back(),
              "no se pudo mostrar la descarga " + id + ": sin gestor de archivos");
    abridor->fallar(std::nullopt);

    std::filesystem::rename(destino, descargas() / "movido.txt");
    EXPECT_EQ(error_de(llamar("tirk_descarga_abrir", {{"id", id}})), "no_existe");

    const std::string corriendo = iniciar("/mudo", "m");
    EXPECT_EQ(error_de(llamar("tirk_descarga_abrir", {{"id", corriendo}})), "estado_no_valido");
    EXPECT_EQ(error_de(llamar("tirk_descarga_quitar", {{"id", corriendo}})), "estado_no_valido");
    const auto antes = difusiones().size();
    EXPECT_EQ(error_de(llamar("tirk_descarga_quitar", {{"id", id}})), "<éxito>");
    EXPECT_EQ(difusiones().size(), antes + 1);
    EXPECT_TRUE(std::filesystem::exists(descargas() / "movido.txt"));
    EXPECT_EQ(error_de(llamar("tirk_descarga_quitar", {{"id", id}})), "no_encontrada");

    llamar("tirk_descarga_cancelar", {{"id", corriendo}});
    ASSERT_TRUE(esperar_difundido(corriendo, "cancelada"));
    EXPECT_EQ(error_de(llamar("tirk_descargas_limpiar")), "<éxito>");
    EXPECT_EQ(difusiones().back(), (Json{{"lista", Json::array()}, {"nueva", nullptr}}));
    const auto l = llamar("tirk_descargas_lista");
    EXPECT_EQ(l.valor(), Json::array());
    EXPECT_EQ(error_de(llamar("tirk_descargas_limpiar")), "<éxito>");
}

// Showing a file waits for the file manager without blocking: the answer goes out with its
// reply, a success or the failure.
TEST_F(Descargas, MostrarRespondeCuandoElGestorDeArchivosContesta) {
    const std::string id = iniciar("/archivo/a.txt", "a.txt");
    ASSERT_TRUE(esperar_difundido(id, "completada"));
    auto abridor = motor->fabrica().ultimo_abridor;
    ASSERT_TRUE(abridor);
    abridor->retener(true);
    const auto bien = llamar("tirk_descarga_mostrar", {{"id", id}});
    EXPECT_FALSE(bien.respondido());
    abridor->fallar("sin gestor de archivos");
    const auto mal = llamar("tirk_descarga_mostrar", {{"id", id}});
    EXPECT_FALSE(mal.respondido());
    EXPECT_EQ(abridor->soltar(), 2u);
    EXPECT_EQ(error_de(bien), "<éxito>");
    EXPECT_EQ(error_de(mal), "no_se_abrio");
    EXPECT_EQ(registros->mensajes().back(),
              "no se pudo mostrar la descarga " + id + ": sin gestor de archivos");
}

TEST_F(Descargas, ErroresDeCadaComando) {
    const std::vector<std::pair<std::string, Json>> con_id = {
        {"tirk_descarga_cancelar", {{"id", "d9"}}},
        {"tirk_descarga_reintentar", {{"id", "d9"}, {"url", "https://ejemplo.com/"}}},
        {"tirk_descarga_abrir", {{"id", "d9"}}},
        {"tirk_descarga_mostrar", {{"id", "d9"}}},
        {"tirk_descarga_quitar", {{"id", "d9"}}},
    };
    for (const auto& [comando, argumentos] : con_id) {
        EXPECT_EQ(error_de(llamar(comando, argumentos)), "no_encontrada") << comando;
    }
    gestor().lista.envenenar_para_prueba();
    auto todos = con_id;
    todos.push_back({"tirk_descargas_limpiar", Json::object()});
    todos.push_back({"tirk_descarga_iniciar",
                     {{"url", "https://ejemplo.com/"}, {"nombre", "a"}, {"archivo", "a"}}});
    for (const auto& [comando, argumentos] : todos) {
        EXPECT_EQ(error_de(llamar(comando, argumentos)), "lista_bloqueada") << comando;
    }
    EXPECT_EQ(llamar("tirk_descargas_lista").valor(), Json::array());
    EXPECT_TRUE(difusiones().empty());
}

// The test's clock, counting the readings the transfer's thread makes: a piece is read once
// when it arrives and once when its broadcast is weighed, so two more readings say that the
// throttle has decided and a later move of the clock cannot change its answer.
class RelojContado final : public Reloj {
  public:
    explicit RelojContado(std::shared_ptr<RelojManual> base) : base_(std::move(base)) {}
    [[nodiscard]] std::uint64_t unix_ms() const override { return base_->unix_ms(); }
    [[nodiscard]] Instante monotono() const override {
        if (std::this_thread::get_id() != prueba_) ++lecturas;
        return base_->monotono();
    }
    void dormir(std::chrono::milliseconds d) override { base_->dormir(d); }

    mutable std::atomic<int> lecturas = 0;

  private:
    std::shared_ptr<RelojManual> base_;
    std::thread::id prueba_ = std::this_thread::get_id();
};

// Progress broadcasts of one download go out at most once per 250 ms of the injected clock.
TEST_F(Descargas, ElProgresoSeDifundeUnaVezCada250ms) {
    auto contado = std::make_shared<RelojContado>(reloj);
    fijar_reloj(contado);
    const std::string id = iniciar("/lento", "lento.bin");
    // The partial file is made once the answer's headers are read: no reading of theirs is
    // left to count.
    ASSERT_TRUE(
        esperar([&] { return std::filesystem::exists(descargas() / "lento.bin.tirkdescarga"); }));
    std::uint64_t piezas = 0;
    // Each piece is weighed before the clock moves for the next, and an expected broadcast is
    // waited for itself: one that comes late is never counted against the next piece.
    auto pieza = [&](std::chrono::milliseconds avance, std::size_t esperadas) {
        reloj->avanzar(avance);
        const auto antes = difusiones().size();
        const int lecturas = contado->lecturas;
        servidor.soltar_pieza();
        ++piezas;
        EXPECT_TRUE(esperar([&] {
            return contado->lecturas >= lecturas + 2 &&
                   entrada(id).at("recibidos") == piezas * 10 &&
                   difusiones().size() >= antes + esperadas;
        }));
        const auto llegadas = difusiones();
        for (std::size_t i = antes; i < llegadas.size(); ++i) {
            EXPECT_EQ(llegadas[i].at("lista")[0].at("recibidos"), piezas * 10);
        }
        return llegadas.size() - antes;
    };
    // The start's broadcast was forced at 0 ms.
    EXPECT_EQ(pieza(249ms, 0), 0u);
    EXPECT_EQ(pieza(1ms, 1), 1u);
    EXPECT_EQ(pieza(100ms, 0), 0u);
    EXPECT_EQ(pieza(149ms, 0), 0u);
    EXPECT_EQ(pieza(1ms, 1), 1u);
    servidor.terminar_lento();
    ASSERT_TRUE(esperar_difundido(id, "completada"));
    EXPECT_EQ(difusiones().back().at("lista")[0].at("total"), 50);
    fijar_reloj(reloj);
}

// Something the user saves at the target while the download runs is kept; the download takes
// the next free name and the page is told that name.
TEST_F(Descargas, UnArchivoDelUsuarioEnElDestinoSeConservaYLaPaginaVeElNombreFinal) {
    const std::string id = iniciar("/lento", "notas.txt");
    ASSERT_TRUE(
        esperar([&] { return std::filesystem::exists(descargas() / "notas.txt.tirkdescarga"); }));
    std::ofstream(descargas() / "notas.txt") << "del usuario";
    servidor.soltar_pieza();
    servidor.terminar_lento();
    ASSERT_TRUE(esperar_difundido(id, "completada"));
    EXPECT_EQ(entrada(id).at("nombre"), "notas (1).txt");
    EXPECT_EQ(difusiones().back().at("lista")[0].at("nombre"), "notas (1).txt");
    std::ifstream usuario(descargas() / "notas.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(usuario), {}), "del usuario");
    EXPECT_EQ(std::filesystem::file_size(descargas() / "notas (1).txt"), 10u);
}

TEST_F(Descargas, LaSalidaDuranteUnaDescargaBorraElParcial) {
    const std::string id = iniciar("/estancado", "grande.iso");
    ASSERT_TRUE(esperar([&] { return entrada(id).value("recibidos", 0) == 7; }));
    const auto parcial = descargas() / "grande.iso.tirkdescarga";
    EXPECT_TRUE(std::filesystem::exists(parcial));
    limpiar_descargas_al_salir(gestor());
    EXPECT_FALSE(std::filesystem::exists(parcial));
    EXPECT_EQ(estado(id), "descargando");
    ASSERT_TRUE(esperar_estado(id, "cancelada"));
    EXPECT_FALSE(std::filesystem::exists(descargas() / "grande.iso"));
}

// A manager that starts (another instance's, as at the next start after a killed one) removes
// the partial files of ours nobody writes any more, but not that of a download still running,
// made here or in a transfer process of its own, nor a user's file that is only named so.
TEST_F(Descargas, ElArranqueDelGestorBorraLosParcialesSinDuenoYNoLosQueSeEscriben) {
    for (const bool aparte : {false, true}) {
        SCOPED_TRACE(aparte ? "aparte" : "aqui");
        if (aparte) {
            gestor().ayudante = [] { return std::filesystem::path(TIRK_AYUDANTE_TRANSFERENCIA); };
        }
        const auto viejo = descargas() / "viejo.zip.tirkdescarga";
        std::ofstream(viejo) << "de una ejecución matada";
        const int fd = ::open(viejo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(marcar_parcial(fd));
        ::close(fd);
        const auto ajeno = descargas() / "acta.tirkdescarga";
        std::ofstream(ajeno) << "del usuario";
        const std::string nombre = aparte ? "grande-aparte.iso" : "grande.iso";
        const std::string id = iniciar("/estancado", nombre);
        ASSERT_TRUE(esperar([&] { return entrada(id).value("recibidos", 0) == 7; }));
        const auto parcial = descargas() / (nombre + ".tirkdescarga");
        ASSERT_TRUE(std::filesystem::exists(parcial));

        { GestorDescargas otro(ClienteHttp{}); }

        EXPECT_FALSE(std::filesystem::exists(viejo));
        EXPECT_TRUE(std::filesystem::exists(ajeno));
        EXPECT_TRUE(std::filesystem::exists(parcial));
        EXPECT_EQ(llamar("tirk_descarga_cancelar", {{"id", id}}).exito(), true);
        ASSERT_TRUE(esperar_estado(id, "cancelada"));
        EXPECT_FALSE(std::filesystem::exists(parcial));
    }
}

// A download folder on a file system that keeps no user extended attributes (ramfs): mounted
// for the case's life, or skipped where the case may not mount.
class CarpetaSinAtributos {
  public:
    explicit CarpetaSinAtributos(std::filesystem::path ruta) : ruta_(std::move(ruta)) {
        std::filesystem::create_directories(ruta_);
        montada_ = ::mount("tirk-prueba", ruta_.c_str(), "ramfs", 0, nullptr) == 0;
        if (!montada_) error_ = std::strerror(errno);
    }
    ~CarpetaSinAtributos() {
        if (montada_) ::umount2(ruta_.c_str(), MNT_DETACH);
    }
    CarpetaSinAtributos(const CarpetaSinAtributos&) = delete;
    CarpetaSinAtributos& operator=(const CarpetaSinAtributos&) = delete;
    [[nodiscard]] bool montada() const { return montada_; }
    [[nodiscard]] const std::string& error() const { return error_; }

  private:
    std::filesystem::path ruta_;
    bool montada_ = false;
    std::string error_;
};

// Such a folder leaves its partial files unmarked: the downloads still complete, the log says
// so once for the folder as the first partial file is made (not when a download ends, which a
// killed run or one that ends with only unfinished downloads never reaches), and a failed one's
// partial file is still removed by the manager itself.
TEST_F(Descargas, UnaCarpetaSinAtributosSeAvisaUnaVezYSusDescargasSiguen) {
    if (carpeta_sin_marcas(descargas())) GTEST_SKIP() << "la carpeta del caso ya no guarda marcas";
    const CarpetaSinAtributos ramfs(descargas());
    if (!ramfs.montada()) GTEST_SKIP() << "sin permiso para montar un ramfs: " << ramfs.error();
    const auto sin_marca = [&] {
        std::vector<std::string> r;
        for (const auto& m : avisos_de(kObjetivoDescargasGestor)) {
            if (m.find("quedan sin marca") != std::string::npos) r.push_back(m);
        }
        return r;
    };
    EXPECT_TRUE(carpeta_sin_marcas(descargas()));
    EXPECT_TRUE(sin_marca().empty()) << "the manager started before the folder was mounted";

    // Neither download ever ends while the case looks.
    const std::string quieta = iniciar("/estancado", "quieta.iso");
    ASSERT_TRUE(esperar([&] { return entrada(quieta).value("recibidos", 0) == 7; }));
    EXPECT_TRUE(std::filesystem::exists(descargas() / "quieta.iso.tirkdescarga"));
    EXPECT_EQ(sin_marca().size(), 1u);
    const std::string otra = iniciar("/estancado", "otra.iso");
    ASSERT_TRUE(esperar([&] { return entrada(otra).value("recibidos", 0) == 7; }));
    EXPECT_EQ(sin_marca().size(), 1u);

    const std::string uno = iniciar("/archivo/uno.pdf", "uno.pdf");
    ASSERT_TRUE(esperar_estado(uno, "completada"));
    const std::string cortada = iniciar("/cortado", "cortado.bin");
    ASSERT_TRUE(esperar_estado(cortada, "fallida"));

    EXPECT_TRUE(std::filesystem::exists(descargas() / "uno.pdf"));
    EXPECT_FALSE(std::filesystem::exists(descargas() / "cortado.bin.tirkdescarga"));
    ASSERT_EQ(sin_marca().size(), 1u);
    EXPECT_NE(sin_marca().at(0).find(descargas().native()), std::string::npos);
}

// How many of the warnings tell that the downloads folder keeps no partial-file marks.
std::size_t sin_marca_en(const std::vector<std::string>& avisos) {
    return static_cast<std::size_t>(std::count_if(avisos.begin(), avisos.end(), [](const auto& m) {
        return m.find("quedan sin marca") != std::string::npos;
    }));
}

// A start finds the folder unmarked already (the run before was killed, or ended with only
// unfinished downloads): it says so then, with nothing downloaded; a folder that keeps the mark
// says nothing.
TEST_F(Descargas, ElArranqueAvisaDeUnaCarpetaSinAtributos) {
    const auto sin_marca = [&] { return sin_marca_en(avisos_de(kObjetivoDescargasGestor)); };
    if (carpeta_sin_marcas(descargas())) GTEST_SKIP() << "la carpeta del caso ya no guarda marcas";
    { GestorDescargas con_atributos(ClienteHttp{}); }
    EXPECT_EQ(sin_marca(), 0u);

    const CarpetaSinAtributos ramfs(descargas());
    if (!ramfs.montada()) GTEST_SKIP() << "sin permiso para montar un ramfs: " << ramfs.error();
    { GestorDescargas sin_atributos(ClienteHttp{}); }
    EXPECT_EQ(sin_marca(), 1u);
}

// A download folder that is a symbolic link to such a folder is told of the same way, at start
// and as its first partial file is made: the link itself is asked nothing.
TEST_F(Descargas, UnaCarpetaEnlazadaSinAtributosSeAvisa) {
    const auto sin_marca = [&] { return sin_marca_en(avisos_de(kObjetivoDescargasGestor)); };
    if (carpeta_sin_marcas(descargas())) GTEST_SKIP() << "la carpeta del caso ya no guarda marcas";
    const auto real = descargas().parent_path() / "descargas-reales";
    const CarpetaSinAtributos ramfs(real);
    if (!ramfs.montada()) GTEST_SKIP() << "sin permiso para montar un ramfs: " << ramfs.error();
    std::error_code e;
    std::filesystem::remove(descargas(), e);
    std::filesystem::create_directory_symlink(real, descargas(), e);
    ASSERT_FALSE(e) << e.message();
    ASSERT_TRUE(std::filesystem::is_symlink(descargas()));

    EXPECT_TRUE(carpeta_sin_marcas(descargas()));
    { GestorDescargas sin_atributos(ClienteHttp{}); }
    EXPECT_EQ(sin_marca(), 1u);
    const std::string quieta = iniciar("/estancado", "quieta.iso");
    ASSERT_TRUE(esperar([&] { return entrada(quieta).value("recibidos", 0) == 7; }));
    EXPECT_TRUE(std::filesystem::exists(real / "quieta.iso.tirkdescarga"));
    EXPECT_EQ(sin_marca(), 2u) << "the running manager tells of the folder once too";
}

// The exit with three downloads stalled and two queued: the queued ones never start, the
// running ones stop although nothing arrives, and no partial file is left.
TEST_F(Descargas, LaSalidaNoArrancaLasEnColaYParaLasQueCorren) {
    std::vector<std::string> corriendo;
    for (int i = 0; i < 3; ++i) corriendo.push_back(iniciar("/estancado", "e" + std::to_string(i)));
    ASSERT_TRUE(esperar([&] {
        return std::all_of(corriendo.begin(), corriendo.end(), [&](const std::string& id) {
            return entrada(id).value("recibidos", 0) == 7;
        });
    }));
    const std::string cuarta = iniciar("/estancado", "c1");
    const std::string quinta = iniciar("/estancado", "c2");
    ASSERT_EQ(estado(quinta), "en_cola");

    limpiar_descargas_al_salir(gestor());
    EXPECT_TRUE(esperar([&] { return activas() == 0; })) << "una transferencia sigue en marcha";
    for (const auto& id : corriendo) EXPECT_EQ(estado(id), "cancelada") << id;
    EXPECT_EQ(estado(cuarta), "en_cola");
    EXPECT_EQ(estado(quinta), "en_cola");
    // A start after the exit only queues.
    EXPECT_EQ(estado(iniciar("/archivo/tarde.txt", "tarde.txt")), "en_cola");
    motor->vaciar();
    EXPECT_EQ(activas(), 0u);
    std::vector<std::string> quedan;
    for (const auto& f : std::filesystem::directory_iterator(descargas())) {
        quedan.push_back(f.path().filename().string());
    }
    EXPECT_TRUE(quedan.empty()) << quedan.front();
}

TEST_F(Descargas, LaWebNuncaCompartePuestoConUnaGestionada) {
    const std::string id = iniciar("/estancado", "informe.pdf");
    ASSERT_TRUE(esperar([&] { return entrada(id).value("recibidos", 0) == 7; }));

    armazon::EventoDescarga pedida =
        armazon::DescargaPedida{"https://ejemplo.com/x/informe.pdf", "/tmp/informe.pdf", {}};
    EXPECT_TRUE(manejar_descarga_webview(*app, pedida));
    const auto destino = std::get<armazon::DescargaPedida>(pedida).destino;
    EXPECT_EQ(destino, descargas() / "informe (1).pdf");

    // While the web view holds its name, a managed download of the same name skips it.
    const std::string otra = iniciar("/estancado", "informe.pdf");
    ASSERT_TRUE(esperar([&] { return entrada(otra).value("recibidos", 0) == 7; }));
    EXPECT_EQ(entrada(otra).at("nombre"), "informe (2).pdf");

    // A failed web-view download reports no path: its name is freed all the same.
    armazon::EventoDescarga terminada =
        armazon::DescargaTerminada{"https://ejemplo.com/x/informe.pdf", std::nullopt, false};
    EXPECT_TRUE(manejar_descarga_webview(*app, terminada));
    EXPECT_FALSE(gestor().reservados.bloquear_aun_envenenado()->contains(destino));
    ASSERT_EQ(titulos_avisos(), (std::vector<std::string>{"La descarga falló"}));
    EXPECT_EQ(sistema.avisos->mostrados().at(0).toast.cuerpo,
              "No se pudo guardar informe.pdf. Inténtalo de nuevo.");
    const auto mensajes = registros->mensajes();
    EXPECT_NE(std::find(mensajes.begin(), mensajes.end(), "descarga fallida → (sin ruta)"),
              mensajes.end());
}

// The end of a web-view download is logged without the file's name, which is the page's, or the
// folder the user saved it in.
TEST_F(Descargas, ElFinDeUnaDescargaDeLaWebNoNombraElArchivo) {
    struct Caso {
        std::optional<std::filesystem::path> guardada;
        bool exito;
        std::string linea;
    };
    const Caso casos[] = {
        {descargas() / "acta-secreta.pdf", true,
         "descarga terminada → (en la carpeta de descargas)"},
        {carpeta / "ana" / "acta-secreta.pdf", true,
         "descarga terminada → (fuera de la carpeta de descargas)"},
        {descargas() / "acta-secreta.pdf", false,
         "descarga fallida → (en la carpeta de descargas)"},
        {std::nullopt, false, "descarga fallida → (sin ruta)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linea);
        const auto antes = mensajes().size();
        armazon::EventoDescarga fin = armazon::DescargaTerminada{
            "https://ejemplo.com/x/acta-secreta.pdf?clave=1", c.guardada, c.exito};
        EXPECT_TRUE(manejar_descarga_webview(*app, fin, false));
        const auto despues = mensajes();
        ASSERT_GT(despues.size(), antes);
        EXPECT_NE(
            std::find(despues.begin() + static_cast<std::ptrdiff_t>(antes), despues.end(), c.linea),
            despues.end());
        for (auto i = antes; i < despues.size(); ++i) {
            EXPECT_EQ(despues[i].find("secreta"), std::string::npos) << despues[i];
            EXPECT_EQ(despues[i].find("/ana"), std::string::npos) << despues[i];
        }
    }
}

// A web window other than the main one names its downloads the same way, without a notice;
// the end of a download whose window was destroyed meanwhile still frees its name.
TEST_F(Descargas, OtraVentanaWebNombraIgualYLaReservaSeSueltaSinSuVentana) {
    std::ofstream(descargas() / "informe.pdf") << "ya estaba";
    auto v = armazon::ConstructorVentana(*app, "secundaria", armazon::PaginaLocal{"index.html"})
                 .al_descargar(gancho_descargas_sin_aviso(*app))
                 .construir();
    ASSERT_TRUE(v) << v.error();
    armazon::EventoDescarga pedida =
        armazon::DescargaPedida{"https://ejemplo.com/informe.pdf", "/tmp/informe.pdf", {}};
    EXPECT_TRUE(motor->jugar_descarga("secundaria", pedida));
    auto& p = std::get<armazon::DescargaPedida>(pedida);
    EXPECT_EQ(p.destino, descargas() / "informe (1).pdf");
    EXPECT_TRUE(gestor().reservados.bloquear_aun_envenenado()->contains(p.destino));
    ASSERT_TRUE(p.al_terminar);

    ASSERT_TRUE(v->destruir());
    motor->vaciar();
    armazon::DescargaTerminada fin{p.direccion, p.destino, true};
    p.al_terminar(fin);
    EXPECT_TRUE(gestor().reservados.bloquear_aun_envenenado()->empty());
    motor->vaciar();
    EXPECT_TRUE(titulos_avisos().empty());
}

TEST_F(Descargas, ElGanchoDeLaWebSinCarpetaDejaElDestinoPropuesto) {
    carpetas.bajadas.reset();
    armazon::EventoDescarga pedida = armazon::DescargaPedida{"https://e.com/a", "/otra/a.txt", {}};
    EXPECT_TRUE(manejar_descarga_webview(*app, pedida));
    EXPECT_EQ(std::get<armazon::DescargaPedida>(pedida).destino, "/otra/a.txt");
    EXPECT_EQ(registros->mensajes().back(), "sin carpeta de descargas: unknown path");

    const std::string id = iniciar("/archivo/a.txt", "a.txt");
    ASSERT_TRUE(esperar_estado(id, "fallida"));
    EXPECT_EQ(entrada(id).at("motivo"), "sin_permiso");

    armazon::EventoDescarga terminada =
        armazon::DescargaTerminada{"https://e.com/x/y/nombre%20raro.zip", "/otra/a.txt", true};
    EXPECT_TRUE(manejar_descarga_webview(*app, terminada));
    armazon::EventoDescarga sin_ruta =
        armazon::DescargaTerminada{"https://e.com/x/y/nombre%20raro.zip", std::nullopt, true};
    EXPECT_TRUE(manejar_descarga_webview(*app, sin_ruta));
    ASSERT_TRUE(esperar([&] { return sistema.avisos->mostrados().size() == 3; }));
    std::multiset<std::string> cuerpos;
    for (const auto& m : sistema.avisos->mostrados()) cuerpos.insert(m.toast.cuerpo);
    EXPECT_EQ(cuerpos,
              (std::multiset<std::string>{"a.txt", "nombre%20raro.zip",
                                          "No se pudo guardar a.txt. Inténtalo de nuevo."}));
}

}  // namespace
}  // namespace tirk::prueba
