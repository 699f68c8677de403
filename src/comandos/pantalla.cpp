#include "comandos/pantalla.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "comandos/validadores.hpp"

namespace tirk {

namespace {

constexpr std::string_view kEsperado = "struct PantallaEstado";
constexpr std::array<std::string_view, 5> kIdiomas = {"es", "en", "fr", "de", "pt"};

std::expected<std::map<std::string, std::string>, std::string> leer_textos(
    const json::Valor& valor) {
    if (!valor.is_object()) return std::unexpected(json::tipo_invalido(valor, "a map"));
    std::map<std::string, std::string> r;
    for (const auto& [clave, texto] : valor.items()) {
        auto t = json::como_texto(texto);
        if (!t) return std::unexpected(t.error());
        r.emplace(clave, std::move(*t));
    }
    return r;
}

std::expected<PantallaEstado, std::string> de_campos(const json::Valor& v,
                                                     const json::Valor& idioma,
                                                     const json::Valor& textos) {
    PantallaEstado r;
    auto version = json::como_u8(v);
    if (!version) return std::unexpected(version.error());
    auto i = json::como_texto(idioma);
    if (!i) return std::unexpected(i.error());
    auto t = leer_textos(textos);
    if (!t) return std::unexpected(t.error());
    r.v = *version;
    r.idioma = std::move(*i);
    r.textos = std::move(*t);
    return r;
}

}  // namespace

std::expected<PantallaEstado, std::string> leer_pantalla_estado(const json::Valor& valor) {
    if (valor.is_array()) {
        if (valor.size() < 3) {
            return std::unexpected(json::longitud_invalida(
                valor.size(), fmt::format("{} with 3 elements", kEsperado)));
        }
        if (valor.size() > 3) {
            return std::unexpected(
                json::longitud_invalida(valor.size(), "fewer elements in array"));
        }
        return de_campos(valor[0], valor[1], valor[2]);
    }
    if (!valor.is_object()) return std::unexpected(json::tipo_invalido(valor, kEsperado));
    for (std::string_view campo : {"v", "idioma", "textos"}) {
        if (!valor.contains(campo)) return std::unexpected(json::campo_ausente(campo));
    }
    return de_campos(valor.at("v"), valor.at("idioma"), valor.at("textos"));
}

std::optional<std::string_view> validar_pantalla_estado(const PantallaEstado& pantalla) {
    if (pantalla.v != 1) return "pantalla.v";
    if (std::find(kIdiomas.begin(), kIdiomas.end(), pantalla.idioma) == kIdiomas.end()) {
        return "pantalla.idioma";
    }
    if (pantalla.textos.size() != kClavesPantalla.size()) return "pantalla.textos";
    for (std::string_view clave : kClavesPantalla) {
        if (!pantalla.textos.contains(std::string(clave))) return "pantalla.textos";
    }
    for (std::string_view clave : kClavesPantalla) {
        if (!texto_imprimible(pantalla.textos.at(std::string(clave)), kMaximoTextoPantalla)) {
            return "pantalla.textos";
        }
    }
    return std::nullopt;
}

}  // namespace tirk
