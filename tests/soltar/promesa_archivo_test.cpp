/*
 * Exercises the path of a file dropped by the page, from the name and body it sends to the file on
 * disk. The tests of names, bodies and error codes run pure functions over tables of input and
 * expected output. The disk tests share a fixture that holds one folder and goes through the real
 * file system, so they can compare the folder's whole contents before and after a write. What they
 * protect is that a write ends either in one new file under a free name, or in an error that
 * leaves nothing of its own behind.
 */
#include "soltar/promesa_archivo.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/apoyo/carpeta_temporal.hpp"

namespace tirk::soltar {
namespace {

namespace fs = std::filesystem;
using prueba::CarpetaTemporal;

// The view's length sets the count, so no terminator is added and zero bytes inside the text would
// be kept.
std::vector<std::uint8_t> bytes(std::string_view texto) { return {texto.begin(), texto.end()}; }

armazon::Carga crudo(std::vector<std::uint8_t> cuerpo) {
    return armazon::CuerpoCrudo{std::move(cuerpo)};
}

// Values go in as bytes, not text, so a test can send what is not printable, such as 0x7f or a
// bare newline.
armazon::Cabeceras cabeceras(std::vector<std::pair<std::string, std::string>> lista) {
    armazon::Cabeceras c;
    for (auto& [n, v] : lista) c.poner(n, bytes(v));
    return c;
}

// A file that can't be opened reads as empty, so comparing with a non-empty text also proves that
// the file is there.
std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void crear(const fs::path& ruta, std::string_view texto) {
    // The unnamed stream is destroyed at the end of this statement, so the data is flushed and the
    // file closed before the caller goes on. An existing file is truncated.
    std::ofstream(ruta, std::ios::binary) << texto;
}

// The names in the folder, temporaries included.
std::set<std::string> contenido(const fs::path& carpeta) {
    // Directory order is unspecified; a sorted set lets tests compare whole folders with one
    // equality.
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(carpeta)) r.insert(e.path().filename().string());
    return r;
}

// Leading dots are dropped once, not repeatedly: " .. .oculto " loses its outer spaces, the two
// dots and the space after them, but keeps the dot of ".oculto". Separators and control characters
// become "-", and a name with nothing useful left becomes "archivo".
TEST(PromesaArchivo, NombreSeguro) {
    // With ".pdf" added this is 304 bytes. The stem is shortened to 251 so that the four bytes of
    // the extension still fit in 255.
    const std::string a300(300, 'a');
    // 300 bytes whose last dot starts a 20-byte tail, and a two-byte letter across byte 255.
    const std::string cola20 = std::string(279, 'b') + "." + std::string(19, 'c');
    // The two bytes of "ñ" are the 255th and 256th. Cutting at 255 would leave half a letter, so
    // the result stops at 254.
    const std::string con_ene = std::string(254, 'd') + "ñ" + std::string(50, 'e');
    // The last row guards the edges of the replaced ranges: U+2065 and U+206A lie on either side
    // of U+2066 to U+2069, and U+2010 follows U+200F. All three must come through unchanged.
    const std::pair<std::string, std::string> casos[] = {
        {"../../x", "-..-x"},
        {"/etc/passwd", "-etc-passwd"},
        {" .. .oculto ", ".oculto"},
        {"---", "archivo"},
        {".", "archivo"},
        {"", "archivo"},
        {"a\\b:c", "a-b-c"},
        {"tab\there", "tab-here"},
        {"del\x7f", "del-"},
        {"c1\u0085x", "c1-x"},
        {"\u00a0 nombre.txt\u3000", "nombre.txt"},
        {"¿qué*?<>|.pdf", "¿qué*?<>|.pdf"},
        {std::string(255, 'z'), std::string(255, 'z')},
        {a300 + ".pdf", std::string(251, 'a') + ".pdf"},
        {cola20, cola20.substr(0, 255)},
        {con_ene, std::string(254, 'd')},
        {"mal\xff.txt", "mal\uFFFD.txt"},
        // Direction and zero-width characters would let the name show a false extension.
        {"factura\u202Efdp.exe", "factura-fdp.exe"},
        {"a\u202Ab\u202Bc\u202Cd\u202De", "a-b-c-d-e"},
        {"\u2066x\u2067y\u2068z\u2069.txt", "-x-y-z-.txt"},
        {"a\u200Bb\u200Cc\u200Dd\u200Ee\u200F\uFEFF.png", "a-b-c-d-e--.png"},
        {"\u2065\u206A\u2010.txt", "\u2065\u206A\u2010.txt"},
    };
    for (const auto& [entrada, esperado] : casos) {
        EXPECT_EQ(nombre_de_archivo_seguro(entrada), esperado) << entrada;
    }
}

// The value is decoded like a form field before it is cleaned: "%2Fetc%2Fpasswd" first becomes
// "/etc/passwd" and then "-etc-passwd". Cleaning first would let the encoded separators through.
// An "&" ends the name, while "=" is part of it.
TEST(PromesaArchivo, NombreDeCabecera) {
    const std::pair<std::string, std::string> casos[] = {
        {"Informe%20final.pdf", "Informe final.pdf"},
        {"a+b.txt", "a b.txt"},
        {"uno&dos.txt", "uno"},
        {"%2Fetc%2Fpasswd", "-etc-passwd"},
        {"", "archivo"},
        {"%C3%B1.txt", "ñ.txt"},
        {"%FF.txt", "\uFFFD.txt"},
        {"a=b", "a=b"},
        {"tab\tx", "tab-x"},
    };
    for (const auto& [valor, esperado] : casos) {
        auto n = nombre_de_cabecera(cabeceras({{"X-Tirk-Nombre", valor}}));
        ASSERT_TRUE(n) << valor;
        EXPECT_EQ(*n, esperado) << valor;
    }
    // Raw bytes outside printable ASCII are refused, though a tab is accepted above. The letter
    // "ñ" has to arrive as "%C3%B1"; its two bare bytes give the same error as having no name.
    for (const std::string malo : {"a\x7f", "\xc3\xb1", "\n"}) {
        EXPECT_EQ(nombre_de_cabecera(cabeceras({{"x-tirk-nombre", malo}})).error(), kSinNombre);
    }
    EXPECT_EQ(nombre_de_cabecera(cabeceras({{"x-tirk-clave", "a.txt"}})).error(), kSinNombre);
}

// Both ends of the size range are checked: 0 bytes and kCuerpoMaximo + 1 fail with the same code,
// and exactly kCuerpoMaximo passes. A JSON payload is a fault of form, not of size.
TEST(PromesaArchivo, CuerpoCrudo) {
    EXPECT_EQ(cuerpo_crudo(armazon::Json::object()).error(), "forma_invalida");
    EXPECT_EQ(cuerpo_crudo(crudo({})).error(), kTamano);
    EXPECT_EQ(cuerpo_crudo(crudo(std::vector<std::uint8_t>(kCuerpoMaximo + 1))).error(), kTamano);
    auto justo = cuerpo_crudo(crudo(std::vector<std::uint8_t>(kCuerpoMaximo, 7)));
    ASSERT_TRUE(justo);
    EXPECT_EQ(justo->size(), kCuerpoMaximo);
    EXPECT_EQ(*cuerpo_crudo(crudo(bytes("abc"))), bytes("abc"));
}

TEST(PromesaArchivo, CodigosDeError) {
    using T = TipoErrorPromesa;
    const std::pair<ErrorPromesa, std::string_view> casos[] = {
        {{T::Forma, {}}, "promesa_forma"},
        {{T::Demasiados, {}}, "promesa_demasiados"},
        {{T::Grande, {}}, "promesa_grande"},
        {{T::Repetido, {}}, "promesa_repetido"},
        {{T::Tamano, {}}, "promesa_tamano"},
        {{T::Escritura, "sin_carpeta"}, "promesa_escritura:sin_carpeta"},
    };
    // The pair is copied because the table is const and the second function is given the error by
    // move. The call that only reads it has to come first.
    for (auto [error, codigo] : casos) {
        EXPECT_EQ(codigo_error_promesa(error), codigo);
        EXPECT_EQ(error_promesa_a_texto(std::move(error)), codigo);
    }
}

// Several numbers may share one name, as EPERM and EACCES do. A number without a name of its own,
// here ECHILD and 0, gives "uncategorized".
TEST(PromesaArchivo, TipoDeErrorDelSistema) {
    const std::pair<int, std::string_view> casos[] = {
        {ENOENT, "notfound"},
        {EPERM, "permissiondenied"},
        {EACCES, "permissiondenied"},
        {EEXIST, "alreadyexists"},
        {EAGAIN, "wouldblock"},
        {ENOTDIR, "notadirectory"},
        {EISDIR, "isadirectory"},
        {ENOTEMPTY, "directorynotempty"},
        {EROFS, "readonlyfilesystem"},
        {ELOOP, "filesystemloop"},
        {ENOSPC, "storagefull"},
        {EDQUOT, "quotaexceeded"},
        {EFBIG, "filetoolarge"},
        {EXDEV, "crossesdevices"},
        {ENAMETOOLONG, "invalidfilename"},
        {EINTR, "interrupted"},
        {ENOSYS, "unsupported"},
        {EOPNOTSUPP, "unsupported"},
        {ENOMEM, "outofmemory"},
        {EINPROGRESS, "inprogress"},
        {EMFILE, "toomanyopenfiles"},
        {ENFILE, "toomanyopenfiles"},
        {EIO, "inputoutputerror"},
        {ECONNREFUSED, "connectionrefused"},
        {ENETDOWN, "networkdown"},
        {EPIPE, "brokenpipe"},
        {ETXTBSY, "executablefilebusy"},
        {EDEADLK, "deadlock"},
        {EMLINK, "toomanylinks"},
        {E2BIG, "argumentlisttoolong"},
        {ESTALE, "stalenetworkfilehandle"},
        {EINVAL, "invalidinput"},
        {ETIMEDOUT, "timedout"},
        {ESPIPE, "notseekable"},
        {EBUSY, "resourcebusy"},
        {ECHILD, "uncategorized"},
        {0, "uncategorized"},
    };
    for (const auto& [numero, nombre] : casos) {
        EXPECT_EQ(tipo_de_error_de_sistema(numero), nombre) << numero;
    }
    // Real errors, as the system gives them.
    CarpetaTemporal c;
    crear(c / "archivo", "x");
    errno = 0;
    // A regular file used as a folder fails with ENOTDIR, and a folder opened for writing with
    // EISDIR. Neither depends on permissions, so the test gives the same result when run as root.
    EXPECT_LT(::open((c / "archivo" / "dentro").c_str(), O_RDONLY), 0);
    EXPECT_EQ(tipo_de_error_de_sistema(errno), "notadirectory");
    EXPECT_LT(::open(c.ruta().c_str(), O_WRONLY), 0);
    EXPECT_EQ(tipo_de_error_de_sistema(errno), "isadirectory");
}

// GoogleTest builds a new fixture object for each test, so no test sees the files of another.
class EscrituraUnica : public ::testing::Test {
  protected:
    // Without `esperado` the announced size is the true one; a test passes another number to
    // provoke a mismatch.
    std::expected<fs::path, ErrorPromesa> escribir(std::string_view nombre, std::string_view datos,
                                                   std::optional<std::uint64_t> esperado = {}) {
        const auto b = bytes(datos);
        return escribir_archivo_unico(carpeta.ruta(), nombre, b, esperado.value_or(b.size()));
    }
    CarpetaTemporal carpeta;
};

TEST_F(EscrituraUnica, EscribeYNumeraSinTemporales) {
    // These files decide the numbers below. With "foto.png" and "foto 2.png" taken, the next free
    // name is "foto 3.png". Only the last extension is split off, so "archivo.tar.gz" becomes
    // "archivo.tar 2.gz".
    crear(carpeta / "foto.png", "1");
    crear(carpeta / "foto 2.png", "2");
    crear(carpeta / "archivo.tar.gz", "t");
    crear(carpeta / "README", "r");
    const std::pair<std::string, std::string> casos[] = {
        {"foto.png", "foto 3.png"}, {"archivo.tar.gz", "archivo.tar 2.gz"}, {"README", "README 2"},
        {"nuevo.txt", "nuevo.txt"}, {"../../fuera.txt", "-..-fuera.txt"},   {".oculto", "oculto"},
    };
    for (const auto& [nombre, esperado] : casos) {
        auto r = escribir(nombre, "datos de " + nombre);
        // The streamed operands are evaluated only when the assertion fails, so error() is not
        // called on a result that holds a path.
        ASSERT_TRUE(r) << nombre << ": " << codigo_error_promesa(r.error());
        EXPECT_EQ(*r, carpeta / esperado);
        EXPECT_EQ(leer(*r), "datos de " + nombre);
    }
    for (const auto& n : contenido(carpeta.ruta())) EXPECT_FALSE(n.starts_with(".tirk-")) << n;
    // A trailing separator names the same folder.
    auto r = escribir_archivo_unico(carpeta.ruta() / "", "y.txt", bytes("y"), 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->parent_path(), carpeta.ruta());
}

// A write killed half-way leaves its temporary (up to the largest body) in the user's folder;
// the next write there removes those whose writer is gone and leaves a living one's.
TEST_F(EscrituraUnica, LosTemporalesDeProcesosMuertosSeRetiran) {
    const pid_t hijo = ::fork();
    // _exit ends the child without running the exit handlers and buffered output it inherited from
    // the test process.
    if (hijo == 0) ::_exit(0);
    ASSERT_GT(hijo, 0);
    int estado = 0;
    // Until it is waited for, a finished child stays as a zombie and its process number still
    // counts as existing. Reaping it is what makes the writer look gone.
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::string muerto = ".tirk-" + std::to_string(hijo) + "-" + uuid + ".tmp";
    // Each name breaks one condition for removal: the process lives, the number is absent, the
    // last part is no UUID, the owner is not a number, or the prefix differs. Loosening one of
    // these checks would delete a file that must stay.
    const std::set<std::string> quedan = {
        ".tirk-" + std::to_string(::getppid()) + "-" + uuid + ".tmp",  // a living writer
        ".tirk-" + uuid + ".tmp",                                      // no owner to tell
        ".tirk-" + std::to_string(hijo) + "-corto.tmp",
        ".tirk-nuevo-" + uuid + ".tmp",
        "otro-" + std::to_string(hijo) + "-" + uuid + ".tmp",
    };
    crear(carpeta / muerto, "medio");
    for (const auto& n : quedan) crear(carpeta / n, "medio");
    auto r = escribir("nuevo.txt", "datos");
    ASSERT_TRUE(r);
    auto esperado = quedan;
    esperado.insert("nuevo.txt");
    EXPECT_EQ(contenido(carpeta.ruta()), esperado);
}

TEST_F(EscrituraUnica, FallosQueNoTocanElDisco) {
    crear(carpeta / "un_archivo", "x");
    const auto antes = contenido(carpeta.ruta());
    // Three bytes announced as four are refused.
    EXPECT_EQ(escribir("a.txt", "abc", 4).error().tipo, TipoErrorPromesa::Tamano);
    // A missing folder and a regular file in its place give the same code.
    for (const auto& sin : {carpeta / "no_existe", carpeta / "un_archivo"}) {
        auto r = escribir_archivo_unico(sin, "a.txt", bytes("abc"), 3);
        ASSERT_FALSE(r);
        EXPECT_EQ(codigo_error_promesa(r.error()), "promesa_escritura:sin_carpeta");
    }
    EXPECT_EQ(contenido(carpeta.ruta()), antes);
}

TEST_F(EscrituraUnica, EnlacesPlantadosNiSeSiguenNiSeReemplazan) {
    CarpetaTemporal otra;
    crear(otra / "victima", "intacta");
    fs::create_symlink(otra / "victima", carpeta / "doc.txt");
    // A check that follows links would take this name for free, since its target is missing. The
    // link itself must count as taken, which is why the file ends up as "doc 3.txt".
    fs::create_symlink(otra / "no_existe", carpeta / "doc 2.txt");  // dangling
    auto r = escribir("doc.txt", "nuevo");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, carpeta / "doc 3.txt");
    EXPECT_EQ(leer(otra / "victima"), "intacta");
    EXPECT_FALSE(fs::exists(otra / "no_existe"));
    EXPECT_TRUE(fs::is_symlink(carpeta / "doc.txt"));
    EXPECT_TRUE(fs::is_symlink(carpeta / "doc 2.txt"));
}

TEST_F(EscrituraUnica, UnDestinoTomadoAntesDeMoverNoSeReemplaza) {
    const auto b = bytes("mio");
    // The callback receives the chosen destination before the move and creates a file there, as a
    // rival program could. The write then fails instead of replacing it or trying the next number.
    auto r = escribir_archivo_unico(carpeta.ruta(), "carrera.txt", b, b.size(),
                                    [](const fs::path& destino) { crear(destino, "del otro"); });
    ASSERT_FALSE(r);
    EXPECT_EQ(codigo_error_promesa(r.error()), "promesa_escritura:alreadyexists");
    EXPECT_EQ(leer(carpeta / "carrera.txt"), "del otro");
    // Only the rival's file is left, so the failed write has also removed its temporary.
    EXPECT_EQ(contenido(carpeta.ruta()), std::set<std::string>{"carrera.txt"});
}

TEST_F(EscrituraUnica, UnNombreDe255BytesTomadoAcabaEnAlreadyExists) {
    // 251 + 4 is exactly 255 bytes. Adding " 2" would need 257, so no numbered name fits and the
    // error reports the taken one.
    const std::string nombre = std::string(251, 'n') + ".txt";
    crear(carpeta / nombre, "ya");
    auto r = escribir(nombre, "otro");
    ASSERT_FALSE(r);
    EXPECT_EQ(codigo_error_promesa(r.error()), "promesa_escritura:alreadyexists");
    EXPECT_EQ(contenido(carpeta.ruta()), std::set<std::string>{nombre});
}

}  // namespace
}  // namespace tirk::soltar
