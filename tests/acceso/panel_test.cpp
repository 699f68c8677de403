#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <variant>

#include "plataforma/armazon/bandeja.hpp"
#include "tests/acceso/banco.hpp"

namespace tirk::acceso::prueba {
namespace {

using armazon::EstadoAtajo;
namespace pet = armazon::peticion;

const std::string kA = "acme:00000000-0000-0000-0000-00000000000a";
const std::string kB = "acme:00000000-0000-0000-0000-00000000000b";
const std::string kSinDifuminado =
    "acceso rápido: sin fondo difuminado en el panel (no blurred backdrop in the headless shell); "
    "va sólido";

Item fila(const std::string& id, std::string nombre, bool urgente, std::int64_t actividad) {
    const auto dos_puntos = id.find(':');
    Item f;
    f.id = id;
    f.org = id.substr(0, dos_puntos);
    f.canal = id.substr(dos_puntos + 1);
    f.nombre = std::move(nombre);
    f.urgente = urgente;
    f.actividad = actividad;
    return f;
}

class Panel : public BancoAcceso {
  protected:
    void pulsar() { atajos->jugar_atajo("Control+Alt+Z", EstadoAtajo::Pulsado); }
    void SetUp() override {
        BancoAcceso::SetUp();
        registrar_atajo(*app);
    }
};

TEST_F(Panel, ElAtajoAbreColocaYAlternaElPanel) {
    modelo({fila(kA, "General", false, 9), fila(kB, "Ventas", true, 1)});
    pulsar();
    auto* p = panel();
    ASSERT_NE(p, nullptr);
    const auto& d = p->descripcion;
    EXPECT_FALSE(d.visible);
    EXPECT_FALSE(d.decoraciones);
    EXPECT_TRUE(d.transparente);
    EXPECT_TRUE(d.siempre_encima);
    EXPECT_TRUE(d.saltar_barra_tareas);
    EXPECT_FALSE(d.enfocada);
    EXPECT_EQ(d.tamano_interior, (armazon::TamanoLogico{360, 560}));
    ASSERT_TRUE(std::holds_alternative<armazon::DireccionExterna>(d.destino));
    EXPECT_TRUE(std::get<armazon::DireccionExterna>(d.destino).direccion.ends_with("/barra.html"));

    EXPECT_EQ(eventos(etiqueta::kPanel, "tirk:acceso-abrir"),
              (std::vector<armazon::Json>{armazon::Json{{"id", kB}}}));
    EXPECT_EQ(eventos(etiqueta::kPrincipal, "tirk:acceso-refrescar").size(), 1u);
    // After the backdrop, asked for when the window is made: size, place, show, focus, in this
    // order; no tray icon: the bottom-right corner.
    ASSERT_EQ(p->peticiones.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<pet::FondoDifuminado>(p->peticiones[0]));
    EXPECT_EQ(std::get<pet::TamanoInterior>(p->peticiones[1]).tamano,
              (armazon::TamanoLogico{360, 560}));
    EXPECT_EQ(std::get<pet::FijarPosicionLogica>(p->peticiones[2]).posicion,
              (armazon::PosicionLogica{1920 - 368, 1040 - 568}));
    EXPECT_TRUE(std::holds_alternative<pet::Mostrar>(p->peticiones[3]));
    EXPECT_TRUE(std::holds_alternative<pet::Enfocar>(p->peticiones[4]));
    EXPECT_TRUE(estado().pista_bandeja.load());
    EXPECT_EQ(**estado().abierto.bloquear(), kB);
    EXPECT_TRUE(estado().abierto_en.bloquear()->valor().has_value());
    EXPECT_TRUE(registrado("acceso rápido: se abre el panel (atajo o enlace)"));

    pulsar();  // visible: hides
    EXPECT_FALSE(p->visible);
    EXPECT_EQ(eventos(etiqueta::kPanel, "tirk:acceso-oculto").size(), 1u);
    EXPECT_FALSE(estado().abierto.bloquear()->valor().has_value());

    pulsar();  // hidden: opens again, with the default row
    EXPECT_TRUE(p->visible);
    EXPECT_EQ(eventos(etiqueta::kPanel, "tirk:acceso-abrir").size(), 2u);
    EXPECT_EQ(motor->historial().size(), 2u) << "the window is reused";
    EXPECT_EQ(avisos(), (std::vector<std::string>{kSinDifuminado}));

    // Unchanged rows: one list for three rebuilds.
    EXPECT_EQ(listas(1).size(), 1u);
}

// A panel just made has no page listening yet, nor has a main window whose page is loading: the
// events go out unheard and nothing is warned (the panel's page reads what to open with its
// state). Once their pages have loaded, an event nobody hears is a fault worth a warning.
TEST_F(Panel, UnaPaginaQueAunCargaNoOyeYNoSeAvisa) {
    motor->exigir_oyentes(true);
    modelo({fila(kA, "General", false, 9), fila(kB, "Ventas", true, 1)});
    pulsar();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(avisos(), (std::vector<std::string>{kSinDifuminado}));
    EXPECT_EQ(**estado().abierto.bloquear(), kB);

    motor->jugar_pagina(etiqueta::kPanel, "https://app.tirk.chat/barra.html");
    motor->jugar_pagina(etiqueta::kPrincipal, "https://app.tirk.chat/");
    pulsar();  // hides
    pulsar();  // opens again, to pages that have loaded and do not listen
    EXPECT_EQ(avisos(), (std::vector<std::string>{
                            kSinDifuminado,
                            "acceso rápido: el panel no supo que se ocultó: no listener for event "
                            "`tirk:acceso-oculto` in window `acceso-rapido`",
                            "acceso rápido: el panel no recibió qué abrir: no listener for event "
                            "`tirk:acceso-abrir` in window `acceso-rapido`",
                            "acceso rápido: la ventana no refrescó: no listener for event "
                            "`tirk:acceso-refrescar` in window `principal`"}));
}

// The backdrop follows the system's transparency setting, read each time the window is made.
// Neither shell has a blurred backdrop to give, so the panel says so and goes on solid; with
// the setting off nothing is asked that could fail.
TEST_F(Panel, ElFondoDelPanelSigueLaTransparenciaDelSistema) {
    struct Caso {
        const char* que;
        std::optional<std::uint32_t> valor;  // none: the setting was never written
        bool difuminado;
    };
    const Caso casos[] = {
        {"sin ajuste", std::nullopt, true},
        {"activa", 1, true},
        {"apagada", 0, false},
        {"activa de nuevo", 7, true},
    };
    modelo({fila(kA, "General", false, 1)});
    for (const auto& c : casos) {
        if (c.valor) {
            ASSERT_TRUE(sistema.registro->poner(
                sistema::Raiz::UsuarioActual,
                "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                "EnableTransparency", sistema::ValorRegistro::de_dword(*c.valor)))
                << c.que;
        }
        registros->limpiar();
        pulsar();
        ASSERT_NE(panel(), nullptr) << c.que;
        EXPECT_EQ(panel()->pedidas<pet::FondoDifuminado>().size(), c.difuminado ? 1u : 0u) << c.que;
        EXPECT_EQ(panel()->pedidas<pet::QuitarEfectos>().size(), c.difuminado ? 0u : 1u) << c.que;
        EXPECT_TRUE(panel()->visible) << c.que;
        std::vector<std::string> esperados;
        if (c.difuminado) esperados.emplace_back(kSinDifuminado);
        EXPECT_EQ(avisos(), esperados) << c.que;
        for (const auto& g : registros->registros()) {
            if (g.mensaje == kSinDifuminado) {
                EXPECT_EQ(g.objetivo, kObjetivoVentanas) << c.que;
            }
        }
        // The next case makes the window again.
        ASSERT_TRUE(app->ventana(etiqueta::kPanel)->destruir()) << c.que;
    }
}

TEST_F(Panel, SinAccesoActivoElAtajoTraeLaPrincipal) {
    pulsar();
    EXPECT_EQ(panel(), nullptr);
    EXPECT_FALSE(motor->ventana(etiqueta::kPrincipal)->pedidas<pet::Enfocar>().empty());
    atajos->jugar_atajo("Control+Alt+Z", EstadoAtajo::Soltado);
    EXPECT_EQ(motor->ventana(etiqueta::kPrincipal)->pedidas<pet::Enfocar>().size(), 1u);
}

TEST_F(Panel, LaPaginaSoloOcultaConLaMismaFila) {
    modelo({fila(kA, "General", false, 1), fila(kB, "Ventas", false, 2)});
    abrir_panel(*app, kA, MotivoApertura::pagina);
    abrir_panel(*app, kB, MotivoApertura::pagina);
    EXPECT_TRUE(panel()->visible);
    EXPECT_EQ(eventos(etiqueta::kPanel, "tirk:acceso-abrir").back(), (armazon::Json{{"id", kB}}));
    abrir_panel(*app, kB, MotivoApertura::pagina);
    EXPECT_FALSE(panel()->visible);
    // Files are never a toggle, and wait for the page.
    abrir_panel(*app, kB, MotivoApertura::avatar, armazon::Json::array({1}));
    abrir_panel(*app, kB, MotivoApertura::avatar, armazon::Json::array({2}));
    EXPECT_TRUE(panel()->visible);
    EXPECT_EQ(**estado().archivos_pendientes.bloquear(), armazon::Json::array({2}));
}

TEST_F(Panel, UnEnlaceAbreSuFilaDesdeOtroHilo) {
    modelo({fila(kA, "General", false, 1)});
    std::thread([&] { abrir_panel_por_enlace(*app, "acme", kB.substr(5)); }).join();
    EXPECT_EQ(panel(), nullptr);
    motor->vaciar();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(eventos(etiqueta::kPanel, "tirk:acceso-abrir").back(), (armazon::Json{{"id", kB}}));
}

TEST_F(Panel, PerderElFocoOcultaSalvoRetenido) {
    modelo({fila(kA, "General", false, 1)});
    pulsar();
    estado().retener = true;
    motor->jugar_evento_ventana(etiqueta::kPanel, armazon::evento_ventana::Foco{false});
    EXPECT_TRUE(panel()->visible);
    ocultar_panel(*app);  // any other path clears the hold
    EXPECT_FALSE(estado().retener.load());
    pulsar();
    motor->jugar_evento_ventana(etiqueta::kPanel, armazon::evento_ventana::Foco{false});
    EXPECT_FALSE(panel()->visible);
}

// With no panel window there is nothing to hide, yet the panel page is still told; that this
// cannot reach it is said in the log, and the rest of the hiding goes on.
TEST_F(Panel, OcultarSinVentanaAvisaQueElPanelNoLoSupo) {
    *estado().abierto.bloquear_aun_envenenado() = kA;
    ocultar_panel(*app);
    EXPECT_FALSE(estado().abierto.bloquear()->valor().has_value());
    EXPECT_EQ(avisos(), (std::vector<std::string>{"acceso rápido: el panel no supo que se ocultó: "
                                                  "window `acceso-rapido` not found"}));
}

TEST_F(Panel, SinMonitorSeAvisaPeroNoSeMuestra) {
    motor->fijar_monitores({});
    modelo({});
    pulsar();
    ASSERT_NE(panel(), nullptr);
    // Only the backdrop, asked for when the window is made: neither sized, placed nor shown.
    ASSERT_EQ(panel()->peticiones.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<pet::FondoDifuminado>(panel()->peticiones[0]));
    EXPECT_EQ(eventos(etiqueta::kPanel, "tirk:acceso-abrir"),
              (std::vector<armazon::Json>{armazon::Json{{"id", nullptr}}}));
    EXPECT_EQ(eventos(etiqueta::kPrincipal, "tirk:acceso-refrescar").size(), 1u);
}

armazon::Monitor monitor_en(std::int32_t x, std::int32_t y, std::uint32_t ancho, std::uint32_t alto,
                            std::int32_t arriba, double escala) {
    armazon::Monitor m;
    m.posicion = {x, y};
    m.tamano = {ancho, alto};
    m.posicion_trabajo = {x, y + arriba};
    m.tamano_trabajo = {ancho, alto - static_cast<std::uint32_t>(arriba)};
    m.escala = escala;
    return m;
}

// Two monitors side by side, the primary one on the left with its taskbar at the bottom, and
// on its right one of scale 2 with a strip along its top (logical pixels 1920 to 3200 across,
// its work area from 40 down). The panel goes on the monitor that holds the tray icon, beside
// the icon and inside that monitor's work area; an icon on no monitor counts for the nearest.
// Without an icon, the panel's own monitor has it, here the primary one.
TEST_F(Panel, ElPanelSeAbreEnElMonitorDelIcono) {
    auto izquierdo = monitor_en(0, 0, 1920, 1080, 0, 1.0);
    izquierdo.tamano_trabajo.alto = 1040;
    motor->fijar_monitores({izquierdo, monitor_en(3840, 0, 2560, 1440, 80, 2.0)});
    ASSERT_TRUE(armazon::ConstructorBandeja("tirk").construir(*app));
    modelo({});

    // The work area each monitor's panel must keep to, in logical pixels.
    struct Area {
        double x0, y0, ancho, alto;
    };
    const Area kIzquierdo{0, 0, 1920, 1040};
    const Area kDerecho{1920, 40, 1280, 680};
    using R = armazon::RectanguloLogico;
    struct Caso {
        const char* nombre;
        std::optional<R> icono;
        armazon::PosicionLogica esperada;
        Area area;
    };
    // On the left, 472 is 8 above the work area's bottom edge, which is higher than 8 above an
    // icon in the taskbar.
    const Caso casos[] = {
        {"en la franja del derecho", R{2500, 10, 20, 20}, {2510 - 180, 48}, kDerecho},
        {"en la esquina del derecho", R{3190, 10, 10, 20}, {3200 - 8 - 360, 48}, kDerecho},
        {"en el borde izquierdo del derecho", R{1921, 10, 4, 20}, {1920 + 8, 48}, kDerecho},
        {"en la barra del izquierdo", R{1000, 1050, 20, 20}, {1010 - 180, 472}, kIzquierdo},
        {"junto al derecho", R{1900, 1050, 16, 20}, {1920 - 368, 472}, kIzquierdo},
        {"fuera de todo monitor", R{3500, -30, 20, 20}, {3200 - 8 - 360, 48}, kDerecho},
        {"sin icono", std::nullopt, {1920 - 368, 472}, kIzquierdo},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        motor->bandeja("tirk")->rectangulo = c.icono;
        pulsar();
        auto* p = panel();
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->visible);
        const auto posicion = std::get<pet::FijarPosicionLogica>(p->peticiones.end()[-3]).posicion;
        const auto tamano = std::get<pet::TamanoInterior>(p->peticiones.end()[-4]).tamano;
        EXPECT_EQ(posicion, c.esperada);
        EXPECT_EQ(tamano, (armazon::TamanoLogico{360, 560}));
        EXPECT_GE(posicion.x, c.area.x0 + 8);
        EXPECT_GE(posicion.y, c.area.y0 + 8);
        EXPECT_LE(posicion.x + tamano.ancho, c.area.x0 + c.area.ancho - 8);
        EXPECT_LE(posicion.y + tamano.alto, c.area.y0 + c.area.alto - 8);
        pulsar();  // hides it again
        ASSERT_FALSE(p->visible);
    }
}

// ---- Jump list -----------------------------------------------------------------------------

TEST_F(Panel, LaListaSeEscribeSoloCuandoCambianLasFilas) {
    modelo({fila(kA, "General", false, 1), fila(kB, "Ventas", false, 2)});
    sistema.lista_saltos->fijar_huecos(1);
    rehacer_lista_saltos(*app);
    auto l = listas(1);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].titulo_categoria, "Acceso rápido");
    EXPECT_EQ(l[0].entradas,
              (std::vector<sistema::EntradaSalto>{
                  {"General \u00b7 acme", "tirk://acceso-rapido/acme/" + kA.substr(5)}}));
    EXPECT_EQ(l[0].tarea.argumentos, "");
    EXPECT_FALSE(l[0].tarea.titulo.empty());

    rehacer_lista_saltos(*app);
    (*estado().modelo.bloquear())->textos.nombre = "Favoritos";  // not a change by itself
    rehacer_lista_saltos(*app);
    modelo({fila(kB, "Ventas", false, 2), fila(kA, "General", false, 1)});
    sistema.lista_saltos->fijar_huecos(10);
    rehacer_lista_saltos(*app);
    l = listas(2);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1].titulo_categoria, "Favoritos");
    EXPECT_EQ(l[1].entradas.size(), 2u);

    // A failed write is written again for the same rows.
    sistema.lista_saltos->fallar("sin escritorio");
    modelo({});
    rehacer_lista_saltos(*app);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (estado().ultima_clave_lista_saltos.bloquear()->valor().has_value() &&
           std::chrono::steady_clock::now() < limite)
        std::this_thread::yield();
    sistema.lista_saltos->fallar(std::nullopt);
    rehacer_lista_saltos(*app);
    l = listas(3);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_TRUE(l[2].entradas.empty());
}

// Two rebuilds in quick succession: the first writer is still at work when the second starts.
// The rows written last are the newest, and a rebuild overtaken while waiting writes nothing.
TEST_F(Panel, LaListaMasNuevaSeEscribeLaUltima) {
    std::promise<void> suelta;
    auto soltada = suelta.get_future().share();
    std::promise<void> llego;
    std::atomic<int> comienzos{0};
    sistema.lista_saltos->al_comenzar([&, soltada] {
        if (comienzos++ == 0) {
            llego.set_value();
            soltada.wait();
        }
    });
    modelo({fila(kA, "General", false, 1)});
    rehacer_lista_saltos(*app);
    llego.get_future().wait();  // the first writer holds the old rows
    modelo({fila(kB, "Ventas", false, 2)});
    rehacer_lista_saltos(*app);
    modelo({fila(kA, "General", false, 1), fila(kB, "Ventas", false, 2)});
    rehacer_lista_saltos(*app);
    // A pause that lets a writer that does not wait for its turn finish first; with turns the
    // outcome is the same however long it is.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    suelta.set_value();
    auto l = listas(2);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].entradas.size(), 1u);
    EXPECT_EQ(l.back().entradas.size(), 2u);
    sistema.lista_saltos->al_comenzar(nullptr);
}

// ---- Shortcut and settings ---------------------------------------------------------------------

TEST_F(Panel, UnAtajoOcupadoSeAnotaYOtroLibreLoBorra) {
    auto registrados = [this] {
        std::vector<std::string> r;
        for (const auto& a : atajos->registrados()) r.push_back(a.texto);
        return r;
    };
    EXPECT_EQ(**estado().atajo_registrado.bloquear(), "Control+Alt+Z");
    atajos->fallar("ocupado por otro");
    auto l = invocar_ajustes(armazon::Json{{"cambios", {{"atajo", "Alt+Control+K"}}}});
    ASSERT_FALSE(l.error()) << *l.error();
    EXPECT_EQ(l.valor()->at("atajo"), "Control+Alt+K");
    EXPECT_EQ(l.valor()->at("atajo_error"), "ocupado");
    EXPECT_FALSE(estado().atajo_registrado.bloquear()->valor().has_value());
    EXPECT_EQ(avisos(), (std::vector<std::string>{
                            "acceso rápido: no se pudo soltar el atajo anterior: ocupado por otro",
                            "acceso rápido: el atajo no se pudo registrar: ocupado por otro"}));

    atajos->fallar(std::nullopt);
    l = invocar_ajustes(armazon::Json{{"cambios", {{"atajo", "Control+Alt+J"}}}});
    EXPECT_EQ(l.valor()->at("atajo_error"), nullptr);
    EXPECT_EQ(**estado().atajo_registrado.bloquear(), "Control+Alt+J");
    EXPECT_EQ(registrados().back(), "Control+Alt+J");

    l = invocar_ajustes(armazon::Json{{"cambios", {{"atajo", ""}}}});
    EXPECT_EQ(l.valor()->at("atajo"), "");
    EXPECT_EQ(l.valor()->at("atajo_error"), nullptr);
    EXPECT_EQ(std::ranges::count(registrados(), "Control+Alt+J"), 0);
    EXPECT_FALSE(estado().atajo_registrado.bloquear()->valor().has_value());
}

}  // namespace
}  // namespace tirk::acceso::prueba
