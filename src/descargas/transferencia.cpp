#include "descargas/transferencia.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string>

#include "comun/ascii.hpp"
#include "comun/copiar.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "descargas/compartido.hpp"
#include "plataforma/sistema/biblioteca_http.hpp"

namespace tirk {

namespace {

constexpr long kMaximoRedirecciones = 10;
// Large pieces keep the number of writes and callbacks low on fast links; memory stays bounded
// by this one buffer.
constexpr long kTamanoTrozo = 1L << 20;
constexpr int kMaximoNumerado = 9999;
// Times a partial file is made again after another instance's start-up sweep took it.
constexpr int kIntentosCrear = 3;

std::error_code error_de(int numero) { return {numero, std::system_category()}; }

// A piece the file accepted none of carries no system error.
std::error_code sin_error_de_sistema() { return std::make_error_code(std::errc::io_error); }

class Archivo {
  public:
    Archivo() = default;
    Archivo(const Archivo&) = delete;
    Archivo& operator=(const Archivo&) = delete;
    ~Archivo() {
        if (fd_ >= 0) ::close(fd_);
        if (cerrojo_ >= 0) ::close(cerrojo_);
    }

    // Never through a link planted at the name. `nuevo`: the file must not exist yet, so that
    // nothing found there (another download's finished file) is emptied.
    //
    // The file is held locked until the transfer is over, its move onto the target included:
    // the start-up sweep of another instance (retirar_parciales_huerfanos) deletes only partial
    // files nobody holds, and only those that carry the mark given once it is held. A marked
    // file opened again may be taken by a sweep before the lock; the name is then made again.
    std::error_code crear(const std::filesystem::path& ruta, bool nuevo) {
        const int modo = nuevo ? O_EXCL : O_TRUNC;
        for (int intento = 0; intento < kIntentosCrear; ++intento) {
            const int fd =
                ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | modo, 0666);
            if (fd < 0) return error_de(errno);
            // The sweep holds what it found only while it deletes it.
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            struct stat abierto {};
            struct stat nombrado {};
            if (::fstat(fd, &abierto) == 0 && ::lstat(ruta.c_str(), &nombrado) == 0 &&
                abierto.st_dev == nombrado.st_dev && abierto.st_ino == nombrado.st_ino) {
                sin_marca_ = !marcar_parcial(fd);
                fd_ = fd;
                // A second descriptor of the same open file keeps the lock past the close that
                // reports late write errors.
                cerrojo_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
                return {};
            }
            ::close(fd);
        }
        return std::make_error_code(std::errc::resource_unavailable_try_again);
    }
    [[nodiscard]] bool abierto() const { return fd_ >= 0; }
    [[nodiscard]] bool sin_marca() const { return sin_marca_; }
    // The file in place under its final name is no partial file any more. Through the
    // descriptor still held, since the name it had is gone.
    void desmarcar() {
        if (cerrojo_ >= 0) desmarcar_parcial(cerrojo_);
    }

    std::error_code escribir(const char* datos, std::size_t largo) {
        while (largo > 0) {
            const ssize_t n = ::write(fd_, datos, largo);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return error_de(errno);
            if (n == 0) return sin_error_de_sistema();
            datos += n;
            largo -= static_cast<std::size_t>(n);
        }
        return {};
    }

    // Nothing is buffered here; closing is where a late write error of the file system shows.
    std::error_code cerrar() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) != 0 ? error_de(errno) : std::error_code{};
    }

  private:
    int fd_ = -1;
    int cerrojo_ = -1;
    bool sin_marca_ = false;
};

struct Estado {
    Estado(const EscuchaTransferencia& escucha_, const std::filesystem::path& parcial_, CURL* c,
           std::optional<std::chrono::seconds> silencio_maximo_)
        : escucha(escucha_), parcial(parcial_), curl(c), silencio_maximo(silencio_maximo_) {}

    const EscuchaTransferencia& escucha;
    const std::filesystem::path& parcial;
    CURL* curl;
    std::optional<std::chrono::seconds> silencio_maximo;
    Instante ultimo_dato = reloj().monotono();
    bool callada = false;
    // The status of the last answer whose headers ended (informational ones left out).
    long estado = 0;
    bool exito = false;       // that answer is a success: the body goes to the file
    bool codificada = false;  // that answer's body comes encoded, and is decoded on the way
    Archivo archivo;
    std::error_code error_crear;
    std::error_code error_escribir;
    bool cancelada = false;
    bool cortada_por_estado = false;
    std::uint64_t recibidos = 0;

    bool pide_cancelar() {
        if (!cancelada && escucha.cancelar && escucha.cancelar()) cancelada = true;
        return cancelada;
    }
    // Something of the answer arrived, or a request is going out: the silence starts over.
    void oir() { ultimo_dato = reloj().monotono(); }
    bool en_silencio() {
        if (!callada && silencio_maximo) {
            callada = reloj().monotono() - ultimo_dato >= *silencio_maximo;
        }
        return callada;
    }
};

// Each request, the first and those of redirects, once its connection is made: the time spent
// connecting is the connect time-out's, not the silence's.
int al_pedir(void* p, char*, char*, int, int) {
    static_cast<Estado*>(p)->oir();
    return CURL_PREREQFUNC_OK;
}

// Whether a header line says that the body is encoded (compressed) for the transfer.
bool dice_codificado(std::string_view linea) {
    constexpr std::string_view kNombre = "content-encoding:";
    if (linea.size() < kNombre.size() ||
        !ascii::iguales_sin_caso(linea.substr(0, kNombre.size()), kNombre)) {
        return false;
    }
    linea.remove_prefix(kNombre.size());
    while (!linea.empty() && (linea.front() == ' ' || linea.front() == '\t'))
        linea.remove_prefix(1);
    while (!linea.empty() && (linea.back() == '\r' || linea.back() == '\n' || linea.back() == ' ' ||
                              linea.back() == '\t')) {
        linea.remove_suffix(1);
    }
    return !linea.empty() && !ascii::iguales_sin_caso(linea, "identity");
}

std::size_t al_recibir_cabecera(char* datos, std::size_t, std::size_t largo, void* p) {
    auto& e = *static_cast<Estado*>(p);
    e.oir();
    const std::string_view linea(datos, largo);
    if (linea.starts_with("HTTP/")) e.codificada = false;
    if (dice_codificado(linea)) e.codificada = true;
    if (linea != "\r\n" && linea != "\n") return largo;
    long estado = 0;
    curl_easy_getinfo(e.curl, CURLINFO_RESPONSE_CODE, &estado);
    if (estado < 200) return largo;
    e.estado = estado;
    // A success is never followed: this is the final answer, and its file exists from here on,
    // so that an empty body still completes with an empty file.
    if (estado > 299) return largo;
    if (e.pide_cancelar()) return 0;
    e.exito = true;
    curl_off_t largo_cuerpo = -1;
    // An encoded body's announced length is that of what travels, not of the file.
    if (!e.codificada) curl_easy_getinfo(e.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo_cuerpo);
    if (e.escucha.al_responder) {
        e.escucha.al_responder(largo_cuerpo >= 0 ? std::optional<std::uint64_t>(largo_cuerpo)
                                                 : std::nullopt);
    }
    e.error_crear = e.archivo.crear(e.parcial, e.escucha.parcial_nuevo);
    return e.error_crear ? 0 : largo;
}

std::size_t al_recibir_trozo(char* datos, std::size_t, std::size_t largo, void* p) {
    auto& e = *static_cast<Estado*>(p);
    e.oir();
    if (e.pide_cancelar()) return 0;
    if (!e.exito) {
        // A refused answer's body is not wanted. That of a redirect the client gives up on
        // is let through, so that the client reports the redirect limit itself.
        if (e.estado >= 400) {
            e.cortada_por_estado = true;
            return 0;
        }
        return largo;
    }
    e.error_escribir = e.archivo.escribir(datos, largo);
    if (e.error_escribir) return 0;
    e.recibidos += largo;
    if (e.escucha.al_recibir) e.escucha.al_recibir(e.recibidos);
    return largo;
}

// Called about once a second even while nothing arrives, so a cancel, or the silence limit,
// also stops a server that went silent.
int al_progresar(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& e = *static_cast<Estado*>(p);
    return e.pide_cancelar() || e.en_silencio() ? 1 : 0;
}

// The client's error, prefixed with the host it was talking to. The address itself stays out:
// signed addresses carry credentials in their query, and these lines are reported remotely.
std::string texto_error(CURL* curl, std::string texto) {
    std::string host = "?";
    char* efectiva = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &efectiva);
    if (efectiva != nullptr) {
        std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
        char* h = nullptr;
        if (u && curl_url_set(u.get(), CURLUPART_URL, efectiva, 0) == CURLUE_OK &&
            curl_url_get(u.get(), CURLUPART_HOST, &h, 0) == CURLUE_OK) {
            host = h;
            curl_free(h);
        }
        char* consulta = nullptr;
        if (u && curl_url_get(u.get(), CURLUPART_QUERY, &consulta, 0) == CURLUE_OK) {
            const std::string q = consulta;
            curl_free(consulta);
            for (auto i = texto.find(q); !q.empty() && i != std::string::npos; i = texto.find(q)) {
                texto.replace(i, q.size(), "…");
            }
        }
    }
    return host + ": " + texto;
}

// "informe (3)" gives "informe" and 3; a name without such an ending gives itself and 0.
std::pair<std::string, int> separar_numero(const std::string& tronco) {
    if (tronco.size() < 4 || tronco.back() != ')') return {tronco, 0};
    const auto abre = tronco.rfind(" (");
    if (abre == std::string::npos) return {tronco, 0};
    int n = 0;
    const char* ini = tronco.data() + abre + 2;
    const char* fin = tronco.data() + tronco.size() - 1;
    auto [resto, error] = std::from_chars(ini, fin, n);
    if (error != std::errc{} || resto != fin || ini == fin || *ini == '0' || n <= 0) {
        return {tronco, 0};
    }
    return {tronco.substr(0, abre), n};
}

// The target, then the numbered names after it, until `intentar` takes one or fails otherwise.
template <class F>
std::expected<std::filesystem::path, std::error_code> primer_libre(
    const std::filesystem::path& destino, F&& intentar) {
    const std::string nombre = destino.filename().string();
    std::string tronco = nombre;
    std::string extension;
    if (auto punto = nombre.rfind('.'); punto != std::string::npos && punto != 0) {
        tronco = nombre.substr(0, punto);
        extension = nombre.substr(punto);
    }
    const auto [base, desde] = separar_numero(tronco);
    std::filesystem::path candidato = destino;
    for (int n = desde;; ++n) {
        if (n > desde) {
            if (n > kMaximoNumerado) return std::unexpected(error_de(EEXIST));
            candidato = destino.parent_path() / (base + " (" + std::to_string(n) + ")" + extension);
        }
        const std::error_code e = intentar(candidato);
        if (!e) return candidato;
        if (e != std::errc::file_exists) return std::unexpected(e);
    }
}

// What a file system answers for a move (or a link) it cannot make at all, rather than for
// this name: NFS and FUSE mounts such as sshfs lack the rename that never replaces.
bool sin_soporte(const std::error_code& e) {
    return e.value() == EINVAL || e.value() == ENOSYS || e.value() == EOPNOTSUPP;
}

// Copies `origen` into a new file `destino`, made exclusively and never through a link. A copy
// that fails on the way is deleted: no truncated file stays under the name.
std::error_code copiar_nuevo(const std::filesystem::path& origen,
                             const std::filesystem::path& destino) {
    const int entrada = ::open(origen.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (entrada < 0) return error_de(errno);
    const int salida =
        ::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (salida < 0) {
        const std::error_code e = error_de(errno);
        ::close(entrada);
        return e;
    }
    std::error_code error = copiar_contenido(entrada, salida);
    ::close(entrada);
    if (::close(salida) != 0 && !error) error = error_de(errno);
    if (error) ::unlink(destino.c_str());
    return error;
}

}  // namespace

MotivoDescarga motivo_de_estado(long estado) noexcept {
    if (estado == 401 || estado == 403 || estado == 410) return MotivoDescarga::EnlaceCaducado;
    if (estado == 404) return MotivoDescarga::NoEncontrado;
    if (estado >= 500 && estado <= 599) return MotivoDescarga::Servidor;
    return MotivoDescarga::Desconocido;
}

MotivoDescarga motivo_de_error(const std::error_code& error) noexcept {
    if (error.category() != std::system_category() && error.category() != std::generic_category()) {
        return MotivoDescarga::Desconocido;
    }
    switch (error.value()) {
        case EACCES:
        case EPERM:
        case EROFS:
            return MotivoDescarga::SinPermiso;
        case ENOSPC:
        case EDQUOT:
            return MotivoDescarga::DiscoLleno;
        default:
            return MotivoDescarga::Desconocido;
    }
}

std::string texto_estado(long estado) {
    static constexpr std::pair<long, std::string_view> kFrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
        {425, "Too Early"},
    };
    const auto* it = std::find_if(std::begin(kFrases), std::end(kFrases),
                                  [&](const auto& f) { return f.first == estado; });
    return std::to_string(estado) + " " +
           std::string(it != std::end(kFrases) ? it->second : "<unknown status code>");
}

std::expected<std::filesystem::path, std::error_code> mover_a_destino(
    const std::filesystem::path& parcial, const std::filesystem::path& destino) {
    auto movido = primer_libre(destino, [&](const std::filesystem::path& candidato) {
        if (::renameat2(AT_FDCWD, parcial.c_str(), AT_FDCWD, candidato.c_str(), RENAME_NOREPLACE) ==
            0) {
            return std::error_code{};
        }
        return error_de(errno);
    });
    if (movido || !sin_soporte(movido.error())) return movido;
    log::info(kObjetivoDescargasGestor, "renombrar no se pudo ({}); se enlaza",
              movido.error().message());
    // A second name for the same file never replaces either, and the file is whole under it
    // from the first moment.
    movido = primer_libre(destino, [&](const std::filesystem::path& candidato) {
        if (::linkat(AT_FDCWD, parcial.c_str(), AT_FDCWD, candidato.c_str(), 0) == 0) {
            return std::error_code{};
        }
        return error_de(errno);
    });
    if (!movido && !sin_soporte(movido.error()) && movido.error().value() != EPERM &&
        movido.error().value() != EMLINK) {
        return movido;
    }
    if (!movido) {
        log::info(kObjetivoDescargasGestor, "enlazar no se pudo ({}); se copia",
                  movido.error().message());
        movido = primer_libre(destino, [&](const std::filesystem::path& candidato) {
            return copiar_nuevo(parcial, candidato);
        });
        if (!movido) return movido;
    }
    if (::unlink(parcial.c_str()) != 0 && errno != ENOENT) {
        log::warn(kObjetivoDescargasGestor, "no se pudo borrar el parcial ya en su sitio: {}",
                  error_de(errno).message());
    }
    return movido;
}

ResultadoTransferencia transferir_aqui(const ClienteHttp& cliente, std::string_view etiqueta,
                                       const std::string& url, const std::filesystem::path& parcial,
                                       const std::filesystem::path& destino,
                                       const EscuchaTransferencia& escucha) {
    ResultadoTransferencia r;
    auto fallar = [&](MotivoDescarga motivo, std::string error) {
        if (!escucha.sin_registro) {
            log::warn(kObjetivoDescargasGestor, "descarga {}: {}", etiqueta, error);
        }
        r.fin = FinDescarga::fallida(motivo);
        r.error = std::move(error);
        return r;
    };

    if (auto cargada = sistema::iniciar_biblioteca_http(); !cargada) {
        return fallar(MotivoDescarga::SinConexion, "sin respuesta: " + cargada.error());
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return fallar(MotivoDescarga::SinConexion,
                      "sin respuesta: no se pudo crear el cliente HTTP");
    }
    Estado e(escucha, parcial, curl.get(), cliente.silencio_maximo);
    std::array<char, CURL_ERROR_SIZE> bufer{};
    auto* c = curl.get();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, bufer.data());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    const char* protocolos = cliente.solo_https ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocolos);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocolos);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaximoRedirecciones);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::chrono::milliseconds(cliente.conexion).count()));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!cliente.certificados_ca.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, cliente.certificados_ca.c_str());
    }
    // A body the server encoded (gzip, deflate, br, zstd) is decoded, as a browser does, even
    // when, as here, no encoding is asked for: the request names none (the header the empty
    // text would add is taken out again); the file holds the content, not its encoding.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> cabeceras(
        curl_slist_append(nullptr, "Accept-Encoding:"), &curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras.get());
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kTamanoTrozo);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &al_recibir_cabecera);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &e);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &al_recibir_trozo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &e);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &al_progresar);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &e);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &al_pedir);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &e);

    const CURLcode codigo = curl_easy_perform(c);
    r.recibidos = e.recibidos;
    r.parcial_creado = e.exito && !e.error_crear;
    r.parcial_sin_marca = r.parcial_creado && e.archivo.sin_marca();

    auto fallo_http = [&] {
        return fallar(motivo_de_estado(e.estado), "HTTP " + texto_estado(e.estado));
    };
    if (e.cancelada) {
        // A refused answer that came before the cancel keeps its own reason.
        if (!e.exito && e.estado >= 400) return fallo_http();
        r.fin = FinDescarga::cancelada();
        return r;
    }
    if (e.error_crear) {
        return fallar(motivo_de_error(e.error_crear),
                      "no se pudo crear el parcial: " + e.error_crear.message());
    }
    if (e.error_escribir) {
        return fallar(motivo_de_error(e.error_escribir),
                      "no se pudo escribir: " + e.error_escribir.message());
    }
    if (codigo != CURLE_OK && !e.cortada_por_estado) {
        const std::string texto = texto_error(
            c, e.callada ? "nada llegó en " + std::to_string(e.silencio_maximo->count()) + " s"
               : bufer[0] != '\0' ? std::string(bufer.data())
                                  : std::string(curl_easy_strerror(codigo)));
        return fallar(MotivoDescarga::SinConexion,
                      (e.exito ? "se cortó: " : "sin respuesta: ") + texto);
    }
    if (!e.exito) return fallo_http();
    if (auto cierre = e.archivo.cerrar()) {
        return fallar(motivo_de_error(cierre), "no se pudo escribir: " + cierre.message());
    }
    auto movido = mover_a_destino(parcial, destino);
    if (!movido) {
        return fallar(motivo_de_error(movido.error()),
                      "no se pudo dejar en su sitio: " + movido.error().message());
    }
    e.archivo.desmarcar();
    r.destino = std::move(*movido);
    r.fin = FinDescarga::completada();
    return r;
}

}  // namespace tirk
