#include "comun/archivo.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tirk {
namespace {

namespace fs = std::filesystem;

class ArchivoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string plantilla = (fs::temp_directory_path() / "tirk-archivo-XXXXXX").string();
        ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
        carpeta_ = plantilla;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(carpeta_, ec);
    }

    static std::string contenido(const fs::path& ruta) {
        std::ifstream f(ruta, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    static void poner(const fs::path& ruta, const std::string& texto) {
        std::ofstream(ruta, std::ios::binary) << texto;
    }
    std::vector<std::string> nombres() const {
        std::vector<std::string> todos;
        for (const auto& e : fs::directory_iterator(carpeta_)) {
            todos.push_back(e.path().filename().string());
        }
        std::sort(todos.begin(), todos.end());
        return todos;
    }
    static unsigned modo(const fs::path& ruta) {
        struct stat s {};
        EXPECT_EQ(::lstat(ruta.c_str(), &s), 0);
        return s.st_mode & 07777;
    }

    fs::path carpeta_;
};

TEST_F(ArchivoTest, CreaYReemplazaSinDejarTemporales) {
    const fs::path ruta = carpeta_ / "ajustes.json";
    ASSERT_TRUE(escribir_atomico(ruta, "{\"a\":1}").has_value());
    EXPECT_EQ(contenido(ruta), "{\"a\":1}");
    EXPECT_EQ(modo(ruta), 0600u);

    fs::permissions(ruta, fs::perms(0640));
    const std::string grande(300000, 'x');
    ASSERT_TRUE(escribir_atomico(ruta, grande).has_value());
    EXPECT_EQ(contenido(ruta), grande);
    EXPECT_EQ(modo(ruta), 0640u) << "a replaced file keeps its mode";

    ASSERT_TRUE(escribir_atomico(ruta, "").has_value());
    EXPECT_EQ(contenido(ruta), "");
    EXPECT_EQ(nombres(), std::vector<std::string>{"ajustes.json"});
}

TEST_F(ArchivoTest, LaSiguienteEscrituraRetiraLosTemporalesDeProcesosMuertos) {
    // A child that ended at once: its id names no process any more.
    const pid_t hijo = ::fork();
    if (hijo == 0) ::_exit(0);
    ASSERT_GT(hijo, 0);
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    const std::string muerto = std::to_string(hijo);
    const std::string vivo = std::to_string(::getppid());
    for (const auto& n : {".ajustes.json.tmp" + muerto + ".0", ".ajustes.json.tmp" + muerto + ".17",
                          ".ajustes.json.tmp" + vivo + ".3", ".otro.json.tmp" + muerto + ".0",
                          ".ajustes.json.tmp" + muerto, std::string(".ajustes.json.tmpx.0")}) {
        poner(carpeta_ / n, "medio");
    }
    ASSERT_TRUE(escribir_atomico(carpeta_ / "ajustes.json", "{}").has_value());
    std::vector<std::string> quedan{".ajustes.json.tmp" + muerto, ".ajustes.json.tmp" + vivo + ".3",
                                    ".ajustes.json.tmpx.0", ".otro.json.tmp" + muerto + ".0",
                                    "ajustes.json"};
    std::sort(quedan.begin(), quedan.end());
    EXPECT_EQ(nombres(), quedan);
}

// What a writer answers decides: partial writes and interruptions go on, a failure or a write
// that takes nothing (which used to be asked again for ever) ends it.
TEST(EscribirTodo, CadaRespuestaDelSistema) {
    struct Caso {
        const char* que;
        std::vector<ssize_t> respuestas;  // -1 is EINTR, -2 is ENOSPC
        bool exito;
        int error;
        std::string escrito;
    };
    const Caso casos[] = {
        {"de una vez", {5}, true, 0, "hola!"},
        {"a trozos", {2, 1, 2}, true, 0, "hola!"},
        {"interrumpida", {-1, 5}, true, 0, "hola!"},
        {"sin espacio", {2, -2}, false, ENOSPC, "ho"},
        {"no toma nada", {2, 0, 3}, false, EIO, "ho"},
    };
    static const Caso* actual = nullptr;
    static std::size_t paso = 0;
    static std::string escrito;
    for (const auto& caso : casos) {
        actual = &caso;
        paso = 0;
        escrito.clear();
        errno = 0;
        const bool hecho =
            detalle::escribir_todo(7, "hola!", [](int, const void* datos, std::size_t n) {
                if (paso >= actual->respuestas.size()) return ssize_t{-3};
                const ssize_t r = actual->respuestas[paso++];
                if (r == -1) errno = EINTR;
                if (r == -2) errno = ENOSPC;
                if (r < 0) return ssize_t{-1};
                escrito.append(static_cast<const char*>(datos),
                               std::min(n, static_cast<std::size_t>(r)));
                return r;
            });
        EXPECT_EQ(hecho, caso.exito) << caso.que;
        if (!caso.exito) {
            EXPECT_EQ(errno, caso.error) << caso.que;
        }
        EXPECT_EQ(escrito, caso.escrito) << caso.que;
    }
}

TEST_F(ArchivoTest, UnEnlaceEnElDestinoSeReemplazaSinEscribirAtraves) {
    const fs::path ajeno = carpeta_ / "ajeno.txt";
    poner(ajeno, "intacto");
    const fs::path ruta = carpeta_ / "estado.json";
    fs::create_symlink(ajeno, ruta);

    ASSERT_TRUE(escribir_atomico(ruta, "nuevo").has_value());
    EXPECT_FALSE(fs::is_symlink(ruta));
    EXPECT_EQ(contenido(ruta), "nuevo");
    EXPECT_EQ(contenido(ajeno), "intacto");
}

TEST_F(ArchivoTest, UnFalloDejaElDestinoYBorraElTemporal) {
    // A folder in the target's place makes the final rename fail after the temporary file
    // was written in full.
    const fs::path ocupado = carpeta_ / "ocupado";
    fs::create_directory(ocupado);
    poner(ocupado / "dentro", "x");
    const auto r = escribir_atomico(ocupado, "contenido");
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().message().empty());
    EXPECT_EQ(nombres(), std::vector<std::string>{"ocupado"});
    EXPECT_EQ(contenido(ocupado / "dentro"), "x");

    const auto sin_carpeta = escribir_atomico(carpeta_ / "no" / "existe.json", "x");
    ASSERT_FALSE(sin_carpeta.has_value());
    EXPECT_EQ(sin_carpeta.error(), std::errc::no_such_file_or_directory);

    EXPECT_EQ(escribir_atomico(carpeta_ / "", "x").error(), std::errc::invalid_argument);
    EXPECT_EQ(nombres(), std::vector<std::string>{"ocupado"});
}

TEST_F(ArchivoTest, EscriturasSimultaneasNoSeMezclan) {
    const fs::path ruta = carpeta_ / "cola.json";
    std::vector<std::thread> hilos;
    for (char letra : {'a', 'b', 'c', 'd'}) {
        hilos.emplace_back([&ruta, letra] {
            for (int i = 0; i < 20; ++i) {
                EXPECT_TRUE(escribir_atomico(ruta, std::string(10000, letra)).has_value());
            }
        });
    }
    for (auto& h : hilos) {
        h.join();
    }
    const std::string final = contenido(ruta);
    ASSERT_EQ(final.size(), 10000u);
    EXPECT_EQ(final, std::string(10000, final[0]));
    EXPECT_EQ(nombres(), std::vector<std::string>{"cola.json"});
}

TEST_F(ArchivoTest, LecturaAcotada) {
    poner(carpeta_ / "justo", std::string(100, 'j'));
    poner(carpeta_ / "grande", std::string(101, 'g'));
    poner(carpeta_ / "vacio", "");
    fs::create_directory(carpeta_ / "carpeta");
    ASSERT_EQ(::mkfifo((carpeta_ / "tuberia").c_str(), 0600), 0);

    EXPECT_EQ(leer_acotado(carpeta_ / "justo", 100).value(), std::string(100, 'j'));
    EXPECT_EQ(leer_acotado(carpeta_ / "vacio", 100).value(), "");
    struct Caso {
        const char* nombre;
        std::errc error;
    };
    const Caso casos[] = {
        {"grande", std::errc::file_too_large},
        {"falta", std::errc::no_such_file_or_directory},
        {"carpeta", std::errc::is_a_directory},
        // A FIFO without a writer would block a plain read forever.
        {"tuberia", std::errc::invalid_argument},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const auto r = leer_acotado(carpeta_ / caso.nombre, 100);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), caso.error);
    }
}

TEST_F(ArchivoTest, LecturaAcotadaNoSeFiaDelTamanoDeclarado) {
    // Files under /proc declare a size of 0 whatever they hold.
    const auto propio = leer_acotado("/proc/self/status", 1);
    ASSERT_FALSE(propio.has_value());
    EXPECT_EQ(propio.error(), std::errc::file_too_large);
    const auto entero = leer_acotado("/proc/self/status", kTopeArchivoEstado);
    ASSERT_TRUE(entero.has_value());
    EXPECT_NE(entero->find("Name:"), std::string::npos);
}

// An executable put into its private folder runs: written with its execution bit, and a copy
// that lost the bit is given it again in the same folder, never left as it is.
TEST_F(ArchivoTest, UnEjecutableEnSuCarpetaPrivadaQuedaEjecutable) {
    const std::string texto = "#!/bin/sh\nexit 7\n";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(texto.data()),
                                              texto.size());
    auto carpeta = poner_en_carpeta_privada(bytes, carpeta_, "ayudante", "correr", true);
    ASSERT_TRUE(carpeta) << carpeta.error();
    EXPECT_EQ(modo(*carpeta), 0700u);
    EXPECT_EQ(WEXITSTATUS(std::system((*carpeta / "correr").c_str())), 7);
    ASSERT_EQ(::chmod((*carpeta / "correr").c_str(), 0600), 0);
    auto otra_vez = poner_en_carpeta_privada(bytes, carpeta_, "ayudante", "correr", true);
    ASSERT_TRUE(otra_vez) << otra_vez.error();
    EXPECT_EQ(*otra_vez, *carpeta);
    EXPECT_EQ(modo(*carpeta / "correr") & 0700u, 0700u);
}

}  // namespace
}  // namespace tirk
