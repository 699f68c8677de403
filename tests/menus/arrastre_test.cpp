/*
 * Checks both halves of dragging files out: tirk_arrastre takes a list of offers and stores each
 * accepted one as a promise, and tirk_arrastre_bytes takes a file's content for one of those
 * promises. The two meet in the map visor().promesas, whose key the delivery sends back in the
 * x-tirk-clave header. An offer therefore has to come first, and the promise needs a folder before
 * bytes can be written. Arrastre tests offers and the deliveries that stop early;
 * ArrastreConCarpeta fills in the folder by hand, so its deliveries reach the disk or fail on the
 * way there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "contrato/eventos.hpp"
#include "tests/menus/banco_menus.hpp"

namespace tirk::prueba {
namespace {

// Has hex letters, unlike the ids id() makes, so an upper-case copy of it is a different text.
constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Gives distinct ids of UUID shape: id(7) ends in 000000000007. The buffer holds the 36 characters
// and the closing null; n must not be negative, or a minus sign would land among the digits.
std::string id(int n) {
    char b[37];
    std::snprintf(b, sizeof b, "00000000-0000-4000-8000-%012d", n);
    return b;
}

// The size is a Json rather than an integer so that a case can send -1, 1.5 or 2048.0 with its
// JSON number type intact.
Json oferta(std::string id, Json tamano = 10, std::string tipo = "image/png",
            std::string nombre = "foto.png") {
    return Json{{"id", std::move(id)},
                {"nombre", std::move(nombre)},
                {"tipo", std::move(tipo)},
                {"tamano", std::move(tamano)}};
}

// Each offer gets its own id, so a long list can fail for its length but not for a repeated id.
Json ofertas(int n) {
    Json l = Json::array();
    for (int i = 0; i < n; ++i) l.push_back(oferta(id(i)));
    return l;
}

class Arrastre : public BancoMenus {
  protected:
    memoria::Llamado ofrecer(Json lista, std::string_view desde = etiqueta::kPanel) {
        return invocar(desde, "tirk_arrastre", Json{{"ofrecidos", std::move(lista)}});
    }
    memoria::Llamado entregar(std::string_view cuerpo,
                              const std::vector<std::pair<std::string, std::string>>& cabeceras,
                              std::string_view desde = etiqueta::kPanel) {
        return crudo(desde, "tirk_arrastre_bytes", cuerpo, cabeceras);
    }
    // JSON arguments in place of the bytes, with the headers given.
    memoria::Llamado entregar_json(
        const std::vector<std::pair<std::string, std::string>>& cabeceras = {}) {
        return con_cabeceras(etiqueta::kPanel, "tirk_arrastre_bytes", Json::object(), cabeceras);
    }
    // Returns a copy, so a test can compare the map before and after a call without holding the
    // lock. It can also be read after the lock was poisoned.
    std::map<std::string, PromesaArrastre> promesas() {
        return *visor().promesas.bloquear_aun_envenenado();
    }
    std::vector<std::string> avisos() const { return mensajes(log::Nivel::warn, kObjetivoVisor); }
};

// Each row has one expected code, and rows with two defects fix which check wins.
TEST_F(Arrastre, LasOfertasSeJuzganEnOrden) {
    const std::string e = std::string(kId);
    Json veintiuno_con_una_mala = ofertas(21);
    // The extra key sits in the last of 21 offers and still yields promesa_forma, not
    // promesa_demasiados: the shape of the whole list is judged before its length.
    veintiuno_con_una_mala[20]["url"] = "x";
    Json repetido_en_mayusculas =
        Json::array({oferta(e), oferta("0F8FAD5B-D9CB-469F-A165-70867728950E")});
    // An empty code means accepted. An offer may also be an array of exactly four values: id,
    // name, type, size. Types may be empty or hold up to 100 characters, with no space, tab or
    // no-break space. Sizes run from 1 to 104,857,600; 0 and 104,857,601 are promesa_grande, while
    // -1, 1.5 and even 2048.0 are promesa_forma because they are not unsigned integers in the
    // JSON. Ids are compared as written, so the same one in upper and lower case is no repeat.
    const std::pair<Json, std::string_view> casos[] = {
        {nullptr, "promesa_forma"},
        {Json::object(), "promesa_forma"},
        {"texto", "promesa_forma"},
        {Json::array(), "promesa_forma"},
        {Json::array({[&] {
             auto o = oferta(e);
             o["url"] = "https://x";
             return o;
         }()}),
         "promesa_forma"},
        {Json::array({Json{{"id", e}, {"nombre", "a"}, {"tipo", ""}}}), "promesa_forma"},
        {Json::array({Json::array({e, "a.txt", "text/plain", 3})}), ""},
        {Json::array({Json::array({e, "a.txt", "text/plain"})}), "promesa_forma"},
        {Json::array({Json::array({e, "a.txt", "text/plain", 3, 4})}), "promesa_forma"},
        {ofertas(21), "promesa_demasiados"},
        {ofertas(20), ""},
        {veintiuno_con_una_mala, "promesa_forma"},
        {Json::array({oferta("0f8fad5bd-9cb-469f-a165-70867728950e")}), "promesa_forma"},
        {Json::array({oferta(e.substr(0, 35))}), "promesa_forma"},
        {Json::array({oferta("0F8FAD5B-D9CB-469F-A165-70867728950E")}), ""},
        {Json::array({oferta(e, 10, "")}), ""},
        {Json::array({oferta(e, 10, "imágen/png")}), ""},
        {Json::array({oferta(e, 10, "image/png ")}), "promesa_forma"},
        {Json::array({oferta(e, 10, "image/\tpng")}), "promesa_forma"},
        {Json::array({oferta(e, 10, "image/\u00a0png")}), "promesa_forma"},
        {Json::array({oferta(e, 10, std::string(101, 'a'))}), "promesa_forma"},
        {Json::array({oferta(e, 10, std::string(100, 'a'))}), ""},
        {Json::array({oferta(e, 0)}), "promesa_grande"},
        {Json::array({oferta(e, 104'857'600)}), ""},
        {Json::array({oferta(e, 104'857'601)}), "promesa_grande"},
        {Json::array({oferta(e, -1)}), "promesa_forma"},
        {Json::array({oferta(e, 1.5)}), "promesa_forma"},
        {Json::array({oferta(e, 2048.0)}), "promesa_forma"},
        {Json::array({oferta(e), oferta(e)}), "promesa_repetido"},
        {repetido_en_mayusculas, ""},
        {Json::array({oferta(e, 10, "a b"), oferta(id(1), 0)}), "promesa_forma"},
    };
    for (const auto& [lista, codigo] : casos) {
        // The whole list of warnings is compared below, so those of the previous row must be gone.
        registros->limpiar();
        auto l = ofrecer(lista);
        if (codigo.empty()) {
            EXPECT_TRUE(l.exito()) << lista.dump() << ": " << error_de(l);
            EXPECT_TRUE(avisos().empty());
        } else {
            EXPECT_EQ(error_de(l), codigo) << lista.dump();
            EXPECT_EQ(avisos(), std::vector<std::string>{"arrastre: lo ofrecido no vale (" +
                                                         std::string(codigo) + ")"});
        }
    }
}

// The map holds the offers of one accepted call, whichever window made it: the panel's two offers
// push out the viewer's three.
TEST_F(Arrastre, UnaOfertaAceptadaReemplazaTodasLasPendientes) {
    // The bench opens just the main and panel windows, so the viewer's must exist before it can
    // call.
    ventana(std::string(etiqueta::kVisor));
    ASSERT_TRUE(ofrecer(ofertas(3), etiqueta::kVisor).exito());
    const auto antes = promesas();
    ASSERT_EQ(antes.size(), 3u);

    // A refusal leaves them; a call from another window is refused before anything is read.
    EXPECT_EQ(error_de(ofrecer(ofertas(21))), "promesa_demasiados");
    EXPECT_EQ(error_de(ofrecer(ofertas(1), etiqueta::kPrincipal)), "ventana_no_valida");
    EXPECT_EQ(promesas().size(), 3u);

    Json lista = Json::array(
        {oferta(id(7), 10, "text/plain", "../informe.pdf"), oferta(id(8), 10, "text/plain", "")});
    ASSERT_TRUE(ofrecer(lista).exito());
    const auto despues = promesas();
    ASSERT_EQ(despues.size(), 2u);
    std::set<std::string> nombres;
    for (const auto& [clave, p] : despues) {
        // No earlier key survives, which is what tells replacing from adding: 3 promises become 2,
        // not 5.
        EXPECT_FALSE(antes.contains(clave));
        EXPECT_EQ(clave.size(), 36u);
        EXPECT_EQ(clave.find_first_not_of("0123456789abcdef-"), std::string::npos);
        EXPECT_EQ(p.ventana_origen, etiqueta::kPanel);
        // Accepting an offer leaves the folder unset, and a delivery made in that state is
        // answered promesa_desconocida.
        EXPECT_FALSE(p.carpeta);
        nombres.insert(p.nombre_archivo);
    }
    // Stored names can't climb out of a folder: "../informe.pdf" becomes "-informe.pdf", and an
    // empty name becomes "archivo".
    EXPECT_EQ(nombres, (std::set<std::string>{"-informe.pdf", "archivo"}));
}

TEST_F(Arrastre, UnCerrojoEnvenenadoNoGuardaNadaYContestaNulo) {
    // Poisoned before the offer, so the command meets it while storing. It still answers success
    // and logs nothing; the loss shows only when a delivery finds no promise.
    visor().promesas.envenenar_para_prueba();
    auto l = ofrecer(ofertas(2));
    EXPECT_TRUE(l.exito()) << error_de(l);
    EXPECT_TRUE(promesas().empty());
    EXPECT_TRUE(avisos().empty());
    EXPECT_EQ(error_de(entregar("abc", {{"x-tirk-clave", "k"}})), "promesa_desconocida");
}

// A promise without a folder gets the same answer as a key that was never given out.
TEST_F(Arrastre, LasEntregasSinCarpetaAcabanEnPromesaDesconocida) {
    ASSERT_TRUE(ofrecer(ofertas(1)).exito());
    const std::string pendiente = promesas().begin()->first;
    // A missing header and one with the byte 0x80 both count as no key. An empty value is a key,
    // just an unknown one. "X-Tirk-Clave" gets past sin_clave, so header names match in any case.
    const std::pair<std::vector<std::pair<std::string, std::string>>, std::string_view> casos[] = {
        {{}, "sin_clave"},
        {{{"x-tirk-clave", "k\x80"}}, "sin_clave"},
        {{{"X-Tirk-Clave", "otra"}}, "promesa_desconocida"},
        {{{"x-tirk-clave", pendiente}}, "promesa_desconocida"},
        {{{"x-tirk-clave", ""}}, "promesa_desconocida"},
    };
    for (const auto& [cabeceras, codigo] : casos) {
        EXPECT_EQ(error_de(entregar("0123456789", cabeceras)), codigo);
    }
    // JSON arguments carry their headers too; without a usable error header the body must be
    // bytes.
    const std::pair<std::vector<std::pair<std::string, std::string>>, std::string_view> con_json[] =
        {
            {{}, "sin_clave"},
            {{{"x-tirk-clave", pendiente}}, "forma_invalida"},
            {{{"x-tirk-clave", pendiente}, {"x-tirk-error", "mal\xc3\xb1"}}, "forma_invalida"},
            {{{"X-Tirk-Clave", pendiente}, {"X-Tirk-Error", "sin red"}}, "promesa_desconocida"},
        };
    // The rows show the order of the checks: first the key, then the kind of body, then the
    // promise. With a pending key and a JSON body the answer is forma_invalida; a readable error
    // header lifts the need for bytes, and the call goes on to promesa_desconocida.
    for (const auto& [cabeceras, codigo] : con_json) {
        EXPECT_EQ(error_de(entregar_json(cabeceras)), codigo);
    }
    // Sent without headers on purpose: the answer is about the window and not sin_clave, so the
    // window is checked first.
    EXPECT_EQ(error_de(crudo(etiqueta::kPrincipal, "tirk_arrastre_bytes", "", {})),
              "ventana_no_valida");
    // These refusals go to the caller alone, with no warning and no event, and the pending promise
    // stays.
    EXPECT_TRUE(avisos().empty());
    EXPECT_TRUE(eventos(etiqueta::kPanel, evento::kArrastreFallo).empty());
    EXPECT_EQ(promesas().size(), 1u);
}

// Starts each test with one promise of 3 bytes named nota.txt that already has a destination
// folder.
class ArrastreConCarpeta : public Arrastre {
  protected:
    void SetUp() override {
        Arrastre::SetUp();
        // If the offer were refused, this would end SetUp before begin() is used on an empty map.
        // The size 3 is what makes "abc" fit and "abcd" fail later.
        ASSERT_TRUE(ofrecer(Json::array({oferta(id(1), 3, "text/plain", "nota.txt")})).exito());
        auto g = visor().promesas.bloquear_aun_envenenado();
        clave = g->begin()->first;
        g->begin()->second.carpeta = destino.ruta();
    }
    // Adds the pending key after any extra headers, so each case lists just what is special about
    // it.
    std::vector<std::pair<std::string, std::string>> con_clave(
        std::vector<std::pair<std::string, std::string>> mas = {}) {
        mas.emplace_back("x-tirk-clave", clave);
        return mas;
    }
    std::string clave;
    CarpetaTemporal destino;
};

TEST_F(ArrastreConCarpeta, EscribeConNombresNumeradosYLaPromesaSigue) {
    // Both rounds send the same key and bytes. The first takes the name, the second finds it in
    // use and gets the number 2, and the promise is not used up by either.
    for (const auto* esperado : {"nota.txt", "nota 2.txt"}) {
        auto l = entregar("abc", con_clave());
        ASSERT_TRUE(l.exito()) << error_de(l);
        EXPECT_EQ(*l.valor(), nullptr);
        EXPECT_EQ(leer_archivo(destino / esperado), "abc");
    }
    EXPECT_EQ(promesas().size(), 1u);
    EXPECT_TRUE(avisos().empty());
}

// A failure with a known promise is told three times with one reason: as the answer, as an event
// to the offering window and as a warning.
TEST_F(ArrastreConCarpeta, LosFallosSeInformanALaVentanaQueOfrecio) {
    const std::string cincuenta(50, 'r');
    struct Caso {
        std::string_view cuerpo;
        std::vector<std::pair<std::string, std::string>> cabeceras;
        std::string motivo;
        bool json = false;  // JSON arguments in place of the bytes
    };
    // Four bytes against the 3 offered give promesa_tamano. A 50-character error text is cut to
    // 40. An error header that is present but empty still means failure, even though "abc" has the
    // right size.
    const Caso casos[] = {
        {"abcd", con_clave(), "promesa_tamano"},
        {"", con_clave({{"x-tirk-error", cincuenta}}), std::string(40, 'r')},
        {"abc", con_clave({{"x-tirk-error", ""}}), ""},
        {"", con_clave({{"x-tirk-error", "sin red"}}), "sin red", true},
    };
    for (const auto& c : casos) {
        registros->limpiar();
        // Events pile up over the rows while the log is cleared, so the check is for one more than
        // before.
        const auto antes = eventos(etiqueta::kPanel, evento::kArrastreFallo).size();
        EXPECT_EQ(error_de(c.json ? entregar_json(c.cabeceras) : entregar(c.cuerpo, c.cabeceras)),
                  c.motivo);
        const auto llegados = eventos(etiqueta::kPanel, evento::kArrastreFallo);
        ASSERT_EQ(llegados.size(), antes + 1);
        EXPECT_EQ(json::escribir(llegados.back()),
                  R"({"motivo":")" + c.motivo + R"(","nombre":"nota.txt"})");
        EXPECT_EQ(avisos(), std::vector<std::string>{"arrastre: no se pudo escribir un archivo (" +
                                                     c.motivo + ")"});
    }
    // Must stay ahead of the next delivery, which succeeds and leaves a file in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(destino.ruta()));

    // An error header with a byte outside visible ASCII is ignored: the body decides.
    EXPECT_EQ(error_de(entregar("abc", con_clave({{"x-tirk-error", "mal\xc3\xb1"}}))), "<éxito>");
}

// The offering window's page cannot be told: one more warning, and the page is still answered
// the reason.
TEST_F(ArrastreConCarpeta, UnFalloQueLaWebNoSupoSeAvisaYSeContesta) {
    // Set before the delivery, so that the event about the failure is the one that can't be sent.
    motor->fallar_eventos(etiqueta::kPanel, "sin página");
    EXPECT_EQ(error_de(entregar("abcd", con_clave())), "promesa_tamano");
    EXPECT_TRUE(eventos(etiqueta::kPanel, evento::kArrastreFallo).empty());
    EXPECT_EQ(avisos(),
              (std::vector<std::string>{"arrastre: no se pudo escribir un archivo (promesa_tamano)",
                                        "arrastre: la web no supo del fallo: sin página"}));
    EXPECT_TRUE(std::filesystem::is_empty(destino.ruta()));
}

TEST_F(ArrastreConCarpeta, SoloLaVentanaQueOfrecioEntrega) {
    ventana(std::string(etiqueta::kVisor));
    // The key is right and the size fits; the window alone decides, since the promise belongs to
    // the panel.
    EXPECT_EQ(error_de(entregar("abc", con_clave(), etiqueta::kVisor)), "otra_ventana");
    EXPECT_TRUE(std::filesystem::is_empty(destino.ruta()));
}

}  // namespace
}  // namespace tirk::prueba
