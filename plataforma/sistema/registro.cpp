/*
 * Holds the registry values in memory as a table of root, key and name, and can mirror that table
 * to a JSON file. A write in `RegistroMemoria` takes the mutex, checks its input, changes `tabla_`
 * and then calls the virtual `guardar` with the lock still held; when that fails, the change is
 * undone, so memory does not run ahead of the file. The typed readers of `Registro` go through
 * `leer` and turn a wrong type or a missing value into none. `RegistroArchivo` adds only loading
 * at construction and its own `guardar`, both built on the pair `registro_a_json` and
 * `registro_de_json`, which must accept each other's format.
 */
#include "plataforma/sistema/registro.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include "comun/archivo.hpp"
#include "comun/ascii.hpp"
#include "comun/esquema.hpp"
#include "comun/json.hpp"
#include "comun/log.hpp"

namespace tirk::sistema {

namespace {

constexpr std::string_view kObjetivo = "tirk_shell::registro";

// These names are the top-level members of the file, and `registro_de_json` matches them exactly,
// so both places must change together.
std::string_view nombre_raiz(Raiz r) { return r == Raiz::UsuarioActual ? "HKCU" : "HKLM"; }

// Two lowercase digits per byte, high half first: 0x2f gives "2f". `de_hex` reads this form back.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigitos[] = "0123456789abcdef";
    std::string r;
    for (auto b : bytes) {
        r.push_back(kDigitos[b >> 4]);
        r.push_back(kDigitos[b & 0xF]);
    }
    return r;
}

// The reverse of `hex`, taking digits of either case: "0211" gives the bytes 0x02 and 0x11. Empty
// text is a valid empty sequence, while an odd length or a foreign character gives none for the
// whole text.
std::optional<std::vector<std::uint8_t>> de_hex(std::string_view texto) {
    if (texto.size() % 2 != 0) return std::nullopt;
    auto valor = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = ascii::minuscula(c);
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<std::uint8_t> r;
    for (std::size_t i = 0; i < texto.size(); i += 2) {
        int a = valor(texto[i]);
        // In range because the odd lengths were turned away above.
        int b = valor(texto[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        r.push_back(static_cast<std::uint8_t>(a * 16 + b));
    }
    return r;
}

// Key paths are compared as the system does: without case, and with no empty component.
bool clave_valida(std::string_view clave) {
    return !clave.empty() && !clave.starts_with('\\') && !clave.ends_with('\\') &&
           clave.find("\\\\") == std::string_view::npos;
}

// The members of an object, each as it was given; none for anything else.
std::optional<std::map<std::string, json::Valor>> miembros(const json::Valor& valor) {
    std::map<std::string, json::Valor> leidos;
    if (!json::leer_valor(valor, leidos)) return std::nullopt;
    return leidos;
}

// A value is an object of one member, whose key names its type.
std::expected<ValorRegistro, std::string> valor_de(const std::string& nombre,
                                                   const json::Valor& valor) {
    const auto dato = miembros(valor);
    // Exactly one member is required: with none, `begin()` below could not be dereferenced, and
    // with two the type would be ambiguous.
    if (!dato || dato->size() != 1) return std::unexpected("bad value " + nombre);
    const auto& [tipo, contenido] = *dato->begin();
    const auto fallo = [&nombre](const std::string& razon) {
        return std::unexpected(nombre + ": " + razon);
    };
    if (tipo == "sz") {
        std::string s;
        if (auto hecho = json::leer_simple(contenido, s); !hecho) return fallo(hecho.error());
        return ValorRegistro::de_texto(std::move(s));
    }
    if (tipo == "dword") {
        std::uint32_t n = 0;
        if (auto hecho = json::leer_simple(contenido, n); !hecho) return fallo(hecho.error());
        return ValorRegistro::de_dword(n);
    }
    if (tipo == "qword") {
        std::uint64_t n = 0;
        if (auto hecho = json::leer_simple(contenido, n); !hecho) return fallo(hecho.error());
        return ValorRegistro::de_qword(n);
    }
    if (tipo == "binario") {
        std::string s;
        // Content that is not a string and a string that is not hexadecimal end in the same error.
        auto bytes = json::leer_simple(contenido, s) ? de_hex(s) : std::nullopt;
        if (!bytes) return fallo("not hexadecimal bytes");
        return ValorRegistro::de_bytes(std::move(*bytes));
    }
    return fallo("unknown type " + tipo);
}

}  // namespace

// Orders both the keys and the value names, so spellings that differ only in case are one entry.
// The map keeps the spelling that was inserted first, even when a later write uses another.
bool TablaRegistro::SinCaso::operator()(std::string_view a, std::string_view b) const {
    return ascii::menor_sin_caso(a, b);
}

// Each factory sets the type and the one field that goes with it, leaving the others at their
// defaults. The defaulted comparison looks at every field, so this is what makes equal values
// compare equal; a DWORD 5 and a QWORD 5 still differ by type.
ValorRegistro ValorRegistro::de_texto(std::string t) {
    ValorRegistro v;
    v.tipo = TipoValor::Texto;
    v.texto = std::move(t);
    return v;
}
ValorRegistro ValorRegistro::de_dword(std::uint32_t n) {
    ValorRegistro v;
    v.tipo = TipoValor::Dword;
    v.numero = n;
    return v;
}
ValorRegistro ValorRegistro::de_qword(std::uint64_t n) {
    ValorRegistro v;
    v.tipo = TipoValor::Qword;
    v.numero = n;
    return v;
}
ValorRegistro ValorRegistro::de_bytes(std::vector<std::uint8_t> b) {
    ValorRegistro v;
    v.tipo = TipoValor::Binario;
    v.bytes = std::move(b);
    return v;
}

std::size_t ValorRegistro::tamano() const {
    switch (tipo) {
        // Counts the bytes of `texto`, not its characters: "abc" gives (3 + 1) * 2 = 8, and a
        // character stored in two bytes counts as two.
        case TipoValor::Texto:
            // UTF-16 on the system, with its NUL; close enough for "is it there and how big".
            return (texto.size() + 1) * 2;
        case TipoValor::Dword:
            return 4;
        case TipoValor::Qword:
            return 8;
        case TipoValor::Binario:
            return bytes.size();
    }
    return 0;
}

// ---- Readers ----------------------------------------------------------------------------------

std::optional<std::uint32_t> Registro::leer_dword(Raiz raiz, std::string_view clave,
                                                  std::string_view nombre) const {
    auto v = leer(raiz, clave, nombre);
    if (!v || v->tipo != TipoValor::Dword) return std::nullopt;
    // Loses nothing for values stored through `poner`, which refuses a DWORD above 32 bits.
    return static_cast<std::uint32_t>(v->numero);
}

std::optional<std::uint32_t> Registro::leer_numero(Raiz raiz, std::string_view clave,
                                                   std::string_view nombre) const {
    auto v = leer(raiz, clave, nombre);
    if (!v) return std::nullopt;
    // A QWORD of 4294967295 still fits and is returned; 4294967296 gives none instead of being cut
    // to 0.
    if (v->tipo == TipoValor::Dword ||
        (v->tipo == TipoValor::Qword && v->numero <= std::numeric_limits<std::uint32_t>::max())) {
        return static_cast<std::uint32_t>(v->numero);
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> Registro::leer_binario(Raiz raiz, std::string_view clave,
                                                                std::string_view nombre) const {
    auto v = leer(raiz, clave, nombre);
    // A stored value without bytes comes back as an empty vector, which differs from none.
    if (!v || v->tipo != TipoValor::Binario) return std::nullopt;
    return v->bytes;
}

std::optional<std::string> Registro::leer_texto(Raiz raiz, std::string_view clave,
                                                std::string_view nombre) const {
    auto v = leer(raiz, clave, nombre);
    if (!v || v->tipo != TipoValor::Texto) return std::nullopt;
    return v->texto;
}

// Works for every type, so it also answers whether the value exists: an empty binary value gives
// 0, a missing one gives none.
std::optional<std::size_t> Registro::tamano_valor(Raiz raiz, std::string_view clave,
                                                  std::string_view nombre) const {
    auto v = leer(raiz, clave, nombre);
    if (!v) return std::nullopt;
    return v->tamano();
}

// ---- In memory
// -----------------------------------------------------------------------------------

std::expected<void, std::string> RegistroMemoria::crear_o_abrir(Raiz raiz, std::string_view clave) {
    std::scoped_lock bloqueo(mutex_);
    if (!clave_valida(clave)) return std::unexpected(fmt::format("{}: invalid key path", clave));
    // Checked before the table is touched, so a forced failure needs no undoing. It also comes
    // before the lookup, so even opening an existing key fails.
    if (fallo_) return std::unexpected(fmt::format("{}: {}", clave, *fallo_));
    auto& claves = tabla_.raices[raiz];
    // An existing key, in whatever case it is spelled, succeeds without a save.
    if (claves.contains(clave)) return {};
    claves.emplace(std::string(clave), TablaRegistro::Valores{});
    if (auto r = guardar(tabla_); !r) {
        // The new key is the only one added, so removing it is enough; no copy of the table is
        // needed as in `poner`.
        claves.erase(std::string(clave));
        return std::unexpected(fmt::format("{}: {}", clave, r.error()));
    }
    return {};
}

std::expected<void, std::string> RegistroMemoria::poner(Raiz raiz, std::string_view clave,
                                                        std::string_view nombre,
                                                        ValorRegistro valor) {
    std::scoped_lock bloqueo(mutex_);
    if (!clave_valida(clave)) return std::unexpected(fmt::format("{}: invalid key path", clave));
    if (fallo_) return std::unexpected(fmt::format("{}: {}", clave, *fallo_));
    // The fields of `ValorRegistro` are public, so a DWORD can arrive with a larger number. Stored
    // as it is, 4294967296 would be read back by `leer_dword` as 0.
    if (valor.tipo == TipoValor::Dword &&
        valor.numero > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(fmt::format("{}: a DWORD holds 32 bits", clave));
    }
    // Copied before the next line, whose `operator[]` may add the root and the key. Restoring the
    // copy takes those away too, along with the new value.
    auto anterior = tabla_;
    auto& valores = tabla_.raices[raiz][std::string(clave)];
    // Replaces the type as well as the content when the name is already there.
    valores.insert_or_assign(std::string(nombre), std::move(valor));
    // The mutex is not recursive and is held here, so an override of `guardar` must use the table
    // it is given and not call the public methods of this object.
    if (auto r = guardar(tabla_); !r) {
        tabla_ = std::move(anterior);
        return std::unexpected(fmt::format("{}: {}", clave, r.error()));
    }
    return {};
}

// The path is not validated here: a malformed one cannot have been stored by the other writes, so
// it ends as a key that is not found.
std::expected<void, std::string> RegistroMemoria::borrar_valor(Raiz raiz, std::string_view clave,
                                                               std::string_view nombre) {
    std::scoped_lock bloqueo(mutex_);
    if (fallo_) return std::unexpected(fmt::format("{}: {}", clave, *fallo_));
    auto& claves = tabla_.raices[raiz];
    auto c = claves.find(clave);
    if (c == claves.end()) {
        return std::unexpected(
            fmt::format("{}: The system cannot find the file specified.", clave));
    }
    auto v = c->second.find(nombre);
    if (v == c->second.end()) {
        return std::unexpected(
            fmt::format("{}: The system cannot find the file specified.", clave));
    }
    // Copied only once the value is known to exist, so a failed lookup costs no copy. `v` points
    // into `tabla_`, not into the copy, and stays good for the erase.
    auto anterior = tabla_;
    // The key stays, even when this was its last value.
    c->second.erase(v);
    if (auto r = guardar(tabla_); !r) {
        tabla_ = std::move(anterior);
        return std::unexpected(fmt::format("{}: {}", clave, r.error()));
    }
    return {};
}

// A missing root and a missing key both answer `SinClave`. The value is returned as a copy, so the
// caller holds nothing that a later write could change.
std::expected<ValorRegistro, FalloLectura> RegistroMemoria::leer(Raiz raiz, std::string_view clave,
                                                                 std::string_view nombre) const {
    std::scoped_lock bloqueo(mutex_);
    auto r = tabla_.raices.find(raiz);
    if (r == tabla_.raices.end()) return std::unexpected(FalloLectura::SinClave);
    auto c = r->second.find(clave);
    if (c == r->second.end()) return std::unexpected(FalloLectura::SinClave);
    auto v = c->second.find(nombre);
    if (v == c->second.end()) return std::unexpected(FalloLectura::SinValor);
    return v->second;
}

void RegistroMemoria::fallar_escrituras(std::optional<std::string> razon) {
    std::scoped_lock bloqueo(mutex_);
    fallo_ = std::move(razon);
}

// A snapshot taken under the lock; later writes do not show in it.
TablaRegistro RegistroMemoria::tabla() const {
    std::scoped_lock bloqueo(mutex_);
    return tabla_;
}

// ---- The file
// ------------------------------------------------------------------------------------

std::string registro_a_json(const TablaRegistro& tabla) {
    json::Valor raiz = json::Valor::object();
    for (const auto& [r, claves] : tabla.raices) {
        json::Valor jc = json::Valor::object();
        for (const auto& [clave, valores] : claves) {
            json::Valor jv = json::Valor::object();
            for (const auto& [nombre, v] : valores) {
                // The member name written here is the type name that `valor_de` looks for, so a
                // new type needs a case in both. A key without values is written as an empty
                // object and is read back as an existing key.
                switch (v.tipo) {
                    case TipoValor::Texto:
                        jv[nombre] = {{"sz", v.texto}};
                        break;
                    case TipoValor::Dword:
                        jv[nombre] = {{"dword", v.numero}};
                        break;
                    case TipoValor::Qword:
                        jv[nombre] = {{"qword", v.numero}};
                        break;
                    case TipoValor::Binario:
                        jv[nombre] = {{"binario", hex(v.bytes)}};
                        break;
                }
            }
            jc[clave] = std::move(jv);
        }
        raiz[std::string(nombre_raiz(r))] = std::move(jc);
    }
    return json::escribir_sangrado(raiz);
}

// The first error refuses the whole text: the table is built in a local, so the caller never gets
// half of it.
std::expected<TablaRegistro, std::string> registro_de_json(std::string_view texto) {
    auto doc = json::leer(texto);
    if (!doc) return std::unexpected(doc.error());
    auto raices = miembros(*doc);
    if (!raices) return std::unexpected(std::string("the registry file is not an object"));
    TablaRegistro t;
    for (const auto& [nr, jc] : *raices) {
        Raiz r;
        if (nr == "HKCU") {
            r = Raiz::UsuarioActual;
        } else if (nr == "HKLM") {
            r = Raiz::Maquina;
        } else {
            return std::unexpected("unknown root " + nr);
        }
        auto leidas = miembros(jc);
        if (!leidas) return std::unexpected(nr + " is not an object");
        auto& claves = t.raices[r];
        for (const auto& [clave, jv] : *leidas) {
            auto leidos = miembros(jv);
            if (!clave_valida(clave) || !leidos) return std::unexpected("bad key " + clave);
            // Creates the key even if it has no values. Two spellings that differ only in case
            // fall into the same entry.
            auto& valores = claves[clave];
            for (const auto& [nombre, v] : *leidos) {
                auto valor = valor_de(nombre, v);
                if (!valor) return std::unexpected(std::move(valor.error()));
                // The members arrive in byte order, so of "Modo" and "modo" in one key the second
                // wins, as uppercase letters sort first.
                valores.insert_or_assign(nombre, std::move(*valor));
            }
        }
    }
    return t;
}

RegistroArchivo::RegistroArchivo(std::filesystem::path archivo) : archivo_(std::move(archivo)) {
    auto texto = leer_acotado(archivo_, kTopeArchivoEstado);
    if (!texto) {
        // A file that does not exist is the normal first start and is not logged. After any
        // failure the store is still usable and starts empty.
        if (texto.error() != std::errc::no_such_file_or_directory) {
            log::warn(kObjetivo, "registro: no se pudo leer {}: {}", archivo_.string(),
                      texto.error().message());
        }
        return;
    }
    auto tabla = registro_de_json(*texto);
    if (!tabla) {
        log::warn(kObjetivo, "registro: {} dañado, se empieza vacío: {}", archivo_.string(),
                  tabla.error());
        // The damaged file is left as it is until the next successful write replaces it with the
        // table in memory.
        return;
    }
    // Assigned directly, not through `poner`, so loading does not write the file again.
    tabla_ = std::move(*tabla);
}

// Reached from the base class's writes, with their lock held. The errors carry only the reason,
// because the callers put the key path in front.
std::expected<void, std::string> RegistroArchivo::guardar(const TablaRegistro& tabla) {
    std::error_code ec;
    crear_carpetas(archivo_.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    if (auto r = escribir_atomico(archivo_, registro_a_json(tabla)); !r) {
        return std::unexpected(r.error().message());
    }
    return {};
}

}  // namespace tirk::sistema
