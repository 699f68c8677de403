#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "comun/log.hpp"
#include "descargas/descargas.hpp"
#include "descargas/descargas_gestor.hpp"
#include "descargas/transferencia.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"
#include "tests/descargas/servidor.hpp"

namespace tirk {
namespace {

using prueba::CarpetaTemporal;

// Another process writing a partial file: it makes the file, holds and marks it as the transfer
// does and waits until it is ended.
class Escritor {
  public:
    explicit Escritor(const std::filesystem::path& ruta) {
        int tubo[2];
        if (::pipe(tubo) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || !marcar_parcial(fd)) ::_exit(1);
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

void crear(const std::filesystem::path& ruta) { std::ofstream(ruta) << "x"; }

// A partial file of this program's, left by one that was killed before it made it.
void crear_marcado(const std::filesystem::path& ruta) {
    crear(ruta);
    const int fd = ::open(ruta.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(marcar_parcial(fd));
    ::close(fd);
}

class RetirarParcialesHuerfanos : public ::testing::Test {
  protected:
    void SetUp() override { registros = log::capturar_para_prueba(); }
    void TearDown() override { log::restablecer_para_prueba(); }

    // The warnings the sweep gave for what it removed.
    [[nodiscard]] std::vector<std::string> retirados() const {
        std::vector<std::string> r;
        for (const auto& g : registros->registros()) {
            if (g.nivel == log::Nivel::warn && g.objetivo == kObjetivoDescargasGestor) {
                r.push_back(g.mensaje);
            }
        }
        return r;
    }

    std::shared_ptr<log::RegistradorMemoria> registros;
    CarpetaTemporal carpeta;
};

// A partial file of ours whose writer is gone (killed mid-way, or a program that was killed)
// goes, with a warning; one a living process still writes stays, and so does whatever only
// resembles a partial file, the user's own files of that name included.
TEST_F(RetirarParcialesHuerfanos, SoloLosNuestrosQueNadieEscribe) {
    CarpetaTemporal fuera;

    Escritor vivo(carpeta / "vivo.iso.tirkdescarga");
    Escritor muerto(carpeta / "muerto (1).pdf.tirkdescarga");
    ASSERT_TRUE(vivo.listo());
    ASSERT_TRUE(muerto.listo());
    muerto.matar();
    crear_marcado(carpeta / "viejo.zip.tirkdescarga");

    crear(fuera / "ajeno.txt");
    std::filesystem::create_symlink(fuera / "ajeno.txt", carpeta / "enlace.bin.tirkdescarga");
    std::filesystem::create_directory(carpeta / "carpeta.tirkdescarga");
    std::filesystem::create_directory(carpeta / "sub");
    const char* parecidos[] = {
        "notas.tirkdescarga.txt",  "informe.TIRKDESCARGA",        ".tirkdescarga",
        "informe.pdftirkdescarga", "sub/dentro.pdf.tirkdescarga", "x.tirkdescarga",
        "acta.pdf.tirkdescarga",
    };
    for (const char* nombre : parecidos) crear(carpeta / nombre);
    crear_marcado(carpeta / "sub/marcado.pdf.tirkdescarga");

    // What file watchers see: only the files that carry the mark are opened at all.
    const int avisos_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(avisos_fd, 0);
    ASSERT_GE(::inotify_add_watch(avisos_fd, carpeta.ruta().c_str(), IN_OPEN), 0);

    EXPECT_EQ(retirar_parciales_huerfanos(carpeta.ruta()), 2u);

    std::set<std::string> abiertos;
    alignas(inotify_event) char bufer[8192];
    for (ssize_t n; (n = ::read(avisos_fd, bufer, sizeof bufer)) > 0;) {
        for (ssize_t i = 0; i < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(bufer + i);
            if (ev->len > 0) abiertos.insert(ev->name);
            i += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    ::close(avisos_fd);
    EXPECT_EQ(abiertos,
              (std::set<std::string>{"vivo.iso.tirkdescarga", "muerto (1).pdf.tirkdescarga",
                                     "viejo.zip.tirkdescarga"}));

    EXPECT_TRUE(std::filesystem::exists(carpeta / "vivo.iso.tirkdescarga"));
    EXPECT_FALSE(std::filesystem::exists(carpeta / "muerto (1).pdf.tirkdescarga"));
    EXPECT_FALSE(std::filesystem::exists(carpeta / "viejo.zip.tirkdescarga"));
    EXPECT_TRUE(std::filesystem::is_symlink(carpeta / "enlace.bin.tirkdescarga"));
    EXPECT_TRUE(std::filesystem::exists(fuera / "ajeno.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(carpeta / "carpeta.tirkdescarga"));
    EXPECT_TRUE(std::filesystem::exists(carpeta / "sub/marcado.pdf.tirkdescarga"));
    for (const char* nombre : parecidos)
        EXPECT_TRUE(std::filesystem::exists(carpeta / nombre)) << nombre;
    // One line each, without the name the page gave the download.
    EXPECT_EQ(retirados(), (std::vector<std::string>(2, "se borró un parcial sin dueño")));

    // Once its writer is gone, the living one's file is a leftover like the others.
    vivo.matar();
    EXPECT_EQ(retirar_parciales_huerfanos(carpeta.ruta()), 1u);
    EXPECT_FALSE(std::filesystem::exists(carpeta / "vivo.iso.tirkdescarga"));
}

// What the transfer leaves: the partial file of a broken one is its own and goes at the next
// start; a finished download asked for under a partial file's name lands under another name,
// unmarked, and stays.
TEST_F(RetirarParcialesHuerfanos, LoQueDejaLaTransferencia) {
    prueba::ServidorDescargas servidor;
    ASSERT_TRUE(servidor.valido());
    auto cliente = ClienteHttp::crear(std::chrono::seconds(20));
    ASSERT_TRUE(cliente) << cliente.error();
    std::set<std::filesystem::path> reservados;

    const auto roto = destino_unico_descarga(carpeta.ruta(), "roto.bin", reservados);
    const auto cortada =
        transferir_aqui(*cliente, "d1", servidor.url("/cortado"), ruta_parcial(roto), roto, {});
    ASSERT_TRUE(cortada.parcial_creado);
    ASSERT_TRUE(std::filesystem::exists(ruta_parcial(roto)));

    const auto acta = destino_unico_descarga(carpeta.ruta(), "acta.tirkdescarga", reservados);
    EXPECT_FALSE(parece_parcial(acta.filename().native())) << acta;
    const auto hecha = transferir_aqui(*cliente, "d2", servidor.url("/archivo/acta"),
                                       ruta_parcial(acta), acta, {});
    ASSERT_EQ(hecha.fin, FinDescarga::completada()) << hecha.error;
    ASSERT_EQ(hecha.destino, acta);

    // The file keeps no mark: renamed back to a partial file's name, it is still the user's.
    const auto renombrado = carpeta / "acta.tirkdescarga";
    std::filesystem::rename(hecha.destino, renombrado);

    EXPECT_EQ(retirar_parciales_huerfanos(carpeta.ruta()), 1u);
    EXPECT_FALSE(std::filesystem::exists(ruta_parcial(roto)));
    EXPECT_TRUE(std::filesystem::exists(renombrado));
}

}  // namespace
}  // namespace tirk
