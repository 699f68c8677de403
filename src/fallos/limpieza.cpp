// Scrubbing of every text that leaves the machine in a report.

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "fallos/detalle_limpieza.hpp"
#include "fallos/fallos.hpp"

namespace tirk {

namespace detalle {
namespace {
UsuarioLocal usuario;
}  // namespace

const UsuarioLocal& usuario_local() noexcept { return usuario; }

void fijar_usuario_local(std::string_view carpeta, std::string_view cuenta,
                         std::string_view nombre_real) noexcept {
    usuario = UsuarioLocal{};
    while (carpeta.size() > 1 && carpeta.ends_with('/')) carpeta.remove_suffix(1);
    const auto barra = carpeta.rfind('/');
    // The root folder, or a relative one, names nobody.
    if (barra != std::string_view::npos && barra + 1 < carpeta.size() &&
        carpeta.size() <= usuario.carpeta.size()) {
        std::copy(carpeta.begin(), carpeta.end(), usuario.carpeta.begin());
        usuario.largo_carpeta = carpeta.size();
        usuario.inicio_nombre = barra + 1;
    }
    // One letter would scrub half of every text.
    if (cuenta.size() >= 2 && cuenta.size() <= usuario.cuenta.size()) {
        std::copy(cuenta.begin(), cuenta.end(), usuario.cuenta.begin());
        usuario.largo_cuenta = cuenta.size();
    }
    while (nombre_real.ends_with(' ')) nombre_real.remove_suffix(1);
    while (nombre_real.starts_with(' ')) nombre_real.remove_prefix(1);
    if (nombre_real.size() >= 2 && nombre_real.size() <= usuario.nombre_real.size()) {
        std::copy(nombre_real.begin(), nombre_real.end(), usuario.nombre_real.begin());
        usuario.largo_nombre_real = nombre_real.size();
    }
}
}  // namespace detalle

void leer_usuario_local() {
    std::string carpeta;
    std::string cuenta;
    std::string nombre_real;
    if (const char* home = std::getenv("HOME")) carpeta = home;
    std::array<char, 4096> memoria{};
    passwd entrada{};
    passwd* hallada = nullptr;
    if (::getpwuid_r(::geteuid(), &entrada, memoria.data(), memoria.size(), &hallada) == 0 &&
        hallada != nullptr) {
        if (hallada->pw_name != nullptr) cuenta = hallada->pw_name;
        // The GECOS entry: the real name, then office and telephone fields after commas.
        if (hallada->pw_gecos != nullptr) {
            const std::string_view gecos = hallada->pw_gecos;
            nombre_real = gecos.substr(0, gecos.find(','));
        }
        if (carpeta.empty() && hallada->pw_dir != nullptr) carpeta = hallada->pw_dir;
    }
    if (cuenta.empty()) {
        if (const char* nombre = std::getenv("USER")) cuenta = nombre;
    }
    detalle::fijar_usuario_local(carpeta, cuenta, nombre_real);
}

namespace {

// The bytes a text may be cut after at the bound: blanks, and the other control bytes, which
// no secret's word holds either (a text of them alone is a message too, and stays).
constexpr auto kCortes = [] {
    std::array<char, 0x21 + 1> bytes{};
    for (std::size_t c = 0; c <= 0x20; ++c) bytes[c] = static_cast<char>(c);
    bytes[0x21] = '\x7F';
    return bytes;
}();

// `texto` up to `kTopeLimpieza`, cut after the last blank or control byte before it, and
// whether it was cut.
std::pair<std::string_view, bool> acotar(std::string_view texto) noexcept {
    if (texto.size() <= detalle::kTopeLimpieza) return {texto, false};
    const auto blanco = texto.find_last_of(std::string_view(kCortes.data(), kCortes.size()),
                                           detalle::kTopeLimpieza - 1);
    return {texto.substr(0, blanco == std::string_view::npos ? 0 : blanco + 1), true};
}

// What stands for the part of a text past the bound.
void marcar_recorte(bool recortado, std::string& salida) {
    if (recortado) salida += "[token]";
}

}  // namespace

std::string limpiar_tokens_y_correos(std::string_view entrada) {
    const auto [texto, recortado] = acotar(entrada);
    std::string salida;
    salida.reserve(texto.size());
    detalle::limpiar_palabras(texto, salida);
    marcar_recorte(recortado, salida);
    return salida;
}

std::string limpiar_carpetas_de_usuario(std::string_view entrada) {
    const auto [texto, recortado] = acotar(entrada);
    std::string salida;
    salida.reserve(texto.size());
    std::size_t inicio = 0;
    while (true) {
        const auto salto = texto.find('\n', inicio);
        const auto fin = salto == std::string_view::npos ? texto.size() : salto;
        auto vista = texto.substr(inicio, fin - inicio);
        const bool retorno = salto != std::string_view::npos && vista.ends_with('\r');
        if (retorno) vista.remove_suffix(1);
        std::string linea(vista);
        detalle::limpiar_carpetas_en_linea(linea);
        salida += linea;
        if (retorno) salida += '\r';
        if (salto == std::string_view::npos) break;
        salida += '\n';
        inicio = salto + 1;
    }
    marcar_recorte(recortado, salida);
    return salida;
}

std::string limpiar_linea(std::string_view linea) {
    const auto [texto, recortado] = acotar(linea);
    std::string copia(texto);
    detalle::limpiar_carpetas_en_linea(copia);
    auto salida = limpiar_tokens_y_correos(copia);
    marcar_recorte(recortado, salida);
    return salida;
}

std::string limpiar_texto(std::string_view entrada) {
    const auto [texto, recortado] = acotar(entrada);
    std::string salida;
    salida.reserve(texto.size());
    std::string linea;
    std::string palabras;
    detalle::limpiar_lineas(texto, linea, palabras, salida);
    // A text cut after a line feed lost it: the mark stands on a line of its own.
    if (recortado && texto.ends_with('\n')) salida += '\n';
    marcar_recorte(recortado, salida);
    return salida;
}

}  // namespace tirk
