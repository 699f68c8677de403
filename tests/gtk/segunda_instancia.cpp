// A later launch of a program on the GTK back end: argv[1] is the application identifier.
// It must hand its command line over to the running instance and end with code 0 while the
// application is being built; getting past the build means it did not.

#include <cstdio>

#include "plataforma/armazon/armazon.hpp"
#include "plataforma/gtk/gtk.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    using namespace tirk;
    gtk::OpcionesMotor opciones;
    opciones.argumentos.assign(argv, argv + argc);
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
