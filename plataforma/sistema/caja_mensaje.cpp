#include "plataforma/sistema/caja_mensaje.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace tirk::sistema {

std::expected<void, std::string> LanzadorXdg::abrir(const std::string& direccion) {
    // A leading "-" would be read as an option of xdg-open.
    if (direccion.empty() || direccion.front() == '-') {
        return std::unexpected("not an address: " + direccion);
    }
    std::string programa = "xdg-open";
    std::vector<char*> argumentos{programa.data(), const_cast<char*>(direccion.c_str()), nullptr};
    pid_t hijo = 0;
    int r = posix_spawnp(&hijo, programa.c_str(), nullptr, nullptr, argumentos.data(), environ);
    if (r != 0) return std::unexpected(std::string("xdg-open: ") + std::strerror(r));
    // xdg-open hands the address over and ends quickly; reap it so it leaves no zombie.
    int estado = 0;
    while (waitpid(hijo, &estado, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
        return std::unexpected("xdg-open could not open " + direccion);
    }
    return {};
}

}  // namespace tirk::sistema
