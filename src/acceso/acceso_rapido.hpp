#pragma once

// The quick-access model the main page sends: its records, their strict readers, the tests
// an accepted model passes (in a fixed order, the first failure deciding the refusal), the
// repair of row images that are not acceptable, and the JSON the panel gets back. No state,
// no lock and no log here: the commands that store and hand out the model do that.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comandos/pantalla.hpp"
#include "comun/json.hpp"

namespace tirk::acceso {

enum class Presencia { online, away, dnd, offline };

struct Riesgo {
    std::uint32_t miembros = 0;
    std::uint32_t invitados = 0;
    friend bool operator==(const Riesgo&, const Riesgo&) = default;
};

// One row's drop permission.
struct SoltarItem {
    bool enviable = false;
    std::optional<std::string> motivo;
    std::string texto_destino;
    Riesgo riesgo;
    friend bool operator==(const SoltarItem&, const SoltarItem&) = default;
};

// One conversation row, in the page's declared order of its 24 keys.
struct Item {
    std::string id;  // org ":" canal
    std::string org;
    std::string canal;
    std::string nombre;
    std::string etiqueta;
    std::optional<std::string> png;  // base64, kept as the text it came as
    std::optional<std::string> marca_org;
    std::string inicial;
    std::string color;
    bool no_leido = false;
    bool mencion = false;
    std::optional<Presencia> presencia;
    bool en_llamada = false;
    bool borrador = false;
    bool archivado = false;
    bool desactivado = false;
    bool sin_sesion = false;
    bool llamable = false;
    bool enviable = false;
    std::string tipo;
    bool urgente = false;
    std::int64_t actividad = 0;
    std::optional<std::string> estado;
    std::optional<SoltarItem> soltar;
    friend bool operator==(const Item&, const Item&) = default;
};

// The panel's texts as the page words them.
struct Textos {
    std::string llamar;
    std::string abrir;
    std::string quitar;
    std::string ocultos;
    std::string nombre;
    std::string mas;
    std::string grupo;
    friend bool operator==(const Textos&, const Textos&) = default;
};

using TextosBloque = std::map<std::string, std::string>;

struct SoltarEstado {
    std::string idioma;
    TextosBloque textos;
    friend bool operator==(const SoltarEstado&, const SoltarEstado&) = default;
};

struct HablarEstado {
    std::uint8_t v = 0;
    std::string idioma;
    TextosBloque textos;
    friend bool operator==(const HablarEstado&, const HablarEstado&) = default;
};

// One shortcut of the to-do feature.
struct Atajo {
    std::string clave;
    std::string texto;
    friend bool operator==(const Atajo&, const Atajo&) = default;
};

struct TodoEstado {
    std::uint8_t v = 0;
    std::string idioma;
    TextosBloque textos;
    std::vector<Atajo> atajos;
    friend bool operator==(const TodoEstado&, const TodoEstado&) = default;
};

// The main page's quick-access model, kept whole as the page sent it (less the row images
// acceptance removed). Default-built, it is the empty model the panel sees before the first.
struct Estado {
    bool con_sesion = false;
    bool varias_orgs = false;
    std::vector<Item> items;
    Textos textos;
    std::optional<SoltarEstado> soltar;
    std::optional<HablarEstado> hablar;
    std::optional<TodoEstado> todo;
    std::optional<PantallaEstado> pantalla;
    friend bool operator==(const Estado&, const Estado&) = default;
};

// The text keys each feature block must hold exactly, in the order they are looked up.
inline constexpr std::array<std::string_view, 25> kClavesSoltar = {
    "resumen_archivo", "resumen_archivos", "resumen_imagen", "resumen_imagenes", "resumen_enlace",
    "resumen_texto",   "resumen_carpeta",  "resumen_varios", "no_admitido",      "nombre_imagen",
    "preparando",      "comprimiendo",     "descargando",    "promesa_fallida",  "carpeta_grande",
    "vacio",           "no_se_pudo",       "reintentar",     "cerrar",           "mas",
    "titulo_selector", "buscar",           "sin_conexion",   "sin_resultados",   "elegir",
};
inline constexpr std::array<std::string_view, 24> kClavesHablar = {
    "grabando",        "habla",
    "soltar_enviar",   "soltar_cancelar",
    "queda",           "tope",
    "corta",           "enviando",
    "cancelado",       "error",
    "sin_micro",       "sin_micro_detalle",
    "permiso_micro",   "abrir_ajustes",
    "cerrar",          "enviar",
    "cancelar",        "preparando_dictado",
    "sin_dictado",     "sin_permiso_dictado",
    "accion",          "anuncio",
    "anuncio_teclado", "nombre_nota",
};
inline constexpr std::array<std::string_view, 21> kClavesTodo = {
    "menu",     "accion",   "titulo", "casilla", "placeholder",  "anadir",           "quitar",
    "contador", "largo",    "lleno",  "vacio",   "recordatorio", "sin_recordatorio", "pasar",
    "cancelar", "enviando", "pasado", "error",   "reintentar",   "privacidad",       "anuncio",
};

inline constexpr std::size_t kMaximoFilas = 9;

// ---- Readers: shape and types only; a failure's reason is for tests and nobody else ----------

using Leido = std::string;  // the reason of a refused read

[[nodiscard]] std::expected<Presencia, Leido> leer_presencia(const json::Valor& valor);
[[nodiscard]] std::expected<Item, Leido> leer_item(const json::Valor& valor);
// No bound on the number of rows: acceptance counts them.
[[nodiscard]] std::expected<std::vector<Item>, Leido> leer_items(const json::Valor& valor);
[[nodiscard]] std::expected<Textos, Leido> leer_textos(const json::Valor& valor);
[[nodiscard]] std::expected<std::optional<SoltarEstado>, Leido> leer_soltar_estado(
    const json::Valor& valor);
[[nodiscard]] std::expected<std::optional<HablarEstado>, Leido> leer_hablar_estado(
    const json::Valor& valor);
[[nodiscard]] std::expected<std::optional<TodoEstado>, Leido> leer_todo_estado(
    const json::Valor& valor);
[[nodiscard]] std::expected<std::vector<Atajo>, Leido> leer_atajo(const json::Valor& valor);
[[nodiscard]] std::expected<std::optional<SoltarItem>, Leido> leer_soltar_item(
    const json::Valor& valor);
[[nodiscard]] std::expected<Riesgo, Leido> leer_riesgo(const json::Valor& valor);
[[nodiscard]] std::expected<Estado, Leido> leer_estado(const json::Valor& valor);

// ---- Tests of the feature blocks ----------------------------------------------------------

// The drop block (when there is one) and the drop fields of every row.
[[nodiscard]] bool revisar_textos_soltar(const std::optional<SoltarEstado>& soltar,
                                         const std::vector<Item>& filas);
[[nodiscard]] bool revisar_textos_hablar(const HablarEstado& hablar);
[[nodiscard]] bool revisar_textos_todo(const TodoEstado& todo);

// A text made only of Unicode white space; the empty text too.
[[nodiscard]] bool texto_en_blanco(std::string_view texto);

// ---- Acceptance ---------------------------------------------------------------------------

struct MotivoRechazo {
    enum class Tipo { forma, demasiados };
    Tipo tipo = Tipo::forma;
    std::string_view campo;  // forma only
    friend bool operator==(const MotivoRechazo&, const MotivoRechazo&) = default;
};
// "forma_invalida:{campo}" or "demasiados".
[[nodiscard]] std::string texto_motivo_rechazo(const MotivoRechazo& motivo);

// Whether a row image is a PNG, given as standard base64, whose header names a width and a
// height from 1 to `lado`. The text is not decoded beyond its size limit.
inline constexpr std::size_t kMaximoBase64Imagen = 87'385;
inline constexpr std::size_t kMinimoBytesImagen = 24;
inline constexpr std::size_t kMaximoBytesImagen = 65'536;
inline constexpr std::uint32_t kLadoPng = 64;
inline constexpr std::uint32_t kLadoMarcaOrg = 32;
[[nodiscard]] bool imagen_aceptable(std::string_view base64, std::uint32_t lado);

struct ModeloAceptado {
    Estado estado;
    // Rows whose "png" was removed.
    std::size_t png_quitados = 0;
};
// Reads the model and judges it in the fixed order; unacceptable images are removed instead
// of refusing the model.
[[nodiscard]] std::expected<ModeloAceptado, MotivoRechazo> aceptar_modelo(const json::Valor& valor);

// ---- Back to the panel --------------------------------------------------------------------

// Every record field by field under its own name; absent blocks, a row's absent "soltar" and
// an absent "motivo" leave their key out, other absent fields are null.
[[nodiscard]] json::Valor estado_a_json(const Estado& estado);
[[nodiscard]] json::Valor serializar_ids(const std::vector<std::string>& ids);

}  // namespace tirk::acceso
