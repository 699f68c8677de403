/*
 * Turns the quick-access model from JSON into checked values and back. aceptar_modelo is the main
 * path: the record tables read the shape, then the content is judged in a fixed order, and the
 * first failure refuses the whole model under a field name. Pictures are the exception, as a bad
 * one is only removed from its row. estado_a_json writes through the same tables, so the keys read
 * and the keys written stay the same. No state is kept between calls; the tables and limits are
 * constant.
 */
#include "acceso/acceso_rapido.hpp"

#include <algorithm>
#include <set>
#include <span>
#include <utility>

#include "comandos/validadores.hpp"
#include "comun/codificacion.hpp"
#include "comun/esquema.hpp"
#include "comun/utf8.hpp"

namespace tirk::acceso {

namespace {

using json::Campo;
using json::Registro;
// May be missing from the input, and is written back as null when it has no value.
constexpr auto kOpcional = json::Presencia::opcional;
// Left out of what the panel gets back when absent, instead of null.
constexpr auto kOmitible = json::Presencia::omitible;

// The page's records are read strictly: an unknown key refuses the record. The bridge hands
// over parsed objects, in which a key repeated in the text already kept its last value.
constexpr json::Opciones kEstricto{.desconocidas = json::Desconocidas::se_rechazan,
                                   .repetidas = json::Repetidas::gana_la_ultima};

const json::Enumeracion<Presencia> kPresencia{"Presencia",
                                              {{"online", Presencia::online},
                                               {"away", Presencia::away},
                                               {"dnd", Presencia::dnd},
                                               {"offline", Presencia::offline}},
                                              true};

const Registro<Riesgo> kRiesgo{
    "Riesgo", {{"miembros", &Riesgo::miembros}, {"invitados", &Riesgo::invitados}}, kEstricto};

// Tables are defined in the order in which they nest, because each one is handed to the
// constructor of the next: kRiesgo here, this one in kItem, and kItem in kEstado. Moving a table
// above one it names breaks that.
const Registro<SoltarItem> kSoltarItem{"SoltarItem",
                                       {{"enviable", &SoltarItem::enviable},
                                        {"motivo", &SoltarItem::motivo, kOmitible},
                                        {"texto_destino", &SoltarItem::texto_destino},
                                        {"riesgo", &SoltarItem::riesgo, kRiesgo}},
                                       kEstricto};

// In an array the first 20 positions are there even when null: "tipo", the 20th, is required.
const Registro<Item> kItem{"Item",
                           {{"id", &Item::id},
                            {"org", &Item::org},
                            {"canal", &Item::canal},
                            {"nombre", &Item::nombre},
                            {"etiqueta", &Item::etiqueta},
                            {"png", &Item::png, kOpcional},
                            {"marca_org", &Item::marca_org, kOpcional},
                            {"inicial", &Item::inicial},
                            {"color", &Item::color},
                            {"no_leido", &Item::no_leido},
                            {"mencion", &Item::mencion},
                            {"presencia", &Item::presencia, kPresencia, kOpcional},
                            {"en_llamada", &Item::en_llamada},
                            {"borrador", &Item::borrador},
                            {"archivado", &Item::archivado},
                            {"desactivado", &Item::desactivado},
                            {"sin_sesion", &Item::sin_sesion},
                            {"llamable", &Item::llamable},
                            {"enviable", &Item::enviable},
                            {"tipo", &Item::tipo},
                            {"urgente", &Item::urgente, kOpcional},
                            {"actividad", &Item::actividad, kOpcional},
                            {"estado", &Item::estado, kOpcional},
                            {"soltar", &Item::soltar, kSoltarItem, kOmitible}},
                           kEstricto};

// "mas" and "grupo" may be missing, but their members are plain strings, so they then keep their
// default and still go through the check of the panel's texts.
const Registro<Textos> kTextos{"Textos",
                               {{"llamar", &Textos::llamar},
                                {"abrir", &Textos::abrir},
                                {"quitar", &Textos::quitar},
                                {"ocultos", &Textos::ocultos},
                                {"nombre", &Textos::nombre},
                                {"mas", &Textos::mas, kOpcional},
                                {"grupo", &Textos::grupo, kOpcional}},
                               kEstricto};

const Registro<SoltarEstado> kSoltarEstado{
    "SoltarEstado",
    {{"idioma", &SoltarEstado::idioma}, {"textos", &SoltarEstado::textos}},
    kEstricto};

// Reading takes whatever number "v" holds; that it must be 1 is demanded later, by
// revisar_textos_hablar.
const Registro<HablarEstado> kHablarEstado{
    "HablarEstado",
    {{"v", &HablarEstado::v}, {"idioma", &HablarEstado::idioma}, {"textos", &HablarEstado::textos}},
    kEstricto};

const Registro<Atajo> kAtajo{
    "Atajo", {{"clave", &Atajo::clave}, {"texto", &Atajo::texto}}, kEstricto};

const Registro<TodoEstado> kTodoEstado{"TodoEstado",
                                       {{"v", &TodoEstado::v},
                                        {"idioma", &TodoEstado::idioma},
                                        {"textos", &TodoEstado::textos},
                                        {"atajos", &TodoEstado::atajos, kAtajo}},
                                       kEstricto};

const Registro<Estado> kEstado{"Estado",
                               {{"con_sesion", &Estado::con_sesion},
                                {"varias_orgs", &Estado::varias_orgs},
                                {"items", &Estado::items, kItem},
                                {"textos", &Estado::textos, kTextos},
                                {"soltar", &Estado::soltar, kSoltarEstado, kOmitible},
                                {"hablar", &Estado::hablar, kHablarEstado, kOmitible},
                                {"todo", &Estado::todo, kTodoEstado, kOmitible},
                                {"pantalla", &Estado::pantalla, registro_pantalla(), kOmitible}},
                               kEstricto};

// A value read as it would be read under a key: null gives none.
template <class T, class Lector>
std::expected<T, Leido> leer_como(const json::Valor& valor, const Lector& lector) {
    // T decides the shape, so one table serves several readers: kAtajo with a vector of Atajo
    // reads an array, and kSoltarItem with an optional reads a record or null.
    T destino{};
    if (auto hecho = json::leer_valor(valor, destino, lector); !hecho)
        return std::unexpected(std::move(hecho.error()));
    return destino;
}

// ---- Tests --------------------------------------------------------------------------------

constexpr std::size_t kMaximoTextoBloque = 200;
constexpr std::size_t kMaximoTextoAtajo = 60;
// In bytes, which here equal characters, since es_clave_atajo admits ASCII only.
constexpr std::size_t kMaximoClaveAtajo = 24;
constexpr std::size_t kMinimoAtajos = 1;
constexpr std::size_t kMaximoAtajos = 6;
constexpr std::size_t kMaximoNombre = 80;
constexpr std::size_t kMaximoEtiqueta = 300;
constexpr std::size_t kMaximoInicial = 2;
constexpr std::size_t kMaximoEstadoFila = 120;
constexpr std::size_t kMaximoTextoPanel = 120;
constexpr std::array<std::string_view, 5> kIdiomas = {"es", "en", "fr", "de", "pt"};
constexpr std::array<std::string_view, 4> kTipos = {"dm", "group", "public", "private"};

bool imprimible(std::string_view texto, std::size_t maximo) {
    // The text that texto_imprimible gives back is not needed, only whether it gave one.
    return texto_imprimible(texto, maximo).has_value();
}

bool lleno_e_imprimible(std::string_view texto, std::size_t maximo) {
    return !texto_en_blanco(texto) && imprimible(texto, maximo);
}

template <std::size_t N>
bool revisar_bloque(const std::string& idioma, const TextosBloque& textos,
                    const std::array<std::string_view, N>& claves) {
    if (std::ranges::find(kIdiomas, idioma) == kIdiomas.end()) return false;
    // Equal size plus every key present means exactly the expected keys, as long as `claves` has
    // no repeats. With a, b and c expected, a block of a, b, c and d fails on size, and one of a,
    // b and d fails on the lookup of c.
    if (textos.size() != N) return false;
    for (std::string_view clave : claves) {
        if (!textos.contains(std::string(clave))) return false;
    }
    return std::ranges::all_of(
        textos, [](const auto& par) { return lleno_e_imprimible(par.second, kMaximoTextoBloque); });
}

bool es_clave_atajo(std::string_view clave) {
    // The empty test has to come first, since front() on an empty view is undefined.
    if (clave.empty() || clave.size() > kMaximoClaveAtajo) return false;
    // A letter must lead: "abrir_2" passes, while "2abrir" and "_abrir" are refused.
    if (clave.front() < 'a' || clave.front() > 'z') return false;
    return std::ranges::all_of(
        clave, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

bool es_color(std::string_view color) {
    // Only the long form passes: "#1a2B3c" has 7 bytes, while "#fff" has 4 and is refused. The
    // size test also guards front() and substr(1).
    return color.size() == 7 && color.front() == '#' &&
           std::ranges::all_of(color.substr(1), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// The reason keeps a view of the field name, not a copy, so callers must pass text that outlives
// it; those here pass literals.
MotivoRechazo forma(std::string_view campo) { return {MotivoRechazo::Tipo::forma, campo}; }

// The checks of one row that may refuse the model, in their order.
std::optional<std::string_view> revisar_fila(const Item& fila, std::set<std::string>& vistos) {
    if (!es_slug(fila.org)) return "org";
    if (!es_texto_uuid(fila.canal)) return "canal";
    // The id has to be the two checked parts joined: org "acme" with its canal gives "acme:" and
    // the canal. Other code can therefore rebuild an id from org and canal, as encoger does.
    if (fila.id != fila.org + ":" + fila.canal) return "id";
    // `vistos` is shared by all the rows of one model, so the second row with the same id refuses
    // the model.
    if (!vistos.insert(fila.id).second) return "id";
    if (!imprimible(fila.nombre, kMaximoNombre)) return "nombre";
    if (!imprimible(fila.etiqueta, kMaximoEtiqueta)) return "etiqueta";
    // The limit is in characters and not bytes, so two accented letters of 2 bytes each still fit.
    // A text that gives no count is refused.
    if (auto n = contar_caracteres(fila.inicial); !n || *n > kMaximoInicial) return "inicial";
    if (!es_color(fila.color)) return "inicial";
    if (std::ranges::find(kTipos, fila.tipo) == kTipos.end()) return "tipo";
    return std::nullopt;
}

// Needs at least 4 bytes, the most significant first: 00 00 01 00 gives 1 << 8 = 256. Each byte is
// widened before its shift, because a plain byte would be promoted to a signed int and b[0] could
// run into its sign bit.
std::uint32_t entero_be(std::span<const std::uint8_t> b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

}  // namespace

std::expected<Presencia, Leido> leer_presencia(const json::Valor& valor) {
    return kPresencia.leer(valor);
}

// Judges the shape alone, as the other leer_ functions do; lengths, ids and repeats are left to
// aceptar_modelo.
std::expected<Item, Leido> leer_item(const json::Valor& valor) { return kItem.leer(valor); }

std::expected<std::vector<Item>, Leido> leer_items(const json::Valor& valor) {
    return leer_como<std::vector<Item>>(valor, kItem);
}

std::expected<Textos, Leido> leer_textos(const json::Valor& valor) { return kTextos.leer(valor); }

// Null is a success that holds no block, which is different from the error of a malformed one.
std::expected<std::optional<SoltarEstado>, Leido> leer_soltar_estado(const json::Valor& valor) {
    return leer_como<std::optional<SoltarEstado>>(valor, kSoltarEstado);
}

std::expected<std::optional<HablarEstado>, Leido> leer_hablar_estado(const json::Valor& valor) {
    return leer_como<std::optional<HablarEstado>>(valor, kHablarEstado);
}

std::expected<std::optional<TodoEstado>, Leido> leer_todo_estado(const json::Valor& valor) {
    return leer_como<std::optional<TodoEstado>>(valor, kTodoEstado);
}

std::expected<std::vector<Atajo>, Leido> leer_atajo(const json::Valor& valor) {
    return leer_como<std::vector<Atajo>>(valor, kAtajo);
}

std::expected<std::optional<SoltarItem>, Leido> leer_soltar_item(const json::Valor& valor) {
    return leer_como<std::optional<SoltarItem>>(valor, kSoltarItem);
}

std::expected<Riesgo, Leido> leer_riesgo(const json::Valor& valor) { return kRiesgo.leer(valor); }

std::expected<Estado, Leido> leer_estado(const json::Valor& valor) { return kEstado.leer(valor); }

bool texto_en_blanco(std::string_view texto) {
    // The test runs on decoded code points and not on bytes, so a space that takes several bytes
    // can be recognised.
    return recorrer_utf8(texto, [](char32_t cp) { return es_espacio_unicode(cp); });
}

bool revisar_textos_soltar(const std::optional<SoltarEstado>& soltar,
                           const std::vector<Item>& filas) {
    if (soltar && !revisar_bloque(soltar->idioma, soltar->textos, kClavesSoltar)) return false;
    // The rows are checked even when the model has no "soltar" block, since a row may carry its
    // own texts.
    return std::ranges::all_of(filas, [](const Item& fila) {
        if (!fila.soltar) return true;
        if (!lleno_e_imprimible(fila.soltar->texto_destino, kMaximoTextoBloque)) return false;
        // A reason may be missing or blank but must be printable, whereas the destination text
        // above must also show something.
        return !fila.soltar->motivo || imprimible(*fila.soltar->motivo, kMaximoTextoBloque);
    });
}

bool revisar_textos_hablar(const HablarEstado& hablar) {
    return hablar.v == 1 && revisar_bloque(hablar.idioma, hablar.textos, kClavesHablar);
}

bool revisar_textos_todo(const TodoEstado& todo) {
    if (todo.v != 1 || !revisar_bloque(todo.idioma, todo.textos, kClavesTodo)) return false;
    // From 1 to 6 shortcuts: an empty list refuses the block just as a seventh entry does.
    if (todo.atajos.size() < kMinimoAtajos || todo.atajos.size() > kMaximoAtajos) return false;
    std::set<std::string_view> vistas;
    for (const auto& atajo : todo.atajos) {
        if (!es_clave_atajo(atajo.clave)) return false;
        if (!vistas.insert(atajo.clave).second) return false;
        if (!lleno_e_imprimible(atajo.texto, kMaximoTextoAtajo)) return false;
    }
    return true;
}

std::string texto_motivo_rechazo(const MotivoRechazo& motivo) {
    if (motivo.tipo == MotivoRechazo::Tipo::demasiados) return "demasiados";
    // A bad channel gives "forma_invalida:canal". Too many rows is the one reason that names no
    // field.
    return "forma_invalida:" + std::string(motivo.campo);
}

bool imagen_aceptable(std::string_view base64, std::uint32_t lado) {
    // The length of the text is tested before decoding, so an oversized picture costs no decoding.
    if (base64.size() > kMaximoBase64Imagen) return false;
    const auto bytes = decodificar_base64(base64);
    // The reads below reach byte 23, so kMinimoBytesImagen must not drop under 24.
    if (!bytes || bytes->size() < kMinimoBytesImagen || bytes->size() > kMaximoBytesImagen)
        return false;
    constexpr std::array<std::uint8_t, 8> kFirma = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (!std::equal(kFirma.begin(), kFirma.end(), bytes->begin())) return false;
    const std::span<const std::uint8_t> b(*bytes);
    // A PNG opens with an 8-byte signature and the length and type of its header chunk, 4 bytes
    // each, so the width starts at 8 + 4 + 4 = 16 and the height at 20, both big-endian.
    const auto ancho = entero_be(b.subspan(16, 4));
    const auto alto = entero_be(b.subspan(20, 4));
    // The limit is inclusive and zero is refused: with `lado` 40, 40 by 1 passes, while 41 by 40
    // and 0 by 40 do not.
    return ancho >= 1 && ancho <= lado && alto >= 1 && alto <= lado;
}

std::expected<ModeloAceptado, MotivoRechazo> aceptar_modelo(const json::Valor& valor) {
    auto leido = leer_estado(valor);
    if (!leido) return std::unexpected(forma("estado"));
    ModeloAceptado r{std::move(*leido), 0};
    auto& e = r.estado;
    // Tested before the loop, so no picture of an overlong list is decoded.
    if (e.items.size() > kMaximoFilas)
        return std::unexpected(MotivoRechazo{MotivoRechazo::Tipo::demasiados, {}});

    std::set<std::string> vistos;
    for (auto& fila : e.items) {
        if (auto campo = revisar_fila(fila, vistos)) return std::unexpected(forma(*campo));
        // A bad picture costs the row its picture and not the model its acceptance. Only these are
        // counted, for the warning acceso_rapido logs; a bad `marca_org` is dropped without being
        // counted.
        if (fila.png && !imagen_aceptable(*fila.png, kLadoPng)) {
            fila.png.reset();
            ++r.png_quitados;
        }
        if (fila.marca_org && !imagen_aceptable(*fila.marca_org, kLadoMarcaOrg))
            fila.marca_org.reset();
    }
    // A separate pass, which fixes the order of the reasons: if the first row has a bad "estado"
    // and the second a bad "canal", the model is refused for "canal".
    for (const auto& fila : e.items) {
        if (fila.estado && !imprimible(*fila.estado, kMaximoEstadoFila))
            return std::unexpected(forma("estado"));
    }
    // Called without testing `soltar`, unlike the blocks below, because the rows' own texts are
    // checked there too.
    if (!revisar_textos_soltar(e.soltar, e.items)) return std::unexpected(forma("soltar"));
    if (e.hablar && !revisar_textos_hablar(*e.hablar)) return std::unexpected(forma("hablar"));
    if (e.todo && !revisar_textos_todo(*e.todo)) return std::unexpected(forma("todo"));
    // Whichever of the screen's fields is refused, the model is refused as "pantalla".
    if (e.pantalla && campo_rechazado_pantalla(*e.pantalla))
        return std::unexpected(forma("pantalla"));
    const auto& t = e.textos;
    for (const std::string* texto :
         {&t.llamar, &t.abrir, &t.quitar, &t.ocultos, &t.nombre, &t.mas, &t.grupo}) {
        // One code covers all seven texts. Unlike the texts of the blocks, these are not tested
        // for being blank.
        if (!imprimible(*texto, kMaximoTextoPanel)) return std::unexpected(forma("textos"));
    }
    return r;
}

// A picture that aceptar_modelo removed goes out as null, since its key is kOpcional, while an
// absent kOmitible block leaves no key at all.
json::Valor estado_a_json(const Estado& estado) { return json::Valor(kEstado.escribir(estado)); }

json::Valor serializar_ids(const std::vector<std::string>& ids) {
    // Starts as an array so that an empty list gives [] and not null.
    json::Valor r = json::Valor::array();
    for (const auto& id : ids) r.push_back(id);
    return r;
}

}  // namespace tirk::acceso
