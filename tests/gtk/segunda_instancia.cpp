// A later launch of a program on the GTK back end: argv[1] is the application identifier, and
// TIRK_PRUEBA_ESPERA_MS, when set, how long it waits for the running instance to take its
// command line. It must hand that over and end with code 0 while the application is being
// built; getting past the build means it became the first instance.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "plataforma/armazon/armazon.hpp"
#include "plataforma/gtk/gtk.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    using namespace tirk;
    gtk::OpcionesMotor opciones;
    opciones.argumentos.assign(argv, argv + argc);
    if (const char* espera = std::getenv("TIRK_PRUEBA_ESPERA_MS")) {
        opciones.espera_instancia = std::chrono::milliseconds(std::atoll(espera));
    }
    auto motor = gtk::crear_motor(std::move(opciones));
    armazon::Contexto contexto;
    contexto.configuracion.identificador = argv[1];
    auto app = armazon::Constructor()
                   .complemento(motor->complementos().instancia_unica(
                       [](armazon::App&, std::vector<std::string>, std::string) {}))
                   .construir(std::move(contexto), motor);
    std::fprintf(stderr, "segunda instancia: %s\n",
                 app ? "became the first instance" : app.error().c_str());
    return 3;
}
