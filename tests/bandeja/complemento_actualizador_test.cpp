#include "bandeja/complemento_actualizador.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "bandeja/actualizador.hpp"
#include "comandos/comandos.hpp"
#include "comun/codificacion.hpp"
#include "tests/bandeja/banco_actualizador.hpp"
#include "tests/descargas/servidor.hpp"

namespace tirk::prueba {
namespace {

using namespace std::chrono_literals;
using actualizador::ComplementoActualizador;

constexpr std::string_view kCamino = "/desktop/macos/latest.json";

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
        servidor_.Get(std::string(kCamino), [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard bloqueo(mutex_);
            ++descripciones_;
            r.set_content(descripcion_, "application/json");
        });
        servidor_.Get("/tirk", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard bloqueo(mutex_);
            r.set_content(artefacto_, "application/octet-stream");
        });
        servidor_.Get("/enorme", [](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(600ULL << 20, "application/octet-stream",
                                   [](std::size_t, std::size_t, httplib::DataSink& sumidero) {
                                       const std::string trozo(1 << 16, 'x');
                                       return sumidero.write(trozo.data(), trozo.size());
                                   });
        });
        servidor_.Get("/corto", [](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(100, "application/octet-stream",
                                   [](std::size_t, std::size_t, httplib::DataSink& sumidero) {
                                       const std::string mitad(50, 'x');
                                       sumidero.write(mitad.data(), mitad.size());
                                       return false;
                                   });
        });
        puerto_ = servidor_.bind_to_any_port("127.0.0.1");
        hilo_ = std::thread([this] { servidor_.listen_after_bind(); });
        while (puerto_ > 0 && !servidor_.is_running()) std::this_thread::yield();
    }
    ~ServidorActualizaciones() {
        servidor_.stop();
        hilo_.join();
    }
    ServidorActualizaciones(const ServidorActualizaciones&) = delete;
    ServidorActualizaciones& operator=(const ServidorActualizaciones&) = delete;

    [[nodiscard]] std::string url(std::string_view camino,
                                  std::string_view esquema = "https") const {
        return std::string(esquema) + "://127.0.0.1:" + std::to_string(puerto_) +
               std::string(camino);
    }
    void fijar(std::string descripcion, std::string artefacto) {
        std::lock_guard bloqueo(mutex_);
        descripcion_ = std::move(descripcion);
        artefacto_ = std::move(artefacto);
    }
    int descripciones() {
        std::lock_guard bloqueo(mutex_);
        return descripciones_;
    }

  private:
    httplib::SSLServer servidor_;
    int puerto_ = -1;
    std::thread hilo_;
    std::mutex mutex_;
    std::string descripcion_;
    std::string artefacto_;
    int descripciones_ = 0;
};

// A key the minisign tool makes, and its signatures as a release would carry them.
class Firmante {
  public:
    Firmante(const std::filesystem::path& carpeta, const std::string& nombre)
        : publica_(carpeta / (nombre + ".pub")), secreta_(carpeta / (nombre + ".key")) {
        listo_ = orden("-G -W -p '" + publica_.string() + "' -s '" + secreta_.string() + "'");
    }
    [[nodiscard]] bool listo() const { return listo_; }
    // The settings' form: base64 of the public key file.
    [[nodiscard]] std::string ajuste() const { return codificar_base64(leer(publica_)); }
    [[nodiscard]] std::string firmar(const std::filesystem::path& archivo) const {
        const auto firma = archivo.string() + ".minisig";
        if (!orden("-S -s '" + secreta_.string() + "' -m '" + archivo.string() + "' -x '" + firma +
                   "'")) {
            return {};
        }
        return leer(firma);
    }

  private:
    static bool orden(const std::string& argumentos) {
        return std::system(("minisign " + argumentos + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::filesystem::path publica_;
    std::filesystem::path secreta_;
    bool listo_ = false;
};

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

        programa = apoyo.ruta() / "programa" / "tirk";
        std::filesystem::create_directories(programa.parent_path());
        std::ofstream(programa, std::ios::binary) << kInstalado;
        std::filesystem::permissions(programa, std::filesystem::perms(0755));
        artefacto = apoyo.ruta() / "artefacto";
        std::ofstream(artefacto, std::ios::binary) << "#!/bin/sh\necho 0.43.0\n";
        firma = firmante->firmar(artefacto);
        ASSERT_FALSE(firma.empty());
        publicar("0.43.0");

        actualizador::OpcionesActualizador opciones;
        opciones.ejecutable = programa;
        opciones.certificados_ca = certificado;
        opciones.crear_nuevo = [this](const std::filesystem::path& donde)
            -> std::expected<actualizador::ArchivoNuevo, std::error_code> {
            if (negar_escritura && donde == programa.parent_path()) {
                return std::unexpected(std::error_code(EACCES, std::system_category()));
            }
            return actualizador::crear_nuevo_en(donde);
        };
        actualizador_propio = std::make_shared<ComplementoActualizador>(std::move(opciones));
        ajustes_complementos["updater"] = {{"endpoints", Json::array({punto()})},
                                           {"pubkey", firmante->ajuste()}};
        BancoActualizador::SetUp();
    }

    [[nodiscard]] std::string punto() const { return servidor->url(kCamino); }
    void publicar(std::string_view version, std::string camino = "/tirk") {
        servidor->fijar(descripcion(version, servidor->url(camino), firma), leer(artefacto));
    }

    // Nothing left of an attempt: the staging folder empty, nothing beside the program.
    void sin_restos() {
        const auto descarga = carpeta.ruta() / kIdentificador / "actualizacion";
        if (std::filesystem::exists(descarga)) {
            EXPECT_TRUE(std::filesystem::is_empty(descarga));
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(programa.parent_path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
    std::string fallo_de(const ResultadoActualizacion& r) {
        const auto* f = std::get_if<FalloActualizacion>(&r);
        return f != nullptr ? f->texto : "";
    }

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
    for (const char* version : {"0.42.0", "0.42.0-rc.1", "v0.41.9", "0.42.0+otra"}) {
        publicar(version);
        EXPECT_TRUE(std::holds_alternative<SinActualizacion>(revisar_actualizacion(*app, punto())))
            << version;
    }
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
    ASSERT_TRUE(registrar_comandos_propios(*app, {}));
    auto ejecutor = Ejecutor::manual(reloj);
    ejecutor->lanzar(tarea_actualizador(app->debil(), 0, punto(), *ejecutor));
    ejecutor->ejecutar_pendientes();

    EXPECT_EQ(registros->mensajes(), std::vector<std::string>{"actualizador: descargando 0.43.0"});
    EXPECT_EQ(leer(programa), leer(artefacto));
    struct stat s {};
    ASSERT_EQ(::stat(programa.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0755U);
    std::array<char, 64> salida{};
    FILE* f = ::popen(programa.c_str(), "r");
    ASSERT_NE(f, nullptr);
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

TEST_F(ActualizadorReal, UnaCarpetaQueNoAdmiteEscribirNoOfreceNada) {
    negar_escritura = true;
    auto ejecutor = Ejecutor::manual(reloj);
    ejecutor->lanzar(tarea_actualizador(app->debil(), 0, punto(), *ejecutor));
    ejecutor->ejecutar_pendientes();
    EXPECT_EQ(avisos(), std::vector<std::string>{
                            "actualizador: se sigue con la versión instalada: no se puede "
                            "escribir en la carpeta del programa: Permission denied"});
    EXPECT_EQ(leer(programa), kInstalado);
    EXPECT_FALSE(lista());
    EXPECT_FALSE(elemento().activo());
    EXPECT_EQ(elemento().texto(), "Tirk 0.42.0 está al día");
    sin_restos();
}

// Each failure gives one warning, and the next attempt, six hours later, starts over.
TEST_F(ActualizadorReal, CadaFalloUnAvisoYOtroIntentoSeisHorasDespues) {
    struct Caso {
        const char* nombre;
        std::function<std::string()> preparar;  // answers the endpoint
        const char* error;
        int descripciones;  // fetched by the two attempts
    };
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
        ejecutor->lanzar(tarea_actualizador(app->debil(), 0, caso.preparar(), *ejecutor));
        ejecutor->ejecutar_pendientes();
        const std::string esperado =
            std::string("actualizador: se sigue con la versión instalada: ") + caso.error;
        ASSERT_EQ(avisos().size(), 1U);
        EXPECT_TRUE(avisos()[0].starts_with(esperado)) << avisos()[0];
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
    auto sin = [](Json d, std::string_view clave) {
        d.erase(std::string(clave));
        return d.dump();
    };
    const Json buena = Json::parse(descripcion("0.43.0", url, firma));
    auto con_firma = [&](const std::string& texto) { return descripcion("0.43.0", url, texto); };
    std::string comentario_cambiado = firma;
    comentario_cambiado.replace(comentario_cambiado.find("\ntrusted comment: ") + 18, 9,
                                "TIMESTAMP");
    Json con_su_clave = buena;
    con_su_clave["pubkey"] = otro.ajuste();
    con_su_clave["plataformas"]["linux-x86_64"]["firma"] = codificar_base64(otro.firmar(artefacto));

    struct Caso {
        const char* nombre;
        std::string descripcion;
        const char* error;
    };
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
        servidor->fijar(caso.descripcion, leer(artefacto));
        const std::string error = fallo_de(revisar_actualizacion(*app, punto()));
        EXPECT_TRUE(error.starts_with(caso.error)) << error;
        EXPECT_EQ(leer(programa), kInstalado);
        sin_restos();
    }
    EXPECT_TRUE(avisos().empty());
    EXPECT_FALSE(lista());
}

// A release server that accepts and then says nothing fails the attempt after a minute without
// a byte, rather than holding the task until the program ends.
TEST_F(ActualizadorReal, UnServidorCalladoFallaElIntentoTrasUnMinuto) {
    std::future<std::string> error;
    ServidorDescargas callado(certificado, clave_tls);
    ASSERT_TRUE(callado.valido());
    error = std::async(std::launch::async, [&] {
        return fallo_de(revisar_actualizacion(*app, callado.url("/mudo", "https")));
    });
    ASSERT_TRUE(callado.esperar_mudos(1));
    reloj->avanzar(60s);
    ASSERT_EQ(error.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(error.get(), "descripción: sin respuesta: 127.0.0.1: nada llegó en 60 s");
    sin_restos();
}

TEST_F(ActualizadorReal, UnEndpointQueNoEsHttpsNoSeConstruye) {
    const auto error = fallo_de(revisar_actualizacion(*app, servidor->url(kCamino, "http")));
    EXPECT_EQ(error, "endpoint: la dirección no es https: http");
    EXPECT_EQ(servidor->descripciones(), 0);
}

}  // namespace
}  // namespace tirk::prueba
