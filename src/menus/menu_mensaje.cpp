// The panel's message menu and its actions. This platform has no native message menu and no
// share sheet: their commands check what they are given and answer "solo_macos".

#include <algorithm>
#include <cmath>
#include <utility>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/guardia_ventana.hpp"
#include "comandos/validadores.hpp"
#include "comun/async.hpp"
#include "comun/carpetas.hpp"
#include "comun/codificacion.hpp"
#include "comun/esquema.hpp"
#include "comun/log.hpp"
#include "comun/utf8.hpp"
#include "contrato/errores.hpp"
#include "menus/apoyo_comandos.hpp"
#include "menus/comandos_menus.hpp"
#include "menus/estado_menu_mensaje.hpp"
#include "soltar/promesa_archivo.hpp"

namespace tirk {

namespace {

// Target handed to log::warn when a menu description is refused. Of the commands here, only
// tirk_menu_mensaje logs.
constexpr std::string_view kObjetivoE2 = "tirk_lib::acceso_e2";
constexpr std::string_view kSoloMacos = "solo_macos";
constexpr std::string_view kSinDescargas = "sin_descargas";
constexpr std::size_t kTextoCompartirMaximo = 65'536;

// ---- The menu's description ------------------------------------------------------------------

enum class AccionMenu {
    responder,
    reenviar,
    bookmark,
    quitar_bookmark,
    recordar,
    copiar,
    compartir,
    eliminar,
    guardar_como,
    copiar_imagen,
    copiar_archivo,
    mostrar_finder,
    abrir_tirk,
    copiar_enlace,
    recordar1h,
    recordar_manana,
    recordar_lunes,
    recordar_elegir,
    separador,
};

// One line of the menu. The member defaults stand in for keys the JSON leaves out, so an entry
// with only "accion" reads as active, not dangerous and without text. The text is optional to the
// reader alone: validar_entrada_menu still demands it for everything but a separator.
struct Entrada {
    AccionMenu accion = AccionMenu::separador;
    std::string texto;
    bool activa = true;
    std::optional<std::string> motivo;
    bool peligro = false;
    std::optional<std::string> icono;
    std::vector<Entrada> submenu;
};

struct Descripcion {
    std::string org;
    std::string mensaje;
    double x = 0;
    double y = 0;
    std::vector<std::string> reacciones;
    std::vector<Entrada> entradas;
};

// A field marked this way may be absent and then keeps its member's default; the fields without
// the mark, such as "accion" or "org", have to be present.
constexpr auto kOpcional = json::Presencia::opcional;
constexpr json::Opciones kEstricto{.desconocidas = json::Desconocidas::se_rechazan};

// Ties the JSON names to the enum. A new action needs a row here as well as its enumerator, or
// descriptions that name it fail to read and are answered "menu_forma".
const json::Enumeracion<AccionMenu> kAccionMenu{
    "AccionMenu",
    {
        {"responder", AccionMenu::responder},
        {"reenviar", AccionMenu::reenviar},
        {"bookmark", AccionMenu::bookmark},
        {"quitar_bookmark", AccionMenu::quitar_bookmark},
        {"recordar", AccionMenu::recordar},
        {"copiar", AccionMenu::copiar},
        {"compartir", AccionMenu::compartir},
        {"eliminar", AccionMenu::eliminar},
        {"guardar_como", AccionMenu::guardar_como},
        {"copiar_imagen", AccionMenu::copiar_imagen},
        {"copiar_archivo", AccionMenu::copiar_archivo},
        {"mostrar_finder", AccionMenu::mostrar_finder},
        {"abrir_tirk", AccionMenu::abrir_tirk},
        {"copiar_enlace", AccionMenu::copiar_enlace},
        {"recordar1h", AccionMenu::recordar1h},
        {"recordar_manana", AccionMenu::recordar_manana},
        {"recordar_lunes", AccionMenu::recordar_lunes},
        {"recordar_elegir", AccionMenu::recordar_elegir},
        {"separador", AccionMenu::separador},
    },
    true};

// Declared ahead because the two depend on each other: kEntrada names this function as the reader
// of its own submenu, and the function reads through kEntrada.
json::Lectura leer_entrada_menu(const json::Valor& valor, Entrada& entrada);

const json::Registro<Entrada> kEntrada{
    "Entrada",
    {
        {"accion", &Entrada::accion, kAccionMenu},
        {"texto", &Entrada::texto, kOpcional},
        {"activa", &Entrada::activa, kOpcional},
        {"motivo", &Entrada::motivo, kOpcional},
        {"peligro", &Entrada::peligro, kOpcional},
        {"icono", &Entrada::icono, kOpcional},
        // Submenus are read to any depth; the checks allow one level.
        {"submenu", &Entrada::submenu, leer_entrada_menu, kOpcional},
    },
    kEstricto};

// Reads into a fresh value and moves it over only on success, so a failed read leaves `entrada` as
// it was.
json::Lectura leer_entrada_menu(const json::Valor& valor, Entrada& entrada) {
    auto leida = kEntrada.leer(valor);
    if (!leida) return std::unexpected(std::move(leida.error()));
    entrada = std::move(*leida);
    return {};
}

const json::Registro<Descripcion> kDescripcion{
    "Descripcion",
    {
        {"org", &Descripcion::org},
        {"mensaje", &Descripcion::mensaje},
        {"x", &Descripcion::x},
        {"y", &Descripcion::y},
        {"reacciones", &Descripcion::reacciones, kOpcional},
        {"entradas", &Descripcion::entradas, leer_entrada_menu},
    },
    kEstricto};

// Counts separators and submenu lines too, since validar_entrada_menu shares a single counter
// across the whole description.
constexpr std::size_t kEntradasMaximas = 20;
constexpr std::size_t kReaccionesMaximas = 8;
// In bytes, not characters: an emoji of four UTF-8 bytes uses up four of the 32.
constexpr std::size_t kReaccionMaxima = 32;
constexpr std::size_t kTextoMaximo = 120;
constexpr std::size_t kIconoMaximo = 60;
constexpr double kCoordenadaMaxima = 10'000;

// These four actions belong only inside the submenu of `recordar`; validar_entrada_menu uses this
// test in both directions, to keep them out of the top level and everything else out of the
// submenu.
bool es_recordatorio(AccionMenu a) {
    return a == AccionMenu::recordar1h || a == AccionMenu::recordar_manana ||
           a == AccionMenu::recordar_lunes || a == AccionMenu::recordar_elegir;
}

// Both ends are accepted, so 0 and 10000 pass while -1, NaN and infinity do not.
bool coordenada(double v) { return std::isfinite(v) && v >= 0 && v <= kCoordenadaMaxima; }

// With every code point at 0xA0 or above, ASCII and the control characters up to 0x9F are ruled
// out: "ok" is refused, a plain emoji such as U+1F44D passes.
bool reaccion_valida(std::string_view r) {
    return !r.empty() && r.size() <= kReaccionMaxima &&
           recorrer_utf8(r, [](char32_t cp) { return cp >= 0xA0; });
}

bool texto_valido(std::string_view texto) {
    bool con_algo = false;
    // The callback asks to go on only while it sees spaces, so `con_algo` becomes true at the
    // first character that is not one. Text that is empty or made only of spaces leaves it false.
    recorrer_utf8(texto, [&](char32_t cp) {
        con_algo = !es_espacio_unicode(cp);
        return !con_algo;
    });
    return con_algo && texto_imprimible(texto, kTextoMaximo).has_value();
}

// Only ASCII letters, digits and dots: "arrow.up" passes, "arrow-up" does not. The ranges are
// spelled out so that the answer does not depend on the locale and bytes above 0x7F are simply
// refused.
bool icono_valido(std::string_view icono) {
    return !icono.empty() && icono.size() <= kIconoMaximo && std::ranges::all_of(icono, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.';
    });
}

// Checks one entry and, for `recordar`, its children; it answers the code of the first fault or
// nothing. `cuenta` is carried by reference through the recursion and across the top-level
// entries.
std::optional<std::string_view> validar_entrada_menu(const Entrada& e, bool en_submenu,
                                                     std::size_t& cuenta) {
    // Counted before anything else is looked at, so the 21st entry gives "menu_demasiadas" even if
    // its text is bad too. A `recordar` with four children uses five of the twenty.
    if (++cuenta > kEntradasMaximas) return "menu_demasiadas";
    // A separator returns before the text checks: whatever text, reason or icon it carries is
    // ignored, and only a submenu makes it invalid.
    if (e.accion == AccionMenu::separador) {
        if (!e.submenu.empty()) return "menu_submenu";
        return std::nullopt;
    }
    if (!texto_valido(e.texto)) return "menu_texto";
    if (e.motivo && !texto_valido(*e.motivo)) return "menu_texto";
    if (e.icono && !icono_valido(*e.icono)) return "menu_texto";
    // An entry without children is valid unless it is a reminder at the top level. `recordar`
    // itself may come without a submenu.
    if (e.submenu.empty()) {
        if (!en_submenu && es_recordatorio(e.accion)) return "menu_submenu";
        return std::nullopt;
    }
    // Past this point the entry has children, which only a top-level `recordar` may have. This is
    // what limits the depth to one level and ends the recursion.
    if (en_submenu || e.accion != AccionMenu::recordar) return "menu_submenu";
    // Checked for all the children before any of them is validated, so a wrong kind wins over a
    // bad text. Separators are not reminders, hence they are refused inside the submenu as well.
    if (!std::ranges::all_of(e.submenu, [](const Entrada& s) { return es_recordatorio(s.accion); }))
        return "menu_submenu";
    for (const auto& s : e.submenu) {
        if (auto no = validar_entrada_menu(s, true, cuenta)) return no;
    }
    return std::nullopt;
}

// The first refusal of a description, or none when it is valid.
std::optional<std::string_view> rechazo_descripcion(const json::Valor& valor) {
    // The checks run from the overall shape to the details and stop at the first fault, so a
    // description with several faults reports only the earliest. Entries come last, in their own
    // order.
    auto d = kDescripcion.leer(valor);
    if (!d) return "menu_forma";
    if (!es_slug(d->org) || !leer_uuid(d->mensaje)) return "menu_ids";
    if (!coordenada(d->x) || !coordenada(d->y)) return "menu_punto";
    if (d->reacciones.size() > kReaccionesMaximas ||
        !std::ranges::all_of(d->reacciones, reaccion_valida)) {
        return "menu_reaccion";
    }
    // An empty list reads correctly but leaves nothing to show; it shares the code of a malformed
    // description.
    if (d->entradas.empty()) return "menu_forma";
    std::size_t cuenta = 0;
    for (const auto& e : d->entradas) {
        if (auto no = validar_entrada_menu(e, false, cuenta)) return no;
    }
    return std::nullopt;
}

// ---- The actions ---------------------------------------------------------------------------

// The safe name and the bytes of a raw-body action, or the refusal.
std::expected<std::pair<std::string, std::vector<std::uint8_t>>, std::string_view> archivo_de(
    const armazon::Invocacion& inv) {
    // The name comes from the headers because the body holds nothing but the file's bytes. It is
    // checked first, so a request with both parts wrong reports the name.
    auto nombre = soltar::nombre_de_cabecera(inv.cabeceras());
    if (!nombre) return std::unexpected(nombre.error());
    auto bytes = soltar::cuerpo_crudo(inv.carga());
    if (!bytes) return std::unexpected(bytes.error());
    return std::pair{std::move(*nombre), std::move(*bytes)};
}

// Writes the received file into the downloads folder and answers its name. It blocks on the disk,
// so its command runs it on the blocking executor.
std::expected<std::string, std::string> mostrar_en_finder(const armazon::Invocacion& inv) {
    auto archivo = archivo_de(inv);
    if (!archivo) return std::unexpected(std::string(archivo.error()));
    auto descargas = plataforma::carpetas().descargas();
    if (!descargas) return std::unexpected(std::string(kSinDescargas));
    const auto& [nombre, bytes] = *archivo;
    // No earlier offer announced a size here, so the body's own length is passed as the size.
    auto escrito = soltar::escribir_archivo_unico(*descargas, nombre, bytes, bytes.size());
    if (!escrito) return std::unexpected(soltar::codigo_error_promesa(escrito.error()));
    // The name is taken from the path actually written, not from the request, and the folder is
    // left out of the answer.
    return escrito->filename().string();
}

// Keeps the file in memory under a new random key and answers the key; nothing is written to disk
// here. The monotonic instant stored with it is what guardar_archivo_por_guardar later uses for
// expiry and eviction.
std::expected<std::string, std::string> guardar_como(const armazon::Invocacion& inv) {
    auto archivo = archivo_de(inv);
    if (!archivo) return std::unexpected(std::string(archivo.error()));
    auto clave = nuevo_uuid_v4();
    if (auto mapa = inv.app().estado<EstadoMenuMensaje>().por_guardar.bloquear()) {
        auto& [nombre, bytes] = *archivo;
        guardar_archivo_por_guardar(
            **mapa, clave,
            ArchivoPorGuardar{std::move(nombre), std::move(bytes), reloj().monotono()});
    }
    return clave;
}

}  // namespace

// Makes room and then stores the file: first the expired entries go, then the oldest ones until
// both the count and the byte limit allow the new one. The caller must hold the lock of the map.
void guardar_archivo_por_guardar(EstadoMenuMensaje::Mapa& mapa, std::string clave,
                                 ArchivoPorGuardar nuevo) {
    // The new file's own instant serves as the present. It is copied now because `nuevo` is moved
    // away at the end.
    const auto ahora = nuevo.creado;
    // An entry exactly kEdadPorGuardar old is dropped. One dated later than the new file has no
    // meaningful age and is kept by the first comparison.
    std::erase_if(mapa, [&](const auto& par) {
        return par.second.creado <= ahora && ahora - par.second.creado >= kEdadPorGuardar;
    });
    // Added up again on each turn of the loop, so it follows the evictions without a running total
    // to maintain.
    const auto total = [&] {
        std::size_t t = 0;
        for (const auto& [k, v] : mapa) t += v.datos.size();
        return t;
    };
    // The count test uses >= because one more entry is about to be added. A file larger than
    // kBytesPorGuardar by itself empties the map, which ends the loop, and is then stored alone.
    while (!mapa.empty() &&
           (mapa.size() >= kMaximoPorGuardar || total() + nuevo.datos.size() > kBytesPorGuardar)) {
        mapa.erase(
            std::ranges::min_element(mapa, {}, [](const auto& par) { return par.second.creado; }));
    }
    mapa.insert_or_assign(std::move(clave), std::move(nuevo));
}

namespace {

// The description stays raw JSON so that rechazo_descripcion can read it and answer with its own
// codes.
struct ArgsMensaje {
    armazon::Json descripcion;
};
const Argumentos<ArgsMensaje> kArgsMensaje{{"descripcion", &ArgsMensaje::descripcion}};

struct ArgsCompartir {
    std::string texto;
    double x = 0;
    double y = 0;
};
const Argumentos<ArgsCompartir> kArgsCompartir{
    {"texto", &ArgsCompartir::texto},
    {"x", &ArgsCompartir::x},
    {"y", &ArgsCompartir::y},
};

}  // namespace

armazon::Hecho registrar_comandos_e2(const armazon::App& app) {
    // Each body receives the invocation by value and answers through its responder.
    const CuerpoNombrado comandos[] = {
        {"tirk_menu_mensaje",
         [](armazon::Invocacion inv) {
             auto& r = inv.respondedor();
             auto args = kArgsMensaje.leer(inv);
             if (!args || !comando_admitido(inv)) return;
             auto no = rechazo_descripcion(args->descripcion);
             if (no) {
                 log::warn(kObjetivoE2, "acceso rápido: descripción del menú rechazada ({})", *no);
             }
             // The refusal found, or "solo_macos" when there is none: a valid description is
             // rejected too, but only a faulty one is logged.
             r.rechazar(std::string(no.value_or(kSoloMacos)));
         }},
        {"tirk_menu_cerrar",
         [](armazon::Invocacion inv) {
             if (comando_admitido(inv)) inv.respondedor().resolver(nullptr);
         }},
        {"tirk_compartir",
         [](armazon::Invocacion inv) {
             auto& r = inv.respondedor();
             auto args = kArgsCompartir.leer(inv);
             if (!args || !comando_admitido(inv)) return;
             // The length is in bytes. The coordinates only need to be finite; the 0 to 10000
             // range of the menu is not applied here.
             const bool valido = !args->texto.empty() &&
                                 args->texto.size() <= kTextoCompartirMaximo &&
                                 std::isfinite(args->x) && std::isfinite(args->y);
             r.rechazar(std::string(valido ? kSoloMacos : error_pagina::kFormaInvalida));
         }},
        {"tirk_mostrar_en_finder",
         [](armazon::Invocacion inv) {
             if (!comando_admitido(inv)) return;
             // Up to 100 MiB written and flushed to disk: the windows must not wait for it.
             ejecutor_del_proceso().lanzar_bloqueante([inv = std::move(inv)]() mutable {
                 // The lambda owns the invocation, because the command body has already returned
                 // when this runs and the answer still needs its responder.
                 responder_texto_o_codigo(inv.respondedor(), mostrar_en_finder(inv));
             });
         }},
        {"tirk_guardar_como",
         [](armazon::Invocacion inv) {
             if (!comando_admitido(inv)) return;
             // Runs in place, unlike the command above, because it only moves bytes into memory.
             responder_texto_o_codigo(inv.respondedor(), guardar_como(inv));
         }},
    };
    return registrar_comandos(app, comandos);
}

}  // namespace tirk
