/*
 * Saves bytes sent by a page as a new file in a folder, and holds the readers that take the name
 * and body from a call. The name passes the safety rules, gets a number if it is taken, and the
 * bytes go to a temporary that is synced and then moved into place. Once the folder is open, the
 * file operations are relative to its descriptor. The free-name search reserves nothing, so the
 * final move, which refuses an existing name, is what decides. Failures travel as ErrorPromesa,
 * which codigo_error_promesa turns into the code to answer.
 */
#include "soltar/promesa_archivo.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>
#include <variant>

#include "comun/codificacion.hpp"
#include "comun/url.hpp"
#include "comun/utf8.hpp"
#include "contrato/errores.hpp"

namespace tirk::soltar {

namespace {

constexpr std::string_view kArchivo = "archivo";
// Counts the dot, so ".png" is 4. A longer ending is treated as part of the stem and may be cut.
constexpr std::size_t kExtensionMaxima = 16;
constexpr int kUltimoNumero = 9999;

bool byte_visible(std::uint8_t b) { return b == 0x09 || (b >= 0x20 && b <= 0x7E); }

bool es_control(char32_t cp) { return cp < 32 || (cp >= 127 && cp <= 159); }

// The result is a view into `texto`, which must outlive it. For " a b " inicio becomes 1 and fin
// 4, giving "a b".
std::string_view recortar_espacios(std::string_view texto) {
    // Trims whole characters: the leading and trailing white-space code points.
    std::size_t inicio = 0;
    std::size_t fin = texto.size();
    std::size_t pos = 0;
    bool al_inicio = true;
    recorrer_utf8(texto, [&](char32_t cp) {
        // Positions are rebuilt from each code point's encoded length, so they match the bytes
        // only when the text is valid UTF-8.
        std::size_t largo = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (!es_espacio_unicode(cp)) {
            if (al_inicio) inicio = pos;
            al_inicio = false;
            fin = pos + largo;
        }
        pos += largo;
        return true;
    });
    // With nothing but white space `fin` still holds the full size, so falling through would
    // return the text untrimmed.
    if (al_inicio) return {};
    return texto.substr(inicio, fin - inicio);
}

// The stem and the extension (dot included) at the last dot, unless the dot is the first byte.
std::pair<std::string_view, std::string_view> partir_extension(std::string_view nombre) {
    // "a.tar.gz" splits into "a.tar" and ".gz"; ".env" stays whole.
    const auto punto = nombre.rfind('.');
    if (punto == std::string_view::npos || punto == 0) return {nombre, {}};
    return {nombre.substr(0, punto), nombre.substr(punto)};
}

// The longest prefix of at most `maximo` bytes that ends on a character boundary.
std::string_view cortar_en_caracter(std::string_view texto, std::size_t maximo) {
    if (texto.size() <= maximo) return texto;
    // texto[corte] is the first byte left out. While it is a continuation byte the cut would split
    // a character, so it moves back: "aé" (3 bytes) cut at 2 becomes "a".
    std::size_t corte = maximo;
    while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0) == 0x80) --corte;
    return texto.substr(0, corte);
}

ErrorPromesa escritura(std::string texto) {
    return {TipoErrorPromesa::Escritura, std::move(texto)};
}
ErrorPromesa escritura_errno(int numero) {
    return escritura(std::string(tipo_de_error_de_sistema(numero)));
}

// Whether a name in the folder is taken by anything, a link included (never followed).
bool ocupado(int carpeta, const std::string& nombre) {
    // Any failed lookup counts as free, not just a missing name; the later move still refuses a
    // name that turns out to be taken.
    struct stat st {};
    return ::fstatat(carpeta, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The answer holds only for the moment of the check. The number goes before the last dot, so a
// taken "a.tar.gz" is tried next as "a.tar 2.gz".
std::string elegir_nombre(int carpeta, std::string_view nombre_seguro) {
    std::string candidato(nombre_seguro);
    if (!ocupado(carpeta, candidato)) return candidato;
    const auto [raiz, extension] = partir_extension(nombre_seguro);
    for (int n = 2; n <= kUltimoNumero; ++n) {
        candidato = nombre_de_archivo_seguro(std::string(raiz) + " " + std::to_string(n) +
                                             std::string(extension));
        if (!ocupado(carpeta, candidato)) return candidato;
    }
    return nombre_de_archivo_seguro(std::string(raiz) + " " + nuevo_uuid_v4() +
                                    std::string(extension));
}

// The folder without a trailing separator, so that it compares with a file's parent.
std::filesystem::path sin_separador_final(const std::filesystem::path& carpeta) {
    // "/tmp/x/" becomes "/tmp/x", while the root stays as it is. Without this, the parent of
    // "/tmp/x/a" would compare unequal to the given folder and the write would be refused.
    if (!carpeta.empty() && !carpeta.has_filename() && carpeta.has_parent_path() &&
        carpeta != carpeta.root_path()) {
        return carpeta.parent_path();
    }
    return carpeta;
}

// Owns one file descriptor, so each early return closes it. Copying is deleted because two owners
// would close the same number twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { cerrar(); }
    [[nodiscard]] int get() const { return fd_; }
    void cerrar() {
        if (fd_ >= 0) ::close(fd_);
        // Lets an early call be followed by the destructor's without closing a number the system
        // may have handed out again.
        fd_ = -1;
    }

  private:
    int fd_;
};

// The move onto a name that must stay free: renameat2 without replacing, or, where the file
// system lacks it, a hard link (which never replaces either) and the temporary's removal.
int mover_sin_reemplazar(int carpeta, const std::string& temporal, const std::string& destino) {
    if (::renameat2(carpeta, temporal.c_str(), carpeta, destino.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Only errors that can mean the call or its flag is unsupported reach the fallback; EEXIST and
    // the rest go straight to the caller.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // On failure the temporary is still there, and the caller removes it.
    if (::linkat(carpeta, temporal.c_str(), carpeta, destino.c_str(), 0) != 0) return errno;
    ::unlinkat(carpeta, temporal.c_str(), 0);
    return 0;
}

// Answers 0 when everything is written, a positive errno on failure, or -1 when a write makes no
// progress. A short write just continues from `hecho`.
int escribir_todo(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t hecho = 0;
    while (hecho < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + hecho, bytes.size() - hecho);
        if (n < 0) {
            // A signal interrupted the call before any byte was taken, so the same range is tried
            // again.
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return -1;  // the write took no bytes
        hecho += static_cast<std::size_t>(n);
    }
    return 0;
}

// A temporary carries its writer's process id, so that a write killed half-way (up to the
// largest body, in the user's own folder) can be told from one still going on and removed.
constexpr std::string_view kPrefijoTemporal = ".tirk-";
constexpr std::string_view kSufijoTemporal = ".tmp";

std::string nombre_temporal() {
    return std::string(kPrefijoTemporal) + std::to_string(::getpid()) + "-" + nuevo_uuid_v4() +
           std::string(kSufijoTemporal);
}

// The writer's process id in a temporary's name, or 0 for any other name.
pid_t pid_del_temporal(std::string_view nombre) {
    if (!nombre.starts_with(kPrefijoTemporal) || !nombre.ends_with(kSufijoTemporal)) return 0;
    nombre.remove_prefix(kPrefijoTemporal.size());
    nombre.remove_suffix(kSufijoTemporal.size());
    // The UUID has dashes too, but the process id has none, so the first dash ends the id.
    const auto guion = nombre.find('-');
    // The id, then a UUID of 36 characters.
    if (guion == 0 || guion == std::string_view::npos || nombre.size() - guion - 1 != 36) return 0;
    pid_t pid = 0;
    const auto fin = nombre.data() + guion;
    // The digits must run exactly to the dash: "12a" stops early and an oversized number fails to
    // parse, and both give 0.
    if (auto [p, e] = std::from_chars(nombre.data(), fin, pid); e != std::errc{} || p != fin)
        return 0;
    return pid;
}

// Removes the temporaries that processes now gone left in the folder.
void retirar_temporales_huerfanos(int carpeta) {
    // closedir also closes the descriptor handed to fdopendir, and the caller still needs its own,
    // so a duplicate is used.
    const int copia = ::dup(carpeta);
    // The cleanup is best effort: failing here does not stop the write that follows.
    if (copia < 0) return;
    DIR* d = ::fdopendir(copia);
    if (d == nullptr) {
        ::close(copia);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        const pid_t pid = pid_del_temporal(e->d_name);
        // A 0 or negative id would make kill address a process group. Files with this process's
        // own id are kept, since another thread may still be writing them.
        if (pid <= 0 || pid == ::getpid()) continue;
        // Signal 0 sends nothing and only tests existence. Just ESRCH proves the writer gone;
        // EPERM means it is alive under another user.
        if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlinkat(carpeta, e->d_name, 0);
    }
    ::closedir(d);
}

}  // namespace

std::string codigo_error_promesa(const ErrorPromesa& error) {
    switch (error.tipo) {
        case TipoErrorPromesa::Forma:
            return "promesa_forma";
        case TipoErrorPromesa::Demasiados:
            return "promesa_demasiados";
        case TipoErrorPromesa::Grande:
            return "promesa_grande";
        case TipoErrorPromesa::Repetido:
            return "promesa_repetido";
        case TipoErrorPromesa::Tamano:
            return "promesa_tamano";
        case TipoErrorPromesa::Escritura:
            return "promesa_escritura:" + error.texto;
    }
    // Reached only by a value outside the enumeration.
    return "promesa_forma";
}

std::string error_promesa_a_texto(ErrorPromesa&& error) {
    // The code must be built before the text is released, because an `Escritura` code includes it.
    auto codigo = codigo_error_promesa(error);
    soltar_texto_simple(error);
    return codigo;
}

// The swap hands the buffer to a temporary that frees it at once; clear() could keep the capacity.
void soltar_texto_simple(std::string& texto) noexcept { std::string().swap(texto); }

void soltar_texto_simple(ErrorPromesa& error) noexcept {
    if (error.tipo == TipoErrorPromesa::Escritura) soltar_texto_simple(error.texto);
}

std::optional<std::string> cabecera_visible(const armazon::Cabeceras& cabeceras,
                                            std::string_view nombre) {
    auto valor = cabeceras.obtener(nombre);
    // An empty value passes, as it has no byte to fail on; nombre_de_cabecera then ends with
    // "archivo".
    if (!valor || !std::ranges::all_of(*valor, byte_visible)) return std::nullopt;
    return std::string(valor->begin(), valor->end());
}

std::expected<std::string, std::string_view> nombre_de_cabecera(
    const armazon::Cabeceras& cabeceras) {
    auto valor = cabecera_visible(cabeceras, kCabeceraNombre);
    if (!valor) return std::unexpected(kSinNombre);
    std::string nombre;
    for (auto& [clave, dato] : decodificar_formulario("n=" + *valor)) {
        // The first pair wins, so "a&n=b" names the file "a".
        if (clave == "n") {
            // Percent decoding can yield any bytes, such as %FF, even though the header itself was
            // plain ASCII.
            nombre = reparar_utf8(dato);
            break;
        }
    }
    return nombre_de_archivo_seguro(nombre);
}

std::expected<std::vector<std::uint8_t>, std::string_view> cuerpo_crudo(
    const armazon::Carga& carga) {
    const auto* crudo = std::get_if<armazon::CuerpoCrudo>(&carga);
    if (crudo == nullptr) return std::unexpected(error_pagina::kFormaInvalida);
    // Both limits are checked before the copy is made; exactly kCuerpoMaximo bytes are still
    // accepted.
    if (crudo->bytes.empty() || crudo->bytes.size() > kCuerpoMaximo) {
        return std::unexpected(kTamano);
    }
    return crudo->bytes;
}

// The order matters: replacement comes before trimming, so a leading tab turns into "-" and stays,
// while a leading blank is dropped. " ..a/b.txt " becomes "..a-b.txt", then "a-b.txt".
std::string nombre_de_archivo_seguro(std::string_view entrada) {
    const std::string valido = es_utf8(entrada) ? std::string(entrada) : reparar_utf8(entrada);
    std::string cambiado;
    cambiado.reserve(valido.size());
    recorrer_utf8(valido, [&](char32_t cp) {
        if (cp == '/' || cp == ':' || cp == '\\' || es_control(cp) ||
            es_invisible_o_de_direccion(cp))
            cp = '-';
        agregar_utf8(cambiado, cp);
        return true;
    });
    std::string_view nombre = recortar_espacios(cambiado);
    // For a name of dots only the search gives npos, and min turns that into the full size,
    // leaving an empty view.
    nombre.remove_prefix(std::min(nombre.find_first_not_of('.'), nombre.size()));
    // Dropping the dots can expose white space, as in ".. foto".
    nombre = recortar_espacios(nombre);
    // Also true for an empty name, which is how the result is never empty.
    if (nombre.find_first_not_of("-.") == std::string_view::npos) return std::string(kArchivo);
    if (nombre.size() <= kNombreMaximo) return std::string(nombre);
    std::string_view raiz = nombre;
    std::string_view extension;
    if (const auto punto = nombre.rfind('.'); punto != std::string_view::npos && punto != 0 &&
                                              nombre.size() - punto <= kExtensionMaxima) {
        raiz = nombre.substr(0, punto);
        extension = nombre.substr(punto);
    }
    // A 300-byte name ending in ".png" keeps 251 bytes of stem plus 4 of extension, 255 in all.
    // The extension is at most 16 bytes, so the subtraction cannot wrap.
    return std::string(cortar_en_caracter(raiz, kNombreMaximo - extension.size())) +
           std::string(extension);
}

std::string_view tipo_de_error_de_sistema(int numero) noexcept {
    // These names become part of the "promesa_escritura:" codes, so changing one changes what
    // callers receive. Several numbers share a name, so a name cannot be mapped back to its
    // number.
    static constexpr std::pair<int, std::string_view> kTipos[] = {
        {ENOENT, "notfound"},
        {EPERM, "permissiondenied"},
        {EACCES, "permissiondenied"},
        {ECONNREFUSED, "connectionrefused"},
        {ECONNRESET, "connectionreset"},
        {EHOSTUNREACH, "hostunreachable"},
        {ENETUNREACH, "networkunreachable"},
        {ECONNABORTED, "connectionaborted"},
        {ENOTCONN, "notconnected"},
        {EADDRINUSE, "addrinuse"},
        {EADDRNOTAVAIL, "addrnotavailable"},
        {ENETDOWN, "networkdown"},
        {EPIPE, "brokenpipe"},
        {EEXIST, "alreadyexists"},
        {EAGAIN, "wouldblock"},
        {ENOTDIR, "notadirectory"},
        {EISDIR, "isadirectory"},
        {ENOTEMPTY, "directorynotempty"},
        {EROFS, "readonlyfilesystem"},
        {ELOOP, "filesystemloop"},
        {ESTALE, "stalenetworkfilehandle"},
        {EINVAL, "invalidinput"},
        {ETIMEDOUT, "timedout"},
        {ENOSPC, "storagefull"},
        {ESPIPE, "notseekable"},
        {EDQUOT, "quotaexceeded"},
        {EFBIG, "filetoolarge"},
        {EBUSY, "resourcebusy"},
        {ETXTBSY, "executablefilebusy"},
        {EDEADLK, "deadlock"},
        {EXDEV, "crossesdevices"},
        {EMLINK, "toomanylinks"},
        {ENAMETOOLONG, "invalidfilename"},
        {E2BIG, "argumentlisttoolong"},
        {EINTR, "interrupted"},
        {ENOSYS, "unsupported"},
        {EOPNOTSUPP, "unsupported"},
        {ENOMEM, "outofmemory"},
        {EINPROGRESS, "inprogress"},
        {EMFILE, "toomanyopenfiles"},
        {ENFILE, "toomanyopenfiles"},
        {EIO, "inputoutputerror"},
    };
    for (const auto& [n, nombre] : kTipos) {
        if (n == numero) return nombre;
    }
    return "uncategorized";
}

std::expected<std::filesystem::path, ErrorPromesa> escribir_archivo_unico(
    const std::filesystem::path& carpeta, std::string_view nombre,
    std::span<const std::uint8_t> bytes, std::uint64_t esperado) {
    // The empty function makes the step before the move be skipped.
    return escribir_archivo_unico(carpeta, nombre, bytes, esperado, {});
}

std::expected<std::filesystem::path, ErrorPromesa> escribir_archivo_unico(
    const std::filesystem::path& carpeta_dada, std::string_view nombre,
    std::span<const std::uint8_t> bytes, std::uint64_t esperado,
    const std::function<void(const std::filesystem::path& destino)>& antes_de_mover) {
    // Checked first, so a wrong size leaves the folder untouched.
    if (bytes.size() != esperado)
        return std::unexpected(ErrorPromesa{TipoErrorPromesa::Tamano, {}});
    const auto carpeta = sin_separador_final(carpeta_dada);
    struct stat st {};
    // stat follows links, so a link to a folder is accepted as the folder.
    if (carpeta.empty() || ::stat(carpeta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::unexpected(escritura("sin_carpeta"));
    }
    Descriptor dir(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return std::unexpected(escritura_errno(errno));

    const std::string elegido = elegir_nombre(dir.get(), nombre_de_archivo_seguro(nombre));
    const auto destino = carpeta / elegido;
    // The target must lie directly in the folder under exactly the chosen name; a separator left
    // in the name would change its parent or its filename.
    if (!destino.has_parent_path() || destino.parent_path() != carpeta ||
        destino.filename() != elegido) {
        return std::unexpected(escritura("fuera_de_la_carpeta"));
    }

    retirar_temporales_huerfanos(dir.get());
    const std::string temporal = nombre_temporal();
    // O_EXCL makes creation fail if the name exists, even as a link, so the bytes go only into a
    // file made here.
    Descriptor archivo(::openat(dir.get(), temporal.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (archivo.get() < 0) return std::unexpected(escritura_errno(errno));
    // For use only once the temporary exists. Callers build the text from errno before the call,
    // since closing and unlinking may change it.
    const auto fallar = [&](std::string tipo) {
        archivo.cerrar();
        ::unlinkat(dir.get(), temporal.c_str(), 0);
        return std::unexpected(escritura(std::move(tipo)));
    };
    if (const int e = escribir_todo(archivo.get(), bytes); e != 0) {
        // -1 has no errno behind it, so it gets its own name.
        return fallar(e < 0 ? "writezero" : std::string(tipo_de_error_de_sistema(e)));
    }
    // Syncing before the move keeps the final name from appearing on content that has not been
    // flushed.
    if (::fsync(archivo.get()) != 0) return fallar(std::string(tipo_de_error_de_sistema(errno)));
    if (antes_de_mover) antes_de_mover(destino);
    // Catches a name taken since the search. No further number is tried; the caller gets the error
    // and the temporary is removed.
    if (ocupado(dir.get(), elegido)) return fallar("alreadyexists");
    if (const int e = mover_sin_reemplazar(dir.get(), temporal, elegido); e != 0) {
        return fallar(std::string(tipo_de_error_de_sistema(e)));
    }
    return destino;
}

}  // namespace tirk::soltar
