/*
 * Checks that three things agree: the list of command names, the permission table with an allow
 * and a deny entry for each, and the capabilities that name those permissions. The order of the
 * list matters to more than its own test, since the table is expected to follow it. A command
 * added to the list but granted by no capability fails the last test.
 */
#include "contexto/permisos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "contexto/capacidades.hpp"
#include "contrato/comandos.hpp"

namespace tirk::contexto {
namespace {

TEST(Permisos, LaListaDeComandosEstaEnOrdenDeBytesYSinRepetir) {
    const auto nombres = nombres_comandos();
    // Looks for a neighbour that is not strictly greater, so a single pass catches both a wrong
    // order and a repeated name.
    EXPECT_TRUE(std::ranges::adjacent_find(nombres, [](auto a, auto b) { return a >= b; }) ==
                nombres.end());
    for (const auto c : nombres) {
        // With hyphens barred from names, turning underscores into hyphens cannot give two
        // commands the same identifier.
        EXPECT_EQ(c.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos) << c;
    }
}

TEST(Permisos, CadaComandoTieneSuPermisoDePermitirYElDeDenegarYNadaMas) {
    const auto tabla = tabla_permisos();
    EXPECT_EQ(tabla.clave, "__app-acl__");
    EXPECT_TRUE(tabla.conjuntos.empty());
    // This count supplies the "nothing more" part; the loop only proves that the expected entries
    // are there.
    ASSERT_EQ(tabla.permisos.size(), 2 * kTotalComandos);
    for (const auto c : nombres_comandos()) {
        const auto permitir = tabla.permisos.find(permiso_permitir(c));
        ASSERT_NE(permitir, tabla.permisos.end()) << c;
        EXPECT_EQ(permitir->second.identificador, permitir->first);
        EXPECT_EQ(permitir->second.permitidos, std::vector<std::string>{std::string(c)});
        EXPECT_TRUE(permitir->second.denegados.empty());
        EXPECT_TRUE(permitir->second.descripcion.empty());

        const auto denegar = tabla.permisos.find(permiso_denegar(c));
        ASSERT_NE(denegar, tabla.permisos.end()) << c;
        EXPECT_EQ(denegar->second.identificador, denegar->first);
        EXPECT_TRUE(denegar->second.permitidos.empty());
        EXPECT_EQ(denegar->second.denegados, std::vector<std::string>{std::string(c)});
    }
    // In identifier order the table is every allow entry, then every deny entry, each half
    // in the order of the command list.
    std::vector<std::string> esperado;
    // Swapping '_' for '-' keeps the order, because both sort before the lower-case letters that
    // make up the rest of a name.
    for (const auto c : nombres_comandos()) esperado.push_back(permiso_permitir(c));
    for (const auto c : nombres_comandos()) esperado.push_back(permiso_denegar(c));
    std::vector<std::string> orden;
    for (const auto& [id, _] : tabla.permisos) orden.push_back(id);
    EXPECT_EQ(orden, esperado);
}

TEST(Permisos, IdentificadoresConGuiones) {
    const std::tuple<std::string_view, std::string_view, std::string_view> casos[] = {
        {"salida_audio", "allow-salida-audio", "deny-salida-audio"},
        {"tirk_acceso_abrir_en_tirk", "allow-tirk-acceso-abrir-en-tirk",
         "deny-tirk-acceso-abrir-en-tirk"},
        {"tirk_tema", "allow-tirk-tema", "deny-tirk-tema"},
    };
    for (const auto& [comando, permitir, denegar] : casos) {
        EXPECT_EQ(permiso_permitir(comando), permitir);
        EXPECT_EQ(permiso_denegar(comando), denegar);
    }
}

TEST(Permisos, LasCapacidadesNombranSoloPermisosDeLaTablaYLosCubrenTodos) {
    const auto tabla = tabla_permisos();
    std::vector<armazon::Capacidad> capacidades = capacidades_en_ejecucion("https://a.b/*");
    // The built-in capability is not among the run-time ones, so it is added here for its
    // loading-screen grants to count.
    capacidades.push_back(capacidad_principal());
    std::set<std::string> nombrados;
    for (const auto& cap : capacidades) {
        std::set<std::string> en_esta;
        for (const auto& p : cap.permisos) {
            EXPECT_TRUE(en_esta.insert(p).second) << cap.identificador << " repite " << p;
            // Permissions of the shell itself are not in the program's table.
            if (p.starts_with("core:")) continue;
            EXPECT_TRUE(p.starts_with("allow-")) << p;
            EXPECT_TRUE(tabla.permisos.contains(p)) << cap.identificador << ": " << p;
            nombrados.insert(p);
        }
    }
    // A set, so a command granted by several capabilities counts once; reaching the total means
    // each command is granted somewhere.
    EXPECT_EQ(nombrados.size(), kTotalComandos);
}

}  // namespace
}  // namespace tirk::contexto
