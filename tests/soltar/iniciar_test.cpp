/*
 * Exercises what happens to dropped files at start-up and when their folders are deleted. Most
 * tests put a batch file, dated folders or a ready-made state in place, then call iniciar_soltar
 * once and look at the batches in memory, the disk and the log. Ages are measured against the
 * fixture's clock, so whatever depends on an age is prepared relative to its reading before the
 * call. The last two tests call the deleting functions directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "soltar/soltar.hpp"
#include "tests/soltar/banco.hpp"

namespace tirk::soltar::prueba {
namespace {

class IniciarSoltar : public BancoSoltar {};

std::string token(char c) { return std::string(32, c); }

TEST_F(IniciarSoltar, ReanudaPorCreacionYNoTocaElArchivo) {
    const std::uint64_t ahora = reloj->unix_ms();
    // The cut is at exactly 24 hours, 86,400,000 ms: a batch one millisecond younger is resumed,
    // one of that age is dropped. A time 5 seconds ahead of the clock and a token in capitals are
    // both accepted.
    guardar_lotes({{token('1'), lote(ahora - 86'399'999)},
                   {token('2'), lote(ahora - 86'400'000)},
                   {token('3'), lote(ahora + 5'000)},
                   {"ABCDEF0123456789ABCDEF0123456789", lote(ahora - 1)}});
    const std::string antes = leer(archivo());
    iniciar_soltar(*app);

    const auto leidos = lotes();
    ASSERT_EQ(leidos.size(), 3U);
    EXPECT_FALSE(leidos.contains(token('2')));
    EXPECT_TRUE(leidos.contains("ABCDEF0123456789ABCDEF0123456789"));
    // Resumed batches take the current clock reading as ultimo_ms, even the one dated in the
    // future.
    for (const auto& [t, l] : leidos) EXPECT_EQ(l.ultimo_ms, ahora) << t;
    EXPECT_EQ(leer(archivo()), antes);
    EXPECT_EQ(mensajes(log::Nivel::info),
              std::vector<std::string>{
                  "soltar: 3 lote(s) para reanudar; 0 carpeta(s) de más de 24 h barridas"});
    // Start-up also registers these two states, which the test has not done itself.
    EXPECT_NE(app->intentar_estado<EstadoTodo>(), nullptr);
    EXPECT_NE(app->intentar_estado<EstadoSoltarAuxiliar>(), nullptr);
}

TEST_F(IniciarSoltar, SinArchivoNiCarpetasNoDiceNada) {
    iniciar_soltar(*app);
    EXPECT_TRUE(lotes().empty());
    EXPECT_TRUE(registros->registros().empty());
    // The drop folder is made even with nothing to resume, open to its owner alone. lstat does not
    // follow links, so a link to a folder would fail here.
    struct stat datos {};
    ASSERT_EQ(::lstat(soltados().c_str(), &datos), 0);
    EXPECT_TRUE(S_ISDIR(datos.st_mode));
    EXPECT_EQ(datos.st_mode & 0777, 0700U);
    EXPECT_FALSE(fs::exists(archivo()));
}

TEST_F(IniciarSoltar, ArchivoDanadoNoReanudaNiSeToca) {
    // This is well-formed JSON, but its v is the fraction 1.0. The bytes must come through
    // unchanged and nothing is logged.
    escribir(archivo(), R"({"lotes":{},"v":1.0})");
    iniciar_soltar(*app);
    EXPECT_TRUE(lotes().empty());
    EXPECT_EQ(leer(archivo()), R"({"lotes":{},"v":1.0})");
    EXPECT_TRUE(registros->registros().empty());
}

TEST_F(IniciarSoltar, ConservaElEstadoYaRegistrado) {
    // Registers the state before start-up and marks it with one destination. If iniciar_soltar
    // replaced the state, the mark would be gone; instead the batch is loaded beside it.
    app->gestionar<EstadoSoltar>();
    (*estado().destinos_enviables.bloquear())->insert("acme:x");
    guardar_lotes({{token('1'), lote(reloj->unix_ms())}});
    iniciar_soltar(*app);
    EXPECT_EQ((*estado().destinos_enviables.bloquear())->size(), 1U);
    EXPECT_EQ(lotes().size(), 1U);
    EXPECT_FALSE(estado().modo_soltar.load());
}

TEST_F(IniciarSoltar, BarreSoloCarpetasUuidViejasSinUso) {
    fs::create_directories(soltados());
    const auto canonica = fs::canonical(soltados());
    // A folder is swept once its age reaches this value: vieja, at exactly dia, goes, and joven,
    // one millisecond younger, stays.
    const std::uint64_t dia = kEdadBarrido;
    const auto vieja = carpeta_vieja(soltados() / kUuid, dia);
    const auto mayusculas = carpeta_vieja(soltados() / "0F8FAD5B-D9CB-469F-A165-70867728950F", dia);
    const auto joven = carpeta_vieja(soltados() / "0f8fad5b-d9cb-469f-a165-708677289501", dia - 1);
    // Ten times past the age limit, yet kept, because a resumed batch still names it.
    const auto en_uso =
        carpeta_vieja(soltados() / "0f8fad5b-d9cb-469f-a165-708677289502", 10 * dia);
    const auto otro_nombre = carpeta_vieja(soltados() / "no-es-un-uuid", dia);
    const auto fuera = carpeta_vieja(carpeta / "fuera", dia);
    // A plain file with a UUID name and the right age: only folders are swept, so it stays.
    const auto archivo_uuid = soltados() / "0f8fad5b-d9cb-469f-a165-708677289503";
    escribir(archivo_uuid, "x");
    fechar(archivo_uuid, reloj->unix_ms() - dia);
    // The link has a UUID name and leads to an old folder outside. Both the link and the contents
    // behind it must survive.
    const auto enlace = soltados() / "0f8fad5b-d9cb-469f-a165-708677289504";
    fs::create_directory_symlink(fuera, enlace);
    fechar(enlace, reloj->unix_ms() - dia);
    // The batch names its folder with a repeated separator and a "." component.
    guardar_lotes({{token('1'), lote(reloj->unix_ms(),
                                     canonica.string() + "//./" + en_uso.filename().string())}});

    iniciar_soltar(*app);

    EXPECT_FALSE(fs::exists(vieja));
    EXPECT_FALSE(fs::exists(mayusculas));
    for (const auto& queda : {joven, en_uso, otro_nombre, archivo_uuid, fuera / "dentro" / "a.bin"})
        EXPECT_TRUE(fs::exists(queda)) << queda;
    EXPECT_TRUE(fs::is_symlink(enlace));
    EXPECT_EQ(mensajes(log::Nivel::info),
              std::vector<std::string>{
                  "soltar: 1 lote(s) para reanudar; 2 carpeta(s) de más de 24 h barridas"});
}

TEST_F(IniciarSoltar, RelojAntesDe1970ReanudaTodoYNoBarre) {
    const auto vieja = carpeta_vieja(soltados() / kUuid, kEdadBarrido);
    guardar_lotes({{token('1'), lote(0)}, {token('2'), lote(reloj->unix_ms())}});
    // The clock goes to 0 only after the files are written, so the second batch and the folder are
    // dated ahead of it. Neither counts as old: both batches are resumed and nothing is swept.
    reloj->fijar_unix_ms(0);
    iniciar_soltar(*app);
    EXPECT_EQ(lotes().size(), 2U);
    for (const auto& [t, l] : lotes()) EXPECT_EQ(l.ultimo_ms, 0U);
    EXPECT_TRUE(fs::exists(vieja));
}

TEST_F(IniciarSoltar, LotesEnvenenadosSeDescartanPeroSusCarpetasQuedan) {
    app->gestionar<EstadoSoltar>();
    // With the lock poisoned the batches read from the file cannot be stored, but the sweep must
    // still respect the folders they name, or files in use would be lost.
    estado().lotes.envenenar_para_prueba();
    fs::create_directories(soltados());
    const auto en_uso = carpeta_vieja(soltados() / kUuid, 2 * kEdadBarrido);
    guardar_lotes({{token('1'), lote(reloj->unix_ms(), fs::canonical(en_uso).string())}});
    iniciar_soltar(*app);
    EXPECT_TRUE(fs::exists(en_uso));
    EXPECT_TRUE((*estado().lotes.bloquear_aun_envenenado()).empty());
}

// Whatever stands at the drop folder's name, unless it is a folder only this user may write,
// is refused with the warning, and nothing in it or behind it is swept.
TEST_F(IniciarSoltar, CarpetaHostilSeRechaza) {
    struct Caso {
        const char* que;
        std::function<void(const fs::path& soltados, const fs::path& ajena)> plantar;
    };
    const Caso casos[] = {
        {"enlace",
         [](const fs::path& soltados, const fs::path& ajena) {
             // Creates only the parent, leaving the folder's own name free for the link.
             fs::create_directories(soltados.parent_path());
             fs::create_directory_symlink(ajena, soltados);
         }},
        {"escribible por otros",
         [](const fs::path& soltados, const fs::path&) {
             fs::create_directories(soltados);
             fs::permissions(soltados, fs::perms::others_write, fs::perm_options::add);
         }},
        {"de otro usuario",
         [](const fs::path& soltados, const fs::path&) {
             fs::create_directories(soltados);
             // Group -1 leaves the group as it is. Where the owner cannot be changed the folder is
             // removed, which tells the loop below to skip this row.
             if (::chown(soltados.c_str(), ::getuid() + 1, static_cast<gid_t>(-1)) != 0)
                 fs::remove(soltados);
         }},
    };
    for (const auto& c : casos) {
        // Clears what the previous row planted; remove_all deletes a link without following it.
        fs::remove_all(carpeta / "tmp");
        fs::remove_all(carpeta / "ajena");
        fs::create_directories(carpeta / "ajena");
        registros->limpiar();
        c.plantar(soltados(), carpeta / "ajena");
        if (!fs::exists(fs::symlink_status(soltados()))) continue;  // chown needs root
        // Built through whatever was planted: in the link row it really lands inside ajena, so its
        // survival shows that the sweep did not go through the link.
        const auto vieja = carpeta_vieja(soltados() / kUuid, 2 * kEdadBarrido);

        EXPECT_EQ(carpeta_soltados(), std::nullopt) << c.que;
        iniciar_soltar(*app);

        EXPECT_TRUE(fs::exists(vieja / "dentro" / "a.bin")) << c.que;
        const auto avisos = mensajes(log::Nivel::warn);
        // Two warnings come from two attempts, the direct carpeta_soltados call and the one within
        // iniciar_soltar.
        ASSERT_EQ(avisos.size(), 2U) << c.que;
        EXPECT_TRUE(avisos[0].starts_with("soltar: no se pudo crear la carpeta de lo soltado: "));
    }
}

TEST_F(IniciarSoltar, BorradoGuardado) {
    fs::create_directories(soltados());
    const auto canonica = fs::canonical(soltados());
    const auto objetivo = carpeta_vieja(carpeta / "objetivo", 0);
    struct Caso {
        const char* que;
        fs::path lote;
        bool borrada;
    };
    const std::string uuid(kUuid);
    // Only a direct child of the canonical root whose name is a 36-character UUID may be deleted.
    // The path with ".." leads to the same folder, but is refused because its components differ
    // from the root's.
    const Caso casos[] = {
        {"dos niveles", canonica / uuid / uuid, false},
        {"otra carpeta", carpeta / "otra" / uuid, false},
        {"35 caracteres", canonica / uuid.substr(1), false},
        {"37 caracteres", canonica / (uuid + "0"), false},
        {"ruta no canónica", canonica / ".." / canonica.filename() / uuid, false},
        {"propia", canonica / uuid, true},
        {"propia en mayúsculas", canonica / "0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        // Paths compare by components, as the sweep compares them.
        {"propia con barra final", canonica / uuid / "", true},
        {"propia con punto final", canonica / uuid / ".", true},
        {"propia con barras dobles", fs::path(canonica.string() + "//" + uuid), true},
    };
    for (const auto& c : casos) {
        carpeta_vieja(c.lote, 0);
        borrar_carpeta_soltada(canonica, c.lote);
        EXPECT_EQ(!fs::exists(c.lote), c.borrada) << c.que;
        // Removes what a refused row left behind, as several rows share one path.
        fs::remove_all(c.lote);
    }
    // A link with a batch folder's name goes as a link; what it points to stays whole.
    fs::create_directory_symlink(objetivo, canonica / uuid);
    borrar_carpeta_soltada(canonica, canonica / uuid);
    EXPECT_FALSE(fs::exists(fs::symlink_status(canonica / uuid)));
    EXPECT_TRUE(fs::exists(objetivo / "dentro" / "a.bin"));
}

TEST_F(IniciarSoltar, BorradoTrasEsperaRehaceLaCarpeta) {
    const auto inicio = reloj->unix_ms();
    auto lote_carpeta = carpeta_vieja(soltados() / kUuid, 0);
    borrar_soltado_tras_espera(fs::canonical(lote_carpeta));
    EXPECT_FALSE(fs::exists(lote_carpeta));
    // The wait runs on the test clock: 360,000 ms, six minutes, pass before the folder is deleted.
    EXPECT_EQ(reloj->unix_ms() - inicio, 360'000U);

    fs::remove_all(soltados());
    // The path is put together by hand because fs::canonical fails on a path that does not exist.
    // Deleting a batch that is already gone brings the drop folder back and logs nothing.
    borrar_soltado_tras_espera(fs::canonical(carpeta.ruta()) / "tmp" / soltados().filename() /
                               kUuid);
    EXPECT_TRUE(fs::is_directory(soltados()));
    EXPECT_TRUE(registros->registros().empty());
}

}  // namespace
}  // namespace tirk::soltar::prueba
