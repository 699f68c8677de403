// The scrubbing rules, written once for the two kinds of text of detalle_limpieza.hpp and
// compiled here for both.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "comun/ascii.hpp"
#include "fallos/detalle_decodificar.hpp"
#include "fallos/detalle_limpieza.hpp"
#include "fallos/fallos.hpp"

namespace tirk::detalle {

namespace reglas {
namespace {

[[nodiscard]] inline std::string_view vista(const std::string& texto) noexcept { return texto; }
[[nodiscard]] std::string_view vista(const TextoAcotado& texto) noexcept { return texto.vista(); }

// Rewrites a text in one pass: cuts come left to right, each over the text as it was, which
// `fuente` shows unchanged however much is cut; every byte is written once. (One replace per
// cut moved the whole tail each time: a long line of many cuts took minutes.)
template <class Texto>
class Reescritura {
    static constexpr bool kLibre = std::is_same_v<Texto, std::string>;

  public:
    explicit Reescritura(Texto& texto) : texto_(texto) {
        if constexpr (kLibre) {
            propia_ = std::move(texto);
            texto.clear();
            fuente_ = propia_;
        } else {
            // A tail past the scratch copy would go out unread by any rule: it is dropped,
            // as storage too small for a line drops what does not fit.
            texto.recortar(kTopeLineaFija);
            auto& copia = fija();
            copia.clear();
            copia += vista(texto);
            fuente_ = vista(copia);
        }
    }
    Reescritura(const Reescritura&) = delete;
    Reescritura& operator=(const Reescritura&) = delete;
    ~Reescritura() { terminar(); }

    // The text as it was before any cut.
    [[nodiscard]] std::string_view fuente() const noexcept { return fuente_; }

    // [inicio, fin) of the text as it was becomes `marca`; `inicio` is at or after the last
    // cut's end.
    void cortar(std::size_t inicio, std::size_t fin, std::string_view marca) {
        if (!cortado_) {
            if constexpr (kLibre) {
                texto_.reserve(fuente_.size() + marca.size());
                texto_ += fuente_.substr(0, inicio);
            } else {
                texto_.resize(inicio);
            }
            hecho_ = inicio;
            cortado_ = true;
        }
        inicio = std::max(inicio, hecho_);
        texto_ += fuente_.substr(hecho_, inicio - hecho_);
        texto_ += marca;
        hecho_ = std::max(fin, inicio);
    }

    // Writes what follows the last cut; the text is whole again.
    void terminar() {
        if (terminado_) return;
        terminado_ = true;
        if (cortado_) {
            texto_ += fuente_.substr(hecho_);
        } else if constexpr (kLibre) {
            texto_ = std::move(propia_);
        }
    }

  private:
    static TextoAcotado& fija() {
        // Static: the signal handler's stack is small, and only that handler scrubs into
        // fixed storage, on one thread.
        static constinit TextoFijo<kTopeLineaFija> copia;
        return copia;
    }

    Texto& texto_;
    std::string_view fuente_;
    std::size_t hecho_ = 0;
    bool cortado_ = false;
    bool terminado_ = false;
    [[no_unique_address]] std::conditional_t<kLibre, std::string, std::monostate> propia_;
};

// ---- Bytes ----------------------------------------------------------------------------------

// First `buscado` at or after `desde`, without case; npos when none.
[[nodiscard]] constexpr std::size_t buscar_sin_caso(std::string_view texto,
                                                    std::string_view buscado,
                                                    std::size_t desde = 0) noexcept {
    for (std::size_t i = desde; i + buscado.size() <= texto.size(); ++i) {
        if (hay_en(texto, i, buscado)) return i;
    }
    return std::string_view::npos;
}

inline constexpr std::string_view kUsuario = "[usuario]";
inline constexpr std::string_view kCorreo = "[correo]";
inline constexpr std::string_view kToken = "[token]";
inline constexpr std::string_view kBearer = "Bearer ";
inline constexpr std::string_view kBearerLimpio = "Bearer [token]";
inline constexpr std::string_view kTelefono = "[telefono]";

// ---- User folders ---------------------------------------------------------------------------

// A user-folder marker: [drive ':'] separator name separator. A folder name reaches a report
// written plainly, escaped inside JSON ("\/", "\\") or percent-encoded inside an address, so
// each marker comes in those spellings too; Windows matches its names in any letter case.
struct Marcador {
    bool unidad;                 // a drive letter and ':' come first
    std::string_view separador;  // also ends the account-name component
    std::string_view nombre;
    bool sin_caso;
};

inline constexpr std::array<Marcador, 10> kMarcadores{{
    {false, "/", "Users", false},
    {false, "\\/", "Users", false},
    {false, "%2F", "Users", false},
    {true, "\\", "users", true},
    {true, "\\\\", "users", true},
    {true, "%5C", "users", true},
    {true, "/", "users", true},
    {false, "/", "home", false},
    {false, "\\/", "home", false},
    {false, "%2F", "home", false},
}};

// Where the separator `sep` stands at `pos` (percent escapes in any letter case).
[[nodiscard]] constexpr bool hay_separador(std::string_view texto, std::size_t pos,
                                           std::string_view sep) noexcept {
    return sep.starts_with('%') ? hay_en(texto, pos, sep) : texto.substr(pos).starts_with(sep);
}

// Length of marker `m` at `pos`, 0 when it is not there.
[[nodiscard]] constexpr std::size_t largo_marcador(std::string_view texto, std::size_t pos,
                                                   const Marcador& m) noexcept {
    std::size_t i = pos;
    if (m.unidad) {
        if (i + 2 > texto.size() ||
            !((ascii::minuscula(texto[i]) >= 'a' && ascii::minuscula(texto[i]) <= 'z') &&
              texto[i + 1] == ':')) {
            return 0;
        }
        i += 2;
    }
    if (!hay_separador(texto, i, m.separador)) return 0;
    i += m.separador.size();
    const bool nombre =
        m.sin_caso ? hay_en(texto, i, m.nombre) : texto.substr(i).starts_with(m.nombre);
    if (!nombre) return 0;
    i += m.nombre.size();
    if (!hay_separador(texto, i, m.separador)) return 0;
    return i + m.separador.size() - pos;
}

[[nodiscard]] constexpr bool es_de_nombre(char c) noexcept {
    return es_alfanumerico(c) || c == '_' || (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Whether an account or real name at [inicio, fin) of `v` stands as a path segment or a whole
// field ("user=ana", "uid=1000(ana)", "ana@host", "por ana."): bounded by separators, white
// space, quotes or brackets. Inside another word ("--user-agent", "src/user.cpp", "user_id")
// it is that word's, however common the name.
[[nodiscard]] constexpr bool es_campo_entero(std::string_view v, std::size_t inicio,
                                             std::size_t fin) noexcept {
    constexpr std::string_view kAntes = " \t\r\n\"'`=:([{<,;/\\";
    constexpr std::string_view kDespues = " \t\r\n\"'`)]}>,;:@/\\";
    if (inicio > 0 && kAntes.find(v[inicio - 1]) == std::string_view::npos) return false;
    if (fin == v.size() || kDespues.find(v[fin]) != std::string_view::npos) return true;
    // The end of a sentence, not a file's extension.
    return std::string_view(".!?").find(v[fin]) != std::string_view::npos &&
           (fin + 1 == v.size() || kDespues.find(v[fin + 1]) != std::string_view::npos);
}

// Extensions of the files a developer's text names: "main.cpp" is a file, "ana.garcia" a login.
inline constexpr std::string_view kExtensiones[] = {
    "c",    "cc",  "cpp", "cxx",  "h",       "hh",      "hpp",    "hxx",  "ipp", "inl",
    "rs",   "py",  "js",  "mjs",  "ts",      "go",      "java",   "json", "so",  "o",
    "a",    "log", "txt", "conf", "cfg",     "ini",     "toml",   "yaml", "yml", "xml",
    "html", "css", "md",  "sh",   "service", "desktop", "socket", "png",  "svg", "pdf",
    "gz",   "xz",  "zip", "tar",  "deb",     "cmake",   "in",     "lock", "db",  "sqlite"};

// Folders whose children are users' own: "/home/ana", "/var/mail/ana", "/tmp/ana-tirk",
// "/media/ana", "/run/user/ana".
inline constexpr std::string_view kPadresDeCuentas[] = {"home", "Users", "users", "mail",
                                                        "tmp",  "media", "user"};

// Whether an account or real name at [inicio, fin) of `v` stands where it names the user, and
// where what is cut for it ends (0 when it does not). A path segment is the user's under a
// folder of `kPadresDeCuentas` only: elsewhere a path's segment is the system's or a site's
// ("/dev/shm", "/api/user/7", "src/user.cpp"), however the account is called. After "~" it is
// a home ("~ana/"). Else a whole field ("user=ana", "uid=1000(ana)", "ana@host", "por ana."),
// or the first part of a host's name ("ana-thinkpad-x1", "/tmp/ana-tirk") or of a dotted login,
// cut whole ("ana.garcia"), but not of a file's name ("main.cpp"). Inside another word
// ("--user-agent", "user_id", "superuser") it is that word's.
[[nodiscard]] constexpr std::size_t sitio_de_cuenta(std::string_view v, std::size_t inicio,
                                                    std::size_t fin) noexcept {
    constexpr std::string_view kAntes = " \t\r\n\"'`=:([{<,;";
    const char antes = inicio > 0 ? v[inicio - 1] : ' ';
    const bool sigue_parte = fin + 1 < v.size() && v[fin] == '-' && es_alfanumerico(v[fin + 1]);
    if (antes == '/' || antes == '\\') {
        auto padre = inicio - 1;
        while (padre > 0 && v[padre - 1] != '/' && v[padre - 1] != '\\') --padre;
        const auto carpeta = v.substr(padre, inicio - 1 - padre);
        if (std::ranges::find(kPadresDeCuentas, carpeta) == std::end(kPadresDeCuentas)) return 0;
        return es_campo_entero(v, inicio, fin) || sigue_parte || (fin < v.size() && v[fin] == '.')
                   ? fin
                   : 0;
    }
    if (antes == '~') return fin;
    if (kAntes.find(antes) == std::string_view::npos) return 0;
    if (es_campo_entero(v, inicio, fin) || sigue_parte) return fin;
    if (fin + 1 < v.size() && v[fin] == '.' && es_letra(v[fin + 1])) {
        auto e = fin + 1;
        while (e < v.size() && (es_letra(v[e]) || (static_cast<unsigned char>(v[e]) & 0x80) != 0)) {
            ++e;
        }
        const auto resto = v.substr(fin + 1, e - fin - 1);
        if (std::ranges::find(kExtensiones, resto) != std::end(kExtensiones)) return 0;
        return e;
    }
    return 0;
}

// Every whole occurrence of `buscado` (not inside a longer name, and not an already scrubbed
// "[...]"; with `como_campo`, only where `sitio_de_cuenta` finds it names the user) becomes
// `[usuario]` from its byte `desde_nombre` on.
template <class Texto>
void limpiar_apariciones(Texto& linea, std::string_view buscado, std::size_t desde_nombre,
                         bool como_campo) {
    if (buscado.empty()) return;
    Reescritura r(linea);
    const auto v = r.fuente();
    std::size_t desde = 0;
    while (true) {
        const auto hallado = v.find(buscado, desde);
        if (hallado == std::string_view::npos) break;
        auto fin = hallado + buscado.size();
        const bool suelto_antes = hallado == 0 || !es_de_nombre(v[hallado - 1]);
        const bool suelto_despues = fin == v.size() || !es_de_nombre(v[fin]);
        const bool ya_limpio =
            hallado > 0 && v[hallado - 1] == '[' && fin < v.size() && v[fin] == ']';
        const auto fin_corte = como_campo ? sitio_de_cuenta(v, hallado, fin) : fin;
        if (!suelto_antes || !suelto_despues || ya_limpio || fin_corte == 0) {
            desde = hallado + 1;
            continue;
        }
        fin = fin_corte;
        r.cortar(hallado + desde_nombre, fin, kUsuario);
        desde = fin;
    }
    r.terminar();
}

// The account-name component after each marker, up to its separator or the end of `linea`
// (one line, without its line end); empty and "." components before it are passed over. Then
// the user's own home folder and account name wherever they stand.
template <class Texto>
void limpiar_carpetas_en_linea(Texto& linea) {
    {
        Reescritura r(linea);
        const auto v = r.fuente();
        std::size_t pos = 0;
        while (pos < v.size()) {
            const Marcador* marcador = nullptr;
            std::size_t largo = 0;
            for (const auto& m : kMarcadores) {
                if ((largo = largo_marcador(v, pos, m)) > 0) {
                    marcador = &m;
                    break;
                }
            }
            if (marcador == nullptr) {
                ++pos;
                continue;
            }
            const auto& sep = marcador->separador;
            auto inicio = pos + largo;
            std::size_t fin = 0;
            while (true) {
                fin = inicio;
                while (fin < v.size() && !hay_separador(v, fin, sep)) ++fin;
                const auto componente = v.substr(inicio, fin - inicio);
                if ((componente.empty() || componente == ".") && fin < v.size()) {
                    inicio = fin + sep.size();
                    continue;
                }
                break;
            }
            const auto componente = v.substr(inicio, fin - inicio);
            if (componente.empty() || componente == "." || componente == "Shared" ||
                componente == kUsuario) {
                pos = inicio;
                continue;
            }
            r.cortar(inicio, fin, kUsuario);
            pos = fin;
        }
        r.terminar();
    }
    const auto& propio = usuario_local();
    limpiar_apariciones(linea, propio.vista_carpeta(), propio.inicio_nombre, false);
    // Names are often common words ("user", "dev", "main"): cut inside other words, they would
    // hide what a developer reads, and the crash's group, which is scrubbed, would differ from
    // one machine to the next.
    limpiar_apariciones(linea, propio.vista_cuenta(), 0, true);
    limpiar_apariciones(linea, propio.vista_nombre_real(), 0, true);
}

// ---- Words ----------------------------------------------------------------------------------

// A plain mailbox: an at sign after something and before a domain; the encoded ones are found
// in the decoded copy. A host of one label ("maria.garcia@intranet") when a dot stands before
// the at sign: without one ("a@b", "x@y") it reads as anything else.
[[nodiscard]] constexpr bool es_correo(std::string_view palabra) noexcept {
    for (auto arroba = palabra.find('@'); arroba != std::string_view::npos;
         arroba = palabra.find('@', arroba + 1)) {
        const bool punto = palabra.substr(0, arroba).find('.') != std::string_view::npos;
        if (arroba > 0 && palabra[arroba - 1] != '@' &&
            largo_dominio(palabra, arroba + 1, punto) > 0) {
            return true;
        }
    }
    return false;
}

// Whether `palabra` is an address with a query: it has a scheme or a "?", and is no MIME
// encoded word ("=?utf-8?Q?...?=").
[[nodiscard]] constexpr bool es_direccion(std::string_view palabra) noexcept {
    return (palabra.find("://") != std::string_view::npos ||
            palabra.find('?') != std::string_view::npos) &&
           palabra.find("=?") == std::string_view::npos;
}

// End of the run of token bytes from `i`.
[[nodiscard]] constexpr std::size_t fin_de_token(std::string_view texto, std::size_t i) noexcept {
    while (i < texto.size() && es_de_token(texto[i])) ++i;
    return i;
}

// Whether a hump of a CamelCase name reads as a word or a syllable: three letters or more,
// vowels and consonants both, and never four consonants in a row ("Web", "Process", "Impl";
// not "Xq", "Bgkqhk", "Gtk").
[[nodiscard]] constexpr bool es_joroba_legible(std::string_view joroba) noexcept {
    if (joroba.size() < 3) return false;
    std::size_t vocales = 0;
    std::size_t seguidas = 0;
    for (const char c : joroba) {
        if (std::string_view("aeiouyAEIOUY").find(c) != std::string_view::npos) {
            ++vocales;
            seguidas = 0;
        } else if (++seguidas >= 4) {
            return false;
        }
    }
    return vocales > 0 && vocales < joroba.size();
}

// Whether `run` reads as a name written in CamelCase ("WebKit2GtkWebProcessLoader"): two or
// more humps start with a capital, three or more read as words and make up half of it or more
// (acronyms and numbers make up the rest), and no more than one hump in four does not read.
// A generated run, even the base64 of a text, breaks into short, unreadable pieces.
[[nodiscard]] constexpr bool es_nombre_camel(std::string_view run) noexcept {
    constexpr auto es_minuscula = [](char c) { return c >= 'a' && c <= 'z'; };
    std::size_t capitales = 0;
    std::size_t legibles = 0;
    std::size_t otras = 0;
    std::size_t cubierto = 0;
    std::size_t i = 0;
    while (i < run.size()) {
        auto fin = i;
        if (run[i] >= 'A' && run[i] <= 'Z' && i + 1 < run.size() && es_minuscula(run[i + 1])) {
            ++capitales;
            ++fin;
        } else if (!es_minuscula(run[i])) {
            ++i;
            continue;
        }
        while (fin < run.size() && es_minuscula(run[fin])) ++fin;
        const auto joroba = run.substr(i, fin - i);
        if (es_joroba_legible(joroba)) {
            ++legibles;
            cubierto += joroba.size();
        } else {
            ++otras;
        }
        i = fin;
    }
    return capitales >= 2 && legibles >= 3 && otras * 3 <= legibles && cubierto * 2 >= run.size();
}

// A run of 16 or more token bytes that mixes letters and digits: generated, not written. In an
// address's path, where a CamelCase word is an invite code or a password as often as a name.
[[nodiscard]] constexpr bool parece_generado(std::string_view run) noexcept {
    if (run.size() < 16) return false;
    bool letra = false;
    bool cifra = false;
    for (const char c : run) {
        if (!es_de_token(c)) return false;
        letra = letra || es_letra(c);
        cifra = cifra || es_cifra(c);
    }
    return letra && cifra;
}

// Length of a JWT-shaped word at `i` ("eyJ" header, payload and signature joined by dots; the
// signature may be empty, or missing with its dot when the payload is JSON too), 0 when there
// is none.
[[nodiscard]] constexpr std::size_t largo_jwt(std::string_view texto, std::size_t i) noexcept {
    if (!texto.substr(i).starts_with("eyJ")) return 0;
    auto fin = fin_de_token(texto, i);
    if (fin >= texto.size() || texto[fin] != '.') return 0;
    const auto carga = fin + 1;
    fin = fin_de_token(texto, carga);
    if (fin == carga) return 0;
    if (fin < texto.size() && texto[fin] == '.') return fin_de_token(texto, fin + 1) - i;
    // Two parts stand for a token only when both are encoded JSON; "eyJx.y" may be anything.
    return texto.substr(carga).starts_with("eyJ") ? fin - i : 0;
}

inline constexpr std::string_view kDatos = "[datos]";

[[nodiscard]] constexpr bool es_blanco_de_linea(char c) noexcept { return c == ' ' || c == '\t'; }

[[nodiscard]] constexpr bool es_marca(std::string_view texto) noexcept {
    return texto == kToken || texto == kCorreo || texto == kUsuario || texto == kDatos ||
           texto == kTelefono;
}

// Appends `palabra` to `salida`: an address's generated path segments become "[token]", and
// a "data:" address keeps only its media type. The query's values, JWTs and the service's
// tokens inside a word are the decoded copy's rules (`corte_en`), which read this text too.
template <class Texto>
void agregar_palabra(std::string_view palabra, Texto& salida) {
    const auto esquema = palabra.find("://");
    // Where an address's path starts: the first "/" after its host.
    const auto ruta =
        esquema == std::string_view::npos ? std::string_view::npos : palabra.find('/', esquema + 3);
    std::size_t i = 0;
    while (i < palabra.size()) {
        const bool tras_separador = i == 0 || !es_alfanumerico(palabra[i - 1]);
        if (ruta != std::string_view::npos && i > ruta &&
            std::string_view("/#;=").find(palabra[i - 1]) != std::string_view::npos) {
            // A segment of the path or the fragment, whole up to the next separator.
            const auto fin = fin_de_token(palabra, i);
            const bool entero =
                fin == palabra.size() ||
                std::string_view("/?#;&.").find(palabra[fin]) != std::string_view::npos;
            if (entero && parece_generado(palabra.substr(i, fin - i))) {
                salida += kToken;
                i = fin;
                continue;
            }
        }
        if (tras_separador && hay_en(palabra, i, "data:")) {
            // The media type says what it was; the content may be anything the user had.
            auto fin = i + 5;
            while (fin < palabra.size() && palabra[fin] != ';' && palabra[fin] != ',') ++fin;
            salida += palabra.substr(i, fin - i);
            if (fin < palabra.size()) salida += kDatos;
            i = palabra.size();
            continue;
        }
        salida += palabra[i];
        ++i;
    }
}

// White space a credential may follow: ASCII white space, a no-break space, "%20".
[[nodiscard]] constexpr std::size_t largo_blanco(std::string_view texto, std::size_t pos) noexcept {
    if (pos >= texto.size()) return 0;
    if (std::string_view(" \t\r\n\v\f").find(texto[pos]) != std::string_view::npos) return 1;
    if (texto.substr(pos).starts_with("\xC2\xA0")) return 2;
    if (texto.substr(pos).starts_with("%20")) return 3;
    return 0;
}

inline constexpr std::string_view kEsquemas[] = {"bearer", "basic", "token", "digest", "apikey"};

[[nodiscard]] constexpr Pendiente mayor(Pendiente a, Pendiente b) noexcept {
    return std::max(a, b);
}

// A header value that was cut up to the line end at `pos` goes on over the following lines
// that start with a space or a tab (a folded header): each one's content becomes "[token]",
// its indentation kept. Answers where the value ends.
template <class Texto>
std::size_t cortar_continuaciones(Reescritura<Texto>& r, std::size_t pos) {
    const auto v = r.fuente();
    while (true) {
        if (pos + 1 >= v.size() || v[pos] != '\n' || (v[pos + 1] != ' ' && v[pos + 1] != '\t')) {
            return pos;
        }
        auto i = pos + 1;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        auto fin = v.find('\n', i);
        if (fin == std::string_view::npos) fin = v.size();
        // A blank line ends the headers.
        if (i == fin || (fin == i + 1 && v[i] == '\r')) return pos;
        if (v.substr(i, fin - i) != kToken) r.cortar(i, fin, kToken);
        pos = fin;
    }
}

// After "Authorization" (any letter case) and its separators, a "Bearer", "Basic", "Token",
// "Digest" or "ApiKey" scheme and white space: what follows, to the end of its line and over
// its folded lines, is the credential. Cuts each one in `salida` from `desde` on to "[token]".
template <class Texto>
Pendiente cortar_credenciales(Texto& salida, std::size_t desde) {
    auto pendiente = Pendiente::nada;
    Reescritura r(salida);
    const auto v = r.fuente();
    while (true) {
        const auto hallado = buscar_sin_caso(v, "authorization", desde);
        if (hallado == std::string_view::npos) break;
        auto i = hallado + std::string_view("authorization").size();
        desde = i;
        // ": ", "=", quotes, and their percent-encoded forms.
        while (i < v.size()) {
            if (std::string_view(" \t:=\"'").find(v[i]) != std::string_view::npos) {
                ++i;
            } else if (v.substr(i).starts_with("\xC2\xA0")) {
                i += 2;
            } else if (hay_en(v, i, "%3A") || hay_en(v, i, "%20") || hay_en(v, i, "%22") ||
                       hay_en(v, i, "%3D")) {
                i += 3;
            } else {
                break;
            }
        }
        std::size_t esquema = 0;
        for (const auto e : kEsquemas) {
            if (hay_en(v, i, e)) esquema = e.size();
        }
        if (esquema == 0) continue;
        i += esquema;
        const auto antes_del_blanco = i;
        while (const auto b = largo_blanco(v, i)) i += b;
        if (i == v.size()) {
            pendiente = Pendiente::credencial;
            break;
        }
        if (i == antes_del_blanco) continue;
        auto fin = v.find('\n', i);
        if (fin == std::string_view::npos) fin = v.size();
        if (v.substr(i, fin - i) != kToken) r.cortar(i, fin, kToken);
        desde = cortar_continuaciones(r, fin);
        if (desde == v.size()) pendiente = Pendiente::continuacion;
    }
    r.terminar();
    return pendiente;
}

// Headers whose whole value is a credential (any letter case).
inline constexpr std::array<std::string_view, 4> kCabecerasSecretas{
    "set-cookie:", "cookie:", "x-auth-token:", "x-api-key:"};

// Cuts the value of each secret header in `salida` from `desde` on to "[token]", to the end of
// its line and over its folded lines.
template <class Texto>
Pendiente cortar_cabeceras(Texto& salida, std::size_t desde) {
    auto pendiente = Pendiente::nada;
    for (const auto cabecera : kCabecerasSecretas) {
        Reescritura r(salida);
        const auto v = r.fuente();
        std::size_t pos = desde;
        while (true) {
            const auto hallado = buscar_sin_caso(v, cabecera, pos);
            if (hallado == std::string_view::npos) break;
            pos = hallado + cabecera.size();
            // "set-cookie:" holds "cookie:"; either one cuts the same value.
            if (hallado > 0 && (es_alfanumerico(v[hallado - 1]) || v[hallado - 1] == '-')) {
                continue;
            }
            auto i = pos;
            while (const auto b = largo_blanco(v, i)) i += b;
            if (i == v.size()) {
                pendiente = Pendiente::credencial;
                break;
            }
            auto fin = v.find('\n', i);
            if (fin == std::string_view::npos) fin = v.size();
            if (v.substr(i, fin - i) != kToken) r.cortar(i, fin, kToken);
            pos = cortar_continuaciones(r, fin);
            if (pos == v.size()) pendiente = mayor(pendiente, Pendiente::continuacion);
        }
        r.terminar();
    }
    return pendiente;
}

// Whether a key names a secret: any of its words does ("password_new", "tokenValue",
// "auth_token_v2", "DB_PASS", "otp_code", "csrftoken"), or it says "key" after "api",
// "secret", "private" and the like ("api_key_value"). A key with a word of a count or a limit
// beside the secret's ("token_count", "max_tokens", "cookie_jar_size") names that count, and a
// longer word that only holds a name ("passwordless", "spinner", "bypass") names something else.
[[nodiscard]] constexpr bool clave_secreta(std::string_view clave) noexcept {
    // Words that are a secret's name within a longer one too ("csrftoken", "userpassword").
    constexpr std::string_view kNombres[] = {"token",  "secret", "password",   "passwd",
                                             "apikey", "cookie", "passphrase", "credential"};
    // Words that only name a secret whole.
    constexpr std::string_view kEnteros[] = {"pwd", "pass", "pin", "otp", "totp"};
    constexpr std::string_view kDeLlave[] = {"api",    "secret", "private", "access",
                                             "client", "auth",   "signing", "master"};
    constexpr std::string_view kCuentas[] = {"count", "max",    "min",     "limit",   "size",
                                             "len",   "length", "num",     "total",   "type",
                                             "ttl",   "expiry", "expires", "lifetime"};
    const auto es_minuscula = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto es_mayuscula = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto en = [](std::string_view palabra, std::span<const std::string_view> lista) {
        return std::ranges::any_of(lista, [palabra](std::string_view nombre) {
            return ascii::iguales_sin_caso(palabra, nombre);
        });
    };
    // A word without the digits and the plural's "s" at its end ("password2", "cookies").
    const auto raiz = [](std::string_view palabra) {
        while (!palabra.empty() && es_cifra(palabra.back())) palabra.remove_suffix(1);
        if (palabra.size() > 3 && (palabra.back() == 's' || palabra.back() == 'S')) {
            palabra.remove_suffix(1);
        }
        return palabra;
    };
    bool secreta = false;
    bool cuenta = false;
    std::string_view previa;
    std::size_t i = 0;
    while (i < clave.size()) {
        if (!es_alfanumerico(clave[i])) {
            ++i;
            continue;
        }
        // Words split at anything but letters and digits, and where a capital follows a small
        // letter or a digit.
        auto fin = i + 1;
        while (fin < clave.size() && es_alfanumerico(clave[fin]) &&
               !(es_mayuscula(clave[fin]) &&
                 (es_minuscula(clave[fin - 1]) || es_cifra(clave[fin - 1])))) {
            ++fin;
        }
        const auto palabra = clave.substr(i, fin - i);
        const auto r = raiz(palabra);
        secreta = secreta || en(palabra, kEnteros) || en(r, kEnteros) ||
                  std::ranges::any_of(kNombres,
                                      [r](std::string_view nombre) {
                                          return r.size() >= nombre.size() &&
                                                 ascii::iguales_sin_caso(
                                                     r.substr(r.size() - nombre.size()), nombre);
                                      }) ||
                  (ascii::iguales_sin_caso(palabra, "key") && en(previa, kDeLlave));
        cuenta = cuenta || en(palabra, kCuentas) || en(r, kCuentas);
        previa = palabra;
        i = fin;
    }
    return secreta && !cuenta;
}

// The value of every JSON key naming a token, a secret or a password, in `salida` from
// `desde` on, becomes "[token]": a string's content, or a bare value up to its end.
template <class Texto>
void cortar_claves_json(Texto& salida, std::size_t desde) {
    Reescritura r(salida);
    const auto v = r.fuente();
    std::size_t pos = desde;
    while (true) {
        const auto abre = v.find('"', pos);
        if (abre == std::string_view::npos) break;
        const auto cierra = v.find('"', abre + 1);
        if (cierra == std::string_view::npos) break;
        pos = cierra;
        auto i = cierra + 1;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        if (i >= v.size() || v[i] != ':' || !clave_secreta(v.substr(abre + 1, cierra - abre - 1))) {
            continue;
        }
        ++i;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        if (i >= v.size()) break;
        std::size_t inicio = i;
        std::size_t fin = i;
        if (v[i] == '"') {
            inicio = fin = i + 1;
            while (fin < v.size() && v[fin] != '"' && v[fin] != '\n') fin += v[fin] == '\\' ? 2 : 1;
            fin = std::min(fin, v.size());
        } else if (v.substr(i).starts_with(kToken)) {
            fin = i + kToken.size();
        } else {
            while (fin < v.size() &&
                   std::string_view(",}] \t\r\n").find(v[fin]) == std::string_view::npos) {
                ++fin;
            }
        }
        if (fin > inicio && v.substr(inicio, fin - inicio) != kToken) {
            r.cortar(inicio, fin, kToken);
        }
        // The closing quote after the value may open the next key.
        pos = std::max(fin, inicio + 1);
    }
    r.terminar();
}

// Words that follow "bearer" in prose ("no bearer token in the response", "Bearer auth
// refused") rather than as its credential.
inline constexpr std::string_view kProsaTrasBearer[] = {"token",
                                                        "tokens",
                                                        "auth",
                                                        "authentication",
                                                        "authorization",
                                                        "credential",
                                                        "credentials",
                                                        "header",
                                                        "scheme",
                                                        "type",
                                                        "prefix",
                                                        "value",
                                                        "string",
                                                        "missing",
                                                        "invalid",
                                                        "expired",
                                                        "required",
                                                        "none",
                                                        "null",
                                                        "of",
                                                        "the",
                                                        "a",
                                                        "an",
                                                        "is",
                                                        "was",
                                                        "for",
                                                        "to",
                                                        "in",
                                                        "on",
                                                        "and",
                                                        "or",
                                                        "not",
                                                        "no",
                                                        "with",
                                                        "from",
                                                        "must",
                                                        "be"};

// The word at `j` in a credential's shape (RFC 6750's token68): its bytes, then padding, then
// the end of the word (a ":" or "|" after it too, as a log's fields put them): its end, and
// whether anything but letters shows it generated (a digit, a sign, padding, a capital after a
// small letter); npos when it has no such shape.
struct FormaCredencial {
    std::size_t fin = std::string_view::npos;
    bool senal = false;
};
[[nodiscard]] constexpr FormaCredencial forma_credencial(std::string_view v,
                                                         std::size_t j) noexcept {
    if (v.substr(j).starts_with(kToken)) return {j + kToken.size(), true};
    auto fin = j;
    bool senal = false;
    while (fin < v.size() && (es_alfanumerico(v[fin]) ||
                              std::string_view("-._~+/").find(v[fin]) != std::string_view::npos)) {
        senal =
            senal || !es_letra(v[fin]) ||
            (fin > j && v[fin] >= 'A' && v[fin] <= 'Z' && v[fin - 1] >= 'a' && v[fin - 1] <= 'z');
        ++fin;
    }
    if (fin == j) return {};
    while (fin < v.size() && v[fin] == '=') {
        senal = true;
        ++fin;
    }
    if (fin < v.size() &&
        std::string_view(" \t\r\n\"',;:|)]}>&%\xC2").find(v[fin]) == std::string_view::npos) {
        return {};
    }
    return {fin, senal};
}

// Where the credential after "bearer" starts, from the word at `j`: that word, unless it is
// one that prose puts after "bearer" ("no bearer token in the response"); then a word a few
// prose words on that has a credential's length and shape ("bearer token: 9fK2x..."). npos
// when none.
[[nodiscard]] constexpr std::size_t inicio_de_credencial(std::string_view v,
                                                         std::size_t j) noexcept {
    const auto es_prosa = [](std::string_view palabra) {
        return std::ranges::any_of(kProsaTrasBearer, [palabra](std::string_view prosa) {
            return ascii::iguales_sin_caso(palabra, prosa);
        });
    };
    for (int n = 0; n < 4; ++n) {
        const auto forma = forma_credencial(v, j);
        if (forma.fin == std::string_view::npos) return std::string_view::npos;
        if (n == 0 && (forma.senal || !es_prosa(v.substr(j, forma.fin - j)))) return j;
        if (n > 0 && forma.senal && forma.fin - j >= 8) return j;
        if (forma.senal || !es_prosa(v.substr(j, forma.fin - j))) return std::string_view::npos;
        j = forma.fin;
        while (j < v.size() && (es_blanco_de_linea(v[j]) || v[j] == ':')) ++j;
    }
    return std::string_view::npos;
}

// Whether "bearer" at `i` stands as a word of its own, or joined after another as "xBearer".
[[nodiscard]] constexpr bool bearer_suelto(std::string_view v, std::size_t i) noexcept {
    return i == 0 || !es_letra(v[i - 1]) || v[i] == 'B';
}

// Where a bearer credential starts in `v` from `desde`: "Bearer" in any letter case followed
// by white space or ":" and a credential, or by the end of the text; npos when none. `tras`
// gets where its value starts.
[[nodiscard]] constexpr std::size_t buscar_bearer(std::string_view v, std::size_t desde,
                                                  std::size_t& tras) noexcept {
    while (true) {
        const auto hallado = buscar_sin_caso(v, "bearer", desde);
        if (hallado == std::string_view::npos) return hallado;
        desde = hallado + 1;
        if (!bearer_suelto(v, hallado)) continue;
        auto i = hallado + 6;
        const auto antes = i;
        while (true) {
            if (const auto b = largo_blanco(v, i)) {
                i += b;
            } else if (i < v.size() && v[i] == ':') {
                ++i;
            } else {
                break;
            }
        }
        if (i == antes) continue;
        if (i < v.size()) {
            i = inicio_de_credencial(v, i);
            if (i == std::string_view::npos) continue;
        }
        tras = i;
        return hallado;
    }
}

// ---- Words split by spaces ------------------------------------------------------------------

// Whether `palabra`, when it is an address, ends inside a value of its query.
[[nodiscard]] constexpr bool termina_en_valor(std::string_view palabra) noexcept {
    if (!es_direccion(palabra)) return false;
    const auto consulta = palabra.find_first_of("?#;");
    const auto igual = palabra.rfind('=');
    return consulta != std::string_view::npos && igual != std::string_view::npos &&
           igual > consulta && palabra.find_first_of("?#&;", igual) == std::string_view::npos;
}

// After a query value that a space seemed to end, from `desde`: where the query goes on, the
// "&" of the first of the next few words that holds "&key=", when the words before it are
// plain; npos when the query ended there. Only plain words are looked over, and they start
// no query of their own, so no word is looked at twice.
[[nodiscard]] constexpr std::size_t reanudacion_de_consulta(std::string_view texto,
                                                            std::size_t desde) noexcept {
    for (int n = 0; n < 4 && desde < texto.size(); ++n) {
        auto fin = texto.find(' ', desde);
        if (fin == std::string_view::npos) fin = texto.size();
        const auto palabra = texto.substr(desde, fin - desde);
        if (palabra.find("://") != std::string_view::npos ||
            palabra.find_first_of("?#\n") != std::string_view::npos) {
            return std::string_view::npos;
        }
        const auto y = palabra.find('&');
        const auto igual = palabra.find('=');
        if (y != std::string_view::npos && igual != std::string_view::npos && y < igual) {
            return desde + y;
        }
        if (y != std::string_view::npos || igual != std::string_view::npos) {
            return std::string_view::npos;
        }
        desde = fin + 1;
    }
    return std::string_view::npos;
}

// Appends the pairs of a query ("&key=value..."), each value as "[token]".
template <class Texto>
void agregar_pares(std::string_view pares, Texto& salida) {
    std::size_t i = 0;
    while (i < pares.size()) {
        salida += pares[i];
        if (pares[i++] != '=') continue;
        auto fin = pares.find_first_of("&;#", i);
        if (fin == std::string_view::npos) fin = pares.size();
        if (fin > i) salida += kToken;
        i = fin;
    }
}

// A surname's particles, which stand between the capitalized words of a name.
inline constexpr std::string_view kParticulas[] = {"de", "del", "la",  "las", "los", "y",
                                                   "e",  "da",  "das", "do",  "dos", "di",
                                                   "du", "van", "von", "der", "den", "le"};

// Whether `palabra` reads as a capitalized word of a name: a capital letter (ASCII or
// Latin-1), then letters, apostrophes, hyphens and dots.
[[nodiscard]] constexpr bool es_nombre_propio(std::string_view palabra) noexcept {
    if (palabra.empty()) return false;
    const auto c = static_cast<unsigned char>(palabra[0]);
    const bool mayuscula =
        (c >= 'A' && c <= 'Z') ||
        (c == 0xC3 && palabra.size() > 1 && static_cast<unsigned char>(palabra[1]) < 0x9F);
    return mayuscula && std::ranges::all_of(palabra, [](char x) {
               return es_letra(x) || (static_cast<unsigned char>(x) & 0x80) != 0 || x == '\'' ||
                      x == '-' || x == '.';
           });
}

// Before an address in angle brackets, its owner's name as the sender wrote it: a quoted one,
// or up to six capitalized words and particles. The name becomes "[usuario]". `salida` ends
// with the space before the address; nothing before `comienzo` is looked at.
template <class Texto>
void cortar_nombre_mostrado(Texto& salida, std::size_t comienzo) {
    const auto v = vista(salida);
    if (v.size() < comienzo + 2 || v.back() != ' ') return;
    const auto fin = v.size() - 1;
    if (v[fin - 1] == '"') {
        const auto cierra = fin - 1;
        // A display name is short; a longer look would make a line of addresses quadratic.
        const auto tope = cierra - std::min<std::size_t>(cierra - comienzo, 128);
        auto abre = cierra;
        bool hallada = false;
        while (abre > tope && !hallada) {
            --abre;
            if (v[abre] == '\n') return;
            hallada = v[abre] == '"';
        }
        const auto nombre = v.substr(abre + 1, cierra - abre - 1);
        if (hallada && !nombre.empty() && nombre != kUsuario) {
            salida.replace(abre + 1, nombre.size(), kUsuario);
        }
        return;
    }
    auto inicio = std::string_view::npos;
    auto hasta = fin;
    for (int n = 0; n < 6 && hasta > comienzo; ++n) {
        auto desde = hasta;
        while (desde > comienzo && v[desde - 1] != ' ') --desde;
        const auto palabra = v.substr(desde, hasta - desde);
        if (es_nombre_propio(palabra)) {
            inicio = desde;
        } else if (std::ranges::find(kParticulas, palabra) == std::end(kParticulas)) {
            break;
        }
        if (desde == comienzo) break;
        hasta = desde - 1;
    }
    if (inicio != std::string_view::npos) salida.replace(inicio, fin - inicio, kUsuario);
}

// A cut in the decoded copy: [inicio, fin) becomes `marca`; none when `fin` is 0. A span to
// keep (`conservar`) is passed over whole, so that no rule cuts inside it.
struct Corte {
    std::size_t inicio = 0;
    std::size_t fin = 0;
    std::string_view marca;
    bool conservar = false;
};

// At `i`, "Bearer", or "Authorization" with its separators and a scheme, then blanks: the rest
// of the line. The plain spellings are cut later as well; this one sees "Bearer+abc" in a form.
[[nodiscard]] constexpr Corte credencial_en(std::string_view d, std::size_t i) noexcept {
    std::size_t j = 0;
    bool portador = false;
    if (hay_en(d, i, "bearer") && bearer_suelto(d, i)) {
        j = i + 6;
        portador = true;
    } else if (hay_en(d, i, "authorization")) {
        j = i + 13;
        while (j < d.size() && std::string_view(" \t:=\"'").find(d[j]) != std::string_view::npos) {
            ++j;
        }
        std::size_t esquema = 0;
        for (const auto e : kEsquemas) {
            if (hay_en(d, j, e)) esquema = e.size();
        }
        if (esquema == 0) return {};
        j += esquema;
    } else {
        return {};
    }
    const auto blanco = j;
    while (j < d.size() && es_blanco_de_linea(d[j])) ++j;
    // Checked before the line's end is looked for: a line of "bearerx " would look for it
    // once for each.
    if (j == blanco || j == d.size() || d[j] == '\n') return {};
    if (portador && (j = inicio_de_credencial(d, j)) == std::string_view::npos) return {};
    auto fin = d.find('\n', j);
    if (fin == std::string_view::npos) fin = d.size();
    if (d.substr(j, fin - j) == kToken) return {};
    return {j, fin, kToken};
}

// At `i`, a "tel:" address: its number, with the visual separators and spaces between digits.
[[nodiscard]] constexpr Corte telefono_en(std::string_view d, std::size_t i) noexcept {
    if ((i > 0 && es_alfanumerico(d[i - 1])) || !hay_en(d, i, "tel:")) return {};
    // Spaces after the colon stay: "Tel: 600 111 222" is written by hand too.
    auto inicio = i + 4;
    while (inicio < d.size() && d[inicio] == ' ') ++inicio;
    std::size_t fin = inicio;
    std::size_t cifras = 0;
    for (auto j = inicio; j < d.size(); ++j) {
        const char c = d[j];
        if (es_cifra(c)) {
            ++cifras;
            fin = j + 1;
        } else if (c == ' ') {
            if (j + 1 >= d.size() || !(es_cifra(d[j + 1]) || d[j + 1] == '(' || d[j + 1] == '+')) {
                break;
            }
        } else if (std::string_view("+-.()").find(c) == std::string_view::npos) {
            break;
        }
    }
    if (cifras < 3) return {};
    return {inicio, fin, kTelefono};
}

// Where the key that ends at `fin` starts (letters, digits, "_", "-", "."), looking back no
// further than `limite` nor past a key's length.
[[nodiscard]] constexpr std::size_t inicio_de_clave(std::string_view d, std::size_t fin,
                                                    std::size_t limite) noexcept {
    auto i = fin;
    while (i > limite && fin - i < 64 && (es_de_token(d[i - 1]) || d[i - 1] == '.')) --i;
    return i;
}

// After a key's separator at `j`: up to four spaces.
[[nodiscard]] constexpr std::size_t tras_blancos(std::string_view d, std::size_t j) noexcept {
    for (int n = 0; n < 4 && j < d.size() && es_blanco_de_linea(d[j]); ++n) ++j;
    return j;
}

// At `i`, the "=" or ":" of a key that names a secret ("api_key=", "document.cookie = ",
// "password: ", "'client_secret': "): its value, a quoted string's content or a bare word.
[[nodiscard]] constexpr Corte clave_secreta_en(std::string_view d, std::size_t i,
                                               std::size_t limite) noexcept {
    if (d[i] == ':') {
        // A scope ("a::b") or an address ("https://") is no key.
        if ((i + 1 < d.size() && (d[i + 1] == ':' || d[i + 1] == '/')) ||
            (i > 0 && d[i - 1] == ':')) {
            return {};
        }
    } else if (d[i] != '=' || (i + 1 < d.size() && d[i + 1] == '=') ||
               (i > 0 && std::string_view("=!<>").find(d[i - 1]) != std::string_view::npos)) {
        return {};
    }
    auto fin_clave = i;
    if (d[i] == ':' && fin_clave > limite &&
        (d[fin_clave - 1] == '"' || d[fin_clave - 1] == '\'')) {
        --fin_clave;
    }
    while (fin_clave > limite && i - fin_clave < 4 && es_blanco_de_linea(d[fin_clave - 1])) {
        --fin_clave;
    }
    const auto inicio_clave = inicio_de_clave(d, fin_clave, limite);
    if (inicio_clave == fin_clave ||
        !clave_secreta(d.substr(inicio_clave, fin_clave - inicio_clave))) {
        return {};
    }
    const auto j = tras_blancos(d, i + 1);
    if (d.substr(j).starts_with(kToken)) return {};
    std::size_t inicio = j;
    std::size_t fin = j;
    if (j < d.size() && (d[j] == '"' || d[j] == '\'' || d[j] == '`')) {
        inicio = fin = j + 1;
        while (fin < d.size() && d[fin] != d[j] && d[fin] != '\n') ++fin;
    } else {
        while (fin < d.size() &&
               std::string_view(" \t\r\n&;,\"'<>)}]#?").find(d[fin]) == std::string_view::npos) {
            ++fin;
        }
    }
    if (fin == inicio || es_marca(d.substr(inicio, fin - inicio))) return {};
    // "token_type=bearer": the value names a scheme, and the credential follows it, for the
    // scheme's own rule to cut.
    for (const auto e : kEsquemas) {
        if (ascii::iguales_sin_caso(d.substr(inicio, fin - inicio), e)) return {};
    }
    return {inicio, fin, kToken};
}

// The kind of byte a generated run keeps changing between: 0 a digit, 1 a small letter, 2 a
// capital, -1 anything else.
[[nodiscard]] constexpr int clase_de_byte(char c) noexcept {
    if (es_cifra(c)) return 0;
    if (c >= 'a' && c <= 'z') return 1;
    if (c >= 'A' && c <= 'Z') return 2;
    return -1;
}

// A run of 20 or more base64url bytes whose kind of byte (lower case, upper case, digit) keeps
// changing: generated, as a session or a key is, and not a word, a name or a number.
[[nodiscard]] constexpr bool parece_base64url(std::string_view run) noexcept {
    if (run.size() < 20) return false;
    std::size_t cambios = 0;
    int antes = -1;
    for (const char c : run) {
        if (!es_de_token(c)) return false;
        const int clase = clase_de_byte(c);
        if (clase >= 0 && antes >= 0 && clase != antes) ++cambios;
        antes = clase;
    }
    return cambios * 4 >= run.size();
}

// At `i`, the "=" or ":" after a key of any name ("sid=", "\"sesion\":", "codigo: "): a
// generated value. Host and file names ("x.example"), addresses and ports stay.
[[nodiscard]] constexpr Corte generado_bajo_clave_en(std::string_view d, std::size_t i,
                                                     std::size_t limite) noexcept {
    if (d[i] != '=' && d[i] != ':') return {};
    auto fin_clave = i;
    if (fin_clave > limite && (d[fin_clave - 1] == '"' || d[fin_clave - 1] == '\'')) --fin_clave;
    if (inicio_de_clave(d, fin_clave, limite) == fin_clave) return {};
    auto j = tras_blancos(d, i + 1);
    if (j < d.size() && (d[j] == '"' || d[j] == '\'')) ++j;
    const auto fin = fin_de_token(d, j);
    if (!parece_base64url(d.substr(j, fin - j))) return {};
    if (fin < d.size() && (d[fin] == '@' || d[fin] == ':' ||
                           (d[fin] == '.' && fin + 1 < d.size() && es_alfanumerico(d[fin + 1])))) {
        return {};
    }
    return {j, fin, kToken};
}

// Keys that say their value is a build's or a commit's hash, which a developer reads the
// report by. A content's hash ("sha256", "md5") is not among them: it may be a password's, a
// mailbox's or a telephone number's as well as a file's.
inline constexpr std::string_view kClavesDeHash[] = {"build-id", "build_id", "buildid", "build id",
                                                     "commit"};

// Whether the line of `d` that holds the key at [inicio, fin) is a module's or a version's:
// the key starts it ("Build ID: ...", as readelf writes it), or it names a shared object
// (".so") or a version ("version", "1.4.2"). Looked at no further than a line of a tool's
// output is long.
[[nodiscard]] constexpr bool es_linea_de_modulo(std::string_view d, std::size_t inicio,
                                                std::size_t fin) noexcept {
    constexpr std::size_t kVista = 256;
    auto desde = inicio;
    while (desde > 0 && inicio - desde < kVista && d[desde - 1] != '\n') --desde;
    if (d.substr(desde, inicio - desde).find_first_not_of(" \t#*-") == std::string_view::npos) {
        return true;
    }
    auto hasta = fin;
    while (hasta < d.size() && hasta - fin < kVista && d[hasta] != '\n') ++hasta;
    const auto linea = d.substr(desde, hasta - desde);
    if (linea.find(".so") != std::string_view::npos ||
        buscar_sin_caso(linea, "version") != std::string_view::npos) {
        return true;
    }
    for (std::size_t k = 1; k + 1 < linea.size(); ++k) {
        if (linea[k] == '.' && es_cifra(linea[k - 1]) && es_cifra(linea[k + 1])) return true;
    }
    return false;
}

// At `i`, the "=" or ":" after a key of `kClavesDeHash` on a module's or a version's line: the
// hex hash after it, to keep. The key must stand in the line's own text, not in a quoted
// value, an address or a path, where the same words name anything.
[[nodiscard]] constexpr Corte hash_nombrado_en(std::string_view d, std::size_t i,
                                               std::size_t limite,
                                               std::size_t inicio_palabra) noexcept {
    if (d[i] != '=' && d[i] != ':') return {};
    const auto fin_clave = i;
    auto inicio_clave = inicio_de_clave(d, fin_clave, limite);
    // "Build ID:", as readelf and file write it.
    if (inicio_clave >= limite + 6 && hay_en(d, inicio_clave - 6, "build ")) inicio_clave -= 6;
    const auto clave = d.substr(inicio_clave, fin_clave - inicio_clave);
    if (!std::ranges::any_of(kClavesDeHash, [clave](std::string_view nombre) {
            return ascii::iguales_sin_caso(clave, nombre);
        })) {
        return {};
    }
    const auto antes = inicio_clave > inicio_palabra
                           ? d.substr(inicio_palabra, inicio_clave - inicio_palabra)
                           : std::string_view{};
    if (antes.find_first_of("\"'/?&=:%") != std::string_view::npos ||
        !es_linea_de_modulo(d, inicio_clave, fin_clave)) {
        return {};
    }
    const auto j = tras_blancos(d, i + 1);
    auto fin = j;
    while (fin < d.size() && valor_hex(d[fin]) >= 0) ++fin;
    if (fin - j < 7 || (fin < d.size() && es_de_token(d[fin]))) return {};
    return {i, fin, {}, true};
}

[[nodiscard]] constexpr bool es_blanco_de_palabra(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the authority of the address whose "://" is at `i` ends: at its first "/", "?", "#"
// or white space.
[[nodiscard]] constexpr std::size_t fin_de_autoridad(std::string_view d, std::size_t i) noexcept {
    auto j = i + 3;
    while (j < d.size() && std::string_view("/?#\\ \t\r\n").find(d[j]) == std::string_view::npos) {
        ++j;
    }
    return j;
}

// Whether every at sign of `palabra` is in an address's user info ("https://u:p@host/"):
// then it names a host, not a mailbox.
[[nodiscard]] constexpr bool solo_arroba_de_usuario(std::string_view palabra) noexcept {
    const auto esquema = palabra.find("://");
    if (esquema == std::string_view::npos) return false;
    const auto arroba = palabra.find('@');
    const auto fin = fin_de_autoridad(palabra, esquema);
    return arroba != std::string_view::npos && arroba > esquema && arroba < fin &&
           palabra.find('@', fin) == std::string_view::npos;
}

// At `i` ("://"), an address's user info, whatever its host looks like: it becomes "[token]".
[[nodiscard]] constexpr Corte usuario_de_direccion_en(std::string_view d, std::size_t i) noexcept {
    const auto inicio = i + 3;
    const auto fin = fin_de_autoridad(d, i);
    auto arroba = std::string_view::npos;
    for (auto j = inicio; j < fin; ++j) {
        if (d[j] == '@') arroba = j;
    }
    if (arroba == std::string_view::npos || arroba == inicio ||
        d.substr(inicio, arroba - inicio) == kToken) {
        return {};
    }
    return {inicio, arroba, kToken};
}

// At `i` ("-"), curl's user option ("-u user:password", "--user=...", "-uuser:password",
// "--proxy-user", "-U"): the password, when it is written there.
[[nodiscard]] constexpr Corte usuario_de_curl_en(std::string_view d, std::size_t i) noexcept {
    if (i > 0 && !es_blanco_de_palabra(d[i - 1])) return {};
    const auto resto = d.substr(i);
    std::size_t j = 0;
    bool larga = false;
    if (resto.starts_with("--proxy-user")) {
        j = i + 12, larga = true;
    } else if (resto.starts_with("--user")) {
        j = i + 6, larga = true;
    } else if (resto.starts_with("-u") || resto.starts_with("-U")) {
        j = i + 2;
    } else {
        return {};
    }
    if (larga) {
        // "--user-agent", "--username" are other options.
        if (j < d.size() && d[j] != '=' && !es_blanco_de_linea(d[j])) return {};
        if (j < d.size() && d[j] == '=') ++j;
    }
    while (j < d.size() && es_blanco_de_linea(d[j])) ++j;
    auto fin = j;
    if (j < d.size() && (d[j] == '"' || d[j] == '\'')) {
        const char comilla = d[j++];
        fin = j;
        while (fin < d.size() && d[fin] != comilla && d[fin] != '\n') ++fin;
    } else {
        while (fin < d.size() && !es_blanco_de_palabra(d[fin])) ++fin;
    }
    const auto dos_puntos = d.substr(j, fin - j).find(':');
    if (dos_puntos == std::string_view::npos) return {};
    const auto inicio = j + dos_puntos + 1;
    if (inicio >= fin || es_marca(d.substr(inicio, fin - inicio))) return {};
    return {inicio, fin, kToken};
}

// At `i`, the header of a PEM private key ("-----BEGIN RSA PRIVATE KEY-----"): where its body
// starts; 0 when there is none.
[[nodiscard]] constexpr std::size_t cuerpo_pem_en(std::string_view d, std::size_t i) noexcept {
    constexpr std::string_view kInicio = "-----BEGIN ";
    if (!d.substr(i).starts_with(kInicio)) return 0;
    const auto dentro = d.substr(i + kInicio.size(), 80).find("-----");
    const auto cierre = dentro == std::string_view::npos ? dentro : i + kInicio.size() + dentro;
    if (cierre == std::string_view::npos ||
        d.substr(i, cierre - i).find("PRIVATE KEY") == std::string_view::npos) {
        return 0;
    }
    return cierre + 5;
}

[[nodiscard]] constexpr bool es_de_cuerpo_pem(char c) noexcept {
    return es_alfanumerico(c) || c == '+' || c == '/' || c == '=';
}

// The header lines an encrypted PEM key carries before its body.
[[nodiscard]] constexpr bool es_cabecera_pem(std::string_view linea) noexcept {
    return linea.starts_with("Proc-Type:") || linea.starts_with("DEK-Info:");
}

// At `i`, a PEM private key: its body, without the white space around it (the block keeps its
// lines). What follows the header must be a body (base64, white space, line ends plain or
// escaped, an encrypted key's headers) up to its "-----END", or from the next line to the end
// of the text, where a key cut short ends; a header that is only named ("expected -----BEGIN
// PRIVATE KEY----- in key.pem") cuts nothing. The look stops at the first byte no body holds,
// at the latest the next header's "-", so no byte is looked at for two headers.
[[nodiscard]] constexpr Corte pem_en(std::string_view d, std::size_t i) noexcept {
    const auto cuerpo = cuerpo_pem_en(d, i);
    if (cuerpo == 0) return {};
    auto fin = cuerpo;
    bool salto = false;
    while (fin < d.size()) {
        const bool inicio_de_linea =
            d[fin - 1] == '\n' || (fin - cuerpo >= 2 && d.substr(fin - 2, 2) == "\\n");
        if (inicio_de_linea && es_cabecera_pem(d.substr(fin))) {
            while (fin < d.size() && d[fin] != '\n' && !d.substr(fin).starts_with("\\n")) ++fin;
        } else if (es_de_cuerpo_pem(d[fin]) || es_blanco_de_palabra(d[fin])) {
            salto = salto || d[fin] == '\n';
            ++fin;
        } else if (d.substr(fin).starts_with("\\n") || d.substr(fin).starts_with("\\r")) {
            salto = true;
            fin += 2;
        } else {
            break;
        }
    }
    if (fin < d.size() ? !d.substr(fin).starts_with("-----END") : !salto) return {};
    // White space and escaped line ends ("\n" inside a JSON string) stay around the body.
    auto inicio = cuerpo;
    while (true) {
        if (inicio < fin && es_blanco_de_palabra(d[inicio])) {
            ++inicio;
        } else if (d.substr(inicio, fin - inicio).starts_with("\\n") ||
                   d.substr(inicio, fin - inicio).starts_with("\\r")) {
            inicio += 2;
        } else {
            break;
        }
    }
    while (true) {
        if (fin > inicio && es_blanco_de_palabra(d[fin - 1])) {
            --fin;
        } else if (d.substr(inicio, fin - inicio).ends_with("\\n") ||
                   d.substr(inicio, fin - inicio).ends_with("\\r")) {
            fin -= 2;
        } else {
            break;
        }
    }
    if (inicio == fin) return {};
    // An already scrubbed body is cut again, to itself: the search for its end, which may run
    // to the end of the text, is not made again from inside it.
    return {inicio, fin, kToken};
}

// Whether the last line of `texto` ends with the header of a PEM private key: its body may be
// on the next lines.
[[nodiscard]] constexpr bool abre_pem(std::string_view texto) noexcept {
    const auto inicio = texto.rfind("-----BEGIN ");
    if (inicio == std::string_view::npos) return false;
    const auto cuerpo = cuerpo_pem_en(texto, inicio);
    return cuerpo > 0 && texto.find_first_not_of(" \t\r", cuerpo) == std::string_view::npos;
}

// Whether the lines of `texto` from `inicio` on are a PEM body: lines of base64 (an encrypted
// key's headers and blank lines among them) up to a "-----END" line or the end of the text,
// where a key cut short ends.
[[nodiscard]] constexpr bool sigue_cuerpo_pem(std::string_view texto, std::size_t inicio) noexcept {
    while (inicio < texto.size()) {
        auto fin = texto.find('\n', inicio);
        if (fin == std::string_view::npos) fin = texto.size();
        auto linea = texto.substr(inicio, fin - inicio);
        const auto contenido = linea.find_first_not_of(" \t\r");
        linea = contenido == std::string_view::npos ? std::string_view{} : linea.substr(contenido);
        while (linea.ends_with('\r') || linea.ends_with(' ') || linea.ends_with('\t')) {
            linea.remove_suffix(1);
        }
        if (linea.starts_with("-----END")) return true;
        if (!es_cabecera_pem(linea) && !std::ranges::all_of(linea, es_de_cuerpo_pem)) return false;
        inicio = fin + 1;
    }
    return true;
}

[[nodiscard]] constexpr bool es_de_base64(char c) noexcept {
    return es_de_token(c) || c == '+' || c == '/';
}

// A UUID: 8-4-4-4-12 hex digits.
[[nodiscard]] constexpr bool es_uuid(std::string_view s) noexcept {
    if (s.size() != 36) return false;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const bool guion = k == 8 || k == 13 || k == 18 || k == 23;
        if (guion ? s[k] != '-' : valor_hex(s[k]) < 0) return false;
    }
    return true;
}

// A run of 24 (or `minimo`) or more base64 bytes that mixes letters and digits and keeps changing
// its kind of byte, as a key, a hash or a session does; a word, a number, a C++ mangled name
// ("_ZN...") does not, nor, with `nombres`, a name in CamelCase (see `en_texto_de_codigo`).
[[nodiscard]] constexpr bool corrida_generada(std::string_view run, std::size_t minimo = 24,
                                              bool nombres = true) noexcept {
    if (es_uuid(run)) return true;
    if (run.size() < minimo || run.starts_with("_Z") || (nombres && es_nombre_camel(run))) {
        return false;
    }
    std::array<bool, 3> clases{};
    std::size_t cambios = 0;
    int antes = -1;
    for (const char c : run) {
        const int clase = clase_de_byte(c);
        if (clase >= 0) clases[static_cast<std::size_t>(clase)] = true;
        if (clase >= 0 && antes >= 0 && clase != antes) ++cambios;
        antes = clase;
    }
    if (!clases[0] || (!clases[1] && !clases[2])) return false;
    // Encoded binary that starts with structure (a key's DER header, "MIIEvQIBADAN...") keeps
    // its capitals together for a while; with all three kinds of byte and some length, a
    // slower change is still not written by hand.
    const bool tres = clases[0] && clases[1] && clases[2] && run.size() >= 32;
    return cambios * (tres ? 5 : 3) >= run.size();
}

// Whether `s` reads as the tail of a base64 run wrapped onto a line of its own: base64 bytes
// only, with a digit, a "+", "/" or "=", or a capital after a small letter (no word of a
// sentence).
[[nodiscard]] constexpr bool es_cola_base64(std::string_view s) noexcept {
    bool relleno = false;
    for (int n = 0; n < 2 && s.ends_with('='); ++n) {
        s.remove_suffix(1);
        relleno = true;
    }
    if (s.empty()) return false;
    bool senal = relleno;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const char c = s[k];
        if (!es_de_base64(c)) return false;
        senal = senal || es_cifra(c) || c == '+' || c == '/' ||
                (c >= 'A' && c <= 'Z' && k > 0 && s[k - 1] >= 'a' && s[k - 1] <= 'z');
    }
    return senal;
}

// After a generated run that ends its line at `fin`: where its tail on the next line ends,
// when that line holds nothing else; else `fin`.
[[nodiscard]] constexpr std::size_t fin_envuelto(std::string_view d, std::size_t fin) noexcept {
    auto j = fin;
    while (j < d.size() && es_blanco_de_linea(d[j])) ++j;
    if (j < d.size() && d[j] == '\r') ++j;
    if (j >= d.size() || d[j] != '\n') return fin;
    ++j;
    while (j < d.size() && es_blanco_de_linea(d[j])) ++j;
    auto k = j;
    while (k < d.size() && !es_blanco_de_palabra(d[k])) ++k;
    auto e = k;
    while (e < d.size() && es_blanco_de_linea(d[e])) ++e;
    if (e < d.size() && d[e] != '\n' && d[e] != '\r') return fin;
    return es_cola_base64(d.substr(j, k - j)) ? k : fin;
}

// Whether a run with "/" in it is a path rather than base64: one of its parts is a word of
// three or more small letters ("usr", "objects").
[[nodiscard]] constexpr bool es_ruta(std::string_view run) noexcept {
    std::size_t letras = 0;
    bool palabra = true;
    for (std::size_t k = 0; k <= run.size(); ++k) {
        if (k == run.size() || run[k] == '/') {
            if (palabra && letras >= 3) return true;
            letras = 0;
            palabra = true;
        } else if (run[k] >= 'a' && run[k] <= 'z') {
            ++letras;
        } else {
            palabra = false;
        }
    }
    return false;
}

// Whether the word at [inicio, fin) of `d` stands in a developer's own text, as a frame of a
// backtrace, a qualified name or a message's word do ("in Gtk3Foo::run", "(Foo2Bar)"): after
// white space or an opening bracket, before white space, punctuation or "::". A quoted value
// ("\"...\""), a key's value ("=...", ":...") and a path's segment ("/...") are data.
[[nodiscard]] constexpr bool en_texto_de_codigo(std::string_view d, std::size_t inicio,
                                                std::size_t fin) noexcept {
    constexpr std::string_view kAntes = " \t\r\n(<[,*&";
    constexpr std::string_view kDespues = " \t\r\n)>],;:(<*&.";
    return (inicio == 0 || kAntes.find(d[inicio - 1]) != std::string_view::npos) &&
           (fin == d.size() || kDespues.find(d[fin]) != std::string_view::npos);
}

// At `i`, the start of a run of base64 bytes under no key: the whole run, its padding and its
// tail wrapped onto the next line, when it is generated. A host's or a file's name
// ("<hash>.png", "<run>.example.com") and a mailbox stay; so does a path, judged segment by
// segment.
[[nodiscard]] constexpr Corte corrida_en(std::string_view d, std::size_t i) noexcept {
    if (i > 0 && (es_de_base64(d[i - 1]) || d[i - 1] == '@')) return {};
    auto fin = i;
    while (fin < d.size() && es_de_base64(d[fin])) ++fin;
    const auto run = d.substr(i, fin - i);
    if (run.size() < 24 || (run.find('/') != std::string_view::npos && es_ruta(run)) ||
        !corrida_generada(run, 24, en_texto_de_codigo(d, i, fin))) {
        return {};
    }
    // A class or interface id in braces, as COM writes them in a message, names a kind of
    // object, not a user's; in a quoted value or a path it is an id like any other.
    if (es_uuid(run) && i > 0 && d[i - 1] == '{' && fin < d.size() && d[fin] == '}' &&
        en_texto_de_codigo(d, i - 1, fin + 1)) {
        return {};
    }
    for (int n = 0; n < 2 && fin < d.size() && d[fin] == '='; ++n) ++fin;
    if (fin < d.size() &&
        (d[fin] == '@' || (d[fin] == '.' && fin + 1 < d.size() && es_alfanumerico(d[fin + 1])))) {
        return {};
    }
    return {i, fin_envuelto(d, fin), kToken};
}

// Whether the last word of `texto` is a generated run that the next line may go on with.
[[nodiscard]] constexpr bool termina_en_corrida(std::string_view texto) noexcept {
    while (!texto.empty() && es_blanco_de_palabra(texto.back())) texto.remove_suffix(1);
    for (int n = 0; n < 2 && texto.ends_with('='); ++n) texto.remove_suffix(1);
    auto i = texto.size();
    while (i > 0 && es_de_base64(texto[i - 1])) --i;
    const auto run = texto.substr(i);
    return (i == 0 || texto[i - 1] != '@') &&
           !(run.find('/') != std::string_view::npos && es_ruta(run)) && corrida_generada(run);
}

// Whether a path segment names one thing among many: an id ("U12345", "C024BE91L",
// "1234567"), a UUID or a generated run. Words, versions ("v2") and years stay.
[[nodiscard]] constexpr bool es_identificador(std::string_view s) noexcept {
    if (s.size() < 5) return false;
    std::size_t cifras = 0;
    std::size_t mayusculas = 0;
    std::size_t minusculas = 0;
    for (const char c : s) {
        if (es_cifra(c)) ++cifras;
        if (c >= 'A' && c <= 'Z') ++mayusculas;
        if (c >= 'a' && c <= 'z') ++minusculas;
    }
    if (cifras == 0) return false;
    return (cifras >= 5 && cifras >= mayusculas + minusculas) ||
           (mayusculas > 0 && minusculas == 0) || corrida_generada(s, 16, false) ||
           // A CamelCase word with a number in a path is an invite's or a reset's code as
           // often as a name: a path names no types.
           (s.size() >= 16 && es_nombre_camel(s));
}

// Whether the segment [i, fin) is a process's or a thread's number under "/proc/"
// ("/proc/1234/task/1235/"): the kernel's, and what a developer needs to read the path.
[[nodiscard]] constexpr bool es_pid_de_proc(std::string_view d, std::size_t i,
                                            std::size_t fin) noexcept {
    if (!std::ranges::all_of(d.substr(i, fin - i), es_cifra)) return false;
    // "/proc/" at the root of a path of its own: in an address or under another folder
    // ("/api/proc/1234567") it is a site's, and the number an id.
    const auto en_raiz = [d](std::size_t proc) {
        return d.substr(proc).starts_with("/proc/") &&
               (proc == 0 ||
                std::string_view(" \t\r\n\"'(=:<[,").find(d[proc - 1]) != std::string_view::npos);
    };
    const auto antes = d.substr(0, i);
    if (antes.ends_with("/proc/")) return en_raiz(i - 6);
    if (!antes.ends_with("/task/")) return false;
    auto j = i - 6;
    while (j > 0 && es_cifra(d[j - 1])) --j;
    return j < i - 6 && j >= 6 && en_raiz(j - 6);
}

// At `i`, right after a "/" (not the "//" before a host): a whole path segment that names one
// thing among many, with or without a scheme before the path.
[[nodiscard]] constexpr Corte segmento_de_ruta_en(std::string_view d, std::size_t i) noexcept {
    if (i == 0 || d[i - 1] != '/' || (i >= 2 && d[i - 2] == '/')) return {};
    const auto fin = fin_de_token(d, i);
    if (fin == i) return {};
    // Only a whole segment: a file's name ("acta-20240105.pdf") stays.
    if (fin < d.size() &&
        std::string_view("/?#;&\"'),]> \t\r\n").find(d[fin]) == std::string_view::npos) {
        return {};
    }
    if (!es_identificador(d.substr(i, fin - i)) || es_pid_de_proc(d, i, fin)) return {};
    return {i, fin, kToken};
}

// The word of the decoded copy that holds `i` (split at white space), where its query starts
// when it is an address, and whether it is a mailbox.
struct PalabraDecodificada {
    std::size_t inicio = 0;
    std::size_t fin = 0;
    std::size_t consulta = std::string_view::npos;
    bool correo = false;
    // It still holds an escape when the decoding's rounds ran out.
    bool opaca = false;
};

[[nodiscard]] constexpr PalabraDecodificada palabra_en(std::string_view d, std::size_t i) noexcept {
    auto fin = i;
    while (fin < d.size() && !es_blanco_de_palabra(d[fin])) ++fin;
    const auto palabra = d.substr(i, fin - i);
    PalabraDecodificada p{i, fin, std::string_view::npos, false};
    if (palabra.find("://") != std::string_view::npos ||
        palabra.find('?') != std::string_view::npos) {
        const auto consulta = palabra.find_first_of("?#;");
        if (consulta != std::string_view::npos) p.consulta = i + consulta;
    }
    p.correo = es_correo(palabra) && !solo_arroba_de_usuario(palabra);
    return p;
}

// The first cut that starts at `i` of the decoded copy `d`; `limite` is where the last cut
// ended, which no rule looks back past.
[[nodiscard]] constexpr Corte corte_en(std::string_view d, std::size_t i, std::size_t limite,
                                       const PalabraDecodificada& palabra) noexcept {
    // A mailbox, however it was spelled, goes whole, as the plain word does.
    if (i == palabra.inicio && palabra.correo) return {i, palabra.fin, kCorreo};
    // What no number of rounds decodes cannot be read for a secret: it goes whole.
    if (i == palabra.inicio && palabra.opaca) return {i, palabra.fin, kToken};
    // Most rules start at one of a few bytes; this runs at every byte.
    const char c = ascii::minuscula(d[i]);
    if (c == 'b' || c == 'a') {
        if (const auto corte = credencial_en(d, i); corte.fin > 0) return corte;
    } else if (c == 't') {
        if (const auto corte = telefono_en(d, i); corte.fin > 0) return corte;
        // The service's token, whatever byte comes before it.
        if (empieza_token(d, i) && i + 5 < d.size() && es_de_token(d[i + 5])) {
            return {i, fin_de_token(d, i + 5), kToken};
        }
    } else if (c == '=' || c == ':') {
        if (const auto corte = hash_nombrado_en(d, i, limite, palabra.inicio); corte.fin > 0) {
            return corte;
        }
        if (d.substr(i).starts_with("://")) {
            if (const auto corte = usuario_de_direccion_en(d, i); corte.fin > 0) return corte;
        }
        if (const auto corte = clave_secreta_en(d, i, limite); corte.fin > 0) return corte;
        if (const auto corte = generado_bajo_clave_en(d, i, limite); corte.fin > 0) return corte;
    } else if (c == 'e' && (i == 0 || !es_de_token(d[i - 1]))) {
        if (const auto jwt = largo_jwt(d, i); jwt > 0) return {i, i + jwt, kToken};
    } else if (c == '-') {
        if (const auto corte = pem_en(d, i); corte.fin > 0) return corte;
        if (const auto corte = usuario_de_curl_en(d, i); corte.fin > 0) return corte;
    }
    if (palabra.consulta != std::string_view::npos && i > palabra.consulta && i < palabra.fin &&
        d[i - 1] == '=' && std::string_view("?#&;").find(d[i]) == std::string_view::npos) {
        auto fin = i;
        while (fin < palabra.fin &&
               std::string_view("?#&;").find(d[fin]) == std::string_view::npos) {
            ++fin;
        }
        if (!es_marca(d.substr(i, fin - i))) return {i, fin, kToken};
    }
    if (const auto corte = segmento_de_ruta_en(d, i); corte.fin > 0) return corte;
    return corrida_en(d, i);
}

// Cuts in `salida` from `comienzo` on what the rules above find in its decoded copy. One pass
// left to right: each cut starts after the last one ended, and `salida` is written once.
template <class Texto, class Borrador>
void cortar_decodificado(Texto& salida, std::size_t comienzo, Borrador& borrador) {
    Reescritura r(salida);
    const auto texto = r.fuente().substr(comienzo);
    decodificar(texto, borrador);
    const auto d = borrador.identidad ? texto : borrador.vista_copia();
    std::size_t limite = 0;
    PalabraDecodificada palabra;
    std::size_t i = 0;
    while (i < d.size()) {
        if (es_blanco_de_palabra(d[i])) {
            ++i;
            continue;
        }
        if (i >= palabra.fin) {
            palabra = palabra_en(d, i);
            palabra.opaca = borrador.inacabado &&
                            hay_escape(d.substr(palabra.inicio, palabra.fin - palabra.inicio));
        }
        const auto corte = corte_en(d, i, limite, palabra);
        if (corte.fin == 0) {
            ++i;
            continue;
        }
        if (corte.conservar) {
            i = limite = corte.fin;
            continue;
        }
        r.cortar(comienzo + origen_inicio(borrador, corte.inicio),
                 comienzo + origen_fin(borrador, corte.fin), corte.marca);
        i = limite = corte.fin;
    }
    r.terminar();
}

template <class Texto>
void cortar_decodificado(Texto& salida, std::size_t comienzo) {
    if constexpr (std::is_same_v<Texto, std::string>) {
        BorradorLibre borrador;
        cortar_decodificado(salida, comienzo, borrador);
    } else {
        // Static: the signal handler's stack is small, and only that handler scrubs into
        // fixed storage, on one thread.
        static constinit BorradorFijo<kTopeLineaFija> borrador;
        cortar_decodificado(salida, comienzo, borrador);
    }
}

// Appends `texto` to `salida` word by word (words split at U+0020 only), then cuts at the
// first bearer credential of what it appended, then cuts what its decoded copy shows, the
// credentials after "Authorization", the values of secret headers and of JSON keys naming
// secrets. Answers what is left open for the next line.
template <class Texto>
Pendiente limpiar_palabras(std::string_view texto, Texto& salida) {
    const auto comienzo = salida.size();
    std::size_t inicio = 0;
    // Where a query that an unencoded space split goes on, at its "&".
    auto reanuda = std::string_view::npos;
    while (true) {
        const auto espacio = texto.find(' ', inicio);
        const auto fin = espacio == std::string_view::npos ? texto.size() : espacio;
        const auto palabra = texto.substr(inicio, fin - inicio);
        bool en_valor = false;
        if (reanuda != std::string_view::npos && !palabra.empty()) {
            // Still the value the address before left open.
            if (reanuda > inicio) salida += kToken;
            if (reanuda < fin) {
                const auto pares = texto.substr(reanuda, fin - reanuda);
                agregar_pares(pares, salida);
                const auto igual = pares.rfind('=');
                en_valor = igual != std::string_view::npos &&
                           pares.find_first_of("&;#", igual) == std::string_view::npos;
                reanuda = std::string_view::npos;
            }
        } else if (es_correo(palabra) && !solo_arroba_de_usuario(palabra)) {
            if (palabra.starts_with('<')) cortar_nombre_mostrado(salida, comienzo);
            salida += kCorreo;
        } else if (palabra.size() >= 6 && empieza_token(palabra, 0)) {
            salida += kToken;
        } else {
            agregar_palabra(palabra, salida);
            en_valor = termina_en_valor(palabra);
        }
        if (espacio == std::string_view::npos) break;
        if (en_valor) reanuda = reanudacion_de_consulta(texto, espacio + 1);
        salida += ' ';
        inicio = espacio + 1;
    }
    cortar_decodificado(salida, comienzo);
    auto pendiente = Pendiente::nada;
    std::size_t resto = 0;
    if (buscar_bearer(vista(salida), comienzo, resto) != std::string_view::npos) {
        // Nothing but white space after it: the credential is on the next line.
        if (resto == salida.size()) pendiente = Pendiente::credencial;
        salida.resize(resto);
        salida += kToken;
    }
    cortar_claves_json(salida, comienzo);
    pendiente = mayor(pendiente, cortar_cabeceras(salida, comienzo));
    pendiente = mayor(pendiente, cortar_credenciales(salida, comienzo));
    if (termina_en_corrida(texto)) pendiente = mayor(pendiente, Pendiente::corrida);
    if (abre_pem(texto)) pendiente = Pendiente::pem;
    return pendiente;
}

// A line whose credential was announced at the end of the line before: its first non-blank
// byte on becomes "[token]".
template <class Texto>
void cortar_linea_de_credencial(Texto& linea) {
    std::size_t i = 0;
    while (const auto b = largo_blanco(vista(linea), i)) i += b;
    if (i < linea.size()) linea.replace(i, linea.size() - i, kToken);
}

// A fixed text cut short loses the word the cut went through, and "[token]" stands for it: a
// secret cut short no longer has the shape its rule knows, and its part would go out readable.
void soltar_palabra_cortada(std::string& /*texto*/) noexcept {}
// The cut goes back to the white space before that word, so that what is left ends on a word
// and on a character, and the marker fits after it.
void soltar_palabra_cortada(TextoAcotado& texto) noexcept {
    if (!texto.recortado() || texto.vista().ends_with(kToken)) return;
    const auto cabe = texto.capacidad() - std::min(texto.capacidad(), kToken.size());
    const auto vista = texto.vista().substr(0, cabe + 1);
    const auto blanco = vista.find_last_of(" \t", cabe == 0 ? 0 : cabe - 1);
    texto.resize(blanco == std::string_view::npos ? 0 : blanco + 1);
    texto += kToken;
}

// Scrubs `texto` line by line into `salida` (lines joined by single line feeds; "\r\n" ends a
// line as "\n" does; a final line feed starts no line). `linea` and `palabras` are scratch.
template <class Texto, class Salida>
void limpiar_lineas(std::string_view texto, Texto& linea, Texto& palabras, Salida& salida) {
    std::size_t inicio = 0;
    auto pendiente = Pendiente::nada;
    // Whether the open key's body was written as its "[token]" line already.
    bool cuerpo_escrito = false;
    while (inicio < texto.size()) {
        const auto salto = texto.find('\n', inicio);
        const auto fin = salto == std::string_view::npos ? texto.size() : salto;
        auto cruda = texto.substr(inicio, fin - inicio);
        if (salto != std::string_view::npos && cruda.ends_with('\r')) cruda.remove_suffix(1);
        const auto contenido = cruda.find_first_not_of(" \t");
        // A header that only named a key, with no body after it: the lines are read as ever.
        if (pendiente == Pendiente::pem && !cuerpo_escrito && !sigue_cuerpo_pem(texto, inicio)) {
            pendiente = Pendiente::nada;
        }
        if (pendiente == Pendiente::pem) {
            // A private key's body, however many lines it has, is one "[token]" line.
            const auto cierre = cruda.find("-----END");
            if (!cuerpo_escrito && (cierre == std::string_view::npos || cierre > contenido)) {
                if (inicio > 0) salida += '\n';
                salida += kToken;
                cuerpo_escrito = true;
            }
            if (cierre == std::string_view::npos) {
                if (salto == std::string_view::npos) break;
                inicio = salto + 1;
                continue;
            }
            cruda = cruda.substr(cierre);
            cuerpo_escrito = false;
        } else if (pendiente == Pendiente::corrida && contenido != std::string_view::npos) {
            const auto fin_palabra = cruda.find_first_of(" \t", contenido);
            const auto palabra = cruda.substr(contenido, fin_palabra - contenido);
            if (cruda.find_first_not_of(" \t", fin_palabra) == std::string_view::npos &&
                es_cola_base64(palabra)) {
                // The tail of the run the line before ended with.
                if (inicio > 0) salida += '\n';
                salida += cruda.substr(0, contenido);
                salida += kToken;
                pendiente = termina_en_corrida(palabra) ? Pendiente::corrida : Pendiente::nada;
                if (salto == std::string_view::npos) break;
                inicio = salto + 1;
                continue;
            }
        }
        linea.clear();
        linea += cruda;
        soltar_palabra_cortada(linea);
        reglas::limpiar_carpetas_en_linea(linea);
        // "[usuario]" is longer than most names: it may push the line's tail past the storage.
        soltar_palabra_cortada(linea);
        palabras.clear();
        auto propio = reglas::limpiar_palabras(vista(linea), palabras);
        // Markers longer than what they stand for may push a line's tail past the storage.
        soltar_palabra_cortada(palabras);
        // The credential announced at the end of the line before, or a folded line of a secret
        // header's value; either keeps the value open for a folded line after it.
        const bool plegada = pendiente == Pendiente::continuacion && contenido != 0 &&
                             contenido != std::string_view::npos;
        if (pendiente == Pendiente::credencial || plegada) {
            cortar_linea_de_credencial(palabras);
            // A blank line ends the headers.
            if (contenido != std::string_view::npos) {
                propio = mayor(propio, Pendiente::continuacion);
            }
        }
        pendiente = propio;
        if (inicio > 0) salida += '\n';
        salida += vista(palabras);
        if (salto == std::string_view::npos) break;
        inicio = salto + 1;
    }
}

}  // namespace
}  // namespace reglas

void limpiar_carpetas_en_linea(std::string& linea) { reglas::limpiar_carpetas_en_linea(linea); }
void limpiar_carpetas_en_linea(TextoAcotado& linea) { reglas::limpiar_carpetas_en_linea(linea); }

Pendiente limpiar_palabras(std::string_view texto, std::string& salida) {
    return reglas::limpiar_palabras(texto, salida);
}
Pendiente limpiar_palabras(std::string_view texto, TextoAcotado& salida) {
    return reglas::limpiar_palabras(texto, salida);
}

void limpiar_lineas(std::string_view texto, std::string& linea, std::string& palabras,
                    std::string& salida) {
    reglas::limpiar_lineas(texto, linea, palabras, salida);
}
void limpiar_lineas(std::string_view texto, TextoAcotado& linea, TextoAcotado& palabras,
                    TextoAcotado& salida) {
    reglas::limpiar_lineas(texto, linea, palabras, salida);
}

// Length of the valid UTF-8 sequence that `s` starts with (1 for ASCII); 0 when it is not
// one (a stray continuation byte, a cut sequence, an overlong form, a surrogate).
std::size_t largo_utf8(std::string_view s) noexcept {
    if (s.empty()) return 0;
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) return 1;
    std::size_t largo = 0;
    std::uint32_t punto = 0;
    std::uint32_t minimo = 0;
    if ((c & 0xE0) == 0xC0) {
        largo = 2, punto = c & 0x1FU, minimo = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        largo = 3, punto = c & 0x0FU, minimo = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        largo = 4, punto = c & 0x07U, minimo = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < largo) return 0;
    for (std::size_t k = 1; k < largo; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return 0;
        punto = (punto << 6) | (b & 0x3FU);
    }
    if (punto < minimo || punto > 0x10FFFF || (punto >= 0xD800 && punto <= 0xDFFF)) return 0;
    return largo;
}

}  // namespace tirk::detalle
