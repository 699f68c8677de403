// The scrubbing rules, written once for the two kinds of text of detalle_limpieza.hpp and
// compiled here for both: the user folders, the words split by spaces, the headers, JSON keys
// and bearer credentials of the plain text, and the pass over the decoded copy, whose
// recognizers are limpieza_reconocedores.cpp's.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "comun/ascii.hpp"
#include "fallos/detalle_decodificar.hpp"
#include "fallos/detalle_limpieza.hpp"
#include "fallos/detalle_reglas.hpp"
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
// "/media/ana", "/run/user/ana", and the shared and mounted ones a site gives its users their
// folders in ("/srv/ana", "/mnt/ana", "/data/ana", "/export/ana", "/nfs/ana", "/scratch/ana").
inline constexpr std::string_view kPadresDeCuentas[] = {
    "home", "Users", "users", "mail", "tmp",    "media", "user",
    "srv",  "mnt",   "data",  "nfs",  "export", "net",   "scratch"};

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

// Whether `palabra` is an address with a query: it has a scheme or a "?", and is no MIME
// encoded word ("=?utf-8?Q?...?=").
[[nodiscard]] constexpr bool es_direccion(std::string_view palabra) noexcept {
    return (palabra.find("://") != std::string_view::npos ||
            palabra.find('?') != std::string_view::npos) &&
           palabra.find("=?") == std::string_view::npos;
}

// Appends `palabra` to `salida`: a "data:" address keeps only its media type. An address's
// generated path segments, the query's values, JWTs and the service's tokens inside a word are
// the decoded copy's rules (`corte_en`), which read this text too.
template <class Texto>
void agregar_palabra(std::string_view palabra, Texto& salida) {
    std::size_t i = 0;
    while (i < palabra.size()) {
        const bool tras_separador = i == 0 || !es_alfanumerico(palabra[i - 1]);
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
        if (i >= v.size() || v[i] != ':') continue;
        const auto clave = clase_de_clave(v.substr(abre + 1, cierra - abre - 1));
        if (clave == Clave::otra) continue;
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
        } else if (abre_compuesto(v, i)) {
            fin = fin_de_compuesto(v, i);
        } else {
            while (fin < v.size() &&
                   std::string_view(",}] \t\r\n").find(v[fin]) == std::string_view::npos) {
                ++fin;
            }
        }
        const auto valor = v.substr(inicio, fin - inicio);
        if (fin > inicio && valor != kToken && valor_secreto(clave, valor)) {
            r.cortar(inicio, fin, kToken);
        }
        // The closing quote after the value may open the next key.
        pos = std::max(fin, inicio + 1);
    }
    r.terminar();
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

// Cuts in `salida` from `comienzo` on what the rules above find in its decoded copy. One pass
// left to right: each cut starts after the last one ended, and `salida` is written once.
template <class Texto, class Borrador>
void cortar_decodificado(Texto& salida, std::size_t comienzo, Borrador& borrador) {
    Reescritura r(salida);
    const auto texto = r.fuente().substr(comienzo);
    decodificar(texto, borrador);
    const auto d = borrador.identidad ? texto : borrador.vista_copia();
    std::size_t limite = 0;
    Lectura lectura{
        d,
        {texto, borrador.identidad ? std::span<const std::uint32_t>{} : borrador.vista_origen()},
        {},
        {},
        {},
        {},
        {}};
    auto& palabra = lectura.palabra;
    const auto cortar = [&](const Corte& corte) {
        r.cortar(comienzo + origen_inicio(borrador, corte.inicio),
                 comienzo + origen_fin(borrador, corte.fin), corte.marca);
    };
    // A run of base64 bytes the last cut split goes on as a run of its own, up to its end or to
    // the next cut, whichever comes first: it is judged once that is known, so that no byte of
    // a long run is read again after each cut in it. Where its bytes end is found once for all
    // the cuts in it.
    auto partida = std::string_view::npos;
    std::size_t fin_de_bytes = 0;
    // Judges the split run up to `hasta`; answers its cut, none when it is not generated.
    const auto juzgar_partida = [&](std::size_t hasta) {
        const auto inicio = std::exchange(partida, std::string_view::npos);
        return corrida_juzgada(d, inicio, std::min(hasta, fin_de_bytes));
    };
    std::size_t i = 0;
    while (i < d.size()) {
        if (partida != std::string_view::npos && i >= fin_de_bytes) {
            if (const auto corte = juzgar_partida(fin_de_bytes); corte.fin > 0) {
                cortar(corte);
                i = limite = corte.fin;
                continue;
            }
        }
        if (es_blanco_de_palabra(d[i])) {
            ++i;
            continue;
        }
        if (i >= palabra.fin) {
            palabra = palabra_en(d, i);
            palabra.opaca = borrador.inacabado &&
                            hay_escape(d.substr(palabra.inicio, palabra.fin - palabra.inicio));
        }
        if (i >= lectura.direccion.fin) lectura.direccion = direccion_en(d, i, lectura.origenes);
        if (i >= lectura.escrita.fin) lectura.escrita = palabra_escrita_en(d, i, lectura.origenes);
        const auto corte = corte_en(lectura, i, limite);
        if (corte.fin == 0) {
            ++i;
            continue;
        }
        if (partida != std::string_view::npos) {
            if (const auto antes = juzgar_partida(corte.inicio); antes.fin > 0) {
                cortar(antes);
                // Its padding and its wrapped tail reach past where the next cut starts: that
                // one is looked for again from there.
                if (antes.fin > corte.inicio) {
                    i = limite = antes.fin;
                    continue;
                }
            }
        }
        if (!corte.conservar) cortar(corte);
        i = limite = corte.fin;
        if (es_corrida_partida(d, limite)) {
            partida = limite;
            if (fin_de_bytes <= limite) {
                fin_de_bytes = limite;
                while (fin_de_bytes < d.size() && es_de_base64(d[fin_de_bytes])) ++fin_de_bytes;
            }
        }
    }
    if (partida != std::string_view::npos) {
        if (const auto corte = juzgar_partida(fin_de_bytes); corte.fin > 0) cortar(corte);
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
