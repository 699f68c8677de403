#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "comun/reloj.hpp"
#include "evento_prueba.hpp"
#include "fallos/detalle_imagen.hpp"
#include "fallos/fallos.hpp"
#include "variante/variante.hpp"

namespace tirk {
namespace {

struct CasoDsn {
    std::string_view dsn;
    std::optional<ConfigSentry> esperado;
};

TEST(Destino, FormasDelDsn) {
    const auto destino = [](std::string url, std::string clave) {
        return std::optional<ConfigSentry>(ConfigSentry{std::move(url), std::move(clave)});
    };
    const CasoDsn casos[] = {
        {"https://0123456789abcdef0123456789abcdef@o1.ingest.ejemplo.io/42",
         destino("https://o1.ingest.ejemplo.io/api/42/store/", "0123456789abcdef0123456789abcdef")},
        {"https://k@h.ejemplo.io/42/", destino("https://h.ejemplo.io/api/42/store/", "k")},
        {"https://k@h.ejemplo.io//7//", destino("https://h.ejemplo.io/api/7/store/", "k")},
        {"HTTPS://k@H.Ejemplo.IO/1", destino("https://h.ejemplo.io/api/1/store/", "k")},
        {" \t\nhttps://k@h.io/3\u00A0\u3000", destino("https://h.io/api/3/store/", "k")},
        {"https://k@h.io/3?x=1#f", destino("https://h.io/api/3/store/", "k")},
        {"https://k:secreto@h.io/3", destino("https://h.io/api/3/store/", "k")},
        // A self-hosted service on another port keeps its port.
        {"https://k@sentry.casa:9000/5", destino("https://sentry.casa:9000/api/5/store/", "k")},
        {"https://k@sentry.casa:443/5", destino("https://sentry.casa/api/5/store/", "k")},
        // The key is copied as written.
        {"https://k%41@h.io/3", destino("https://h.io/api/3/store/", "k%41")},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"no es una url", std::nullopt},
        {"http://k@h.io/42", std::nullopt},
        {"ftp://k@h.io/42", std::nullopt},
        {"https://h.io/42", std::nullopt},
        {"https://@h.io/42", std::nullopt},
        {"https://:p@h.io/42", std::nullopt},
        {"https://k@h.io/42x", std::nullopt},
        {"https://k@h.io/", std::nullopt},
        {"https://k@h.io", std::nullopt},
        // A service under a sub-path: "{PATH}/{PROJECT_ID}".
        {"https://k@h.io/a/123", destino("https://h.io/a/api/123/store/", "k")},
        {"https://k@h.io/123/456", destino("https://h.io/123/api/456/store/", "k")},
        {"https://k@sentry.casa/herramientas/sentry/42/",
         destino("https://sentry.casa/herramientas/sentry/api/42/store/", "k")},
        {"https://k@h.io/a/", std::nullopt},
        {"https://k@h.io/a/12b", std::nullopt},
        {"https:///42", std::nullopt},
    };
    for (const auto& [dsn, esperado] : casos) {
        EXPECT_EQ(leer_dsn(dsn), esperado) << "dsn: " << dsn;
    }
}

TEST(Destino, LaCabeceraDeAutenticacion) {
    EXPECT_EQ(cabecera_sentry(ConfigSentry{"https://h/api/1/store/", "abc123"}),
              "Sentry sentry_version=7, sentry_key=abc123, "
              "sentry_client=tirk-escritorio/0.42.0");
}

// The process clock stands still for the event's time.
class EventoConReloj : public ::testing::Test {
  protected:
    void SetUp() override { fijar_reloj(std::make_shared<RelojManual>(1'700'000'000'250)); }
    void TearDown() override { fijar_reloj(nullptr); }
};

TEST_F(EventoConReloj, ElDeUnRegistroTieneDoceClavesEnOrden) {
    auto evento = armar_evento(log::Nivel::warn, "hola 12 ana@x.com y trkp_secreto",
                               "tirk_lib::prueba", false);
    // The id is random: its form is checked, then it is left out of the text.
    EXPECT_TRUE(prueba::es_id_de_evento(evento["event_id"]));
    evento.erase("event_id");
    EXPECT_EQ(
        json::escribir(evento),
        fmt::format(R"({{"contexts":{{"app":{{"arquitectura":"x86_64"}}}},"dist":"win_directa",)"
                    R"("environment":"production","fingerprint":["tirk_lib::prueba",)"
                    R"("hola  [correo] y [token]"],"level":"warning","logger":"tirk_lib::prueba",)"
                    R"("message":{{"formatted":"hola 12 [correo] y [token]"}},"platform":"native",)"
                    R"("release":"tirk-escritorio@0.42.0","tags":{{"escritorio":"windows",)"
                    R"("plataforma":"escritorio","so":"windows","variante":"{}"}},)"
                    R"("timestamp":1700000000.25}})",
                    variante::actual().identificador));
}

TEST(Evento, NivelYDistribucion) {
    struct Caso {
        log::Nivel nivel;
        bool empaquetada;
        std::string_view level;
        std::string_view dist;
    };
    const Caso casos[] = {
        {log::Nivel::error, false, "error", "win_directa"},
        {log::Nivel::warn, true, "warning", "msstore"},
        {log::Nivel::info, false, "warning", "win_directa"},
    };
    for (const auto& c : casos) {
        const auto evento = armar_evento(c.nivel, "m", "t", c.empaquetada);
        EXPECT_EQ(evento["level"], c.level);
        EXPECT_EQ(evento["dist"], c.dist);
    }
}

TEST(Evento, ElMensajeDeUnRegistroNoLlevaCarpetasDeUsuario) {
    const auto evento = armar_evento(log::Nivel::error, "no se pudo leer /home/ana/x: Bearer zz",
                                     "tirk_lib::ajustes", false);
    EXPECT_EQ(evento["message"]["formatted"], "no se pudo leer /home/[usuario]/x: Bearer [token]");
    EXPECT_EQ(evento["fingerprint"][1], "no se pudo leer /home/[usuario]/x: Bearer [token]");
}

// Secrets a length cut could go through, and the same cut through every byte of each: the
// message is scrubbed before it is cut, so no first part of one is left readable.
TEST(Evento, UnSecretoEnElTopeDelMensajeNoDejaSuPrimeraParte) {
    // Each secret in a shape a keep once let through, and the bytes of it that must not show.
    const std::pair<std::string_view, std::string_view> secretos[] = {
        {"lucia.mendez@example.com", "lucia"},
        {"maria@192.168.1.20", "maria"},
        {"password=hunter2hunter2", "hunter"},
        {"MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQ", "MIIEvQ"},
        {"https://h.example/a?code=Zx9Yw8Vu7Ts6Rq5", "Zx9Y"},
        {"md5=5f4dcc3b5aa765d61d8327deb882cf99", "5f4d"},
        {"invite=CorrectHorseBatteryStaple9", "Corr"},
        {R"({"id":"{550e8400-e29b-41d4-a716-446655440000}"})", "550e"},
        {"/home/anamaria/notas", "anam"},
    };
    for (const auto& [secreto, parte] : secretos) {
        for (std::size_t dentro = 1; dentro < secreto.size(); ++dentro) {
            std::string mensaje(kTopeMensajeRegistrado - dentro - 1, 'x');
            mensaje += ' ';
            mensaje += secreto;
            mensaje += " fin";
            const auto formateado =
                armar_evento(log::Nivel::warn, mensaje, "t", false)["message"]["formatted"]
                    .get<std::string>();
            EXPECT_LE(formateado.size(), kTopeMensajeRegistrado);
            EXPECT_EQ(formateado.find(parte), std::string::npos)
                << secreto << " cortado tras " << dentro << ": "
                << formateado.substr(kTopeMensajeRegistrado - dentro - 1);
        }
    }
}

TEST(Evento, TextoAgrupado) {
    struct Caso {
        std::string entrada;
        std::string esperado;
    };
    const Caso casos[] = {
        {"descarga 12 de 345 falló", "descarga  de  falló"},
        {"0123456789", ""},
        {"v2x9y", "vxy"},
        {std::string(300, 'a'), std::string(120, 'a')},
        // Characters, not bytes: 130 two-byte letters are cut to 120 of them.
        {[] {
             std::string s;
             for (int i = 0; i < 130; ++i) s += "ñ";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 120; ++i) s += "ñ";
             return s;
         }()},
        {std::string(119, 'a') + "1" + "bc", std::string(119, 'a') + "b"},
    };
    for (const auto& [entrada, esperado] : casos) {
        EXPECT_EQ(texto_agrupado(entrada), esperado) << entrada;
    }
}

TEST(Envio, ComoSeLeeElResultado) {
    EXPECT_EQ(describir_envio(ResultadoEnvio(503)), "Ok(503)");
    EXPECT_EQ(describir_envio(ResultadoEnvio(std::unexpected(std::string(kSinRespuesta)))),
              R"(Err("sin respuesta a tiempo"))");
    EXPECT_EQ(describir_envio(ResultadoEnvio(std::unexpected(std::string("a\"b\n")))),
              R"(Err("a\"b\n"))");
    EXPECT_TRUE(entregado(ResultadoEnvio(200)));
    EXPECT_TRUE(entregado(ResultadoEnvio(299)));
    EXPECT_FALSE(entregado(ResultadoEnvio(300)));
    EXPECT_FALSE(entregado(ResultadoEnvio(199)));
    EXPECT_FALSE(entregado(ResultadoEnvio(std::unexpected(std::string("x")))));
}

}  // namespace
}  // namespace tirk

namespace tirk {
namespace {

TEST(Evento, CadaEventoTieneSuPropioId) {
    std::set<std::string> vistos;
    for (int i = 0; i < 64; ++i) {
        const auto evento = armar_evento(log::Nivel::error, "m", "t", false);
        ASSERT_TRUE(prueba::es_id_de_evento(evento["event_id"]));
        EXPECT_TRUE(vistos.insert(evento["event_id"].get<std::string>()).second);
    }
}

TEST(ImagenDelPrograma, IdDeDepuracionDesdeElIdDeCompilacion) {
    const std::pair<std::string_view, std::string_view> casos[] = {
        // A 20-byte GNU build id: its first 16 bytes, the first three fields byte-swapped.
        {"f1c3bcc0279865fe3058404b2831d9e64135386c", "c0bcc3f1-9827-fe65-3058-404b2831d9e6"},
        {"000102030405060708090a0b0c0d0e0f", "03020100-0504-0706-0809-0a0b0c0d0e0f"},
        // A shorter id is padded with zeros.
        {"0102030405060708", "04030201-0605-0807-0000-000000000000"},
        {"", ""},
        {"abc", ""},
    };
    for (const auto& [codigo, depuracion] : casos) {
        EXPECT_EQ(detalle::id_depuracion(codigo), depuracion) << codigo;
    }
}

// The build id read from the loaded program is the one its file on disk carries.
TEST(ImagenDelPrograma, ElIdDeCompilacionEsElDelArchivo) {
    const auto& imagen = detalle::imagen_del_programa();
    const auto esperado = prueba::id_de_compilacion_del_archivo("/proc/self/exe");
    ASSERT_FALSE(esperado.empty()) << "enlazado sin id de compilación";
    EXPECT_EQ(imagen.id_codigo, esperado);
    EXPECT_EQ(imagen.nombre, std::filesystem::read_symlink("/proc/self/exe").filename());

    const auto meta = detalle::meta_de_depuracion(imagen);
    ASSERT_EQ(meta["images"].size(), 1U);
    const auto& elf = meta["images"][0];
    EXPECT_EQ(elf["type"], "elf");
    EXPECT_EQ(elf["code_id"], esperado);
    EXPECT_EQ(elf["debug_id"], detalle::id_depuracion(esperado));
    EXPECT_EQ(elf["image_addr"], fmt::format("0x{:x}", imagen.inicio));
    EXPECT_EQ(elf["image_size"], imagen.fin - imagen.inicio);
    EXPECT_TRUE(detalle::meta_de_depuracion(detalle::ImagenPrograma{}).is_null());
}

void una_funcion_del_programa() {}

TEST(ImagenDelPrograma, ElPrimerMarcoPropio) {
    const auto& imagen = detalle::imagen_del_programa();
    const auto propio = reinterpret_cast<std::uintptr_t>(&una_funcion_del_programa);
    const auto ajeno = reinterpret_cast<std::uintptr_t>(&::write);
    ASSERT_TRUE(imagen.contiene(propio));
    ASSERT_FALSE(imagen.contiene(ajeno));
    const auto marco = [](std::uintptr_t d) { return reinterpret_cast<void*>(d); };
    // The handler's own frames come first; the interrupted instruction is in a library.
    const void* const pila[] = {marco(propio + 1), marco(ajeno), marco(ajeno + 1),
                                marco(propio + 2), marco(propio + 3)};
    struct Caso {
        std::size_t n;
        std::uintptr_t pc;
        std::uintptr_t esperado;
    };
    const Caso casos[] = {
        {5, ajeno, propio + 2},       // the library's caller, not the handler
        {5, propio + 3, propio + 3},  // the interrupted instruction itself
        {3, ajeno, 0},                // no frame of ours after it
        {0, propio + 9, propio + 9},  // no backtrace: the instruction alone
        {0, ajeno, 0},
        {5, 0, 0},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(detalle::primer_marco_propio(imagen, pila, c.n, c.pc), c.esperado)
            << c.n << " " << std::hex << c.pc;
    }
}

}  // namespace
}  // namespace tirk
