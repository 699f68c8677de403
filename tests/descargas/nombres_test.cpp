/*
 * Checks how a download gets its name on disk, from the name a server suggests to the path it is
 * saved under, and the texts of its notice. Cleaning and the texts are compared as plain strings
 * in tables and single calls. Choosing a path runs against a temporary folder and a set of
 * reserved paths: a name is cleaned, shortened if need be, then numbered until neither the disk
 * nor the set holds it. The chosen path joins the set, so the order of calls within a test
 * matters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "descargas/descargas.hpp"
#include "descargas/descargas_gestor.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"

namespace tirk {
namespace {

using prueba::CarpetaTemporal;

TEST(NombreArchivoSeguro, LimpiaLaSugerencia) {
    // Order shows in the results: "  .config  " loses its outer spaces and then its dot, while ".
    // x" keeps the space that the dot uncovers. Tab and line break become "_" as control
    // characters, but the no-break space is trimmed. Whatever ends up empty, as "carpeta/" does
    // after its last slash, becomes "descarga".
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"../../informe.pdf", "informe.pdf"},
        {"C:\\Users\\ana\\informe.pdf", "informe.pdf"},
        {"carpeta/", "descarga"},
        {"a:b.txt", "a_b.txt"},
        // A name from a server must not show a false extension either.
        {"factura\u202Efdp.exe", "factura_fdp.exe"},
        {"x\u200By\u2066z\uFEFF.pdf", "x_y_z_.pdf"},
        {"informe:final.pdf", "informe_final.pdf"},
        {"\tx\n", "_x_"},
        {"\u00A0x\u00A0", "x"},
        {"\u3000x\u2003", "x"},
        {"  .config  ", "config"},
        {". x", " x"},
        {"...", "descarga"},
        {"", "descarga"},
        {"   ", "descarga"},
        {"..", "descarga"},
        {".", "descarga"},
        {"a\u0085b\u007Fc", "a_b_c"},
        {"*?\"<>|.", "*?\"<>|."},
        {"CON", "CON"},
        {"ñandú.txt", "ñandú.txt"},
        {"bad\xFFname", "bad\uFFFDname"},
        // No finished file is named like a partial one, whatever the letter case.
        {"acta.tirkdescarga", "acta_tirkdescarga"},
        {"../Acta.TirkDescarga", "Acta_TirkDescarga"},
        {"x.pdf.tirkdescarga.tirkdescarga", "x.pdf.tirkdescarga_tirkdescarga"},
        {".tirkdescarga", "tirkdescarga"},
        {"acta.tirkdescarga.pdf", "acta.tirkdescarga.pdf"},
    };
    for (const auto& [sugerido, esperado] : casos) {
        EXPECT_EQ(nombre_archivo_seguro(sugerido), esperado) << sugerido;
    }
}

class DestinoUnico : public ::testing::Test {
  protected:
    void crear(const std::string& nombre) { std::ofstream(carpeta / nombre) << "x"; }
    // Adds its result to `reservados`, so asking twice for one name gives two paths unless the set
    // is cleared in between.
    std::filesystem::path elegir(const std::string& nombre) {
        return destino_unico_descarga(carpeta.ruta(), nombre, reservados);
    }

    CarpetaTemporal carpeta;
    std::set<std::filesystem::path> reservados;
};

TEST_F(DestinoUnico, SaltaLoQueHayEnDiscoYLoReservado) {
    EXPECT_EQ(elegir("informe.pdf"), carpeta / "informe.pdf");
    EXPECT_TRUE(reservados.contains(carpeta / "informe.pdf"));

    // The first call reserved informe.pdf; without clearing, the file on disk would not be what
    // blocks the name.
    reservados.clear();
    crear("informe.pdf");
    // This number is reserved but not on disk, so reaching (2) takes both checks.
    reservados.insert(carpeta / "informe (1).pdf");
    EXPECT_EQ(elegir("informe.pdf"), carpeta / "informe (2).pdf");
    EXPECT_TRUE(reservados.contains(carpeta / "informe (2).pdf"));

    crear("LEEME");
    EXPECT_EQ(elegir("LEEME"), carpeta / "LEEME (1)");
    crear("archivo.tar.gz");
    // The number goes before the last extension only, so ".tar" counts as part of the stem.
    EXPECT_EQ(elegir("archivo.tar.gz"), carpeta / "archivo.tar (1).gz");
    std::filesystem::create_directory(carpeta / "datos");
    EXPECT_EQ(elegir("datos"), carpeta / "datos (1)");
    crear(".bashrc");
    // The name is cleaned first: the leading dot goes.
    EXPECT_EQ(elegir(".bashrc"), carpeta / "bashrc");
}

// A name is taken by anything at its partial file's name too: a finished file called so, or a
// link planted there, which the partial would otherwise write through.
TEST_F(DestinoUnico, UnParcialEnDiscoOcupaSuNombre) {
    crear("informe.pdf.tirkdescarga");
    EXPECT_EQ(elegir("informe.pdf"), carpeta / "informe (1).pdf");
    // The link's target does not exist, so a check that follows links would call the name free.
    std::filesystem::create_symlink(carpeta / "no-existe", carpeta / "x.bin.tirkdescarga");
    EXPECT_EQ(elegir("x.bin"), carpeta / "x (1).bin");
    // y.txt is taken by a file and y (1).txt only by its partial, which leaves (2): numbered
    // candidates get the partial check too.
    crear("y (1).txt.tirkdescarga");
    crear("y.txt");
    EXPECT_EQ(elegir("y.txt"), carpeta / "y (2).txt");
}

// A name too long to take the partial file's suffix within the 255 bytes of one name is
// shortened, its extension kept and no character cut in two; the file and its partial can
// then both be made.
TEST_F(DestinoUnico, UnNombreLargoSeAcortaParaQueQuepaElParcial) {
    const std::string ene = "\u00f1";  // two bytes
    struct Caso {
        std::string nombre;
        std::string esperado;
    };
    // The suffix ".tirkdescarga" takes 13 bytes, so a name may have 255 - 13 = 242. With ".pdf"
    // kept, 238 remain for the stem. The cut after 236 c's leaves two spaces at the end, which go
    // as well. An extension of 251 bytes cannot be kept, so that name is simply cut at 242.
    const std::vector<Caso> casos = {
        {std::string(242, 'a'), std::string(242, 'a')},
        {std::string(243, 'a'), std::string(242, 'a')},
        {std::string(251, 'a') + ".pdf", std::string(238, 'a') + ".pdf"},
        {std::string(255, 'b'), std::string(242, 'b')},
        {"x" +
             [&] {
                 std::string s;
                 for (int i = 0; i < 127; ++i) s += ene;
                 return s;
             }() +
             ".txt",
         "x" +
             [&] {
                 // The stem has 238 bytes: 1 for "x" and 2 * 118 = 236 for the letters. The one
                 // left over would hold half a character, so the name ends up with 241 bytes.
                 std::string s;
                 for (int i = 0; i < 118; ++i) s += ene;
                 return s;
             }() +
             ".txt"},
        {std::string(236, 'c') + "    d.zip", std::string(236, 'c') + ".zip"},
        {"a." + std::string(250, 'e'), ("a." + std::string(250, 'e')).substr(0, 242)},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre.size());
        // The first two cases give the same name; a reservation left from one would number the
        // next.
        reservados.clear();
        const auto elegido = elegir(caso.nombre);
        EXPECT_EQ(elegido, carpeta / caso.esperado);
        // A stream that fails to open does not throw here, so the existence check below is what
        // notices a refused name.
        std::ofstream(ruta_parcial(elegido)) << "x";
        EXPECT_TRUE(std::filesystem::exists(ruta_parcial(elegido)));
        // A partial left on disk would occupy its name for the next case.
        std::filesystem::remove(ruta_parcial(elegido));
    }
    // A numbered name keeps its number and its extension.
    const std::string largo = std::string(251, 'a') + ".pdf";
    // Takes the shortened name, so a number is needed: 234 + 4 for " (1)" + 4 for ".pdf" = 242.
    crear(std::string(238, 'a') + ".pdf");
    const auto numerado = elegir(largo);
    EXPECT_EQ(numerado, carpeta / (std::string(234, 'a') + " (1).pdf"));
    std::ofstream(ruta_parcial(numerado)) << "x";
    EXPECT_TRUE(std::filesystem::exists(ruta_parcial(numerado)));
}

// Neither a numbered name nor one cut to fit ends like a partial file.
TEST_F(DestinoUnico, NuncaTerminaComoUnParcial) {
    crear("acta_tirkdescarga");
    EXPECT_EQ(elegir("acta.tirkdescarga"), carpeta / "acta_tirkdescarga (1)");
    // 229 + 13 = 242, so the cut falls right after ".tirkdescarga", an ending the whole name did
    // not have. The dot must therefore be replaced after cutting too.
    const std::string cortado = std::string(229, 'z') + ".tirkdescarga" + std::string(229, 'q');
    EXPECT_EQ(elegir(cortado), carpeta / (std::string(229, 'z') + "_tirkdescarga"));
}

// Nothing is on disk, so only the comparison with the set decides, and it tells upper from lower
// case.
TEST_F(DestinoUnico, LaReservaComparaExactamente) {
    reservados.insert(carpeta / "Informe.pdf");
    EXPECT_EQ(elegir("informe.pdf"), carpeta / "informe.pdf");
}

TEST_F(DestinoUnico, ConTodosLosNumerosTomadosUsaElDelProceso) {
    // The bare name and 1 to 9999 must all be taken; any gap would be chosen first.
    reservados.insert(carpeta / "x.bin");
    for (int n = 1; n <= 9999; ++n)
        reservados.insert(carpeta / ("x (" + std::to_string(n) + ").bin"));
    EXPECT_EQ(elegir("x.bin"), carpeta / ("x (" + std::to_string(::getpid()) + ").bin"));
}

TEST(RutaParcial, VaAlLadoDelDestino) {
    // The suffix is added after the extension, so informe.pdf and informe.txt do not share a
    // partial.
    EXPECT_EQ(ruta_parcial("/d/informe.pdf"), std::filesystem::path("/d/informe.pdf.tirkdescarga"));
}

TEST(TextosAvisoDescarga, CadaIdiomaYElNombre) {
    using P = std::pair<std::string, std::string>;
    // The number picks the language and the flag tells success from failure; on success the second
    // text is the bare name.
    EXPECT_EQ(textos_aviso_descarga(0, "informe.pdf", true), (P{"Descargado", "informe.pdf"}));
    EXPECT_EQ(textos_aviso_descarga(0, "informe.pdf", false),
              (P{"La descarga falló", "No se pudo guardar informe.pdf. Inténtalo de nuevo."}));
    EXPECT_EQ(textos_aviso_descarga(0, "", false),
              (P{"La descarga falló", "No se pudo guardar . Inténtalo de nuevo."}));
    EXPECT_EQ(textos_aviso_descarga(1, "a", false),
              (P{"Download failed", "a couldn't be saved. Try again."}));
    EXPECT_EQ(textos_aviso_descarga(2, "a", true).first, "Transferido");
    EXPECT_EQ(textos_aviso_descarga(3, "a", false),
              (P{"Le téléchargement a échoué", "Impossible d'enregistrer a. Réessayez."}));
    EXPECT_EQ(textos_aviso_descarga(4, "a", true).first, "Heruntergeladen");
    EXPECT_EQ(textos_aviso_descarga(4, "a", false).first, "Download fehlgeschlagen");
    // An index without a language of its own gets the texts of 0.
    EXPECT_EQ(textos_aviso_descarga(9, "a", true).first, "Descargado");
}

}  // namespace
}  // namespace tirk
