/*
 * Drives the commands behind the message menu from the panel and from other windows, and compares
 * their answers, error codes and warnings. The first half feeds tirk_menu_mensaje one altered
 * description after another to fix which check answers first. The second half covers closing,
 * sharing, writing a file to the downloads folder and keeping a file in memory under a key. File
 * writes go to an executor that the test runs by hand, and time comes from a manual clock, so the
 * answers do not depend on real threads or delays.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "comun/async.hpp"
#include "comun/carpetas.hpp"
#include "comun/reloj.hpp"
#include "tests/menus/banco_menus.hpp"

namespace tirk::prueba {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kObjetivoE2 = "tirk_lib::acceso_e2";

// The default label is a valid one for whatever action is given; separators pass an empty text.
Json entrada(std::string accion, std::string texto = "Copiar") {
    return Json{{"accion", std::move(accion)}, {"texto", std::move(texto)}};
}

// The accepted starting point for the table below. Each case changes it just where its fault lies,
// so the code that comes back can be put down to that change.
Json descripcion() {
    return Json{{"org", "equipo-1"},
                {"mensaje", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                {"x", 10},
                {"y", 20.5},
                {"reacciones", Json::array({"👍", "🎉"})},
                {"entradas",
                 Json::array({entrada("responder"), entrada("separador", ""), entrada("copiar")})}};
}

Json recordar_con(Json submenu) {
    auto e = entrada("recordar", "Recordar");
    e["submenu"] = std::move(submenu);
    return e;
}

// Uses up four entries when placed in a submenu, which matters for the size cases below.
Json cuatro_recordatorios() {
    return Json::array({entrada("recordar1h"), entrada("recordar_manana"),
                        entrada("recordar_lunes"), entrada("recordar_elegir")});
}

class MenuMensaje : public BancoMenus {
  protected:
    memoria::Llamado describir(Json d, std::string_view desde = etiqueta::kPanel) {
        return invocar(desde, "tirk_menu_mensaje", Json{{"descripcion", std::move(d)}});
    }
    std::vector<std::string> avisos() const { return mensajes(log::Nivel::warn, kObjetivoE2); }
};

// "solo_macos" is the answer once the description has passed the checks, so in this table it means
// accepted. The remaining codes name the first check that failed, and where a case has two faults
// it fixes their order: shape before ids, ids before the point.
TEST_F(MenuMensaje, CadaDescripcionDaElCodigoDeSuPrimerFallo) {
    using Cambio = std::function<void(Json&)>;
    // Replaces the whole list, while "con" sets one top-level field and "primera" one field of the
    // first entry.
    const auto entradas = [](Json lista) { return [lista](Json& d) { d["entradas"] = lista; }; };
    const auto con = [](std::string clave, Json valor) {
        return [clave, valor](Json& d) { d[clave] = valor; };
    };
    const auto primera = [](std::string clave, Json valor) {
        return [clave, valor](Json& d) { d["entradas"][0][clave] = valor; };
    };
    // Sixteen plain entries and one with a submenu: 17 at the top level, 21 with the four
    // children. This is refused as too many.
    Json diecisiete = Json::array();
    for (int i = 0; i < 16; ++i) diecisiete.push_back(entrada("copiar"));
    diecisiete.push_back(recordar_con(cuatro_recordatorios()));
    // One plain entry fewer: 16 at the top level, 20 with the children. This is still accepted.
    Json veinte = Json::array();
    for (int i = 0; i < 15; ++i) veinte.push_back(entrada("copiar"));
    veinte.push_back(recordar_con(cuatro_recordatorios()));
    // Too long by one entry and with a blank text at index 3. The text code is expected, so a
    // faulty entry is reported ahead of the excess.
    Json veinte_y_mala = veinte;
    veinte_y_mala[3]["texto"] = " ";
    veinte_y_mala.push_back(entrada("copiar"));

    const std::pair<Cambio, std::string_view> casos[] = {
        {[](Json&) {}, "solo_macos"},
        {[](Json& d) { d.erase("reacciones"); }, "solo_macos"},
        {con("otra", 1), "menu_forma"},
        {con("org", 5), "menu_forma"},
        {[](Json& d) { d.erase("entradas"); }, "menu_forma"},
        {con("reacciones", nullptr), "menu_forma"},
        {con("x", nullptr), "menu_forma"},
        {entradas(Json::array()), "menu_forma"},
        {[](Json& d) {
             // Two faults at once, a short organisation and a negative x: the ids code must win
             // over the point code.
             d["org"] = "X";
             d["x"] = -1;
         },
         "menu_ids"},
        {primera("accion", "Copiar"), "menu_forma"},
        {[](Json& d) {
             // The organisation is bad here too, but an action outside the known set is a fault of
             // shape, and shape is judged before ids.
             d["org"] = "X";
             d["entradas"][0]["accion"] = "pegar";
         },
         "menu_forma"},
        {con("org", "ab"), "solo_macos"},
        {con("org", std::string(50, 'a')), "solo_macos"},
        {con("org", "a"), "menu_ids"},
        {con("org", std::string(51, 'a')), "menu_ids"},
        {con("org", "Equipo"), "menu_ids"},
        {con("org", "-equipo"), "menu_ids"},
        {con("org", "mi_equipo"), "menu_ids"},
        {con("mensaje", "0F8FAD5B-D9CB-469F-A165-70867728950E"), "solo_macos"},
        {con("mensaje", "{0f8fad5b-d9cb-469f-a165-70867728950}"), "menu_ids"},
        {con("mensaje", "0f8fad5bd9cb469fa16570867728950e"), "menu_ids"},
        {con("x", 0), "solo_macos"},
        {con("x", 10000), "solo_macos"},
        {con("y", 10000.0), "solo_macos"},
        {con("x", -0.0), "solo_macos"},
        {con("x", 10000.5), "menu_punto"},
        {con("y", -1), "menu_punto"},
        {con("y", -0.5), "menu_punto"},
        {con("reacciones", Json::array({"👍", "👍", "👍", "👍", "👍", "👍", "👍", "👍"})), "solo_macos"},
        {con("reacciones", Json::array({"👍", "👍", "👍", "👍", "👍", "👍", "👍", "👍", "👍"})),
         "menu_reaccion"},
        {con("reacciones", Json::array({"ok"})), "menu_reaccion"},
        {con("reacciones", Json::array({""})), "menu_reaccion"},
        {con("reacciones", Json::array({"👍 👍"})), "menu_reaccion"},
        {con("reacciones", Json::array({"\u00a0"})), "solo_macos"},
        {con("reacciones", Json::array({"👍👍👍👍👍👍👍👍"})), "solo_macos"},
        {con("reacciones", Json::array({"👍👍👍👍👍👍👍👍\u00e9"})), "menu_reaccion"},
        {entradas(diecisiete), "menu_demasiadas"},
        {entradas(veinte), "solo_macos"},
        {entradas(veinte_y_mala), "menu_texto"},
        {entradas(Json::array({entrada("separador", "")})), "solo_macos"},
        {entradas(Json::array({[] {
             // An empty text is fine for a separator, so the submenu is the one fault in this
             // entry.
             auto s = entrada("separador", "");
             s["submenu"] = Json::array({entrada("recordar1h")});
             return s;
         }()})),
         "menu_submenu"},
        {entradas(Json::array({Json{{"accion", "copiar"}}})), "menu_texto"},
        {primera("texto", "   "), "menu_texto"},
        {primera("texto", "a\tb"), "menu_texto"},
        {primera("texto", "a\nb"), "menu_texto"},
        {primera("texto", std::string(121, 'a')), "menu_texto"},
        {primera("texto", std::string(120, 'a')), "solo_macos"},
        {primera("texto",
                 [] {
                     // 120 characters of two bytes each make 240 bytes and are accepted, while 121
                     // plain letters are refused above: the limit counts characters, not bytes.
                     std::string s;
                     for (int i = 0; i < 120; ++i) s += "é";
                     return s;
                 }()),
         "solo_macos"},
        {primera("motivo", nullptr), "solo_macos"},
        {primera("motivo", ""), "menu_texto"},
        {primera("icono", "doc.fill2"), "solo_macos"},
        {primera("icono", "doc_fill"), "menu_texto"},
        {primera("icono", ""), "menu_texto"},
        {primera("icono", std::string(61, 'a')), "menu_texto"},
        {primera("activa", nullptr), "menu_forma"},
        {entradas(Json::array({recordar_con(cuatro_recordatorios())})), "solo_macos"},
        {entradas(Json::array({entrada("recordar", "Recordar")})), "solo_macos"},
        {entradas(Json::array({entrada("recordar_lunes")})), "menu_submenu"},
        {entradas(Json::array({[] {
             // A submenu under an ordinary action is refused even though its content would be
             // valid under "recordar".
             auto e = entrada("copiar");
             e["submenu"] = Json::array({entrada("recordar1h")});
             return e;
         }()})),
         "menu_submenu"},
        {entradas(Json::array({recordar_con(Json::array({entrada("separador", "")}))})),
         "menu_submenu"},
        {entradas(Json::array({recordar_con(Json::array({entrada("copiar")}))})), "menu_submenu"},
        {entradas(Json::array({recordar_con(Json::array({[] {
             // Submenus go one level deep: a reminder inside a submenu may not carry one of its
             // own.
             auto e = entrada("recordar1h");
             e["submenu"] = Json::array({entrada("recordar1h")});
             return e;
         }()}))})),
         "menu_submenu"},
        {entradas(Json::array({Json::array({"copiar", "Copiar"})})), "solo_macos"},
        {entradas(Json::array({Json::array()})), "menu_forma"},
        {entradas(Json::array(
             {Json::array({"copiar", "a", true, nullptr, false, nullptr, Json::array(), 1})})),
         "menu_forma"},
        {primera("accion", Json{{"copiar", nullptr}}), "solo_macos"},
        {primera("accion", Json{{"copiar", 1}}), "menu_forma"},
        {[](Json& d) {
             // The description may also come as an array, with its fields by position: org,
             // mensaje, x, y, reacciones, entradas.
             d = Json::array({"equipo-1", "0f8fad5b-d9cb-469f-a165-70867728950e", 1, 2,
                              Json::array(), Json::array({entrada("copiar")})});
         },
         "solo_macos"},
        {[](Json& d) {
             // Five positions leave out the entries, which are required in this form as in the
             // object form.
             d = Json::array(
                 {"equipo-1", "0f8fad5b-d9cb-469f-a165-70867728950e", 1, 2, Json::array()});
         },
         "menu_forma"},
        {[](Json& d) {
             // A seventh position is refused, just as an unknown key is in the object form.
             d = Json::array({"equipo-1", "0f8fad5b-d9cb-469f-a165-70867728950e", 1, 2,
                              Json::array(), Json::array({entrada("copiar")}), 7});
         },
         "menu_forma"},
        {[](Json& d) { d = nullptr; }, "menu_forma"},
    };
    for (const auto& [cambio, codigo] : casos) {
        // Built anew for each case, so that one change cannot leak into the next.
        auto d = descripcion();
        cambio(d);
        // The warnings of the previous case must go first, because the comparison below is with
        // the complete list.
        registros->limpiar();
        EXPECT_EQ(error_de(describir(d)), codigo) << d.dump();
        if (codigo == "solo_macos") {
            // An accepted description leaves no warning; a refused one leaves exactly one, with
            // the same code that the caller receives.
            EXPECT_TRUE(avisos().empty());
        } else {
            EXPECT_EQ(avisos(), std::vector<std::string>{"acceso rápido: descripción del menú "
                                                         "rechazada (" +
                                                         std::string(codigo) + ")"});
        }
    }
}

TEST_F(MenuMensaje, OtraVentanaNoLlegaALeerLaDescripcion) {
    // A null description would be a fault of shape from the panel. From another window the window
    // code comes back and nothing is logged, so the window is checked before the description is
    // read.
    EXPECT_EQ(error_de(describir(nullptr, etiqueta::kPrincipal)), "no_es_el_panel");
    EXPECT_TRUE(avisos().empty());
    // Leaving the argument out altogether is different from passing null: the answer is an
    // "invalid args" message and not one of the menu codes.
    EXPECT_TRUE(invocar(etiqueta::kPanel, "tirk_menu_mensaje", Json::object())
                    .error()
                    ->starts_with("invalid args"));
}

// Fixture for the file and sharing commands. It points the downloads folder at a temporary
// directory and replaces the executor of the process with a manual one; both are process-wide, so
// TearDown has to undo them.
class AccionesMenu : public BancoMenus {
  protected:
    void SetUp() override {
        BancoMenus::SetUp();
        carpetas.bajadas = descargas.ruta();
        // The previous folders are kept so that TearDown can put them back.
        anteriores = plataforma::poner_carpetas(&carpetas);
        // Writes go to the blocking pool: the test runs them itself.
        fijar_ejecutor_del_proceso(pool);
    }
    void TearDown() override {
        fijar_ejecutor_del_proceso(nullptr);
        // The pointer handed over in SetUp refers to a member of this fixture, so it must be
        // replaced before the fixture is destroyed.
        plataforma::poner_carpetas(anteriores);
        BancoMenus::TearDown();
    }
    // Sends the body as raw bytes and the name in a header, and returns when the answer is there.
    memoria::Llamado accion(std::string comando, std::string_view cuerpo,
                            std::optional<std::string> nombre = "x.ext",
                            std::string_view desde = etiqueta::kPanel) {
        return llamar(desde, std::move(comando),
                      armazon::CuerpoCrudo{{cuerpo.begin(), cuerpo.end()}}, std::move(nombre));
    }
    // JSON arguments in place of the bytes.
    memoria::Llamado accion_json(std::string comando, std::optional<std::string> nombre) {
        return llamar(etiqueta::kPanel, std::move(comando), Json::object(), std::move(nombre));
    }
    memoria::Llamado llamar(std::string_view desde, std::string comando, armazon::Carga carga,
                            std::optional<std::string> nombre) {
        std::vector<std::pair<std::string, std::string>> c;
        // No name means no header at all, which is not the same as an empty one; the "sin_nombre"
        // cases depend on it.
        if (nombre) c.emplace_back("x-tirk-nombre", *nombre);
        auto l = con_cabeceras(desde, std::move(comando), std::move(carga), c);
        // Must come before the wait: the pool is manual, so a queued write would not run by itself
        // and the answer would not arrive.
        pool->ejecutar_pendientes();
        l.esperar();
        return l;
    }
    EstadoMenuMensaje::Mapa por_guardar() {
        // Returns a copy taken under the lock, so a test can inspect it while later commands
        // change the map. Reading through the poisoning lets the last check of the save test still
        // count the entries.
        return *app->estado<EstadoMenuMensaje>().por_guardar.bloquear_aun_envenenado();
    }

    std::shared_ptr<Ejecutor> pool = Ejecutor::manual(std::make_shared<RelojManual>());
    CarpetaTemporal descargas;
    plataforma::CarpetasFijas carpetas;
    const plataforma::Carpetas* anteriores = nullptr;
};

TEST_F(AccionesMenu, LasCuatroSoloDesdeElPanel) {
    for (const auto* c : {"tirk_menu_cerrar", "tirk_mostrar_en_finder", "tirk_guardar_como"}) {
        EXPECT_EQ(error_de(accion(c, "abc", "x.ext", etiqueta::kPrincipal)), "no_es_el_panel");
    }
    // Sharing takes JSON arguments, not bytes, so it cannot go through the same helper as the
    // other three.
    EXPECT_EQ(error_de(invocar(etiqueta::kPrincipal, "tirk_compartir",
                               Json{{"texto", "a"}, {"x", 1}, {"y", 2}})),
              "no_es_el_panel");
    auto cerrar = invocar(etiqueta::kPanel, "tirk_menu_cerrar", Json::object());
    ASSERT_TRUE(cerrar.exito());
    EXPECT_EQ(*cerrar.valor(), nullptr);
}

// The text must hold from 1 to 65,536 bytes; one more is refused. Unlike the menu description, a
// negative coordinate is accepted here, while a coordinate of the wrong type fails as the
// arguments are read.
TEST_F(AccionesMenu, Compartir) {
    const std::pair<Json, std::string_view> casos[] = {
        {Json{{"texto", ""}, {"x", 1}, {"y", 2}}, "forma_invalida"},
        {Json{{"texto", std::string(65'536, 'a')}, {"x", 1}, {"y", 2}}, "solo_macos"},
        {Json{{"texto", std::string(65'537, 'a')}, {"x", 1}, {"y", 2}}, "forma_invalida"},
        {Json{{"texto", "a"}, {"x", 0.5}, {"y", -3}}, "solo_macos"},
    };
    for (const auto& [args, codigo] : casos) {
        EXPECT_EQ(error_de(invocar(etiqueta::kPanel, "tirk_compartir", args)), codigo);
    }
    EXPECT_TRUE(error_de(invocar(etiqueta::kPanel, "tirk_compartir",
                                 Json{{"texto", "a"}, {"x", "1"}, {"y", 2}}))
                    .starts_with("invalid args"));
    // The shell reads the arguments before the window is looked at.
    EXPECT_TRUE(
        error_de(invocar(etiqueta::kPrincipal, "tirk_compartir", Json{{"texto", "a"}, {"x", 1}}))
            .starts_with("invalid args"));
}

TEST_F(AccionesMenu, MostrarEnFinderEscribeEnDescargasConNombreLibre) {
    // The first round leaves x.ext in the folder, so the second finds the name taken and gets "x
    // 2.ext". The answer is the name really used.
    for (const auto* esperado : {"x.ext", "x 2.ext"}) {
        auto l = accion("tirk_mostrar_en_finder", "abc");
        ASSERT_TRUE(l.exito()) << error_de(l);
        EXPECT_EQ(*l.valor(), esperado);
        EXPECT_EQ(leer_archivo(descargas / esperado), "abc");
    }
    // These cases fix the order of the checks: a missing name wins over an empty body and over
    // JSON in place of bytes. Once there is a name, the body is judged.
    const std::pair<std::function<memoria::Llamado()>, std::string_view> casos[] = {
        {[&] { return accion("tirk_mostrar_en_finder", "abc", std::nullopt); }, "sin_nombre"},
        {[&] { return accion("tirk_mostrar_en_finder", "", std::nullopt); }, "sin_nombre"},
        {[&] { return accion("tirk_mostrar_en_finder", ""); }, "tamano"},
        {[&] { return accion_json("tirk_mostrar_en_finder", std::nullopt); }, "sin_nombre"},
        // The name comes with JSON arguments as with bytes: the body is what is wrong.
        {[&] { return accion_json("tirk_mostrar_en_finder", "x.ext"); }, "forma_invalida"},
    };
    for (const auto& [llamar, codigo] : casos) EXPECT_EQ(error_de(llamar()), codigo);

    // A folder that is known but does not exist fails in the write; having no downloads folder at
    // all has its own code.
    carpetas.bajadas = descargas / "no_existe";
    EXPECT_EQ(error_de(accion("tirk_mostrar_en_finder", "abc")), "promesa_escritura:sin_carpeta");
    carpetas.bajadas.reset();
    EXPECT_EQ(error_de(accion("tirk_mostrar_en_finder", "abc")), "sin_descargas");
}

// The write runs on the blocking pool: the command's call returns before the file is there,
// and the answer comes when the write ends.
TEST_F(AccionesMenu, MostrarEnFinderEscribeFueraDelHiloDeLaVentana) {
    // A second executor is used with "crudo", which does not run the queue as the fixture's helper
    // does. That leaves a gap in which to look at the unanswered call and the absent file.
    auto manual = Ejecutor::manual(std::make_shared<RelojManual>());
    fijar_ejecutor_del_proceso(manual);
    auto l = crudo(etiqueta::kPanel, "tirk_mostrar_en_finder", "abc", {{"x-tirk-nombre", "y.ext"}});
    EXPECT_FALSE(l.respondido());
    EXPECT_FALSE(std::filesystem::exists(descargas / "y.ext"));
    manual->ejecutar_pendientes();
    fijar_ejecutor_del_proceso(nullptr);
    ASSERT_TRUE(l.exito()) << error_de(l);
    EXPECT_EQ(*l.valor(), "y.ext");
    EXPECT_EQ(leer_archivo(descargas / "y.ext"), "abc");
}

TEST_F(AccionesMenu, GuardarComoGuardaBajoUnaClaveNuevaYPurgaA300Segundos) {
    auto primera = accion("tirk_guardar_como", "uno", "a.txt");
    ASSERT_TRUE(primera.exito()) << error_de(primera);
    const std::string clave1 = *primera.valor();
    EXPECT_EQ(clave1.size(), 36u);
    // The bytes are held in memory under the key; nothing may reach the downloads folder at this
    // point.
    EXPECT_TRUE(std::filesystem::is_empty(descargas.ruta()));

    // The first entry is 299,999 ms old at the second save and is kept, so two are stored. One
    // more millisecond makes it exactly 300 s old, and the third save removes it: the limit itself
    // already counts as expired.
    reloj->avanzar(299'999ms);
    const std::string clave2 = *accion("tirk_guardar_como", "dos", "b.txt").valor();
    EXPECT_NE(clave1, clave2);
    EXPECT_EQ(por_guardar().size(), 2u);
    reloj->avanzar(1ms);
    const std::string clave3 = *accion("tirk_guardar_como", "tres", "c.txt").valor();
    const auto mapa = por_guardar();
    EXPECT_FALSE(mapa.contains(clave1));
    ASSERT_TRUE(mapa.contains(clave3));
    EXPECT_EQ(mapa.at(clave3).nombre, "c.txt");
    EXPECT_EQ(mapa.at(clave3).datos, (std::vector<std::uint8_t>{'t', 'r', 'e', 's'}));

    EXPECT_EQ(error_de(accion("tirk_guardar_como", "abc", std::nullopt)), "sin_nombre");
    EXPECT_EQ(error_de(accion("tirk_guardar_como", "")), "tamano");
    EXPECT_EQ(error_de(accion_json("tirk_guardar_como", "x.ext")), "forma_invalida");

    // A poisoned map stores nothing, and the page still gets a fresh key.
    app->estado<EstadoMenuMensaje>().por_guardar.envenenar_para_prueba();
    auto l = accion("tirk_guardar_como", "abc");
    ASSERT_TRUE(l.exito());
    EXPECT_EQ(l.valor()->get<std::string>().size(), 36u);
    // Still the second and third entries: the save after the poisoning added nothing although it
    // answered with a key.
    EXPECT_EQ(por_guardar().size(), 2u);
}

// Calls the storing function directly with chosen instants, so its limits on count and size can be
// reached without commands or a clock.
TEST(PorGuardar, NoPasaDeOchoEntradasNiDe256MiB) {
    // Starting an hour in leaves room for the earlier instant, t0 - 400s, used at the end.
    const auto t0 = Instante{} + std::chrono::hours(1);
    EstadoMenuMensaje::Mapa mapa;
    // Nine entries within eight seconds are too close together to expire, so k0, the oldest,
    // leaves because of the count.
    for (int i = 0; i < 9; ++i) {
        guardar_archivo_por_guardar(
            mapa, "k" + std::to_string(i),
            {"n", std::vector<std::uint8_t>(1), t0 + std::chrono::seconds(i)});
    }
    EXPECT_EQ(mapa.size(), 8u);
    EXPECT_FALSE(mapa.contains("k0"));

    constexpr std::size_t kMiB = 1024 * 1024;
    mapa.clear();
    // 100 + 100 + 56 MiB is exactly the limit and stays. One byte more pushes out the oldest
    // entry, "a", leaving 156 MiB and one byte.
    guardar_archivo_por_guardar(mapa, "a", {"n", std::vector<std::uint8_t>(100 * kMiB), t0});
    guardar_archivo_por_guardar(mapa, "b", {"n", std::vector<std::uint8_t>(100 * kMiB), t0 + 1s});
    guardar_archivo_por_guardar(mapa, "c", {"n", std::vector<std::uint8_t>(56 * kMiB), t0 + 2s});
    EXPECT_EQ(mapa.size(), 3u);  // exactly 256 MiB
    guardar_archivo_por_guardar(mapa, "d", {"n", std::vector<std::uint8_t>(1), t0 + 3s});
    EXPECT_EQ((std::set<std::string>{"b", "c", "d"}), [&] {
        std::set<std::string> s;
        for (const auto& [k, v] : mapa) s.insert(k);
        return s;
    }());
    // An entry from the future stays through the purge.
    guardar_archivo_por_guardar(mapa, "e", {"n", std::vector<std::uint8_t>(1), t0 - 400s});
    // The entry "e" is stored as of t0 - 400s, which puts "b", from t0 + 1s, 401 s ahead of it.
    // That negative age must not be taken for a large one.
    EXPECT_TRUE(mapa.contains("b"));
}

}  // namespace
}  // namespace tirk::prueba
