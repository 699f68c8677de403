// Scrubbing of every text that leaves the machine in a report.

#include <string>
#include <string_view>

#include "fallos/detalle_limpieza.hpp"
#include "fallos/fallos.hpp"

namespace tirk {

std::string limpiar_tokens_y_correos(std::string_view texto) {
    std::string salida;
    salida.reserve(texto.size());
    detalle::limpiar_palabras(texto, salida);
    return salida;
}

std::string limpiar_carpetas_de_usuario(std::string_view texto) {
    std::string salida;
    salida.reserve(texto.size());
    std::size_t inicio = 0;
    while (true) {
        const auto salto = texto.find('\n', inicio);
        const auto fin = salto == std::string_view::npos ? texto.size() : salto;
        auto vista = texto.substr(inicio, fin - inicio);
        const bool retorno = salto != std::string_view::npos && vista.ends_with('\r');
        if (retorno) vista.remove_suffix(1);
        std::string linea(vista);
        detalle::limpiar_carpetas_en_linea(linea);
        salida += linea;
        if (retorno) salida += '\r';
        if (salto == std::string_view::npos) break;
        salida += '\n';
        inicio = salto + 1;
    }
    return salida;
}

std::string limpiar_linea(std::string_view linea) {
    std::string copia(linea);
    detalle::limpiar_carpetas_en_linea(copia);
    return limpiar_tokens_y_correos(copia);
}

std::string limpiar_texto(std::string_view texto) {
    std::string salida;
    salida.reserve(texto.size());
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        const auto salto = texto.find('\n', inicio);
        const auto fin = salto == std::string_view::npos ? texto.size() : salto;
        auto linea = texto.substr(inicio, fin - inicio);
        if (salto != std::string_view::npos && linea.ends_with('\r')) linea.remove_suffix(1);
        if (inicio > 0) salida += '\n';
        salida += limpiar_linea(linea);
        if (salto == std::string_view::npos) break;
        inicio = salto + 1;
    }
    return salida;
}

}  // namespace tirk
