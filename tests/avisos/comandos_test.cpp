/*
 * Calls the notification commands by window name with JSON arguments, then checks the answers
 * against what the recording services received. The fixture registers the commands in an
 * application with a principal and a secondary window but no action queue, because some answers
 * differ until one exists. Tests that need it create it with con_cola, place entries in it
 * directly with en_cola, and read its state under its lock. Toasts and withdrawals pile up during
 * a test, so the expected counts and indexes depend on the order of the calls.
 */
#include "avisos/comandos.hpp"

#include <gtest/gtest.h>

#include <string>

#include "avisos/acciones_app.hpp"
#include "avisos/avisos_sistema.hpp"
#include "tests/comandos/banco.hpp"

namespace tirk::prueba {
namespace {

constexpr const char* kCanal = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kMensaje = "6a2f41a3-c54c-4ce8-82d2-0324e1c32e22";
constexpr const char* kId = "11111111-2222-4333-8444-555555555555";

class ComandosAvisos : public Banco {
  protected:
    // The process-wide values are forgotten first, so that nothing left by an earlier test reaches
    // the application being built. A failed registration is fatal here, and GoogleTest then skips
    // the test body.
    void SetUp() override {
        Banco::SetUp();
        olvidar_avisos_para_prueba();
        construir();
        ventana("principal");
        ventana("secundaria");
        ASSERT_TRUE(registrar_comandos_avisos(*app));
        fijar_id_app_avisos(std::string(kIdentificador));
    }
    void TearDown() override {
        olvidar_avisos_para_prueba();
        Banco::TearDown();
    }
    // Gives the application an empty queue kept in the test's data folder and returns the managed
    // instance for inspection. SetUp does not do this because the tests also check the answers
    // given without a queue.
    ColaAcciones* con_cola() {
        (void)app->gestionar<ColaAcciones>(
            carpeta.ruta(), Cola{}, TextosAcciones{"r", "e", "w", "l", "x", "a", "Enviando"}, 1);
        return estado_cola_acciones(*app);
    }
    // Pushes the entry under the queue's lock without going through a command, so no toast comes
    // with it. The id is always kId, so an earlier entry has to be gone before a second is added.
    // The returned copy serves to work out the expected JSON.
    Entrada en_cola(ColaAcciones* cola, TipoAccion tipo) {
        Entrada e;
        e.accion.id = kId;
        e.accion.tipo = tipo;
        e.accion.contexto = Contexto{"acme", kCanal, kMensaje, std::nullopt, "dm", true, true};
        e.accion.clave = "zdclave";
        e.aviso = kMensaje;
        cola->cola.bloquear_aun_envenenado()->entradas.push_back(e);
        return e;
    }
    // The lengths show a cut and an uncut text in one call: the title of 200 comes out as 119
    // letters plus an ellipsis, 120 in all, while the body of 300 stays whole.
    Json notificar(std::string destino, Json accion = nullptr) {
        return Json{{"titulo", std::string(200, 't')},
                    {"cuerpo", std::string(300, 'c')},
                    {"destino", std::move(destino)},
                    {"sonido", true},
                    {"sonidoNombre", "x"},
                    {"accion", std::move(accion)}};
    }
};

TEST_F(ComandosAvisos, NotificarDestinoYContexto) {
    // raiz is left out, which the object form allows; the array form further down keeps its place
    // with a null. With both permissions off, just the button to mark as read remains.
    const Json contexto{{"org", "acme"}, {"canal", kCanal},    {"mensaje", kMensaje},
                        {"tipo", "dm"},  {"responder", false}, {"reaccion", false}};
    const std::string aviso =
        "aviso con un contexto de acción inválido (contexto_no_valido); sale sin acciones";
    struct Caso {
        std::string destino;
        Json accion;
        std::string error;  // "" for success
        std::size_t botones;
        bool aviso_en_log;
    };
    Json octava = contexto;
    octava["otra"] = 1;
    Json tipo_malo = contexto;
    tipo_malo["tipo"] = "channel";
    // A destination of 3 + 509 = 512 characters passes and one of 513 does not. A bad destination
    // fails the command even when the context is good, whereas a bad context only costs the
    // buttons: the toast still goes out and a warning is logged. Six array values or one unknown
    // key make the context bad.
    const Caso casos[] = {
        {"/t/" + std::string(509, 'a'), nullptr, "", 0, false},
        {"/t/" + std::string(510, 'a'), nullptr, "destino_no_valido", 0, false},
        {"/t/a/../b", contexto, "destino_no_valido", 0, false},
        {"/t/x", contexto, "", 1, false},
        {"/t/x", Json::array({"acme", kCanal, kMensaje, nullptr, "dm", false, false}), "", 1,
         false},
        {"/t/x", Json::array({"acme", kCanal, kMensaje, nullptr, "dm", false}), "", 0, true},
        {"/t/x", octava, "", 0, true},
        {"/t/x", tipo_malo, "", 0, true},
        {"/t/x", "texto", "", 0, true},
        {"/t/x", 5, "", 0, true},
    };
    // The two refused cases record no toast, so toast 0 comes from the first case and toast 1 from
    // the fourth, whose button is the one read after the loop.
    for (const auto& c : casos) {
        registros->limpiar();
        const auto antes = sistema.avisos->mostrados().size();
        auto l = invocar("secundaria", "tirk_notificar", notificar(c.destino, c.accion));
        EXPECT_EQ(error_de(l), c.error.empty() ? "<éxito>" : c.error) << c.destino << c.accion;
        const auto m = sistema.avisos->mostrados();
        if (!c.error.empty()) {
            EXPECT_EQ(m.size(), antes);
            continue;
        }
        ASSERT_EQ(m.size(), antes + 1);
        EXPECT_EQ(m.back().toast.botones.size(), c.botones) << c.accion;
        EXPECT_EQ(m.back().toast.titulo, std::string(119, 't') + "…");
        EXPECT_EQ(m.back().toast.cuerpo, std::string(300, 'c'));
        EXPECT_EQ(mensajes(),
                  c.aviso_en_log ? std::vector<std::string>{aviso} : std::vector<std::string>{})
            << c.accion;
    }
    // Before the queue exists the buttons carry the Spanish defaults.
    EXPECT_EQ(sistema.avisos->mostrados()[1].toast.botones[0].contenido, "Marcar como leído");
    auto mal_sonido = notificar("/t/x");
    mal_sonido["sonido"] = "yes";
    EXPECT_TRUE(error_de(invocar("principal", "tirk_notificar", mal_sonido))
                    .starts_with("invalid args `sonido`"));
}

TEST_F(ComandosAvisos, EstadoDeLaAccion) {
    const auto estado = [this](std::string id, std::string e, Json extra = Json::object()) {
        Json a{{"id", std::move(id)}, {"estado", std::move(e)}};
        a.update(extra);
        return error_de(invocar("principal", "tirk_aviso_accion_estado", a));
    };
    EXPECT_EQ(estado(kId, "hecha"), "sin_cola");
    ColaAcciones* cola = con_cola();
    EXPECT_EQ(estado(std::string(kId).substr(1), "hecha"), "id_no_valido");
    EXPECT_EQ(estado(kId, "Hecha"), "estado_no_valido");
    EXPECT_EQ(estado(kId, ""), "estado_no_valido");
    EXPECT_TRUE(mensajes().empty());

    en_cola(cola, TipoAccion::responder);
    // The entry stays queued while it is being sent: its flag goes up, and a toast appears with
    // the sending text that con_cola gave the queue.
    EXPECT_EQ(estado(kId, "enviando"), "<éxito>");
    EXPECT_TRUE(cola->cola.bloquear_aun_envenenado()->entradas[0].enviando);
    ASSERT_EQ(sistema.avisos->mostrados().size(), 1U);
    EXPECT_EQ(sistema.avisos->mostrados()[0].toast.titulo, "Enviando");

    // Finishing takes the entry out of the queue and leaves its key with a time in hechas. It
    // shows no toast of its own.
    EXPECT_EQ(estado(kId, "hecha"), "<éxito>");
    auto q = *cola->cola.bloquear_aun_envenenado();
    EXPECT_TRUE(q.entradas.empty());
    EXPECT_EQ(q.hechas, (std::vector<Hecha>{{"zdclave", 1'700'000'600'000ULL}}));
    // Its own toast, then the whole conversation.
    EXPECT_EQ(sistema.avisos->retiradas().size(), 3U);

    // The same id can be queued again because the previous entry is gone. The blank title gives
    // way to the default for a reaction, and the body is dropped with it. The destination contains
    // ".." and is replaced by the conversation's path, percent-encoded in the launch string:
    // "/t/acme/c/" becomes "%2Ft%2Facme%2Fc%2F".
    en_cola(cola, TipoAccion::reaccion);
    EXPECT_EQ(estado(kId, "fallida",
                     {{"titulo", "   "}, {"cuerpo", "ignorado"}, {"destino", "/t/a/../b"}}),
              "<éxito>");
    const auto m = sistema.avisos->mostrados();
    ASSERT_EQ(m.size(), 2U);
    EXPECT_EQ(m[1].toast.titulo, "Couldn't react");
    EXPECT_EQ(m[1].toast.cuerpo, "");
    EXPECT_EQ(m[1].toast.lanzamiento,
              "z=tk7Zr2q&a=abrir&d=%2Ft%2Facme%2Fc%2F" + std::string(kCanal));
    // Not queued: null, and the file is written all the same.
    EXPECT_EQ(estado("11111111-2222-4333-8444-55555555555A", "hecha"), "<éxito>");
    EXPECT_TRUE(std::filesystem::exists(carpeta.ruta() / std::string(kArchivoCola)));
}

TEST_F(ComandosAvisos, ListasYTextos) {
    EXPECT_EQ(invocar("principal", "tirk_aviso_acciones_listas", Json::object()).valor(),
              Json::array());
    ColaAcciones* cola = con_cola();
    const Entrada e = en_cola(cola, TipoAccion::leido);
    EXPECT_EQ(error_de(invocar("secundaria", "tirk_aviso_acciones_listas", Json::object())),
              "solo_la_principal");
    EXPECT_FALSE(cola->web_lista.load());
    auto l = invocar("principal", "tirk_aviso_acciones_listas", Json::object());
    // The page gets each action with the keys in the contract's order, not sorted.
    EXPECT_EQ(l.texto(), std::string(R"([{"id":")") + kId +
                             R"(","tipo":"leido","contexto":{"org":"acme","canal":")" + kCanal +
                             R"(","mensaje":")" + kMensaje +
                             R"(","raiz":null,"tipo":"dm","responder":true,"reaccion":true},)" +
                             R"("clave":"zdclave","recibida":0,"vencida":false}])");
    EXPECT_EQ(l.valor(), Json::array({Json::parse(json::escribir(escribir_accion(e.accion)))}));
    EXPECT_TRUE(cola->web_lista.load());
    // Handing over the list marks the entry as delivered but does not remove it; it is still the
    // first in the queue.
    EXPECT_TRUE(cola->cola.bloquear_aun_envenenado()->entradas[0].entregada);

    const Json textos{{"responder", "a"}, {"enviar", "b"},   {"escribir", " c "},
                      {"leido", "d"},     {"reaccion", "e"}, {"reaccion_a11y", "f"},
                      {"enviando", "g"}};
    struct Caso {
        const char* clave;
        std::string valor;
        std::string error;
    };
    // Sixty characters is the longest text accepted. Blank text and control characters are
    // refused, among them U+0085, whose two UTF-8 bytes are both above 0x7F, so a check for low
    // byte values would miss it.
    const Caso casos[] = {
        {"enviar", std::string(60, 'x'), "<éxito>"},
        {"enviar", std::string(61, 'x'), "textos_no_validos"},
        {"enviar", "  ", "textos_no_validos"},
        {"enviar", "a\x01", "textos_no_validos"},
        {"enviar", "a\xC2\x85", "textos_no_validos"},
    };
    for (const auto& c : casos) {
        Json t = textos;
        t[c.clave] = c.valor;
        EXPECT_EQ(error_de(invocar("principal", "tirk_avisos_textos", {{"textos", t}})), c.error)
            << c.valor;
    }
    EXPECT_EQ(cola->textos.bloquear_aun_envenenado()->escribir, " c ");

    // The record's shape: exactly the seven keys, each a string, or seven strings in order.
    const auto sin = [&](const char* clave) {
        Json t = textos;
        t.erase(clave);
        return t;
    };
    const auto con = [&](const char* clave, Json valor) {
        Json t = textos;
        t[clave] = std::move(valor);
        return t;
    };
    const std::pair<const char*, Json> formas[] = {
        {"una octava clave", con("otra", "h")},
        {"sin una clave", sin("leido")},
        {"un valor que no es texto", con("reaccion", 1)},
        {"un valor nulo", con("enviando", nullptr)},
        {"un número", 5},
        {"seis textos", Json::array({"a", "b", "c", "d", "e", "f"})},
        {"ocho textos", Json::array({"a", "b", "c", "d", "e", "f", "g", "h"})},
    };
    for (const auto& [que, valor] : formas) {
        EXPECT_EQ(error_de(invocar("principal", "tirk_avisos_textos", {{"textos", valor}})),
                  "textos_no_validos")
            << que;
    }
    // Had the array of six or of eight been stored, this would read "c", since their third text
    // has no blanks. The array of seven below is accepted and does change it.
    EXPECT_EQ(cola->textos.bloquear_aun_envenenado()->escribir, " c ");
    EXPECT_EQ(error_de(invocar("principal", "tirk_avisos_textos",
                               {{"textos", Json::array({"a", "b", "c", "d", "e", "f", "g"})}})),
              "<éxito>");
    EXPECT_EQ(cola->textos.bloquear_aun_envenenado()->escribir, "c");
    EXPECT_TRUE(error_de(invocar("principal", "tirk_avisos_textos", Json::object()))
                    .starts_with("invalid args `textos`"));
}

TEST_F(ComandosAvisos, RetirarYPermiso) {
    struct Caso {
        Json args;
        std::string error;
    };
    // A channel or a thread root is required, and null counts as absent. A malformed root spoils a
    // good channel, while a good root is enough without any channel.
    const Caso casos[] = {
        {Json::object(), "conversacion_no_valida"},
        {{{"canal", nullptr}, {"raiz", nullptr}}, "conversacion_no_valida"},
        {{{"canal", std::string(kCanal).substr(1)}}, "conversacion_no_valida"},
        {{{"canal", kCanal}, {"raiz", "x"}}, "conversacion_no_valida"},
        {{{"raiz", kMensaje}}, "<éxito>"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(error_de(invocar("principal", "tirk_avisos_retirar", c.args)), c.error) << c.args;
    }
    EXPECT_EQ(sistema.avisos->retiradas().size(), 1U);

    const auto permiso = [this](Json args) {
        auto l = invocar("principal", "tirk_permiso_notificaciones", std::move(args));
        EXPECT_TRUE(l.esperar());
        return l.exito() ? l.valor()->get<std::string>() : *l.error();
    };
    const std::string push = "Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
    const std::string propia =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Notifications\\Settings\\" +
        std::string(kIdentificador);
    // This test has set neither registry switch yet, and an absent switch counts as on.
    EXPECT_EQ(permiso({{"pedir", true}}), "concedido");
    EXPECT_TRUE(permiso({{"pedir", "si"}}).starts_with("invalid args `pedir`"));
    using sistema::Raiz;
    using sistema::ValorRegistro;
    ASSERT_TRUE(sistema.registro->poner(Raiz::UsuarioActual, push, "ToastEnabled",
                                        ValorRegistro::de_texto("0")));
    // The value is text, not a DWORD, so its "0" does not switch anything off.
    EXPECT_EQ(permiso({{"pedir", false}}), "concedido");
    ASSERT_TRUE(sistema.registro->poner(Raiz::UsuarioActual, propia, "Enabled",
                                        ValorRegistro::de_dword(0)));
    EXPECT_EQ(permiso({{"pedir", false}}), "denegado");
    ASSERT_TRUE(sistema.registro->poner(Raiz::UsuarioActual, propia, "Enabled",
                                        ValorRegistro::de_qword(1)));
    ASSERT_TRUE(sistema.registro->poner(Raiz::UsuarioActual, push, "ToastEnabled",
                                        ValorRegistro::de_dword(0)));
    // The application's own value is now a QWORD of 1 and denies nothing, so the refusal comes
    // from the general switch alone.
    EXPECT_EQ(permiso({{"pedir", false}}), "denegado");

    // With both switches on, a service that can take no toast (none runs) lets none through;
    // a service that cannot say is taken at its switches' word.
    ASSERT_TRUE(sistema.registro->poner(Raiz::UsuarioActual, push, "ToastEnabled",
                                        ValorRegistro::de_dword(1)));
    EXPECT_EQ(permiso({{"pedir", false}}), "concedido");
    sistema.avisos->fijar_habilitados(false);
    EXPECT_EQ(permiso({{"pedir", false}}), "denegado");
    sistema.avisos->fijar_habilitados(std::unexpected(std::string("x")));
    EXPECT_EQ(permiso({{"pedir", false}}), "concedido");
}

}  // namespace
}  // namespace tirk::prueba
