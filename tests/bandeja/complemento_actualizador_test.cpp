/*
 * Tests the updater end to end: a local TLS server publishes a description and an artifact, real
 * minisign signatures cover the artifact, and a throwaway file plays the installed program. The
 * fixture wires these together and hands the updater options that point at that file and trust the
 * test's certificate. Tests then run a single attempt, the periodic task on a hand-driven clock,
 * or the updater's own calls, and compare the error text, the log, the server's request count and
 * the program's bytes. A separate group feeds hand-edited ELF files to the program check without
 * any server.
 */
#include "bandeja/complemento_actualizador.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "bandeja/actualizador.hpp"
#include "comandos/comandos.hpp"
#include "comun/codificacion.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"
#include "tests/apoyo/elf_minimo.hpp"
#include "tests/bandeja/banco_actualizador.hpp"
#include "tests/descargas/servidor.hpp"

namespace tirk::prueba {
namespace {

using namespace std::chrono_literals;
using actualizador::ComplementoActualizador;

constexpr std::string_view kCamino = "/desktop/macos/latest.json";

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, not an error,
// so callers that depend on the content check for emptiness or compare it with something known.
std::string leer(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The release server over TLS: the description at the endpoint's path, the artifact at
// "/tirk", a body far above the ceiling at "/enorme" and one shorter than announced at
// "/corto". Any other path is a 404.
class ServidorActualizaciones {
  public:
    ServidorActualizaciones(const std::filesystem::path& certificado,
                            const std::filesystem::path& clave)
        : servidor_(certificado.c_str(), clave.c_str()) {
        // The handlers run on the server's own threads while the test thread swaps what is
        // published, hence the lock. Only this route counts, so the counter tells how often a
        // description was asked for, whatever happened to the artifact afterwards.
        servidor_.Get(std::string(kCamino), [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard bloqueo(mutex_);
            ++descripciones_;
            r.set_content(descripcion_, "application/json");
        });
        servidor_.Get("/tirk", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard bloqueo(mutex_);
            r.set_content(artefacto_, "application/octet-stream");
        });
        // Kept apart from the description's route, so a request that lands here leaves the
        // description count alone.
        servidor_.Get("/redirige", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard bloqueo(mutex_);
            r.set_redirect(redireccion_);
        });
        servidor_.Get("/enorme", [](const httplib::Request&, httplib::Response& r) {
            // The provider ignores the offset and length it is given and writes 64 KiB blocks. The
            // announced 600 MiB is exactly 9600 of them, so a client that read to the end would
            // get the announced size. A write fails once the client hangs up, which ends the
            // transfer early.
            r.set_content_provider(600ULL << 20, "application/octet-stream",
                                   [](std::size_t, std::size_t, httplib::DataSink& sumidero) {
                                       const std::string trozo(1 << 16, 'x');
                                       return sumidero.write(trozo.data(), trozo.size());
                                   });
        });
        servidor_.Get("/corto", [](const httplib::Request&, httplib::Response& r) {
            // Announces 100 bytes, sends 50 and returns false, which makes httplib drop the
            // connection. The client sees a body that stops halfway, not a complete short one.
            r.set_content_provider(100, "application/octet-stream",
                                   [](std::size_t, std::size_t, httplib::DataSink& sumidero) {
                                       const std::string mitad(50, 'x');
                                       sumidero.write(mitad.data(), mitad.size());
                                       return false;
                                   });
        });
        // Binding comes before the thread starts so that the port is known to url() at once. The
        // constructor then waits until the server reports that it runs, so a test's first request
        // finds it listening; without a port that wait is skipped, as it would have no end.
        puerto_ = servidor_.bind_to_any_port("127.0.0.1");
        hilo_ = std::thread([this] { servidor_.listen_after_bind(); });
        while (puerto_ > 0 && !servidor_.is_running()) std::this_thread::yield();
    }
    ~ServidorActualizaciones() {
        // Stopping makes the listening call return, and only then can the join finish. Leaving out
        // the join would destroy a joinable thread, which ends the process.
        servidor_.stop();
        hilo_.join();
    }
    // The route handlers hold this object's address, so a copy would answer with the first
    // object's data.
    ServidorActualizaciones(const ServidorActualizaciones&) = delete;
    ServidorActualizaciones& operator=(const ServidorActualizaciones&) = delete;

    // The scheme is a parameter so that a test can name this same port as plain http and check
    // that the address is refused for its scheme alone.
    [[nodiscard]] std::string url(std::string_view camino,
                                  std::string_view esquema = "https") const {
        return std::string(esquema) + "://127.0.0.1:" + std::to_string(puerto_) +
               std::string(camino);
    }
    // Both bodies change under one lock, so no single response is built from a half-made change.
    // The client still asks for them in two requests, so tests call this between attempts and not
    // during one.
    void fijar(std::string descripcion, std::string artefacto) {
        std::lock_guard bloqueo(mutex_);
        descripcion_ = std::move(descripcion);
        artefacto_ = std::move(artefacto);
    }
    // The total since the server was built. Tests that run several cases on one server take the
    // value beforehand and compare the difference.
    int descripciones() {
        std::lock_guard bloqueo(mutex_);
        return descripciones_;
    }
    // Where "/redirige" sends.
    void redirigir(std::string destino) {
        std::lock_guard bloqueo(mutex_);
        redireccion_ = std::move(destino);
    }

  private:
    httplib::SSLServer servidor_;
    int puerto_ = -1;
    std::thread hilo_;
    // Guards the two bodies, the redirect target and the counter below. The port is not covered:
    // it is written before the thread starts and only read afterwards.
    std::mutex mutex_;
    std::string descripcion_;
    std::string artefacto_;
    std::string redireccion_;
    int descripciones_ = 0;
};

// A key the minisign tool makes, and its signatures as a release would carry them.
class Firmante {
  public:
    Firmante(const std::filesystem::path& carpeta, const std::string& nombre)
        : publica_(carpeta / (nombre + ".pub")), secreta_(carpeta / (nombre + ".key")) {
        // "-W" makes a key without a password, so the tool never stops to ask for one. A
        // constructor has no result, so the outcome is kept for listo(). Two signers in one folder
        // need different names, or they would share their key files.
        listo_ = orden("-G -W -p '" + publica_.string() + "' -s '" + secreta_.string() + "'");
    }
    [[nodiscard]] bool listo() const { return listo_; }
    // The settings' form: base64 of the public key file.
    [[nodiscard]] std::string ajuste() const { return codificar_base64(leer(publica_)); }
    // Both of the tool's forms: prehashed (its default) and legacy ("-l"). No comment given:
    // the tool writes its own, a timestamp and the file's name.
    enum class Forma { prehash, legada };
    // Signs through the tool and returns the text of the signature file, or an empty string when
    // the tool fails. The signature lands next to the signed file, so signing "artefacto" again
    // replaces "artefacto.minisig"; text returned earlier is unaffected. Leaving out the comment
    // gives the well-formed one of kComentario(), while std::nullopt asks for the tool's own.
    [[nodiscard]] std::string firmar(const std::filesystem::path& archivo,
                                     std::optional<std::string> comentario = kComentario(),
                                     Forma forma = Forma::prehash) const {
        const auto firma = archivo.string() + ".minisig";
        std::string argumentos =
            "-S -s '" + secreta_.string() + "' -m '" + archivo.string() + "' -x '" + firma + "'";
        if (comentario) argumentos += " -t '" + *comentario + "'";
        if (forma == Forma::legada) argumentos += " -l";
        if (!orden(argumentos)) return {};
        return leer(firma);
    }
    static std::string kComentario() { return "version:0.43.0 plataforma:linux-x86_64"; }

  private:
    // Runs the tool through the shell with its output discarded and waits for it. Paths and
    // comments are wrapped in single quotes by the callers, so they must not contain one. A
    // missing tool gives a nonzero status like any other failure.
    static bool orden(const std::string& argumentos) {
        return std::system(("minisign " + argumentos + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::filesystem::path publica_;
    std::filesystem::path secreta_;
    bool listo_ = false;
};

// Builds the JSON the server hands out for one platform. The whole signature text, comments and
// line breaks included, is encoded once more in base64, so the signature travels as a single JSON
// string.
std::string descripcion(std::string_view version, const std::string& url,
                        const std::string& firma) {
    Json d = {
        {"version", version},
        {"notas", "Arreglos"},
        {"plataformas", {{"linux-x86_64", {{"url", url}, {"firma", codificar_base64(firma)}}}}}};
    return d.dump();
}

class ActualizadorReal : public BancoActualizador {
  protected:
    void SetUp() override {
        ASSERT_TRUE(hacer_certificado(apoyo.ruta(), certificado, clave_tls));
        servidor.emplace(certificado, clave_tls);
        firmante.emplace(apoyo.ruta(), "release");
        ASSERT_TRUE(firmante->listo()) << "minisign is not installed";

        // The program gets a folder of its own. That lets sin_restos() demand exactly one entry
        // there, and lets the write refusal hit this folder while the rest of the test's files
        // stay writable.
        programa = apoyo.ruta() / "programa" / "tirk";
        std::filesystem::create_directories(programa.parent_path());
        std::ofstream(programa, std::ios::binary) << kInstalado;
        std::filesystem::permissions(programa, std::filesystem::perms(0755));
        artefacto = apoyo.ruta() / "artefacto";
        std::ofstream(artefacto, std::ios::binary) << elf_minimo("0.43.0\n");
        // Signed once, with a comment naming 0.43.0 and linux-x86_64. Tests reuse this text for
        // other versions and altered files, which is how they get a signature that does not match.
        firma = firmante->firmar(artefacto);
        ASSERT_FALSE(firma.empty());
        publicar("0.43.0");

        // The updater and its settings, including the only key it is meant to accept, are in place
        // before the base class's SetUp() runs; keep that call last.
        actualizador_propio = std::make_shared<ComplementoActualizador>(opciones());
        ajustes_complementos["updater"] = {{"endpoints", Json::array({punto()})},
                                           {"pubkey", firmante->ajuste()}};
        BancoActualizador::SetUp();
    }

    [[nodiscard]] std::string punto() const { return servidor->url(kCamino); }
    // The program's updater: the installed copy, the test's authority, and a folder that
    // refuses new files while `negar_escritura` holds.
    actualizador::OpcionesActualizador opciones() {
        actualizador::OpcionesActualizador o;
        o.ejecutable = programa;
        o.certificados_ca = certificado;
        // The lambda reads the flag at each call, so a test can turn the refusal on and off for an
        // updater that already exists. It holds the fixture's address, so no updater built from
        // these options may outlive the fixture. Folders other than the program's get the real
        // file creation.
        o.crear_nuevo = [this](const std::filesystem::path& donde)
            -> std::expected<actualizador::ArchivoNuevo, std::error_code> {
            if (negar_escritura && donde == programa.parent_path()) {
                return std::unexpected(std::error_code(EACCES, std::system_category()));
            }
            return actualizador::crear_nuevo_en(donde);
        };
        return o;
    }
    // Only the description's version and address vary; the signature stays the one made in
    // SetUp(). The artifact is read again on each call, so bytes changed on disk are published
    // under the old signature.
    void publicar(std::string_view version, std::string camino = "/tirk") {
        servidor->fijar(descripcion(version, servidor->url(camino), firma), leer(artefacto));
    }

    // Nothing left of an attempt: the staging folder empty, nothing beside the program.
    void sin_restos() {
        // The staging folder may not exist at all, for example when an attempt ended before
        // downloading, and that counts as clean too.
        const auto descarga = carpeta.ruta() / kIdentificador / "actualizacion";
        if (std::filesystem::exists(descarga)) {
            EXPECT_TRUE(std::filesystem::is_empty(descarga));
        }
        // Counts the directory entries; the one allowed is the program itself. A test that puts
        // another file there must remove it before calling this.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(programa.parent_path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
    // An outcome that is not a failure gives an empty string, so comparing with an expected error
    // also fails when the attempt unexpectedly succeeded.
    std::string fallo_de(const ResultadoActualizacion& r) {
        const auto* f = std::get_if<FalloActualizacion>(&r);
        return f != nullptr ? f->texto : "";
    }

    // Plain text and not an executable: it is never run, only compared, so any replacement of the
    // program shows up.
    static constexpr std::string_view kInstalado = "programa instalado";
    CarpetaTemporal apoyo;
    std::filesystem::path certificado;
    std::filesystem::path clave_tls;
    std::optional<ServidorActualizaciones> servidor;
    std::optional<Firmante> firmante;
    std::filesystem::path programa;
    std::filesystem::path artefacto;
    std::string firma;
    bool negar_escritura = false;
};

TEST_F(ActualizadorReal, SinVersionMasNuevaQuedaAlDia) {
    // The running version is 0.42.0. The list holds the same version, a prerelease, which semver
    // ranks below its release, an older one with a leading "v", and one that differs only in build
    // metadata, which semver leaves out of the ordering.
    for (const char* version : {"0.42.0", "0.42.0-rc.1", "v0.41.9", "0.42.0+otra"}) {
        publicar(version);
        EXPECT_TRUE(std::holds_alternative<SinActualizacion>(revisar_actualizacion(*app, punto())))
            << version;
    }
    // The manual executor does nothing until told to, so the test decides when the task runs. The
    // last version published by the loop, 0.42.0+otra, is what the task finds.
    auto ejecutor = Ejecutor::manual(reloj);
    ejecutor->lanzar(tarea_actualizador(app->debil(), 0, punto(), *ejecutor));
    ejecutor->ejecutar_pendientes();
    EXPECT_EQ(registros->mensajes(), std::vector<std::string>{"actualizador: al día"});
    EXPECT_EQ(leer(programa), kInstalado);
    sin_restos();
}

TEST_F(ActualizadorReal, UnaVersionNuevaReemplazaElProgramaYOfreceElReinicio) {
    // A copy of a real executable, as the running program would be.
    std::filesystem::copy_file("/proc/self/exe", programa,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(registrar_comandos_propios(*app));
    auto ejecutor = Ejecutor::manual(reloj);
    ejecutor->lanzar(tarea_actualizador(app->debil(), 0, punto(), *ejecutor));
    ejecutor->ejecutar_pendientes();

    EXPECT_EQ(registros->mensajes(), std::vector<std::string>{"actualizador: descargando 0.43.0"});
    EXPECT_EQ(leer(programa), leer(artefacto));
    struct stat s {};
    ASSERT_EQ(::stat(programa.c_str(), &s), 0);
    // The replacement must be runnable by everyone and writable only by its owner, as an installed
    // program is, whatever mode the staged file began with.
    EXPECT_EQ(s.st_mode & 0777, 0755U);
    std::array<char, 64> salida{};
    FILE* f = ::popen(programa.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Reads at most 63 of the 64 bytes, so there is always room for the terminator. The installed
    // file is really run here: its output proves that the new program starts, beyond having the
    // right bytes.
    salida[std::fread(salida.data(), 1, salida.size() - 1, f)] = '\0';
    EXPECT_EQ(::pclose(f), 0);
    EXPECT_STREQ(salida.data(), "0.43.0\n");
    sin_restos();

    EXPECT_EQ(lista(), "0.43.0");
    EXPECT_EQ(elemento().texto(), "Reiniciar para actualizar a 0.43.0");
    EXPECT_TRUE(elemento().activo());
    auto v = invocar_y_esperar("tirk_version", Json::object());
    ASSERT_TRUE(v.exito());
    EXPECT_EQ(v.valor()->at("actualizacion_lista"), "0.43.0");

    // The task has ended.
    ejecutor->avanzar(2 * kIntervaloActualizador);
    EXPECT_EQ(servidor->descripciones(), 1);
}

// An install this process cannot replace is said once and never fetched: not its description,
// not six hours later.
TEST_F(ActualizadorReal, UnaInstalacionAjenaQuedaQuietaSinDescargar) {
    const auto real = programa.parent_path() / "real";
    struct Caso {
        const char* nombre;
        std::function<bool()> preparar;  // false: the case cannot be made here
        const char* razon;
    };
    // Each case alters the installation in one way and the end of the loop undoes it. The first
    // lambda returns the value of its assignment, which is true, so it sets the flag and reports
    // success at once. Changing the owner takes root, so elsewhere the last case is skipped.
    const std::vector<Caso> casos = {
        {"carpeta sin escritura", [&] { return negar_escritura = true; },
         "no se puede escribir en"},
        {"el programa es un enlace",
         [&] {
             // The target stays a good file that this process owns, so the link itself is the only
             // reason left to refuse.
             std::filesystem::rename(programa, real);
             std::filesystem::create_symlink(real, programa);
             return true;
         },
         "no es un archivo corriente"},
        {"el programa es de otro usuario",
         [&] { return ::geteuid() == 0 && ::chown(programa.c_str(), 65534, 65534) == 0; },
         "es de otro usuario"},
    };
    auto& propio = *actualizador_propio;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        registros->limpiar();
        if (!caso.preparar()) continue;
        const auto instalable = propio.instalable();
        ASSERT_FALSE(instalable);
        EXPECT_NE(instalable.error().find(caso.razon), std::string::npos) << instalable.error();
        // The direct call must give the same refusal as instalable(), so the rule holds even for a
        // caller that never asked first. The release offered is otherwise valid, and the two
        // callbacks do nothing.
        const auto directa = propio.descargar_e_instalar(
            {"0.43.0", servidor->url("/tirk"), firma, std::nullopt},
            [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
        ASSERT_FALSE(directa);
        EXPECT_EQ(directa.error(), instalable.error());

        auto ejecutor = Ejecutor::manual(reloj);
        ejecutor->lanzar(tarea_actualizador(app->debil(), 0, punto(), *ejecutor));
        ejecutor->ejecutar_pendientes();
        ejecutor->avanzar(2 * kIntervaloActualizador);
        EXPECT_EQ(registros->mensajes(),
                  std::vector<std::string>{"actualizador: esta instalación no se actualiza aquí: " +
                                           instalable.error()});
        EXPECT_TRUE(avisos().empty());
        EXPECT_EQ(servidor->descripciones(), 0);
        // Reading follows the link, so in that case this checks that the file behind it is
        // unchanged too.
        EXPECT_EQ(leer(programa), kInstalado);
        EXPECT_FALSE(lista());
        EXPECT_EQ(elemento().texto(), "Tirk 0.42.0 está al día");

        negar_escritura = false;
        // Puts the real file back under its name before sin_restos() counts, since the link and
        // its target are two entries in that folder.
        if (std::filesystem::is_symlink(programa)) {
            std::filesystem::remove(programa);
            std::filesystem::rename(real, programa);
        }
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(programa.c_str(), 0, 0), 0);
        }
        sin_restos();
    }
    // The same updater now answers yes, so the answer follows the present state of the disk and is
    // not kept from an earlier call.
    EXPECT_TRUE(propio.instalable());
}

// Each failure gives one warning, and the next attempt, six hours later, starts over.
TEST_F(ActualizadorReal, CadaFalloUnAvisoYOtroIntentoSeisHorasDespues) {
    struct Caso {
        const char* nombre;
        std::function<std::string()> preparar;  // answers the endpoint
        const char* error;
        int descripciones;  // fetched by the two attempts
    };
    // The expected count tells how far each attempt got: 2 when both attempts fetched the
    // description and failed later, 0 when there was no server to ask. The second case changes the
    // artifact for good, so a case added after it would need a fresh one.
    const std::vector<Caso> casos = {
        {"404 en la descarga",
         [&] {
             publicar("0.43.0", "/no-esta");
             return punto();
         },
         "descarga: HTTP 404 Not Found", 2},
        {"firma que no verifica",
         [&] {
             std::ofstream(artefacto, std::ios::binary | std::ios::app) << "otro byte";
             publicar("0.43.0");
             return punto();
         },
         "firma: no verifica", 2},
        {"sin servidor",
         [&] { return std::string("https://127.0.0.1:1/desktop/macos/latest.json"); },
         "descripción: sin respuesta: 127.0.0.1: ", 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        registros->limpiar();
        const auto antes = servidor->descripciones();
        auto ejecutor = Ejecutor::manual(reloj);
        // The case is prepared while the task's arguments are built, so the release is published
        // before the task first runs.
        ejecutor->lanzar(tarea_actualizador(app->debil(), 0, caso.preparar(), *ejecutor));
        ejecutor->ejecutar_pendientes();
        const std::string esperado =
            std::string("actualizador: se sigue con la versión instalada: ") + caso.error;
        ASSERT_EQ(avisos().size(), 1U);
        EXPECT_TRUE(avisos()[0].starts_with(esperado)) << avisos()[0];
        // Checks both sides of the limit: one millisecond before the interval there is still a
        // single warning, and the next millisecond brings the second attempt.
        ejecutor->avanzar(kIntervaloActualizador - 1ms);
        EXPECT_EQ(avisos().size(), 1U);
        ejecutor->avanzar(1ms);
        // The second attempt fails the same way (a refused connection's text names its time).
        ASSERT_EQ(avisos().size(), 2U);
        EXPECT_TRUE(avisos()[1].starts_with(esperado)) << avisos()[1];
        EXPECT_EQ(servidor->descripciones() - antes, caso.descripciones);
        EXPECT_EQ(leer(programa), kInstalado);
        EXPECT_FALSE(lista());
        sin_restos();
        ejecutor.reset();
    }
}

// What a release server may send wrongly: every one is refused, the program untouched, nothing
// left behind; the key never comes from the description.
TEST_F(ActualizadorReal, LoQueLlegaMalSeRechaza) {
    Firmante otro(apoyo.ruta(), "otra");
    ASSERT_TRUE(otro.listo());
    const auto url = servidor->url("/tirk");
    // Takes the JSON by value, so removing a key leaves the good description whole for the other
    // cases.
    auto sin = [](Json d, std::string_view clave) {
        d.erase(std::string(clave));
        return d.dump();
    };
    const Json buena = Json::parse(descripcion("0.43.0", url, firma));
    auto con_firma = [&](const std::string& texto) { return descripcion("0.43.0", url, texto); };
    std::string comentario_cambiado = firma;
    // The search text begins with a newline because the first line's "untrusted comment: "
    // contains the same words. That text is 18 characters long, so the replacement starts right at
    // the comment and turns "version:0" into "TIMESTAMP", nine characters for nine. The artifact's
    // own signature still fits; only the global one, which covers the comment, breaks.
    comentario_cambiado.replace(comentario_cambiado.find("\ntrusted comment: ") + 18, 9,
                                "TIMESTAMP");
    Json con_su_clave = buena;
    // A description that brings its own key, with a signature that key really made. It must fail
    // like any foreign signature, which shows that the key in the settings is the one used.
    con_su_clave["pubkey"] = otro.ajuste();
    con_su_clave["plataformas"]["linux-x86_64"]["firma"] = codificar_base64(otro.firmar(artefacto));

    struct Caso {
        const char* nombre;
        std::string descripcion;
        const char* error;
    };
    // Errors are compared by their beginning, as some end in text from the JSON parser or the
    // network library. The 70,000 spaces grow to over 93,000 characters in base64, well past
    // 65,536. The case with "no*base64" is written by hand because descripcion() would encode any
    // text into valid base64. "EdCorta" decodes well but to 7 bytes, far fewer than a minisign
    // signature has.
    const std::vector<Caso> casos = {
        {"más de 64 KiB", descripcion("0.43.0", url, firma + std::string(70'000, ' ')),
         "descripción: pasa de 65536 bytes"},
        {"no es JSON", "{\"version\": ", "descripción: "},
        {"sin versión", sin(buena, "version"), "descripción: "},
        {"sin plataformas", sin(buena, "plataformas"), "descripción: "},
        {"sin esta plataforma", R"({"version":"0.43.0","plataformas":{"windows-x86_64":{}}})",
         "descripción: sin versión para linux-x86_64"},
        {"versión que no es semver", descripcion("0.43", url, firma),
         "descripción: versión inválida"},
        {"dirección http", descripcion("0.43.0", servidor->url("/tirk", "http"), firma),
         "descripción: la dirección no es https"},
        {"firma que no es base64",
         R"({"version":"0.43.0","plataformas":{"linux-x86_64":{"url":")" + url +
             R"(","firma":"no*base64"}}})",
         "descripción: la firma no es base64"},
        {"firma de largo inválido",
         con_firma("untrusted comment: x\n" + codificar_base64("EdCorta") +
                   "\ntrusted comment: x\n" + codificar_base64(std::string(64, 'g')) + "\n"),
         "firma: largo inválido"},
        {"otra clave", con_firma(otro.firmar(artefacto)), "firma: hecha con otra clave"},
        {"otra clave nombrada en la descripción", con_su_clave.dump(),
         "firma: hecha con otra clave"},
        {"comentario de confianza cambiado", con_firma(comentario_cambiado),
         "firma global: no verifica"},
        {"artefacto de más de 512 MiB", descripcion("0.43.0", servidor->url("/enorme"), firma),
         "descarga: pasa de 536870912 bytes"},
        {"artefacto más corto de lo anunciado",
         descripcion("0.43.0", servidor->url("/corto"), firma), "descarga: "},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Sets the description directly and not through publicar(), because here the description
        // is the thing under test.
        servidor->fijar(caso.descripcion, leer(artefacto));
        const std::string error = fallo_de(revisar_actualizacion(*app, punto()));
        EXPECT_TRUE(error.starts_with(caso.error)) << error;
        EXPECT_EQ(leer(programa), kInstalado);
        sin_restos();
    }
    // These attempts were made without the task, and their failures come back as results only;
    // nothing was logged as a warning.
    EXPECT_TRUE(avisos().empty());
    EXPECT_FALSE(lista());
}

// A release server that accepts and then says nothing fails the attempt after a minute without
// a byte, rather than holding the task until the program ends.
TEST_F(ActualizadorReal, UnServidorCalladoFallaElIntentoTrasUnMinuto) {
    // A future from std::async waits in its destructor until the call ends. Declared before the
    // silent server, it is destroyed after it, so when an assertion leaves the test early the
    // server is taken down before that wait.
    std::future<std::string> error;
    ServidorDescargas callado(certificado, clave_tls);
    ASSERT_TRUE(callado.valido());
    error = std::async(std::launch::async, [&] {
        return fallo_de(revisar_actualizacion(*app, callado.url("/mudo", "https")));
    });
    // The clock may move only once the request has reached the server; moved earlier, the minute
    // could pass before the attempt began to count it.
    ASSERT_TRUE(callado.esperar_mudos(1));
    reloj->avanzar(60s);
    // The minute belongs to the test's clock. These 30 seconds are real time, a generous limit for
    // the other thread to notice the jump and return.
    ASSERT_EQ(error.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(error.get(), "descripción: sin respuesta: 127.0.0.1: nada llegó en 60 s");
    sin_restos();
}

TEST_F(ActualizadorReal, UnEndpointQueNoEsHttpsNoSeConstruye) {
    const auto error = fallo_de(revisar_actualizacion(*app, servidor->url(kCamino, "http")));
    EXPECT_EQ(error, "endpoint: la dirección no es https: http");
    // The scheme is refused before anything is sent, so the server counts no request.
    EXPECT_EQ(servidor->descripciones(), 0);
}

// The description is not signed, the trusted comment is: the release installs only when the
// comment the minisign tool signed names the offered version and this platform, and the file is
// a program for this machine. Both of the tool's forms.
TEST_F(ActualizadorReal, LaFirmaNombraLaVersionYLaPlataforma) {
    using Forma = Firmante::Forma;
    const auto script = apoyo.ruta() / "script";
    std::ofstream(script, std::ios::binary) << "#!/bin/sh\necho 0.43.0\n";
    auto ajeno = elf_minimo("0.43.0\n");
    // Bytes 18 and 19 of an ELF header hold the machine number, low byte first. 183 fits in the
    // first of them, so one write changes the architecture and leaves the rest a valid program.
    ajeno[18] = static_cast<char>(183);  // EM_AARCH64
    const auto otra_maquina = apoyo.ruta() / "aarch64";
    std::ofstream(otra_maquina, std::ios::binary) << ajeno;
    struct Caso {
        const char* nombre;
        std::filesystem::path archivo;
        std::optional<std::string> comentario;  // none: the tool's own
        const char* error;                      // empty: installed
    };
    // The comment is read as separate words that must match whole: "version:0.43.0-rc.1" begins
    // with the wanted word and is still refused, and so is a second version beside the right one.
    // The last two cases are signed and named correctly, so only the check of the file's content
    // can stop them.
    const std::vector<Caso> casos = {
        {"la versión y la plataforma", artefacto, Firmante::kComentario(), ""},
        {"entre otras palabras", artefacto,
         "timestamp:1700000000\tfile:tirk version:0.43.0\tplataforma:linux-x86_64 hashed", ""},
        {"el comentario de la herramienta", artefacto, std::nullopt,
         "firma: no es de la versión 0.43.0"},
        {"la firma de una versión anterior", artefacto, "version:0.41.0 plataforma:linux-x86_64",
         "firma: no es de la versión 0.43.0"},
        {"una versión que la contiene", artefacto, "version:0.43.0-rc.1 plataforma:linux-x86_64",
         "firma: no es de la versión 0.43.0"},
        {"dos versiones", artefacto, "version:0.43.0 version:0.41.0 plataforma:linux-x86_64",
         "firma: no es de la versión 0.43.0"},
        {"otra plataforma", artefacto, "version:0.43.0 plataforma:linux-aarch64",
         "firma: no es de la plataforma linux-x86_64"},
        {"sin plataforma", artefacto, "version:0.43.0",
         "firma: no es de la plataforma linux-x86_64"},
        {"un guion firmado", script, Firmante::kComentario(),
         "el archivo no es un programa para esta máquina: no es ELF"},
        {"un programa de otra arquitectura", otra_maquina, Firmante::kComentario(),
         "el archivo no es un programa para esta máquina: es de otra arquitectura"},
    };
    for (const Forma forma : {Forma::prehash, Forma::legada}) {
        for (const auto& caso : casos) {
            SCOPED_TRACE(std::string(caso.nombre) +
                         (forma == Forma::legada ? " (legada)" : " (prehash)"));
            const std::string texto = firmante->firmar(caso.archivo, caso.comentario, forma);
            ASSERT_FALSE(texto.empty());
            // The tool's form is in the signature's second byte: "ED" prehashed, "Ed" legacy.
            const auto inicio = texto.find('\n') + 1;
            const auto bytes =
                decodificar_base64(texto.substr(inicio, texto.find('\n', inicio) - inicio));
            ASSERT_TRUE(bytes && bytes->size() > 2);
            EXPECT_EQ((*bytes)[1], forma == Forma::legada ? 'd' : 'D');
            // The offered version is 0.43.0 in every case, and only the signed comment and the
            // file change. An older signed release presented as new is therefore caught by its
            // comment.
            servidor->fijar(descripcion("0.43.0", servidor->url("/tirk"), texto),
                            leer(caso.archivo));
            const auto r = revisar_actualizacion(*app, punto());
            if (*caso.error == '\0') {
                EXPECT_TRUE(std::holds_alternative<ActualizacionInstalada>(r)) << fallo_de(r);
                EXPECT_EQ(leer(programa), leer(caso.archivo));
                // Undoes the install so that the next case again starts from the known content.
                // Reopening an existing file keeps its permissions.
                std::ofstream(programa, std::ios::binary | std::ios::trunc) << kInstalado;
            } else {
                EXPECT_EQ(fallo_de(r), caso.error);
                EXPECT_EQ(leer(programa), kInstalado);
            }
            sin_restos();
        }
    }
}

// Little-endian fields of an ELF file, rewritten in place.
void poner_campo(std::string& elf, std::size_t donde, std::uint64_t valor, int bytes) {
    // Writes the lowest byte first: 500 in two bytes is 0x01F4, stored as F4 01. Bits beyond the
    // given width are dropped, and the field must already lie inside the string, which does not
    // grow.
    for (int i = 0; i < bytes; ++i) {
        elf[donde + static_cast<std::size_t>(i)] = static_cast<char>((valor >> (8 * i)) & 0xff);
    }
}

// The minimal program with `tipo` as its ELF type and its program header table moved to the
// end of the file: its loadable segment, then one header of each type in `mas`.
std::string con_segmentos(std::uint16_t tipo, std::initializer_list<std::uint32_t> mas) {
    std::string elf = elf_minimo("0.43.0\n");
    // A 64-bit ELF header takes 64 bytes and each program header 56, so this copies the first
    // entry, which sits right after the header.
    const std::string carga = elf.substr(64, 56);
    poner_campo(elf, 16, tipo, 2);
    // The table's offset is the size before anything is appended, so it must be set before the
    // first addition below. The count at 56 follows suit: two extra types give three headers, 168
    // bytes. The old entry stays where it was, but nothing points to it any more.
    poner_campo(elf, 32, elf.size(), 8);
    poner_campo(elf, 56, 1 + mas.size(), 2);
    elf += carga;
    for (const std::uint32_t tipo_segmento : mas) {
        // All zero except its type, so these entries can influence the check only through the
        // type.
        std::string segmento(56, '\0');
        poner_campo(segmento, 0, tipo_segmento, 4);
        elf += segmento;
    }
    return elf;
}

// What tells a program from a shared library is the interpreter a position-independent program
// asks for; the table that says so is read only where the file holds it whole.
TEST(ProgramaElf, SoloUnEjecutableConSuTablaDeSegmentosEntera) {
    // The ELF numbers for a fixed executable, a shared object, an interpreter segment and a note
    // segment. The two threes belong to different fields: one is the type of the file, the other
    // the type of a segment.
    constexpr std::uint16_t kExec = 2, kDyn = 3;
    constexpr std::uint32_t kInterp = 3, kNota = 4;
    const std::string error = "el archivo no es un programa para esta máquina: ";
    const std::string danada = error + "su tabla de segmentos está dañada";
    const auto cambiado = [](std::string elf, std::size_t donde, std::uint64_t valor, int bytes) {
        poner_campo(elf, donde, valor, bytes);
        return elf;
    };
    const std::string pie = con_segmentos(kDyn, {kNota, kInterp});
    struct Caso {
        std::string nombre;
        std::string contenido;
        std::string error;  // empty: a program
    };
    // Each damaged case changes one field. Three headers end exactly at the end of the file, so a
    // count of four overruns it by 56 bytes. The wrapping offset is 2^64 - 9: adding the 168 bytes
    // of the table gives 159, which looks inside the file unless the overflow is noticed. The last
    // case shows that a fixed executable's table is checked as well, although it needs no
    // interpreter.
    std::vector<Caso> casos = {
        {"un ejecutable fijo", elf_minimo("0.43.0\n"), ""},
        {"un ejecutable fijo con la tabla al final", con_segmentos(kExec, {}), ""},
        {"un ejecutable independiente de la posición", pie, ""},
        {"una biblioteca compartida", cambiado(elf_minimo("0.43.0\n"), 16, kDyn, 2),
         error + "no es ejecutable"},
        {"una biblioteca con otros segmentos", con_segmentos(kDyn, {kNota}),
         error + "no es ejecutable"},
        {"una tabla que empieza tras el final", cambiado(pie, 32, pie.size() + 1, 8), danada},
        {"una tabla que acaba tras el final", cambiado(pie, 56, 4, 2), danada},
        {"un archivo cortado en la tabla", pie.substr(0, pie.size() - 1), danada},
        {"un desplazamiento que da la vuelta", cambiado(pie, 32, ~std::uint64_t{0} - 8, 8), danada},
        {"una tabla dentro de la cabecera", cambiado(pie, 32, 8, 8), danada},
        {"segmentos de otro tamaño", cambiado(pie, 54, 32, 2), danada},
        {"la numeración extendida", cambiado(pie, 56, 0xffff, 2), danada},
        {"un ejecutable fijo con la tabla rota", cambiado(elf_minimo("0.43.0\n"), 56, 500, 2),
         danada},
    };
    // A position-independent program of the system, when there is one, as its linker wrote it.
    std::ifstream verdadero("/bin/true", std::ios::binary);
    // A missing file leaves the string empty, and the size test then keeps byte 16, the low byte
    // of the file type, from being read. A system whose program is a fixed executable adds no
    // case.
    std::string real{std::istreambuf_iterator<char>(verdadero), std::istreambuf_iterator<char>()};
    if (real.size() > 16 && real[16] == kDyn) {
        casos.push_back({"el programa true del sistema", std::move(real), ""});
    }
    CarpetaTemporal carpeta;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const auto archivo = carpeta / "programa";
        std::ofstream(archivo, std::ios::binary | std::ios::trunc) << caso.contenido;
        const auto r = actualizador::comprobar_programa_elf(archivo);
        if (caso.error.empty()) {
            EXPECT_TRUE(r) << r.error();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), caso.error);
        }
    }
}

// Asked to install directly, the updater takes no release that is not after the running one,
// even one the key signed and named rightly.
TEST_F(ActualizadorReal, NuncaInstalaHaciaAtras) {
    for (const char* version : {"0.41.0", "0.42.0", "0.42.0-rc.1"}) {
        SCOPED_TRACE(version);
        // The comment names the very version being offered, so neither the signature nor its
        // comment gives a reason to refuse; only the order of the versions does.
        const std::string texto = firmante->firmar(
            artefacto, "version:" + std::string(version) + " plataforma:linux-x86_64");
        const auto r = actualizador_propio->descargar_e_instalar(
            {version, servidor->url("/tirk"), texto, std::nullopt},
            [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "la versión " + std::string(version) + " no es posterior a 0.42.0");
        EXPECT_EQ(leer(programa), kInstalado);
    }
    sin_restos();
}

// Only https, redirects included: neither the description nor the artifact is fetched over
// plain http, and the plain server hears nothing.
TEST_F(ActualizadorReal, SoloHttpsTambienTrasUnaRedireccion) {
    httplib::Server plano;
    // Atomic because the plain server's threads raise it while the test thread reads it.
    std::atomic<int> oidas = 0;
    plano.Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& r) {
        ++oidas;
        r.set_content(leer(artefacto), "application/octet-stream");
    });
    const int puerto = plano.bind_to_any_port("127.0.0.1");
    ASSERT_GT(puerto, 0);
    std::thread hilo([&] { plano.listen_after_bind(); });
    servidor->redirigir("http://127.0.0.1:" + std::to_string(puerto) + "/tirk");
    struct Caso {
        const char* nombre;
        std::string punto;
        const char* error;
    };
    // The first case redirects the description itself, the second gets a proper description whose
    // artifact address redirects. Both addresses start as https, so the refusal has to come while
    // following the redirect.
    const std::vector<Caso> casos = {
        {"la descripción", servidor->url("/redirige"), "descripción: sin respuesta: "},
        {"el artefacto", punto(), "descarga: sin respuesta: "},
    };
    publicar("0.43.0", "/redirige");
    // The checks inside this loop are all EXPECT, not ASSERT: leaving the test here would destroy
    // a thread not yet joined, which ends the process.
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const std::string error = fallo_de(revisar_actualizacion(*app, caso.punto));
        EXPECT_TRUE(error.starts_with(caso.error)) << error;
        EXPECT_NE(error.find("http"), std::string::npos) << error;
        EXPECT_EQ(leer(programa), kInstalado);
        sin_restos();
    }
    // The server is stopped and its thread joined before the count is read, so no late request can
    // be missed.
    plano.stop();
    hilo.join();
    EXPECT_EQ(oidas.load(), 0);
}

// At exit an attempt stops at its next progress call, whether it waits for the description or
// for the artifact, and none starts after it; the task then ends without a word.
TEST_F(ActualizadorReal, AlSalirElIntentoSeParaYNoEmpiezaOtro) {
    ServidorDescargas callado(certificado, clave_tls);
    ASSERT_TRUE(callado.valido());
    const auto mudo = callado.url("/mudo", "https");
    struct Caso {
        const char* nombre;
        std::function<std::string(ComplementoActualizador&)> intento;
        const char* error;
    };
    // Each case reduces an attempt to its error text, with a marker for success, so both can be
    // compared in the same way. The second skips the search and passes the silent address as the
    // artifact's, which makes the download the step that hangs.
    const std::vector<Caso> casos = {
        {"la descripción",
         [&](ComplementoActualizador& a) {
             if (auto r = a.fijar_puntos({mudo}); !r) return r.error();
             auto r = a.buscar();
             return r ? std::string("<sin error>") : r.error();
         },
         "descripción: el programa se cierra"},
        {"el artefacto",
         [&](ComplementoActualizador& a) {
             auto r = a.descargar_e_instalar(
                 {"0.43.0", mudo, firma, std::nullopt},
                 [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
             return r ? std::string("<sin error>") : r.error();
         },
         "descarga: el programa se cierra"},
    };
    int mudos = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Closing is final, so each case needs an updater of its own. It is declared before the
        // future, whose destructor waits for the attempt, so the attempt never outlives the
        // updater it uses.
        ComplementoActualizador propio(opciones());
        ASSERT_TRUE(propio.iniciar(*app));
        auto fin = std::async(std::launch::async, [&] { return caso.intento(propio); });
        // The silent server's count runs on across the cases, so the first waits for one request
        // and the second for two. Closing only after that ensures the attempt is really waiting.
        ASSERT_TRUE(callado.esperar_mudos(++mudos));
        propio.cerrar();
        // curl asks for progress about once a second while nothing arrives.
        ASSERT_EQ(fin.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(fin.get(), caso.error);
        // This second error has no "descripción" or "descarga" in front, unlike the first: the
        // call is turned away before it reaches either step.
        EXPECT_EQ(caso.intento(propio), "el programa se cierra");  // and none starts after it
        EXPECT_EQ(leer(programa), kInstalado);
        sin_restos();
    }

    // Closes the updater the application itself uses, before the task starts. Two intervals later
    // there is still no message and no request, so the task treats closing as its end and not as a
    // failure to report and retry.
    actualizador_propio->cerrar();
    auto ejecutor = Ejecutor::manual(reloj);
    ejecutor->lanzar(tarea_actualizador(app->debil(), 0, punto(), *ejecutor));
    ejecutor->ejecutar_pendientes();
    ejecutor->avanzar(2 * kIntervaloActualizador);
    EXPECT_TRUE(registros->mensajes().empty());
    EXPECT_EQ(servidor->descripciones(), 0);
}

}  // namespace
}  // namespace tirk::prueba
