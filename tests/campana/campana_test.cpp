// The kill campaign: for each state file, a forked child writes it in a tight loop through the
// program's writer and is killed with SIGKILL after a random delay of 0 to 50 ms; the file left
// must be byte for byte A or B and taken by the program's reader, or absent only when no write
// had finished. A temporary file the kill leaves behind is never the state file, and the next
// write of the program clears it. TIRK_CAMPANA_PRUEBAS sets the trials per file (1000 unless
// told); TIRK_CAMPANA_SEMILLA replays the delays of an earlier run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/apoyo/carpeta_temporal.hpp"
#include "tests/apoyo/entorno.hpp"
#include "tests/campana/archivos.hpp"

namespace tirk::campana {
namespace {

int numero_del_entorno(const char* nombre, int por_defecto) {
    const char* valor = std::getenv(nombre);
    return valor != nullptr && *valor != '\0' ? std::atoi(valor) : por_defecto;
}

struct Hijo {
    pid_t pid = -1;
    int salida = -1;  // the read end of the child's standard output
};

// The child writes A and B in turn until it is killed. It says on `salida` when it starts
// writing ("L"), its first pages copied, and when its first write has finished ("E"). Forked, not
// started afresh: a trial then costs the writes, not the loading of a program under the sanitizers.
// The test runs no thread of its own, so the child inherits no lock held by another.
Hijo lanzar(const Archivo& archivo, const std::filesystem::path& carpeta) {
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(tubo[0]);
        static_cast<void>(archivo.texto(false) + archivo.texto(true));
        const char listo = 'L';
        if (::write(tubo[1], &listo, 1) != 1) ::_exit(1);
        for (bool b = false, primera = true;; b = !b) {
            if (!archivo.escribir(carpeta, b)) ::_exit(1);
            const char hecho = 'E';
            if (primera && ::write(tubo[1], &hecho, 1) != 1) ::_exit(1);
            primera = false;
        }
    }
    ::close(tubo[1]);
    return {pid, tubo[0]};
}

// The next byte the child sends, or 0 when it ended (or the generous bound passed) first.
char siguiente(int salida, int espera_ms) {
    pollfd p{salida, POLLIN, 0};
    if (::poll(&p, 1, espera_ms) != 1) return 0;
    char c = 0;
    return ::read(salida, &c, 1) == 1 ? c : 0;
}

std::optional<std::string> contenido(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Everything in the folder but the state file.
std::vector<std::string> sobrantes(const std::filesystem::path& carpeta, std::string_view nombre) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(carpeta)) {
        const auto n = e.path().filename().string();
        if (n != nombre) v.push_back(n);
    }
    return v;
}

class Campana : public ::testing::TestWithParam<Archivo> {};

TEST_P(Campana, UnKillDejaAOBEnteroYLegible) {
    const Archivo& archivo = GetParam();
    const int pruebas = numero_del_entorno("TIRK_CAMPANA_PRUEBAS", 1000);
    const auto semilla = static_cast<unsigned>(
        numero_del_entorno("TIRK_CAMPANA_SEMILLA", static_cast<int>(std::random_device{}())));
    std::mt19937 azar(semilla);
    std::uniform_int_distribution<int> retraso_us(0, 50'000);
    const std::string a = archivo.texto(false);
    const std::string b = archivo.texto(true);
    ASSERT_NE(a.size(), b.size());

    // What is tried is the kill of a process, not a loss of power: the kernel's view of the
    // folder after a kill is the same on any file system, and on one in memory the flushes cost
    // nothing, so the trials measure the writer rather than the disk.
    std::optional<prueba::EntornoPrestado> en_memoria;
    if (std::filesystem::is_directory("/dev/shm")) en_memoria.emplace("TMPDIR", "/dev/shm");
    const prueba::CarpetaTemporal base;
    int ausentes = 0;
    int con_sobrante = 0;
    int dañados = 0;
    for (int i = 0; i < pruebas; ++i) {
        SCOPED_TRACE("semilla " + std::to_string(semilla) + ", prueba " + std::to_string(i));
        const auto carpeta = base / std::to_string(i);
        std::filesystem::create_directory(carpeta);
        const Hijo hijo = lanzar(archivo, carpeta);
        ASSERT_GT(hijo.pid, 0);
        ASSERT_EQ(siguiente(hijo.salida, 30'000), 'L') << "el hijo no arrancó";
        std::this_thread::sleep_for(std::chrono::microseconds(retraso_us(azar)));
        ::kill(hijo.pid, SIGKILL);
        int estado = 0;
        ::waitpid(hijo.pid, &estado, 0);
        ASSERT_TRUE(WIFSIGNALED(estado)) << "el hijo terminó por su cuenta";
        const bool escrito = siguiente(hijo.salida, 0) == 'E';
        ::close(hijo.salida);

        const auto ruta = carpeta / archivo.nombre;
        const auto quedo = contenido(ruta);
        if (!quedo) {
            ++ausentes;
            EXPECT_FALSE(escrito) << "falta el archivo tras una escritura terminada";
        } else if ((*quedo != a && *quedo != b) || !archivo.acepta(carpeta)) {
            ++dañados;
            ADD_FAILURE() << "archivo dañado (" << quedo->size() << " bytes)";
        }
        if (!sobrantes(carpeta, archivo.nombre).empty()) {
            ++con_sobrante;
            ASSERT_TRUE(archivo.escribir(carpeta, false));
            EXPECT_EQ(sobrantes(carpeta, archivo.nombre), std::vector<std::string>{})
                << "la siguiente escritura no retira el temporal";
            EXPECT_EQ(contenido(ruta), a);
        }
        std::filesystem::remove_all(carpeta);
        if (HasFatalFailure()) return;
    }
    std::printf("%s: %d pruebas, %d dañados, %d sin archivo, %d con temporal sobrante\n",
                std::string(archivo.nombre).c_str(), pruebas, dañados, ausentes, con_sobrante);
}

INSTANTIATE_TEST_SUITE_P(Estado, Campana, ::testing::ValuesIn(archivos()),
                         [](const ::testing::TestParamInfo<Archivo>& caso) {
                             std::string n;
                             for (const char c : caso.param.nombre) {
                                 if (std::isalnum(static_cast<unsigned char>(c)) != 0) n += c;
                             }
                             // Two desktop entries share their name in two folders.
                             const auto& todos = archivos();
                             const auto mismo = [&](const Archivo& a) {
                                 return a.nombre == caso.param.nombre;
                             };
                             if (std::count_if(todos.begin(), todos.begin() + caso.index, mismo) >
                                 0)
                                 n += std::to_string(caso.index);
                             return n;
                         });

}  // namespace
}  // namespace tirk::campana
