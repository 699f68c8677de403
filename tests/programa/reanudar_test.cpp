/*
 * Checks how a start picks its window state: the saved `reanudar.json`, the crash-restart marker
 * and the command-line flag of a toast go in, a `ModoArranque` and exact log lines come out. The
 * two file readers take the clock as an argument, so fixed instants drive the edge cases. Reading
 * the resume file also deletes it, while the marker stays on disk. The matrix test chains resume
 * file, marker and decision in that order, because its expected log lines follow it. Cases that
 * compare the log clear it first, since they look at the whole capture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comun/log.hpp"
#include "nucleo/ajustes.hpp"
#include "programa/modo_arranque.hpp"
#include "tests/nucleo/comun_prueba.hpp"

namespace tirk {
namespace {

constexpr std::uint64_t kAhora = 1'700'000'000'000;  // Unix ms
// The marker counts in seconds and the resume file in milliseconds, so the same instant is
// 1'700'000'000 here. Mixing up the two constants would put every limit below off by a factor of
// 1000.
constexpr std::uint64_t kAhoraS = kAhora / 1000;

// GoogleTest builds a new fixture for each test, so each has its own folder and log capture. Cases
// inside one test share both, which is why the loops clear the log and rely on the resume file
// being gone.
class ReanudarPrueba : public ::testing::Test {
  protected:
    // `registros_` is null until this runs, and `lineas()` dereferences it without a check.
    void SetUp() override { registros_ = log::capturar_para_prueba(); }
    void TearDown() override { log::restablecer_para_prueba(); }

    [[nodiscard]] std::vector<std::string> lineas() const {
        return prueba::lineas_registro(*registros_);
    }

    [[nodiscard]] std::filesystem::path archivo() const { return carpeta_ / kArchivoReanudar; }

    prueba::Carpeta carpeta_;
    std::shared_ptr<log::RegistradorMemoria> registros_;
};

// `ruta` goes in as raw JSON, so a caller passes the quotes itself (`"/t/x"` with them, or
// `null`). That also lets a case plant a wrong type such as `5`. The doubled braces are fmt
// escapes for single ones.
std::string registro(std::string_view ruta, bool visible, bool foco, std::uint64_t hasta) {
    return fmt::format(R"({{"ruta":{},"visible":{},"foco":{},"hasta":{},"app_previa":null}})", ruta,
                       visible, foco, hasta);
}

// "Damaged" covers text that was read but does not parse into a record. A record that parses but
// falls outside the time window gives `kCaducado` instead, at INFO rather than WARN.
const std::string kDanado =
    "WARN tirk_lib::reanudar reanudar: reanudar.json dañado, arranque normal";
const std::string kCaducado = "INFO tirk_lib::reanudar reanudar: caducado, arranque normal";

// What the table pins: `visible`, `foco` and `hasta` are required, `ruta` and `app_previa` are
// optional, and unknown keys are ignored but repeated ones are not. An array of four or five
// values is read by position. A well-formed route that is refused becomes no route and the record
// still counts, while a route of the wrong type damages it. A hidden window loses its focus on
// reading.
TEST_F(ReanudarPrueba, RegistrosLeidos) {
    struct Caso {
        const char* que;
        std::string contenido;
        std::optional<Reanudar> esperado;
        // Compared as a whole, so an empty list asserts that nothing was logged.
        std::vector<std::string> lineas;
    };
    // Ten minutes ahead, inside the accepted window. That window is `ahora < hasta <= ahora +
    // 660'000`: equal to now is expired, 660'000 ms ahead is accepted and 660'001 is not. The
    // largest 64-bit value still parses, so it comes out as expired, whereas -1 and 1.5 come out
    // as damaged.
    const std::uint64_t h = kAhora + 600'000;
    // `app_previa` has to fit a signed 32-bit integer: -2147483648 is accepted and 2147483648, one
    // past the maximum, damages the record. Bytes that are not UTF-8 fail earlier, as a read error
    // carrying the system's text, so that case expects another message than `kDanado`.
    const Caso casos[] = {
        {"registro corriente",
         registro(R"("/t/acme/c/x")", true, true, h),
         Reanudar{"/t/acme/c/x", true, true, h},
         {}},
        {"oculta pide foco",
         registro("null", false, true, h),
         Reanudar{std::nullopt, false, false, h},
         {}},
        {"ruta rechazada",
         registro(R"("/t/a/../b")", false, false, h),
         Reanudar{std::nullopt, false, false, h},
         {}},
        {"ruta fuera de la app",
         registro(R"("https://x.y/t/")", true, false, h),
         Reanudar{std::nullopt, true, false, h},
         {}},
        {"sin ruta ni app_previa",
         R"({"hasta":)" + std::to_string(h) + R"(,"foco":true,"visible":true})",
         Reanudar{std::nullopt, true, true, h},
         {}},
        {"clave desconocida",
         R"({"x":[1],"visible":true,"foco":false,"hasta":)" + std::to_string(h) + "}",
         Reanudar{std::nullopt, true, false, h},
         {}},
        {"app_previa entera",
         R"({"visible":true,"foco":true,"hasta":)" + std::to_string(h) +
             R"(,"app_previa":-2147483648})",
         Reanudar{std::nullopt, true, true, h},
         {}},
        {"arreglo de cuatro",
         R"(["/t/x", true, false, )" + std::to_string(h) + "]",
         Reanudar{"/t/x", true, false, h},
         {}},
        {"arreglo de cinco",
         R"([null, true, true, )" + std::to_string(h) + ", 7]",
         Reanudar{std::nullopt, true, true, h},
         {}},
        {"hasta igual a ahora", registro("null", true, true, kAhora), std::nullopt, {kCaducado}},
        {"hasta justo dentro",
         registro("null", true, true, kAhora + 660'000),
         Reanudar{std::nullopt, true, true, kAhora + 660'000},
         {}},
        {"hasta demasiado lejos",
         registro("null", true, true, kAhora + 660'001),
         std::nullopt,
         {kCaducado}},
        {"hasta pasado", registro("null", true, true, kAhora - 1), std::nullopt, {kCaducado}},
        {"hasta enorme",
         registro("null", true, true, 18446744073709551615ULL),
         std::nullopt,
         {kCaducado}},
        {"texto vacio", "", std::nullopt, {kDanado}},
        {"sin hasta", R"({"visible":true,"foco":true})", std::nullopt, {kDanado}},
        {"sin foco",
         R"({"visible":true,"hasta":)" + std::to_string(h) + "}",
         std::nullopt,
         {kDanado}},
        {"arreglo de tres", R"([null, true, true])", std::nullopt, {kDanado}},
        {"arreglo de seis", R"([null, true, true, 1, null, 1])", std::nullopt, {kDanado}},
        {"campo repetido",
         R"({"visible":true,"visible":true,"foco":true,"hasta":)" + std::to_string(h) + "}",
         std::nullopt,
         {kDanado}},
        {"app_previa fuera de rango",
         R"({"visible":true,"foco":true,"hasta":)" + std::to_string(h) +
             R"(,"app_previa":2147483648})",
         std::nullopt,
         {kDanado}},
        {"algo tras el valor", registro("null", true, true, h) + "x", std::nullopt, {kDanado}},
        {"hasta negativo", R"({"visible":true,"foco":true,"hasta":-1})", std::nullopt, {kDanado}},
        {"hasta fraccionario",
         R"({"visible":true,"foco":true,"hasta":1.5})",
         std::nullopt,
         {kDanado}},
        {"ruta numerica", registro("5", true, true, h), std::nullopt, {kDanado}},
        {"visible nulo",
         R"({"visible":null,"foco":true,"hasta":)" + std::to_string(h) + "}",
         std::nullopt,
         {kDanado}},
        {"marca de orden de bytes",
         "\xEF\xBB\xBF" + registro("null", true, true, h),
         std::nullopt,
         {kDanado}},
        {"no es utf-8",
         "{\"ruta\":\"/t/\xff\"}",
         std::nullopt,
         {"WARN tirk_lib::reanudar reanudar: no se pudo leer reanudar.json: Invalid or "
          "incomplete multibyte or wide character"}},
    };
    for (const auto& caso : casos) {
        registros_->limpiar();
        prueba::escribir(archivo(), caso.contenido);
        // The file has to be written before this call in every case, as the call removes it; the
        // check on `exists` below covers accepted and refused contents alike.
        EXPECT_EQ(leer_reanudar(carpeta_.ruta(), kAhora), caso.esperado) << caso.que;
        EXPECT_EQ(lineas(), caso.lineas) << caso.que;
        // Consumed by this start whatever it held.
        EXPECT_FALSE(std::filesystem::exists(archivo())) << caso.que;
    }
}

// A missing file or folder is the normal start and stays silent. A file that is there but can't be
// read gives one warning, and the start goes on without a record.
TEST_F(ReanudarPrueba, SinArchivoOIlegible) {
    EXPECT_EQ(leer_reanudar(carpeta_.ruta(), kAhora), std::nullopt);
    EXPECT_EQ(leer_reanudar(carpeta_ / "no-existe", kAhora), std::nullopt);
    EXPECT_TRUE(lineas().empty());

    // Above 1 MiB: unreadable, and deleted all the same.
    prueba::escribir(archivo(), registro(R"(")" + std::string(1024 * 1024, 'a') + R"(")", true,
                                         true, kAhora + 1));
    EXPECT_EQ(leer_reanudar(carpeta_.ruta(), kAhora), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(archivo()));
    // Stops the test here if the count is off, because the next check indexes the first line. Only
    // the prefix is compared, leaving the reason after the colon open.
    ASSERT_EQ(lineas().size(), 1U);
    EXPECT_TRUE(lineas()[0].starts_with(
        "WARN tirk_lib::reanudar reanudar: no se pudo leer reanudar.json: "));

    // A folder under that name is unreadable too, and stays.
    registros_->limpiar();
    // Works because the oversized file was deleted just above; with it still there, the folder
    // could not take its name.
    std::filesystem::create_directory(archivo());
    EXPECT_EQ(leer_reanudar(carpeta_.ruta(), kAhora), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(archivo()));
    EXPECT_EQ(lineas().size(), 1U);
}

// The marker holds Unix seconds as text and counts as recent from 0 to 600 seconds of age, both
// included: 600 passes, 601 does not, and one second in the future does not either. Surrounding
// whitespace, leading zeros and a single `+` are accepted. A minus sign, a space between digits, a
// suffix or a number too large for 64 bits make it not recent, without any log line.
TEST_F(ReanudarPrueba, MarcaDeReinicio) {
    struct Caso {
        std::string contenido;
        bool reciente;
    };
    const auto t = [](std::uint64_t s) { return std::to_string(s); };
    const Caso casos[] = {
        {t(kAhoraS), true},
        {t(kAhoraS - 600), true},
        {t(kAhoraS - 601), false},
        {t(kAhoraS + 1), false},
        {"+" + t(kAhoraS - 10), true},
        {" \t" + t(kAhoraS) + "\r\n", true},
        {"0" + t(kAhoraS), true},
        {"++" + t(kAhoraS), false},
        {"-" + t(kAhoraS), false},
        {"+", false},
        {"-", false},
        {"", false},
        {"  ", false},
        {t(kAhoraS) + "s", false},
        {t(kAhoraS).insert(3, " "), false},
        {"0x10", false},
        {"abc", false},
        {"99999999999999999999", false},
        {"\xff" + t(kAhoraS), false},
    };
    const auto marca = carpeta_ / kArchivoReinicioPorFallo;
    const std::string kLinea =
        "INFO tirk_lib::recuperar ventana: la app viene de reiniciarse por un fallo; otro fallo "
        "no la reinicia de nuevo";
    for (const auto& caso : casos) {
        registros_->limpiar();
        prueba::escribir(marca, caso.contenido);
        // An unusable marker and an old one give the same answer, `false`, so the contents are
        // printed to tell the cases apart.
        EXPECT_EQ(revisar_reinicio_por_fallo_en(marca, kAhoraS), caso.reciente) << caso.contenido;
        EXPECT_EQ(lineas(), caso.reciente ? std::vector{kLinea} : std::vector<std::string>{})
            << caso.contenido;
        // The marker only ages; nobody here removes it.
        EXPECT_EQ(prueba::leer(marca), caso.contenido);
    }
    // The last case of the loop may have left lines behind, and the check below wants none. No
    // path at all and a path without a file are both silent.
    registros_->limpiar();
    EXPECT_FALSE(revisar_reinicio_por_fallo_en(std::nullopt, kAhoraS));
    EXPECT_FALSE(revisar_reinicio_por_fallo_en(carpeta_ / "no-existe", kAhoraS));
    EXPECT_TRUE(lineas().empty());
}

// Every start: the resume file as found × the toast flag × the restart marker as found.
TEST_F(ReanudarPrueba, MatrizDeArranque) {
    enum class Registro { ninguno, valido, caducado, danado };
    struct Esperado {
        ModoArranque modo;
        std::vector<std::string> lineas;
    };
    const std::string kRuta = "/t/acme/c/0f8fad5b-d9cb-469f-a165-70867728950e";
    const auto contenido = [&](Registro r) -> std::optional<std::string> {
        switch (r) {
            case Registro::ninguno:
                return std::nullopt;
            case Registro::valido:
                // Saved as hidden but asking for focus, so the expected mode further down (`false,
                // false`) also shows that focus is dropped on the way.
                return registro("\"" + kRuta + "\"", false, true, kAhora + 600'000);
            case Registro::caducado:
                return registro("\"" + kRuta + "\"", false, true, kAhora - 1);
            case Registro::danado:
                // Valid JSON, but damaged as a record because `foco` and `hasta` are missing.
                return std::string(R"({"visible":false})");
        }
        return std::nullopt;
    };
    // Builds the expected result apart from the code under test. Lines are pushed in the order the
    // calls write them: the resume reader, the marker check, then the decision. The marker only
    // adds its line and never changes the mode.
    const auto esperado = [&](Registro r, bool aviso, bool reciente) {
        Esperado e;
        if (r == Registro::caducado) e.lineas.push_back(kCaducado);
        if (r == Registro::danado) e.lineas.push_back(kDanado);
        if (reciente) {
            e.lineas.push_back(
                "INFO tirk_lib::recuperar ventana: la app viene de reiniciarse por un fallo; "
                "otro fallo no la reinicia de nuevo");
        }
        // A valid record wins over the toast flag. Expired and damaged ones fall through to the
        // other branches, just as if no file had been found.
        if (r == Registro::valido) {
            e.modo = {kRuta, false, false};
            e.lineas.push_back("INFO tirk_lib reinicio discreto: vuelve oculta y sin el foco");
        } else if (aviso) {
            e.modo = {std::nullopt, false, false};
            e.lineas.push_back("INFO tirk_lib arranque por un aviso: oculta y sin el foco");
        } else {
            e.modo = {std::nullopt, true, true};
        }
        // Written on every start and based on the flag alone, so a start that resumes a record
        // still says whether a toast asked for it.
        e.lineas.push_back(aviso ? "INFO tirk_lib arranque: lo pidió un aviso"
                                 : "INFO tirk_lib arranque: normal");
        return e;
    };
    const auto marca = carpeta_ / kArchivoReinicioPorFallo;
    for (auto r : {Registro::ninguno, Registro::valido, Registro::caducado, Registro::danado}) {
        for (bool aviso : {false, true}) {
            for (bool reciente : {false, true}) {
                const std::string que = fmt::format("registro {} aviso {} marca {}",
                                                    static_cast<int>(r), aviso, reciente);
                registros_->limpiar();
                // For `ninguno` nothing is written, and the file of the previous round is already
                // gone because reading consumed it.
                if (auto c = contenido(r)) prueba::escribir(archivo(), *c);
                // Overwritten each round, as nothing deletes it. 600 seconds is the oldest age
                // that is still recent and 601 the first that isn't.
                prueba::escribir(marca, std::to_string(kAhoraS - (reciente ? 600 : 601)));
                const std::vector<std::string> argumentos =
                    aviso ? std::vector<std::string>{"tirk", "-ToastActivated"}
                          : std::vector<std::string>{"tirk"};

                // These three calls keep the order that `esperado` assumes; swapping the first two
                // would swap their log lines.
                const auto reanudar = leer_reanudar(carpeta_.ruta(), kAhora);
                const bool reiniciada = revisar_reinicio_por_fallo_en(marca, kAhoraS);
                const auto modo =
                    decidir_arranque(std::nullopt, reanudar, lanzado_por_aviso(argumentos));

                const auto e = esperado(r, aviso, reciente);
                EXPECT_EQ(reiniciada, reciente) << que;
                EXPECT_EQ(modo, e.modo) << que;
                EXPECT_EQ(lineas(), e.lineas) << que;
                EXPECT_FALSE(std::filesystem::exists(archivo())) << que;
            }
        }
    }
}

// The route comes from the link if there is one, else from the record. Visibility and focus come
// from the record if there is one, else from the flag: a toast start is hidden, any other is shown
// with focus. So a link together with a toast keeps its route but stays hidden.
TEST_F(ReanudarPrueba, DecidirArranque) {
    struct Caso {
        const char* que;
        std::optional<std::string> enlace;
        std::optional<Reanudar> reanudar;
        bool aviso;
        ModoArranque modo;
        std::vector<std::string> lineas;
    };
    // `hasta` is 1 in these records, long past, and they are still applied: expiry is judged when
    // the file is read, not when the start is decided.
    const Reanudar con_ruta{"/t/r", true, true, 1};
    const Reanudar sin_ruta{std::nullopt, true, false, 1};
    const Caso casos[] = {
        {"normal",
         std::nullopt,
         std::nullopt,
         false,
         {std::nullopt, true, true},
         {"arranque: normal"}},
        {"enlace", "/t/e", std::nullopt, false, {"/t/e", true, true}, {"arranque: normal"}},
        {"por aviso",
         std::nullopt,
         std::nullopt,
         true,
         {std::nullopt, false, false},
         {"arranque por un aviso: oculta y sin el foco", "arranque: lo pidió un aviso"}},
        {"por aviso con enlace",
         "/t/e",
         std::nullopt,
         true,
         {"/t/e", false, false},
         {"arranque por un aviso: oculta y sin el foco", "arranque: lo pidió un aviso"}},
        {"reanudar",
         std::nullopt,
         con_ruta,
         false,
         {"/t/r", true, true},
         {"reinicio discreto: vuelve a la vista y con el foco", "arranque: normal"}},
        {"el enlace gana a la ruta guardada",
         "/t/e",
         con_ruta,
         false,
         {"/t/e", true, true},
         {"reinicio discreto: vuelve a la vista y con el foco", "arranque: normal"}},
        {"reanudar sin ruta ni enlace",
         std::nullopt,
         sin_ruta,
         false,
         {std::nullopt, true, false},
         {"reinicio discreto: vuelve a la vista y sin el foco", "arranque: normal"}},
        {"reanudar con aviso",
         std::nullopt,
         sin_ruta,
         true,
         {std::nullopt, true, false},
         {"reinicio discreto: vuelve a la vista y sin el foco", "arranque: lo pidió un aviso"}},
        {"foco sin vista nunca",
         std::nullopt,
         Reanudar{std::nullopt, false, true, 1},
         false,
         {std::nullopt, false, false},
         {"reinicio discreto: vuelve oculta y sin el foco", "arranque: normal"}},
    };
    for (const auto& caso : casos) {
        registros_->limpiar();
        EXPECT_EQ(decidir_arranque(caso.enlace, caso.reanudar, caso.aviso), caso.modo) << caso.que;
        std::vector<std::string> esperadas;
        // The table leaves out the level and target that all these lines share, so they are added
        // here.
        for (const auto& l : caso.lineas) esperadas.push_back("INFO tirk_lib " + l);
        EXPECT_EQ(lineas(), esperadas) << caso.que;
    }
}

// The flag must match in full, with exactly one dash, ignoring case. An accented last letter
// (`\xc3\xa9`) is not taken for a plain `e`.
TEST(BanderaDeAviso, SinDistinguirMayusculas) {
    struct Caso {
        std::string argumento;
        bool es;
    };
    const Caso casos[] = {
        {"-ToastActivated", true},        {"-toastactivated", true},
        {"-TOASTACTIVATED", true},        {"-tOaStAcTiVaTeD", true},
        {"-ToastActivatedX", false},      {"ToastActivated", false},
        {"/ToastActivated", false},       {"--ToastActivated", false},
        {"-ToastActivate", false},        {"", false},
        {"-ToastActivat\xc3\xa9", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(es_bandera_toastactivated(c.argumento), c.es) << c.argumento;

    using V = std::vector<std::string>;
    // An empty list must be handled too, since the search skips the first entry.
    EXPECT_FALSE(lanzado_por_aviso(V{}));
    EXPECT_FALSE(lanzado_por_aviso(V{"tirk"}));
    // The program path itself never counts.
    EXPECT_FALSE(lanzado_por_aviso(V{"-ToastActivated"}));
    // The flag is found in any later position, here the fourth, and an argument that is not valid
    // UTF-8 before it does not end the search. A value attached with `=1` does not count.
    EXPECT_TRUE(lanzado_por_aviso(V{"tirk", "tirk://x", "\xff\xfe", "-TOASTACTIVATED"}));
    EXPECT_FALSE(lanzado_por_aviso(V{"tirk", "-ToastActivated=1", "\xff"}));
    // This test program was not started by a toast.
    EXPECT_FALSE(lanzado_por_aviso());
}

}  // namespace
}  // namespace tirk
