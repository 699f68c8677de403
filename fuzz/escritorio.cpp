// Desktop entry files, as the start at login and the jump list read and write them through
// GKeyFile. Input: the text of an entry, a NUL, then a program's file name, a NUL, and the
// arguments of a jump-list action separated by NULs.
//
// - Any text planted as an entry reads as its keys or an error that says why, and the start at
//   login's reader answers; keys read write back to a file that reads as the same keys.
// - The jump list's action put into those keys reads back as the same list, name and command.
// - The start at login's entry for a program of any (UTF-8) name is read back as ours and on.

#include "plataforma/gtk/escritorio.hpp"

#include <glib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/apoyo.hpp"
#include "plataforma/gtk/autoarranque.hpp"
#include "plataforma/gtk/glib.hpp"

namespace {

using namespace tirk;
using namespace tirk::gtk;

// Every group's keys with their values as the file holds them, in order: what a reader gets.
// Blank and comment lines are left out, and a value's "\r" at its end: GLib keeps a "\r" before
// the end of a line (or of the file) as it read it, writes it out, and reads it the next time as
// part of a "\r\n" line end.
std::vector<std::string> claves_de(GKeyFile* claves) {
    std::vector<std::string> r;
    const ListaG grupos(g_key_file_get_groups(claves, nullptr));
    for (gchar** g = grupos.get(); *g != nullptr; ++g) {
        r.emplace_back(std::string("[") + *g + "]");
        const ListaG nombres(g_key_file_get_keys(claves, *g, nullptr, nullptr));
        for (gchar** k = nombres.get(); nombres && *k != nullptr; ++k) {
            const CadenaG valor(g_key_file_get_value(claves, *g, *k, nullptr));
            std::string v = valor ? valor.get() : "";
            while (!v.empty() && v.back() == '\r') v.pop_back();
            r.emplace_back(std::string(*k) + "=" + v);
        }
    }
    return r;
}

bool utf8(std::string_view texto) {
    return g_utf8_validate(texto.data(), static_cast<gssize>(texto.size()), nullptr) != FALSE;
}

void leer_y_reescribir(const std::filesystem::path& ruta, const std::vector<std::string>& orden) {
    static_cast<void>(leer_autoarranque(ruta, programa_actual()));
    auto leida = leer_escritorio(ruta);
    if (!leida) {
        fuzz::exigir(!leida.error().empty(), "una entrada dañada dice por qué");
        return;
    }
    fuzz::exigir(leida->has_value(), "una entrada que existe se lee");
    GKeyFile* claves = (*leida)->get();
    const auto copia = fuzz::carpeta() / "copia.desktop";
    fuzz::exigir(escribir_escritorio(copia, claves).has_value(), "las claves leídas se escriben");
    auto releida = leer_escritorio(copia);
    fuzz::exigir(releida && releida->has_value(), "lo escrito se vuelve a leer");
    fuzz::exigir(claves_de((*releida)->get()) == claves_de(claves), "lo escrito se lee igual");

    // The jump list's one action, as the program builds it: its program, then the arguments.
    const AccionEscritorio accion{"fila-1", "Abrir", orden};
    poner_acciones(claves, std::span(&accion, 1));
    fuzz::exigir(escribir_escritorio(copia, claves).has_value(), "la lista se escribe");
    auto con_lista = leer_escritorio(copia);
    fuzz::exigir(con_lista && con_lista->has_value(), "la lista escrita se vuelve a leer");
    GKeyFile* k = (*con_lista)->get();
    gsize n = 0;
    const ListaG ids(g_key_file_get_string_list(k, G_KEY_FILE_DESKTOP_GROUP,
                                                G_KEY_FILE_DESKTOP_KEY_ACTIONS, &n, nullptr));
    fuzz::exigir(ids && n == 1 && std::string_view(ids.get()[0]) == accion.id,
                 "la lista nombra su acción");
    const CadenaG exec(
        g_key_file_get_string(k, "Desktop Action fila-1", G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
    const bool legible = std::ranges::all_of(orden, [](const auto& a) { return utf8(a); });
    if (legible) {
        fuzz::exigir(exec && orden_exec(exec.get()) == orden, "la acción ejecuta su orden");
    }
}

void autoarranque_de(const std::string& nombre_programa) {
    if (nombre_programa.empty() || nombre_programa == "." || nombre_programa == ".." ||
        nombre_programa.size() > 200 || nombre_programa.find('/') != std::string::npos ||
        !utf8(nombre_programa)) {
        return;
    }
    const auto carpeta = fuzz::carpeta() / "programa";
    std::filesystem::remove_all(carpeta);
    std::filesystem::create_directories(carpeta);
    const auto programa = carpeta / nombre_programa;
    fuzz::plantar(programa, "");
    const auto entrada = fuzz::carpeta() / "autostart" / "tirk.desktop";
    fuzz::exigir(
        escribir_autoarranque(entrada, programa, nombre_programa, fuzz::carpeta() / "enlaces")
            .has_value(),
        "la entrada de inicio se escribe");
    const auto leida = leer_autoarranque(entrada, programa);
    fuzz::exigir(leida.has_value(), "la entrada de inicio se lee");
    fuzz::exigir(leida->nuestra && !leida->apagada, "la entrada de inicio escrita es nuestra");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    fuzz::preparar();
    const auto [entrada, resto] = fuzz::partir(fuzz::como_texto(datos, tamano));
    const auto [programa, argumentos] = fuzz::partir(resto);
    std::vector<std::string> orden{"/usr/bin/tirk"};
    for (std::string_view quedan = argumentos; !quedan.empty();) {
        const auto [uno, otros] = fuzz::partir(quedan);
        orden.emplace_back(uno);
        quedan = otros;
    }
    const auto ruta = fuzz::carpeta() / "entrada.desktop";
    fuzz::plantar(ruta, entrada);
    leer_y_reescribir(ruta, orden);
    autoarranque_de(std::string(programa));
    return 0;
}
