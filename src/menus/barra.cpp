// The native bar's commands. The bar is switched off on this platform: the model is answered
// "sin_barra" and nothing fills the drops by token, but the paths behind both are kept whole.

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comun/archivo.hpp"
#include "comun/codificacion.hpp"
#include "comun/esquema.hpp"
#include "comun/json_natural.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "menus/apoyo_comandos.hpp"
#include "menus/comandos_menus.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivoBarra = "tirk_lib::barra";
constexpr std::string_view kSinBarra = "sin_barra";
constexpr std::string_view kSoloMacos = "solo_macos";
// Counted in bytes and inclusive: a text of 1,048,576 bytes is still parsed, one of 1,048,577 is
// refused.
constexpr std::size_t kModeloMaximo = 1'048'576;
constexpr std::size_t kClaveMaxima = 128;
// Limits the decoded bytes, not the base64 text, which for a full 262,144 bytes is 349,528
// characters long.
constexpr std::size_t kAvatarMaximo = 262'144;
constexpr std::size_t kTextoCopiarMaximo = 4'096;
// An age of 299,999 ms still serves the drop; at 300,000 ms it is gone.
constexpr std::uint64_t kVidaSoltadoMs = 300'000;

using error_pagina::kBloqueado;
using error_pagina::kNoEsLaPrincipal;
using error_pagina::kTokenInvalido;

// Why a model is refused: its code and, for the log only, its detail.
struct RechazoBarra {
    // A view that owns nothing, so it must point at text that outlives the refusal; the refusals
    // below all pass literals.
    std::string_view codigo;
    std::string detalle;
};

// What the bar keeps of a model: its version, its revision and the ids of its rows. Apart
// from the whole being an object, nothing is refused here: a "v" or a "rev" that is not
// natural reads as missing, and whatever in the list is not shaped as a row is passed over.
struct Fila {
    std::optional<std::string> id;
};
struct Seccion {
    std::vector<Fila> filas;
};
struct ListaModelo {
    std::vector<Seccion> secciones;
};
struct Modelo {
    std::optional<std::uint64_t> v;
    std::optional<std::uint64_t> rev;
    ListaModelo lista;
};

constexpr auto kOpcional = json::Presencia::opcional;
constexpr json::Opciones kSoloObjeto{.arreglo = json::Arreglo::se_rechaza};

// The four records are built from the inside out. Objects at namespace scope in one source file
// are initialised in the order of their definitions, so each record must stay below the one it
// takes.
const json::Registro<Fila> kFila{
    "Fila", {{"id", &Fila::id, json::Tolerante<json::PorTipo>{}, kOpcional}}, kSoloObjeto};
const json::Registro<Seccion> kSeccion{
    "Seccion",
    {{"filas", &Seccion::filas, json::Tolerante<json::Registro<Fila>>{kFila}, kOpcional}},
    kSoloObjeto};
const json::Registro<ListaModelo> kListaModelo{
    "ListaModelo",
    {{"secciones", &ListaModelo::secciones, json::Tolerante<json::Registro<Seccion>>{kSeccion},
      kOpcional}},
    kSoloObjeto};
const json::Registro<Modelo> kModelo{
    "Modelo",
    {{"v", &Modelo::v, json::Tolerante<json::Natural>{}, kOpcional},
     {"rev", &Modelo::rev, json::Tolerante<json::Natural>{}, kOpcional},
     {"lista", &Modelo::lista, json::Tolerante<json::Registro<ListaModelo>>{kListaModelo},
      kOpcional}},
    kSoloObjeto};

// Steps 3 to 8 of a model: its revision and its row ids, or the refusal.
std::expected<std::pair<std::uint64_t, std::set<std::string>>, RechazoBarra> juzgar_modelo(
    std::string_view texto, std::optional<std::uint64_t> ultima) {
    // One code for every fault of shape; the part goes into the detail only, so a missing revision
    // is logged as Forma("rev") while the page just gets "modelo_forma".
    const auto forma = [](std::string_view parte) {
        return std::unexpected(
            RechazoBarra{"modelo_forma", "Forma(\"" + std::string(parte) + "\")"});
    };
    // Measured before parsing, so an oversized text never costs a parse.
    if (texto.size() > kModeloMaximo) {
        return std::unexpected(
            RechazoBarra{"modelo_grande", "Grande(" + std::to_string(texto.size()) + ")"});
    }
    // A repeated key is not refused: with "rev" given as 4 and then as 5, the model is judged as
    // revision 5.
    auto valor = json::leer(texto, json::Repetidas::gana_la_ultima);
    if (!valor) return forma("json");
    auto modelo = kModelo.leer(*valor);
    if (!modelo) return forma("objeto");
    const auto v = modelo->v;
    if (!v) return forma("v");
    // Judged before the revision, so a model of version 2 without a "rev" is answered
    // "modelo_version", not "modelo_forma".
    if (*v != 1) {
        return std::unexpected(
            RechazoBarra{"modelo_version", "Version(" + std::to_string(*v) + ")"});
    }
    const auto rev = modelo->rev;
    if (!rev) return forma("rev");
    // The revision must grow but may skip: after 7, another 7 is refused while 8 or 20 passes.
    // With no earlier revision, any number is accepted, 0 included.
    if (ultima && *rev <= *ultima) {
        return std::unexpected(
            RechazoBarra{"rev_vieja", "RevVieja { llega: " + std::to_string(*rev) +
                                          ", ultima: " + std::to_string(*ultima) + " }"});
    }
    // Repeated ids collapse into one and rows without an id add nothing. A model without rows
    // gives an empty set, which is still accepted.
    std::set<std::string> ids;
    for (const auto& seccion : modelo->lista.secciones) {
        for (const auto& fila : seccion.filas) {
            if (fila.id) ids.insert(*fila.id);
        }
    }
    return std::pair{*rev, std::move(ids)};
}

// Judges the text against the last accepted revision and stores the outcome. No value means
// accepted; otherwise the code goes to the page through responder_nulo_o_codigo.
std::optional<std::string> barra_modelo(const armazon::App& app, const std::string& texto) {
    auto& estado = app.estado<EstadoBarra>();
    // Comes first, so with the bar off the text is not even measured.
    if (!estado.barra_activa) return std::string(kSinBarra);
    std::optional<std::uint64_t> ultima;
    // The guard lives only as long as this if, so the revision is copied out and the parsing below
    // runs without the lock.
    if (auto g = estado.ultima_rev.bloquear()) {
        ultima = **g;
    } else {
        return std::string(kBloqueado);
    }
    auto juzgado = juzgar_modelo(texto, ultima);
    if (!juzgado) {
        // The detail stays in the log; the page receives the bare code.
        log::warn(kObjetivoBarra, "barra nativa: modelo rechazado ({}: {})", juzgado.error().codigo,
                  juzgado.error().detalle);
        return std::string(juzgado.error().codigo);
    }
    // Reached by accepted models only. If 7 was the last one and a malformed 9 is refused, 7 stays
    // and an 8 can still come in.
    if (auto g = estado.ultima_rev.bloquear()) {
        **g = juzgado->first;
    } else {
        return std::string(kBloqueado);
    }
    // The new set replaces the old one whole, so ids that the new model no longer lists disappear.
    if (auto g = estado.ids_filas.bloquear()) {
        **g = std::move(juzgado->second);
    } else {
        return std::string(kBloqueado);
    }
    return std::nullopt;
}

bool clave_avatar_valida(std::string_view clave) {
    // The explicit empty check is needed because all_of is true for an empty range. Characters are
    // compared as bytes with ASCII ranges, whatever the locale: "a:1_b" passes, while "a.b" and
    // any accented letter fail.
    return !clave.empty() && clave.size() <= kClaveMaxima && std::ranges::all_of(clave, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == ':' || c == '_';
    });
}

// Validates and keeps nothing: no value means that key and image passed. The key is judged first,
// so a bad one is answered without decoding the image.
std::optional<std::string> barra_avatar(const std::string& clave, const std::string& png) {
    if (!clave_avatar_valida(clave)) return "clave_invalida";
    auto bytes = decodificar_base64(png);
    if (!bytes) return "base64_invalido";
    // An image that decodes to no bytes shares the code of one that is too large.
    if (bytes->empty() || bytes->size() > kAvatarMaximo) return "avatar_grande";
    return std::nullopt;
}

// The token's drop, unless it is missing or 300,000 ms old (then it is removed). The caller
// holds the map's lock.
SoltadosBarra* soltado_vigente(std::map<std::string, SoltadosBarra>& mapa,
                               const std::string& token) {
    const auto it = mapa.find(token);
    if (it == mapa.end()) return nullptr;
    const auto ahora = reloj().unix_ms();
    // If the clock was set back since the drop, the age counts as 0. A plain unsigned subtraction
    // would wrap: 900 minus 1,000 would give an enormous age and expire a fresh drop.
    const auto edad = ahora > it->second.soltado_ms ? ahora - it->second.soltado_ms : 0;
    if (edad >= kVidaSoltadoMs) {
        mapa.erase(it);
        return nullptr;
    }
    // Points into the map, so it may be used only while the caller still holds the lock.
    return &it->second;
}

// Listing consumes nothing, so the page may ask again until the drop expires. The guard stays
// alive to the end because the drop is read in place.
std::expected<json::Valor, std::string> barra_soltados(const armazon::App& app,
                                                       const std::string& token,
                                                       const ServiciosMenus& servicios) {
    auto mapa = app.estado<EstadoBarra>().soltados_por_token.bloquear();
    if (!mapa) return std::unexpected(std::string(kBloqueado));
    auto* soltado = soltado_vigente(**mapa, token);
    if (soltado == nullptr) return std::unexpected(std::string(kTokenInvalido));
    json::Valor lista = json::Valor::array();
    // Files whose path was already taken are listed too, so a position here is the same index that
    // barra_archivo expects. The path itself is not put in the answer.
    for (const auto& [ruta, archivo] : soltado->lista) {
        lista.push_back(servicios.archivo_soltado_json(archivo));
    }
    return json::Valor{{"lista", std::move(lista)},
                       {"rechazados", servicios.rechazados_json(soltado->rechazados)}};
}

// Hands over each dropped file once: the path is taken out under the lock, then the file is read
// without it.
std::expected<std::vector<std::uint8_t>, std::string> barra_archivo(const armazon::App& app,
                                                                    const std::string& token,
                                                                    std::uint64_t indice) {
    // Declared outside the block so that it survives the guard, and a slow read does not hold up
    // other users of the map.
    std::filesystem::path ruta;
    {
        auto mapa = app.estado<EstadoBarra>().soltados_por_token.bloquear();
        if (!mapa) return std::unexpected(std::string(kBloqueado));
        auto* soltado = soltado_vigente(**mapa, token);
        // An unknown or expired token, an index past the end and a file already taken all get the
        // same code. The order matters: the pointer and the index must be checked before the
        // element is touched.
        if (soltado == nullptr || indice >= soltado->lista.size() ||
            !soltado->lista[indice].first) {
            return std::unexpected(std::string(kTokenInvalido));
        }
        ruta = std::move(*soltado->lista[indice].first);
        // Moving from the path leaves the optional engaged, so only this reset marks the file as
        // taken; a second request for the index then gets kTokenInvalido.
        soltado->lista[indice].first.reset();
    }
    // No size limit: the file was examined when it was dropped.
    auto leido = leer_acotado(ruta, std::numeric_limits<std::size_t>::max());
    // The path is not put back after a failed read, so a retry with the same index is answered
    // kTokenInvalido.
    if (!leido) {
        log::warn(kObjetivoBarra, "barra nativa: no se pudo leer un archivo soltado: {}",
                  leido.error().message());
        return std::unexpected(std::string(error_pagina::kNoSePudoLeer));
    }
    return std::vector<std::uint8_t>(leido->begin(), leido->end());
}

// On false the call has already been answered, so the handler must return without answering again.
bool de_la_principal(armazon::Invocacion& inv) {
    if (inv.etiqueta_ventana() == etiqueta::kPrincipal) return true;
    inv.respondedor().rechazar(std::string(kNoEsLaPrincipal));
    return false;
}

// Sends file contents as raw bytes and any other result through resolver. The choice is made at
// compile time, so each type compiles only its own branch.
template <class T>
void responder(armazon::Respondedor& r, std::expected<T, std::string> hecho) {
    if (!hecho) {
        r.rechazar(std::move(hecho.error()));
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        r.resolver_bytes(std::move(*hecho));
    } else {
        r.resolver(std::move(*hecho));
    }
}

struct ArgsModelo {
    std::string modelo;
};
const Argumentos<ArgsModelo> kArgsModelo{{"modelo", &ArgsModelo::modelo}};

struct ArgsAvatar {
    std::string clave;
    std::string png;
};
const Argumentos<ArgsAvatar> kArgsAvatar{{"clave", &ArgsAvatar::clave}, {"png", &ArgsAvatar::png}};

struct ArgsCopiar {
    std::string texto;
};
const Argumentos<ArgsCopiar> kArgsCopiar{{"texto", &ArgsCopiar::texto}};

struct ArgsEstado {
    // Only checked: the bar has nothing to show or hide here.
    bool visible = false;
};
const Argumentos<ArgsEstado> kArgsEstado{{"visible", &ArgsEstado::visible}};

struct ArgsSoltados {
    std::string token;
};
const Argumentos<ArgsSoltados> kArgsSoltados{{"token", &ArgsSoltados::token}};

struct ArgsArchivo {
    std::string token;
    // Position in the list returned by tirk_barra_soltados, counted from 0.
    std::uint64_t indice = 0;
};
const Argumentos<ArgsArchivo> kArgsArchivo{{"token", &ArgsArchivo::token},
                                           {"indice", &ArgsArchivo::indice}};

}  // namespace

armazon::Hecho registrar_comandos_barra(const armazon::App& app, ServiciosMenus servicios) {
    // Checked before anything is registered, so an incomplete record leaves no bar command behind.
    if (auto r = comprobar_servicios_menus(servicios); !r) return r;
    // Shared because the handler that captures it outlives this function; const because its calls
    // only read it.
    auto s = std::make_shared<const ServiciosMenus>(std::move(servicios));
    const CuerpoNombrado comandos[] = {
        {"tirk_barra_modelo",
         [](armazon::Invocacion inv) {
             auto& r = inv.respondedor();
             auto args = kArgsModelo.leer(inv);
             // The arguments are read before the window is judged, so a call that fails both never
             // gets as far as the window's refusal. The other handlers keep this order.
             if (!args || !de_la_principal(inv)) return;
             responder_nulo_o_codigo(r, barra_modelo(inv.app(), args->modelo));
         }},
        {"tirk_barra_avatar",
         [](armazon::Invocacion inv) {
             auto& r = inv.respondedor();
             auto args = kArgsAvatar.leer(inv);
             if (!args || !de_la_principal(inv)) return;
             responder_nulo_o_codigo(r, barra_avatar(args->clave, args->png));
         }},
        {"tirk_barra_copiar",
         [](armazon::Invocacion inv) {
             auto& r = inv.respondedor();
             auto args = kArgsCopiar.leer(inv);
             if (!args || !de_la_principal(inv)) return;
             // From 1 to 4,096 bytes, not characters.
             const bool valido = !args->texto.empty() && args->texto.size() <= kTextoCopiarMaximo;
             // Both outcomes are refusals: a valid text gets "solo_macos" and nothing is copied.
             r.rechazar(std::string(valido ? kSoloMacos : "texto_invalido"));
         }},
        {"tirk_barra_estado",
         [](armazon::Invocacion inv) {
             auto& r = inv.respondedor();
             if (!kArgsEstado.leer(inv) || !de_la_principal(inv)) return;
             r.resolver(nullptr);
         }},
        {"tirk_barra_soltados",
         [s](armazon::Invocacion inv) {
             auto& r = inv.respondedor();
             auto args = kArgsSoltados.leer(inv);
             if (!args || !de_la_principal(inv)) return;
             responder(r, barra_soltados(inv.app(), args->token, *s));
         }},
        {"tirk_barra_archivo",
         [](armazon::Invocacion inv) {
             auto& r = inv.respondedor();
             auto args = kArgsArchivo.leer(inv);
             if (!args || !de_la_principal(inv)) return;
             responder(r, barra_archivo(inv.app(), args->token, args->indice));
         }},
    };
    return registrar_comandos(app, comandos);
}

}  // namespace tirk
