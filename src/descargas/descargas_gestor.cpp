#include "descargas/descargas_gestor.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <utility>

#include "comandos/eventos.hpp"
#include "comun/ascii.hpp"
#include "comun/async.hpp"
#include "comun/carpetas.hpp"
#include "comun/log.hpp"
#include "comun/utf8.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "contrato/eventos.hpp"
#include "descargas/descargas.hpp"
#include "descargas/transferir.hpp"

namespace tirk {

namespace {

struct Arranque {
    std::string id;
    std::string url;
    std::shared_ptr<std::atomic<bool>> cancelar;
};

// A folder whose partial files cannot be marked is worth one line, not one per download. It is
// told before anything could be left there: a run killed mid-download, or one that ends with
// only unfinished downloads, would otherwise never say it.
void avisar_carpeta_sin_marca(GestorDescargas& gestor, const std::filesystem::path& carpeta) {
    auto avisadas = gestor.carpetas_sin_marca.bloquear();
    if (!avisadas || !(*avisadas)->insert(carpeta).second) return;
    log::warn(kObjetivoDescargasGestor,
              "los parciales de {} quedan sin marca (su sistema de archivos no guarda atributos "
              "de usuario): si el programa muere a mitad, ningún arranque los borrará",
              reparar_utf8(carpeta.native()));
}

// Runs `f` on the entry under the list's lock; nothing when the lock is poisoned or the entry
// is gone. Answers whether it ran.
template <class F>
bool con_descarga(GestorDescargas& gestor, std::string_view id, F&& f) {
    auto lista = gestor.lista.bloquear();
    if (!lista) return false;
    Descarga* d = buscar_descarga(**lista, id);
    if (d == nullptr) return false;
    f(*d);
    return true;
}

// The body of a run: preparation, transfer and the removal of what a failed run left.
boost::asio::awaitable<FinDescarga> correr_descarga(const armazon::App& app,
                                                    GestorDescargas& gestor, const Arranque& a) {
    const std::string& id = a.id;
    if (gestor.cerrado()) co_return FinDescarga::cancelada();
    {
        auto lista = gestor.lista.bloquear();
        if (!lista) co_return FinDescarga::fallida(MotivoDescarga::Desconocido);
        if (buscar_descarga(**lista, id) == nullptr) co_return FinDescarga::cancelada();
    }
    auto carpeta = carpeta_descargas();
    if (!carpeta) {
        log::warn(kObjetivoDescargasGestor, "sin carpeta de descargas: {}", carpeta.error());
        co_return FinDescarga::fallida(MotivoDescarga::SinPermiso);
    }
    if (carpeta_sin_marcas(*carpeta)) avisar_carpeta_sin_marca(gestor, *carpeta);
    std::string nombre;
    {
        auto lista = gestor.lista.bloquear();
        if (!lista) co_return FinDescarga::fallida(MotivoDescarga::Desconocido);
        const Descarga* d = buscar_descarga(**lista, id);
        if (d == nullptr) co_return FinDescarga::cancelada();
        nombre = d->nombre;
    }
    std::filesystem::path destino;
    {
        auto reservados = gestor.reservados.bloquear();
        if (!reservados) co_return FinDescarga::fallida(MotivoDescarga::Desconocido);
        destino = destino_unico_descarga(*carpeta, nombre, **reservados);
    }
    auto fijar_destino = [&](const std::filesystem::path& ruta) {
        (void)con_descarga(gestor, id, [&](Descarga& d) {
            d.destino = ruta;
            if (ruta.has_filename()) d.nombre = nombre_de_ruta(ruta);
        });
    };
    fijar_destino(destino);
    const auto parcial = ruta_parcial(destino);

    EscuchaTransferencia escucha;
    escucha.parcial_nuevo = true;
    escucha.cancelar = [&] { return a.cancelar->load() || gestor.cerrado(); };
    escucha.al_responder = [&](std::optional<std::uint64_t> largo) {
        if (largo) (void)con_descarga(gestor, id, [&](Descarga& d) { d.total = *largo; });
    };
    escucha.al_recibir = [&](std::uint64_t recibidos) {
        (void)con_descarga(gestor, id, [&](Descarga& d) { d.recibidos = recibidos; });
        (void)difundir_descargas(gestor, app, id, false, std::nullopt);
    };
    const ClienteHttp cliente = gestor.cliente;
    const auto ayudante = gestor.ayudante;
    Ejecutor& ejecutor = ejecutor_del_proceso();
    ResultadoTransferencia r = co_await ejecutor.en_bloqueo([&] {
        return transferir_archivo(ayudante, cliente, id, a.url, parcial, destino, escucha);
    });
    if (r.parcial_sin_marca) avisar_carpeta_sin_marca(gestor, *carpeta);

    if (r.fin == FinDescarga::completada()) {
        (void)con_descarga(gestor, id, [&](Descarga& d) { d.total = r.recibidos; });
        // Something took the target meanwhile: the file went to the next free name.
        if (r.destino != destino) fijar_destino(r.destino);
    } else if (r.parcial_creado) {
        const std::error_code borrado = co_await ejecutor.en_bloqueo([&] {
            std::error_code e;
            std::filesystem::remove(parcial, e);
            return e;
        });
        if (borrado) {
            log::warn(kObjetivoDescargasGestor, "no se pudo borrar el parcial: {}",
                      borrado.message());
        }
    }
    if (auto reservados = gestor.reservados.bloquear()) (*reservados)->erase(destino);
    co_return r.fin;
}

// Writes the outcome, tells the page, shows the notice when the user is not looking at the
// main window and lets the next queued download take the slot.
void terminar_descarga(GestorDescargas& gestor, const armazon::App& app, const std::string& id,
                       FinDescarga fin) {
    std::optional<std::pair<std::string, bool>> aviso;
    if (auto lista = gestor.lista.bloquear()) {
        if (Descarga* d = buscar_descarga(**lista, id)) {
            const bool corriendo = d->estado == EstadoDescarga::Descargando;
            if (fin.tipo == FinDescarga::Tipo::Completada && corriendo) {
                d->estado = EstadoDescarga::Completada;
                d->motivo.reset();
                aviso.emplace(d->nombre, true);
            } else if (fin.tipo == FinDescarga::Tipo::Fallida && corriendo) {
                d->estado = EstadoDescarga::Fallida;
                d->motivo = fin.motivo;
                aviso.emplace(d->nombre, false);
            } else if (fin.tipo == FinDescarga::Tipo::Cancelada &&
                       (corriendo || d->estado == EstadoDescarga::EnCola)) {
                d->estado = EstadoDescarga::Cancelada;
                d->motivo.reset();
            } else {
                log::warn(kObjetivoDescargasGestor, "descarga {}: {}", id,
                          error_pagina::kEstadoNoValido);
            }
        }
    }
    (void)difundir_descargas(gestor, app, id, true, std::nullopt);
    if (aviso) {
        auto principal = app.ventana(etiqueta::kPrincipal);
        const bool enfocada = principal && principal->esta_enfocada().value_or(false);
        if (!enfocada) avisar_descarga(app, aviso->first, aviso->second);
    }
    arrancar_descargas(gestor, app);
}

// The task holds the application while it runs, since its transfer writes into the manager
// that lives there. That is bounded: the exit clean-up closes the manager, and the transfer
// sees that within about a second even when nothing arrives.
boost::asio::awaitable<void> tarea_descargas(armazon::App app, Arranque a) {
    auto* gestor = app.intentar_estado<GestorDescargas>();
    if (gestor == nullptr) co_return;
    const FinDescarga fin = co_await correr_descarga(app, *gestor, a);
    terminar_descarga(*gestor, app, a.id, fin);
}

}  // namespace

std::string_view texto_estado_descarga(EstadoDescarga estado) noexcept {
    switch (estado) {
        case EstadoDescarga::EnCola:
            return "en_cola";
        case EstadoDescarga::Descargando:
            return "descargando";
        case EstadoDescarga::Completada:
            return "completada";
        case EstadoDescarga::Fallida:
            return "fallida";
        case EstadoDescarga::Cancelada:
            return "cancelada";
    }
    return "en_cola";
}

std::string_view texto_motivo_descarga(MotivoDescarga motivo) noexcept {
    switch (motivo) {
        case MotivoDescarga::SinConexion:
            return "sin_conexion";
        case MotivoDescarga::EnlaceCaducado:
            return "enlace_caducado";
        case MotivoDescarga::NoEncontrado:
            return "no_encontrado";
        case MotivoDescarga::Servidor:
            return "servidor";
        case MotivoDescarga::DiscoLleno:
            return "disco_lleno";
        case MotivoDescarga::SinPermiso:
            return "sin_permiso";
        case MotivoDescarga::Desconocido:
            return "desconocido";
    }
    return "desconocido";
}

namespace {

// The page form in either kind of JSON value: the keys go in as the list's answer orders them.
template <class J>
J registro_en(const Descarga& d) {
    J r = J::object();
    r["id"] = d.id;
    r["archivo"] = d.archivo;
    r["nombre"] = d.nombre;
    if (d.miniatura) r["miniatura"] = *d.miniatura;
    if (d.total) r["total"] = *d.total;
    r["recibidos"] = d.recibidos;
    r["estado"] = std::string(texto_estado_descarga(d.estado));
    if (d.motivo) r["motivo"] = std::string(texto_motivo_descarga(*d.motivo));
    return r;
}

template <class J>
J lista_en(GestorDescargas& gestor) {
    J r = J::array();
    auto lista = gestor.lista.bloquear();
    if (!lista) return r;
    std::vector<const Descarga*> orden;
    for (const Descarga& d : **lista) orden.push_back(&d);
    std::stable_sort(orden.begin(), orden.end(),
                     [](const Descarga* a, const Descarga* b) { return a->numero < b->numero; });
    for (const Descarga* d : orden) r.push_back(registro_en<J>(*d));
    return r;
}

}  // namespace

json::Valor registro_descarga(const Descarga& d) { return registro_en<json::Valor>(d); }

json::Valor lista_descargas_json(GestorDescargas& gestor) { return lista_en<json::Valor>(gestor); }

json::ValorOrdenado lista_descargas_ordenada(GestorDescargas& gestor) {
    return lista_en<json::ValorOrdenado>(gestor);
}

armazon::Hecho difundir_descargas(GestorDescargas& gestor, const armazon::App& app,
                                  std::optional<std::string_view> nombrada, bool forzar,
                                  std::optional<std::string> nueva) {
    if (nombrada) {
        if (auto ultima = gestor.ultima_difusion.bloquear()) {
            const auto transcurrido = reloj().monotono() - gestor.inicio;
            const auto ahora = static_cast<std::uint64_t>(std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(transcurrido).count()));
            auto& mapa = **ultima;
            const auto it = mapa.find(std::string(*nombrada));
            if (it != mapa.end() && !forzar &&
                (ahora > it->second ? ahora - it->second : 0) < kIntervaloDifusionMs) {
                return {};
            }
            mapa.insert_or_assign(std::string(*nombrada), ahora);
        }
    }
    return emitir_a_todas_o_avisar(app, evento::kDescargas,
                                   carga::descargas(lista_descargas_json(gestor), std::move(nueva)),
                                   kObjetivoDescargasGestor, aviso_evento::kDescargas);
}

Descarga* buscar_descarga(std::vector<Descarga>& lista, std::string_view id) {
    auto it =
        std::find_if(lista.begin(), lista.end(), [&](const Descarga& d) { return d.id == id; });
    return it == lista.end() ? nullptr : &*it;
}

std::expected<std::filesystem::path, std::string_view> ruta_descarga_completada(
    GestorDescargas& gestor, std::string_view id) {
    auto lista = gestor.lista.bloquear();
    if (!lista) return std::unexpected(error_pagina::kListaBloqueada);
    const Descarga* d = buscar_descarga(**lista, id);
    if (d == nullptr) return std::unexpected(error_pagina::kNoEncontrada);
    if (d->estado != EstadoDescarga::Completada) {
        return std::unexpected(error_pagina::kEstadoNoValido);
    }
    std::error_code e;
    if (!d->destino || !std::filesystem::exists(std::filesystem::status(*d->destino, e)) || e) {
        return std::unexpected(error_pagina::kNoExiste);
    }
    return *d->destino;
}

void arrancar_descargas(GestorDescargas& gestor, const armazon::App& app) {
    std::vector<Arranque> arrancadas;
    {
        auto lista = gestor.lista.bloquear();
        // Read under the lock the exit clean-up takes after raising it: an entry is either
        // started before the clean-up, which then stops it, or never.
        if (!lista || gestor.cerrado()) return;
        std::size_t en_curso = 0;
        std::vector<Descarga*> en_cola;
        for (Descarga& d : **lista) {
            if (d.estado == EstadoDescarga::Descargando) ++en_curso;
            if (d.estado == EstadoDescarga::EnCola) en_cola.push_back(&d);
        }
        std::stable_sort(en_cola.begin(), en_cola.end(), [](const Descarga* a, const Descarga* b) {
            return a->numero < b->numero;
        });
        const std::size_t libres = en_curso < kMaximoEnCurso ? kMaximoEnCurso - en_curso : 0;
        for (std::size_t i = 0; i < std::min(libres, en_cola.size()); ++i) {
            Descarga& d = *en_cola[i];
            d.estado = EstadoDescarga::Descargando;
            arrancadas.push_back({d.id, d.url, d.cancelar});
        }
    }
    for (Arranque& a : arrancadas) {
        (void)difundir_descargas(gestor, app, a.id, true, std::nullopt);
        ejecutor_del_proceso().lanzar([app, a = std::move(a)]() -> boost::asio::awaitable<void> {
            return tarea_descargas(app, a);
        });
    }
}

std::filesystem::path ruta_parcial(const std::filesystem::path& destino) {
    std::filesystem::path parcial = destino;
    parcial += kSufijoParcial;
    return parcial;
}

GestorDescargas::GestorDescargas(ClienteHttp cliente_,
                                 std::function<std::filesystem::path()> ayudante_)
    : cliente(std::move(cliente_)), ayudante(std::move(ayudante_)) {
    // Only a folder that is already there: making it is left to the first download.
    if (auto carpeta = plataforma::carpetas().descargas()) {
        (void)retirar_parciales_huerfanos(*carpeta);
        if (carpeta_sin_marcas(*carpeta)) avisar_carpeta_sin_marca(*this, *carpeta);
    }
}

namespace {

constexpr const char* kMarcaParcial = "user.tirk.parcial";
constexpr std::string_view kValorMarcaParcial = "1";

bool es_marca_parcial(const char* valor, ssize_t n) {
    return n >= 0 && std::string_view(valor, static_cast<std::size_t>(n)) == kValorMarcaParcial;
}

bool tiene_marca_parcial(int fd) {
    char valor[8];
    return es_marca_parcial(valor, ::fgetxattr(fd, kMarcaParcial, valor, sizeof valor));
}

// Read through the name, never opening the file: a file opened for writing and closed is a
// change to every file watcher, even with nothing written.
bool nombre_con_marca_parcial(const std::filesystem::path& ruta) {
    char valor[8];
    return es_marca_parcial(valor, ::lgetxattr(ruta.c_str(), kMarcaParcial, valor, sizeof valor));
}

}  // namespace

bool carpeta_sin_marcas(const std::filesystem::path& carpeta) noexcept {
    // Asked of the folder itself, by name: a file system without user attributes refuses every
    // name of that namespace alike, and nothing is opened, made or written to find out. Through
    // a symbolic link to the folder: a link holds no user attributes whatever its file system,
    // and is asked of none.
    char valor[8];
    return ::getxattr(carpeta.c_str(), kMarcaParcial, valor, sizeof valor) < 0 && errno == ENOTSUP;
}

bool parece_parcial(std::string_view nombre) noexcept {
    return nombre.size() >= kSufijoParcial.size() &&
           ascii::iguales_sin_caso(nombre.substr(nombre.size() - kSufijoParcial.size()),
                                   kSufijoParcial);
}

bool marcar_parcial(int fd) noexcept {
    return ::fsetxattr(fd, kMarcaParcial, kValorMarcaParcial.data(), kValorMarcaParcial.size(),
                       0) == 0;
}

void desmarcar_parcial(int fd) noexcept { (void)::fremovexattr(fd, kMarcaParcial); }

std::size_t retirar_parciales_huerfanos(const std::filesystem::path& carpeta) {
    std::size_t retirados = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(carpeta, error), fin; !error && it != fin;
         it.increment(error)) {
        const std::string nombre = it->path().filename().native();
        if (nombre.size() <= kSufijoParcial.size() || !nombre.ends_with(kSufijoParcial)) continue;
        if (!nombre_con_marca_parcial(it->path())) continue;
        // Read-write: over NFS an exclusive lock is a write lock, which a read-only descriptor
        // never gets. A file this account cannot write is nobody's partial file of ours anyway.
        const int fd =
            ::open(it->path().c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat abierto {};
        struct stat nombrado {};
        // A writer holds its file until it is done with it; the name must still be the file
        // held here, since a writer may have made it again meanwhile.
        if (::fstat(fd, &abierto) == 0 && S_ISREG(abierto.st_mode) && tiene_marca_parcial(fd) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(it->path().c_str(), &nombrado) == 0 &&
            abierto.st_dev == nombrado.st_dev && abierto.st_ino == nombrado.st_ino) {
            if (::unlink(it->path().c_str()) == 0) {
                ++retirados;
                // Its name is the download's, which the page chose: not for the log.
                log::warn(kObjetivoDescargasGestor, "se borró un parcial sin dueño");
            } else {
                log::warn(kObjetivoDescargasGestor, "no se pudo borrar un parcial sin dueño: {}",
                          std::error_code(errno, std::system_category()).message());
            }
        }
        ::close(fd);
    }
    return retirados;
}

void limpiar_descargas_al_salir(GestorDescargas& gestor) {
    gestor.cerrar();
    auto lista = gestor.lista.bloquear();
    if (!lista) return;
    for (Descarga& d : **lista) {
        if (d.estado != EstadoDescarga::Descargando) continue;
        // The task may still be writing; the flag stops it, and the file goes now rather than
        // when it notices, since the process is about to end.
        if (d.cancelar) d.cancelar->store(true);
        if (!d.destino) continue;
        std::error_code ec;
        if (!std::filesystem::remove(ruta_parcial(*d.destino), ec) || ec) {
            if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
            log::warn(kObjetivoDescargasGestor, "no se pudo borrar un parcial al salir: {}",
                      ec.message());
        }
    }
}

}  // namespace tirk
