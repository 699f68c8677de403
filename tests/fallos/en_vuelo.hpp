#pragma once

// Twenty TLS reports in flight to an endpoint that never answers when the program ends. The
// connections are taken and left unread; at exit they are closed after every exit handler
// registered later (the TLS library's clean-up among them, when it has one) has run, and after
// the static destructors when the closing is registered before them, so any transfer still
// running then wakes to a reset and meets whatever they freed. Shared by the crash child and
// the test that ends a program with a web view up.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fallos/fallos.hpp"

namespace tirk::prueba::en_vuelo {

inline int escucha = -1;
inline std::array<int, 32> conexiones{};
inline std::size_t n_conexiones = 0;
inline bool cierre_registrado = false;

// Whether a thread of this name is still there, by the names the system keeps (15 bytes at
// most).
inline bool hay_hilo_llamado(std::string_view buscado) {
    DIR* tareas = ::opendir("/proc/self/task");
    if (tareas == nullptr) return false;
    bool hay = false;
    while (const dirent* tarea = ::readdir(tareas)) {
        if (tarea->d_name[0] == '.') continue;
        const std::string ruta = std::string("/proc/self/task/") + tarea->d_name + "/comm";
        const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char nombre[32] = {};
        const auto leidos = ::read(fd, nombre, sizeof nombre - 1);
        ::close(fd);
        std::string_view leido(nombre, leidos > 0 ? static_cast<std::size_t>(leidos) : 0);
        if (leido.ends_with('\n')) leido.remove_suffix(1);
        if (!leido.empty() && leido == buscado.substr(0, 15)) {
            hay = true;
            break;
        }
    }
    ::closedir(tareas);
    return hay;
}

// Whether a report thread is still there.
inline bool hay_hilos_de_rastro() { return hay_hilo_llamado("tirk-rastro"); }

inline void cerrar_conexiones_al_salir() {
    for (std::size_t i = 0; i < n_conexiones; ++i) ::close(conexiones[i]);
    if (escucha >= 0) ::close(escucha);
    // A transfer woken by the reset does what it would do before the process ends: the report
    // threads are given their time, however loaded the machine, up to a cap.
    const timespec paso{0, 50'000'000};
    for (int i = 0; i < 300 && hay_hilos_de_rastro(); ++i) ::nanosleep(&paso, nullptr);
}

// Registers the closing at exit, once. Exit handlers run in the reverse order of their
// registration, the static destructors among them.
inline bool registrar_cierre() {
    if (!cierre_registrado) cierre_registrado = std::atexit(&cerrar_conexiones_al_salir) == 0;
    return cierre_registrado;
}

// Listens on a loopback port; answers its number, or 0.
inline int abrir_escucha() {
    escucha = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof dir;
    if (escucha < 0 || ::bind(escucha, reinterpret_cast<sockaddr*>(&dir), largo) != 0 ||
        ::listen(escucha, 64) != 0 ||
        ::getsockname(escucha, reinterpret_cast<sockaddr*>(&dir), &largo) != 0) {
        return 0;
    }
    return ntohs(dir.sin_port);
}

// Puts the reports in flight and returns once each has sent its TLS greeting; with `cerrar`,
// stops them as the program's exit does. Answers 0, or 3 when the endpoint failed. Must run
// before anything sets the TLS library up, so that the closing runs after its clean-up.
inline int poner_en_vuelo(bool cerrar) {
    if (!registrar_cierre()) return 3;
    const int puerto = abrir_escucha();
    if (puerto == 0) return 3;
    const auto url = "https://127.0.0.1:" + std::to_string(puerto) + "/api/1/store/";
    constexpr std::size_t kEnVuelo = 20;
    for (std::size_t i = 0; i < kEnVuelo; ++i) {
        tirk::tarea_enviar_rastro(
            url, "k1", tirk::armar_evento(tirk::log::Nivel::error, "en vuelo", "prueba", false));
    }
    while (n_conexiones < kEnVuelo) {
        const int c = ::accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return 3;
        conexiones[n_conexiones++] = c;
    }
    for (std::size_t i = 0; i < n_conexiones; ++i) {
        char byte = 0;
        if (::recv(conexiones[i], &byte, 1, 0) != 1) return 3;
    }
    // Under the sanitizers, twenty handshakes loading the system's certificates at once may
    // outlast the exit's wait: the end must be clean either way.
    if (cerrar) (void)tirk::cerrar_envios_de_fallos();
    return 0;
}

}  // namespace tirk::prueba::en_vuelo
