// The page commands of the drop store. Each takes one lock of the store at a time and releases
// it before the next, and does file work outside every lock.

#include "comandos/comandos.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <exception>
#include <memory>
#include <utility>

#include "comandos/argumentos.hpp"
#include "comandos/validadores.hpp"
#include "comun/async.hpp"
#include "comun/hilos.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "soltar/carpeta.hpp"
#include "soltar/estado_soltar.hpp"
#include "soltar/soltar.hpp"

namespace tirk::soltar {

namespace {

using error_pagina::kBloqueado;
using error_pagina::kFormaInvalida;
using error_pagina::kNoEsLaPrincipal;
using error_pagina::kNoEsta;

// Takes the token's batch out under the map's lock; a poisoned lock counts as no batch.
std::optional<Lote> tomar_lote(EstadoSoltar& estado, std::string_view token) {
    auto lotes = estado.lotes.bloquear();
    if (!lotes) return std::nullopt;
    return quitar_lote(**lotes, token);
}

struct ArgsFin {
    std::string token;
};
const Argumentos<ArgsFin> kArgsFin{{"token", &ArgsFin::token}};

// Ends a batch at the page's request. A well-formed token without a batch still succeeds, so
// repeating the command does no harm: the notice and the token set are cleaned either way.
void comando_fin(armazon::Invocacion inv) {
    auto& r = inv.respondedor();
    auto leido = kArgsFin.leer_tras_ventana(inv);
    if (!leido) return;
    const std::string& token = leido->argumentos.token;
    if (inv.etiqueta_ventana() != etiqueta::kPrincipal) {
        r.rechazar(std::string(kNoEsLaPrincipal));
        return;
    }
    if (!token_valido(token)) {
        r.rechazar(std::string(kFormaInvalida));
        return;
    }
    const armazon::App app = inv.app();
    auto& estado = app.estado<EstadoSoltar>();
    // Once taken out, the batch belongs to this call alone, and its folder can be deleted without
    // holding the map's lock.
    const auto lote = tomar_lote(estado, token);
    if (auto tokens = estado.tokens_con_aviso.bloquear()) (*tokens)->erase(token);
    quitar_aviso_nativo(app, token);
    if (lote && lote->carpeta) {
        if (auto soltados = carpeta_soltados()) borrar_carpeta_soltada(*soltados, *lote->carpeta);
    }
    // Saved after the batch has left the map, because the file is written from the map's current
    // content; saved earlier, it would bring the batch back at the next start.
    guardar_soltados(app);
    r.resolver(nullptr);
}

// The path is taken by value so that it lives in the coroutine's own frame while the read runs on
// the blocking executor.
boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, ErrorSoltar>> leer_en_bloqueo(
    std::string ruta, std::uint64_t tamano, std::uint64_t desde, std::uint64_t longitud) {
    co_return leer_trozo_bloqueante(ruta, tamano, desde, longitud);
}

struct ArgsTrozo {
    std::string token;
    std::uint64_t indice = 0;
    std::uint64_t desde = 0;
    std::uint64_t longitud = 0;
};
const Argumentos<ArgsTrozo> kArgsTrozo{
    {"token", &ArgsTrozo::token},
    {"indice", &ArgsTrozo::indice},
    {"desde", &ArgsTrozo::desde},
    {"longitud", &ArgsTrozo::longitud},
};

// Answers one chunk of a dropped file as bytes: the lookup runs under the lock, the read on the
// blocking executor. The invocation is held by value, so the responder reference stays valid
// across the wait.
boost::asio::awaitable<void> comando_trozo(armazon::Invocacion inv) {
    auto& r = inv.respondedor();
    auto pedido = kArgsTrozo.leer_tras_ventana(inv);
    if (!pedido) co_return;
    const ArgsTrozo args = std::move(pedido->argumentos);
    if (inv.etiqueta_ventana() != etiqueta::kPrincipal) {
        r.rechazar(std::string(kNoEsLaPrincipal));
        co_return;
    }
    // Checked before the lookup, which renews the batch's idle time: a request with a bad length
    // must not keep a batch alive.
    if (args.longitud < 1 || args.longitud > kTrozoMaximo) {
        r.rechazar(codigo_error_soltar(TipoErrorSoltar::Longitud));
        co_return;
    }
    std::expected<ElementoHallado, ErrorSoltar> hallado =
        std::unexpected(TipoErrorSoltar::TokenInvalido);
    {
        auto lotes = inv.app().estado<EstadoSoltar>().lotes.bloquear();
        if (!lotes) {
            r.rechazar(std::string(kBloqueado));
            co_return;
        }
        // The answer carries the path and size by value, so it outlives the lock, which this block
        // releases before the wait. The token's form is not checked; a malformed one is simply not
        // found.
        hallado = buscar_elemento_del_lote(**lotes, args.token, args.indice, reloj().unix_ms());
    }
    if (!hallado) {
        r.rechazar(codigo_error_soltar(hallado.error()));
        co_return;
    }
    // Starts out as a read failure, so that an exception with an empty message, which leaves
    // `fallo` empty, still ends in a refusal.
    std::expected<std::vector<std::uint8_t>, ErrorSoltar> leido =
        std::unexpected(TipoErrorSoltar::NoSePudoLeer);
    std::string fallo;
    // The work is a coroutine of its own, made before the wait: a lambda with captures inside
    // the awaited expression is destroyed twice by this compiler.
    auto trabajo =
        leer_en_bloqueo(std::move(hallado->ruta), hallado->tamano, args.desde, args.longitud);
    try {
        leido = co_await boost::asio::co_spawn(ejecutor_del_proceso().ejecutor_bloqueo(),
                                               std::move(trabajo), boost::asio::use_awaitable);
    } catch (const std::exception& e) {
        fallo = e.what();
    }
    if (!fallo.empty()) {
        r.rechazar(std::move(fallo));
        co_return;
    }
    if (!leido) {
        // Range and length errors come from the request and go unlogged; a failed read concerns
        // the disk. The warning leaves out the path.
        if (leido.error().tipo == TipoErrorSoltar::NoSePudoLeer) {
            log::warn(kObjetivo, "soltar: no se pudo leer un trozo de un archivo soltado");
        }
        r.rechazar(codigo_error_soltar(leido.error()));
        co_return;
    }
    r.resolver_bytes(std::move(*leido));
}

// Takes 2 to 50 characters of a-z, 0-9 and hyphen, the first not a hyphen: "a-" passes, "-a" does
// not. A colon is refused, so the first colon of "org:canal" is the separator.
bool es_org(std::string_view org) {
    const auto valido = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    };
    return org.size() >= 2 && org.size() <= 50 && org.front() != '-' &&
           std::ranges::all_of(org, valido);
}

}  // namespace

std::optional<Lote> quitar_lote(MapaLotes& lotes, std::string_view token) {
    const auto it = lotes.find(std::string(token));
    if (it == lotes.end()) return std::nullopt;
    // Moved out before the erase, which destroys the map's node and the batch in it.
    Lote lote = std::move(it->second);
    lotes.erase(it);
    return lote;
}

// Finds an element and renews its batch's idle time. Expiry happens here, on access: a batch idle
// for kInactividadLote or longer is erased and answers like an unknown token. The caller must hold
// the map's lock, since both the erase and the renewal change the map.
std::expected<ElementoHallado, ErrorSoltar> buscar_elemento_del_lote(MapaLotes& lotes,
                                                                     std::string_view token,
                                                                     std::uint64_t indice,
                                                                     std::uint64_t ahora_ms) {
    const auto it = lotes.find(std::string(token));
    if (it == lotes.end()) return std::unexpected(TipoErrorSoltar::TokenInvalido);
    Lote& lote = it->second;
    // A clock set back must not expire a batch: with a last activity of 7000 and a present of 5000
    // the idle time is 0, not a wrapped huge number.
    const std::uint64_t inactivo = ahora_ms > lote.ultimo_ms ? ahora_ms - lote.ultimo_ms : 0;
    if (inactivo >= kInactividadLote) {
        lotes.erase(it);
        return std::unexpected(TipoErrorSoltar::TokenInvalido);
    }
    // An element without a path answers like an index past the end. Neither case renews the batch,
    // as the activity is written further down.
    if (indice >= lote.elementos.size() || !lote.elementos[indice].ruta) {
        return std::unexpected(TipoErrorSoltar::FueraDeRango);
    }
    lote.ultimo_ms = ahora_ms;
    const Elemento& e = lote.elementos[indice];
    return ElementoHallado{*e.ruta, e.tamano};
}

std::vector<std::string> rutas_del_lote(const Lote& lote) {
    std::vector<std::string> rutas;
    for (const auto& e : lote.elementos) {
        // Texts and links are skipped even if they carry a path; the remaining paths keep the
        // order of the elements.
        if (e.tipo == TipoElemento::texto || e.tipo == TipoElemento::enlace || !e.ruta) continue;
        rutas.push_back(*e.ruta);
    }
    return rutas;
}

void quitar_aviso_nativo(const armazon::App& app, std::string_view token) {
    auto avisos = app.estado<EstadoSoltar>().avisos_nativos.bloquear();
    if (!avisos) return;
    std::erase_if(**avisos, [token](const Aviso& a) { return a.id == token; });
}

// Reads one chunk, whole or not at all. The size is the one recorded with the element, not the
// file's present one, so a file that has since shrunk fails in the loop below.
std::expected<std::vector<std::uint8_t>, ErrorSoltar> leer_trozo_bloqueante(
    const std::string& ruta, std::uint64_t tamano, std::uint64_t desde, std::uint64_t longitud) {
    if (longitud < 1 || longitud > kTrozoMaximo) return std::unexpected(TipoErrorSoltar::Longitud);
    // Also keeps the subtraction below from wrapping. With a size of 10, offset 8 and length 5
    // give 2 bytes, while offset 10 is refused; an empty file therefore has no readable chunk.
    if (tamano <= desde) return std::unexpected(TipoErrorSoltar::FueraDeRango);
    const std::uint64_t n = std::min(longitud, tamano - desde);
    // Non-blocking, so that a FIFO planted at the path fails instead of holding the worker.
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(TipoErrorSoltar::NoSePudoLeer);
    std::vector<std::uint8_t> bytes(n);
    std::uint64_t llenos = 0;
    // pread may deliver fewer bytes than asked, so the loop goes on from what is filled. An
    // interrupted call is repeated; 0 means the file ended early.
    while (llenos < n) {
        const ssize_t leidos =
            ::pread(fd, bytes.data() + llenos, n - llenos, static_cast<off_t>(desde + llenos));
        if (leidos < 0 && errno == EINTR) continue;
        if (leidos <= 0) break;
        llenos += static_cast<std::uint64_t>(leidos);
    }
    ::close(fd);
    if (llenos < n) return std::unexpected(TipoErrorSoltar::NoSePudoLeer);
    return bytes;
}

// Hands a batch's files and an optional note to the panel; answers the refusal code, or none on
// success. Every refusal comes before the batch is taken, so the page can try again with the same
// token. An unknown token is no refusal: the panel then opens with the note and no files.
std::optional<std::string_view> entregar_lote_con_nota(
    const armazon::App& app, std::string_view ventana, const std::string& token,
    const std::string& org, const std::string& canal, std::optional<std::string> nota,
    const ServiciosSoltar& servicios) {
    if (ventana != etiqueta::kPrincipal) return kNoEsLaPrincipal;
    const std::string id = org + ":" + canal;
    if (!token_valido(token) || !es_org(org) || !es_id_de_fila(id)) return kFormaInvalida;
    // A note whose characters cannot be counted is treated as one over the limit and refused.
    if (nota && contar_caracteres(*nota).value_or(kNotaMaxima + 1) > kNotaMaxima) {
        return kFormaInvalida;
    }
    if (!servicios.destino_en_panel(app, id)) return kNoEsta;

    auto& estado = app.estado<EstadoSoltar>();
    const auto lote = tomar_lote(estado, token);
    guardar_soltados(app);
    quitar_aviso_nativo(app, token);
    std::vector<std::string> rutas;
    if (lote) {
        rutas = rutas_del_lote(*lote);
        if (lote->carpeta) {
            // The panel may still read the batch's files for a while after the delivery.
            auto hilo =
                lanzar_hilo("tirk-borra-lote", [carpeta = std::filesystem::path(*lote->carpeta)] {
                    borrar_soltado_tras_espera(carpeta);
                });
            if (hilo) {
                hilo->soltar();
            } else {
                // The delivery goes on regardless. The folder stays behind, no longer tied to a
                // batch, until a start-up sweep finds it old enough.
                log::warn(kObjetivo, "soltar: no se pudo programar el borrado de un lote: {}",
                          hilo.error());
            }
        }
    }
    servicios.abrir_panel_con_archivos(app, id, std::move(rutas), std::move(nota));
    return std::nullopt;
}

// Reads one raw JSON argument for commands reserved to the main window. For another window the
// refusal, worded by the caller, is already sent when none comes back, so the caller must not
// answer again.
std::optional<armazon::Json> argumento_de_la_principal(armazon::Invocacion& inv,
                                                       std::string_view clave,
                                                       std::string_view rechazo) {
    struct Valor {
        armazon::Json valor;
    };
    auto leido = Argumentos<Valor>{{clave, &Valor::valor}}.leer_tras_ventana(inv);
    if (!leido) return std::nullopt;
    if (inv.etiqueta_ventana() != etiqueta::kPrincipal) {
        inv.respondedor().rechazar(std::string(rechazo));
        return std::nullopt;
    }
    return std::move(leido->argumentos.valor);
}

namespace {

struct ArgsNota {
    std::string token;
    std::string org;
    std::string canal;
    std::optional<std::string> texto;
};
const Argumentos<ArgsNota> kArgsNota{
    {"token", &ArgsNota::token},
    {"org", &ArgsNota::org},
    {"canal", &ArgsNota::canal},
    {"texto", &ArgsNota::texto},
};

void comando_nota(armazon::Invocacion inv, const ServiciosSoltar& servicios) {
    auto leido = kArgsNota.leer_tras_ventana(inv);
    if (!leido) return;
    auto& args = leido->argumentos;
    if (auto codigo =
            entregar_lote_con_nota(inv.app(), inv.etiqueta_ventana(), args.token, args.org,
                                   args.canal, std::move(args.texto), servicios)) {
        inv.respondedor().rechazar(std::string(*codigo));
        return;
    }
    inv.respondedor().resolver(nullptr);
}

}  // namespace

armazon::Hecho registrar_comandos_soltar(const armazon::App& app, ServiciosSoltar servicios) {
    // Checked before anything is registered, because the note command calls both without testing
    // them.
    if (!servicios.destino_en_panel || !servicios.abrir_panel_con_archivos) {
        return std::unexpected(std::string("servicios de soltar incompletos"));
    }
    // Shared because the handler outlives this call and may be copied; each copy keeps the same
    // services alive.
    auto s = std::make_shared<const ServiciosSoltar>(std::move(servicios));
    const CuerpoNombrado cuerpos[] = {
        {"tirk_acceso_soltar_fin", comando_fin},
        {"tirk_acceso_soltar_nota",
         [s](armazon::Invocacion inv) { comando_nota(std::move(inv), *s); }},
    };
    auto hecho = registrar_comandos(app, cuerpos);
    if (!hecho) return hecho;
    // Registered apart from the others because it is a coroutine that waits for the disk.
    if (hecho = registrar_comando_asincrono(app, "tirk_acceso_trozo", comando_trozo); !hecho) {
        return hecho;
    }
    // The first failure stops the loop, and its reason becomes the result.
    for (auto registrar : {registrar_comando_aviso, registrar_comando_todo_resultado,
                           registrar_comando_pantalla_grabar, registrar_comandos_icloud,
                           registrar_comando_resultados}) {
        if (hecho = registrar(app); !hecho) return hecho;
    }
    return hecho;
}

}  // namespace tirk::soltar
