#pragma once

// The taskbar jump list: one category of entries that start the program with a deep link,
// and one task that starts it plainly. A list is begun, then confirmed whole.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace tirk::sistema {

struct EntradaSalto {
    std::string titulo;
    std::string argumentos;  // empty: the program without arguments
    friend bool operator==(const EntradaSalto&, const EntradaSalto&) = default;
};

struct ListaSaltosNueva {
    std::string titulo_categoria;
    std::vector<EntradaSalto> entradas;  // no entries: no category
    EntradaSalto tarea;
    friend bool operator==(const ListaSaltosNueva&, const ListaSaltosNueva&) = default;
};

class ListaSaltos {
  public:
    virtual ~ListaSaltos() = default;
    // Begins a list: answers how many entries the system shows at least.
    virtual std::expected<std::size_t, std::string> comenzar() = 0;
    // Replaces the shown list with this one.
    virtual std::expected<void, std::string> confirmar(const ListaSaltosNueva& lista) = 0;
};

}  // namespace tirk::sistema
