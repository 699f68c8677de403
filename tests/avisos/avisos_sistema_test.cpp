/*
 * Checks both directions of a system notice: the toast XML built from its data, and the argument
 * string that comes back when it is pressed. Buttons carry their whole context as key and value
 * pairs in that string, so a click can be understood without any stored state. `al_activar_aviso`
 * parses the pairs and either passes one request with the reply text to the handler or logs a
 * refusal code. In between, the tests cover tags, groups, labels, failures and the withdrawal of
 * shown notices against an in-memory service.
 */
#include "avisos/avisos_sistema.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "avisos/rutas.hpp"
#include "comun/idioma.hpp"
#include "tests/avisos/banco.hpp"

namespace tirk {
namespace {

using prueba::kCanal;
using prueba::kIdAviso;
using prueba::kMensaje;
using prueba::kRaiz;

// Filled by position. The first and last texts appear in none of the expected XML below; the
// others become the send button, the placeholder, the read button and the reaction with its
// tooltip.
const TextosAcciones kTextos{"Responder",        "Enviar",   "Escribe…", "Marcar leído",
                             "\xF0\x9F\x91\x8D", "Me gusta", "Enviando…"};

// The argument pairs of a button of the test context, as they stand inside the XML.
std::string boton(std::string_view tipo, std::string_view fr, std::string_view fx,
                  std::string_view cola = "") {
    // Pairs are joined by `&amp;` because they stand inside an XML attribute; the activation tests
    // below use the plain `&` that results from parsing it. `cola` goes after the permissions and
    // holds the thread pair when there is one.
    return std::string("z=tk7Zr2q&amp;a=") + std::string(tipo) + "&amp;id=" + kIdAviso +
           "&amp;o=acme&amp;c=" + kCanal + "&amp;m=" + kMensaje +
           "&amp;t=group&amp;fr=" + std::string(fr) + "&amp;fx=" + std::string(fx) +
           std::string(cola);
}

// The route is percent-encoded as the value of `d`, so `/t/acme/` turns into `%2Ft%2Facme%2F` and
// its characters can't be taken for separators.
const std::string kAbrirConversacion =
    std::string("z=tk7Zr2q&amp;a=abrir&amp;d=%2Ft%2Facme%2Fc%2F") + kCanal;

TEST(XmlToast, ByteAByte) {
    struct Caso {
        const char* que;
        DatosAviso datos;
        std::string xml;
    };
    const std::string ruta = std::string("/t/acme/c/") + kCanal;
    const std::string visual =
        R"(<visual><binding template="ToastGeneric"><text>T</text><text>C</text></binding></visual>)";
    const std::string fin = R"(<audio silent="true"/></toast>)";
    // Buttons need both a context and texts. Reading is offered even with both permissions off,
    // while the text input and the reply appear only when replying is allowed. In the last case
    // the control byte 0x01 disappears, as XML 1.0 has no way to hold it, while tab, line breaks
    // and 0x7F stay; in the route a space becomes `+` and `?` becomes `%3F`.
    const Caso casos[] = {
        {"tres botones",
         {"T", "C", kIdAviso, ruta, prueba::contexto_de_prueba(), kTextos},
         "<toast launch=\"" + kAbrirConversacion + "\">" + visual +
             R"(<actions><input id="texto" type="text" placeHolderContent="Escribe…"/>)" +
             R"(<action content="Enviar" arguments=")" + boton("responder", "1", "1") +
             R"(" activationType="background" hint-inputId="texto"/>)" +
             R"(<action content="Marcar leído" arguments=")" + boton("leido", "1", "1") +
             R"(" activationType="background"/>)" +
             "<action content=\"\xF0\x9F\x91\x8D\" arguments=\"" + boton("reaccion", "1", "1") +
             R"(" activationType="background" hint-toolTip="Me gusta"/></actions>)" + fin},
        {"solo marcar leido, en un hilo",
         {"T", "C", kIdAviso, std::nullopt,
          prueba::contexto_de_prueba(false, false, std::string(kRaiz)), kTextos},
         R"(<toast launch="z=tk7Zr2q&amp;a=abrir">)" + visual +
             R"(<actions><action content="Marcar leído" arguments=")" +
             boton("leido", "0", "0", std::string("&amp;r=") + kRaiz) +
             R"(" activationType="background"/></actions>)" + fin},
        {"sin textos no hay botones",
         {"T", "C", kIdAviso, ruta, prueba::contexto_de_prueba(), std::nullopt},
         "<toast launch=\"" + kAbrirConversacion + "\">" + visual + fin},
        {"sin contexto no hay botones",
         {"T", "C", kIdAviso, std::nullopt, std::nullopt, kTextos},
         R"(<toast launch="z=tk7Zr2q&amp;a=abrir">)" + visual + fin},
        {"titulo con entidades",
         {"<\xC3\xA9>&\"'", "a\tb\nc\rd\x01\x7F", std::nullopt, std::string("/t/a b?c"),
          std::nullopt, std::nullopt},
         R"(<toast launch="z=tk7Zr2q&amp;a=abrir&amp;d=%2Ft%2Fa+b%3Fc">)"
         "<visual><binding template=\"ToastGeneric\"><text>&lt;\xC3\xA9&gt;&amp;&quot;&apos;"
         "</text><text>a\tb\nc\rd\x7F</text></binding></visual>" +
             fin},
    };
    for (const auto& c : casos) {
        // The second argument leaves no trace in the expected XML, so any change to its value must
        // not alter these strings.
        EXPECT_EQ(construir_toast(c.datos, "x").xml, c.xml) << c.que;
    }
}

class MostrarToast : public prueba::BancoAvisos {};

// A notice without id, context or texts: it has no buttons and gets a numbered tag.
DatosAviso simple(std::optional<std::string> ruta = std::nullopt) {
    return {"T", "C", std::nullopt, std::move(ruta), std::nullopt, std::nullopt};
}

TEST_F(MostrarToast, EtiquetaGrupoYManejador) {
    fijar_id_app_avisos("chat.tirk.prueba");
    fijar_id_app_avisos("otro");  // set once
    ASSERT_TRUE(prueba::mostrado(*app, simple()));
    ASSERT_TRUE(prueba::mostrado(*app, simple(std::string("/t/acme/c/x/y"))));
    ASSERT_TRUE(prueba::mostrado(
        *app, {"T", "C", kIdAviso, std::nullopt, prueba::contexto_de_prueba(), kTextos}));
    // From here on clicks belong to the registered activator, so the fourth notice is no longer
    // handled in process.
    fijar_activador_registrado(true);
    ASSERT_TRUE(prueba::mostrado(*app, simple()));
    const auto m = mostrados();
    ASSERT_EQ(m.size(), 4U);
    EXPECT_EQ(m[0].toast.etiqueta, "1");
    EXPECT_EQ(m[1].toast.etiqueta, "2");
    EXPECT_EQ(m[2].toast.etiqueta, kIdAviso);
    // The notice with an id uses that as its tag and doesn't consume a number: the tags run 1, 2,
    // id, 3.
    EXPECT_EQ(m[3].toast.etiqueta, "3");
    EXPECT_EQ(m[0].toast.grupo, std::nullopt);
    // The route ends in `/c/x/y`, yet its group equals that of `/c/x`. Notices for places inside a
    // conversation are therefore grouped with the conversation itself, while one without a route
    // has no group.
    EXPECT_EQ(m[1].toast.grupo, grupo_toast(nullptr, std::string("/t/acme/c/x")));
    EXPECT_EQ(m[2].toast.grupo, "68beb9387715de9c");
    EXPECT_EQ(m[2].id_app, "chat.tirk.prueba");
    EXPECT_EQ(m[2].toast.botones.size(), 3U);
    EXPECT_TRUE(m[0].en_proceso);
    EXPECT_FALSE(m[3].en_proceso);
    EXPECT_TRUE(mensajes().empty());
}

// The body's action carries a label in the language of the queue's texts; before the queue
// exists, in the system's.
TEST_F(MostrarToast, LaAccionDelCuerpoLlevaSuTextoEnElIdioma) {
    fijar_id_app_avisos("chat.tirk.prueba");
    ASSERT_TRUE(prueba::mostrado(*app, simple()));
    ASSERT_EQ(mostrados().size(), 1U);
    // No queue exists yet, so the system's language is the index. `at` throws if that index ever
    // goes beyond the five labels.
    EXPECT_EQ(mostrados()[0].toast.abrir,
              (std::array<std::string, 5>{"Abrir", "Open", "Abrir", "Ouvrir", "Öffnen"}.at(
                  idioma_del_sistema())));
    ASSERT_TRUE(app->gestionar<ColaAcciones>(std::nullopt, Cola{}, kTextos, 0));
    const std::pair<std::uint8_t, std::string> casos[] = {
        {0, "Abrir"}, {1, "Open"}, {2, "Abrir"}, {3, "Ouvrir"}, {4, "Öffnen"}};
    for (const auto& [idioma, texto] : casos) {
        // Changes the language of the live queue state, so the label must be looked up each time a
        // notice is shown and not kept from the first.
        estado_cola_acciones(*app)->idioma = idioma;
        ASSERT_TRUE(prueba::mostrado(*app, simple()));
        // Printed as an int, since a `uint8_t` would go to the stream as a raw character.
        EXPECT_EQ(mostrados().back().toast.abrir, texto) << int(idioma);
    }
}

TEST_F(MostrarToast, FallosDeCargaYDeMuestra) {
    // Without an identifier set, showing fails before the service's own errors come into play.
    EXPECT_EQ(prueba::mostrado(*app, simple()).error(), "avisos sin iniciar");
    fijar_id_app_avisos("chat.tirk.prueba");
    sistema.avisos->fallar_carga("xml roto");
    // A load failure is returned to the caller without being logged; the failure to show further
    // down is both returned and logged.
    EXPECT_EQ(prueba::mostrado(*app, simple()).error(), "xml roto");
    EXPECT_TRUE(mensajes().empty());
    // Cleared first, because loading comes before showing and would otherwise hide the second
    // failure.
    sistema.avisos->fallar_carga(std::nullopt);
    sistema.avisos->fallar_muestra("sin servicio");
    EXPECT_EQ(prueba::mostrado(*app, simple()).error(), "sin servicio");
    EXPECT_EQ(mensajes(), std::vector<std::string>{"el sistema no mostró el aviso: sin servicio"});
}

TEST_F(MostrarToast, RetirarUnoOLaConversacion) {
    fijar_id_app_avisos("chat.tirk.prueba");
    Entrada e;
    e.aviso = kIdAviso;
    // The entry belongs to a thread, so its withdrawal has to use the thread's group and not the
    // channel's.
    e.accion.contexto = prueba::contexto_de_prueba(true, true, std::string(kRaiz));
    retirar_aviso(*app, e);
    retirar_avisos_conversacion(*app, std::string(kCanal), std::nullopt);
    // With a thread given, the group comes from the thread, whatever the channel: "x" here leads
    // to the same group as the entry above. The next call has "x" and no thread, and no withdrawal
    // is recorded for it, so four calls leave three records.
    retirar_avisos_conversacion(*app, std::string("x"), std::string(kRaiz));
    retirar_avisos_conversacion(*app, std::string("x"), std::nullopt);
    using R = memoria::ServicioAvisosMemoria::Retirada;
    const std::string hilo = etiqueta_toast("", std::string(kRaiz));
    EXPECT_EQ(sistema.avisos->retiradas(),
              (std::vector<R>{{std::string(kIdAviso), hilo, "chat.tirk.prueba"},
                              {std::nullopt, "68beb9387715de9c", "chat.tirk.prueba"},
                              {std::nullopt, hilo, "chat.tirk.prueba"}}));
    sistema.avisos->fallar_retirada("no");
    // The function gives no result to check, so a failed withdrawal shows up in the log alone.
    retirar_aviso(*app, e);
    EXPECT_EQ(mensajes(), std::vector<std::string>{"no se pudo retirar el aviso: no"});
}

// Each argument string and what the handler gets, or the code of the refusal.
class Activacion : public prueba::BancoAvisos {
  protected:
    void SetUp() override {
        // The base fixture is set up first, and then the handler that collects each request is
        // installed.
        BancoAvisos::SetUp();
        fijar_manejador_acciones_aviso([this](ActivacionAviso a, std::optional<std::string> r) {
            recibidas.emplace_back(std::move(a), std::move(r));
        });
    }
    std::vector<std::pair<ActivacionAviso, std::optional<std::string>>> recibidas;
};

TEST_F(Activacion, TablaDeArgumentos) {
    // Stops before `fr` and `fx` so that each case adds its own permissions. Cutting it at `&id=`
    // or `&o=` lets a case swap the action or the id and keep the rest.
    const std::string base = std::string("z=tk7Zr2q&a=leido&id=") + kIdAviso +
                             "&o=acme&c=" + kCanal + "&m=" + kMensaje + "&t=group";
    const BotonPulsado leido{kIdAviso, prueba::contexto_de_prueba(false, false), TipoAccion::leido};
    // Two codes: the first for a string that can't be understood, the second for one that reads
    // well but asks for something its own permissions forbid, such as a reply with `fr=0`.
    const std::string malos =
        "aviso con argumentos inválidos (argumentos_no_validos); no se ejecuta";
    const std::string no_permitida =
        "aviso con argumentos inválidos (accion_no_permitida); no se ejecuta";
    struct Caso {
        std::string argumentos;
        std::optional<ActivacionAviso> pedido;  // none: refused with `log`
        std::string log = "";
    };
    std::string largo = "z=tk7Zr2q&a=abrir&x=";
    // The limit is 4096 bytes: the prefix has 20, so 4076 letters pass and 4077 don't. A repeated
    // key takes its last value, which is why `z=otro` followed by the right marker is accepted and
    // a final `t=channel` spoils a good string. Unknown keys are ignored, but `d` on a button, an
    // empty `r`, `fr=01` or a route with `..` are refused.
    const Caso casos[] = {
        {"", Abrir{}},
        {"&&&", std::nullopt, malos},
        {largo + std::string(4096 - largo.size(), 'a'), Abrir{}},
        {largo + std::string(4097 - largo.size(), 'a'), std::nullopt, malos},
        {"z=TK7ZR2Q&a=abrir", std::nullopt, malos},
        {"a=abrir", std::nullopt, malos},
        {"z=otro&z=tk7Zr2q&a=abrir", Abrir{}},
        {"z=tk7Zr2q", std::nullopt, malos},
        {"z=tk7Zr2q&a=abrir&d=%2Ft%2Fa%2F..%2Fb", std::nullopt, malos},
        {"z=tk7Zr2q&a=abrir&d=%2Ft%2Fa+b&cualquiera=1", Abrir{std::string("/t/a b")}},
        {base + "&fr=0&fx=0", leido},
        {base + "&fr=0&fx=0&d=x", std::nullopt, malos},
        {base + "&fr=0&fx=0&r=" + kRaiz,
         BotonPulsado{kIdAviso, prueba::contexto_de_prueba(false, false, std::string(kRaiz)),
                      TipoAccion::leido}},
        {base + "&fr=0&fx=0&r=", std::nullopt, malos},
        {base + "&fr=01&fx=0", std::nullopt, malos},
        {base + "&fx=0", std::nullopt, malos},
        {"z=tk7Zr2q&a=responder&id=" + std::string(kIdAviso) + base.substr(base.find("&o=")) +
             "&fr=0&fx=1",
         std::nullopt, no_permitida},
        {"z=tk7Zr2q&a=Leido" + base.substr(base.find("&id=")) + "&fr=0&fx=0", std::nullopt, malos},
        {"z=tk7Zr2q&a=leido&id=" + std::string(kIdAviso).substr(1) + base.substr(base.find("&o=")) +
             "&fr=0&fx=0",
         std::nullopt, malos},
        {"z=tk7Zr2q&a=leido&id=11111111-2222-4333-8444-55555555555A" +
             base.substr(base.find("&o=")) + "&fr=0&fx=0",
         BotonPulsado{"11111111-2222-4333-8444-55555555555A",
                      prueba::contexto_de_prueba(false, false), TipoAccion::leido}},
        {base + "&fr=0&fx=0&t=channel", std::nullopt, malos},
    };
    for (const auto& c : casos) {
        // Both records are emptied before each row, as the checks expect exactly one request or
        // exactly one message.
        recibidas.clear();
        registros->limpiar();
        // Two inputs share the name `texto`, and the first one wins, unlike the argument pairs,
        // where the last does.
        al_activar_aviso(c.argumentos, {{"otro", "x"}, {"texto", "hola"}, {"texto", "no"}});
        if (c.pedido) {
            ASSERT_EQ(recibidas.size(), 1U) << c.argumentos;
            EXPECT_EQ(recibidas[0].first, *c.pedido) << c.argumentos;
            EXPECT_EQ(recibidas[0].second, "hola");
            EXPECT_TRUE(mensajes().empty()) << c.argumentos;
        } else {
            EXPECT_TRUE(recibidas.empty()) << c.argumentos;
            EXPECT_EQ(mensajes(), std::vector<std::string>{c.log}) << c.argumentos;
        }
    }
}

TEST_F(Activacion, BytesQueNoSonUtf8YEnProceso) {
    // The byte 0xFF isn't valid UTF-8. It is replaced by U+FFFD and the route goes on, so bad
    // bytes alone don't cause a refusal.
    al_activar_aviso("z=tk7Zr2q&a=abrir&d=%2Ft%2F%FF", {});
    ASSERT_EQ(recibidas.size(), 1U);
    EXPECT_EQ(recibidas[0].first, ActivacionAviso(Abrir{std::string("/t/\uFFFD")}));

    fijar_id_app_avisos("chat.tirk.prueba");
    ASSERT_TRUE(prueba::mostrado(*app, simple()));
    // A click handled in process may bring no activation data; it still reaches the handler, with
    // no reply text.
    EXPECT_TRUE(sistema.avisos->activar(0, std::nullopt));
    EXPECT_TRUE(
        sistema.avisos->activar(0, sistema::ActivacionToast{"", {{"texto", "r"}, {"texto", "s"}}}));
    // One request from the direct call above and two from the notice's own clicks.
    ASSERT_EQ(recibidas.size(), 3U);
    EXPECT_EQ(recibidas[1].second, std::nullopt);
    EXPECT_EQ(recibidas[2].second, "r");
}

TEST_F(MostrarToast, PulsadoAntesDeIniciar) {
    // Uses the fixture that installs no handler, so the click finds nobody to receive it and is
    // logged and dropped.
    al_activar_aviso("", {});
    EXPECT_EQ(mensajes(), std::vector<std::string>{"aviso pulsado antes de iniciar los avisos"});
}

}  // namespace
}  // namespace tirk
