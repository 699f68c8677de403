// A page's call as the view reads it from the web process: the address, command, argument text
// and headers, each any text. Never a crash; what is accepted carries what it said: a body's
// bytes written again read back the same, and a refusal is the one message text.
//
// Input: the four parts separated by NUL bytes (missing parts are empty).

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "comun/codificacion.hpp"
#include "comun/json.hpp"
#include "fuzz/apoyo.hpp"
#include "plataforma/armazon/carga_pagina.hpp"
#include "plataforma/armazon/marcas_puente.hpp"
#include "plataforma/gtk/puente.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk;
    fuzz::preparar();
    const std::string_view todo = fuzz::como_texto(datos, tamano);
    std::vector<std::string_view> partes;
    std::size_t desde = 0;
    while (partes.size() < 3) {
        const auto corte = todo.find('\0', desde);
        if (corte == std::string_view::npos) break;
        partes.push_back(todo.substr(desde, corte - desde));
        desde = corte + 1;
    }
    partes.push_back(todo.substr(std::min(desde, todo.size())));
    partes.resize(4);

    auto llamada = gtk::puente::leer_llamada(partes[0], partes[1], partes[2], partes[3]);
    if (!llamada) {
        fuzz::exigir(llamada.error() == "invalid IPC message", "una sola razón de rechazo");
        return 0;
    }
    fuzz::exigir(llamada->direccion == partes[0] && llamada->comando == partes[1],
                 "la dirección y la orden pasan tal cual");
    if (const auto* cuerpo = std::get_if<armazon::CuerpoCrudo>(&llamada->carga)) {
        json::Valor de_nuevo = {{"b", codificar_base64(cuerpo->bytes)}};
        auto releido =
            armazon::leer_carga(std::string(1, marcas::kCuerpo) + json::escribir(de_nuevo));
        fuzz::exigir(releido && std::get<armazon::CuerpoCrudo>(*releido).bytes == cuerpo->bytes,
                     "el cuerpo escrito otra vez se lee igual");
    } else {
        const auto& valor = std::get<armazon::Json>(llamada->carga);
        auto releido = armazon::leer_carga(json::escribir(valor));
        fuzz::exigir(releido && std::get<armazon::Json>(*releido) == valor,
                     "los argumentos escritos otra vez se leen igual");
    }
    const auto respuesta = gtk::puente::codificar_respuesta(armazon::ErrorRespuesta{"x"});
    fuzz::exigir(respuesta.front() == marcas::kError, "un error lleva su marca");
    return 0;
}
