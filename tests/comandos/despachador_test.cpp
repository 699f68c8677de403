// The dispatcher: exact names, bodies registered by their subsystems, "no_disponible" for the
// rest, the shell's argument texts in reading order before the window rule, and the
// asynchronous commands answering from their task.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "banco.hpp"
#include "comandos/guardia_ventana.hpp"
#include "comun/async.hpp"

namespace tirk {
namespace {

using armazon::Invocacion;
using armazon::Json;
using namespace std::literals;

class Despachador : public prueba::Banco {};

// A body as every subsystem writes one: arguments in order, then the guard, then one answer.
void cuerpo_fijar(Invocacion inv) {
    auto& r = inv.respondedor();
    auto org = inv.texto("org");
    if (!org) {
        r.rechazar(org.error());
        return;
    }
    auto canal = inv.texto("canal");
    if (!canal) {
        r.rechazar(canal.error());
        return;
    }
    auto fijar = inv.booleano("fijar");
    if (!fijar) {
        r.rechazar(fijar.error());
        return;
    }
    if (auto no = comprobar_ventana_del_comando(inv.comando(), inv.etiqueta_ventana())) {
        r.rechazar(std::string(*no));
        return;
    }
    r.resolver(Json{{"fijado", *fijar}});
}

TEST_F(Despachador, LaListaTieneLos79NombresOrdenadosYOnceAsincronos) {
    const auto& lista = kTablaComandos;
    std::set<std::string_view> asincronos;
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const auto n = lista[i].nombre;
        EXPECT_TRUE(n == "salida_audio" || n.starts_with("tirk_")) << n;
        EXPECT_GE(n.size(), 9u);
        EXPECT_LE(n.size(), 29u);
        EXPECT_NE(n.size(), 10u);
        EXPECT_NE(n.size(), 28u);
        EXPECT_EQ(buscar_comando(n), i);
        if (lista[i].modo == ModoComando::Asincrono) asincronos.insert(n);
    }
    EXPECT_EQ(asincronos, (std::set<std::string_view>{
                              "salida_audio", "tirk_acceso_trozo", "tirk_al_iniciar_pulsar",
                              "tirk_carga_cubrir", "tirk_globos", "tirk_icloud_abrir",
                              "tirk_icloud_guardar", "tirk_permiso_notificaciones", "tirk_recargar",
                              "tirk_selector_disponible", "tirk_ventana_sistema"}));
    for (std::string_view casi : {"tirk_version "sv, "TIRK_VERSION"sv, "tirk_acceso"sv, "tirk_"sv,
                                  "tirk_version\0"sv, ""sv, "tirk_ventana_sistema_cerrar_x"sv}) {
        EXPECT_FALSE(buscar_comando(casi)) << casi;
    }
}

TEST_F(Despachador, UnNombreQueNoEsDeLaListaLoRechazaElShellComoNoEncontrado) {
    const std::vector<std::string> parecidos = {"tirk_version ", "Tirk_version", "tirk_versio",
                                                "tirk_versionx", "TIRK_VERSION"};
    construir(true, parecidos);
    ventana("principal");
    bool llamado = false;
    ASSERT_TRUE(registrar_comando(*app, "tirk_version", [&](Invocacion inv) {
        llamado = true;
        inv.respondedor().resolver(nullptr);
    }));
    for (const auto& nombre : parecidos) {
        auto l = invocar("principal", nombre, Json::object());
        EXPECT_EQ(error_de(l), "Command " + nombre + " not found");
    }
    EXPECT_FALSE(llamado);
    EXPECT_TRUE(invocar("principal", "tirk_version", Json::object()).exito());
    EXPECT_TRUE(llamado);
}

TEST_F(Despachador, UnComandoSinCuerpoRespondeNoDisponibleUnaVez) {
    construir();
    ventana("principal");
    ASSERT_TRUE(registrar_comando(*app, "tirk_acceso_fijar", cuerpo_fijar));
    const auto sin_cuerpo = comandos_sin_cuerpo(*app);
    EXPECT_EQ(sin_cuerpo.size(), kTotalComandos - 1);
    EXPECT_EQ(std::count(sin_cuerpo.begin(), sin_cuerpo.end(), "tirk_acceso_fijar"), 0);
    for (auto nombre : sin_cuerpo) {
        auto l = invocar("principal", std::string(nombre), Json::object());
        motor->vaciar();
        EXPECT_EQ(error_de(l), "no_disponible") << nombre;
    }
}

TEST_F(Despachador, ElRegistroRechazaNombresAjenosRepetidosYCorrutinasSincronas) {
    construir();
    const auto nulo = [](Invocacion) {};
    const auto corrutina = [](Invocacion) -> boost::asio::awaitable<void> { co_return; };
    EXPECT_TRUE(registrar_comando(*app, "tirk_menu_cerrar", nulo));
    EXPECT_FALSE(registrar_comando(*app, "tirk_menu_cerrar", nulo));
    // A name outside the table does not compile (registro_mal_escrito.cpp): no lookup finds it.
    static_assert(!buscar_comando("tirk_menu_cerra"));
    EXPECT_FALSE(registrar_comando(*app, "tirk_menu_admin", CuerpoComando{}));
    EXPECT_FALSE(registrar_comando_asincrono(*app, "tirk_menu_admin", corrutina));
    EXPECT_TRUE(registrar_comando_asincrono(*app, "tirk_globos", corrutina));
    // A plain body may serve an asynchronous command: it runs as a task.
    EXPECT_TRUE(registrar_comando(*app, "tirk_selector_disponible", nulo));
}

struct CasoArgumentos {
    std::string ventana;
    armazon::Carga carga;
    std::string esperado;
};

TEST_F(Despachador, LosArgumentosSeLeenEnOrdenAntesDeLaReglaDeVentana) {
    construir();
    ventana("principal");
    ventana("acceso-rapido");
    ASSERT_TRUE(registrar_comando(*app, "tirk_acceso_fijar", cuerpo_fijar));
    const std::string canal = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
    const CasoArgumentos casos[] = {
        // A numeric org and no "fijar": only the first bad argument is told.
        {"acceso-rapido", Json{{"org", 7}, {"canal", canal}},
         "invalid args `org` for command `tirk_acceso_fijar`: invalid type: integer `7`, "
         "expected a string"},
        {"acceso-rapido", Json{{"org", "acme"}, {"canal", canal}},
         "invalid args `fijar` for command `tirk_acceso_fijar`: command tirk_acceso_fijar "
         "missing required key fijar"},
        {"acceso-rapido", Json{{"org", "acme"}, {"canal", canal}, {"fijar", nullptr}},
         "invalid args `fijar` for command `tirk_acceso_fijar`: invalid type: null, expected "
         "a boolean"},
        {"acceso-rapido", armazon::CuerpoCrudo{{1, 2, 3}},
         "invalid args `org` for command `tirk_acceso_fijar`: command tirk_acceso_fijar "
         "expected a value for key org but the IPC call used a bytes payload"},
        // A refused window with a bad argument gets the argument error.
        {"principal", Json{{"org", "acme"}},
         "invalid args `canal` for command `tirk_acceso_fijar`: command tirk_acceso_fijar "
         "missing required key canal"},
        {"principal", Json{{"org", "acme"}, {"canal", canal}, {"fijar", true}}, "no_es_el_panel"},
    };
    for (const auto& c : casos) {
        auto l = motor->jugar_invocacion(c.ventana, "tirk_acceso_fijar", c.carga);
        EXPECT_EQ(error_de(l), c.esperado);
    }
    auto bien = invocar("acceso-rapido", "tirk_acceso_fijar",
                        Json{{"org", "acme"}, {"canal", canal}, {"fijar", false}});
    EXPECT_EQ(bien.valor(), (Json{{"fijado", false}}));
}

TEST_F(Despachador, UnComandoAsincronoLeeSusArgumentosYRespondeAlAcabarSuTarea) {
    auto ejecutor = Ejecutor::manual(reloj);
    fijar_ejecutor_del_proceso(ejecutor);
    construir();
    ventana("principal");
    // The chunk read: unsigned arguments, then a wait on the runtime before the answer.
    ASSERT_TRUE(registrar_comando_asincrono(
        *app, "tirk_acceso_trozo", [ejecutor](Invocacion inv) -> boost::asio::awaitable<void> {
            auto& r = inv.respondedor();
            for (auto clave : {"indice", "desde", "longitud"}) {
                if (auto v = inv.sin_signo(clave); !v) {
                    r.rechazar(v.error());
                    co_return;
                }
            }
            co_await ejecutor->esperar(50ms);
            r.resolver_bytes({0x61, 0x62});
        }));
    auto bien = invocar("principal", "tirk_acceso_trozo",
                        Json{{"indice", 0}, {"desde", 0}, {"longitud", 2}});
    auto negativo = invocar("principal", "tirk_acceso_trozo",
                            Json{{"indice", 0}, {"desde", 0}, {"longitud", -1}});
    auto fraccion = invocar("principal", "tirk_acceso_trozo",
                            Json{{"indice", 0}, {"desde", 0}, {"longitud", 1.5}});
    // Nothing is read or answered inside the dispatcher's call.
    EXPECT_FALSE(bien.respondido());
    EXPECT_FALSE(negativo.respondido());
    ejecutor->ejecutar_pendientes();
    EXPECT_TRUE(error_de(negativo).starts_with(
        "invalid args `longitud` for command `tirk_acceso_trozo`: invalid value: "));
    EXPECT_TRUE(error_de(fraccion).starts_with(
        "invalid args `longitud` for command `tirk_acceso_trozo`: invalid type: "));
    EXPECT_FALSE(bien.respondido());
    ejecutor->avanzar(49ms);
    EXPECT_FALSE(bien.respondido());
    ejecutor->avanzar(1ms);
    EXPECT_EQ(bien.respuestas(), 1u);
    EXPECT_EQ(bien.bytes(), (std::vector<std::uint8_t>{0x61, 0x62}));
}

TEST_F(Despachador, UnCuerpoSimpleDeUnComandoAsincronoCorreComoTarea) {
    auto ejecutor = Ejecutor::manual(reloj);
    fijar_ejecutor_del_proceso(ejecutor);
    construir();
    ventana("principal");
    ASSERT_TRUE(registrar_comando(
        *app, "tirk_globos", [](Invocacion inv) { inv.respondedor().resolver("desconocido"); }));
    auto l = invocar("principal", "tirk_globos", Json::object());
    EXPECT_FALSE(l.respondido());
    ejecutor->ejecutar_pendientes();
    EXPECT_EQ(l.valor(), Json("desconocido"));
    EXPECT_EQ(l.respuestas(), 1u);
}

}  // namespace
}  // namespace tirk
