/*
 * Parses JSON text into a tree under stricter rules than the library's own, writes trees back as
 * text, and converts single values to C++ types with a worded reason on refusal. For reading, a
 * cursor feeds the library's SAX parser byte by byte and publishes its position, while a handler
 * builds the tree from the parser's events and stops it at the first breach of a rule. Both share
 * one position variable, so a refusal by either side ends with a line and column. The typed
 * readers work on finished values and give reasons without a place.
 */
#include "comun/json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace tirk::json {

namespace {

constexpr std::string_view kMarcaOrden = "\xEF\xBB\xBF";

// Walks the text for the parser and leaves in `*visto` how far it has read, so that
// refusals found by the builder itself (a repeated key) can say where they are.
class Cursor {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // A forward iterator must be default-constructible. Such a cursor has no `visto_` to write to
    // and must not be advanced.
    Cursor() = default;
    Cursor(const char* p, const char** visto) : p_(p), visto_(visto) {}

    reference operator*() const { return *p_; }
    Cursor& operator++() {
        ++p_;
        *visto_ = p_;
        return *this;
    }
    Cursor operator++(int) {
        Cursor antes = *this;
        ++*this;
        return antes;
    }
    // Position alone decides equality, so a cursor that has walked to the end matches the
    // separately built end cursor.
    bool operator==(const Cursor& otro) const { return p_ == otro.p_; }

  private:
    const char* p_ = nullptr;
    const char** visto_ = nullptr;
};

std::string con_lugar(std::string_view razon, std::string_view texto, std::size_t posicion) {
    posicion = std::min(posicion, texto.size());
    const std::string_view leido = texto.substr(0, posicion);
    const auto linea = 1 + static_cast<std::size_t>(std::count(leido.begin(), leido.end(), '\n'));
    const auto salto = leido.rfind('\n');
    const std::size_t columna = salto == std::string_view::npos ? posicion : posicion - salto - 1;
    return fmt::format("{} at line {} column {}", razon, linea, columna);
}

// nlohmann's texts quote what was read last; the file's content has no business in a
// reason that may end up in a log line, so that part is cut out.
std::string razon_de_nlohmann(const nlohmann::detail::exception& ex, const std::string& ultimo) {
    // The library's id for a number too large for a double. Its message quotes the number, so a
    // fixed text replaces it.
    if (ex.id == 406) {
        return "number out of range";
    }
    std::string texto = ex.what();
    // Drops the library's prefix with its own id and position; `con_lugar` adds the position in
    // this program's form.
    if (const auto inicio = texto.find("syntax error"); inicio != std::string::npos) {
        texto.erase(0, inicio);
    }
    const std::string cita = "; last read: '" + ultimo + "'";
    if (const auto pos = texto.find(cita); pos != std::string::npos) {
        texto.erase(pos, cita.size());
    }
    return texto;
}

// The event handler given to the SAX parser. Each event returns true to go on or false to stop,
// and a false one has left its reason in `error_` first. The tree grows in place inside `raiz_`,
// so after a refusal that holds a partial value which must not be used.
template <class J>
class Constructor {
  public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    // `visto` is taken by reference, so the handler sees each step of the cursor; the caller's
    // pointer, root and text must outlive the handler.
    Constructor(J& raiz, std::string_view texto, const char* const& visto, Repetidas repetidas)
        : raiz_(raiz), texto_(texto), visto_(visto), repetidas_(repetidas) {}

    bool null() { return poner(nullptr) != nullptr; }
    bool boolean(bool v) { return poner(v) != nullptr; }
    bool number_integer(number_integer_t v) { return poner(v) != nullptr; }
    bool number_unsigned(number_unsigned_t v) { return poner(v) != nullptr; }
    bool number_float(number_float_t v, const string_t& /*texto*/) {
        if (!std::isfinite(v)) {
            return fallar("number out of range");
        }
        return poner(v) != nullptr;
    }
    bool string(string_t& v) { return poner(std::move(v)) != nullptr; }
    // JSON text has no binary values; only the binary formats produce them.
    bool binary(binary_t& /*v*/) { return fallar("unexpected binary value"); }

    bool start_object(std::size_t /*n*/) { return abrir(J::value_t::object); }
    bool start_array(std::size_t /*n*/) { return abrir(J::value_t::array); }
    bool end_object() { return cerrar(); }
    bool end_array() { return cerrar(); }

    // Finds or makes the member's slot and leaves it in `miembro_` for the value event that
    // follows. A repeat is refused before its value is read: {"a":1,"a":2} fails at column 10, the
    // closing quote of the second key.
    bool key(string_t& clave) {
        auto& objeto = pila_.back()->template get_ref<typename J::object_t&>();
        // Chosen by what the object type offers: a map's try_emplace leaves the key unmoved when
        // it is already there, so `it->first` and the new key are equal and either could be named.
        if constexpr (requires { objeto.try_emplace(std::move(clave)); }) {
            auto [it, nueva] = objeto.try_emplace(std::move(clave));
            if (!nueva && repetidas_ == Repetidas::se_rechazan) {
                return fallar(campo_repetido(it->first));
            }
            miembro_ = &it->second;
        } else {
            // ordered_map: emplace copies the key, so it is still ours on a repeat.
            auto [it, nueva] = objeto.emplace(clave, J());
            if (!nueva && repetidas_ == Repetidas::se_rechazan) {
                return fallar(campo_repetido(clave));
            }
            miembro_ = &it->second;
        }
        return true;
    }

    template <class Excepcion>
    bool parse_error(std::size_t posicion, const std::string& ultimo, const Excepcion& ex) {
        error_ = con_lugar(razon_de_nlohmann(ex, ultimo), texto_, posicion);
        return false;
    }

    std::string& error() { return error_; }

  private:
    // Stores a value where the parser stands: as the root when no container is open, at the end of
    // an open array, or in the slot that `key` chose. The returned address lets `abrir` descend
    // into a container just stored.
    template <class V>
    J* poner(V&& v) {
        if (pila_.empty()) {
            raiz_ = J(std::forward<V>(v));
            return &raiz_;
        }
        J& arriba = *pila_.back();
        if (arriba.is_array()) {
            auto& lista = arriba.template get_ref<typename J::array_t&>();
            lista.emplace_back(std::forward<V>(v));
            return &lista.back();
        }
        *miembro_ = J(std::forward<V>(v));
        return miembro_;
    }

    // The check comes before the push, so 128 open containers are accepted and the 129th opening
    // bracket is refused, before anything inside it is read.
    bool abrir(typename J::value_t tipo) {
        if (pila_.size() >= kProfundidadMaxima) {
            return fallar("recursion limit exceeded");
        }
        pila_.push_back(poner(tipo));
        return true;
    }

    bool cerrar() {
        pila_.pop_back();
        return true;
    }

    // For refusals the parser knows nothing of. The distance from the start of the text to the
    // cursor is the number of bytes read, which is what `con_lugar` expects.
    bool fallar(std::string_view razon) {
        error_ = con_lugar(razon, texto_, static_cast<std::size_t>(visto_ - texto_.data()));
        return false;
    }

    J& raiz_;
    std::string_view texto_;
    const char* const& visto_;
    // A kept repeat is overwritten by its new value, which `poner` assigns whole.
    Repetidas repetidas_;
    // The open containers, outermost first. Only the innermost one grows, so no vector holding an
    // outer element can reallocate while its address is on this stack.
    std::vector<J*> pila_;
    // Valid only between a key and its value; the next key replaces it, also after a nested object
    // has used it for its own members.
    J* miembro_ = nullptr;
    std::string error_;
};

// Shared core of both readers. The byte-order mark is tested on the raw text because the parser
// would skip it silently, and the search for a NUL has to wait until the parser has accepted the
// value.
template <class J>
std::expected<J, std::string> leer_estricto(std::string_view texto, Repetidas repetidas) {
    if (texto.starts_with(kMarcaOrden)) {
        return std::unexpected(con_lugar("byte order mark not allowed", texto, 1));
    }
    J raiz;
    const char* visto = texto.data();
    Constructor<J> constructor(raiz, texto, visto, repetidas);
    const Cursor inicio(texto.data(), &visto);
    const Cursor fin(texto.data() + texto.size(), &visto);
    bool bien = false;
    try {
        bien = J::sax_parse(inicio, fin, &constructor, nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
    } catch (const nlohmann::json::exception& ex) {
        return std::unexpected(std::string(ex.what()));
    }
    if (!bien) {
        // Covers a stop without a recorded reason; the end of the text then serves as the place.
        if (constructor.error().empty()) {
            return std::unexpected(con_lugar("invalid JSON", texto, texto.size()));
        }
        return std::unexpected(std::move(constructor.error()));
    }
    // The lexer takes a NUL byte for the end of the text. Inside a string it is refused as
    // a control character, so one that is still there stands after the value.
    if (const auto nul = texto.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(con_lugar("trailing characters", texto, nul + 1));
    }
    return raiz;
}

template <class J>
std::string volcar(const J& valor, int sangria) {
    return valor.dump(sangria, ' ', /*ensure_ascii=*/false,
                      nlohmann::json::error_handler_t::replace);
}

// Keeps a whole double recognisable as one: 2.0 formats as "2" and becomes "2.0", while "1.5",
// "1e+20", "inf" and "nan" each hold one of the searched characters and stay unchanged.
std::string con_punto(double d) {
    std::string texto = fmt::format("{}", d);
    if (texto.find_first_of(".eEn") == std::string::npos) {
        texto += ".0";
    }
    return texto;
}

template <class T>
constexpr std::string_view nombre_entero() {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return "u8";
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return "u16";
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return "u32";
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return "u64";
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return "i32";
    } else {
        // A type without a name here fails to compile instead of being reported as "i64".
        static_assert(std::is_same_v<T, std::int64_t>);
        return "i64";
    }
}

template <class T>
std::expected<T, std::string> como_entero(const Valor& valor) {
    constexpr std::string_view nombre = nombre_entero<T>();
    // Must come first, since is_number_integer is true for unsigned numbers too. Read as
    // std::int64_t, a value above that type's maximum would turn negative.
    if (valor.is_number_unsigned()) {
        const auto n = valor.get<std::uint64_t>();
        if (std::cmp_greater(n, std::numeric_limits<T>::max())) {
            return std::unexpected(valor_invalido(valor, nombre));
        }
        return static_cast<T>(n);
    }
    if (valor.is_number_integer()) {
        const auto n = valor.get<std::int64_t>();
        // Signed storage does not imply a negative number: "-0" arrives here as 0 and fits every
        // target type.
        if (!std::in_range<T>(n)) {
            return std::unexpected(valor_invalido(valor, nombre));
        }
        return static_cast<T>(n);
    }
    return std::unexpected(tipo_invalido(valor, nombre));
}

}  // namespace

std::expected<Valor, std::string> leer(std::string_view texto, Repetidas repetidas) {
    // The text the page sends for a call without arguments or headers, most calls: it needs no
    // parser.
    if (texto == "{}") return Valor::object();
    return leer_estricto<Valor>(texto, repetidas);
}

// Offers no choice about repeated keys: they are refused.
std::expected<ValorOrdenado, std::string> leer_ordenado(std::string_view texto) {
    return leer_estricto<ValorOrdenado>(texto, Repetidas::se_rechazan);
}

std::string escribir(const Valor& valor) { return volcar(valor, -1); }
std::string escribir(const ValorOrdenado& valor) { return volcar(valor, -1); }
std::string escribir_sangrado(const Valor& valor) { return volcar(valor, 2); }
std::string escribir_sangrado(const ValorOrdenado& valor) { return volcar(valor, 2); }

std::expected<std::uint8_t, std::string> como_u8(const Valor& valor) {
    return como_entero<std::uint8_t>(valor);
}
std::expected<std::uint16_t, std::string> como_u16(const Valor& valor) {
    return como_entero<std::uint16_t>(valor);
}
std::expected<std::uint32_t, std::string> como_u32(const Valor& valor) {
    return como_entero<std::uint32_t>(valor);
}
std::expected<std::uint64_t, std::string> como_u64(const Valor& valor) {
    return como_entero<std::uint64_t>(valor);
}
std::expected<std::int32_t, std::string> como_i32(const Valor& valor) {
    return como_entero<std::int32_t>(valor);
}
std::expected<std::int64_t, std::string> como_i64(const Valor& valor) {
    return como_entero<std::int64_t>(valor);
}

// Integers are accepted and converted, so beyond 2^53 the result may be rounded: 9007199254740993
// gives 9007199254740992.
std::expected<double, std::string> como_f64(const Valor& valor) {
    if (valor.is_number()) {
        return valor.get<double>();
    }
    return std::unexpected(tipo_invalido(valor, "f64"));
}

std::expected<bool, std::string> como_booleano(const Valor& valor) {
    if (valor.is_boolean()) {
        return valor.get<bool>();
    }
    return std::unexpected(tipo_invalido(valor, "a boolean"));
}

std::expected<std::string, std::string> como_texto(const Valor& valor) {
    if (valor.is_string()) {
        return valor.get<std::string>();
    }
    return std::unexpected(tipo_invalido(valor, "a string"));
}

// Signed and unsigned integers have separate cases so that each is read through its own type; one
// above the signed maximum would otherwise print wrongly.
std::string describir(const Valor& valor) {
    switch (valor.type()) {
        case Valor::value_t::null:
            return "null";
        case Valor::value_t::boolean:
            return fmt::format("boolean `{}`", valor.get<bool>());
        case Valor::value_t::number_integer:
            return fmt::format("integer `{}`", valor.get<std::int64_t>());
        case Valor::value_t::number_unsigned:
            return fmt::format("integer `{}`", valor.get<std::uint64_t>());
        case Valor::value_t::number_float:
            return fmt::format("floating point `{}`", con_punto(valor.get<double>()));
        case Valor::value_t::string:
            // Written as JSON, with quotes and escapes, so a line feed inside the string cannot
            // break the reason into two lines.
            return "string " + volcar(valor, -1);
        case Valor::value_t::array:
            return "sequence";
        case Valor::value_t::object:
            return "map";
        case Valor::value_t::binary:
            return "byte array";
        case Valor::value_t::discarded:
            break;
    }
    return "discarded value";
}

// For a value of the wrong kind: `true` read as u8 gives "invalid type: boolean `true`, expected
// u8". The right kind with an unfit value goes to `valor_invalido`.
std::string tipo_invalido(const Valor& hallado, std::string_view esperado) {
    return fmt::format("invalid type: {}, expected {}", describir(hallado), esperado);
}

std::string valor_invalido(const Valor& hallado, std::string_view esperado) {
    return fmt::format("invalid value: {}, expected {}", describir(hallado), esperado);
}

std::string longitud_invalida(std::size_t longitud, std::string_view esperado) {
    return fmt::format("invalid length {}, expected {}", longitud, esperado);
}

std::string campo_ausente(std::string_view campo) {
    return fmt::format("missing field `{}`", campo);
}

// Carries no place of its own; the handler above adds line and column when the repeat is found
// while parsing.
std::string campo_repetido(std::string_view campo) {
    return fmt::format("duplicate field `{}`", campo);
}

}  // namespace tirk::json
