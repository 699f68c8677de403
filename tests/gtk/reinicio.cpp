// A program on the GTK back end that restarts itself once: argv[1] is the application
// identifier, argv[2] a file where both lives leave their trace. The first life writes the run
// events it sees and asks to restart during its set-up; the second (same arguments) becomes the
// single instance again, which it can only when the first let its socket go, and writes its
// arguments.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "plataforma/armazon/armazon.hpp"
#include "plataforma/gtk/gtk.hpp"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    using namespace tirk;
    const std::string marca = argv[2];
    const bool segunda_vida = std::getenv("TIRK_PRUEBA_REINICIADO") != nullptr;
    ::setenv("TIRK_PRUEBA_REINICIADO", "1", 1);

    gtk::OpcionesMotor opciones;
    opciones.argumentos.assign(argv, argv + argc);
    auto motor = gtk::crear_motor(std::move(opciones));
    armazon::Contexto contexto;
    contexto.configuracion.identificador = argv[1];
    auto app = armazon::Constructor()
                   .complemento(motor->complementos().instancia_unica(
                       [](armazon::App&, std::vector<std::string>, std::string) {}))
                   .preparar([](armazon::App& a) -> armazon::Hecho { a.reiniciar(); })
                   .construir(std::move(contexto), motor);
    if (!app) return 4;
    std::ofstream traza(marca, std::ios::app);
    if (segunda_vida) {
        traza << "reiniciado";
        for (int i = 1; i < argc; ++i) traza << ' ' << argv[i];
        traza << '\n';
        return 0;
    }
    traza.flush();
    return app->ejecutar([&traza](armazon::App&, const armazon::EventoEjecucion& e) {
        using T = armazon::EventoEjecucion::Tipo;
        if (e.tipo() == T::SalidaPedida) traza << "pedida " << e.codigo().value_or(-1) << '\n';
        if (e.tipo() == T::Salida) traza << "salida\n";
        traza.flush();
    });
}
