#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "descargas/descargas_gestor.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"

namespace tirk {
namespace {

using prueba::CarpetaTemporal;

// Another process writing a partial file: it makes the file, holds it as the transfer does and
// waits until it is ended.
class Escritor {
  public:
    explicit Escritor(const std::filesystem::path& ruta) {
        int tubo[2];
        if (::pipe(tubo) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
            (void)::write(tubo[1], "x", 1);
            for (;;) ::pause();
        }
        ::close(tubo[1]);
        char listo = 0;
        listo_ = pid_ > 0 && ::read(tubo[0], &listo, 1) == 1;
        ::close(tubo[0]);
    }
    ~Escritor() { matar(); }
    Escritor(const Escritor&) = delete;
    Escritor& operator=(const Escritor&) = delete;

    [[nodiscard]] bool listo() const { return listo_; }
    void matar() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int estado = 0;
        ::waitpid(pid_, &estado, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool listo_ = false;
};

// A partial file whose writer is gone (killed mid-way, or a program that was killed) goes; one a
// living process still writes stays, and so does whatever only resembles a partial file.
TEST(RetirarParcialesHuerfanos, SoloLosQueNadieEscribe) {
    CarpetaTemporal carpeta;
    CarpetaTemporal fuera;
    auto crear = [](const std::filesystem::path& ruta) { std::ofstream(ruta) << "x"; };

    Escritor vivo(carpeta / "vivo.iso.tirkdescarga");
    Escritor muerto(carpeta / "muerto (1).pdf.tirkdescarga");
    ASSERT_TRUE(vivo.listo());
    ASSERT_TRUE(muerto.listo());
    muerto.matar();
    crear(carpeta / "viejo.zip.tirkdescarga");

    crear(fuera / "ajeno.txt");
    std::filesystem::create_symlink(fuera / "ajeno.txt", carpeta / "enlace.bin.tirkdescarga");
    std::filesystem::create_directory(carpeta / "carpeta.tirkdescarga");
    std::filesystem::create_directory(carpeta / "sub");
    const char* parecidos[] = {
        "notas.tirkdescarga.txt",  "informe.TIRKDESCARGA",        ".tirkdescarga",
        "informe.pdftirkdescarga", "sub/dentro.pdf.tirkdescarga",
    };
    for (const char* nombre : parecidos) crear(carpeta / nombre);

    EXPECT_EQ(retirar_parciales_huerfanos(carpeta.ruta()), 2u);

    EXPECT_TRUE(std::filesystem::exists(carpeta / "vivo.iso.tirkdescarga"));
    EXPECT_FALSE(std::filesystem::exists(carpeta / "muerto (1).pdf.tirkdescarga"));
    EXPECT_FALSE(std::filesystem::exists(carpeta / "viejo.zip.tirkdescarga"));
    EXPECT_TRUE(std::filesystem::is_symlink(carpeta / "enlace.bin.tirkdescarga"));
    EXPECT_TRUE(std::filesystem::exists(fuera / "ajeno.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(carpeta / "carpeta.tirkdescarga"));
    for (const char* nombre : parecidos)
        EXPECT_TRUE(std::filesystem::exists(carpeta / nombre)) << nombre;

    // Once its writer is gone, the living one's file is a leftover like the others.
    vivo.matar();
    EXPECT_EQ(retirar_parciales_huerfanos(carpeta.ruta()), 1u);
    EXPECT_FALSE(std::filesystem::exists(carpeta / "vivo.iso.tirkdescarga"));
}

}  // namespace
}  // namespace tirk
