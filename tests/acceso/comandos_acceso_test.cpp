/*
 * Drives the quick-access commands through the headless dispatcher, as the main window and the
 * panel would call them, and checks answers, error codes, events, log lines and shared state. The
 * main window hands over a model, which is stored; the panel lists it and sends back requests,
 * which reach the main window as events. Dropped files take another path: an opening stores their
 * paths under a token, and the panel then reads them one index at a time. Several cases poison a
 * lock on purpose to pin down what is answered after a thread failed while holding it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contrato/eventos.hpp"
#include "plataforma/armazon/bandeja.hpp"
#include "soltar/estado_soltar.hpp"
#include "tests/acceso/banco.hpp"
#include "tests/acceso/modelo.hpp"

namespace tirk::acceso::prueba {
namespace {

using armazon::Json;

// Poisons a lock by letting an exception unwind through its live guard, as a thread failing
// halfway would. It takes the lock even if already poisoned, so calling it twice does no harm. The
// value inside is left untouched.
template <class T>
void envenenar(Bloqueo<T>& bloqueo) {
    try {
        auto g = bloqueo.bloquear_aun_envenenado();
        throw 1;
    } catch (int) {
    }
}

// Compared as text, so the order of the keys counts as well as their values. The poisoned-model
// case expects this very answer too.
constexpr std::string_view kRespuestaAceptado =
    R"({"avatar":{"forma":"cuadrada","lado":40},"encoger":null,"entrega":2,"hablar":null,)"
    R"("ok":true,"pantalla":null,"soltar":null,"todo":null})";

class ComandosAcceso : public BancoAcceso {
  protected:
    // The base goes first because it builds the application that the next two lines register into.
    // Accepting a model also sets the mode kept in `EstadoSoltar`, so that state must be there
    // before any call to `rapido`.
    void SetUp() override {
        BancoAcceso::SetUp();
        ASSERT_TRUE(registrar_comandos_acceso(*app));
        app->gestionar<EstadoSoltar>();
    }

    memoria::Llamado rapido(Json modelo, std::string_view ventana = etiqueta::kPrincipal) {
        return invocar(ventana, "tirk_acceso_rapido", Json{{"estado", std::move(modelo)}});
    }
    memoria::Llamado lista() {
        return invocar(etiqueta::kPanel, "tirk_acceso_lista", Json::object());
    }

    // Left out of SetUp because one case needs the model to arrive while no panel exists.
    void crear_panel() { ventana(std::string(etiqueta::kPanel), "barra.html"); }
    // Copies the stored model even when its lock is poisoned, so a case can see what the lock
    // really holds rather than what a command reports.
    Estado guardado() { return *estado().modelo.bloquear_aun_envenenado(); }
};

// While the main window is being made again, the commands that only pass a request on to it
// say so instead of answering as if it had been delivered; the model, which a panel not built
// yet reads when it is, is not an error.
TEST_F(ComandosAcceso, SinVentanaPrincipalLosEnviosAEllaFallan) {
    crear_panel();
    // The model has to be accepted first, since only the main window may send it and that window
    // is destroyed next.
    ASSERT_TRUE(rapido(modelo_json(2)).valor());
    ASSERT_TRUE(app->ventana(etiqueta::kPrincipal)->destruir());
    ASSERT_FALSE(app->ventana(etiqueta::kPrincipal));
    const std::string sin_principal = "window `principal` not found";
    EXPECT_EQ(invocar(etiqueta::kPanel, "tirk_acceso_reordenar", {{"ids", Json::array()}}).error(),
              sin_principal);
    EXPECT_EQ(invocar(etiqueta::kPanel, "tirk_acceso_fijar",
                      {{"org", "acme"}, {"canal", canal_de(1)}, {"fijar", true}})
                  .error(),
              sin_principal);
}

TEST_F(ComandosAcceso, SinPanelElModeloNoEsUnFallo) {
    // Drops the warnings logged during set-up, so the loop looks only at those this one call
    // produced.
    registros->limpiar();
    ASSERT_TRUE(rapido(modelo_json(2)).valor());
    for (const auto& a : avisos()) EXPECT_FALSE(a.starts_with("acceso rápido: el panel no")) << a;
}

TEST_F(ComandosAcceso, AceptarDosVecesYRechazarDespues) {
    crear_panel();
    ASSERT_TRUE(armazon::ConstructorBandeja("tirk").construir(*app));
    auto m = modelo_json();
    // A picture that is not accepted costs the item its picture, not its place: the model still
    // holds two items, the second without `png`, and the panel can fall back on the initial.
    m["items"][1]["png"] = png(65, 64);
    // The repeat separates what happens on activation from what happens on each acceptance: the
    // "activo" line is logged once, while the avatar warning and the panel's event come twice.
    for (int vez = 0; vez < 2; ++vez) {
        auto l = rapido(m);
        ASSERT_TRUE(l.valor()) << l.error().value_or("");
        EXPECT_EQ(json::escribir(*l.valor()), kRespuestaAceptado);
    }
    EXPECT_EQ(veces("acceso rápido: activo (2 fijado(s); la web anuncia la capacidad)"), 1u);
    EXPECT_EQ(veces("acceso rápido: 1 avatar(es) con un PNG que no vale; van con la inicial"), 2u);
    // The tray icon was built before the model came in because acceptance changes it: a left click
    // no longer opens its menu.
    EXPECT_FALSE(motor->bandeja("tirk")->descripcion.menu_con_clic_izquierdo);
    EXPECT_EQ(eventos(etiqueta::kPanel, evento::kAccesoEstado).size(), 2u);
    EXPECT_TRUE(estado().activo.load());
    EXPECT_TRUE(app->estado<EstadoSoltar>().modo_soltar.load());
    const auto aceptado = guardado();
    ASSERT_EQ(aceptado.items.size(), 2u);
    EXPECT_FALSE(aceptado.items[1].png);
    EXPECT_EQ(aceptado.items[0].png, m["items"][0]["png"].get<std::string>());

    // The drop mode follows the latest model; a refusal changes nothing.
    m.erase("soltar");
    ASSERT_TRUE(rapido(m).valor());
    EXPECT_FALSE(app->estado<EstadoSoltar>().modo_soltar.load());
    auto malo = modelo_json(1);
    malo["items"][0]["org"] = "A";
    EXPECT_EQ(rapido(malo).error(), "forma_invalida:org");
    EXPECT_EQ(veces("acceso rápido: estado rechazado (forma_invalida:org)"), 1u);
    // The refused model had one item, so two items here show that the earlier model was kept whole
    // rather than partly overwritten.
    EXPECT_EQ(guardado().items.size(), 2u);
    EXPECT_TRUE(estado().activo.load());

    // Another window: refused before the model is even read, and nothing logged.
    const auto avisos_antes = avisos().size();
    EXPECT_EQ(rapido(Json(5), etiqueta::kPanel).error(), "no_es_la_principal");
    // The same 5 sent by the main window does get read, and its refusal is the single new warning
    // counted below.
    EXPECT_EQ(rapido(Json(5)).error(), "forma_invalida:estado");
    EXPECT_EQ(avisos().size(), avisos_antes + 1);
}

// A poisoned model lock does not turn the answer into an error, but nothing is stored either: the
// log counts 0 pinned items although two were sent, and the feature still becomes active.
TEST_F(ComandosAcceso, ConElModeloEnvenenadoSeResponde) {
    envenenar(estado().modelo);
    auto l = rapido(modelo_json());
    ASSERT_TRUE(l.valor()) << l.error().value_or("");
    EXPECT_EQ(json::escribir(*l.valor()), kRespuestaAceptado);
    EXPECT_TRUE(estado().activo.load());
    EXPECT_EQ(veces("acceso rápido: activo (0 fijado(s); la web anuncia la capacidad)"), 1u);
    EXPECT_TRUE(guardado().items.empty());
}

TEST_F(ComandosAcceso, ListaDelPanel) {
    crear_panel();
    EXPECT_EQ(invocar(etiqueta::kPrincipal, "tirk_acceso_lista", Json::object()).error(),
              "no_es_el_panel");
    auto l = lista();
    ASSERT_TRUE(l.valor()) << l.error().value_or("");
    EXPECT_EQ(json::escribir(*l.valor()),
              R"({"abierto":null,"archivos":null,"atajo":null,"entrega":2,)"
              R"("estado":{"con_sesion":false,"items":[],"textos":{"abrir":"","grupo":"",)"
              R"("llamar":"","mas":"","nombre":"","ocultos":"","quitar":""},)"
              R"("varias_orgs":false},"facepile":false,"gestionando":false,"ocultos":[],)"
              R"("pista_bandeja":false,"plataforma":"windows","precalentado":null,)"
              R"("propuesta_descartada":false,"tirk_oculto":false,"tope_barra":5})");

    // A payload reaches the panel once, also after a refused call.
    *estado().archivos_pendientes.bloquear_aun_envenenado() = Json{{"token", "t"}};
    *estado().atajo_registrado.bloquear_aun_envenenado() = "Control+Alt+Z";
    EXPECT_FALSE(invocar(etiqueta::kPrincipal, "tirk_acceso_lista", Json::object()).exito());
    EXPECT_EQ(lista().valor()->at("archivos"), (Json{{"token", "t"}}));
    EXPECT_EQ(lista().valor()->at("archivos"), nullptr);
    EXPECT_EQ(lista().valor()->at("atajo"), "Control+Alt+Z");

    struct Caso {
        bool elegido;
        std::uint8_t guardado;
        bool vista;
        bool marca;
        int tope;
        bool pista;
    };
    // The stored cap counts only when it was chosen and is in range: a chosen 2 gives 2 and a
    // chosen 0 gives 0, but a chosen 9 gives 5, and so does an unchosen 0. The hint shows only
    // when the mark is set and it has not been seen yet, as in the first and fourth rows.
    const Caso casos[] = {
        {true, 9, false, true, 5, true},   {true, 0, true, true, 0, false},
        {true, 2, false, false, 2, false}, {false, 0, false, true, 5, true},
        {false, 9, true, false, 5, false},
    };
    for (const auto& c : casos) {
        {
            // The inner braces release this guard before the list command runs, because that
            // command has to read the same settings.
            auto g = app->estado<EstadoAjustes>().ajustes.bloquear_aun_envenenado();
            g->acceso_rapido.tope_elegido = c.elegido;
            g->acceso_rapido.tope_barra = c.guardado;
            g->acceso_rapido.pista_bandeja_vista = c.vista;
        }
        estado().pista_bandeja = c.marca;
        const auto v = *lista().valor();
        EXPECT_EQ(v.at("tope_barra"), c.tope) << int(c.guardado);
        EXPECT_EQ(v.at("pista_bandeja"), c.pista) << int(c.guardado);
    }

    ASSERT_TRUE(rapido(modelo_json(2)).valor());
    const auto v = *lista().valor();
    EXPECT_EQ(v.at("estado"), estado_a_json(guardado()));
    EXPECT_EQ(v.at("estado").at("items").size(), 2u);
    // The model still holds its two items, yet the panel is given an empty one: what a poisoned
    // lock guards is not shown. The call is answered even with the pending files poisoned as well.
    envenenar(estado().modelo);
    envenenar(estado().archivos_pendientes);
    EXPECT_EQ(lista().valor()->at("estado"), estado_a_json(Estado{}));
}

TEST_F(ComandosAcceso, CodigosDeLosComandosDelPanel) {
    crear_panel();
    ASSERT_TRUE(rapido(modelo_json(2)).valor());
    const std::string uuid = canal_de(1);
    // Thirty-six colons stand in for a channel. Reordering accepts "ab:" followed by them, so it
    // splits at the first colon and does not ask for a UUID after it.
    const std::string treinta_y_seis(36, ':');
    struct Caso {
        std::string_view ventana;
        std::string comando;
        Json argumentos;
        std::optional<std::string> error;  // none: answered null
    };
    // The rows run in order against one application holding two pinned chats, and the accepted
    // ones leave events and state that are checked after the loop. For reordering, an organisation
    // of one character, of 51, or with a capital is malformed. Opening "ACME:" plus a channel
    // gives "no_esta" instead. For shrinking, the window is checked first, then the form, then the
    // model: channel 7 is "no_fijado", while pinned channel 1 gets as far as "no_disponible".
    const Caso casos[] = {
        {etiqueta::kPrincipal, "tirk_acceso_panel", {{"accion", "retener"}}, "no_es_el_panel"},
        {etiqueta::kPanel, "tirk_acceso_panel", {{"accion", "Retener"}}, "accion_desconocida"},
        {etiqueta::kPanel, "tirk_acceso_panel", {{"accion", "soltar"}}, std::nullopt},
        {etiqueta::kPanel, "tirk_acceso_reordenar", {{"ids", Json::array()}}, std::nullopt},
        {etiqueta::kPanel,
         "tirk_acceso_reordenar",
         {{"ids", Json(std::vector<std::string>(10, id_de(1)))}},
         "forma_invalida"},
        {etiqueta::kPanel,
         "tirk_acceso_reordenar",
         {{"ids", Json::array({"ab:" + treinta_y_seis})}},
         std::nullopt},
        {etiqueta::kPanel,
         "tirk_acceso_reordenar",
         {{"ids", Json::array({"a:" + uuid})}},
         "forma_invalida"},
        {etiqueta::kPanel,
         "tirk_acceso_reordenar",
         {{"ids", Json::array({std::string(51, 'a') + ":" + uuid})}},
         "forma_invalida"},
        {etiqueta::kPanel,
         "tirk_acceso_reordenar",
         {{"ids", Json::array({"Acme:" + uuid})}},
         "forma_invalida"},
        {etiqueta::kPanel,
         "tirk_acceso_reordenar",
         {{"ids", Json::array({"acme"})}},
         "forma_invalida"},
        {etiqueta::kPanel,
         "tirk_acceso_fijar",
         {{"org", "acme"}, {"canal", "ABCDEF00-0000-0000-0000-000000000001"}, {"fijar", true}},
         std::nullopt},
        {etiqueta::kPanel,
         "tirk_acceso_fijar",
         {{"org", "acme"}, {"canal", uuid.substr(1)}, {"fijar", true}},
         "forma_invalida"},
        {etiqueta::kPrincipal,
         "tirk_acceso_fijar",
         {{"org", "acme"}, {"canal", uuid}, {"fijar", true}},
         "no_es_el_panel"},
        {etiqueta::kPrincipal, "tirk_acceso_abrir", {{"id", id_de(1)}}, "no_es_el_panel"},
        {etiqueta::kPanel, "tirk_acceso_abrir", {{"id", "ACME:" + uuid}}, "no_esta"},
        {etiqueta::kPanel, "tirk_acceso_abrir", {{"id", id_de(1)}}, std::nullopt},
        {etiqueta::kPanel,
         "tirk_acceso_expandir",
         {{"org", "acme"}, {"canal", uuid.substr(1)}},
         "forma_invalida"},
        {etiqueta::kPrincipal,
         "tirk_acceso_expandir",
         {{"org", "acme"}, {"canal", uuid}},
         "no_es_el_panel"},
        {etiqueta::kPanel,
         "tirk_acceso_encoger",
         {{"org", "acme"}, {"canal", uuid}},
         "ventana_no_permitida"},
        {etiqueta::kPrincipal,
         "tirk_acceso_encoger",
         {{"org", "acme"}, {"canal", "x"}},
         "forma_invalida"},
        {etiqueta::kPrincipal,
         "tirk_acceso_encoger",
         {{"org", "acme"}, {"canal", uuid}},
         "no_disponible"},
        {etiqueta::kPrincipal,
         "tirk_acceso_encoger",
         {{"org", "acme"}, {"canal", canal_de(7)}},
         "no_fijado"},
        {etiqueta::kPrincipal,
         "tirk_acceso_archivo",
         {{"token", "x"}, {"indice", 0}},
         "no_es_el_panel"},
        {etiqueta::kPanel,
         "tirk_acceso_archivo",
         {{"token", "x"}, {"indice", 0}},
         "token_invalido"},
    };
    for (const auto& c : casos) {
        auto l = invocar(c.ventana, c.comando, c.argumentos);
        // Checked first, so that a command which never answers is reported as such instead of as a
        // wrong code.
        ASSERT_TRUE(l.respondido()) << c.comando;
        if (c.error) {
            EXPECT_EQ(l.error(), *c.error) << c.comando << " " << c.argumentos.dump();
        } else {
            EXPECT_EQ(l.valor(), Json(nullptr))
                << c.comando << " " << c.argumentos.dump() << l.error().value_or("");
        }
    }
    // Arguments are read before the window is looked at.
    auto mal_tipo = invocar(etiqueta::kPrincipal, "tirk_acceso_panel", {{"accion", 5}});
    EXPECT_TRUE(mal_tipo.error()->starts_with("invalid args `accion`")) << *mal_tipo.error();
    auto negativo =
        invocar(etiqueta::kPanel, "tirk_acceso_archivo", {{"token", "x"}, {"indice", -1}});
    EXPECT_TRUE(negativo.error()->starts_with("invalid args `indice`")) << *negativo.error();

    // Exactly the two accepted lists, in the order they were sent: a refused call must not reach
    // the main window.
    EXPECT_EQ(eventos(etiqueta::kPrincipal, evento::kAccesoReordenar),
              (std::vector<Json>{{{"ids", Json::array()}},
                                 {{"ids", Json::array({"ab:" + treinta_y_seis})}}}));
    // The upper-case channel is passed on as it came, without being lowered.
    EXPECT_EQ(eventos(etiqueta::kPrincipal, evento::kAccesoFijar),
              (std::vector<Json>{{{"canal", "ABCDEF00-0000-0000-0000-000000000001"},
                                  {"fijar", true},
                                  {"org", "acme"}}}));
    // Left by the one accepted opening in the table; the "ACME:" row before it was refused.
    EXPECT_EQ(*estado().abierto.bloquear_aun_envenenado(), id_de(1));

    // Holding the panel open, and the hiding that lets go of it.
    EXPECT_TRUE(invocar(etiqueta::kPanel, "tirk_acceso_panel", {{"accion", "retener"}}).exito());
    EXPECT_TRUE(estado().retener.load());
    EXPECT_TRUE(invocar(etiqueta::kPanel, "tirk_acceso_panel", {{"accion", "ocultar"}}).exito());
    EXPECT_FALSE(estado().retener.load());
    EXPECT_TRUE(invocar(etiqueta::kPanel, "tirk_acceso_panel", {{"accion", "abrir_configuracion"}})
                    .exito());
    EXPECT_EQ(eventos(etiqueta::kPrincipal, "tirk:abrir-ajustes"),
              (std::vector<Json>{{{"seccion", "acceso-rapido"}}}));
    EXPECT_TRUE(
        invocar(etiqueta::kPanel, "tirk_acceso_expandir", {{"org", "acme"}, {"canal", uuid}})
            .exito());
    EXPECT_EQ(eventos(etiqueta::kPrincipal, evento::kNavegar).back(),
              (Json{{"ruta", "/t/acme/c/" + uuid}}));
    // The same id opened without error in the table. With the lock poisoned, the lookup finds no
    // items and answers as if the chat were not pinned.
    envenenar(estado().modelo);
    EXPECT_EQ(invocar(etiqueta::kPanel, "tirk_acceso_abrir", {{"id", id_de(1)}}).error(),
              "no_esta");
}

class ArchivosSoltados : public ComandosAcceso {
  protected:
    void SetUp() override {
        ComandosAcceso::SetUp();
        crear_panel();
    }
    // Writes at most 16 bytes and lets the resize supply the rest, so a file at the size limit
    // costs almost nothing to make. The stream is closed before the resize; a write still in its
    // buffer could otherwise land afterwards.
    std::string archivo(std::string nombre, std::uintmax_t bytes) {
        const auto ruta = carpeta.ruta() / nombre;
        { std::ofstream(ruta) << std::string(std::min<std::uintmax_t>(bytes, 16), 'x'); }
        std::filesystem::resize_file(ruta, bytes);
        return ruta.string();
    }
    // Takes the payload straight from the shared state without using it up, as the list command
    // would. A later drop replaces it.
    Json soltar(std::vector<std::string> rutas, std::optional<std::string> texto = {}) {
        abrir_panel_con_archivos(*app, id_de(1), rutas, std::move(texto));
        return estado().archivos_pendientes.bloquear_aun_envenenado()->value();
    }
    memoria::Llamado leer(const std::string& token, std::uint64_t indice) {
        return invocar(etiqueta::kPanel, "tirk_acceso_archivo",
                       {{"token", token}, {"indice", indice}});
    }
};

TEST_F(ArchivosSoltados, CargaVaciaYTipos) {
    // With neither files nor text there is nothing to hand out, so the token is empty and no entry
    // is stored, but the chat is still marked as open.
    EXPECT_EQ(json::escribir(soltar({})), R"({"lista":[],"rechazados":[],"token":""})");
    EXPECT_TRUE(estado().soltados.bloquear_aun_envenenado()->empty());
    EXPECT_EQ(*estado().abierto.bloquear_aun_envenenado(), id_de(1));

    // Text alone does get a 32-character token, though no index under it can be read.
    const auto con_nota = soltar({}, "hola");
    EXPECT_EQ(con_nota.at("texto"), "hola");
    EXPECT_EQ(con_nota.at("token").get<std::string>().size(), 32u);
    EXPECT_EQ(leer(con_nota.at("token"), 0).error(), "token_invalido");

    // The type comes from what follows the last dot, in any letter case: "a.tar.gz" is looked up
    // as "gz". A leading dot counts, so ".png" is an image, while nothing after the dot gives the
    // general type.
    const std::pair<std::string_view, std::string_view> tipos[] = {
        {"foto.JPG", "image/jpeg"},
        {"notas.md", "text/plain"},
        {"a.tar.gz", "application/octet-stream"},
        {"sin_punto", "application/octet-stream"},
        {".png", "image/png"},
        {"termina.", "application/octet-stream"},
        {"clip.MoV", "video/quicktime"},
    };
    for (const auto& [nombre, tipo] : tipos) EXPECT_EQ(tipo_de_archivo(nombre), tipo) << nombre;
}

TEST_F(ArchivosSoltados, LimitesYLecturaUnaVez) {
    std::vector<std::string> rutas;
    rutas.push_back(archivo("justo.JPG", kMaximoBytesSoltado));
    rutas.push_back(archivo("grande.bin", kMaximoBytesSoltado + 1));
    rutas.push_back((carpeta.ruta() / "no_hay.txt").string());
    rutas.push_back(carpeta.ruta().string());
    // Each file is as many bytes long as its number, so a read shows by its size which file it
    // returned. With the four paths above this makes 21, one more than an opening examines.
    for (int i = 4; i < 21; ++i) rutas.push_back(archivo("f" + std::to_string(i) + ".txt", i));
    const auto carga = soltar(rutas);
    const auto& lista = carga.at("lista");
    ASSERT_EQ(lista.size(), 17u);  // 20 examined, 3 of them refused, the 21st ignored
    EXPECT_EQ(
        lista[0],
        (Json{{"nombre", "justo.JPG"}, {"tamano", kMaximoBytesSoltado}, {"tipo", "image/jpeg"}}));
    EXPECT_EQ(lista.back().at("nombre"), "f19.txt");
    EXPECT_EQ(
        json::escribir(carga.at("rechazados")),
        R"([{"motivo":"grande","nombre":"grande.bin"},{"motivo":"no_existe","nombre":"no_hay.txt"},)"
        R"({"motivo":"carpeta","nombre":")" +
            carpeta.ruta().filename().string() + R"("}])");

    const std::string token = carga.at("token");
    // Indices count the accepted files, not the dropped paths: 0 is "justo.JPG" and 1 is "f4.txt",
    // hence 4 bytes. Reading an index spends it and leaves the others usable. The valid ones run
    // from 0 to 16, so 17 is one past the end.
    auto primera = leer(token, 1);
    ASSERT_TRUE(primera.bytes()) << primera.error().value_or("");
    EXPECT_EQ(primera.bytes()->size(), 4u);
    EXPECT_EQ(leer(token, 1).error(), "token_invalido");
    EXPECT_EQ(leer(token, 17).error(), "token_invalido");

    // A file that grew past the limit after the drop is not read at all.
    std::filesystem::resize_file(rutas[0], kMaximoBytesSoltado + 1);
    EXPECT_EQ(leer(token, 0).error(), "no_se_pudo_leer");
    // A failed read spends its index too, so the second attempt gets another code. It also logs
    // nothing, which keeps the count below at one.
    EXPECT_EQ(leer(token, 0).error(), "token_invalido");
    EXPECT_EQ(avisos().size(), 1u);
    EXPECT_TRUE(avisos()[0].starts_with("acceso rápido: no se pudo leer un archivo soltado: "));

    // A FIFO put where a dropped file was does not block the read.
    const auto fifo = carpeta.ruta() / "f5.txt";
    // "f5.txt" is index 2. An ordinary open for reading would wait here for a writer that never
    // comes, and the test would hang.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(leer(token, 2).error(), "no_se_pudo_leer");

    envenenar(estado().soltados);
    // Index 3 has not been read yet, so this code comes from the poisoned lock and not from a
    // spent index.
    EXPECT_EQ(leer(token, 3).error(), "bloqueado");
}

TEST_F(ArchivosSoltados, VidaDelToken) {
    const auto ruta = archivo("a.txt", 3);
    // The same path twice gives two indices, so one can be read just before the limit and the
    // other at it.
    const std::string primero = soltar({ruta, ruta}).at("token");
    reloj->avanzar(std::chrono::milliseconds(299'999));
    EXPECT_TRUE(leer(primero, 0).bytes());
    // The age is now exactly 300,000 ms, which already counts as expired. The read one millisecond
    // earlier did not renew it, and the refused one removes the entry.
    reloj->avanzar(std::chrono::milliseconds(1));
    EXPECT_EQ(leer(primero, 1).error(), "token_invalido");
    EXPECT_FALSE(estado().soltados.bloquear_aun_envenenado()->contains(primero));

    // An opening sweeps the entries that reached their age.
    const std::string segundo = soltar({ruta}).at("token");
    // No read touches the second token, so only the third opening can have removed it.
    reloj->avanzar(std::chrono::milliseconds(300'000));
    const std::string tercero = soltar({ruta}).at("token");
    EXPECT_FALSE(estado().soltados.bloquear_aun_envenenado()->contains(segundo));
    EXPECT_TRUE(estado().soltados.bloquear_aun_envenenado()->contains(tercero));
}

}  // namespace
}  // namespace tirk::acceso::prueba
