// Links of the scheme "tirk": their readers, and what each kind does on the start page, on the
// service's page and without a main window.

#include "programa/enlaces.hpp"

#include <gtest/gtest.h>

#include "acceso/estado_acceso.hpp"
#include "tests/apoyo/ganchos.hpp"
#include "tests/programa/banco.hpp"

namespace tirk {
namespace {

constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Has 22 characters and includes both "_" and "-". The table further down expects a ref of this
// form to be accepted and the short "corto" to be refused.
const std::string kRef22 = "abcdefghij_KLMNOPQR-12";

// The route is the link's own text from the second slash on, with its case kept. Two shapes pass:
// t/org/c/channel, and the same followed by p/message. A segment may have 128 characters but not
// 129, and a "?" is refused even with nothing after it.
TEST(RutaDeEnlace, SoloConversacionesBienFormadas) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> casos = {
        {"tirk://t/acme/c/canal-1", "/t/acme/c/canal-1"},
        {"tirk://t/Acme.Org/c/C_1/p/m-2", "/t/Acme.Org/c/C_1/p/m-2"},
        {"tirk://t/acme/c/canal-1/", std::nullopt},  // a trailing "/" is a fifth part
        {"tirk://t/acme/c/canal-1?x=1", std::nullopt},
        {"tirk://t/acme/c/canal-1?", std::nullopt},
        {"tirk://t/acme/c/canal-1#f", std::nullopt},
        {"tirk://t/ac%20me/c/1", std::nullopt},  // escapes are not segments
        {"tirk://t/../c/1", std::nullopt},
        {"tirk://t/./c/1", std::nullopt},
        {"tirk://t/acme/x/1", std::nullopt},
        {"tirk://t/acme/c/1/q/2", std::nullopt},
        {"tirk://t/acme/c", std::nullopt},
        {"tirk://t/" + std::string(129, 'a') + "/c/1", std::nullopt},
        {"tirk://t/" + std::string(128, 'a') + "/c/1", "/t/" + std::string(128, 'a') + "/c/1"},
        {"otro://t/acme/c/1", std::nullopt},
        {"tirk:t/acme/c/1", std::nullopt},
        {"no es un enlace", std::nullopt},
        {"tirk://auth/google?google=x", std::nullopt},
    };
    for (const auto& [enlace, ruta] : casos) {
        // Adds the link to any failure message; the line number alone would not tell which row of
        // the table failed.
        SCOPED_TRACE(enlace);
        EXPECT_EQ(ruta_de_enlace(enlace), ruta);
    }
}

// The name must belong to the provider in the path: "google" and "google_alta" pass under
// auth/google, but "google" under auth/apple does not. The accepted pair becomes the query of the
// root page, so google=abc-DEF_1 gives "/?google=abc-DEF_1".
TEST(RutaVueltaAcceso, UnSoloParDelProveedor) {
    // The value needs 1 to 256 characters: 256 pass, 257 and an empty one do not. The check runs
    // on the decoded text, which is why "%67oogle" is taken as "google".
    const std::vector<std::pair<std::string, std::optional<std::string>>> casos = {
        {"tirk://auth/google?google=abc-DEF_1", "/?google=abc-DEF_1"},
        {"tirk://auth/google?google_alta=x", "/?google_alta=x"},
        {"tirk://auth/apple?apple_error=cancelado", "/?apple_error=cancelado"},
        {"tirk://auth/apple?google=x", std::nullopt},
        {"tirk://auth/google?google_otro=x", std::nullopt},
        {"tirk://auth/google?google=a&google=b", std::nullopt},
        {"tirk://auth/google?google=" + std::string(256, 'a'), "/?google=" + std::string(256, 'a')},
        {"tirk://auth/google?google=" + std::string(257, 'a'), std::nullopt},
        {"tirk://auth/google?google=a.b", std::nullopt},
        {"tirk://auth/google?google=a+b", std::nullopt},  // "+" reads as a space
        {"tirk://auth/google?google=", std::nullopt},
        {"tirk://auth/google", std::nullopt},
        {"tirk://auth/google?google=x#f", std::nullopt},
        {"tirk://auth/google/?google=x", std::nullopt},
        {"tirk://AUTH/google?google=x", std::nullopt},
        {"tirk://auth/google?%67oogle=x", "/?google=x"},  // names and values are decoded
    };
    for (const auto& [enlace, ruta] : casos) {
        SCOPED_TRACE(enlace);
        EXPECT_EQ(ruta_vuelta_acceso(enlace), ruta);
    }
    // This reader accepts both conversations and sign-in returns, each with the route its own
    // reader would give. A cloud return has no route here.
    EXPECT_EQ(ruta_enlace_arranque("tirk://t/a/c/b"), "/t/a/c/b");
    EXPECT_EQ(ruta_enlace_arranque("tirk://auth/apple?apple=t"), "/?apple=t");
    EXPECT_EQ(ruta_enlace_arranque("tirk://integraciones/nube?proveedor=x"), std::nullopt);
}

// The second half of the pair matters only when the first is empty. For a link that was read it
// holds NoEsAcceso, so callers have to look at the optional first.
TEST(EnlaceAcceso, FormaYVariante) {
    using R = std::pair<std::optional<EnlaceAcceso>, DescarteAcceso>;
    const std::string uuid = kUuid;
    std::string mayusculas = uuid;
    // std::toupper needs a value that fits in unsigned char; a negative char would be undefined
    // behaviour.
    for (auto& c : mayusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Slashes at the end are dropped and the channel comes back in lower case, but the
    // organization is not converted: "Acme" is refused. One letter is too short for it, 51 are too
    // many, and it cannot start with a hyphen. Another scheme gives OtraVariante, a wrong part
    // gives Forma, and a link that is not for quick access gives NoEsAcceso.
    const std::vector<std::pair<std::string, R>> casos = {
        {"tirk://acceso-rapido/acme/" + uuid,
         {EnlaceAcceso{"acme", uuid}, DescarteAcceso::NoEsAcceso}},
        {"tirk://acceso-rapido/acme/" + uuid + "///",
         {EnlaceAcceso{"acme", uuid}, DescarteAcceso::NoEsAcceso}},
        {"tirk://acceso-rapido/a-1/" + mayusculas,
         {EnlaceAcceso{"a-1", uuid}, DescarteAcceso::NoEsAcceso}},
        {"otro://acceso-rapido/acme/" + uuid, {std::nullopt, DescarteAcceso::OtraVariante}},
        {"tirk://acceso-rapido/Acme/" + uuid, {std::nullopt, DescarteAcceso::Forma}},
        {"tirk://acceso-rapido/a/" + uuid, {std::nullopt, DescarteAcceso::Forma}},
        {"tirk://acceso-rapido/" + std::string(51, 'a') + "/" + uuid,
         {std::nullopt, DescarteAcceso::Forma}},
        {"tirk://acceso-rapido/-acme/" + uuid, {std::nullopt, DescarteAcceso::Forma}},
        {"tirk://acceso-rapido/acme/" + uuid.substr(1), {std::nullopt, DescarteAcceso::Forma}},
        {"tirk://acceso-rapido/acme/" + uuid + "/x", {std::nullopt, DescarteAcceso::Forma}},
        {"tirk://acceso-rapido/acme/" + uuid + "?x=1", {std::nullopt, DescarteAcceso::Forma}},
        {"tirk://t/acme/c/1", {std::nullopt, DescarteAcceso::NoEsAcceso}},
        {"sin separador", {std::nullopt, DescarteAcceso::NoEsAcceso}},
    };
    for (const auto& [enlace, esperado] : casos) {
        SCOPED_TRACE(enlace);
        EXPECT_EQ(leer_enlace_acceso(enlace), esperado);
    }
}

// What the main window shows when the link arrives: the packaged start page, the service's page,
// or no main window at all.
enum class Pagina { Local, Remota, SinVentana };

// Builds an application on the test bench with the log captured and the states the links need.
// Tests choose the page with poner_pagina, pass links to manejar_enlaces, and then read from the
// simulated engine which scripts, events and focus requests reached the window.
class Enlaces : public prueba::Banco {
  protected:
    void SetUp() override {
        // The base prepares the bench that construir works on, so it has to run before the rest.
        Banco::SetUp();
        capturar();
        app_.emplace(construir());
        app_->gestionar<EstadoAjustes>(Ajustes{});
        // Starts with quick access switched off, which the table's quick-access row counts on. The
        // panel test turns it on itself.
        app_->gestionar<acceso::EstadoAcceso>();
        // The panel a link opens is a web window: it takes the program's hooks, which setup
        // would have registered.
        prueba::registrar_ganchos(*app_);
    }
    // The window always starts on the local page; the remote one is reached by playing the start
    // of a load of the service's address. With SinVentana nothing is done, so a window left from
    // before has to be destroyed by the caller.
    void poner_pagina(Pagina pagina) {
        if (pagina == Pagina::SinVentana) return;
        auto v = armazon::ConstructorVentana(*app_, "principal", armazon::PaginaLocal{"index.html"})
                     .construir();
        // A fatal assertion in a helper leaves only the helper; the test that called it goes on.
        ASSERT_TRUE(v);
        if (pagina == Pagina::Remota) {
            motor->jugar_carga("principal", "https://app.tirk.chat/t/acme",
                               armazon::FaseCarga::Iniciada);
        }
    }
    // What the links said: the lines of the glass the main window gets back when it is brought
    // forward are left out.
    std::vector<std::string> avisos() const {
        std::vector<std::string> r;
        for (auto& m : mensajes()) {
            if (!m.starts_with("vidrio (")) r.push_back(std::move(m));
        }
        return r;
    }
    // Optional because the application can only be built in SetUp, once the base has prepared the
    // bench.
    std::optional<armazon::App> app_;
};

// One link, the page that receives it and all that must follow. The lists are compared whole and
// in order, so an extra script or log line also fails. Without a window al_frente is not checked.
struct CasoEnlace {
    std::string enlace;
    Pagina pagina;
    std::vector<std::string> scripts;
    std::vector<std::string> rutas;  // "tirk:navegar"
    std::vector<std::string> avisos;
    bool al_frente;
};

std::string nombre(Pagina p) {
    return p == Pagina::Local ? "local" : p == Pagina::Remota ? "remota" : "sin ventana";
}

// Every kind of link, well and badly formed, as each kind of page receives it.
TEST_F(Enlaces, CadaFormaEnCadaPagina) {
    // The start page gets the route through a script that leaves it in two globals, not through an
    // event. The rows add the route as a quoted string and a semicolon.
    const std::string fijar = "window.__TIRK_RUTA_INICIAL__ = window.__TIRK_RUTA_ENLACE__ = ";
    // Incomplete on purpose: a valid return needs either a ticket or an error. The rows add one of
    // them, both, or neither, and only exactly one is accepted.
    const std::string nube =
        std::string("tirk://integraciones/nube?proveedor=drive&destino=escritorio");
    const std::string sel = "tirk://integraciones/nube/seleccion?estado=listo&ref=" + kRef22;
    // On the service's page a conversation travels as the event "tirk:navegar", a sign-in return
    // as location.replace and a cloud return as a custom event. That event leaves out "destino",
    // although a link with destino=web is refused, and lists its keys alphabetically, so "error"
    // comes before "proveedor". Malformed cloud returns and discarded quick-access links leave the
    // window where it is, while a link that no reader claims still brings it forward.
    const std::vector<CasoEnlace> casos = {
        // Conversations.
        {"tirk://t/acme/c/canal-1", Pagina::Remota, {}, {"/t/acme/c/canal-1"}, {}, true},
        {"tirk://t/acme/c/canal-1",
         Pagina::Local,
         {fijar + "\"/t/acme/c/canal-1\";"},
         {},
         {},
         true},
        {"tirk://t/acme/c/canal-1", Pagina::SinVentana, {}, {}, {"sin ventana que mostrar"}, false},
        // Sign-in returns: the same text for both providers.
        {"tirk://auth/google?google=tok-1",
         Pagina::Remota,
         {"location.replace(\"/?google=tok-1\");"},
         {},
         {},
         true},
        {"tirk://auth/apple?apple_error=x_1",
         Pagina::Local,
         {fijar + "\"/?apple_error=x_1\";"},
         {},
         {},
         true},
        {"tirk://auth/google?google=tok-1",
         Pagina::SinVentana,
         {},
         {},
         {"sin ventana que mostrar"},
         false},
        // Cloud returns only reach the service's page.
        {nube + "&ticket=T-1",
         Pagina::Remota,
         {"window.dispatchEvent(new CustomEvent(\"tirk:nube-vuelta\", { detail: "
          "{\"proveedor\":\"drive\",\"ticket\":\"T-1\"} }));"},
         {},
         {},
         true},
        {nube + "&error=sin_permiso",
         Pagina::Remota,
         {"window.dispatchEvent(new CustomEvent(\"tirk:nube-vuelta\", { detail: "
          "{\"error\":\"sin_permiso\",\"proveedor\":\"drive\"} }));"},
         {},
         {},
         true},
        {nube + "&ticket=T-1",
         Pagina::Local,
         {},
         {},
         {"vuelta de la nube sin la web cargada: nadie la espera"},
         true},
        {sel,
         Pagina::Remota,
         {"window.dispatchEvent(new CustomEvent(\"tirk:nube-seleccion\", { detail: "
          "{\"estado\":\"listo\",\"ref\":\"" +
          kRef22 + "\"} }));"},
         {},
         {},
         true},
        {sel,
         Pagina::Local,
         {},
         {},
         {"vuelta del selector de la nube sin la web cargada: nadie la espera"},
         true},
        // A window that is gone counts as the start page: nobody waits for the return.
        {sel,
         Pagina::SinVentana,
         {},
         {},
         {"sin ventana que mostrar",
          "vuelta del selector de la nube sin la web cargada: nadie la espera"},
         false},
        // Malformed cloud returns.
        {nube + "&ticket=T-1&error=x",
         Pagina::Remota,
         {},
         {},
         {"vuelta de la nube no válida: se ignora"},
         false},
        {nube, Pagina::Remota, {}, {}, {"vuelta de la nube no válida: se ignora"}, false},
        {nube + "&ticket=T-1&proveedor=otro",
         Pagina::Remota,
         {},
         {},
         {"vuelta de la nube no válida: se ignora"},
         false},
        {nube + "&ticket=T-1&extra=1",
         Pagina::Remota,
         {},
         {},
         {"vuelta de la nube no válida: se ignora"},
         false},
        {"tirk://integraciones/nube?proveedor=drive&destino=web&ticket=T",
         Pagina::Remota,
         {},
         {},
         {"vuelta de la nube no válida: se ignora"},
         false},
        {nube + "&ticket=T.1",
         Pagina::Remota,
         {},
         {},
         {"vuelta de la nube no válida: se ignora"},
         false},
        {"tirk://integraciones/nube/seleccion?estado=listo&ref=corto",
         Pagina::Remota,
         {},
         {},
         {"vuelta de la nube no válida: se ignora"},
         false},
        // A quick-access link with the panel switched off brings the window forward.
        {std::string("tirk://acceso-rapido/acme/") + kUuid,
         Pagina::Remota,
         {},
         {},
         {"acceso rápido: enlace sin Acceso rápido activo; se abre la ventana"},
         true},
        {std::string("otro://acceso-rapido/acme/") + kUuid,
         Pagina::Remota,
         {},
         {},
         {"acceso rápido: enlace descartado (OtraVariante)"},
         false},
        {"tirk://acceso-rapido/ACME/x",
         Pagina::Remota,
         {},
         {},
         {"acceso rápido: enlace descartado (Forma)"},
         false},
        // Nothing a page can use: the program comes forward, and the service's page hears of it
        // with an empty route; nothing of the link's text reaches any page.
        {"tirk://t/acme/c/1?x=<script>",
         Pagina::Remota,
         {},
         {""},
         {"enlace tirk:// no válido"},
         true},
        {"tirk://t/acme/c/1?x=<script>", Pagina::Local, {}, {}, {"enlace tirk:// no válido"}, true},
        {"tirk://", Pagina::Local, {}, {}, {"enlace tirk:// no válido"}, true},
        {"tirk://t/acme/c/1/",
         Pagina::SinVentana,
         {},
         {},
         {"enlace tirk:// no válido", "sin ventana que mostrar"},
         false},
        {"tirk://auth/google?google=a&b=c",
         Pagina::Remota,
         {},
         {""},
         {"enlace tirk:// no válido"},
         true},
        {"\xff\xfe://t/\x80", Pagina::Remota, {}, {""}, {"enlace tirk:// no válido"}, true},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const auto& c = casos[i];
        SCOPED_TRACE(c.enlace + " en " + nombre(c.pagina));
        // The application is shared by all rows. A new window for each one starts with no scripts,
        // events or focus requests from the row before.
        if (auto v = app_->ventana("principal")) (void)v->destruir();
        poner_pagina(c.pagina);
        // Cleared after the page is set up, so that lines logged while building the window are not
        // taken for the link's.
        registros->limpiar();

        manejar_enlaces(*app_, {c.enlace});

        auto* v = motor->ventana("principal");
        if (v == nullptr) {
            // With no window there is nothing to read, so this checks the row itself: it must not
            // expect scripts or routes.
            EXPECT_TRUE(c.scripts.empty() && c.rutas.empty());
        } else {
            EXPECT_EQ(v->scripts, c.scripts);
            std::vector<std::string> rutas;
            for (const auto& e : v->eventos_llamados("tirk:navegar")) {
                rutas.push_back(e.carga.at("ruta").get<std::string>());
            }
            EXPECT_EQ(rutas, c.rutas);
            // Coming forward is measured by the focus requests the engine received; one is enough.
            EXPECT_EQ(!v->pedidas<armazon::peticion::Enfocar>().empty(), c.al_frente);
        }
        EXPECT_EQ(avisos(), c.avisos);
    }
}

TEST_F(Enlaces, ElPanelSeAbreEnSuHiloConElCanalEnMinusculas) {
    auto& acceso = app_->estado<acceso::EstadoAcceso>();
    // Has to be set before the link is handled; switched off, the same link would bring the main
    // window forward instead of opening the panel.
    acceso.activo = true;
    poner_pagina(Pagina::Remota);
    std::string mayusculas = kUuid;
    for (auto& c : mayusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    manejar_enlaces(*app_, {"tirk://acceso-rapido/acme/" + mayusculas + "/"});
    // The panel's thread hands the opening to the main thread.
    EXPECT_TRUE(esperar_registro("acceso rápido: se abre el panel (atajo o enlace)"));
    // Read after the wait, because the opening runs on another thread and might not be recorded
    // yet. The value is organization, colon, channel: the upper-case id and the final slash of the
    // link leave "acme:" and the lower-case id.
    EXPECT_EQ(*acceso.abierto.bloquear_aun_envenenado(), std::string("acme:") + kUuid);
    // The panel takes over: the main window is not brought forward for it.
    EXPECT_TRUE(motor->ventana("principal")->pedidas<armazon::peticion::Enfocar>().empty());
}

// A link that claims a form is done with it: a sign-in return or a quick-access link is never
// read again as a conversation.
TEST_F(Enlaces, UnEnlaceSeTrataUnaSolaVez) {
    poner_pagina(Pagina::Remota);
    manejar_enlaces(*app_, {"tirk://auth/google?google=tok",
                            std::string("otro://acceso-rapido/acme/") + kUuid});
    auto* v = motor->ventana("principal");
    EXPECT_EQ(v->scripts, (std::vector<std::string>{"location.replace(\"/?google=tok\");"}));
    // A link that no reader accepts sends the service's page an event with an empty route, so no
    // event at all shows that neither link was passed on to the later readers.
    EXPECT_TRUE(v->eventos_llamados("tirk:navegar").empty());
    EXPECT_EQ(avisos(),
              (std::vector<std::string>{"acceso rápido: enlace descartado (OtraVariante)"}));
}

TEST_F(Enlaces, UnLoteSeTrataEnOrdenYUnFalloNoLoCorta) {
    poner_pagina(Pagina::Remota);
    // Evaluating a script is how a sign-in return reaches the service's page, so this makes the
    // middle link of the batch fail. The two conversations travel as events and do not depend on
    // it.
    motor->fallar_peticion<armazon::peticion::Evaluar>("principal", "página colgada");
    manejar_enlaces(*app_, {"tirk://t/a/c/1", "tirk://auth/apple?apple=t", "tirk://t/b/c/2"});
    std::vector<std::string> rutas;
    for (const auto& e : motor->ventana("principal")->eventos_llamados("tirk:navegar")) {
        rutas.push_back(e.carga.at("ruta").get<std::string>());
    }
    // The second conversation comes after the failed link and still arrives, in the order of the
    // batch.
    EXPECT_EQ(rutas, (std::vector<std::string>{"/t/a/c/1", "/t/b/c/2"}));
    // The failure leaves one line, which ends with the reason the engine gave.
    EXPECT_EQ(avisos(), (std::vector<std::string>{
                            "no se pudo llevar la vuelta de Google a la web: página colgada"}));
}

}  // namespace
}  // namespace tirk
