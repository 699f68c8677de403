/*
 * Lets the panel's page read files dropped on it without ever handling their paths. A drop is
 * examined, and the accepted paths are stored in the shared state under a new token; the page gets
 * that token with names, sizes and types. It then asks for the contents by token and index, which
 * works once for each file and until the token expires. The file is opened and examined again at
 * that moment, since it may have changed since the drop.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "acceso/acceso.hpp"
#include "comun/ascii.hpp"
#include "comun/codificacion.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "comun/utf8.hpp"
#include "contrato/errores.hpp"

namespace tirk::acceso {

namespace {

// Extensions must be in lower case here, because tipo_de_archivo lowers the name's extension
// before comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTipos = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"heic", "image/heic"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"md", "text/plain"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"zip", "application/zip"},
}};
constexpr std::string_view kTipoPorDefecto = "application/octet-stream";

// The name as text: bytes that are not UTF-8 become U+FFFD one by one.
std::string nombre_de(const std::string& ruta) {
    const std::string crudo = std::filesystem::path(ruta).filename().string();
    std::string r;
    std::string_view resto = crudo;
    while (!resto.empty()) {
        // Tries prefixes of one to four bytes, the longest a UTF-8 character can be, until one is
        // valid. For "a", a stray 0xFF and "é", it copies one byte, replaces one, and copies two
        // together.
        std::size_t largo = 1;
        while (largo <= 4 && largo <= resto.size() && !es_utf8(resto.substr(0, largo))) ++largo;
        // Also reached when the text ends in the middle of a character; skipping one byte at a
        // time always makes progress.
        if (largo > 4 || largo > resto.size()) {
            r += "\uFFFD";
            resto.remove_prefix(1);
        } else {
            r += resto.substr(0, largo);
            resto.remove_prefix(largo);
        }
    }
    return r;
}

// The age of a stored time; 0 when it lies in the future.
std::uint64_t edad(std::uint64_t ahora, std::uint64_t guardado) {
    // The times come from the wall clock, which can be set back; the unsigned subtraction would
    // then wrap to a huge age and expire a fresh token.
    return ahora > guardado ? ahora - guardado : 0;
}

std::string error_del_sistema(int numero) { return std::strerror(numero); }

// At most the drop-time limit, from a regular file only: the file may have changed since it
// was examined, and a FIFO or a device would block or never end.
std::expected<std::vector<std::uint8_t>, std::string> leer_acotado(const std::string& ruta) {
    // O_NONBLOCK keeps the open itself from waiting for a writer when the path is a FIFO;
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_del_sistema(errno));
    // Closes the descriptor on every return below, including the error ones.
    struct Cierre {
        int fd;
        ~Cierre() { ::close(fd); }
    } cierre{fd};
    struct stat datos {};
    // Asks the open descriptor and not the path, so that what is examined is the very file that is
    // read.
    if (::fstat(fd, &datos) != 0) return std::unexpected(error_del_sistema(errno));
    if (!S_ISREG(datos.st_mode)) return std::unexpected("no es un archivo normal");
    std::vector<std::uint8_t> bytes;
    // The reported size only saves reallocations and is capped; the loop below enforces the real
    // limit.
    bytes.reserve(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(datos.st_size), kMaximoBytesSoltado));
    std::array<std::uint8_t, 64 * 1024> trozo{};
    while (true) {
        const auto leidos = ::read(fd, trozo.data(), trozo.size());
        if (leidos < 0) {
            // A signal interrupted the read before any byte arrived, so it is tried again.
            if (errno == EINTR) continue;
            return std::unexpected(error_del_sistema(errno));
        }
        if (leidos == 0) return bytes;
        // Tested before the bytes are added, so the buffer never exceeds the limit; a file of
        // exactly that size is accepted.
        if (bytes.size() + static_cast<std::size_t>(leidos) > kMaximoBytesSoltado)
            return std::unexpected("creció por encima del límite desde que se soltó");
        bytes.insert(bytes.end(), trozo.begin(), trozo.begin() + leidos);
    }
}

}  // namespace

json::Valor archivo_soltado_json(std::string nombre, std::uint64_t tamano, std::string_view tipo) {
    return json::Valor{{"nombre", std::move(nombre)}, {"tamano", tamano}, {"tipo", tipo}};
}

json::Valor rechazados_json(const std::vector<Rechazado>& rechazados) {
    json::Valor r = json::Valor::array();
    for (const auto& x : rechazados)
        r.push_back(json::Valor{{"motivo", x.motivo}, {"nombre", x.nombre}});
    return r;
}

// Looks after the last dot, ignoring case: "foto.JPG" gives image/jpeg and "a.b.zip"
// application/zip. No dot, a final dot or an unknown extension gives the default type.
std::string_view tipo_de_archivo(std::string_view nombre) {
    const auto punto = nombre.rfind('.');
    if (punto == std::string_view::npos) return kTipoPorDefecto;
    const auto extension = ascii::en_minusculas(nombre.substr(punto + 1));
    for (const auto& [ext, tipo] : kTipos)
        if (ext == extension) return tipo;
    return kTipoPorDefecto;
}

void abrir_panel_con_archivos(const armazon::App& app, std::string destino,
                              const std::vector<std::string>& rutas,
                              std::optional<std::string> texto) {
    auto& estado = app.estado<EstadoAcceso>();
    // Even with no paths and no text a payload is passed on, so abrir_panel replaces the pending
    // one and does not treat the request as a toggle.
    json::Valor carga{
        {"token", ""}, {"lista", json::Valor::array()}, {"rechazados", json::Valor::array()}};
    if (!rutas.empty() || texto) {
        json::Valor lista = json::Valor::array();
        std::vector<Rechazado> rechazados;
        std::vector<std::string> aceptadas;
        const auto n = std::min(rutas.size(), kMaximoArchivosSoltados);
        for (std::size_t i = 0; i < n; ++i) {
            auto nombre = nombre_de(rutas[i]);
            struct stat datos {};
            if (::stat(rutas[i].c_str(), &datos) != 0) {
                rechazados.push_back({std::move(nombre), "no_existe"});
            } else if (S_ISDIR(datos.st_mode)) {
                rechazados.push_back({std::move(nombre), "carpeta"});
            } else if (static_cast<std::uint64_t>(datos.st_size) > kMaximoBytesSoltado) {
                rechazados.push_back({std::move(nombre), "grande"});
            } else {
                // Taken before nombre is moved away; the result points into kTipos and not into
                // the name, so it stays valid.
                const auto tipo = tipo_de_archivo(nombre);
                lista.push_back(archivo_soltado_json(
                    std::move(nombre), static_cast<std::uint64_t>(datos.st_size), tipo));
                // Must go together with the push to lista: the page asks by position in lista, and
                // that position is looked up in aceptadas.
                aceptadas.push_back(rutas[i]);
            }
        }
        auto token = nuevo_uuid_v4();
        std::erase(token, '-');
        // Each drop also clears out expired tokens, so abandoned ones do not pile up. If the lock
        // cannot be had, the token is not stored and later reads answer that it is invalid.
        if (auto g = estado.soltados.bloquear()) {
            const auto ahora = reloj().unix_ms();
            std::erase_if(**g, [&](const auto& par) {
                return edad(ahora, par.second.guardado_ms) >= kVidaTokenMs;
            });
            (**g)[token] = EntradaSoltada{ahora, std::move(aceptadas)};
        }
        carga = json::Valor{{"token", std::move(token)},
                            {"lista", std::move(lista)},
                            {"rechazados", rechazados_json(rechazados)}};
        if (texto) carga["texto"] = std::move(*texto);
    }
    abrir_panel(app, std::move(destino), MotivoApertura::avatar, std::move(carga));
}

// Hands out each file once. The path is taken under the lock, but the reading waits until the lock
// is released, so a slow disk does not hold up other users of the field.
std::expected<std::vector<std::uint8_t>, std::string> leer_archivo_del_token(
    const armazon::App& app, std::string_view token, std::uint64_t indice) {
    auto& estado = app.estado<EstadoAcceso>();
    std::string ruta;
    {
        auto g = estado.soltados.bloquear();
        if (!g) return std::unexpected(std::string(error_pagina::kBloqueado));
        const auto ahora = reloj().unix_ms();
        auto it = (*g)->find(std::string(token));
        if (it == (*g)->end()) return std::unexpected(std::string(error_pagina::kTokenInvalido));
        if (edad(ahora, it->second.guardado_ms) >= kVidaTokenMs) {
            (*g)->erase(it);
            return std::unexpected(std::string(error_pagina::kTokenInvalido));
        }
        auto& rutas = it->second.rutas;
        // An index out of range and a file already taken give the same error.
        if (indice >= rutas.size() || rutas[indice].empty())
            return std::unexpected(std::string(error_pagina::kTokenInvalido));
        // Leaves an empty string in place of the path instead of erasing it, so the other indices
        // keep their meaning: after 1 is read, 2 is still the third file.
        ruta = std::exchange(rutas[indice], std::string());
    }
    auto bytes = leer_acotado(ruta);
    // The path is already spent, so a failed read cannot be retried with the same token and index.
    // The system's message goes to the log and the page gets a general error.
    if (!bytes) {
        log::warn(kObjetivo, "acceso rápido: no se pudo leer un archivo soltado: {}",
                  bytes.error());
        return std::unexpected(std::string(error_pagina::kNoSePudoLeer));
    }
    return bytes;
}

}  // namespace tirk::acceso
