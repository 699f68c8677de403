#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "comun/carpetas.hpp"
#include "comun/utf8.hpp"
#include "descargas/descargas.hpp"
#include "descargas/descargas_gestor.hpp"

namespace tirk {

namespace {

constexpr int kMaximoNumerado = 9999;
// The longest name, in bytes, that the usual Linux file systems take.
constexpr std::size_t kMaximoNombre = 255;

// The code points of a text, each byte that does not start a valid sequence becoming U+FFFD.
std::u32string decodificar(std::string_view texto) {
    std::u32string r;
    (void)recorrer_utf8(reparar_utf8(texto), [&](char32_t c) {
        r.push_back(c);
        return true;
    });
    return r;
}

std::string codificar(std::u32string_view cps) {
    std::string s;
    for (char32_t cp : cps) agregar_utf8(s, cp);
    return s;
}

// Unicode's White_Space property.
bool es_blanco(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// A candidate is taken by what is on disk under its name (links followed; a failure to read
// counts as free), by anything at all under its partial file's name (a link included: the
// partial is written there, and a finished file of that name is someone's), or by a
// reservation.
bool ocupado(const std::filesystem::path& candidato,
             const std::set<std::filesystem::path>& reservados) {
    std::error_code e;
    const auto estado = std::filesystem::status(candidato, e);
    const bool en_disco = !e && std::filesystem::exists(estado);
    std::error_code ep;
    const auto parcial = std::filesystem::symlink_status(ruta_parcial(candidato), ep);
    const bool parcial_en_disco = !ep && std::filesystem::exists(parcial);
    return en_disco || parcial_en_disco || reservados.contains(candidato);
}

// The name cut to at most `maximo` bytes, its extension kept when it leaves room for a stem,
// at a character's boundary and without a blank left at the cut.
std::string acortar(const std::string& nombre, std::size_t maximo) {
    if (nombre.size() <= maximo) return nombre;
    std::string tronco = nombre;
    std::string extension;
    if (auto punto = nombre.rfind('.');
        punto != std::string::npos && punto != 0 && nombre.size() - punto < maximo) {
        tronco = nombre.substr(0, punto);
        extension = nombre.substr(punto);
    }
    std::size_t corte = maximo - extension.size();
    // A UTF-8 continuation byte is never where a character starts.
    while (corte > 0 && (static_cast<unsigned char>(tronco[corte]) & 0xC0) == 0x80) --corte;
    tronco.resize(corte);
    while (!tronco.empty() && tronco.back() == ' ') tronco.pop_back();
    if (tronco.empty()) tronco = kNombrePorDefecto;
    return tronco + extension;
}

// A name never ends like a partial file: the start-up sweep could take it for one, and a
// finished download must never look like what is swept. The suffix's dot becomes "_".
std::string sin_forma_de_parcial(std::string nombre) {
    if (parece_parcial(nombre)) nombre[nombre.size() - kSufijoParcial.size()] = '_';
    return nombre;
}

}  // namespace

std::string nombre_archivo_seguro(std::string_view sugerido) {
    std::u32string s = decodificar(sugerido);
    if (auto corte = s.find_last_of(U"/\\"); corte != std::u32string::npos) s.erase(0, corte + 1);
    for (char32_t& c : s) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'/' || c == U':' || c == U'\\' ||
            es_invisible_o_de_direccion(c))
            c = U'_';
    }
    std::size_t inicio = 0;
    std::size_t fin = s.size();
    while (inicio < fin && es_blanco(s[inicio])) ++inicio;
    while (fin > inicio && es_blanco(s[fin - 1])) --fin;
    while (inicio < fin && s[inicio] == U'.') ++inicio;
    if (inicio == fin) return std::string(kNombrePorDefecto);
    return sin_forma_de_parcial(codificar(std::u32string_view(s).substr(inicio, fin - inicio)));
}

std::expected<std::filesystem::path, std::string> carpeta_descargas() {
    auto d = plataforma::carpetas().descargas();
    if (!d) return std::unexpected(std::string("unknown path"));
    // A fresh account has no Downloads folder until something is saved there: it is made as a
    // file manager would, each missing level 0755.
    std::filesystem::path hecha;
    for (const auto& parte : *d) {
        hecha /= parte;
        if (::mkdir(hecha.c_str(), 0755) != 0 && errno != EEXIST) {
            return std::unexpected(hecha.string() + ": " + std::strerror(errno));
        }
    }
    std::error_code e;
    if (!std::filesystem::is_directory(*d, e)) {
        return std::unexpected(d->string() + ": " + (e ? e.message() : "not a folder"));
    }
    return *d;
}

std::string nombre_numerado(std::string_view nombre, std::string_view n) {
    std::string_view tronco = nombre;
    std::string_view extension;
    if (auto punto = nombre.rfind('.'); punto != std::string_view::npos && punto != 0) {
        tronco = nombre.substr(0, punto);
        extension = nombre.substr(punto);
    }
    std::string r(tronco);
    r += " (";
    r += n;
    r += ')';
    r += extension;
    return r;
}

std::filesystem::path destino_unico_descarga(const std::filesystem::path& carpeta,
                                             std::string_view nombre,
                                             std::set<std::filesystem::path>& reservados) {
    const std::string seguro = nombre_archivo_seguro(nombre);
    // Name and partial suffix together fit the file system's limit on one name; a numbered
    // name cuts the stem further, so that its number is never what is cut.
    const std::size_t maximo = kMaximoNombre - kSufijoParcial.size();
    auto numerado = [&](const std::string& n) {
        return sin_forma_de_parcial(nombre_numerado(acortar(seguro, maximo - n.size() - 3), n));
    };
    // A cut may end a long name in the suffix, too.
    std::filesystem::path elegido = carpeta / sin_forma_de_parcial(acortar(seguro, maximo));
    if (ocupado(elegido, reservados)) {
        bool libre = false;
        for (int n = 1; n <= kMaximoNumerado && !libre; ++n) {
            elegido = carpeta / numerado(std::to_string(n));
            libre = !ocupado(elegido, reservados);
        }
        if (!libre) elegido = carpeta / numerado(std::to_string(::getpid()));
    }
    reservados.insert(elegido);
    return elegido;
}

std::string nombre_de_ruta(const std::filesystem::path& ruta) {
    return reparar_utf8(ruta.filename().native());
}

}  // namespace tirk
