// A click on a toast as the system reports it: the argument string and the user's inputs, cut at
// the first NUL. Every string is refused or handed to the action handler; a button's request
// handed over writes back to the argument string of a toast whose click asks the same.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "avisos/avisos_sistema.hpp"
#include "fuzz/apoyo.hpp"

namespace {

std::optional<tirk::ActivacionAviso> ultima;
std::optional<std::string> ultima_respuesta;

void recoger() {
    static const bool hecho = [] {
        tirk::fijar_manejador_acciones_aviso(
            [](tirk::ActivacionAviso activacion, std::optional<std::string> respuesta) {
                ultima = std::move(activacion);
                ultima_respuesta = std::move(respuesta);
            });
        return true;
    }();
    static_cast<void>(hecho);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk;
    fuzz::preparar();
    recoger();
    const auto [argumentos, texto] = fuzz::partir(fuzz::como_texto(datos, tamano));
    std::vector<std::pair<std::string, std::string>> entradas;
    if (!texto.empty()) entradas.emplace_back("texto", std::string(texto));

    ultima.reset();
    ultima_respuesta.reset();
    al_activar_aviso(argumentos, entradas);
    if (!ultima) return 0;
    fuzz::exigir(argumentos.size() <= kArgumentosMaximo, "un texto demasiado largo se rechaza");
    if (!texto.empty()) fuzz::exigir(ultima_respuesta == texto, "la respuesta llega entera");
    if (const auto* abrir = std::get_if<Abrir>(&*ultima)) {
        fuzz::exigir(!abrir->ruta || abrir->ruta->starts_with('/'), "la ruta es del chat");
        return 0;
    }
    const auto boton = std::get<BotonPulsado>(*ultima);
    const auto escrito = argumentos_accion_toast(boton.tipo, boton.aviso, boton.contexto);
    ultima.reset();
    al_activar_aviso(escrito, {});
    fuzz::exigir(ultima.has_value(), "lo escrito se vuelve a leer");
    fuzz::exigir(*ultima == ActivacionAviso{boton}, "lo escrito se lee igual");
    return 0;
}
