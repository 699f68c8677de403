// The registry stand-in: its JSON file survives a restart, and the readers apply the system's
// type rules.

#include "plataforma/sistema/registro.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "comun/archivo.hpp"

namespace tirk::sistema {
namespace {

// Runs the file-backed and the in-memory registry through the same calls: values are put under a
// root, key and name, then read back by type. The file cases write JSON by hand, open a registry
// on it, change it and open further instances on the same path to see what reached the disk. The
// memory cases cover the type rules and failed writes, which need no file.
constexpr const char* kPersonalizar =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const char* kEjecutar = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class Archivo : public ::testing::Test {
  protected:
    void SetUp() override {
        carpeta =
            std::filesystem::temp_directory_path() /
            ("tirk-registro-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder name is the same in every run that has the same seed, so whatever an
        // interrupted run left there must go before the case starts.
        std::filesystem::remove_all(carpeta);
        // The `sub` folder is not created here; `escribir` makes it before it writes.
        archivo = carpeta / "sub" / "registro.json";
    }
    void TearDown() override { std::filesystem::remove_all(carpeta); }
    void escribir(const std::string& texto) {
        std::filesystem::create_directories(archivo.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // registry opens the file.
        std::ofstream(archivo) << texto;
    }
    std::filesystem::path carpeta;
    std::filesystem::path archivo;
};

TEST_F(Archivo, UnValorPuestoDeAntemanoSeLeeYLoEscritoSobreviveAlReinicio) {
    // JSON needs its backslashes escaped as well: four in the C++ literal are two in the file and
    // one in the key that is read, which then equals `kPersonalizar`.
    escribir(
        R"({"HKCU": {")" +
        std::string("Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Themes\\\\Personalize") +
        R"(": {"EnableTransparency": {"dword": 0}}}})");
    {
        RegistroArchivo r(archivo);
        EXPECT_EQ(r.leer_dword(Raiz::UsuarioActual, kPersonalizar, "EnableTransparency"), 0u);
        // Keys and names without case, as the system compares them.
        EXPECT_EQ(r.leer_dword(Raiz::UsuarioActual,
                               "software\\MICROSOFT\\windows\\currentversion\\themes\\personalize",
                               "enabletransparency"),
                  0u);
        // The roots are separate: a value under the user's root is not found under the machine's.
        EXPECT_FALSE(r.leer_dword(Raiz::Maquina, kPersonalizar, "EnableTransparency"));
        ASSERT_TRUE(r.poner(Raiz::UsuarioActual, kEjecutar, "Tirk",
                            ValorRegistro::de_texto("\"/opt/tirk/tirk\"")));
        ASSERT_TRUE(r.poner(Raiz::UsuarioActual, kEjecutar + std::string("\\Aprobado"), "Tirk",
                            ValorRegistro::de_bytes({0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    }
    RegistroArchivo otra_vez(archivo);
    EXPECT_EQ(otra_vez.leer_texto(Raiz::UsuarioActual, kEjecutar, "Tirk"), "\"/opt/tirk/tirk\"");
    // The text is 16 characters with its quotes; with the final NUL that makes 17 UTF-16 units of
    // 2 bytes, 34 in all.
    EXPECT_EQ(otra_vez.tamano_valor(Raiz::UsuarioActual, kEjecutar, "Tirk"),
              34u);  // UTF-16 with NUL
    EXPECT_EQ(
        otra_vez.leer_binario(Raiz::UsuarioActual, kEjecutar + std::string("\\Aprobado"), "Tirk")
            ->size(),
        12u);
    ASSERT_TRUE(otra_vez.borrar_valor(Raiz::UsuarioActual, kEjecutar, "Tirk"));
    // Deleting a value that is already gone is reported as a failure, not as success.
    EXPECT_FALSE(otra_vez.borrar_valor(Raiz::UsuarioActual, kEjecutar, "Tirk"));
    // A new instance reads the file while `otra_vez` is still open, so the deletion must already
    // have been written, not kept for the destructor.
    EXPECT_FALSE(RegistroArchivo(archivo).leer(Raiz::UsuarioActual, kEjecutar, "Tirk"));
}

TEST_F(Archivo, UnArchivoDanadoEsUnRegistroVacioQueSeReescribe) {
    // One bad part discards the whole file: cut-off text, a list at the top, an unknown root, a
    // negative dword and a repeated member all give an empty table. The next `poner` then writes a
    // file that reads back normally.
    for (const char* danado :
         {"{", "[]", R"({"HKXX": {}})", R"({"HKCU": {"a": {"b": {"dword": -1}}}})",
          R"({"HKCU": {"a": {"b": {"dword": 1, "dword": 2}}}})"}) {
        escribir(danado);
        RegistroArchivo r(archivo);
        EXPECT_TRUE(r.tabla().raices.empty()) << danado;
        ASSERT_TRUE(r.poner(Raiz::UsuarioActual, "a", "b", ValorRegistro::de_dword(1))) << danado;
        EXPECT_EQ(RegistroArchivo(archivo).leer_dword(Raiz::UsuarioActual, "a", "b"), 1u) << danado;
    }
}

TEST(Registro, LasLecturasSiguenLasReglasDeTipo) {
    RegistroMemoria r;
    ASSERT_TRUE(r.poner(Raiz::UsuarioActual, "k", "dword", ValorRegistro::de_dword(7)));
    ASSERT_TRUE(r.poner(Raiz::UsuarioActual, "k", "qword-corto", ValorRegistro::de_qword(9)));
    // 2^32 is one more than 32 bits can hold. `leer_numero` accepts a qword that fits, such as 9,
    // but must give nothing here rather than a truncated 0; `leer_dword` refuses qwords of either
    // size, and neither reader turns the text "1" into a number.
    ASSERT_TRUE(
        r.poner(Raiz::UsuarioActual, "k", "qword-largo", ValorRegistro::de_qword(1ull << 32)));
    ASSERT_TRUE(r.poner(Raiz::UsuarioActual, "k", "texto", ValorRegistro::de_texto("1")));
    struct Caso {
        const char* nombre;
        std::optional<std::uint32_t> dword;
        std::optional<std::uint32_t> numero;
    } casos[] = {
        {"dword", 7u, 7u},
        {"qword-corto", std::nullopt, 9u},
        {"qword-largo", std::nullopt, std::nullopt},
        {"texto", std::nullopt, std::nullopt},
        {"ausente", std::nullopt, std::nullopt},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(r.leer_dword(Raiz::UsuarioActual, "k", c.nombre), c.dword) << c.nombre;
        EXPECT_EQ(r.leer_numero(Raiz::UsuarioActual, "k", c.nombre), c.numero) << c.nombre;
    }
    // A missing key and a missing value in an existing key are different errors.
    EXPECT_EQ(r.leer(Raiz::UsuarioActual, "otra", "x").error(), FalloLectura::SinClave);
    EXPECT_EQ(r.leer(Raiz::UsuarioActual, "k", "x").error(), FalloLectura::SinValor);
    // The value is built by hand because `de_dword` could not carry 2^32; the write itself has to
    // reject a dword outside its range.
    EXPECT_FALSE(r.poner(Raiz::UsuarioActual, "k", "x",
                         ValorRegistro{TipoValor::Dword, "", 1ull << 32, {}}));
    // The path holds two backslashes in a row, hence an empty part between them, and is refused.
    EXPECT_FALSE(r.crear_o_abrir(Raiz::UsuarioActual, "a\\\\b"));
}

TEST(Registro, UnaEscrituraFallidaNoCambiaNadaYDiceLaClave) {
    RegistroMemoria r;
    ASSERT_TRUE(r.poner(Raiz::UsuarioActual, "k", "v", ValorRegistro::de_dword(1)));
    r.fallar_escrituras("Access is denied.");
    auto e = r.poner(Raiz::UsuarioActual, "k", "v", ValorRegistro::de_dword(2));
    ASSERT_FALSE(e);
    // The error starts with the key's path, so a log line tells which write failed. The old value,
    // 1, must still be there afterwards.
    EXPECT_EQ(e.error(), "k: Access is denied.");
    EXPECT_EQ(r.leer_dword(Raiz::UsuarioActual, "k", "v"), 1u);
}

}  // namespace
}  // namespace tirk::sistema
