/*
 * Reads, changes and writes desktop entries, and turns commands into Exec lines and back. An entry
 * is loaded into a key file, its actions are replaced in memory, and nothing reaches the disk
 * until the key file is written out. A program whose path would need quoting can be given a
 * symbolic link with a plain name, so that its Exec line stays bare. Failures of reading and
 * writing come back as text that starts with the path.
 */
#include "plataforma/gtk/escritorio.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "comun/archivo.hpp"
#include "plataforma/gtk/glib.hpp"

namespace tirk::gtk {

namespace {

constexpr std::string_view kPrefijoAccion = "Desktop Action ";

// The characters that make an Exec argument need quotes.
constexpr std::string_view kReservados = " \t\n\"'\\><~|&;$*?#()`";

// Bounds what is read: a desktop entry is a few kilobytes.
constexpr std::size_t kTopeEscritorio = 256 * 1024;

// What every launcher takes bare and unchanged: no quote, escape or field code, and ASCII.
bool es_plana(std::string_view ruta) {
    // "/opt/tirk/app" is plain; "/opt/mi app/tirk" is not, because of the space. The ranges are
    // spelled out so that the locale has no say, and the bytes of a UTF-8 accent match none of
    // them.
    return !ruta.empty() && std::ranges::all_of(ruta, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._+-,=@:").find(c) != std::string_view::npos;
    });
}

// FNV-1a: the same path names the same link in every run and every build.
std::uint64_t huella(std::string_view texto) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : texto) {
        // The cast keeps a byte above 127 from being sign-extended where char is signed: 0xC3
        // would otherwise flip the upper bits as well and change the name of the link.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

}  // namespace

std::filesystem::path carpeta_enlaces(std::string_view identificador) {
    std::filesystem::path datos;
    // A relative or empty value is ignored, as the XDG base directory rules ask, and the default
    // under the home folder is used.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] == '/') {
        datos = x;
    } else {
        datos = std::filesystem::path(g_get_home_dir()) / ".local" / "share";
    }
    return datos / std::string(identificador) / "bin";
}

// Gives the path to put in an Exec line. Each failure falls back to the program's own path, which
// linea_exec can still quote, so the caller has no error to handle. If the links folder is not
// plain either, a link would gain nothing and none is made.
std::filesystem::path programa_para_exec(const std::filesystem::path& programa,
                                         const std::filesystem::path& enlaces) {
    if (es_plana(programa.native()) || !es_plana(enlaces.native())) return programa;
    // "tirk-", 16 hexadecimal digits and the terminator take 22 bytes.
    char nombre[32];
    std::snprintf(nombre, sizeof nombre, "tirk-%016llx",
                  static_cast<unsigned long long>(huella(programa.native())));
    const std::filesystem::path enlace = enlaces / nombre;
    std::error_code e;
    // The stored target is compared, not the file it leads to. A link that already matches is
    // reused without writing; one with another target is replaced by the rename below.
    if (std::filesystem::read_symlink(enlace, e) == programa && !e) return enlace;
    if (g_mkdir_with_parents(enlaces.c_str(), 0700) != 0) return programa;
    // Made beside and renamed into place, so that a launcher never finds the name missing.
    const std::filesystem::path nuevo =
        enlaces / (std::string(nombre) + ".nuevo-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same number may have left, since create_symlink
    // fails on an existing name. The outcome is not looked at: create_symlink sets e anew.
    std::filesystem::remove(nuevo, e);
    std::filesystem::create_symlink(programa, nuevo, e);
    if (!e) std::filesystem::rename(nuevo, enlace, e);
    // e holds the failure of the link or of the rename, whichever came; the half-made link is
    // removed in both cases.
    if (e) {
        std::filesystem::remove(nuevo, e);
        return programa;
    }
    return enlace;
}

// The words "/opt/mi app/tirk" and "100%" become "/opt/mi app/tirk" in quotes, a space, and 100%%
// bare. orden_exec undoes both steps.
std::string linea_exec(std::span<const std::string> orden) {
    std::string linea;
    for (const auto& argumento : orden) {
        if (!linea.empty()) linea += ' ';
        // Quoted only when the format requires it: launchers that split Exec on their own
        // (xdg-open without a desktop environment) take the quotes as part of the word.
        const bool entre_comillas =
            argumento.empty() || argumento.find_first_of(kReservados) != std::string::npos;
        if (entre_comillas) linea += '"';
        for (const char c : argumento) {
            // These four keep a meaning inside double quotes, so they take a backslash there.
            if (entre_comillas && (c == '"' || c == '`' || c == '$' || c == '\\')) linea += '\\';
            // A single percent sign would start a field code such as %f, quoted or not.
            if (c == '%') linea += '%';
            linea += c;
        }
        if (entre_comillas) linea += '"';
    }
    return linea;
}

// Splits by shell rules, which also removes the quotes and backslashes. An empty line or an
// unclosed quote gives nullopt.
std::optional<std::vector<std::string>> orden_exec(const char* exec) {
    gchar** argv = nullptr;
    if (g_shell_parse_argv(exec, nullptr, &argv, nullptr) == FALSE) return std::nullopt;
    const ListaG lista(argv);
    std::vector<std::string> orden;
    for (gchar** a = argv; *a != nullptr; ++a) {
        std::string argumento;
        for (const char* c = *a; *c != '\0'; ++c) {
            argumento += *c;
            // Skips the second sign of a pair, so "100%%" gives "100%", while a field code such as
            // %u stays as written. c[1] is at worst the terminator.
            if (c[0] == '%' && c[1] == '%') ++c;
        }
        orden.push_back(std::move(argumento));
    }
    return orden;
}

std::expected<std::optional<ClavesG>, std::string> leer_escritorio(
    const std::filesystem::path& ruta) {
    auto texto = leer_acotado(ruta, kTopeEscritorio);
    if (!texto) {
        // A missing file is a normal answer, an empty optional inside a success; other read
        // failures are errors.
        if (texto.error() == std::errc::no_such_file_or_directory) return std::nullopt;
        return std::unexpected(ruta.string() + ": " + texto.error().message());
    }
    ClavesG claves(g_key_file_new());
    ErrorG error;
    // Without these flags GLib would drop the comments and the translations of other locales, and
    // writing the entry back would lose them.
    if (g_key_file_load_from_data(
            claves.get(), texto->data(), texto->size(),
            static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
            salida(error)) == FALSE) {
        return std::unexpected(ruta.string() + ": " + error->message);
    }
    return std::optional<ClavesG>(std::move(claves));
}

std::expected<void, std::string> escribir_escritorio(const std::filesystem::path& ruta,
                                                     GKeyFile* claves) {
    gsize largo = 0;
    const CadenaG texto(g_key_file_to_data(claves, &largo, nullptr));
    if (auto r = escribir_atomico(ruta, std::string_view(texto.get(), largo)); !r) {
        return std::unexpected(ruta.string() + ": " + r.error().message());
    }
    return {};
}

// Replaces the whole set: action groups not in the list disappear, and the other groups are kept.
void poner_acciones(GKeyFile* claves, std::span<const AccionEscritorio> acciones) {
    // The names are a copy, so removing groups does not disturb the walk.
    const ListaG grupos(g_key_file_get_groups(claves, nullptr));
    for (gchar** g = grupos.get(); *g != nullptr; ++g) {
        if (std::string_view(*g).starts_with(kPrefijoAccion)) {
            g_key_file_remove_group(claves, *g, nullptr);
        }
    }

    // Borrows the text of each id from acciones, which outlives the call that uses it.
    std::vector<const gchar*> ids;
    for (const auto& accion : acciones) {
        const std::string grupo = std::string(kPrefijoAccion) + accion.id;
        g_key_file_set_string(claves, grupo.c_str(), G_KEY_FILE_DESKTOP_KEY_NAME,
                              accion.nombre.c_str());
        // The key file adds its own escaping on top: a backslash written by linea_exec is doubled
        // in the file and comes back single when read as a string.
        g_key_file_set_string(claves, grupo.c_str(), G_KEY_FILE_DESKTOP_KEY_EXEC,
                              linea_exec(accion.orden).c_str());
        ids.push_back(accion.id.c_str());
    }
    // With no actions the key goes away too, so that it names no group that was removed above.
    if (ids.empty()) {
        g_key_file_remove_key(claves, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_ACTIONS,
                              nullptr);
    } else {
        g_key_file_set_string_list(claves, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_ACTIONS,
                                   ids.data(), ids.size());
    }
}

}  // namespace tirk::gtk
