/*
 * Finds a newer release of the program, downloads it and puts it in place of the running
 * executable. iniciar() stores the settings, installed version and data folder. buscar() and
 * descargar_e_instalar() each start with preparar(), which copies what one attempt needs while
 * holding mutex_, and then fetch through bajar(), whose files a Limpieza in the caller removes on
 * return. An install passes its gates in a fixed order: replaceable program, later version,
 * signature, signed comment, ELF header, and only then the rename. Faults found by iniciar() are
 * kept and come back from preparar(), and cerrando_ stops a transfer under way.
 */
#include "bandeja/complemento_actualizador.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

#include "bandeja/firma_actualizacion.hpp"
#include "comun/archivo.hpp"
#include "comun/codificacion.hpp"
#include "comun/copiar.hpp"
#include "comun/esquema.hpp"
#include "comun/url.hpp"
#include "descargas/cliente_http.hpp"
#include "descargas/transferir.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk::actualizador {

namespace {

using armazon::Hecho;
using armazon::Res;

// Serves both the client of each transfer and the trial client that preparar() makes.
constexpr std::chrono::seconds kConexion{20};
// A server that accepts and then says nothing would hold the update task until the program
// ends; a minute without a byte is a cut transfer, and the next attempt starts over.
constexpr std::chrono::seconds kSilencioMaximo{60};

// The plug-in's own entry in the application's configuration. `endpoints` is a list, yet
// preparar() goes on only when it holds exactly one address.
struct Ajustes {
    std::vector<std::string> endpoints;
    std::string pubkey;
};
const json::Registro<Ajustes> kAjustes{
    "Ajustes", {{"endpoints", &Ajustes::endpoints}, {"pubkey", &Ajustes::pubkey}}};

// One platform's entry in the description. `firma` is base64 here; leer_descripcion() decodes it
// into the signature text that verificar_minisign() takes.
struct Artefacto {
    std::string url;
    std::string firma;
};
const json::Registro<Artefacto> kArtefacto{
    "Artefacto", {{"url", &Artefacto::url}, {"firma", &Artefacto::firma}}};

struct Descripcion {
    std::string version;
    std::optional<std::string> notas;
    // Kept as a raw value so that the other platforms' entries are not read against Artefacto; a
    // strange entry for another machine then cannot spoil the check on this one.
    json::Valor plataformas;
};
const json::Registro<Descripcion> kDescripcion{
    "Descripcion",
    {{"version", &Descripcion::version},
     {"notas", &Descripcion::notas, json::Presencia::opcional},
     {"plataformas", &Descripcion::plataformas}}};

// crear_nuevo_en() names its files with this and quitar_restos() finds them by it. If the two
// differed, the files of killed attempts would pile up.
constexpr std::string_view kPrefijoNuevo = ".tirk-nuevo-";
constexpr std::string_view kCerrando = "el programa se cierra";

std::error_code error_de(int numero) { return {numero, std::system_category()}; }

// The new files a killed attempt left in `carpeta`.
void quitar_restos(const std::filesystem::path& carpeta) {
    // With an error code, a folder that cannot be opened yields the end iterator, so the loop does
    // nothing instead of throwing.
    std::error_code e;
    for (const auto& entrada : std::filesystem::directory_iterator(carpeta, e)) {
        // Compares only the start of the name, so both ".tirk-nuevo-Ab12Cd" and the
        // ".tirk-nuevo-Ab12Cd.completo" that bajar() derives from it are found.
        if (entrada.path().filename().string().starts_with(kPrefijoNuevo)) {
            std::filesystem::remove(entrada.path(), e);
        }
    }
}

// Judges the scheme of the parsed address rather than the first characters of the text, so an
// address that does not parse is refused as well.
std::expected<void, std::string> es_https(std::string_view direccion) {
    auto url = analizar_url(direccion);
    if (!url) return std::unexpected("dirección inválida: " + url.error());
    if (url->scheme() != "https") {
        return std::unexpected("la dirección no es https: " + std::string(url->scheme()));
    }
    return {};
}

// Removes the files of an attempt, however it ends: the installed version is the only copy
// that stays.
class Limpieza {
  public:
    Limpieza() = default;
    // A copy would delete the files at the end of its own life, while the other object's owner may
    // still be reading them.
    Limpieza(const Limpieza&) = delete;
    Limpieza& operator=(const Limpieza&) = delete;
    ~Limpieza() {
        // The error code keeps the destructor from throwing. A path that no longer exists is not
        // an error for remove, so a file may be registered whether or not it survives the attempt.
        std::error_code e;
        for (const auto& r : rutas_) std::filesystem::remove(r, e);
    }
    void agregar(std::filesystem::path ruta) { rutas_.push_back(std::move(ruta)); }

  private:
    std::vector<std::filesystem::path> rutas_;
};

// Fetches `url` into a new file of `carpeta`, refusing more than `tope` bytes and a body shorter
// than its announced length.
std::expected<std::filesystem::path, std::string> bajar(
    const std::function<std::filesystem::path()>& ayudante, const ClienteHttp& cliente,
    const CrearNuevo& crear, const std::string& url, const std::filesystem::path& carpeta,
    std::uint64_t tope, Limpieza& limpieza, const armazon::AlTrozoDescargado& al_trozo,
    const std::atomic<bool>& cerrando) {
    // Called without testing for an empty function: the constructor has already put crear_nuevo_en
    // in that option when none was given.
    auto parcial = crear(carpeta);
    if (!parcial)
        return std::unexpected("no se pudo crear el temporal: " + parcial.error().message());
    ::close(parcial->fd);
    // Registered before the transfer starts, so that every return below leaves the removal to the
    // caller's Limpieza.
    limpieza.agregar(parcial->ruta);

    // These locals are captured by reference in the callbacks, which must therefore not run after
    // this function has returned.
    bool excedido = false;
    std::optional<std::uint64_t> anunciado;
    std::uint64_t previos = 0;
    EscuchaTransferencia escucha;
    escucha.sin_registro = true;
    // A body that is too large and a closing program both stop the transfer through this one
    // answer, so the reason has to be read from the flags afterwards.
    escucha.cancelar = [&] { return excedido || cerrando.load(); };
    escucha.al_responder = [&](std::optional<std::uint64_t> largo) {
        anunciado = largo;
        // Refuses on the announcement alone: with a limit of 65536, an announced 70000 sets the
        // flag before the body is counted. Exactly 65536 is accepted.
        if (largo && *largo > tope) excedido = true;
    };
    escucha.al_recibir = [&](std::uint64_t recibidos) {
        // `recibidos` is the running total while the listener wants the size of each piece: totals
        // of 1000 and then 2500 are passed on as 1000 and 1500.
        if (al_trozo) al_trozo(static_cast<std::size_t>(recibidos - previos), anunciado);
        previos = recibidos;
        // Still needed after the check on the announced length, as a server may announce none or
        // send more than it said.
        if (recibidos > tope) excedido = true;
    };
    auto destino = parcial->ruta;
    destino += ".completo";
    const auto r =
        transferir_archivo(ayudante, cliente, "actualizador", url, parcial->ruta, destino, escucha);
    // Done before the outcome is examined, so a finished file that is refused below is removed
    // too.
    if (!r.destino.empty()) limpieza.agregar(r.destino);
    // The two flags come before the outcome type, because either one cancels the transfer and the
    // message would otherwise say only that it was cancelled.
    if (cerrando.load()) return std::unexpected(std::string(kCerrando));
    if (excedido) return std::unexpected("pasa de " + std::to_string(tope) + " bytes");
    if (r.fin.tipo == FinDescarga::Tipo::Fallida) return std::unexpected(r.error);
    if (r.fin.tipo == FinDescarga::Tipo::Cancelada)
        return std::unexpected(std::string("cancelada"));
    // Catches a body cut short: 4200 bytes of an announced 5000 are refused. With no announced
    // length there is nothing to compare and this check is passed over.
    if (anunciado && *anunciado != r.recibidos) {
        return std::unexpected("llegaron " + std::to_string(r.recibidos) + " bytes de " +
                               std::to_string(*anunciado));
    }
    return r.destino;
}

// Copies `origen` into the open file, flushed to disk.
std::error_code copiar_a(const std::filesystem::path& origen, int destino) {
    const int fd = ::open(origen.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error_de(errno);
    // The source descriptor is closed whether or not the copy succeeds; `destino` stays open and
    // belongs to the caller.
    std::error_code error = copiar_contenido(fd, destino);
    ::close(fd);
    // The flush has to come before the caller's rename. Otherwise a power cut could leave the new
    // name on disk with its content missing. It is skipped after a failed copy, so the first error
    // is the one reported.
    if (!error && ::fsync(destino) != 0) error = error_de(errno);
    return error;
}

}  // namespace

// A private copy of everything an attempt uses, taken under the lock. The long transfer then runs
// without holding mutex_, and fijar_puntos() can change the endpoint meanwhile without affecting
// it.
struct ComplementoActualizador::Preparado {
    ClaveMinisign clave;
    ClienteHttp cliente;
    std::filesystem::path carpeta;
    std::string punto;
};

std::expected<armazon::Actualizacion, std::string> leer_descripcion(std::string_view texto) {
    if (texto.size() > kTopeDescripcion) {
        return std::unexpected("la descripción pasa de " + std::to_string(kTopeDescripcion) +
                               " bytes");
    }
    auto d = kDescripcion.leer_texto(texto);
    if (!d) return std::unexpected("descripción: " + d.error());
    // Read after the record, whose own refusals come first; only this platform's entry is read,
    // as another's, however shaped, is none of ours.
    std::map<std::string, json::Valor> plataformas;
    if (!json::leer_valor(d->plataformas, plataformas)) {
        return std::unexpected(std::string("descripción: \"plataformas\" no es un objeto"));
    }
    const auto it = plataformas.find(std::string(kPlataforma));
    if (it == plataformas.end()) {
        return std::unexpected("descripción: sin versión para " + std::string(kPlataforma));
    }
    auto a = kArtefacto.leer(it->second);
    if (!a) return std::unexpected("descripción: " + a.error());
    // buscar() relies on this check: it dereferences the parsed version of the result without
    // testing it again.
    if (!leer_version(d->version)) {
        return std::unexpected("descripción: versión inválida: \"" + d->version + "\"");
    }
    if (auto https = es_https(a->url); !https)
        return std::unexpected("descripción: " + https.error());
    // Only the encoding is checked here. Whether the signature matches is decided in
    // descargar_e_instalar(), once the file exists.
    auto firma = decodificar_base64(a->firma);
    if (!firma) return std::unexpected(std::string("descripción: la firma no es base64"));
    return armazon::Actualizacion{std::move(d->version), std::move(a->url),
                                  std::string(firma->begin(), firma->end()), std::move(d->notas)};
}

std::expected<void, std::string> comprobar_programa_elf(const std::filesystem::path& archivo) {
#if defined(__x86_64__)
    constexpr std::uint16_t kMaquina = EM_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint16_t kMaquina = EM_AARCH64;
#else
#error "an update for this machine's architecture is not described"
#endif
    const std::string error = "el archivo no es un programa para esta máquina";
    std::ifstream f(archivo, std::ios::binary);
    // Zeroed, so a short read leaves no undefined fields. ElfW picks the layout for this build's
    // pointer width.
    ElfW(Ehdr) cabecera{};
    f.read(reinterpret_cast<char*>(&cabecera), sizeof cabecera);
    // The count is tested before the bytes. A file that could not be opened gives a count of 0 and
    // ends here too, reported as not being ELF.
    if (f.gcount() < SELFMAG || std::memcmp(cabecera.e_ident, ELFMAG, SELFMAG) != 0) {
        return std::unexpected(error + ": no es ELF");
    }
    if (f.gcount() != sizeof cabecera) return std::unexpected(error + ": demasiado corto");
    const bool clase = cabecera.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32);
    const bool orden = cabecera.e_ident[EI_DATA] ==
                       (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB);
    // The class and byte order are tested before e_machine, since the fields after e_ident mean
    // what they seem to only when both match this machine.
    if (!clase || !orden || cabecera.e_ident[EI_VERSION] != EV_CURRENT ||
        cabecera.e_machine != kMaquina) {
        return std::unexpected(error + ": es de otra arquitectura");
    }
    if (cabecera.e_type != ET_EXEC && cabecera.e_type != ET_DYN) {
        return std::unexpected(error + ": no es ejecutable");
    }
    // A shared library is ET_DYN as a position-independent program is; only the program asks
    // for an interpreter. Where the table lies and how long it is come from the file itself,
    // so both are held against the file's size before a byte of it is read.
    const std::string danada = error + ": su tabla de segmentos está dañada";
    f.seekg(0, std::ios::end);
    // tellg() gives -1 on failure, which must be refused before the conversion to unsigned turns
    // it into a huge size.
    const std::streamoff fin = f.tellg();
    if (!f || fin < 0) return std::unexpected(danada);
    const auto tamano = static_cast<std::uint64_t>(fin);
    constexpr std::uint64_t kSegmento = sizeof(ElfW(Phdr));
    // The order matters: e_phoff is held against the size before the subtraction, which would
    // otherwise wrap around. Dividing avoids the overflow that multiplying could bring. In a
    // 64-bit file of 1000 bytes with the table at 64, (1000 - 64) / 56 allows 16 entries, so 17
    // are refused. PN_XNUM says the real count is stored elsewhere, and is refused. A count of 0
    // skips the test, as no entry will be read.
    if (cabecera.e_phnum != 0 &&
        (cabecera.e_phnum == PN_XNUM || cabecera.e_phentsize != kSegmento ||
         cabecera.e_phoff < sizeof cabecera || cabecera.e_phoff > tamano ||
         cabecera.e_phnum > (tamano - cabecera.e_phoff) / kSegmento)) {
        return std::unexpected(danada);
    }
    f.seekg(static_cast<std::streamoff>(cabecera.e_phoff));
    bool interprete = false;
    // Stops at the first PT_INTERP; later entries cannot change the answer.
    for (std::uint16_t i = 0; i < cabecera.e_phnum && !interprete; ++i) {
        ElfW(Phdr) segmento{};
        f.read(reinterpret_cast<char*>(&segmento), sizeof segmento);
        if (f.gcount() != sizeof segmento) return std::unexpected(danada);
        interprete = segmento.p_type == PT_INTERP;
    }
    // An ET_EXEC file passes without an interpreter, as a statically linked program has none.
    if (cabecera.e_type == ET_DYN && !interprete) {
        return std::unexpected(error + ": no es ejecutable");
    }
    return {};
}

std::expected<void, std::string> comprobar_instalable(const std::filesystem::path& ejecutable,
                                                      const CrearNuevo& crear) {
    if (ejecutable.empty())
        return std::unexpected(std::string("no se sabe dónde está el programa"));
    struct stat s {};
    // lstat does not follow a link, so a link fails the next test. Renaming over it would replace
    // the link and leave the program it points to as it was.
    if (::lstat(ejecutable.c_str(), &s) != 0) {
        return std::unexpected(ejecutable.string() + ": " + error_de(errno).message());
    }
    if (!S_ISREG(s.st_mode)) {
        return std::unexpected(ejecutable.string() + ": no es un archivo corriente");
    }
    // The file put in place is created by this process and would belong to its effective user, so
    // replacing another user's program would change its owner.
    if (s.st_uid != ::geteuid()) {
        return std::unexpected(ejecutable.string() + ": es de otro usuario");
    }
    const auto carpeta = ejecutable.parent_path();
    // Makes a file the same way and in the same folder as instalar_sobre() will. A rename depends
    // on the folder's permissions, not on write access to the old program.
    auto prueba = crear ? crear(carpeta) : crear_nuevo_en(carpeta);
    if (!prueba) {
        return std::unexpected("no se puede escribir en " + carpeta.string() + ": " +
                               prueba.error().message());
    }
    ::close(prueba->fd);
    ::unlink(prueba->ruta.c_str());
    return {};
}

std::expected<ArchivoNuevo, std::error_code> crear_nuevo_en(const std::filesystem::path& carpeta) {
    std::string plantilla = (carpeta / (std::string(kPrefijoNuevo) + "XXXXXX")).string();
    // mkostemp writes the chosen name over the X's, so the template must be a modifiable string
    // and holds the real path afterwards. The caller receives the open descriptor and has to close
    // it and remove the file.
    const int fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_de(errno));
    return ArchivoNuevo{fd, std::move(plantilla)};
}

std::expected<void, std::string> instalar_sobre(const std::filesystem::path& origen,
                                                const std::filesystem::path& destino,
                                                const CrearNuevo& crear) {
    // The new file goes beside the program because a rename works only within one file system, and
    // the download may lie on another.
    const auto carpeta = destino.parent_path();
    auto nuevo = crear ? crear(carpeta) : crear_nuevo_en(carpeta);
    if (!nuevo) {
        return std::unexpected("no se puede escribir en la carpeta del programa: " +
                               nuevo.error().message());
    }
    // Callers pass error_de(errno) as an argument, so errno is read before the close and unlink in
    // here can change it.
    auto fallar = [&](std::string_view paso, std::error_code e) {
        if (nuevo->fd >= 0) ::close(nuevo->fd);
        ::unlink(nuevo->ruta.c_str());
        return std::unexpected(std::string(paso) + ": " + e.message());
    };
    // The new program keeps the old one's mode, executable by whoever could run the old one.
    struct stat antes {};
    // The mask drops the file type bits, and 0111 adds execution for all: 0644 becomes 0755 and
    // 0750 becomes 0751. A destination that cannot be examined gets 0755.
    const mode_t modo =
        ::stat(destino.c_str(), &antes) == 0 ? (antes.st_mode & 07777) | 0111 : 0755;
    if (auto e = copiar_a(origen, nuevo->fd))
        return fallar("no se pudo escribir el programa nuevo", e);
    // Without this the program would keep the restrictive mode of a temporary file and could not
    // be started. Unlike a mode given at creation, this one is not reduced by the umask.
    if (::fchmod(nuevo->fd, modo) != 0)
        return fallar("no se pudo hacer ejecutable", error_de(errno));
    // The descriptor is given up before closing, since Linux releases it even when close reports
    // an error. `fallar` then sees -1 and does not close a number that another thread may have
    // reused.
    const int fd = std::exchange(nuevo->fd, -1);
    if (::close(fd) != 0) return fallar("no se pudo escribir el programa nuevo", error_de(errno));
    // Whoever starts the program at this moment gets the whole old file or the whole new one.
    // Writing into the old file instead would be refused while it is running.
    if (::rename(nuevo->ruta.c_str(), destino.c_str()) != 0) {
        return fallar("no se pudo reemplazar el programa", error_de(errno));
    }
    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // Reached only after success, when the new file already has its final name, so the sweep
    // cannot take it.
    quitar_restos(carpeta);
    return {};
}

ComplementoActualizador::ComplementoActualizador(OpcionesActualizador opciones)
    : opciones_(std::move(opciones)) {
    // Lets the member functions use the option without testing it.
    if (!opciones_.crear_nuevo) opciones_.crear_nuevo = crear_nuevo_en;
}

// Returns success even when the settings or the folder are at fault, so the application still
// starts.
Hecho ComplementoActualizador::iniciar(armazon::App& app) {
    std::scoped_lock bloqueo(mutex_);
    const auto& complementos = app.configuracion().complementos;
    const auto it = complementos.find(std::string(nombre()));
    if (it == complementos.end()) {
        error_ajustes_ = "sin ajustes del actualizador";
    } else if (auto ajustes = kAjustes.leer(*it); !ajustes) {
        error_ajustes_ = "ajustes del actualizador: " + ajustes.error();
    } else {
        puntos_ = std::move(ajustes->endpoints);
        clave_ = std::move(ajustes->pubkey);
    }
    version_ = app.info_paquete().version;
    // Holds either the folder or the reason there is none; preparar() reports that reason. The
    // subfolder is appended only when there is a folder.
    carpeta_ = app.carpeta_datos_locales();
    if (carpeta_) *carpeta_ /= "actualizacion";
    return {};
}

Hecho ComplementoActualizador::fijar_puntos(std::vector<std::string> direcciones) {
    // All addresses are checked before any is stored, so one bad address leaves the previous list
    // in force.
    for (const auto& d : direcciones) {
        if (auto r = es_https(d); !r) return std::unexpected("endpoint: " + r.error());
    }
    std::scoped_lock bloqueo(mutex_);
    puntos_ = std::move(direcciones);
    return {};
}

std::expected<ComplementoActualizador::Preparado, std::string> ComplementoActualizador::preparar()
    const {
    std::scoped_lock bloqueo(mutex_);
    // Comes first because with unread settings the endpoints and key may be empty, and the later
    // messages would hide the real cause.
    if (error_ajustes_) return std::unexpected(*error_ajustes_);
    if (puntos_.size() != 1) return std::unexpected(std::string("hace falta un endpoint"));
    auto clave = leer_clave_minisign(clave_);
    if (!clave) return std::unexpected(clave.error());
    if (!carpeta_) return std::unexpected("sin carpeta de datos: " + carpeta_.error());
    std::error_code e;
    crear_carpetas(*carpeta_, e);
    if (e) return std::unexpected("no se pudo crear la carpeta de la descarga: " + e.message());
    // What a killed attempt left: each attempt downloads from the beginning.
    quitar_restos(*carpeta_);
    // Transfers made here load the HTTP library now, so that one that cannot speak TLS is this
    // check's own error.
    if (!opciones_.ayudante_http) {
        // The client made here is dropped at once; only whether it can be made matters. With a
        // helper the transfers run elsewhere and the library is not loaded for them.
        if (auto cargado = ClienteHttp::crear(kConexion); !cargado) {
            return std::unexpected(cargado.error());
        }
    }
    ClienteHttp cliente;
    cliente.conexion = kConexion;
    cliente.certificados_ca = opciones_.certificados_ca;
    cliente.silencio_maximo = kSilencioMaximo;
    // A redirect to plain http would hand the release to anyone on the way.
    cliente.solo_https = true;
    return Preparado{*clave, std::move(cliente), *carpeta_, puntos_.front()};
}

Res<std::optional<armazon::Actualizacion>> ComplementoActualizador::buscar() {
    if (cerrando_.load()) return std::unexpected(std::string(kCerrando));
    auto p = preparar();
    if (!p) return std::unexpected(p.error());
    // Lives here and not in bajar(), which returns a path: the file has to last until it has been
    // read.
    Limpieza limpieza;
    auto archivo = bajar(opciones_.ayudante_http, p->cliente, opciones_.crear_nuevo, p->punto,
                         p->carpeta, kTopeDescripcion, limpieza, {}, cerrando_);
    if (!archivo) return std::unexpected("descripción: " + archivo.error());
    auto texto = leer_acotado(*archivo, kTopeDescripcion);
    if (!texto) return std::unexpected("descripción: " + texto.error().message());
    auto nueva = leer_descripcion(*texto);
    if (!nueva) return std::unexpected(nueva.error());
    const auto instalada = leer_version(version_);
    if (!instalada) return std::unexpected("versión instalada inválida: \"" + version_ + "\"");
    // Only a strictly later version is offered: with 0.43.0 installed, both 0.43.0 and 0.42.9 give
    // an empty result, which means no update and not an error.
    if (comparar_versiones(*leer_version(nueva->version), *instalada) <= 0) return std::nullopt;
    return std::optional<armazon::Actualizacion>(std::move(*nueva));
}

Hecho ComplementoActualizador::descargar_e_instalar(const armazon::Actualizacion& actualizacion,
                                                    armazon::AlTrozoDescargado al_trozo,
                                                    std::function<void()> al_terminar) {
    if (cerrando_.load()) return std::unexpected(std::string(kCerrando));
    auto p = preparar();
    if (!p) return std::unexpected(p.error());
    // Checked again because the caller supplies the release, which need not have come from
    // buscar().
    if (auto https = es_https(actualizacion.direccion_descarga); !https) {
        return std::unexpected(https.error());
    }
    // Asked before the download, so that up to 512 MiB are not fetched for a program that cannot
    // be replaced.
    if (auto r = instalable(); !r) return std::unexpected(r.error());
    // Never back: only a release after the running one is taken, whatever the caller found.
    const auto nueva = leer_version(actualizacion.version);
    const auto instalada = leer_version(version_);
    if (!nueva || !instalada || comparar_versiones(*nueva, *instalada) <= 0) {
        return std::unexpected("la versión " + actualizacion.version + " no es posterior a " +
                               version_);
    }
    Limpieza limpieza;
    auto archivo = bajar(opciones_.ayudante_http, p->cliente, opciones_.crear_nuevo,
                         actualizacion.direccion_descarga, p->carpeta, kTopeArtefacto, limpieza,
                         al_trozo, cerrando_);
    if (!archivo) return std::unexpected("descarga: " + archivo.error());
    // Signals the end of the download only; the checks and the replacement are still to come and
    // may fail. From here on cerrando_ is no longer consulted, so a later cerrar() does not stop
    // the install.
    if (al_terminar) al_terminar();
    // Comes before the file's content is interpreted in any way, and yields the trusted comment
    // that the next check needs.
    auto comentario = verificar_minisign(p->clave, actualizacion.firma, *archivo, kTopeArtefacto);
    if (!comentario) return std::unexpected(comentario.error());
    // The description is not signed; the trusted comment is, and it must name this release.
    if (auto r = comprobar_comentario_confiable(*comentario, actualizacion.version, kPlataforma);
        !r) {
        return std::unexpected(r.error());
    }
    if (auto r = comprobar_programa_elf(*archivo); !r) return std::unexpected(r.error());
    // Copies the download rather than moving it, so Limpieza still removes the original on return.
    if (auto r = instalar_sobre(*archivo, opciones_.ejecutable, opciones_.crear_nuevo); !r) {
        return std::unexpected(r.error());
    }
    return {};
}

Hecho ComplementoActualizador::instalable() const {
    return comprobar_instalable(opciones_.ejecutable, opciones_.crear_nuevo);
}

// Nothing sets the flag back, so every later check or install is refused. Being atomic, it can be
// set from another thread while a transfer is reading it.
void ComplementoActualizador::cerrar() { cerrando_ = true; }

bool ComplementoActualizador::cerrando() const { return cerrando_.load(); }

}  // namespace tirk::actualizador
