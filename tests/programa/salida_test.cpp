// The run events at exit: the exit request's rule, and the clean-up of downloads and activity.

#include "programa/salida.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "descargas/descargas_gestor.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/memoria/complementos.hpp"
#include "tests/programa/banco.hpp"

namespace tirk {
namespace {

using Tipo = armazon::EventoEjecucion::Tipo;

// Calls the run-event handler directly on a built application, without starting the loop, so each
// test chooses the state the application manages and the one event it receives.
class Salida : public prueba::Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        capturar();
        // Built here and not in the constructor, since it needs what the base SetUp prepares; that
        // is why `app_` is optional.
        app_.emplace(construir());
    }
    std::optional<armazon::App> app_;
};

// An exit request without a code while the main window is being replaced keeps the process
// alive and saves nothing; any other request saves the window's size and place in the settings
// file.
TEST_F(Salida, LaPeticionDeSalida) {
    struct Caso {
        std::optional<int> codigo;
        std::optional<bool> recreando;  // none: no recovery state
        bool prevenida;
    };
    // Only the first row is held back. A code, be it zero or the restart one, wins over a window
    // being replaced, and a missing recovery state counts as no replacement.
    const std::vector<Caso> casos = {
        {std::nullopt, true, true},
        {std::nullopt, false, false},
        {std::nullopt, std::nullopt, false},
        {0, true, false},
        {armazon::kCodigoReinicio, true, false},
        {3, false, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(::testing::PrintToString(c.codigo) + " " +
                     ::testing::PrintToString(c.recreando));
        // A new engine and context for each row, so that windows and state from the previous one
        // are not carried over.
        motor = std::make_shared<memoria::Motor>();
        contexto_ = contexto::contexto_generado(contexto::activos_incrustados());
        caso_ = ::testing::PrintToString(c.codigo) + ::testing::PrintToString(c.recreando);
        auto app = construir();
        // The settings start without a saved window, so finding one after the event proves that
        // the handler put it there.
        app.gestionar<EstadoAjustes>(Ajustes{});
        // The handler needs a main window to measure; without one there would be no size to save.
        ASSERT_TRUE(
            armazon::ConstructorVentana(app, "principal", armazon::PaginaLocal{"index.html"})
                .tamano_interior(1000, 700)
                .construir());
        if (c.recreando) {
            app.gestionar<recuperar::Estado>(false);
            app.estado<recuperar::Estado>().recreando = *c.recreando;
        }
        const auto evento = armazon::EventoEjecucion::salida_pedida(c.codigo);
        manejar_evento_ejecucion(app, evento);
        // The refusal is read back from the same event object that was handed to the handler.
        EXPECT_EQ(evento.prevenida(), c.prevenida);
        // The file and the settings in memory are checked separately, as they must agree: both
        // updated, or neither.
        EXPECT_EQ(std::filesystem::exists(datos() / kArchivoAjustes), !c.prevenida);
        EXPECT_EQ(leer_ajustes(app).ventana.has_value(), !c.prevenida);
    }
}

TEST_F(Salida, LaSalidaCancelaLasDescargasYBorraSusParciales) {
    const auto bajadas = carpeta.ruta() / "Descargas";
    std::filesystem::create_directories(bajadas);
    auto crear = [](const std::filesystem::path& ruta) { std::ofstream(ruta) << "parcial"; };
    crear(bajadas / "informe.pdf.tirkdescarga");
    crear(bajadas / "otra.zip.tirkdescarga");
    // Belongs to a download marked as completed, so it must survive even though its name fits the
    // pattern.
    crear(bajadas / "terminada.txt.tirkdescarga");

    ASSERT_TRUE(app_->gestionar<GestorDescargas>());
    auto& g = app_->estado<GestorDescargas>();
    auto descarga = [](std::string id, EstadoDescarga estado,
                       std::optional<std::filesystem::path> destino) {
        Descarga d;
        d.id = std::move(id);
        d.estado = estado;
        d.destino = std::move(destino);
        return d;
    };
    {
        // The lock lives in this block so that it is free again when the handler asks for it.
        auto lista = g.lista.bloquear_aun_envenenado();
        // The rows cover each decision: d1 and d5 are running with a partial file, d2 is still
        // queued, d3 runs but has no destination yet, d4 has finished, and d6 runs but its partial
        // file does not exist.
        lista->push_back(descarga("d1", EstadoDescarga::Descargando, bajadas / "informe.pdf"));
        lista->push_back(descarga("d2", EstadoDescarga::EnCola, std::nullopt));
        lista->push_back(descarga("d3", EstadoDescarga::Descargando, std::nullopt));
        lista->push_back(descarga("d4", EstadoDescarga::Completada, bajadas / "terminada.txt"));
        lista->push_back(descarga("d5", EstadoDescarga::Descargando, bajadas / "otra.zip"));
        lista->push_back(descarga("d6", EstadoDescarga::Descargando, bajadas / "ya-no-esta.bin"));
    }
    std::vector<std::shared_ptr<std::atomic<bool>>> banderas;
    // The flags are shared pointers, so these copies observe a cancellation made through the list.
    for (const auto& d : *g.lista.bloquear_aun_envenenado()) banderas.push_back(d.cancelar);

    manejar_evento_ejecucion(*app_, armazon::EventoEjecucion::salida(0));

    std::vector<bool> canceladas;
    for (const auto& b : banderas) canceladas.push_back(b->load());
    // Running downloads are cancelled whether or not they have a destination: d1, d3, d5 and d6.
    // The queued d2 and the finished d4 are left alone.
    EXPECT_EQ(canceladas, (std::vector<bool>{true, false, true, false, true, true}));
    EXPECT_FALSE(std::filesystem::exists(bajadas / "informe.pdf.tirkdescarga"));
    EXPECT_FALSE(std::filesystem::exists(bajadas / "otra.zip.tirkdescarga"));
    EXPECT_TRUE(std::filesystem::exists(bajadas / "terminada.txt.tirkdescarga"));
    // Nothing else changes: the states stay as the page last saw them.
    std::vector<EstadoDescarga> estados;
    for (const auto& d : *g.lista.bloquear_aun_envenenado()) estados.push_back(d.estado);
    EXPECT_EQ(estados[0], EstadoDescarga::Descargando);
    // Only the partial file that could not be deleted is reported.
    ASSERT_EQ(mensajes().size(), 1U);
    // This comes from d6, whose file was never created. The failure did not stop the clean-up, as
    // d5's file, earlier in the list, is gone too.
    EXPECT_TRUE(mensajes()[0].starts_with("no se pudo borrar un parcial al salir: "))
        << mensajes()[0];
    EXPECT_EQ(registros->registros()[0].objetivo, "tirk_lib::descargas_gestor");
}

// An update attempt in progress would hold the process's end for its whole download: the exit
// tells the updater to stop, which it does at its next progress call.
TEST_F(Salida, LaSalidaCierraElActualizador) {
    // The headless application may already carry its updater; the exit must reach that one.
    auto actualizador = std::dynamic_pointer_cast<memoria::ActualizadorMemoria>(
        app_->complemento<armazon::Actualizador>());
    if (!actualizador) {
        actualizador = std::make_shared<memoria::ActualizadorMemoria>();
        ASSERT_TRUE(app_->agregar_complemento(actualizador));
    }
    // A request may still be refused, so it must leave the updater running; the final exit event
    // is the one that closes it.
    manejar_evento_ejecucion(*app_, armazon::EventoEjecucion::salida_pedida(0));
    EXPECT_FALSE(actualizador->cerrando());
    manejar_evento_ejecucion(*app_, armazon::EventoEjecucion::salida(0));
    EXPECT_TRUE(actualizador->cerrando());
}

TEST_F(Salida, ElParcialEstaJuntoAlDestino) {
    // The suffix is added to the whole file name and does not replace the extension, so a name
    // without one works the same way.
    EXPECT_EQ(ruta_parcial("/home/u/Descargas/informe.pdf"),
              std::filesystem::path("/home/u/Descargas/informe.pdf.tirkdescarga"));
    EXPECT_EQ(ruta_parcial("/home/u/Descargas/LEEME (1)"),
              std::filesystem::path("/home/u/Descargas/LEEME (1).tirkdescarga"));
}

TEST_F(Salida, LaSalidaSueltaLaActividadYCierraLaSesion) {
    app_->gestionar<Vigilia>();
    int soltadas = 0;
    {
        auto d = app_->estado<Vigilia>().datos.bloquear_aun_envenenado();
        d->sesion_activa = true;
        d->ventana_oculta = true;
        // The held activity carries its release function, and counting the calls shows that it is
        // let go exactly once.
        d->actividad = ActividadRetenida{[&soltadas] { ++soltadas; }};
    }
    manejar_evento_ejecucion(*app_, armazon::EventoEjecucion::salida(0));
    {
        auto d = app_->estado<Vigilia>().datos.bloquear_aun_envenenado();
        EXPECT_FALSE(d->sesion_activa);
        // The exit closes the session but does not touch what is known about the window.
        EXPECT_TRUE(d->ventana_oculta);
        EXPECT_FALSE(d->actividad);
    }
    EXPECT_EQ(soltadas, 1);
    EXPECT_EQ(mensajes(), (std::vector<std::string>{"vigilia: actividad soltada"}));

    // Nothing held: nothing said.
    registros->limpiar();
    // A repeated exit is harmless: the activity is already gone, so there is nothing to release or
    // log.
    manejar_evento_ejecucion(*app_, armazon::EventoEjecucion::salida(0));
    EXPECT_TRUE(mensajes().empty());
}

TEST_F(Salida, LosCerrojosEnvenenadosSeSaltanEnSilencio) {
    app_->gestionar<Vigilia>();
    app_->gestionar<GestorDescargas>();
    {
        auto d = app_->estado<Vigilia>().datos.bloquear_aun_envenenado();
        d->sesion_activa = true;
    }
    Descarga d;
    d.estado = EstadoDescarga::Descargando;
    // The list receives a copy, but the cancel flag is shared with `d`, which is how the check
    // below can see whether the listed download was cancelled.
    app_->estado<GestorDescargas>().lista.bloquear_aun_envenenado()->push_back(d);
    // Poisoned once the data is in place. The handler then passes over both states, while the test
    // can still read them through the call that ignores poisoning.
    app_->estado<Vigilia>().datos.envenenar_para_prueba();
    app_->estado<GestorDescargas>().lista.envenenar_para_prueba();

    manejar_evento_ejecucion(*app_, armazon::EventoEjecucion::salida(0));

    EXPECT_TRUE(app_->estado<Vigilia>().datos.bloquear_aun_envenenado()->sesion_activa);
    EXPECT_FALSE(d.cancelar->load());
    EXPECT_TRUE(mensajes().empty());
}

TEST_F(Salida, FijarActividadGuardaSoloLoQueNoSeMantiene) {
    Vigilia v;
    int soltadas = 0;
    v.datos.bloquear_aun_envenenado()->actividad = ActividadRetenida{[&soltadas] { ++soltadas; }};
    // Arguments are the session and then the window. `mantener` leaves its field as it was, and an
    // active session with a visible window has no use for the activity, so it is released.
    fijar_actividad(v, Hecho3::si, Hecho3::mantener);
    EXPECT_TRUE(v.datos.bloquear_aun_envenenado()->sesion_activa);
    EXPECT_FALSE(v.datos.bloquear_aun_envenenado()->ventana_oculta);
    EXPECT_EQ(soltadas, 1);
    // Now the session is the part kept. No activity is held any more, so the release count and the
    // log stay at one.
    fijar_actividad(v, Hecho3::mantener, Hecho3::si);
    EXPECT_TRUE(v.datos.bloquear_aun_envenenado()->sesion_activa);
    EXPECT_TRUE(v.datos.bloquear_aun_envenenado()->ventana_oculta);
    EXPECT_EQ(mensajes(), (std::vector<std::string>{"vigilia: actividad soltada"}));
    v.datos.envenenar_para_prueba();
    // With the lock poisoned the call changes nothing and, unlike the exit handler, says so in the
    // log.
    fijar_actividad(v, Hecho3::no, Hecho3::no);
    EXPECT_EQ(mensajes().back(), "vigilia: estado envenenado; no se cambia la actividad");
}

}  // namespace
}  // namespace tirk
