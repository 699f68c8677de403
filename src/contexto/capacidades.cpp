/*
 * Decides which pages may call what, by turning the family bits of the command table into
 * permissions of the shell's access control. The main window's local capability is resolved here
 * into the access table that the context carries. The run-time ones are only built and returned,
 * around the pattern that patron_remoto makes from the web address. Command permissions come from
 * the table; the shell's own are named by hand in each capability.
 */
#include "contexto/capacidades.hpp"

#include <cstdint>
#include <initializer_list>

#include "comun/url.hpp"
#include "contexto/permisos.hpp"
#include "contrato/comandos.hpp"
#include "contrato/etiquetas.hpp"
#include "plataforma/armazon/origen.hpp"

namespace tirk::contexto {
namespace {

using armazon::Capacidad;

// The "allow-" permission of every command whose row grants it to this family of pages, in
// the table's order.
void agregar_comandos(Capacidad& c, std::uint8_t de_la_familia) {
    // One shared bit is enough: tirk_version carries 1 | 2 | 4 = 7, so the viewer (4) gets it and
    // the call page (8) does not.
    for (const auto& comando : kTablaComandos) {
        if ((comando.familias & de_la_familia) == 0) continue;
        // tabla_permisos names its permissions with this same function, so each name granted here
        // has an entry there.
        c.con_permiso(permiso_permitir(comando.nombre));
    }
}

void agregar_permisos(Capacidad& c, std::initializer_list<std::string_view> permisos) {
    for (const auto p : permisos) c.con_permiso(std::string(p));
}

}  // namespace

Capacidad capacidad_principal() {
    auto c = Capacidad::crear("principal-local");
    c.descripcion = "La página de inicio de la ventana principal";
    c.con_ventana(std::string(etiqueta::kPrincipal));
    agregar_permisos(c, {armazon::kConjuntoCorePorDefecto, armazon::kPermisoArrastrar,
                         armazon::kPermisoAlternarMaximizado});
    agregar_comandos(c, familia::kInicio);
    return c;
}

armazon::Res<std::string> patron_remoto(std::string_view origen_web) {
    const auto direccion = analizar_url(origen_web);
    if (!direccion) return std::unexpected(direccion.error());
    std::string origen = origen_de(*direccion);
    // An opaque origin matches no page at all; a capability must not be built on one.
    if (origen == "null") {
        return std::unexpected("la web no tiene un origen: " + std::string(origen_web));
    }
    return origen + "/*";
}

armazon::Res<armazon::TablaAcceso> estado_acceso() {
    armazon::TablaAcceso t;
    t.manifiestos = armazon::manifiestos_core();
    auto propia = tabla_permisos();
    // Both kinds of manifest must be in place before the resolution below, because the capability
    // names core permissions as well as the program's. An entry already under this key is
    // replaced.
    t.manifiestos.insert_or_assign(propia.clave, std::move(propia));
    if (auto r = armazon::resolver_capacidad(t.manifiestos, capacidad_principal(), t.concesiones,
                                             t.negaciones);
        !r) {
        return std::unexpected(r.error());
    }
    return t;
}

std::vector<Capacidad> capacidades_en_ejecucion(std::string_view patron) {
    std::vector<Capacidad> v;

    // The main window's label is also in capacidad_principal. The remote pattern separates the
    // two: web pages there get the kWeb commands, the local start page the kInicio ones.
    auto remota = Capacidad::crear("tirk-remota");
    remota.con_remoto(std::string(patron));
    for (const auto ventana : {etiqueta::kPrincipal, etiqueta::kSecundaria, etiqueta::kSala}) {
        remota.con_ventana(std::string(ventana));
    }
    agregar_comandos(remota, familia::kWeb);
    agregar_permisos(remota, {armazon::kPermisoArrastrar, armazon::kPermisoAlternarMaximizado,
                              armazon::kPermisoEscuchar, armazon::kPermisoDejarDeEscuchar});
    v.push_back(std::move(remota));

    // The only one of the four without con_remoto: its page is local, so the pattern plays no
    // part.
    auto llamada = Capacidad::crear("llamada-local");
    llamada.con_ventana(std::string(etiqueta::kLlamada));
    agregar_comandos(llamada, familia::kLlamada);
    agregar_permisos(llamada, {armazon::kPermisoArrastrar});
    v.push_back(std::move(llamada));

    auto acceso = Capacidad::crear("tirk-acceso");
    acceso.con_remoto(std::string(patron));
    acceso.con_ventana(std::string(etiqueta::kPanel));
    agregar_comandos(acceso, familia::kPanel);
    agregar_permisos(acceso, {armazon::kPermisoEscuchar, armazon::kPermisoDejarDeEscuchar});
    v.push_back(std::move(acceso));

    // tirk_visor_cerrar is granted here, while tirk_visor_abrir carries kPanel and so belongs to
    // the panel's capability above.
    auto visor = Capacidad::crear("tirk-visor");
    visor.con_remoto(std::string(patron));
    visor.con_ventana(std::string(etiqueta::kVisor));
    agregar_comandos(visor, familia::kVisor);
    agregar_permisos(visor, {armazon::kPermisoEscuchar, armazon::kPermisoDejarDeEscuchar});
    v.push_back(std::move(visor));

    return v;
}

}  // namespace tirk::contexto
