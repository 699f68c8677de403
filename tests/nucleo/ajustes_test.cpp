/*
 * Exercises reading, analysing, writing and saving the settings file inside a temporary folder,
 * with log lines caught in memory and the clock frozen. Many tests write raw JSON, call
 * leer_ajustes_en and compare the result with an expected Ajustes, the log and the names left in
 * the folder. Saving goes through guardar_ajustes_en, whose optional EstadoAjustes lets a late,
 * older copy be skipped; copies are ordered by their cambio number, which marcar_cambio raises
 * under the state's lock. The last test kills a forked child at its rename to check that the
 * previous file survives.
 */
#include "nucleo/ajustes.hpp"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "tests/nucleo/comun_prueba.hpp"

namespace tirk {
namespace {

// Compared byte for byte with texto_ajustes, so key order, the two-space indent, 336.0 rather than
// 336 and the lack of a final newline all count. Unset pairs are written as null, and intensidad
// has no key because saving leaves it out.
constexpr std::string_view kPorDefecto = R"({
  "vidrio": true,
  "ventana": null,
  "lugar": null,
  "zoom": 1.0,
  "ventana_sala": null,
  "acceso_rapido": {
    "tope_barra": 5,
    "atajo": "Control+Alt+Z",
    "propuesta_descartada": false,
    "pista_bandeja_vista": false,
    "tamano_panel": null,
    "tope_elegido": false
  },
  "barra_ancho": 336.0,
  "barra_plegada": false
})";

// The logger and the clock are replaced through free functions, not per object, so TearDown has to
// undo both or the next test would inherit the frozen time and the captured log.
class AjustesPrueba : public ::testing::Test {
  protected:
    void SetUp() override {
        registros_ = log::capturar_para_prueba();
        fijar_reloj(reloj_);
    }
    void TearDown() override {
        fijar_reloj(nullptr);
        log::restablecer_para_prueba();
    }

    // Names in the folder other than the settings file itself.
    [[nodiscard]] std::vector<std::string> apartados() const {
        std::vector<std::string> nombres;
        for (const auto& e : std::filesystem::directory_iterator(carpeta_.ruta()))
            if (e.path().filename() != kArchivoAjustes) nombres.push_back(e.path().filename());
        std::ranges::sort(nombres);
        return nombres;
    }

    [[nodiscard]] std::vector<std::string> avisos() const {
        return prueba::lineas_registro(*registros_);
    }

    prueba::Carpeta carpeta_;
    std::shared_ptr<log::RegistradorMemoria> registros_;
    // 2023-11-14 22:13:20 UTC.
    std::shared_ptr<RelojManual> reloj_ = std::make_shared<RelojManual>(1'700'000'000'000);
};

// Follows from the frozen clock: 1'700'000'000'000 ms is 2023-11-14 22:13:20 UTC, hence
// 20231114-221320. Moving reloj_ means changing this name too.
constexpr std::string_view kApartado = "ajustes.ilegible-20231114-221320.json";

Ajustes con(const std::function<void(Ajustes&)>& cambiar) {
    Ajustes a;
    cambiar(a);
    return a;
}

// Every text here is accepted, so each case demands an empty log as well as the right value. Keys
// missing from the file keep their defaults and unknown ones are ignored.
TEST_F(AjustesPrueba, ArchivosLeidos) {
    struct Caso {
        const char* que;
        std::string texto;
        Ajustes esperado;
    };
    const auto par = [](double a, double b) { return std::optional<Par>(Par{a, b}); };
    // Bar widths are rounded to whole numbers and held between 260 and 480: 100 gives 260, 500.4
    // gives 480, 300.5 gives 301 and 300.49 gives 300.
    const Caso casos[] = {
        {"ventana en enteros", R"({"ventana": [900, 600]})",
         con([&](Ajustes& a) { a.ventana = par(900.0, 600.0); })},
        {"todos los campos",
         R"({"vidrio": false, "intensidad": 40, "ventana": [1.5, 2.5], "lugar": [-10, 20],
             "zoom": 1.25, "ventana_sala": [640, 480], "barra_ancho": 400,
             "barra_plegada": true,
             "acceso_rapido": {"tope_barra": 7, "atajo": "Alt+Q", "propuesta_descartada": true,
                               "pista_bandeja_vista": true, "tamano_panel": [300, 500],
                               "tope_elegido": true}})",
         con([&](Ajustes& a) {
             a.vidrio = false;
             a.intensidad = 40;
             a.ventana = par(1.5, 2.5);
             a.lugar = par(-10, 20);
             a.zoom = 1.25;
             a.ventana_sala = par(640, 480);
             a.barra_ancho = 400;
             a.barra_plegada = true;
             a.acceso_rapido = {7, "Alt+Q", true, true, par(300, 500), true};
         })},
        {"barra estrecha", R"({"barra_ancho": 100})",
         con([](Ajustes& a) { a.barra_ancho = 260.0; })},
        {"barra ancha", R"({"barra_ancho": 500.4})",
         con([](Ajustes& a) { a.barra_ancho = 480.0; })},
        {"barra a medias", R"({"barra_ancho": 300.5})",
         con([](Ajustes& a) { a.barra_ancho = 301.0; })},
        {"barra por debajo de la mitad", R"({"barra_ancho": 300.49})",
         con([](Ajustes& a) { a.barra_ancho = 300.0; })},
        {"clave desconocida junto a validas", R"({"otra": {"x": [1, 2, 3]}, "zoom": 2})",
         con([](Ajustes& a) { a.zoom = 2.0; })},
        {"solo tope 3", R"({"acceso_rapido": {"tope_barra": 3}})", con([](Ajustes& a) {
             // With tope_elegido absent its value is derived: 3, unlike the default 5, counts as
             // chosen and yields true. In the cases that follow, null behaves like an absent key,
             // while an explicit false is kept.
             a.acceso_rapido.tope_barra = 3;
             a.acceso_rapido.tope_elegido = true;
         })},
        {"solo tope 5", R"({"acceso_rapido": {"tope_barra": 5}})", Ajustes{}},
        {"tope 3 no elegido", R"({"acceso_rapido": {"tope_barra": 3, "tope_elegido": false}})",
         con([](Ajustes& a) { a.acceso_rapido.tope_barra = 3; })},
        {"tope 3 elegido nulo", R"({"acceso_rapido": {"tope_barra": 3, "tope_elegido": null}})",
         con([](Ajustes& a) {
             a.acceso_rapido.tope_barra = 3;
             a.acceso_rapido.tope_elegido = true;
         })},
        {"tope 5 elegido", R"({"acceso_rapido": {"tope_elegido": true}})",
         con([](Ajustes& a) { a.acceso_rapido.tope_elegido = true; })},
        {"intensidad 40", R"({"intensidad": 40})", con([](Ajustes& a) { a.intensidad = 40; })},
        {"pares nulos",
         R"({"ventana": null, "lugar": null, "acceso_rapido": {"tamano_panel": null}})", Ajustes{}},
        {"forma de arreglo", R"([false, 40])", con([](Ajustes& a) {
             // An array fills the fields by position and those past its end keep their defaults.
             // intensidad holds the second place here even though texto_ajustes omits it.
             a.vidrio = false;
             a.intensidad = 40;
         })},
        {"acceso en forma de arreglo", R"({"acceso_rapido": [3, "Alt+W"]})", con([](Ajustes& a) {
             a.acceso_rapido.tope_barra = 3;
             a.acceso_rapido.atajo = "Alt+W";
             a.acceso_rapido.tope_elegido = true;
         })},
        {"arreglo completo",
         R"([true, 70, null, null, 1.0, null, [5, "Control+Alt+Z", false, false, null, false],
             336.0, false])",
         Ajustes{}},
        {"objeto vacio", "{}", Ajustes{}},
        {"blancos alrededor", " \n\t{}\r\n ", Ajustes{}},
        {"texto no ascii", R"({"acceso_rapido": {"atajo": "Ctrl+\u00f1"}})",
         con([](Ajustes& a) { a.acceso_rapido.atajo = "Ctrl+ñ"; })},
    };
    for (const auto& caso : casos) {
        registros_->limpiar();
        prueba::escribir(carpeta_ / kArchivoAjustes, caso.texto);
        EXPECT_EQ(leer_ajustes_en(carpeta_.ruta()), caso.esperado) << caso.que;
        EXPECT_TRUE(avisos().empty()) << caso.que;
    }
}

// One bad value discards the whole file, not just its field: the defaults come back, one warning
// is logged and the file moves to kApartado with its bytes unchanged.
TEST_F(AjustesPrueba, ArchivosDanadosDanLosDeFabricaConAviso) {
    // These mark the limits of tolerance. Null is fine for the pairs but not for zoom, vidrio or
    // acceso_rapido; -1 and 300 are out of range for tope_barra, as 256 is for intensidad, which
    // also refuses 70.5. A pair needs exactly two numbers in an array. Repeated keys are refused
    // even when unknown, and so are a byte order mark and text after the closing brace.
    const std::string danados[] = {
        "",
        "   \n",
        "\xEF\xBB\xBF{}",
        R"({"zoom": null})",
        R"({"acceso_rapido": {"tope_barra": 300}})",
        R"({"acceso_rapido": {"tope_barra": -1}})",
        R"({"intensidad": 70.5})",
        R"({"intensidad": 256})",
        R"({"ventana": [1, 2, 3]})",
        R"({"ventana": [1]})",
        R"({"ventana": [1, "2"]})",
        R"({"lugar": {"x": 1, "y": 2}})",
        R"({"vidrio": "si"})",
        R"({"vidrio": null})",
        R"({"atajo": 1, "acceso_rapido": {"atajo": 1}})",
        R"({"acceso_rapido": null})",
        R"({"acceso_rapido": {"tope_elegido": 1}})",
        R"({"zoom": 1, "zoom": 2})",
        R"({"acceso_rapido": {"atajo": "a", "atajo": "b"}})",
        R"({"otra": 1, "otra": 2})",
        R"({} {})",
        R"({}x)",
        R"({"zoom": 1)",
        "12",
        "null",
        R"([true, 70, null, null, 1.0, null, null, 336.0, false, 1])",
    };
    for (const auto& texto : danados) {
        registros_->limpiar();
        prueba::escribir(carpeta_ / kArchivoAjustes, texto);
        EXPECT_EQ(leer_ajustes_en(carpeta_.ruta()), Ajustes{}) << texto;
        const auto lineas = avisos();
        ASSERT_EQ(lineas.size(), 1U) << texto;
        EXPECT_TRUE(
            lineas[0].starts_with("WARN tirk_lib ajustes dañados, se usan los de por defecto: "))
            << lineas[0];
        EXPECT_TRUE(lineas[0].ends_with(std::string("; apartados como ") + std::string(kApartado)))
            << lineas[0];
        // Set aside whole, so that the next save cannot overwrite what the user had.
        EXPECT_FALSE(std::filesystem::exists(carpeta_ / kArchivoAjustes)) << texto;
        EXPECT_EQ(prueba::leer(carpeta_ / kApartado), texto);
        // The clock does not move between cases, so a file left under this name would push the
        // next one to a -1 suffix and fail the checks above.
        std::filesystem::remove(carpeta_ / kApartado);
    }
}

// Having no folder, no file or something unreadable in its place is not treated as damage: the
// defaults come back, nothing is logged and reading creates nothing.
TEST_F(AjustesPrueba, ArchivoAusenteOIlegibleDaLosDeFabricaEnSilencio) {
    EXPECT_EQ(leer_ajustes_en(std::nullopt), Ajustes{});
    EXPECT_EQ(leer_ajustes_en(carpeta_.ruta()), Ajustes{});
    EXPECT_EQ(leer_ajustes_en(carpeta_ / "no-existe"), Ajustes{});
    EXPECT_FALSE(std::filesystem::exists(carpeta_ / kArchivoAjustes));
    EXPECT_FALSE(std::filesystem::exists(carpeta_ / "no-existe"));

    // A folder in the file's place: no save can replace it, so it stays where it is.
    std::filesystem::create_directory(carpeta_ / kArchivoAjustes);
    EXPECT_EQ(leer_ajustes_en(carpeta_.ruta()), Ajustes{});
    EXPECT_TRUE(avisos().empty());
}

TEST_F(AjustesPrueba, UnArchivoDemasiadoGrandeSeApartaYNoLoPisaElSiguienteGuardado) {
    // What an endless shortcut used to leave: a file above 1 MiB, which is not read at all.
    const std::string grande = R"({"zoom": 2.0, "acceso_rapido": {"atajo": "Control+F)" +
                               std::string(1024 * 1024, '0') + R"(1"}})";
    // Truncated JSON, so this one takes the damaged path, whereas grande is well formed and is
    // refused for its size alone.
    const std::string danado = "{";
    prueba::escribir(carpeta_ / kArchivoAjustes, grande);
    EXPECT_EQ(leer_ajustes_en(carpeta_.ruta()), Ajustes{});
    // Within the same second, a second bad file gets a name of its own.
    prueba::escribir(carpeta_ / kArchivoAjustes, danado);
    EXPECT_EQ(leer_ajustes_en(carpeta_.ruta()), Ajustes{});

    const std::string otro = "ajustes.ilegible-20231114-221320-1.json";
    // '-' sorts before '.', so the name with -1 comes first in the sorted list although it was
    // made second.
    EXPECT_EQ(apartados(), (std::vector<std::string>{otro, std::string(kApartado)}));
    EXPECT_EQ(prueba::leer(carpeta_ / kApartado), grande);
    EXPECT_EQ(prueba::leer(carpeta_ / otro), danado);
    const auto lineas = avisos();
    ASSERT_EQ(lineas.size(), 2U);
    EXPECT_EQ(lineas[0], "WARN tirk_lib ajustes ilegibles, se usan los de por defecto: " +
                             std::make_error_code(std::errc::file_too_large).message() +
                             "; apartados como " + std::string(kApartado));
    EXPECT_TRUE(lineas[1].ends_with("; apartados como " + otro)) << lineas[1];

    Ajustes nuevos;
    nuevos.zoom = 1.5;
    ASSERT_TRUE(guardar_ajustes_en(carpeta_.ruta(), nuevos, nullptr));
    EXPECT_EQ(leer_ajustes_en(carpeta_.ruta()), nuevos);
    EXPECT_EQ(prueba::leer(carpeta_ / kApartado), grande);
}

TEST_F(AjustesPrueba, TextoEscrito) {
    EXPECT_EQ(texto_ajustes(Ajustes{}), kPorDefecto);

    // What was read comes back without the unknown key, without intensidad, with whole
    // numbers written as floats and the adjusted bar width.
    prueba::escribir(carpeta_ / kArchivoAjustes,
                     R"({"ventana": [900, 600], "intensidad": 40, "extra": true,
                         "barra_ancho": 100, "zoom": 0.1,
                         "acceso_rapido": {"tope_barra": 3, "atajo": "Ctrl+\"ñ\"\\",
                                           "tamano_panel": [320.5, 1e3]}})");
    const Ajustes leidos = leer_ajustes_en(carpeta_.ruta());
    // Traced from the input: 900 becomes 900.0, 1e3 becomes 1000.0, the width 100 becomes 260.0,
    // and tope_elegido turns true because the limit is 3. Quotes and backslashes are escaped, but
    // ñ is written as it is.
    EXPECT_EQ(texto_ajustes(leidos), R"({
  "vidrio": true,
  "ventana": [
    900.0,
    600.0
  ],
  "lugar": null,
  "zoom": 0.1,
  "ventana_sala": null,
  "acceso_rapido": {
    "tope_barra": 3,
    "atajo": "Ctrl+\"ñ\"\\",
    "propuesta_descartada": false,
    "pista_bandeja_vista": false,
    "tamano_panel": [
      320.5,
      1000.0
    ],
    "tope_elegido": true
  },
  "barra_ancho": 260.0,
  "barra_plegada": false
})");

    // Whatever is written reads back the same, intensidad apart.
    Ajustes raro = leidos;
    // The text omits intensidad, so analysing it gives 70; keeping the 40 that was read would
    // break the comparison below.
    raro.intensidad = 70;
    // The sum is 0.30000000000000004, not 0.3, so writing fewer digits would read back as a
    // different number.
    raro.zoom = 0.1 + 0.2;
    raro.lugar = Par{-0.0, 1e-7};
    raro.barra_plegada = true;
    const auto vuelta = analizar_ajustes(texto_ajustes(raro));
    ASSERT_TRUE(vuelta) << vuelta.error();
    EXPECT_EQ(*vuelta, raro);
}

// Failures come back in the result and are not logged, as the last check demands, so reporting
// them is left to the caller.
TEST_F(AjustesPrueba, GuardarCreaLaCarpetaYDevuelveLosFallos) {
    const auto honda = carpeta_ / "a" / "b";
    Ajustes a;
    a.zoom = 1.5;
    a.intensidad = 40;
    ASSERT_TRUE(guardar_ajustes_en(honda, a, nullptr));
    EXPECT_EQ(prueba::leer(honda / kArchivoAjustes), texto_ajustes(a));
    EXPECT_EQ(prueba::leer(honda / kArchivoAjustes).find("intensidad"), std::string::npos);
    EXPECT_EQ(leer_ajustes_en(honda).zoom, 1.5);
    EXPECT_EQ(leer_ajustes_en(honda).intensidad, 70);

    EXPECT_EQ(guardar_ajustes_en(std::nullopt, a, nullptr),
              std::unexpected(std::string("sin_carpeta_de_ajustes")));

    // A file where the folder should be: the folder cannot be created.
    prueba::escribir(carpeta_ / "archivo", "x");
    const auto sin_carpeta = guardar_ajustes_en(carpeta_ / "archivo" / "datos", a, nullptr);
    ASSERT_FALSE(sin_carpeta);
    EXPECT_FALSE(sin_carpeta.error().empty());

    // A folder where the file should be: the write fails and the folder is left alone.
    std::filesystem::create_directories(carpeta_ / "c" / kArchivoAjustes);
    EXPECT_FALSE(guardar_ajustes_en(carpeta_ / "c", a, nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(carpeta_ / "c" / kArchivoAjustes));
    EXPECT_TRUE(avisos().empty());
}

// The counter starts at 0, so vieja carries cambio 1 and nueva 2. Each copy is taken while the
// lock is held, which keeps its number and its values together.
TEST_F(AjustesPrueba, UnaCopiaAntiguaNoPisaUnaNueva) {
    EstadoAjustes estado{Ajustes{}};
    Ajustes vieja;
    Ajustes nueva;
    {
        auto g = estado.ajustes.bloquear();
        ASSERT_TRUE(g);
        (*g)->zoom = 1.1;
        marcar_cambio(**g);
        vieja = **g;
        (*g)->zoom = 1.2;
        marcar_cambio(**g);
        nueva = **g;
    }
    // The newer copy reaches the disk first; the older one, arriving late, is skipped but
    // the save still counts as done.
    ASSERT_TRUE(guardar_ajustes_en(carpeta_.ruta(), nueva, &estado));
    ASSERT_TRUE(guardar_ajustes_en(carpeta_.ruta(), vieja, &estado));
    EXPECT_EQ(leer_ajustes_en(carpeta_.ruta()).zoom, 1.2);

    // The same copy again is written again (a failed write before may have left it out).
    std::filesystem::remove(carpeta_ / kArchivoAjustes);
    // An equal number does not count as older: 2 after 2 is written, while 1 after 2 was skipped.
    ASSERT_TRUE(guardar_ajustes_en(carpeta_.ruta(), nueva, &estado));
    EXPECT_EQ(leer_ajustes_en(carpeta_.ruta()).zoom, 1.2);
}

// The number of what is on disk may advance only after a successful write. Were 5 recorded on the
// failed attempt, copy 4 would be skipped as old, the save would still report success and zoom
// would read as the default 1.0.
TEST_F(AjustesPrueba, UnaCopiaNuevaQueNoSePudoEscribirNoBloqueaLasSiguientes) {
    EstadoAjustes estado{Ajustes{}};
    Ajustes a;
    a.cambio = 5;
    a.zoom = 3.0;
    // The folder is a file: nothing is written, and the counter of what is on disk stays.
    prueba::escribir(carpeta_ / "ocupado", "x");
    EXPECT_FALSE(guardar_ajustes_en(carpeta_ / "ocupado", a, &estado));
    Ajustes b;
    b.cambio = 4;
    b.zoom = 2.0;
    ASSERT_TRUE(guardar_ajustes_en(carpeta_.ruta(), b, &estado));
    EXPECT_EQ(leer_ajustes_en(carpeta_.ruta()).zoom, 2.0);
}

// Four threads make 25 changes each on one shared state, and their saves may arrive in another
// order than the changes. The file must still end up holding change 100.
TEST_F(AjustesPrueba, GuardadosSimultaneosDejanElUltimoCambio) {
    EstadoAjustes estado{Ajustes{}};
    constexpr int kHilos = 4;
    constexpr int kVeces = 25;
    std::vector<std::thread> hilos;
    for (int h = 0; h < kHilos; ++h) {
        hilos.emplace_back([&, h] {
            for (int i = 0; i < kVeces; ++i) {
                Ajustes copia;
                {
                    auto g = estado.ajustes.bloquear();
                    ASSERT_TRUE(g);
                    (*g)->zoom = h * 1000 + i;
                    (*g)->acceso_rapido.atajo = "Alt+" + std::to_string(h);
                    // Values differ by thread and turn, such as 2007 with Alt+2 for thread 2 at
                    // turn 7, so a file mixing two saves would not match. Marking and copying
                    // under one lock gives each copy its own number.
                    marcar_cambio(**g);
                    copia = **g;
                }
                // Runs after the guard is released, which is what lets an older copy arrive after
                // a newer one.
                ASSERT_TRUE(guardar_ajustes_en(carpeta_.ruta(), copia, &estado));
            }
        });
    }
    for (auto& h : hilos) h.join();
    auto g = estado.ajustes.bloquear();
    ASSERT_TRUE(g);
    EXPECT_EQ((*g)->cambio, static_cast<std::uint64_t>(kHilos * kVeces));
    EXPECT_EQ(prueba::leer(carpeta_ / kArchivoAjustes), texto_ajustes(**g));
    // No temporary file is left behind.
    std::size_t archivos = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(carpeta_.ruta())) {
        ++archivos;
    }
    EXPECT_EQ(archivos, 1U);
}

#if defined(__x86_64__) && defined(__NR_rename)
// Kills the calling process at its first rename: the moment a save has written and flushed
// its new copy and not yet put it in place.
bool morir_al_renombrar() {
    const auto campo = [](std::size_t desplazamiento) {
        return static_cast<std::uint32_t>(desplazamiento);
    };
    // Jump counts are relative to the next instruction, so inserting one means recounting them. On
    // x86-64, index 1 skips the allow at 2 and reaches the load of the call number at 3; matches
    // at 4, 5 and 6 skip 3, 2 and 1 instructions and all land on the kill at 8. Other calls fall
    // through to the allow at 7. The architecture is tested first because call numbers differ
    // between architectures.
    sock_filter filtro[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, campo(offsetof(seccomp_data, arch))},
        {BPF_JMP | BPF_JEQ | BPF_K, 1, 0, AUDIT_ARCH_X86_64},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, campo(offsetof(seccomp_data, nr))},
        {BPF_JMP | BPF_JEQ | BPF_K, 3, 0, __NR_rename},
        {BPF_JMP | BPF_JEQ | BPF_K, 2, 0, __NR_renameat},
        {BPF_JMP | BPF_JEQ | BPF_K, 1, 0, __NR_renameat2},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_KILL_PROCESS},
    };
    sock_fprog programa{static_cast<unsigned short>(std::size(filtro)), filtro};
    // The order matters: without no_new_privs the kernel refuses a filter from an unprivileged
    // process. Neither setting can be undone, so this must run in a child that is meant to die.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &programa) == 0;
}

TEST_F(AjustesPrueba, UnGuardadoInterrumpidoAntesDeRenombrarDejaElArchivoAnteriorEntero) {
    Ajustes antes;
    antes.zoom = 1.5;
    ASSERT_TRUE(guardar_ajustes_en(carpeta_.ruta(), antes, nullptr));
    const std::string texto_antes = prueba::leer(carpeta_ / kArchivoAjustes);

    Ajustes despues;
    despues.zoom = 2.0;
    // Makes the new copy far longer than the old one, so a partial overwrite could not pass for
    // the previous file.
    despues.acceso_rapido.atajo = std::string(100'000, 'x');
    const pid_t hijo = ::fork();
    ASSERT_NE(hijo, -1);
    // The child leaves through _exit or is killed, so it never runs TearDown or the rest of the
    // test. Code 3 tells the parent that the filter could not be installed; 0 means that the save
    // ended without any rename.
    if (hijo == 0) {
        if (!morir_al_renombrar()) ::_exit(3);
        static_cast<void>(guardar_ajustes_en(carpeta_.ruta(), despues, nullptr));
        ::_exit(0);
    }
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    if (WIFEXITED(estado) && WEXITSTATUS(estado) == 3) GTEST_SKIP() << "sin seccomp";
    ASSERT_TRUE(WIFSIGNALED(estado)) << "the save finished without a rename";
    // SIGSYS is what the kernel reports for SECCOMP_RET_KILL_PROCESS, so a crash of another kind
    // does not pass.
    EXPECT_EQ(WTERMSIG(estado), SIGSYS);

    EXPECT_EQ(prueba::leer(carpeta_ / kArchivoAjustes), texto_antes);
    EXPECT_EQ(leer_ajustes_en(carpeta_.ruta()), antes);
    EXPECT_TRUE(avisos().empty());
}
#endif

}  // namespace
}  // namespace tirk
