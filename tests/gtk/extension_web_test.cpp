// Where the page bridge's web process extension is put at start, and when it is put there again.

#include "plataforma/gtk/extension_web.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/gtk/temporal.hpp"

namespace tirk::gtk {
namespace {

namespace fs = std::filesystem;

std::string contenido(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Looks at the path itself, not through a link, and keeps the permission and special bits without
// the file type. A failed lookup gives 0, which cannot pass for 0700.
unsigned modo(const fs::path& ruta) {
    struct stat st {};
    return ::lstat(ruta.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

ino_t nodo(const fs::path& ruta) {
    struct stat st {};
    return ::lstat(ruta.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Starts like an ELF file but is no loadable module: the installer is only asked to copy and
// compare these nine bytes.
const std::vector<std::uint8_t> kModulo = {0x7F, 'E', 'L', 'F', 1, 2, 3, 4, 5};

TEST(ExtensionWeb, TheBuiltInModuleIsASharedObject) {
    const auto modulo = extension_incorporada();
    ASSERT_GT(modulo.size(), 4U);
    // The literal is split because a hex escape takes every hex digit after it: written in one
    // piece, the E would be read as part of the number. The size check above keeps begin() + 4
    // within the data.
    EXPECT_EQ(std::string(modulo.begin(), modulo.begin() + 4),
              "\x7F"
              "ELF");
}

TEST(ExtensionWeb, WrittenIntoAPrivateFolderNamedByItsContent) {
    const fs::path ejecucion = prueba::carpeta_temporal("tirk-extension");
    ASSERT_FALSE(ejecucion.empty());
    auto carpeta = instalar_extension(kModulo, ejecucion);
    ASSERT_TRUE(carpeta) << carpeta.error();
    EXPECT_EQ(carpeta->parent_path(), ejecucion);
    EXPECT_TRUE(carpeta->filename().string().starts_with("tirk-puente-"));
    EXPECT_EQ(modo(*carpeta), 0700U);
    EXPECT_EQ(contenido(*carpeta / kArchivoExtension), std::string(kModulo.begin(), kModulo.end()));

    // Another module (another executable's) gets a folder of its own beside it.
    std::vector<std::uint8_t> otro = kModulo;
    // The last byte goes from 5 to 6 at the same length, so only the content can tell the two
    // folder names apart.
    otro.back() = 6;
    auto segunda = instalar_extension(otro, ejecucion);
    ASSERT_TRUE(segunda) << segunda.error();
    EXPECT_NE(*segunda, *carpeta);
    EXPECT_EQ(contenido(*carpeta / kArchivoExtension), std::string(kModulo.begin(), kModulo.end()));
    fs::remove_all(ejecucion);
}

TEST(ExtensionWeb, AnIntactCopyIsReusedAndADamagedOneWrittenAgain) {
    const fs::path ejecucion = prueba::carpeta_temporal("tirk-extension");
    ASSERT_FALSE(ejecucion.empty());
    auto carpeta = instalar_extension(kModulo, ejecucion);
    ASSERT_TRUE(carpeta) << carpeta.error();
    const fs::path archivo = *carpeta / kArchivoExtension;
    // A copy put in place as a new file would have another inode, which comparing contents could
    // not reveal.
    const auto primero = nodo(archivo);

    auto otra_vez = instalar_extension(kModulo, ejecucion);
    ASSERT_TRUE(otra_vez) << otra_vez.error();
    EXPECT_EQ(nodo(archivo), primero) << "an intact copy is not written again";

    struct Dano {
        const char* que;
        std::string bytes;
    };
    // The second case keeps all nine bytes and changes only the last, so a check of the size alone
    // would miss it.
    const Dano danos[] = {
        {"cut short", std::string(kModulo.begin(), kModulo.end() - 1)},
        {"same size, other bytes", std::string(kModulo.begin(), kModulo.end() - 1) + "X"},
        {"empty", ""},
    };
    // The inner braces close the stream, and so flush it, before the installer reads the file.
    // Each round damages the copy that the round before it restored.
    for (const auto& d : danos) {
        { std::ofstream(archivo, std::ios::binary | std::ios::trunc) << d.bytes; }
        auto arreglada = instalar_extension(kModulo, ejecucion);
        ASSERT_TRUE(arreglada) << d.que << ": " << arreglada.error();
        EXPECT_EQ(contenido(archivo), std::string(kModulo.begin(), kModulo.end())) << d.que;
    }

    // A folder someone opened is closed again.
    ASSERT_EQ(::chmod(carpeta->c_str(), 0755), 0);
    // The module inside is intact by now, so the mode has to be put right even when nothing needs
    // writing.
    ASSERT_TRUE(instalar_extension(kModulo, ejecucion));
    EXPECT_EQ(modo(*carpeta), 0700U);
    fs::remove_all(ejecucion);
}

TEST(ExtensionWeb, ALinkOrAFileInTheFolderPlaceIsNeverUsed) {
    const fs::path ejecucion = prueba::carpeta_temporal("tirk-extension");
    ASSERT_FALSE(ejecucion.empty());
    auto carpeta = instalar_extension(kModulo, ejecucion);
    ASSERT_TRUE(carpeta) << carpeta.error();
    const fs::path ajena = prueba::carpeta_temporal("tirk-ajena");
    ASSERT_FALSE(ajena.empty());

    // The folder's name depends on the content, so a first install reveals where the next one will
    // look, and the link is put exactly there.
    fs::remove_all(*carpeta);
    fs::create_directory_symlink(ajena, *carpeta);
    EXPECT_FALSE(instalar_extension(kModulo, ejecucion));
    // The refusal must also come before anything is written through the link into the other
    // folder.
    EXPECT_FALSE(fs::exists(ajena / kArchivoExtension));

    // Removes the link and not the folder it points to, which frees the name for a plain file.
    fs::remove(*carpeta);
    { std::ofstream(*carpeta) << "x"; }
    EXPECT_FALSE(instalar_extension(kModulo, ejecucion));

    fs::remove_all(ejecucion);
    fs::remove_all(ajena);
}

}  // namespace
}  // namespace tirk::gtk
