/*
 * Checks the version reader and the signature verifier that an update relies on, first with
 * versions in known order, then with signatures built by hand through libsodium, then against the
 * installed minisign program. The fixture makes a fresh key pair, a key id and a file on disk for
 * each test; its helpers turn these into key text and signature text in minisign's layout. The
 * tests feed that text to the reader and the verifier, then alter one part at a time and expect a
 * refusal. Two tests run the real tool through the shell, so they need minisign on the path.
 */
#include "bandeja/firma_actualizacion.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "comun/codificacion.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"

namespace tirk::prueba {
namespace {

using actualizador::comparar_versiones;
using actualizador::leer_clave_minisign;
using actualizador::leer_version;
using actualizador::verificar_minisign;

// Each string is compared with its right-hand neighbour in both directions, so an order that
// answers "less" both ways is caught too. New versions must go in at their sorted place, since the
// test knows the order only from the position in the array.
TEST(VersionSemantica, PrecedenciaComoLaDefineLaNorma) {
    const char* en_orden[] = {
        "0.42.0",      "0.42.1",        "0.43.0-alpha",   "0.43.0-alpha.1", "0.43.0-alpha.beta",
        "0.43.0-beta", "0.43.0-beta.2", "0.43.0-beta.11", "0.43.0-rc.1",    "0.43.0",
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0",          "2.0.0",          "10.0.0"};
    // The bound is `i + 1` because the body reads two entries: 15 strings give 14 pairs.
    for (std::size_t i = 0; i + 1 < std::size(en_orden); ++i) {
        const auto a = leer_version(en_orden[i]);
        const auto b = leer_version(en_orden[i + 1]);
        ASSERT_TRUE(a && b) << en_orden[i] << " " << en_orden[i + 1];
        // Some pairs tell numeric order from text order: "beta.2" comes before "beta.11" and
        // "2.0.0" before "10.0.0", both the other way round if compared as text. A prerelease
        // comes before its release, so "0.43.0-rc.1" is less than "0.43.0".
        EXPECT_TRUE(comparar_versiones(*a, *b) < 0) << en_orden[i] << " < " << en_orden[i + 1];
        EXPECT_TRUE(comparar_versiones(*b, *a) > 0) << en_orden[i + 1] << " > " << en_orden[i];
    }
    // One leading lower-case "v" is dropped on reading, as tags often carry it; "V1.2.3" and
    // "vv1.2.3" in the list below are refused.
    EXPECT_TRUE(comparar_versiones(*leer_version("v0.43.0"), *leer_version("0.43.0")) == 0);
    // Build metadata after "+" is read but has no weight, so two builds of 1.0.0 compare equal.
    EXPECT_TRUE(comparar_versiones(*leer_version("1.0.0+build.7"), *leer_version("1.0.0+9")) == 0);
    // Covers too few and too many parts, leading zeros, empty identifiers, characters outside the
    // allowed set and a leading space. The number of twenty nines is above the 64-bit limit of
    // about 1.8e19, so it must be refused rather than wrap round to a small version.
    for (const char* malo : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01",
                             "1.2.3-a..b", "1.2.3+", "1.2.3-a_b", "V1.2.3", " 1.2.3", "1.2.x",
                             "99999999999999999999.0.0", "vv1.2.3"}) {
        EXPECT_FALSE(leer_version(malo)) << malo;
    }
}

// A key pair of our own and signatures made the way minisign makes them.
class FirmaMinisign : public ::testing::Test {
  protected:
    void SetUp() override {
        // sodium_init returns 0 the first time, 1 when the library is already set up and -1 on
        // failure, so the later tests of a run get 1 here.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(publica, secreta);
        randombytes_buf(id, sizeof id);
        archivo = carpeta.ruta() / "tirk";
        // The file has 200,003 bytes: above the 1000-byte ceiling one test sets and below the 1 <<
        // 20 (1,048,576) the others use. The unnamed stream closes at the end of the statement, so
        // the bytes are on disk before anything reads them.
        std::ofstream(archivo, std::ios::binary) << std::string(200'000, 'x') << "fin";
    }

    // Builds the key as the reader takes it: the whole two-line public key file wrapped in a
    // second layer of base64. The inner line is 2 + 8 + 32 = 42 bytes: the algorithm mark, the key
    // id and the public key.
    std::string ajuste() const {
        std::string linea("Ed");
        linea.append(reinterpret_cast<const char*>(id), 8);
        linea.append(reinterpret_cast<const char*>(publica), 32);
        return codificar_base64("untrusted comment: minisign public key\n" +
                                codificar_base64(linea) + "\n");
    }

    // Signs the file as it is on disk at the time of the call, so a test that changes the file
    // afterwards holds a stale signature. The comment goes both into the signed bytes and into the
    // text, which keeps the two in step.
    std::string firmar(bool previo_hash, std::string comentario = "timestamp:1\tfile:tirk") const {
        std::ifstream f(archivo, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string datos = ss.str();
        std::vector<unsigned char> mensaje(datos.begin(), datos.end());
        if (previo_hash) {
            // In the prehashed form the signed message is the 64-byte BLAKE2b hash and not the
            // file. The buffer is resized first because its size is also the hash length asked
            // for; the input comes from `datos`, so overwriting `mensaje` does no harm.
            mensaje.resize(crypto_generichash_BYTES_MAX);
            crypto_generichash(mensaje.data(), mensaje.size(),
                               reinterpret_cast<const unsigned char*>(datos.data()), datos.size(),
                               nullptr, 0);
        }
        unsigned char sig[64];
        crypto_sign_detached(sig, nullptr, mensaje.data(), mensaje.size(), secreta);
        // The mark tells the verifier which form to check: "ED" for a signed hash, "Ed" for the
        // signed file itself. The public key carries "Ed" in both cases.
        std::string cabeza(previo_hash ? "ED" : "Ed");
        cabeza.append(reinterpret_cast<const char*>(id), 8);
        cabeza.append(reinterpret_cast<const char*>(sig), 64);
        // The global signature covers the 64 signature bytes followed by the comment text, without
        // the "trusted comment: " prefix. The key id is in neither signed message.
        std::string global_msg(reinterpret_cast<const char*>(sig), 64);
        global_msg += comentario;
        unsigned char global[64];
        crypto_sign_detached(global, nullptr,
                             reinterpret_cast<const unsigned char*>(global_msg.data()),
                             global_msg.size(), secreta);
        return "untrusted comment: signature\n" + codificar_base64(cabeza) +
               "\ntrusted comment: " + comentario + "\n" +
               codificar_base64(std::string_view(reinterpret_cast<const char*>(global), 64)) + "\n";
    }

    CarpetaTemporal carpeta;
    std::filesystem::path archivo;
    unsigned char publica[crypto_sign_PUBLICKEYBYTES];
    unsigned char secreta[crypto_sign_SECRETKEYBYTES];
    unsigned char id[8];
};

TEST_F(FirmaMinisign, LasDosFormasVerificanYCualquierByteCambiadoNo) {
    const auto clave = leer_clave_minisign(ajuste());
    ASSERT_TRUE(clave) << clave.error();
    // Both forms go through the same changes, so a check missing from one branch shows up under
    // its own trace.
    for (bool previo : {true, false}) {
        SCOPED_TRACE(previo ? "ED" : "Ed");
        const std::string firma = firmar(previo);
        EXPECT_TRUE(verificar_minisign(*clave, firma, archivo, 1 << 20));
        // The legacy form reads the file whole, and so has a ceiling.
        EXPECT_EQ(verificar_minisign(*clave, firma, archivo, 1000).has_value(), previo);

        // The trusted comment changed: the global signature no longer holds.
        std::string otra = firma;
        // The replacement is as long as the original, 11 characters, so only the content differs
        // and the layout of the four lines stays intact.
        otra.replace(otra.find("timestamp:1"), 11, "timestamp:2");
        EXPECT_FALSE(verificar_minisign(*clave, otra, archivo, 1 << 20));

        // The signature's own bytes, and its key id.
        const auto lineas_de = [](const std::string& t) {
            std::vector<std::string> l;
            std::stringstream ss(t);
            for (std::string x; std::getline(ss, x);) l.push_back(x);
            return l;
        };
        // Of the 74 decoded bytes, 0 and 1 are the mark, 2 to 9 the key id and 10 to 73 the
        // signature. Byte 5 therefore hits the id, which no signature covers and only a comparison
        // with the key can refuse; byte 20 hits the signature.
        for (std::size_t byte : {5U, 20U}) {
            auto l = lineas_de(firma);
            auto bytes = *decodificar_base64(l[1]);
            // Flipping one bit after decoding and encoding again keeps the line well-formed
            // base64, so the refusal comes from the content and not from a parse error.
            bytes[byte] ^= 1;
            l[1] = codificar_base64(bytes);
            const std::string cambiada = l[0] + "\n" + l[1] + "\n" + l[2] + "\n" + l[3] + "\n";
            EXPECT_FALSE(verificar_minisign(*clave, cambiada, archivo, 1 << 20)) << byte;
        }
    }
    const std::string firma = firmar(true);
    // The signature was made before this byte is appended, so it is valid for the old content
    // only.
    std::ofstream(archivo, std::ios::binary | std::ios::app) << "!";
    EXPECT_FALSE(verificar_minisign(*clave, firma, archivo, 1 << 20));
    EXPECT_FALSE(verificar_minisign(*clave, "no es minisign", archivo, 1 << 20));
}

TEST_F(FirmaMinisign, ClavesQueNoSonDeMinisign) {
    // Each entry gets one step further: no base64 at all, a text without a second line, a key line
    // of only 5 bytes, and one of the right 42 bytes that begins with "xx" instead of "Ed".
    for (const std::string& malo :
         {std::string("no base64"), codificar_base64("una sola línea\n"),
          codificar_base64("comentario\n" + codificar_base64("Ed123") + "\n"),
          codificar_base64("comentario\n" + codificar_base64(std::string(42, 'x')) + "\n")}) {
        EXPECT_FALSE(leer_clave_minisign(malo)) << malo;
    }
}

// The tool's own files: a key it made and both of its signature forms.
TEST_F(FirmaMinisign, LoQueFirmaLaHerramientaMinisignVerifica) {
    const auto dir = carpeta.ruta();
    // Runs the tool inside the temporary folder so that its file names can be relative. Only the
    // exit status comes back; a missing program gives a nonzero one, just as a refusal does.
    const auto orden = [&](const std::string& args) {
        return std::system(
            ("cd '" + dir.string() + "' && minisign " + args + " >/dev/null 2>&1").c_str());
    };
    // -W makes a key without a password, since a prompt would stall the test.
    ASSERT_EQ(orden("-G -W -p pub -s sec"), 0) << "minisign is not installed";
    ASSERT_EQ(orden("-S -s sec -m tirk -x tirk.ED"), 0);
    // -l asks for the legacy form, which signs the file itself; the call above relies on the
    // tool's default of signing the hash.
    ASSERT_EQ(orden("-S -l -s sec -m tirk -x tirk.Ed"), 0);
    const auto leer = [&](const char* n) {
        std::ifstream f(dir / n, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    };
    const std::string ajuste_herramienta = codificar_base64(leer("pub"));
    // Base64 turns each started group of 3 bytes into 4 characters, so 152 characters mean 38
    // groups, a key file of 112 to 114 bytes.
    EXPECT_EQ(ajuste_herramienta.size(), 152U);
    const auto clave = leer_clave_minisign(ajuste_herramienta);
    ASSERT_TRUE(clave) << clave.error();
    EXPECT_TRUE(verificar_minisign(*clave, leer("tirk.ED"), archivo, 1 << 20));
    EXPECT_TRUE(verificar_minisign(*clave, leer("tirk.Ed"), archivo, 1 << 20));
    // Our own key is another key.
    EXPECT_FALSE(
        verificar_minisign(*leer_clave_minisign(ajuste()), leer("tirk.ED"), archivo, 1 << 20));
}

// The signature text read as the tool reads it: each variant of a signature the tool made gets
// the tool's verdict, written here and checked against the tool itself.
TEST_F(FirmaMinisign, ElTextoSeLeeComoLoLeeLaHerramienta) {
    const auto dir = carpeta.ruta();
    const auto orden = [&](const std::string& args) {
        return std::system(
            ("cd '" + dir.string() + "' && minisign " + args + " >/dev/null 2>&1").c_str());
    };
    ASSERT_EQ(orden("-G -W -p pub -s sec"), 0) << "minisign is not installed";
    const auto leer = [&](const char* n) {
        std::ifstream f(dir / n, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    };
    const auto clave = leer_clave_minisign(codificar_base64(leer("pub")));
    ASSERT_TRUE(clave) << clave.error();
    struct Caso {
        const char* nombre;
        std::function<std::string(const std::vector<std::string>&)> texto;  // from the 4 lines
        // The one expected verdict for both the tool and our verifier.
        bool aceptada;
    };
    const auto unir = [](const std::vector<std::string>& l, const char* fin) {
        std::string t;
        for (const auto& x : l) t += x + fin;
        return t;
    };
    // The lines with one of them replaced.
    const auto con_linea = [&](std::size_t i, std::string texto) {
        // `i` and `texto` are captured by value because they are gone once the outer lambda
        // returns; `unir` lives to the end of the test and can be held by reference.
        return [&unir, i, texto](const std::vector<std::string>& l) {
            auto m = l;
            m[i] = texto;
            return unir(m, "\n");
        };
    };
    const std::vector<Caso> casos = {
        {"tal cual", [&](const auto& l) { return unir(l, "\n"); }, true},
        {"con CRLF", [&](const auto& l) { return unir(l, "\r\n"); }, true},
        {"texto tras la firma global",
         [&](const auto& l) { return unir(l, "\n") + "otra línea\nuna más\n"; }, true},
        {"líneas vacías al final", [&](const auto& l) { return unir(l, "\n") + "\n\n"; }, true},
        {"sin el prefijo del primer comentario", con_linea(0, "comment: firma"), false},
        {"primer comentario sin su espacio", con_linea(0, "untrusted comment:firma"), false},
        {"primera línea vacía", con_linea(0, ""), false},
        {"sin el prefijo del comentario de confianza", con_linea(2, "comment: timestamp:1"), false},
        {"sin la firma global",
         [&](const auto& l) {
             // Dropping the fourth line leaves a signature over the file that still holds but a
             // trusted comment that nothing vouches for.
             return unir({l[0], l[1], l[2]}, "\n");
         },
         false},
    };
    // The whole table runs once for each signature form; the empty option leaves the tool at its
    // default.
    for (const char* forma : {"", "-l"}) {
        ASSERT_EQ(orden(std::string("-S ") + forma + " -s sec -m tirk -x tirk.minisig"), 0);
        std::vector<std::string> lineas;
        std::stringstream ss(leer("tirk.minisig"));
        for (std::string x; std::getline(ss, x);) lineas.push_back(x);
        ASSERT_EQ(lineas.size(), 4U);
        for (const auto& caso : casos) {
            SCOPED_TRACE(std::string(caso.nombre) + (*forma != '\0' ? " (legada)" : ""));
            const std::string texto = caso.texto(lineas);
            std::ofstream(dir / "variante.minisig", std::ios::binary | std::ios::trunc) << texto;
            // The tool is held to the table first. If a different release of it reads a variant
            // otherwise, this line fails and shows that the expected verdict, not only our reader,
            // needs another look.
            EXPECT_EQ(orden("-V -p pub -m tirk -x variante.minisig") == 0, caso.aceptada);
            EXPECT_EQ(verificar_minisign(*clave, texto, archivo, 1 << 20).has_value(),
                      caso.aceptada);
        }
    }
}

}  // namespace
}  // namespace tirk::prueba
