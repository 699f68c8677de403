/*
 * Publishes a jump list as the actions of a desktop entry file. Rows and task become actions
 * first; then, under the mutex, the file's keys are read, given the actions and written back, and
 * the list is kept for later queries.
 */
#include <string>
#include <vector>

#include "plataforma/gtk/escritorio.hpp"
#include "plataforma/gtk/gtk.hpp"

namespace tirk::gtk {

namespace {

// A launcher's menu has room for more, but the list never holds more than nine rows and the
// task.
constexpr std::size_t kHuecos = 10;

}  // namespace

ListaSaltosGtk::ListaSaltosGtk(std::filesystem::path archivo, std::filesystem::path programa,
                               std::filesystem::path enlaces)
    : archivo_(std::move(archivo)), programa_(std::move(programa)), enlaces_(std::move(enlaces)) {}

std::expected<std::size_t, std::string> ListaSaltosGtk::comenzar() { return kHuecos; }

std::expected<void, std::string> ListaSaltosGtk::confirmar(const sistema::ListaSaltosNueva& lista) {
    // Made again at each list, should the link have gone meanwhile.
    const std::string programa = programa_para_exec(programa_, enlaces_).string();
    const auto accion = [&](std::string id, const sistema::EntradaSalto& entrada) {
        AccionEscritorio a{std::move(id), entrada.titulo, {programa}};
        // The argument text goes in as one element of the command, unsplit.
        if (!entrada.argumentos.empty()) a.orden.push_back(entrada.argumentos);
        return a;
    };
    std::vector<AccionEscritorio> acciones;
    // Ids count from 1: three rows give fila-1 to fila-3, with the task after them as abrir.
    for (std::size_t i = 0; i < lista.entradas.size(); ++i) {
        acciones.push_back(accion("fila-" + std::to_string(i + 1), lista.entradas[i]));
    }
    acciones.push_back(accion("abrir", lista.tarea));

    const std::lock_guard cierre(mutex_);
    auto claves = leer_escritorio(archivo_);
    if (!claves) return std::unexpected(claves.error());
    // A read that succeeds without keys writes nothing, yet the list is still remembered.
    if (*claves) {
        poner_acciones((*claves)->get(), acciones);
        if (auto r = escribir_escritorio(archivo_, (*claves)->get()); !r) return r;
    }
    // Reached only without an error, so a failed read or write leaves the previous list in place.
    ultima_ = lista;
    return {};
}

std::optional<sistema::ListaSaltosNueva> ListaSaltosGtk::ultima() const {
    const std::lock_guard cierre(mutex_);
    return ultima_;
}

}  // namespace tirk::gtk
