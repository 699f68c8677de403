// Window states that a window manager carries out, on the GTK back end, with openbox managing
// the test's display (see con_gestor.sh).

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "escenario.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::App;
using armazon::TamanoFisico;
using armazon::Ventana;

struct Estado {
    bool maximizada = false;
    bool minimizada = false;
    bool completa = false;
    bool operator==(const Estado&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Estado& e) {
    return o << "{maximizada " << e.maximizada << ", minimizada " << e.minimizada << ", completa "
             << e.completa << "}";
}

Estado estado_de(const Ventana& v) {
    return {v.esta_maximizada().value_or(false), v.esta_minimizada().value_or(false),
            v.esta_en_pantalla_completa().value_or(false)};
}

TEST(GtkGestorVentanas, EachStateChangeIsAResizeAndQueriesAnswerWhatWasAsked) {
    struct Paso {
        const char* nombre;
        std::function<armazon::Hecho(Ventana&)> pedir;
        Estado esperado;
        // The resize that shows the window manager has done it: the size it gives, or any.
        std::optional<TamanoFisico> tamano;
    };
    const TamanoFisico normal{640, 480};
    const TamanoFisico pantalla{1280, 1024};  // xvfb-run's screen
    const std::vector<Paso> pasos = {
        {"maximize", [](Ventana& v) { return v.maximizar(); }, {true, false, false}, std::nullopt},
        // The toggle reads the state just asked for, not the one before it.
        {"restore by toggling",
         [](Ventana& v) { return v.pedir(armazon::peticion::AlternarMaximizado{}); },
         {false, false, false},
         normal},
        {"minimize", [](Ventana& v) { return v.minimizar(); }, {false, true, false}, normal},
        {"restore", [](Ventana& v) { return v.desminimizar(); }, {false, false, false}, normal},
        {"full screen",
         [](Ventana& v) { return v.fijar_pantalla_completa(true); },
         {false, false, true},
         pantalla},
        {"leave full screen",
         [](Ventana& v) { return v.fijar_pantalla_completa(false); },
         {false, false, false},
         normal},
    };

    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('listo', {});
</script>)";
    std::vector<Estado> respuestas;  // right after each request
    std::size_t paso = 0;
    std::function<void(Ventana&)> dar_paso = [&](Ventana& v) {
        if (paso == pasos.size()) {
            e.app->salir(0);
            return;
        }
        EXPECT_TRUE(pasos[paso].pedir(v)) << pasos[paso].nombre;
        respuestas.push_back(estado_de(v));
    };
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        auto v = *inv.ventana();
        v.al_evento([&](Ventana& w, const armazon::EventoVentana& ev) {
            const auto* r = std::get_if<armazon::evento_ventana::Redimensionada>(&ev);
            if (r == nullptr || paso == pasos.size()) return;
            const Paso& p = pasos[paso];
            const Estado ahora = estado_de(w);
            // A maximized window fills the screen but for openbox's title bar.
            const bool tamano =
                p.tamano ? r->tamano == *p.tamano
                         : r->tamano.ancho == pantalla.ancho && r->tamano.alto > normal.alto;
            if (ahora != p.esperado || !tamano) return;
            ++paso;
            App a = e.app.value();
            EXPECT_TRUE(a.en_hilo_principal([&, w]() mutable { dar_paso(w); }));
        });
        dar_paso(v);
        return true;
    };
    const int codigo = e.ejecutar(30);
    ASSERT_EQ(codigo, 0) << "no resize showed the window manager's " << pasos[paso].nombre;
    ASSERT_EQ(respuestas.size(), pasos.size());
    for (std::size_t i = 0; i < pasos.size(); ++i) {
        EXPECT_EQ(respuestas[i], pasos[i].esperado) << pasos[i].nombre;
    }
}

}  // namespace
}  // namespace tirk::gtk::prueba
