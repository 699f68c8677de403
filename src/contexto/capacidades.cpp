#include "contexto/capacidades.hpp"

#include <array>
#include <initializer_list>

#include "comun/url.hpp"
#include "contexto/permisos.hpp"
#include "contrato/etiquetas.hpp"
#include "plataforma/armazon/origen.hpp"

namespace tirk::contexto {
namespace {

using armazon::Capacidad;

// The windows of the service's web application, whichever page they show.
constexpr std::array<std::string_view, 61> kPermisosRemota = {
    "allow-tirk-version",
    "allow-tirk-recargar",
    "allow-tirk-latido",
    "allow-tirk-al-iniciar-estado",
    "allow-tirk-al-iniciar-pulsar",
    "allow-tirk-reiniciar",
    "allow-tirk-no-leidos",
    "allow-tirk-subidas-estado",
    "allow-tirk-notificar",
    "allow-tirk-avisos-textos",
    "allow-tirk-aviso-acciones-listas",
    "allow-tirk-aviso-accion-estado",
    "allow-tirk-avisos-retirar",
    "allow-tirk-permiso-notificaciones",
    "allow-tirk-canal-distribucion",
    "allow-tirk-transparencia-reducida",
    "allow-tirk-tema",
    "allow-tirk-vidrio",
    "allow-tirk-vidrio-estado",
    "allow-tirk-abrir-fuera",
    "allow-tirk-ventana-sistema",
    "allow-tirk-ventana-sistema-cerrar",
    "allow-tirk-icloud-estado",
    "allow-tirk-icloud-abrir",
    "allow-tirk-icloud-guardar",
    "allow-tirk-menu-admin",
    "allow-tirk-descarga-iniciar",
    "allow-tirk-descarga-cancelar",
    "allow-tirk-descarga-reintentar",
    "allow-tirk-descarga-abrir",
    "allow-tirk-descarga-mostrar",
    "allow-tirk-descarga-quitar",
    "allow-tirk-descargas-limpiar",
    "allow-tirk-descargas-lista",
    "allow-tirk-ventana",
    "allow-tirk-selector-disponible",
    "allow-tirk-sesion-activa",
    "allow-tirk-globos",
    "allow-tirk-sala-ventana",
    "allow-tirk-sala-mensaje",
    "allow-tirk-llamada-ventana",
    "allow-tirk-acceso-rapido",
    "allow-tirk-acceso-abrir-en-tirk",
    "allow-tirk-acceso-ajustes",
    "allow-tirk-acceso-encoger",
    "allow-tirk-acceso-trozo",
    "allow-tirk-acceso-aviso",
    "allow-tirk-acceso-soltar-fin",
    "allow-tirk-acceso-soltar-nota",
    "allow-tirk-acceso-soltar-resultados",
    "allow-tirk-acceso-todo-resultado",
    "allow-tirk-pantalla-grabar",
    "allow-tirk-web-lista",
    "allow-tirk-carga-pintada",
    "allow-salida-audio",
    "allow-tirk-barra-modelo",
    "allow-tirk-barra-avatar",
    "allow-tirk-barra-copiar",
    "allow-tirk-barra-estado",
    "allow-tirk-barra-soltados",
    "allow-tirk-barra-archivo",
};

constexpr std::array<std::string_view, 20> kPermisosAcceso = {
    "allow-tirk-acceso-lista",           "allow-tirk-acceso-panel", "allow-tirk-acceso-archivo",
    "allow-tirk-acceso-reordenar",       "allow-tirk-acceso-fijar", "allow-tirk-acceso-ajustes",
    "allow-tirk-acceso-abrir-en-tirk",   "allow-tirk-version",      "allow-tirk-vidrio-estado",
    "allow-tirk-transparencia-reducida", "allow-tirk-menu-mensaje", "allow-tirk-acceso-abrir",
    "allow-tirk-acceso-expandir",        "allow-tirk-visor-abrir",  "allow-tirk-arrastre",
    "allow-tirk-arrastre-bytes",         "allow-tirk-menu-cerrar",  "allow-tirk-compartir",
    "allow-tirk-mostrar-en-finder",      "allow-tirk-guardar-como",
};

constexpr std::array<std::string_view, 5> kPermisosVisor = {
    "allow-tirk-visor-cerrar",           "allow-tirk-arrastre",
    "allow-tirk-arrastre-bytes",         "allow-tirk-version",
    "allow-tirk-transparencia-reducida",
};

template <std::size_t N>
void agregar_permisos(Capacidad& c, const std::array<std::string_view, N>& permisos) {
    for (const auto p : permisos) c.con_permiso(std::string(p));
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
                         armazon::kPermisoAlternarMaximizado, "allow-tirk-carga-cubrir",
                         "allow-tirk-carga-pintada"});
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

    auto remota = Capacidad::crear("tirk-remota");
    remota.con_remoto(std::string(patron));
    for (const auto ventana : {etiqueta::kPrincipal, etiqueta::kSecundaria, etiqueta::kSala}) {
        remota.con_ventana(std::string(ventana));
    }
    agregar_permisos(remota, kPermisosRemota);
    agregar_permisos(remota, {armazon::kPermisoArrastrar, armazon::kPermisoAlternarMaximizado,
                              armazon::kPermisoEscuchar, armazon::kPermisoDejarDeEscuchar});
    v.push_back(std::move(remota));

    auto llamada = Capacidad::crear("llamada-local");
    llamada.con_ventana(std::string(etiqueta::kLlamada));
    agregar_permisos(llamada, {"allow-tirk-llamada-mensaje", armazon::kPermisoArrastrar});
    v.push_back(std::move(llamada));

    auto acceso = Capacidad::crear("tirk-acceso");
    acceso.con_remoto(std::string(patron));
    acceso.con_ventana(std::string(etiqueta::kPanel));
    agregar_permisos(acceso, kPermisosAcceso);
    agregar_permisos(acceso, {armazon::kPermisoEscuchar, armazon::kPermisoDejarDeEscuchar});
    v.push_back(std::move(acceso));

    auto visor = Capacidad::crear("tirk-visor");
    visor.con_remoto(std::string(patron));
    visor.con_ventana(std::string(etiqueta::kVisor));
    agregar_permisos(visor, kPermisosVisor);
    agregar_permisos(visor, {armazon::kPermisoEscuchar, armazon::kPermisoDejarDeEscuchar});
    v.push_back(std::move(visor));

    return v;
}

}  // namespace tirk::contexto
