/*
 * Tests and converts text before the commands act on it, and turns refusal values into their
 * texts. The character functions share one strict UTF-8 step that either moves an index past a
 * character or fails. Counting and the printable check give up at the first bad byte, while
 * cleaning drops that byte and goes on. The route and row id checks rest on the same slug and uuid
 * tests, so they agree on which organisations and channels are well formed.
 */
#include "comandos/validadores.hpp"

#include <fmt/core.h>

#include <vector>

#include "comun/codificacion.hpp"
#include "comun/url.hpp"
#include "contrato/errores.hpp"

namespace tirk {

namespace {

// Decodes one scalar value at `i` and moves `i` past it; none for bytes that are not UTF-8
// (overlong forms, surrogates, values past U+10FFFF, cut sequences).
std::optional<char32_t> siguiente(std::string_view t, std::size_t& i) noexcept {
    // The caller must keep `i` below the size, as this read is unchecked. On failure `i` stays
    // where it was, so a caller that wants to go on must move it itself.
    const auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    std::size_t largo = 0;
    char32_t cp = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards only values past U+10FFFF, so
    // neither range has a branch. A stray continuation byte (80 to BF) falls through to the
    // refusal too.
    if (b >= 0xC2 && b <= 0xDF) {
        largo = 2;
        cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        largo = 3;
        cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        largo = 4;
        cp = b & 0x07u;
    } else {
        return std::nullopt;
    }
    // Must come before the loop, which reads `largo - 1` bytes beyond `i`.
    if (i + largo > t.size()) return std::nullopt;
    for (std::size_t k = 1; k < largo; ++k) {
        const auto c = static_cast<unsigned char>(t[i + k]);
        if ((c & 0xC0u) != 0x80u) return std::nullopt;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    // The lead byte alone can't rule these out: E0 80 80 decodes to 0 in three bytes, which is
    // overlong, and ED A0 80 decodes to the surrogate U+D800.
    if ((largo == 3 && cp < 0x800) || (largo == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return std::nullopt;
    }
    i += largo;
    return cp;
}

}  // namespace

bool es_slug(std::string_view org) noexcept {
    // The size test comes first because front() needs a non-empty text. Only a leading hyphen is
    // refused: "a-" passes, "-a" does not.
    if (org.size() < 2 || org.size() > 50 || org.front() == '-') return false;
    for (char c : org) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

std::optional<std::string> formar_ruta_canal(std::string_view org, std::string_view canal) {
    if (!es_slug(org) || !es_texto_uuid(canal)) return std::nullopt;
    return "/t/" + std::string(org) + "/c/" + std::string(canal);
}

std::optional<boost::urls::url> validar_direccion_web(std::string_view texto) {
    // Measured in bytes and before parsing, so an overlong text is never parsed.
    if (texto.size() > kLargoMaximoDireccion) return std::nullopt;
    auto url = analizar_url(texto);
    if (!url) return std::nullopt;
    if (url->scheme() != "https" && url->scheme() != "http") return std::nullopt;
    if (!url->has_authority() || url->host().empty()) return std::nullopt;
    // Even an empty "@" goes: an address that names a user is a classic disguise.
    if (url->has_userinfo()) return std::nullopt;
    return std::move(*url);
}

std::optional<std::string> leer_uuid(std::string_view texto) {
    if (!es_texto_uuid(texto)) return std::nullopt;
    std::string r(texto);
    for (char& c : r) {
        // Only A to F need changing, since the uuid check has already limited the letters to
        // hexadecimal digits.
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

std::optional<std::size_t> contar_caracteres(std::string_view texto) noexcept {
    std::size_t cuenta = 0;
    // `siguiente` moves `i` and the loop header only counts, so "aé" (three bytes) gives 2.
    for (std::size_t i = 0; i < texto.size(); ++cuenta) {
        if (!siguiente(texto, i)) return std::nullopt;
    }
    return cuenta;
}

std::optional<std::string> texto_imprimible(std::string_view texto, std::size_t maximo) {
    std::size_t cuenta = 0;
    for (std::size_t i = 0; i < texto.size();) {
        const auto cp = siguiente(texto, i);
        if (!cp || *cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F)) return std::nullopt;
        // Counted after the character passes, so exactly `maximo` characters are accepted; with a
        // `maximo` of 0 only the empty text passes.
        if (++cuenta > maximo) return std::nullopt;
    }
    return std::string(texto);
}

std::string limpiar_texto(std::string_view texto, std::size_t maximo) {
    // Scalar values with their byte spans; bytes that are not UTF-8 count as dropped.
    struct Punto {
        char32_t valor;
        std::size_t inicio;
        std::size_t largo;
    };
    std::vector<Punto> puntos;
    for (std::size_t i = 0; i < texto.size();) {
        const auto inicio = i;
        const auto cp = siguiente(texto, i);
        if (!cp) {
            // The value 0 is not white space, so a bad byte stops the trimming below, yet it falls
            // under the control character test and never reaches the result.
            puntos.push_back({0, inicio, 1});
            ++i;
            continue;
        }
        puntos.push_back({*cp, inicio, i - inicio});
    }
    const auto blanco = [](char32_t c) {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
               (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
               c == 0x205F || c == 0x3000;
    };
    // Trimming ends before control characters are dropped, so the result can still begin with a
    // space: for space, U+0001, space, "a", only the first space is trimmed and " a" comes out.
    std::size_t desde = 0;
    std::size_t hasta = puntos.size();
    while (desde < hasta && blanco(puntos[desde].valor)) ++desde;
    while (hasta > desde && blanco(puntos[hasta - 1].valor)) --hasta;
    std::string limpio;
    std::size_t guardados = 0;
    for (std::size_t k = desde; k < hasta && guardados < maximo; ++k) {
        const auto c = puntos[k].valor;
        // Dropped characters do not use up `maximo`. A tab or line break inside the text vanishes
        // without a space in its place, so "a", tab, "b" becomes "ab".
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
        limpio.append(texto.substr(puntos[k].inicio, puntos[k].largo));
        ++guardados;
    }
    return limpio;
}

bool es_id_de_fila(std::string_view id) noexcept {
    // A slug can't hold a colon, so the first one is the only possible separator; a second one
    // lands in the id part and fails there.
    const auto dos_puntos = id.find(':');
    if (dos_puntos == std::string_view::npos) return false;
    return es_slug(id.substr(0, dos_puntos)) && es_texto_uuid(id.substr(dos_puntos + 1));
}

std::string texto_error_todo(const ErrorTodo& error) {
    switch (error.tipo) {
        case TipoErrorTodo::Forma:
            return "forma:" + error.campo;
        case TipoErrorTodo::Elementos:
            return "elementos";
        case TipoErrorTodo::Destino:
            return "destino";
        case TipoErrorTodo::Recordatorio:
            return "recordatorio";
        case TipoErrorTodo::Solicitud:
            return "solicitud";
        case TipoErrorTodo::Desconocida:
            break;
    }
    // Reached by `Desconocida` and by a value outside the enumeration, so there is a text in every
    // case.
    return "desconocida";
}

std::string texto_error_sala(ErrorSala error) {
    switch (error) {
        case ErrorSala::LlamadaNoValida:
            return std::string(error_pagina::kLlamadaNoValida);
        case ErrorSala::AccionDesconocida:
            return std::string(error_pagina::kAccionDesconocida);
        case ErrorSala::MensajeNoValido:
            return std::string(error_pagina::kMensajeNoValido);
        case ErrorSala::MensajeGrande:
            return std::string(error_pagina::kMensajeGrande);
        case ErrorSala::SinDestino:
            break;
    }
    return std::string(error_pagina::kSinDestino);
}

json::Valor texto_a_valor_json(std::string texto) { return json::Valor(std::move(texto)); }

json::Valor copiar_texto_a_valor_json(std::string_view texto) {
    return json::Valor(std::string(texto));
}

std::string dato_para_log(std::string_view texto, std::size_t maximo) {
    // The limit applies to the source bytes; quotes, escapes and the ellipsis can make the result
    // longer. The ellipsis goes after the closing quote, which tells it apart from one in the text
    // itself.
    const bool cortado = texto.size() > maximo;
    if (cortado) {
        // Back to the start of a character, so that the cut itself adds no bad byte.
        std::size_t corte = maximo;
        while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0u) == 0x80u) --corte;
        // With `maximo` 2 and "aéb", byte 2 is the second half of "é", so the cut moves back to 1
        // and only "a" is kept.
        texto = texto.substr(0, corte);
    }
    auto r = json::escribir(json::Valor(std::string(texto)));
    if (cortado) r += "…";
    return r;
}

}  // namespace tirk
