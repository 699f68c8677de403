// The packing tool on folders that the real pages never show: a link out of the folder
// and a script with Windows line ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test a folder named after the process and the test, so tests running in parallel do
// not share files. SetUp clears it first, in case an earlier run with the same process number left
// something behind.
class Empaquetar : public ::testing::Test {
  protected:
    void SetUp() override {
        raiz_ = fs::temp_directory_path() /
                ("tirk-empaquetar-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(raiz_);
        fs::create_directories(raiz_ / "arranque" / "carga");
    }
    void TearDown() override { fs::remove_all(raiz_); }

    void escribir(const fs::path& ruta, const std::string& bytes) {
        // Binary mode keeps "\r\n" exactly as given. The temporary stream closes at the end of the
        // statement, so the bytes are written before the tool runs.
        std::ofstream(ruta, std::ios::binary) << bytes;
    }

    // Runs the tool over raiz_/arranque; the exit status and the generated source.
    std::pair<int, std::string> empaquetar() {
        const fs::path salida = raiz_ / "salida.cpp";
        const std::string orden = std::string("'") + TIRK_EMPAQUETAR + "' --origen '" +
                                  (raiz_ / "arranque").string() + "' --salida '" + salida.string() +
                                  "' 2>/dev/null";
        // This is the system's wait status, not the plain exit code, so the tests only compare it
        // with 0.
        const int estado = std::system(orden.c_str());
        std::ifstream f(salida, std::ios::binary);
        return {estado, {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()}};
    }

    fs::path raiz_;
};

TEST_F(Empaquetar, UnEnlaceNoMeteNadaDeFueraDeLaCarpeta) {
    escribir(raiz_ / "arranque" / "index.html", "<html></html>");
    escribir(raiz_ / "secreto.txt", "fuera");
    fs::create_symlink(raiz_ / "secreto.txt", raiz_ / "arranque" / "enlace.txt");
    // The link points to a parent of the packed folder, so a walk that followed it would come
    // round to itself again.
    fs::create_directory_symlink(raiz_, raiz_ / "arranque" / "carga" / "arriba");
    const auto [estado, fuente] = empaquetar();
    ASSERT_EQ(estado, 0);
    EXPECT_NE(fuente.find("\"/index.html\""), std::string::npos);
    EXPECT_EQ(fuente.find("enlace"), std::string::npos);
    EXPECT_EQ(fuente.find("arriba"), std::string::npos);
}

TEST_F(Empaquetar, UnScriptConFinalesCRLFParaLaConstruccion) {
    escribir(raiz_ / "arranque" / "index.html", "<html>\r\n</html>\r\n");  // pages may
    escribir(raiz_ / "arranque" / "carga" / "a.js", "uno();\ndos();\n");
    // Passing here first shows that the later refusal comes from b.mjs alone and not from the
    // page's own line ends.
    EXPECT_EQ(empaquetar().first, 0);
    escribir(raiz_ / "arranque" / "carga" / "b.mjs", "uno();\r\ndos();\r\n");
    EXPECT_NE(empaquetar().first, 0);
}

}  // namespace
