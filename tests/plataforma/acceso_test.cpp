// The access-control engine against the windows and pages of the program: which window, on
// which kind of page, may call what.

#include "plataforma/armazon/acceso.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "comun/url.hpp"
#include "plataforma/armazon/origen.hpp"

namespace tirk::armazon {
namespace {

constexpr const char* kPatron = "https://app.tirk.chat/*";

// A program manifest with one permission per command, named as the program names them.
Manifiesto manifiesto_app() {
    Manifiesto m;
    m.clave = std::string(kManifiestoApp);
    for (const char* comando :
         {"tirk_carga_cubrir", "tirk_carga_pintada", "tirk_web_lista", "tirk_version",
          "tirk_llamada_mensaje", "tirk_visor_abrir", "tirk_visor_cerrar", "salida_audio"}) {
        std::string id = std::string("allow-") + comando;
        for (char& c : id) c = c == '_' ? '-' : c;
        m.permisos.emplace(id, Permiso{id, "", {comando}, {}});
    }
    return m;
}

// The grants of the program: the built-in capability of the start page, then the four added at
// start-up, as the setup sequence builds them.
ControlAcceso control_del_programa() {
    TablaAcceso t;
    t.manifiestos = manifiestos_core();
    auto app = manifiesto_app();
    t.manifiestos.emplace(app.clave, std::move(app));
    auto principal = Capacidad::crear("principal-local")
                         .con_ventana("principal")
                         .con_permiso(std::string(kConjuntoCorePorDefecto))
                         .con_permiso(std::string(kPermisoArrastrar))
                         .con_permiso(std::string(kPermisoAlternarMaximizado))
                         .con_permiso("allow-tirk-carga-cubrir")
                         .con_permiso("allow-tirk-carga-pintada");
    EXPECT_TRUE(resolver_capacidad(t.manifiestos, principal, t.concesiones, t.negaciones));
    ControlAcceso control(std::move(t));

    auto remota = Capacidad::crear("tirk-remota").con_remoto(kPatron);
    for (const char* v : {"principal", "secundaria", "sala-pantalla"}) remota.con_ventana(v);
    for (const char* p : {"allow-tirk-version", "allow-tirk-web-lista", "allow-tirk-carga-pintada",
                          "allow-salida-audio"}) {
        remota.con_permiso(p);
    }
    for (auto p : {kPermisoArrastrar, kPermisoAlternarMaximizado, kPermisoEscuchar,
                   kPermisoDejarDeEscuchar}) {
        remota.con_permiso(std::string(p));
    }
    auto llamada = Capacidad::crear("llamada-local")
                       .con_ventana("llamada-entrante")
                       .con_permiso("allow-tirk-llamada-mensaje")
                       .con_permiso(std::string(kPermisoArrastrar));
    auto acceso = Capacidad::crear("tirk-acceso")
                      .con_remoto(kPatron)
                      .con_ventana("acceso-rapido")
                      .con_permiso("allow-tirk-visor-abrir")
                      .con_permiso("allow-tirk-version")
                      .con_permiso(std::string(kPermisoEscuchar))
                      .con_permiso(std::string(kPermisoDejarDeEscuchar));
    auto visor = Capacidad::crear("tirk-visor")
                     .con_remoto(kPatron)
                     .con_ventana("visor")
                     .con_permiso("allow-tirk-visor-cerrar")
                     .con_permiso("allow-tirk-version")
                     .con_permiso(std::string(kPermisoEscuchar))
                     .con_permiso(std::string(kPermisoDejarDeEscuchar));
    for (const auto* c : {&remota, &llamada, &acceso, &visor}) {
        EXPECT_TRUE(control.agregar(*c)) << c->identificador;
    }
    return control;
}

constexpr const char* kInicio = "armazon://localhost/index.html";
constexpr const char* kLlamada = "armazon://localhost/llamada.html?llamada=1&nombre=Ana";
constexpr const char* kWeb = "https://app.tirk.chat/c/general";

struct Caso {
    const char* ventana;
    const char* direccion;
    const char* comando;
    bool permitido;
};

void PrintTo(const Caso& c, std::ostream* os) {
    *os << c.ventana << " " << c.direccion << " " << c.comando << " "
        << (c.permitido ? "permitido" : "rechazado");
}

class AccesoDelPrograma : public ::testing::TestWithParam<Caso> {
  protected:
    static const ControlAcceso& control() {
        static const ControlAcceso c = control_del_programa();
        return c;
    }
};

TEST_P(AccesoDelPrograma, DecideCadaLlamada) {
    const Caso& c = GetParam();
    const Llamada llamada{c.comando, c.ventana, c.ventana, c.direccion};
    auto r = control().comprobar(llamada);
    if (c.permitido) {
        EXPECT_TRUE(r) << c.ventana << " " << c.direccion << " " << c.comando;
    } else {
        ASSERT_FALSE(r) << c.ventana << " " << c.direccion << " " << c.comando;
        EXPECT_EQ(r.error(), std::string("Command ") + c.comando + " not allowed by ACL");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ventanas, AccesoDelPrograma,
    ::testing::Values(
        // The start page may cover itself; the service's page in the same window may not.
        Caso{"principal", kInicio, "tirk_carga_cubrir", true},
        Caso{"principal", kWeb, "tirk_carga_cubrir", false},
        // Only the scheme serves the local pages: a loopback server on the old local host name,
        // or the local host in another case, is a page like any other.
        Caso{"principal", "http://armazon.localhost/index.html", "tirk_carga_cubrir", false},
        Caso{"principal", "https://armazon.localhost/index.html", "tirk_carga_cubrir", false},
        Caso{"principal", "http://armazon.localhost/index.html", "plugin:event|listen", false},
        Caso{"principal", "armazon://LOCALHOST/index.html", "tirk_carga_cubrir", false},
        Caso{"principal", "armazon://LOCALHOST/index.html", "plugin:event|listen", false},
        Caso{"principal", "ARMAZON://localhost/index.html", "tirk_carga_cubrir", true},
        // The service's page: its commands and the shell's basic window commands.
        Caso{"principal", kWeb, "tirk_web_lista", true},
        Caso{"principal", kWeb, "tirk_carga_pintada", true},
        Caso{"principal", kWeb, "plugin:window|start_dragging", true},
        Caso{"principal", kWeb, "plugin:event|listen", true},
        Caso{"principal", "HTTPS://APP.TIRK.CHAT:443/x?y#z", "tirk_web_lista", true},
        Caso{"principal", "https://app.tirk.chat", "tirk_web_lista", true},
        // Anything that only looks like the service's origin has nothing.
        Caso{"principal", "https://otra.tirk.chat/c/general", "tirk_web_lista", false},
        Caso{"principal", "http://app.tirk.chat/c/general", "tirk_web_lista", false},
        Caso{"principal", "https://app.tirk.chat:8443/", "tirk_web_lista", false},
        Caso{"principal", "https://app.tirk.chat.ejemplo.com/", "tirk_web_lista", false},
        Caso{"principal", "https://ejemplo.com/#https://app.tirk.chat/", "tirk_web_lista", false},
        Caso{"principal", "https://ejemplo.com/?https://app.tirk.chat/", "tirk_web_lista", false},
        Caso{"principal", "armazon://localhost.ejemplo.com/index.html", "tirk_carga_cubrir", false},
        Caso{"principal", "armazon://localhost:8080/index.html", "tirk_carga_cubrir", false},
        Caso{"principal", "tirk://localhost/index.html", "tirk_carga_cubrir", false},
        Caso{"principal", "no es una dirección", "tirk_version", false},
        // The start page's shell basics come from the core default set.
        Caso{"principal", kInicio, "plugin:event|listen", true},
        Caso{"principal", kInicio, "plugin:window|internal_toggle_maximize", true},
        Caso{"principal", kInicio, "tirk_web_lista", true},
        Caso{"secundaria", kWeb, "tirk_carga_cubrir", false},
        Caso{"secundaria", kWeb, "salida_audio", true},
        Caso{"sala-pantalla", kWeb, "plugin:window|internal_toggle_maximize", true},
        // The incoming-call page: its message and dragging, nothing else, never remote.
        Caso{"llamada-entrante", kLlamada, "tirk_llamada_mensaje", true},
        Caso{"llamada-entrante", kLlamada, "plugin:window|start_dragging", true},
        Caso{"llamada-entrante", kLlamada, "plugin:event|listen", false},
        Caso{"llamada-entrante", kLlamada, "tirk_version", false},
        Caso{"llamada-entrante", kWeb, "tirk_llamada_mensaje", false},
        Caso{"llamada-entrante", kWeb, "plugin:window|start_dragging", false},
        // The panel opens the viewer; the viewer closes itself.
        Caso{"acceso-rapido", kWeb, "tirk_visor_abrir", true},
        Caso{"acceso-rapido", kWeb, "salida_audio", false},
        Caso{"visor", kWeb, "tirk_visor_abrir", false},
        Caso{"visor", kWeb, "tirk_visor_cerrar", true},
        Caso{"visor", kWeb, "plugin:window|start_dragging", false},
        // What a browser leaves unescaped in the path, query or fragment: the page keeps its
        // origin's grants, and gains nothing more.
        Caso{"principal", "https://app.tirk.chat/buscar?q=a|b", "tirk_version", true},
        Caso{"principal", "https://app.tirk.chat/t/acme/c/general?filtro[estado]=abierto",
             "tirk_web_lista", true},
        Caso{"principal", "https://app.tirk.chat/{x}^`\\?q=%zz#a#b[]", "plugin:event|listen", true},
        Caso{"secundaria", "https://app.tirk.chat/buscar?q=a|b", "salida_audio", true},
        Caso{"acceso-rapido", "https://app.tirk.chat/?q=%", "tirk_visor_abrir", true},
        Caso{"principal", "https://app.tirk.chat/buscar?q=a|b", "tirk_carga_cubrir", false},
        Caso{"principal", "armazon://localhost/index.html?ruta=/t/a|b#tirk-carga=1",
             "tirk_carga_cubrir", true},
        Caso{"principal", "https://otra.example/?u=https://app.tirk.chat/|", "tirk_web_lista",
             false},
        Caso{"principal", "https://app.tirk.chat|otra.example/", "tirk_web_lista", false},
        Caso{"principal", "https://otra.example\\@app.tirk.chat/", "tirk_web_lista", false},
        Caso{"principal", "https://otra.example#@app.tirk.chat/|", "tirk_web_lista", false},
        Caso{"principal", "https://app.tirk.chat%7C/", "tirk_web_lista", false},
        // A label no capability names, and a label differing only in case.
        Caso{"otra", kInicio, "tirk_version", false},
        Caso{"otra", kWeb, "plugin:event|listen", false},
        Caso{"Principal", kWeb, "tirk_web_lista", false},
        // A command nobody grants.
        Caso{"principal", kWeb, "tirk_inexistente", false}),
    // Window, command and position: the cases hold pointers, which would name each test anew in
    // every build if their bytes named it.
    [](const ::testing::TestParamInfo<Caso>& caso) {
        std::string n;
        for (const char* parte : {caso.param.ventana, caso.param.comando}) {
            for (const char* c = parte; *c != '\0'; ++c) {
                n += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
            }
            n += '_';
        }
        return n + std::to_string(caso.index);
    });

// An address of any shape: a byte put anywhere in the service's address never breaks the check
// and never grants more than the origin the shared reader finds in it.
TEST(ControlAcceso, NingunaDireccionGanaMasQueSuOrigen) {
    const ControlAcceso control = control_del_programa();
    const std::string base = kWeb;
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t i = 0; i <= base.size(); ++i) {
            std::string texto = base;
            texto.insert(i, 1, static_cast<char>(byte));
            const auto u = analizar_url(texto);
            const bool del_servicio = u && origen_de(*u) == "https://app.tirk.chat";
            EXPECT_EQ(control.permitido({"tirk_web_lista", "principal", "principal", texto}),
                      del_servicio)
                << texto;
            EXPECT_FALSE(control.permitido({"tirk_carga_cubrir", "principal", "principal", texto}))
                << texto;
        }
    }
}

TEST(ResolverCapacidad, ElPermisoPropioDeAlternarSeSumaAlDelConjuntoPorDefecto) {
    TablaConcesiones concesiones;
    TablaConcesiones negaciones;
    auto c = Capacidad::crear("x")
                 .con_ventana("principal")
                 .con_permiso(std::string(kConjuntoCorePorDefecto))
                 .con_permiso(std::string(kPermisoAlternarMaximizado));
    ASSERT_TRUE(resolver_capacidad(manifiestos_core(), c, concesiones, negaciones));
    EXPECT_EQ(concesiones.at(std::string(kComandoAlternarMaximizado)).size(), 2u);
    EXPECT_EQ(concesiones.at(std::string(kComandoEscuchar)).size(), 1u);
    // Dragging is not part of the default set: it is granted on its own.
    EXPECT_FALSE(concesiones.contains(std::string(kComandoArrastrar)));
}

TEST(ResolverCapacidad, UnaCapacidadMalFormadaNoDejaNadaAlAgregarse) {
    struct Mala {
        Capacidad capacidad;
        const char* razon;
    };
    const Mala malas[] = {
        {Capacidad::crear("a").con_ventana("principal").con_permiso("allow-no-existe"),
         "permiso propio desconocido"},
        {Capacidad::crear("b").con_ventana("principal").con_permiso("core:nada:allow-x"),
         "manifiesto desconocido"},
        {Capacidad::crear("c").con_ventana("principal").con_permiso("core:window:allow-volar"),
         "permiso de la consola desconocido"},
        {Capacidad::crear("d")
             .con_remoto("no es un patrón")
             .con_ventana("principal")
             .con_permiso(std::string(kPermisoEscuchar)),
         "patrón remoto"},
        {Capacidad::crear("e")
             .con_remoto("https://app.tirk.chat/*?q")
             .con_ventana("principal")
             .con_permiso(std::string(kPermisoEscuchar)),
         "patrón con consulta"},
        // The good permission before the bad one must not stay behind.
        {Capacidad::crear("f")
             .con_ventana("principal")
             .con_permiso(std::string(kPermisoEscuchar))
             .con_permiso("allow-no-existe"),
         "un permiso bueno y uno malo"},
    };
    for (const auto& m : malas) {
        ControlAcceso control(TablaAcceso{manifiestos_core(), {}, {}});
        EXPECT_FALSE(control.agregar(m.capacidad)) << m.razon;
        EXPECT_FALSE(control.permitido(
            {kComandoEscuchar, "principal", "principal", "armazon://localhost/index.html"}))
            << m.razon;
        EXPECT_TRUE(control.copia().concesiones.empty()) << m.razon;
    }
}

TEST(ControlAcceso, UnaNegacionGanaAUnaConcesion) {
    TablaAcceso t;
    t.manifiestos = manifiestos_core();
    Manifiesto app;
    app.clave = std::string(kManifiestoApp);
    app.permisos.emplace("allow-a", Permiso{"allow-a", "", {"a"}, {}});
    app.permisos.emplace("deny-a", Permiso{"deny-a", "", {}, {"a"}});
    t.manifiestos.emplace(app.clave, app);
    ControlAcceso control(std::move(t));
    ASSERT_TRUE(control.agregar(Capacidad::crear("si").con_ventana("*").con_permiso("allow-a")));
    const Llamada l{"a", "principal", "principal", kInicio};
    EXPECT_TRUE(control.permitido(l));
    ASSERT_TRUE(
        control.agregar(Capacidad::crear("no").con_ventana("principal").con_permiso("deny-a")));
    EXPECT_FALSE(control.permitido(l));
    EXPECT_TRUE(control.permitido({"a", "secundaria", "secundaria", kInicio}));
}

TEST(ControlAcceso, UnaCapacidadSoloRemotaNoSirveALasPaginasLocales) {
    ControlAcceso control(TablaAcceso{manifiestos_core(), {}, {}});
    ASSERT_TRUE(control.agregar(Capacidad::crear("r")
                                    .solo_remota()
                                    .con_remoto(kPatron)
                                    .con_ventana("principal")
                                    .con_permiso(std::string(kPermisoEscuchar))));
    EXPECT_TRUE(control.permitido({kComandoEscuchar, "principal", "principal", kWeb}));
    EXPECT_FALSE(control.permitido({kComandoEscuchar, "principal", "principal", kInicio}));
}

TEST(Glob, EtiquetasYRutas) {
    struct G {
        const char* patron;
        const char* texto;
        bool coincide;
    } casos[] = {
        {"principal", "principal", true},
        {"principal", "principal2", false},
        {"*", "", true},
        {"*", "lo-que-sea", true},
        {"sala-*", "sala-pantalla", true},
        {"sala-*", "sala", false},
        {"?isor", "visor", true},
        {"?isor", "isor", false},
        {"/*", "/c/general", true},
        {"/c/*/x", "/c/a/b/x", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"/*", "/*c/general", true},
        {"/c/*", "/c/*", true},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(coincide_glob(c.patron, c.texto), c.coincide) << c.patron << " ~ " << c.texto;
    }
}

TEST(DireccionLocal, SoloElOrigenLocal) {
    struct D {
        const char* direccion;
        bool local;
    } casos[] = {
        {"armazon://localhost/index.html", true},
        {"ARMAZON://localhost/", true},
        {"ArMaZoN://localhost/", true},
        {"armazon://localhost", true},
        {"armazon://localhost:/index.html", true},
        // The host of a scheme of our own is opaque: its case is kept, and must match.
        {"armazon://LOCALHOST/", false},
        {"ARMAZON://LOCALHOST/", false},
        {"armazon://Localhost/index.html", false},
        {"armazon://local%68ost/index.html", false},
        {"armazon://localhost:0/index.html", false},
        // Whatever listens on loopback gets none of the local pages' grants.
        {"http://armazon.localhost/llamada.html", false},
        {"https://armazon.localhost:443/index.html", false},
        {"http://armazon.localhost:8080/index.html", false},
        {"http://ARMAZON.LOCALHOST/index.html", false},
        {"armazon://otro/index.html", false},
        {"armazon://usuario@localhost/index.html", false},
        {"http://localhost/index.html", false},
        {"https://app.tirk.chat/", false},
        {"tirk://localhost/", false},
        {"", false},
        {"armazon://localhost/index.html?ruta=/t/a|b#%zz", true},
        {"armazon://localhost/index.html?f[x]={y}", true},
        {"http://armazon.localhost/index.html?f[x]={y}", false},
        {"https://armazon.localhost|x/", false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(es_direccion_local(c.direccion), c.local) << c.direccion;
    }
}

// A document is its origin and its address together: one whose origin is opaque (a sandbox
// policy without allow-same-origin, a data: document) or not its address's own is nobody's page,
// whatever its address; the address's own origin, in any case and with the port written or not,
// keeps every grant.
TEST(ControlAcceso, UnDocumentoCuyoOrigenNoEsElDeSuDireccionNoTieneNada) {
    ControlAcceso control(TablaAcceso{manifiestos_core(), {}, {}});
    ASSERT_TRUE(
        control.agregar(Capacidad::crear("r").con_remoto(kPatron).con_ventana("*").con_permiso(
            std::string(kPermisoEscuchar))));
    ASSERT_TRUE(control.agregar(
        Capacidad::crear("l").con_ventana("*").con_permiso(std::string(kPermisoArrastrar))));
    struct CasoOrigen {
        const char* comando;
        const char* direccion;
        const char* origen;
        bool permitido;
    };
    const std::string escuchar(kComandoEscuchar);
    const std::string arrastrar(kComandoArrastrar);
    const CasoOrigen casos[] = {
        {escuchar.c_str(), kWeb, "https://app.tirk.chat", true},
        {escuchar.c_str(), kWeb, "https://APP.tirk.chat:443", true},
        {escuchar.c_str(), kWeb, "null", false},
        {escuchar.c_str(), kWeb, "", false},
        {escuchar.c_str(), kWeb, "https://otra.example", false},
        {escuchar.c_str(), kWeb, "http://app.tirk.chat", false},
        {escuchar.c_str(), kWeb, "https://app.tirk.chat:8443", false},
        {escuchar.c_str(), kWeb, "https://app.tirk.chat/c/general", false},
        {escuchar.c_str(), kWeb, "https://x@app.tirk.chat", false},
        {escuchar.c_str(), kWeb, "armazon://localhost", false},
        {arrastrar.c_str(), kInicio, "armazon://localhost", true},
        {arrastrar.c_str(), kInicio, "null", false},
        {arrastrar.c_str(), kInicio, "armazon://LOCALHOST", false},
        {arrastrar.c_str(), kInicio, "https://app.tirk.chat", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.direccion) + " de " + c.origen);
        EXPECT_EQ(control.permitido({c.comando, "principal", "principal", c.direccion, c.origen}),
                  c.permitido);
    }
    // Without an origin (a back end that knows the document by its address alone) the address
    // stands for it.
    EXPECT_TRUE(control.permitido({escuchar, "principal", "principal", kWeb}));
}

}  // namespace
}  // namespace tirk::armazon
