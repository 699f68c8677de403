/*
 * Keeps the current links and the handlers that want new ones, both behind one mutex. Opening
 * links stores them first and then calls the handlers in the order they were added, on the calling
 * thread.
 */
#include "plataforma/armazon/complementos.hpp"

namespace tirk::armazon {

Res<std::optional<std::vector<std::string>>> EnlacesProfundosBase::actuales() {
    std::scoped_lock bloqueo(mutex_);
    return actuales_;
}

void EnlacesProfundosBase::al_abrir(AlAbrirEnlaces manejador) {
    std::scoped_lock bloqueo(mutex_);
    manejadores_.push_back(std::move(manejador));
}

void EnlacesProfundosBase::abrir(std::vector<std::string> enlaces) {
    // Stored before delivery, so a handler that asks for the current links gets these and not the
    // previous ones.
    fijar_actuales(std::optional<std::vector<std::string>>(enlaces));
    entregar(enlaces);
}

void EnlacesProfundosBase::fijar_actuales(Res<std::optional<std::vector<std::string>>> actuales) {
    std::scoped_lock bloqueo(mutex_);
    actuales_ = std::move(actuales);
}

void EnlacesProfundosBase::entregar(const std::vector<std::string>& enlaces) {
    std::vector<AlAbrirEnlaces> lista;
    {
        std::scoped_lock bloqueo(mutex_);
        lista = manejadores_;
    }
    // Outside the lock: a handler may ask for the current links or add a handler.
    for (auto& m : lista) m(enlaces);
}

std::size_t EnlacesProfundosBase::manejadores() const {
    std::scoped_lock bloqueo(mutex_);
    return manejadores_.size();
}

}  // namespace tirk::armazon
