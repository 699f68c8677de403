/*
 * Builds what a sender needs around an event: the JSON payload, the warning for a failed delivery
 * and, for DOM events, the script that raises them. The functions hold no state and send nothing
 * themselves. Payload builders take their texts by value and move them in, or copy a view into a
 * string, so the result does not depend on the caller's buffers. The warnings shorten routes
 * first, since they can leave the machine.
 */
#include "contrato/eventos.hpp"

#include <fmt/core.h>

#include <algorithm>

namespace tirk {

using json::Valor;

namespace carga {

Valor navegar(std::string ruta) { return Valor{{"ruta", std::move(ruta)}}; }
Valor ping() { return Valor::object(); }
Valor sala_cerrada() { return Valor{{"tipo", "cerrada"}}; }
Valor acceso_abrir(std::optional<std::string> id) {
    Valor r = Valor::object();
    // Without an id the member is still written, as {"id": null}, so the key is present in both
    // cases.
    r["id"] = id ? Valor(std::move(*id)) : Valor(nullptr);
    return r;
}
Valor acceso_fijar(std::string org, std::string canal, bool fijar) {
    return Valor{{"org", std::move(org)}, {"canal", std::move(canal)}, {"fijar", fijar}};
}
Valor acceso_reordenar(std::vector<std::string> ids) {
    Valor r = Valor::object();
    r["ids"] = std::move(ids);
    return r;
}
Valor abrir_ajustes() { return Valor{{"seccion", "acceso-rapido"}}; }
Valor acceso_menu(std::string accion, std::string org, std::string canal) {
    return Valor{
        {"accion", std::move(accion)}, {"org", std::move(org)}, {"canal", std::move(canal)}};
}
Valor menu(std::string accion) { return Valor{{"accion", std::move(accion)}}; }
Valor arrastre_fallo(std::string nombre, std::string motivo) {
    return Valor{{"nombre", std::move(nombre)}, {"motivo", std::move(motivo)}};
}
Valor maximizada(bool maximizada) { return Valor{{"maximizada", maximizada}}; }
Valor enfoque(bool visible) { return Valor{{"visible", visible}}; }
Valor transparencia(bool reducida) { return Valor{{"reducida", reducida}}; }
Valor vidrio(bool activo, std::uint8_t intensidad, std::string_view tipo) {
    Valor r = Valor::object();
    r["activo"] = activo;
    r["intensidad"] = intensidad;
    r["material"] = nullptr;
    r["tipo"] = std::string(tipo);
    return r;
}
Valor descargas(Valor lista, std::optional<std::string> nueva) {
    Valor r = Valor::object();
    r["lista"] = std::move(lista);
    r["nueva"] = nueva ? Valor(std::move(*nueva)) : Valor(nullptr);
    return r;
}
Valor salida_audio(std::string_view tipo) { return Valor{{"tipo", std::string(tipo)}}; }
Valor nube_vuelta_ticket(std::string proveedor, std::string ticket) {
    return Valor{{"proveedor", std::move(proveedor)}, {"ticket", std::move(ticket)}};
}
// Shares "proveedor" with the ticket form; which of "error" or "ticket" is present tells the two
// outcomes apart.
Valor nube_vuelta_error(std::string proveedor, std::string error) {
    return Valor{{"error", std::move(error)}, {"proveedor", std::move(proveedor)}};
}
Valor nube_seleccion(std::string_view estado, std::string ref) {
    return Valor{{"estado", std::string(estado)}, {"ref", std::move(ref)}};
}

}  // namespace carga

namespace aviso_evento {
namespace {
// A route's first segment when it is a plain short word ("t", "client"), with a mark for what
// follows; the rest names the user's teams, channels and messages, and a warning goes out in
// a remote report.
std::string primer_tramo(std::string_view ruta) {
    if (ruta.empty()) return "(ruta vacía)";
    std::string tramo;
    if (ruta.starts_with('/')) {
        tramo += '/';
        ruta.remove_prefix(1);
    }
    // With no separator find_first_of gives npos; the minimum turns that into the route's length,
    // so the comparison below means "something follows".
    const auto fin = std::min(ruta.find_first_of("/?#"), ruta.size());
    const auto primero = ruta.substr(0, fin);
    // An empty segment also counts as plain, so "/" comes out as "/".
    const bool llano = primero.size() <= 24 && std::ranges::all_of(primero, [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '-' || c == '_';
                       });
    if (!llano) return tramo + "…";
    tramo += primero;
    // "/t/abc" becomes "/t/…" and "/client?x=1" becomes "/client…": the reader learns that more
    // followed, not what it was.
    if (fin < ruta.size()) tramo += ruta[fin] == '/' ? "/…" : "…";
    return tramo;
}
}  // namespace

std::string navegar(std::string_view ruta) {
    return fmt::format("no se pudo pedir navegar a {}", primer_tramo(ruta));
}
std::string menu(std::string_view id) { return fmt::format("no se pudo mandar «{}» a la web", id); }
}  // namespace aviso_evento

// The name goes between the quotes unescaped, so it must hold no quote or backslash, as the evento
// constants do not. Doubled braces are fmt's escape for a literal one.
std::string script_evento_dom(std::string_view nombre, const Valor& detalle) {
    return fmt::format("window.dispatchEvent(new CustomEvent(\"{}\", {{ detail: {} }}));", nombre,
                       json::escribir(detalle));
}

}  // namespace tirk
