/*
 * Checks the call window from its text helpers up to its two commands. The first tests call the
 * name, language, page and position functions directly. The rest go through invocar on an
 * in-memory shell: tirk_llamada_ventana opens, replaces or closes the window, and
 * tirk_llamada_mensaje carries its answers to principal. Those tests start with preparar, because
 * the commands must be registered and the answers need a principal to reach. Results are read back
 * from the motor: its live windows, its history and the events principal received.
 */
#include "ventanas/llamada.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco.hpp"
#include "contrato/etiquetas.hpp"

namespace tirk::prueba {
namespace {

// The page address carries this id in lower case, as kIdMinusculas, while a forwarded message
// keeps the case it came in.
constexpr std::string_view kId = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
constexpr std::string_view kIdMinusculas = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// Counts whole copies of s, not bytes, so a two-byte é repeated 81 times is still 81 characters.
std::string repetir(std::string_view s, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

TEST(LlamadaConsulta, NombreLimpio) {
    // Control characters go, the ends are trimmed, then the name is limited to 80 characters: 81
    // become 79 plus the ellipsis, while 80 letters with two spaces on each side pass whole
    // because trimming comes before measuring. One literal is split because a hex escape would
    // swallow the letter a after it.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"\t\n  Ana \r\n", "Ana"},
        {"", ""},
        {"A\x01n\x7f"
         "a",
         "Ana"},
        {"Jos\u00e9\u00a0\u3000", "Jos\u00e9"},
        {"\u0085Ana\u0085", "Ana"},  // C1 control, dropped before trimming
        {repetir("a", 80), repetir("a", 80)},
        {repetir("a", 81), repetir("a", 79) + "\u2026"},
        {repetir("\u00e9", 81), repetir("\u00e9", 79) + "\u2026"},
        {"  " + repetir("b", 80) + "  ", repetir("b", 80)},
    };
    for (const auto& [dado, esperado] : casos) {
        EXPECT_EQ(llamada::limpiar_nombre(dado), esperado) << dado;
    }
}

TEST(LlamadaConsulta, IdiomaYPagina) {
    // The first two characters decide, in either case: en with anything after it gives en, while a
    // missing, too short or unlisted code such as ja falls back to es.
    const std::vector<std::pair<std::optional<std::string>, std::string>> casos = {
        {std::nullopt, "es"}, {"EN-us", "en"},    {"pt_BR", "pt"},   {"fr", "fr"},
        {"De", "de"},         {"j", "es"},        {"ja", "es"},      {"", "es"},
        {"e\u00e9", "es"},    {"en\u00e9", "en"}, {"\u00e9s", "es"},
    };
    for (const auto& [dado, esperado] : casos) {
        EXPECT_EQ(llamada::elegir_idioma(dado), esperado) << dado.value_or("<nada>");
    }
    // The name is form-encoded: é becomes its two UTF-8 bytes %C3%A9 and the space a plus sign. An
    // empty name still keeps its parameter.
    EXPECT_EQ(llamada::pagina(kIdMinusculas, "Jos\u00e9 P", "pt"),
              "llamada.html?llamada=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0&nombre=Jos%C3%A9+P"
              "&idioma=pt");
    EXPECT_EQ(llamada::pagina(kIdMinusculas, "", "es"),
              "llamada.html?llamada=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0&nombre=&idioma=es");
}

TEST(LlamadaConsulta, Posicion) {
    armazon::Monitor m;
    m.tamano = {1920, 1080};
    // The window's width of 340 plus 16 more stay free to the right of the result: 1920 - 356 =
    // 1564. At scale 1.25 the physical 2560 first becomes 2048 logical, giving 1692.
    EXPECT_EQ(llamada::posicion_x(m), 1564);
    m.tamano = {2560, 1440};
    m.escala = 1.25;
    EXPECT_EQ(llamada::posicion_x(m), 1692);
    m.tamano = {300, 200};
    m.escala = 1;
    // 300 - 356 would be negative, so the result stops at 0.
    EXPECT_EQ(llamada::posicion_x(m), 0);
    // With no monitor the result is that of a screen 1280 wide: 1280 - 356 = 924.
    EXPECT_EQ(llamada::posicion_x(std::nullopt), 924);
}

class Llamada : public Banco {
  protected:
    void preparar() {
        construir();
        ASSERT_TRUE(llamada::registrar_comandos_llamada(*app));
        ventana("principal");
        // Hidden to the tray: the call window may open.
        motor->ventana("principal")->visible = false;
    }
    // extra is merged last, so a key it shares with the defaults wins.
    memoria::Llamado abrir(std::string_view id, Json extra = Json::object()) {
        Json args{{"accion", "abrir"}, {"llamada", id}};
        args.update(extra);
        return invocar("principal", "tirk_llamada_ventana", args);
    }
    // Walks the history rather than the live windows, so a destroyed call window still counts; the
    // oldest comes first. The pointers belong to motor.
    std::vector<const memoria::VentanaMemoria*> llamadas() {
        std::vector<const memoria::VentanaMemoria*> r;
        for (const auto* v : motor->historial()) {
            if (v->descripcion.etiqueta == etiqueta::kLlamada) r.push_back(v);
        }
        return r;
    }
};

TEST_F(Llamada, AbreLaVentanitaConSusAjustes) {
    preparar();
    motor->fijar_monitores(
        {armazon::Monitor{std::nullopt, {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0}});
    auto l = abrir(kId, {{"nombre", "  Ana Mar\u00eda\n"}, {"idioma", "EN-us"}});
    ASSERT_EQ(error_de(l), "<éxito>");
    EXPECT_EQ(l.valor(), (Json{{"abierta", true}}));
    auto* v = motor->ventana(etiqueta::kLlamada);
    ASSERT_NE(v, nullptr);
    const auto& d = v->descripcion;
    EXPECT_EQ(std::get<armazon::PaginaLocal>(d.destino).ruta,
              "llamada.html?llamada=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0&nombre=Ana+Mar%C3%ADa"
              "&idioma=en");
    EXPECT_EQ(d.titulo, "Tirk");
    EXPECT_EQ(d.tamano_interior, (armazon::TamanoLogico{340, 132}));
    EXPECT_EQ(d.posicion, (armazon::PosicionLogica{1564, 40}));
    EXPECT_TRUE(d.siempre_encima);
    EXPECT_TRUE(d.saltar_barra_tareas);
    EXPECT_FALSE(d.enfocada);
    EXPECT_FALSE(d.redimensionable);
    EXPECT_FALSE(d.minimizable);
    EXPECT_FALSE(d.maximizable);
    EXPECT_TRUE(d.visible);
    // The attention goes to the main window.
    EXPECT_EQ(motor->ventana("principal")->pedidas<armazon::peticion::Atencion>().size(), 1u);
}

TEST_F(Llamada, OtraLlamadaReemplazaLaVentanita) {
    preparar();
    ASSERT_EQ(error_de(abrir(kId)), "<éxito>");
    const std::string otra = "11111111-2222-3333-4444-555555555555";
    auto l = abrir(otra, {{"nombre", "Bea"}});
    ASSERT_EQ(error_de(l), "<éxito>");
    EXPECT_EQ(l.valor(), (Json{{"abierta", true}}));
    // The history holds both windows: the first is dead and the second has taken over the label.
    ASSERT_EQ(llamadas().size(), 2u);
    EXPECT_FALSE(llamadas()[0]->viva);
    auto* v = motor->ventana(etiqueta::kLlamada);
    ASSERT_NE(v, nullptr);
    EXPECT_NE(std::get<armazon::PaginaLocal>(v->descripcion.destino).ruta.find(otra),
              std::string::npos);

    // A destroy that fails answers the shell's text and opens nothing.
    motor->fallar_peticion<armazon::peticion::Destruir>(etiqueta::kLlamada, "ocupada");
    // kId is not the call now shown, so the old window has to be destroyed before a new one is
    // built.
    EXPECT_EQ(error_de(abrir(kId)), "ocupada");
    EXPECT_EQ(llamadas().size(), 2u);
}

TEST_F(Llamada, CasosDeApertura) {
    preparar();
    // The id x is invalid too, so this also fixes the order: the action is judged before the id.
    EXPECT_EQ(error_de(invocar("principal", "tirk_llamada_ventana",
                               {{"accion", "mirar"}, {"llamada", "x"}})),
              "accion_desconocida");
    EXPECT_EQ(error_de(invocar("principal", "tirk_llamada_ventana",
                               {{"accion", "cerrar"}, {"llamada", "x"}})),
              "llamada_no_valida");
    auto cerrar =
        invocar("principal", "tirk_llamada_ventana", {{"accion", "cerrar"}, {"llamada", kId}});
    EXPECT_EQ(cerrar.valor(), (Json{{"abierta", false}}));

    // In front and focused: nothing opens.
    auto* p = motor->ventana("principal");
    p->visible = true;
    p->enfocada = true;
    EXPECT_EQ(abrir(kId).valor(), (Json{{"abierta", false}}));
    EXPECT_TRUE(llamadas().empty());
    // Visible but not focused: it opens.
    p->enfocada = false;
    EXPECT_EQ(abrir(kId).valor(), (Json{{"abierta", true}}));
}

TEST_F(Llamada, MensajeDeLaVentanita) {
    preparar();
    ASSERT_EQ(error_de(abrir(kId)), "<éxito>");
    const Json bueno{{"tipo", "silenciar"}, {"llamada", kId}};
    // The message is well formed; the label of the calling window alone gets it refused.
    EXPECT_EQ(error_de(invocar("principal", "tirk_llamada_mensaje", {{"mensaje", bueno}})),
              "no_es_la_ventanita");
    // Covers an extra key, an unknown type, a malformed id, a missing field and values of the
    // wrong JSON type.
    for (const Json& malo :
         {Json{{"tipo", "silenciar"}, {"llamada", kId}, {"x", 1}},
          Json{{"tipo", "otro"}, {"llamada", kId}}, Json{{"tipo", "rechazar"}, {"llamada", "abc"}},
          Json::array(), Json("contestar"),
          // Only an object: the same two values as an array are still refused.
          Json::array({"silenciar", kId}), Json{{"tipo", "silenciar"}},
          Json{{"tipo", "silenciar"}, {"llamada", 5}}, Json{{"tipo", nullptr}, {"llamada", kId}}}) {
        EXPECT_EQ(
            error_de(invocar(etiqueta::kLlamada, "tirk_llamada_mensaje", {{"mensaje", malo}})),
            "mensaje_no_valido")
            << malo.dump();
    }
    for (const char* tipo : {"silenciar", "cerrada"}) {
        const Json m{{"tipo", tipo}, {"llamada", kId}};
        EXPECT_EQ(error_de(invocar(etiqueta::kLlamada, "tirk_llamada_mensaje", {{"mensaje", m}})),
                  "<éxito>");
        // The payload reaches principal unchanged, with the id still in upper case.
        EXPECT_EQ(motor->ventana("principal")->eventos_llamados("tirk:llamada").back().carga, m);
        EXPECT_NE(motor->ventana(etiqueta::kLlamada), nullptr) << tipo;
    }
    const Json rechazo{{"tipo", "rechazar"}, {"llamada", kId}};
    EXPECT_EQ(error_de(invocar(etiqueta::kLlamada, "tirk_llamada_mensaje", {{"mensaje", rechazo}})),
              "<éxito>");
    // Unlike silenciar and cerrada, a delivered rechazar closes the window.
    EXPECT_EQ(motor->ventana(etiqueta::kLlamada), nullptr);
}

TEST_F(Llamada, SinLaPrincipalLaRespuestaNoSePierde) {
    preparar();
    ASSERT_EQ(error_de(abrir(kId)), "<éxito>");
    // The main window is being recreated: the answer has nowhere to go, so the call window
    // stays for the user to answer again.
    motor->jugar_cierre("principal");
    motor->vaciar();
    ASSERT_EQ(motor->ventana("principal"), nullptr);
    // Delivery has to succeed before the window may go, so both answers fail with the shell's text
    // and leave it open.
    for (const char* tipo : {"contestar", "rechazar"}) {
        const Json m{{"tipo", tipo}, {"llamada", kId}};
        EXPECT_EQ(error_de(invocar(etiqueta::kLlamada, "tirk_llamada_mensaje", {{"mensaje", m}})),
                  "window `principal` not found");
        // Runs a close that may still be queued, so that the check below would notice it.
        motor->vaciar();
        EXPECT_NE(motor->ventana(etiqueta::kLlamada), nullptr) << tipo;
    }
}

}  // namespace
}  // namespace tirk::prueba
