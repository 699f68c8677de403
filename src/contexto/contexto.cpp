/*
 * Puts the application context together and can do so on a separate thread. contexto_generado
 * gathers the configuration, assets, package data and access table, and ends its thread on a fatal
 * error. contexto_en_hilo runs it, joins, and turns such an end into an error value for its
 * caller.
 */
#include "contexto/contexto.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "comun/fallo.hpp"
#include "comun/hilos.hpp"
#include "contexto/capacidades.hpp"
#include "contexto/configuracion.hpp"

namespace tirk::contexto {

// The span borrows the table's bytes, still compressed. An entry of zero bytes gives an empty
// span, so only an unknown key gives nullopt.
std::optional<std::span<const std::uint8_t>> FuenteActivos::buscar(std::string_view clave) const {
    const ActivoIncrustado* activo = buscar_activo(activos_, clave);
    if (activo == nullptr) return std::nullopt;
    return std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(activo->bytes.data()), activo->bytes.size());
}

armazon::Contexto contexto_generado(Activos activos) {
    armazon::Contexto c;
    c.configuracion = configuracion();
    c.recursos = std::make_shared<const FuenteActivos>(std::move(activos));
    c.paquete = info_paquete();
    auto acceso = estado_acceso();
    if (!acceso) fallo_fatal("la tabla de acceso no se pudo construir: " + acceso.error());
    c.acceso = std::move(*acceso);
    return c;
}

std::expected<armazon::Contexto, ErrorContexto> contexto_en_hilo(Activos activos) {
    // The thread's only link with the caller: it leaves the context here and ends.
    auto resultado = std::make_shared<std::optional<armazon::Contexto>>();
    auto hilo = lanzar_hilo("tirk-contexto", kPila8MiB,
                            [resultado, activos = std::move(activos)]() mutable {
                                resultado->emplace(contexto_generado(std::move(activos)));
                            });
    if (!hilo) return std::unexpected(ErrorContexto{FalloContexto::SinHilo, hilo.error()});
    // Joining comes before any look at resultado: the other thread writes it without a lock, and
    // only its end makes the value complete.
    if (auto fin = hilo->unir(); !fin) {
        return std::unexpected(
            ErrorContexto{FalloContexto::AlConstruir, fin.error().mensaje.value_or("")});
    }
    if (!resultado->has_value()) {
        return std::unexpected(ErrorContexto{FalloContexto::AlConstruir, ""});
    }
    return std::move(**resultado);
}

}  // namespace tirk::contexto
