#include "soltar/almacen.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "comun/archivo.hpp"
#include "comun/esquema.hpp"
#include "comun/json.hpp"
#include "comun/log.hpp"
#include "soltar/estado_soltar.hpp"

namespace tirk::soltar {

namespace {

using json::Campo;
using json::Presencia;
using json::Valor;

constexpr auto kOpcional = Presencia::opcional;
constexpr std::size_t kLargoToken = 32;

// Batches are many small records; a store of this size is taken as damaged, not read.
constexpr std::size_t kTopeSoltados = 16 * kTopeArchivoEstado;

const json::Enumeracion<TipoElemento>& lector_tipo() {
    static const json::Enumeracion<TipoElemento> e("TipoElemento",
                                                   {{"archivo", TipoElemento::archivo},
                                                    {"promesa", TipoElemento::promesa},
                                                    {"imagen", TipoElemento::imagen},
                                                    {"carpeta", TipoElemento::carpeta},
                                                    {"texto", TipoElemento::texto},
                                                    {"enlace", TipoElemento::enlace},
                                                    {"voz", TipoElemento::voz},
                                                    {"pantalla", TipoElemento::pantalla}},
                                                   true);
    return e;
}

const json::Enumeracion<SobreSoltar>& lector_sobre() {
    static const json::Enumeracion<SobreSoltar> e("SobreSoltar",
                                                  {{"barra", SobreSoltar::barra},
                                                   {"panel", SobreSoltar::panel},
                                                   {"mas", SobreSoltar::mas},
                                                   {"caja", SobreSoltar::caja}},
                                                  true);
    return e;
}

// A record given as an array must hold every field, none left out at the end.
constexpr json::Opciones kEntero{.arreglo = json::Arreglo::completo};
constexpr json::Opciones kEstrictas{.desconocidas = json::Desconocidas::se_rechazan,
                                    .arreglo = json::Arreglo::completo};

const json::Registro<Voz>& lector_voz() {
    static const json::Registro<Voz> r{"Voz",
                                       {Campo<Voz>("duracion_ms", &Voz::duracion_ms),
                                        Campo<Voz>("transcripcion", &Voz::transcripcion, kOpcional),
                                        Campo<Voz>("idioma", &Voz::idioma, kOpcional)},
                                       kEstrictas};
    return r;
}

const json::Registro<Pantalla>& lector_pantalla() {
    static const json::Registro<Pantalla> r{
        "Pantalla",
        {Campo<Pantalla>("duracion_ms", &Pantalla::duracion_ms),
         Campo<Pantalla>("camara", &Pantalla::camara, kOpcional)},
        kEstrictas};
    return r;
}

const json::Registro<Elemento>& lector_elemento() {
    using E = Elemento;
    static const json::Registro<E> r{
        "Elemento",
        {Campo<E>("tipo", &E::tipo, lector_tipo()), Campo<E>("nombre", &E::nombre),
         Campo<E>("tamano", &E::tamano), Campo<E>("mime", &E::mime),
         Campo<E>("modificado", &E::modificado), Campo<E>("ruta", &E::ruta, kOpcional),
         Campo<E>("marcador", &E::marcador, kOpcional), Campo<E>("texto", &E::texto, kOpcional),
         Campo<E>("url", &E::url, kOpcional), Campo<E>("voz", &E::voz, lector_voz(), kOpcional),
         Campo<E>("pantalla", &E::pantalla, lector_pantalla(), kOpcional)},
        kEntero};
    return r;
}

const json::Registro<Lote>& lector_lote() {
    static const json::Registro<Lote> r{
        "Lote",
        {Campo<Lote>("destino", &Lote::destino), Campo<Lote>("sobre", &Lote::sobre, lector_sobre()),
         Campo<Lote>("root_id", &Lote::root_id, kOpcional),
         Campo<Lote>("omitidos", &Lote::omitidos),
         Campo<Lote>("elementos", &Lote::elementos, lector_elemento()),
         Campo<Lote>("carpeta", &Lote::carpeta, kOpcional),
         Campo<Lote>("creado_ms", &Lote::creado_ms), Campo<Lote>("ultimo_ms", &Lote::ultimo_ms)},
        kEntero};
    return r;
}

// The store as a whole: version 1 and its batches by token. A batch that cannot be read, or
// whose token is not a file token, is passed over; anything else amiss is no batch at all.
struct Documento {
    std::optional<std::uint64_t> v;
    std::map<std::string, std::optional<Lote>> lotes;
};

const json::Registro<Documento>& lector_documento() {
    static const json::Registro<Documento> r{
        "Documento",
        {Campo<Documento>("v", &Documento::v, kOpcional),
         Campo<Documento>("lotes", &Documento::lotes,
                          json::PorClave<json::Tolerante<json::Registro<Lote>>>{{lector_lote()}},
                          kOpcional)},
        {.repetidas = json::Repetidas::gana_la_ultima, .arreglo = json::Arreglo::se_rechaza}};
    return r;
}

// ---- Writing ----------------------------------------------------------------------------------

constexpr std::array<std::string_view, 8> kNombresTipo = {
    "archivo", "promesa", "imagen", "carpeta", "texto", "enlace", "voz", "pantalla"};
constexpr std::array<std::string_view, 4> kNombresSobre = {"barra", "panel", "mas", "caja"};

Valor o_nulo(const std::optional<std::string>& texto) {
    return texto ? Valor(*texto) : Valor(nullptr);
}

Valor valor_elemento(const Elemento& e) {
    Valor v = Valor::object();
    v["tipo"] = kNombresTipo[static_cast<std::size_t>(e.tipo)];
    v["nombre"] = e.nombre;
    v["tamano"] = e.tamano;
    v["mime"] = e.mime;
    v["modificado"] = e.modificado;
    v["ruta"] = o_nulo(e.ruta);
    v["marcador"] = o_nulo(e.marcador);
    v["texto"] = o_nulo(e.texto);
    v["url"] = o_nulo(e.url);
    if (e.voz) {
        Valor voz = {{"duracion_ms", e.voz->duracion_ms}};
        if (e.voz->transcripcion) voz["transcripcion"] = *e.voz->transcripcion;
        if (e.voz->idioma) voz["idioma"] = *e.voz->idioma;
        v["voz"] = std::move(voz);
    }
    if (e.pantalla) {
        Valor pantalla = {{"duracion_ms", e.pantalla->duracion_ms}};
        if (e.pantalla->camara) pantalla["camara"] = *e.pantalla->camara;
        v["pantalla"] = std::move(pantalla);
    }
    return v;
}

Valor valor_lote(const Lote& l) {
    Valor v = Valor::object();
    v["destino"] = l.destino;
    v["sobre"] = kNombresSobre[static_cast<std::size_t>(l.sobre)];
    if (l.root_id) v["root_id"] = *l.root_id;
    v["omitidos"] = l.omitidos;
    Valor elementos = Valor::array();
    for (const auto& e : l.elementos) elementos.push_back(valor_elemento(e));
    v["elementos"] = std::move(elementos);
    v["carpeta"] = o_nulo(l.carpeta);
    v["creado_ms"] = l.creado_ms;
    v["ultimo_ms"] = l.ultimo_ms;
    return v;
}

}  // namespace

std::optional<std::filesystem::path> ruta_soltados_json(const armazon::App& app) {
    auto carpeta = app.carpeta_datos();
    if (!carpeta) return std::nullopt;
    return *carpeta / kArchivoSoltados;
}

bool es_token_de_archivo(std::string_view texto) noexcept {
    return texto.size() == kLargoToken && std::ranges::all_of(texto, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

bool token_valido(std::string_view texto) noexcept {
    return texto.size() == kLargoToken && std::ranges::all_of(texto, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

MapaLotes leer_documento_soltados(std::string_view texto) {
    MapaLotes lotes;
    auto documento = lector_documento().leer_texto(texto);
    if (!documento || documento->v != 1U) return lotes;
    for (auto& [token, lote] : documento->lotes) {
        if (lote && es_token_de_archivo(token)) lotes.emplace(token, std::move(*lote));
    }
    return lotes;
}

MapaLotes leer_soltados(const armazon::App& app) {
    const auto ruta = ruta_soltados_json(app);
    if (!ruta) return {};
    auto texto = leer_acotado(*ruta, kTopeSoltados);
    if (!texto) return {};
    return leer_documento_soltados(*texto);
}

std::string escribir_documento_soltados(const MapaLotes& lotes) {
    Valor miembros = Valor::object();
    for (const auto& [token, lote] : lotes) miembros[token] = valor_lote(lote);
    Valor raiz = Valor::object();
    raiz["lotes"] = std::move(miembros);
    raiz["v"] = 1U;
    return json::escribir(raiz);
}

void guardar_soltados(const armazon::App& app) {
    const auto ruta = ruta_soltados_json(app);
    if (!ruta) return;
    auto& estado = app.estado<EstadoSoltar>();
    std::scoped_lock escritura(estado.escritura);
    std::string texto;
    {
        auto lotes = estado.lotes.bloquear();
        if (!lotes) return;
        texto = escribir_documento_soltados(**lotes);
    }
    std::error_code ignorado;
    crear_carpetas(ruta->parent_path(), ignorado);
    if (auto hecho = escribir_atomico(*ruta, texto); !hecho) {
        log::warn(kObjetivo, "soltar: no se pudo guardar lo soltado para reanudar: {}",
                  hecho.error().message());
    }
}

}  // namespace tirk::soltar
