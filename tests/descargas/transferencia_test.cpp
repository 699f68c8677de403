#include "descargas/transferencia.hpp"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "descargas/descargas.hpp"
#include "descargas/transferir.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"
#include "tests/descargas/servidor.hpp"

namespace tirk {
namespace {

using namespace std::chrono_literals;
using prueba::CarpetaTemporal;
using prueba::kCuerpo;
using prueba::ServidorDescargas;

std::string leer(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Whether `condicion` comes to hold within a generous bound.
bool llega(const std::function<bool()>& condicion) {
    const auto limite = std::chrono::steady_clock::now() + 30s;
    while (!condicion()) {
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class Transferencia : public ::testing::Test {
  protected:
    void SetUp() override {
        registros = log::capturar_para_prueba();
        auto c = ClienteHttp::crear(std::chrono::seconds(20));
        ASSERT_TRUE(c) << c.error();
        cliente = *c;
        ASSERT_TRUE(servidor.valido());
    }
    void TearDown() override {
        fijar_reloj(nullptr);
        log::restablecer_para_prueba();
    }

    // The process clock made manual, and the cancel flag counted: the progress callback reads
    // it about once a second while nothing arrives, so two more reads after a clock change
    // prove that a round has seen the new time and let the transfer go on.
    void contar_rondas() {
        fijar_reloj(reloj);
        escucha.cancelar = [this] {
            ++lecturas;
            return parar.load();
        };
    }
    // Raises the cancel flag on its way out, so that a failed check does not leave its transfer
    // waiting on a silent server.
    struct CancelarAlSalir {
        std::atomic<bool>& bandera;
        ~CancelarAlSalir() { bandera = true; }
    };
    bool dos_rondas() {
        const int desde = lecturas;
        return llega([&] { return lecturas >= desde + 2; });
    }

    ResultadoTransferencia bajar(const std::string& url) {
        return transferir_archivo(ayudante, cliente, "d1", url, parcial(), destino(), escucha);
    }
    [[nodiscard]] std::filesystem::path destino() const { return carpeta / "informe.pdf"; }
    [[nodiscard]] std::filesystem::path parcial() const {
        return carpeta / "informe.pdf.tirkdescarga";
    }

    std::shared_ptr<log::RegistradorMemoria> registros;
    CarpetaTemporal carpeta;
    ServidorDescargas servidor;
    ClienteHttp cliente;
    // Where the transfers run; none: in this process.
    std::function<std::filesystem::path()> ayudante;
    EscuchaTransferencia escucha;
    std::shared_ptr<RelojManual> reloj = std::make_shared<RelojManual>();
    std::atomic<int> lecturas = 0;
    std::atomic<bool> parar = false;
};

std::filesystem::path programa_ayudante() { return TIRK_AYUDANTE_TRANSFERENCIA; }

// The same transfer made in this process, and in a process of its own that reports back.
class TransferenciaAqui : public Transferencia, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        Transferencia::SetUp();
        if (GetParam()) ayudante = programa_ayudante;
    }
};
std::string nombre_modo(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "EnOtroProceso" : "EnEsteProceso";
}
INSTANTIATE_TEST_SUITE_P(Modos, TransferenciaAqui, ::testing::Bool(), nombre_modo);

TEST_P(TransferenciaAqui, CadaEstadoRechazadoDaSuMotivoSinDejarParcial) {
    const std::vector<std::pair<int, MotivoDescarga>> casos = {
        {401, MotivoDescarga::EnlaceCaducado}, {403, MotivoDescarga::EnlaceCaducado},
        {410, MotivoDescarga::EnlaceCaducado}, {404, MotivoDescarga::NoEncontrado},
        {500, MotivoDescarga::Servidor},       {503, MotivoDescarga::Servidor},
        {400, MotivoDescarga::Desconocido},    {405, MotivoDescarga::Desconocido},
        {429, MotivoDescarga::Desconocido},    {304, MotivoDescarga::Desconocido},
    };
    for (const auto& [estado, motivo] : casos) {
        SCOPED_TRACE(estado);
        const auto r = bajar(servidor.url("/estado/" + std::to_string(estado)));
        EXPECT_EQ(r.fin, FinDescarga::fallida(motivo));
        EXPECT_FALSE(std::filesystem::exists(parcial()));
        EXPECT_FALSE(std::filesystem::exists(destino()));
    }
    const auto mensajes = registros->mensajes();
    EXPECT_NE(std::find(mensajes.begin(), mensajes.end(), "descarga d1: HTTP 404 Not Found"),
              mensajes.end());
    EXPECT_NE(
        std::find(mensajes.begin(), mensajes.end(), "descarga d1: HTTP 429 Too Many Requests"),
        mensajes.end());
    EXPECT_EQ(texto_estado(599), "599 <unknown status code>");
}

TEST_P(TransferenciaAqui, UnaRespuestaVaciaCompletaConUnArchivoVacio) {
    std::vector<std::optional<std::uint64_t>> largos;
    escucha.al_responder = [&](std::optional<std::uint64_t> l) { largos.push_back(l); };
    const auto r = bajar(servidor.url("/estado/204"));
    EXPECT_EQ(r.fin, FinDescarga::completada());
    EXPECT_EQ(r.recibidos, 0u);
    EXPECT_TRUE(std::filesystem::exists(destino()));
    EXPECT_EQ(std::filesystem::file_size(destino()), 0u);
    EXPECT_FALSE(std::filesystem::exists(parcial()));
}

TEST_P(TransferenciaAqui, ElLargoAnunciadoLlegaAntesDelCuerpoYSinElNoHayLargo) {
    for (const auto& [camino, largo] :
         std::vector<std::pair<std::string, std::optional<std::uint64_t>>>{
             {"/archivo/x", kCuerpo.size()}, {"/sin-largo", std::nullopt}}) {
        SCOPED_TRACE(camino);
        std::vector<std::string> orden;
        escucha.al_responder = [&](std::optional<std::uint64_t> l) {
            orden.push_back(l ? "largo " + std::to_string(*l) : "sin largo");
        };
        escucha.al_recibir = [&](std::uint64_t n) {
            orden.push_back("trozo " + std::to_string(n));
        };
        const auto r = bajar(servidor.url(camino));
        ASSERT_EQ(r.fin, FinDescarga::completada());
        EXPECT_EQ(r.recibidos, kCuerpo.size());
        EXPECT_EQ(r.destino, destino());
        EXPECT_EQ(leer(destino()), kCuerpo);
        ASSERT_FALSE(orden.empty());
        EXPECT_EQ(orden.front(), largo ? "largo " + std::to_string(*largo) : "sin largo");
        EXPECT_EQ(orden.back(), "trozo " + std::to_string(kCuerpo.size()));
        std::filesystem::remove(destino());
    }
}

TEST_P(TransferenciaAqui, DiezRedireccionesSeSiguenYLaOnceavaEsSinConexion) {
    EXPECT_EQ(bajar(servidor.url("/redir/10")).fin, FinDescarga::completada());
    EXPECT_EQ(leer(destino()), kCuerpo);
    std::filesystem::remove(destino());
    EXPECT_EQ(bajar(servidor.url("/redir/11")).fin,
              FinDescarga::fallida(MotivoDescarga::SinConexion));
    EXPECT_FALSE(std::filesystem::exists(destino()));
}

TEST_P(TransferenciaAqui, UnCuerpoCortadoDejaElParcialParaQuienLlama) {
    const auto r = bajar(servidor.url("/cortado"));
    EXPECT_EQ(r.fin, FinDescarga::fallida(MotivoDescarga::SinConexion));
    EXPECT_EQ(r.recibidos, 50u);
    EXPECT_TRUE(std::filesystem::exists(parcial()));
    EXPECT_FALSE(std::filesystem::exists(destino()));
    const auto mensajes = registros->mensajes();
    ASSERT_FALSE(mensajes.empty());
    EXPECT_TRUE(mensajes.back().starts_with("descarga d1: se cortó: 127.0.0.1: "))
        << mensajes.back();
}

TEST_P(TransferenciaAqui, SinServidorEsSinConexionYElTextoNoLlevaLaConsulta) {
    // A port that was free a moment ago: the connection is refused.
    std::string url;
    {
        ServidorDescargas otro;
        url = otro.url("/archivo/x?firma=secreta");
    }
    EXPECT_EQ(bajar(url).fin, FinDescarga::fallida(MotivoDescarga::SinConexion));
    const auto mensajes = registros->mensajes();
    ASSERT_FALSE(mensajes.empty());
    EXPECT_TRUE(mensajes.back().starts_with("descarga d1: sin respuesta: 127.0.0.1: "))
        << mensajes.back();
    EXPECT_EQ(mensajes.back().find("secreta"), std::string::npos);
}

// The cancel flag stops a transfer whose server never answers, or stops sending, within a
// couple of seconds: the progress callback runs even while nothing arrives.
TEST_P(TransferenciaAqui, CancelarDetieneUnServidorMudoOEstancado) {
    for (const std::string camino : {"/mudo", "/estancado"}) {
        SCOPED_TRACE(camino);
        std::atomic<bool> cancelar = false;
        std::atomic<std::uint64_t> recibidos = 0;
        escucha.cancelar = [&] { return cancelar.load(); };
        escucha.al_recibir = [&](std::uint64_t n) { recibidos = n; };
        auto hecho = std::async(std::launch::async, [&] { return bajar(servidor.url(camino)); });
        if (camino == "/mudo") {
            ASSERT_TRUE(servidor.esperar_mudos(1));
        } else {
            const auto limite = std::chrono::steady_clock::now() + 30s;
            while (recibidos.load() == 0 && std::chrono::steady_clock::now() < limite) {
                std::this_thread::yield();
            }
            ASSERT_EQ(recibidos.load(), 7u);
        }
        const auto antes = std::chrono::steady_clock::now();
        cancelar = true;
        ASSERT_EQ(hecho.wait_for(30s), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - antes, 2s);
        EXPECT_EQ(hecho.get().fin, FinDescarga::cancelada());
        EXPECT_FALSE(std::filesystem::exists(destino()));
    }
}

// A silence limit gives up a server that stops answering, at the limit on the process clock and
// not a second before; without one, as for the downloads, the transfer waits until cancelled.
TEST_F(Transferencia, ElLimiteDeSilencioCortaAUnServidorCallado) {
    contar_rondas();
    struct Caso {
        const char* camino;
        std::optional<std::chrono::seconds> limite;
        const char* aviso;  // none: still waiting ten hours later
        std::uint64_t recibidos;
    };
    const Caso casos[] = {
        {"/mudo", 30s, "descarga d1: sin respuesta: 127.0.0.1: nada llegó en 30 s", 0},
        {"/estancado", 30s, "descarga d1: se cortó: 127.0.0.1: nada llegó en 30 s", 7},
        {"/mudo", std::nullopt, nullptr, 0},
    };
    int mudos = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.camino) + (caso.limite ? " con límite" : " sin límite"));
        cliente.silencio_maximo = caso.limite;
        parar = false;
        std::atomic<std::uint64_t> recibidos = 0;
        escucha.al_recibir = [&](std::uint64_t n) { recibidos = n; };
        auto hecho =
            std::async(std::launch::async, [&] { return bajar(servidor.url(caso.camino)); });
        const CancelarAlSalir al_salir{parar};
        if (caso.recibidos == 0) {
            ASSERT_TRUE(servidor.esperar_mudos(++mudos));
        } else {
            ASSERT_TRUE(llega([&] { return recibidos == caso.recibidos; }));
        }
        reloj->avanzar(caso.limite ? *caso.limite - 1s : std::chrono::hours(10));
        ASSERT_TRUE(dos_rondas());
        EXPECT_EQ(hecho.wait_for(0s), std::future_status::timeout);
        if (caso.limite) {
            reloj->avanzar(1s);
        } else {
            parar = true;
        }
        ASSERT_EQ(hecho.wait_for(30s), std::future_status::ready);
        const auto r = hecho.get();
        EXPECT_EQ(r.recibidos, caso.recibidos);
        EXPECT_FALSE(std::filesystem::exists(destino()));
        if (!caso.aviso) {
            EXPECT_EQ(r.fin, FinDescarga::cancelada());
            continue;
        }
        EXPECT_EQ(r.fin, FinDescarga::fallida(MotivoDescarga::SinConexion));
        ASSERT_FALSE(registros->mensajes().empty());
        EXPECT_EQ(registros->mensajes().back(), caso.aviso);
    }
}

// The limit counts from the last byte: an answer whose pieces keep coming completes however
// long it takes in all.
TEST_F(Transferencia, UnaRespuestaLentaQueSigueLlegandoNoSeCorta) {
    contar_rondas();
    cliente.silencio_maximo = 30s;
    std::atomic<std::uint64_t> recibidos = 0;
    escucha.al_recibir = [&](std::uint64_t n) { recibidos = n; };
    auto hecho = std::async(std::launch::async, [&] { return bajar(servidor.url("/lento")); });
    const CancelarAlSalir al_salir{parar};
    for (std::uint64_t pieza = 1; pieza <= 3; ++pieza) {
        servidor.soltar_pieza();
        ASSERT_TRUE(llega([&] { return recibidos == 10 * pieza; }));
        reloj->avanzar(20s);
        ASSERT_TRUE(dos_rondas());
    }
    servidor.terminar_lento();
    ASSERT_EQ(hecho.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(hecho.get().fin, FinDescarga::completada());
    EXPECT_EQ(leer(destino()), "012345678901234567890123456789");
}

TEST_F(Transferencia, UnArchivoQueApareceEnElDestinoSobrevive) {
    // Made while the transfer runs: after the answer, before the move.
    escucha.al_responder = [&](std::optional<std::uint64_t>) {
        std::ofstream(destino()) << "del usuario";
        std::ofstream(carpeta / "informe (1).pdf") << "también";
    };
    const auto r = bajar(servidor.url("/archivo/x"));
    ASSERT_EQ(r.fin, FinDescarga::completada());
    EXPECT_EQ(r.destino, carpeta / "informe (2).pdf");
    EXPECT_EQ(leer(destino()), "del usuario");
    EXPECT_EQ(leer(carpeta / "informe (1).pdf"), "también");
    EXPECT_EQ(leer(carpeta / "informe (2).pdf"), kCuerpo);
    EXPECT_FALSE(std::filesystem::exists(parcial()));
}

// A server that encodes its body though nothing was asked: the request names no encoding, the
// file holds the content, and the encoded length is not passed off as the file's.
TEST_P(TransferenciaAqui, UnCuerpoCodificadoSinPedirloSeGuardaDescodificado) {
    std::vector<std::optional<std::uint64_t>> largos;
    escucha.al_responder = [&](std::optional<std::uint64_t> l) { largos.push_back(l); };
    const auto r = bajar(servidor.url("/comprimido"));
    ASSERT_EQ(r.fin, FinDescarga::completada()) << r.error;
    EXPECT_EQ(leer(destino()), kCuerpo);
    EXPECT_EQ(r.recibidos, kCuerpo.size());
    EXPECT_EQ(largos, (std::vector<std::optional<std::uint64_t>>{std::nullopt}));
    EXPECT_EQ(servidor.acepta(), std::nullopt);
}

// What is found at the partial file's name is never written through nor emptied: a link goes
// nowhere, and a file there is kept when the partial must be new. The run then says it made
// no partial file, so that its caller deletes nothing.
TEST_P(TransferenciaAqui, ElParcialNoSigueEnlacesNiVaciaLoQueEncuentra) {
    const auto fuera = carpeta / "fuera.txt";
    struct Caso {
        const char* nombre;
        bool enlace;
        bool nuevo;
    };
    for (const Caso caso : {Caso{"enlace", true, false}, Caso{"enlace, nuevo", true, true},
                            Caso{"archivo, nuevo", false, true}}) {
        SCOPED_TRACE(caso.nombre);
        std::ofstream(fuera) << "ajeno";
        if (caso.enlace) {
            std::filesystem::create_symlink(fuera, parcial());
        } else {
            std::filesystem::copy_file(fuera, parcial());
        }
        escucha.parcial_nuevo = caso.nuevo;
        const auto r = bajar(servidor.url("/archivo/x"));
        EXPECT_EQ(r.fin.tipo, FinDescarga::Tipo::Fallida);
        EXPECT_FALSE(r.parcial_creado);
        EXPECT_EQ(leer(fuera), "ajeno");
        EXPECT_EQ(leer(parcial()), "ajeno");
        EXPECT_FALSE(std::filesystem::exists(destino()));
        std::filesystem::remove(parcial());
    }
    // A partial file that is new and free is made, and said to be.
    escucha.parcial_nuevo = true;
    const auto r = bajar(servidor.url("/cortado"));
    EXPECT_EQ(r.fin, FinDescarga::fallida(MotivoDescarga::SinConexion));
    EXPECT_TRUE(r.parcial_creado);
}

#if defined(__x86_64__)
// File systems that lack some of the moves, played in a child process whose kernel calls are
// filtered: the rename that never replaces answers EINVAL (as on NFS or sshfs), hard links
// answer EPERM, and a file-size limit cuts a copy short (as a full disk would).
struct Limites {
    bool sin_enlaces = false;
    bool copia_cortada = false;
};

bool filtrar(const Limites& l) {
    const auto campo = [](std::size_t desplazamiento) {
        return static_cast<std::uint32_t>(desplazamiento);
    };
    const std::uint32_t enlazar = l.sin_enlaces ? SECCOMP_RET_ERRNO | EPERM : SECCOMP_RET_ALLOW;
    sock_filter filtro[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, campo(offsetof(seccomp_data, arch))},
        {BPF_JMP | BPF_JEQ | BPF_K, 1, 0, AUDIT_ARCH_X86_64},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, campo(offsetof(seccomp_data, nr))},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, __NR_renameat2},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | EINVAL},
        {BPF_JMP | BPF_JEQ | BPF_K, 1, 0, __NR_linkat},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, __NR_link},
        {BPF_RET | BPF_K, 0, 0, enlazar},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    sock_fprog programa{static_cast<unsigned short>(std::size(filtro)), filtro};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &programa) != 0) {
        return false;
    }
    if (l.copia_cortada) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit tope{100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &tope) != 0) return false;
    }
    return true;
}

// Where the rename that never replaces is missing the file lands whole all the same, through
// a hard link or a copy; a copy that fails part-way leaves nothing under the final name.
TEST(MoverADestino, SinRenombrarExclusivoEnlazaOCopiaYNuncaDejaUnaCopiaCortada) {
    struct Caso {
        const char* nombre;
        Limites limites;
        bool llega;
    };
    const Caso casos[] = {
        {"con enlaces", {}, true},
        {"sin enlaces", {true, false}, true},
        {"sin enlaces y con la copia cortada", {true, true}, false},
    };
    const std::string contenido(5000, 'x');
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        CarpetaTemporal carpeta;
        const auto parcial = carpeta / "informe.pdf.tirkdescarga";
        std::ofstream(parcial) << contenido;
        std::ofstream(carpeta / "informe.pdf") << "del usuario";
        const pid_t hijo = ::fork();
        ASSERT_NE(hijo, -1);
        if (hijo == 0) {
            if (!filtrar(caso.limites)) ::_exit(3);
            const auto r = mover_a_destino(parcial, carpeta / "informe.pdf");
            ::_exit(r ? (*r == carpeta / "informe (1).pdf" ? 0 : 2) : 1);
        }
        int estado = 0;
        ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
        ASSERT_TRUE(WIFEXITED(estado));
        if (WEXITSTATUS(estado) == 3) GTEST_SKIP() << "sin seccomp";
        EXPECT_EQ(WEXITSTATUS(estado), caso.llega ? 0 : 1);
        EXPECT_EQ(leer(carpeta / "informe.pdf"), "del usuario");
        if (caso.llega) {
            EXPECT_EQ(leer(carpeta / "informe (1).pdf"), contenido);
            EXPECT_FALSE(std::filesystem::exists(parcial));
        } else {
            EXPECT_FALSE(std::filesystem::exists(carpeta / "informe (1).pdf"));
            EXPECT_EQ(leer(parcial), contenido);
        }
    }
}
#endif

TEST(MoverADestino, NumeraDesdeElNumeroQueYaLlevaElNombre) {
    CarpetaTemporal carpeta;
    const auto parcial = carpeta / "LEEME (3).tirkdescarga";
    std::ofstream(parcial) << "x";
    std::ofstream(carpeta / "LEEME (3)") << "ocupado";
    auto r = mover_a_destino(parcial, carpeta / "LEEME (3)");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, carpeta / "LEEME (4)");
}

TEST(MotivoDeError, ElErrorDelSistemaDaElMotivo) {
    const std::vector<std::pair<int, MotivoDescarga>> casos = {
        {EACCES, MotivoDescarga::SinPermiso},        {EPERM, MotivoDescarga::SinPermiso},
        {EROFS, MotivoDescarga::SinPermiso},         {ENOSPC, MotivoDescarga::DiscoLleno},
        {EDQUOT, MotivoDescarga::DiscoLleno},        {EIO, MotivoDescarga::Desconocido},
        {ENAMETOOLONG, MotivoDescarga::Desconocido},
    };
    for (const auto& [numero, motivo] : casos) {
        EXPECT_EQ(motivo_de_error({numero, std::system_category()}), motivo) << numero;
    }
}

TEST_P(TransferenciaAqui, UnParcialQueNoSePuedeCrearEsUnFalloDeArchivo) {
    const auto r = transferir_archivo(ayudante, cliente, "d1", servidor.url("/archivo/x"),
                                      carpeta / "no-existe" / "x.tirkdescarga",
                                      carpeta / "no-existe" / "x", escucha);
    EXPECT_EQ(r.fin, FinDescarga::fallida(MotivoDescarga::Desconocido));
    EXPECT_EQ(registros->mensajes().back(),
              "descarga d1: no se pudo crear el parcial: No such file or directory");
}

class TransferenciaTls : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(prueba::hacer_certificado(carpeta.ruta(), certificado, clave));
        servidor.emplace(certificado, clave);
        ASSERT_TRUE(servidor->valido());
        auto c = ClienteHttp::crear(std::chrono::seconds(20));
        ASSERT_TRUE(c) << c.error();
        cliente = *c;
        if (GetParam()) ayudante = programa_ayudante;
    }

    CarpetaTemporal carpeta;
    std::filesystem::path certificado;
    std::filesystem::path clave;
    std::optional<ServidorDescargas> servidor;
    ClienteHttp cliente;
    std::function<std::filesystem::path()> ayudante;
};

TEST_P(TransferenciaTls, ConfiaSoloEnLaAutoridadQueSeLeDa) {
    const auto url = servidor->url("/archivo/x", "https");
    auto bajar = [&] {
        return transferir_archivo(ayudante, cliente, "d1", url, carpeta / "a.tirkdescarga",
                                  carpeta / "a", {});
    };
    EXPECT_EQ(bajar().fin, FinDescarga::fallida(MotivoDescarga::SinConexion));
    cliente.certificados_ca = certificado;
    EXPECT_EQ(bajar().fin, FinDescarga::completada());
    EXPECT_EQ(leer(carpeta / "a"), kCuerpo);
}
INSTANTIATE_TEST_SUITE_P(Modos, TransferenciaTls, ::testing::Bool(), nombre_modo);

// A process that ends without an outcome or says something else fails the transfer with what
// happened, and whatever it may have made at the partial file's name is gone with it, so that the
// next download of that name gets it plain; what was there before the request is left. One that
// cannot start at all leaves the transfer to this process.
TEST_F(Transferencia, UnProcesoQueNoDaResultadoFallaLaTransferencia) {
    // A stand-in that reads the request, makes the partial file the way the transfer does (never
    // over something already there) and then does `luego`.
    auto falso = [&](const std::string& nombre, const std::string& luego) {
        const auto ruta = carpeta / nombre;
        std::ofstream(ruta) << "#!/bin/sh\nhead -c 1 >/dev/null\nset -C\n: > '"
                            << parcial().string() << "' || exit 1\n"
                            << luego << "\n";
        std::filesystem::permissions(ruta, std::filesystem::perms::owner_all);
        return ruta;
    };
    struct Caso {
        std::filesystem::path programa;
        FinDescarga fin;
        const char* error;   // how it begins
        bool ajeno = false;  // a file of someone else's at the partial's name, asked to be new
    };
    const auto fallida = FinDescarga::fallida(MotivoDescarga::Desconocido);
    const Caso casos[] = {
        {"/no/existe", FinDescarga::completada(), ""},
        {"/bin/true", fallida, "la transferencia terminó sin resultado (código 0)"},
        {"/bin/echo", fallida, "la transferencia habló mal ("},
        {falso("muere", "kill -KILL $$"), fallida,
         "la transferencia terminó sin resultado (señal 9)"},
        {falso("calla", "exit 0"), fallida, "la transferencia terminó sin resultado (código 0)"},
        {falso("desvaria", "echo basura"), fallida, "la transferencia habló mal ("},
        {falso("muere", "kill -KILL $$"), fallida, "la transferencia terminó sin resultado (",
         true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.programa.string() + (caso.ajeno ? ", ajeno" : ""));
        std::filesystem::remove(destino());
        if (caso.ajeno) std::ofstream(parcial()) << "de otro";
        escucha.parcial_nuevo = caso.ajeno;
        ayudante = [&] { return caso.programa; };
        const auto r = bajar(servidor.url("/archivo/x"));
        EXPECT_EQ(r.fin, caso.fin);
        EXPECT_TRUE(r.error.starts_with(caso.error)) << r.error;
        if (r.fin == FinDescarga::completada()) {
            EXPECT_EQ(leer(destino()), kCuerpo);
            EXPECT_EQ(registros->mensajes().back(),
                      "la transferencia no pudo empezar aparte (existe: No such file or "
                      "directory): se hace aquí");
            continue;
        }
        EXPECT_FALSE(r.parcial_creado);
        EXPECT_EQ(registros->mensajes().back(), "descarga d1: " + r.error);
        if (caso.ajeno) {
            EXPECT_EQ(leer(parcial()), "de otro");
            std::filesystem::remove(parcial());
            continue;
        }
        EXPECT_FALSE(std::filesystem::exists(parcial()));
        std::set<std::filesystem::path> reservados;
        EXPECT_EQ(destino_unico_descarga(carpeta.ruta(), "informe.pdf", reservados), destino());
    }
}

}  // namespace
}  // namespace tirk
