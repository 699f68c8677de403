#pragma once

// Access control of page calls. Permissions live in manifests; a capability names windows,
// the kinds of page it covers (local pages, remote address patterns) and permissions; the
// engine resolves capabilities into grants per command and checks every call before the
// program's invoke handler sees it.
//
// Identifiers: "allow-x" (no prefix) names a permission of the program's own manifest
// "__app-acl__"; "core:window:allow-y" names the permission "allow-y" of the manifest
// "core:window"; "core:default" names the set "default" of the manifest "core". A set lists
// full identifiers (of permissions or of other sets).
//
// Command keys: a command of the program is keyed by its bare name ("tirk_version"); a command
// of the shell by "plugin:<part>|<command>" ("plugin:event|listen").

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/armazon/tipos.hpp"

namespace tirk::armazon {

inline constexpr std::string_view kManifiestoApp = "__app-acl__";

struct Permiso {
    std::string identificador;  // within its manifest: "allow-listen"
    std::string descripcion;
    std::vector<std::string> permitidos;  // command keys
    std::vector<std::string> denegados;   // command keys
};

struct ConjuntoPermisos {
    std::string identificador;  // within its manifest: "default"
    std::string descripcion;
    std::vector<std::string> permisos;  // full identifiers
};

struct Manifiesto {
    std::string clave;  // "__app-acl__", "core", "core:window", ...
    std::map<std::string, Permiso, std::less<>> permisos;
    std::map<std::string, ConjuntoPermisos, std::less<>> conjuntos;
};

using Manifiestos = std::map<std::string, Manifiesto, std::less<>>;

// The shell's own manifests: "core" with its set "default", and "core:path", "core:event",
// "core:window", "core:webview", "core:app", "core:image", "core:resources", "core:menu",
// "core:tray", each with a set "default".
[[nodiscard]] Manifiestos manifiestos_core();

struct Capacidad {
    std::string identificador;
    std::string descripcion;
    // Absent: the capability covers no remote page. Each pattern is an origin followed by a
    // path glob, e.g. "https://app.tirk.chat/*".
    std::optional<std::vector<std::string>> remoto;
    bool local = true;
    std::vector<std::string> ventanas;  // label globs ("*" any run, "?" one character)
    std::vector<std::string> webviews;  // label globs
    std::vector<std::string> permisos;  // identifiers, in order
    std::optional<std::vector<std::string>> plataformas;  // absent: every platform

    // The builder the setup sequence uses: create, then add remote patterns, windows and
    // permissions in order.
    [[nodiscard]] static Capacidad crear(std::string id);
    Capacidad& con_remoto(std::string patron);
    Capacidad& con_ventana(std::string etiqueta);
    Capacidad& con_webview(std::string etiqueta);
    Capacidad& con_permiso(std::string id);
    Capacidad& solo_remota();  // local off
};

// Where a grant applies: local pages, or remote pages whose address matches the pattern.
struct ContextoConcesion {
    bool local = true;
    std::string patron;  // empty when local
    friend bool operator==(const ContextoConcesion&, const ContextoConcesion&) = default;
};

struct Concesion {
    ContextoConcesion contexto;
    std::vector<std::string> ventanas;
    std::vector<std::string> webviews;
    std::string capacidad;  // identifier of the capability it came from, for diagnostics
};

// command key -> grants
using TablaConcesiones = std::map<std::string, std::vector<Concesion>, std::less<>>;

struct TablaAcceso {
    Manifiestos manifiestos;
    TablaConcesiones concesiones;
    TablaConcesiones negaciones;
};

// What the engine needs to know about one call.
struct Llamada {
    std::string_view comando;
    std::string_view ventana;    // calling window's label
    std::string_view webview;    // calling web view's label
    std::string_view direccion;  // address of the (top-level) page that called
    // The calling document's origin, where the back end knows it: granted only when it is its
    // address's own, never when opaque ("null").
    std::optional<std::string_view> origen = std::nullopt;
};

// "Command {} not allowed by ACL"
[[nodiscard]] std::string texto_no_permitido(std::string_view comando);
// "Command {} not found"
[[nodiscard]] std::string texto_no_encontrado(std::string_view comando);

// Resolves one capability against the manifests into the grants and refusals it adds.
// Fails on an unknown manifest, permission or set, and on a malformed remote pattern.
[[nodiscard]] Hecho resolver_capacidad(const Manifiestos& manifiestos, const Capacidad& capacidad,
                                       TablaConcesiones& concesiones, TablaConcesiones& negaciones);

// The engine: manifests and resolved grants behind a lock. Capabilities are added on the main
// thread while no window exists; checks run on whatever thread receives a call.
class ControlAcceso {
  public:
    ControlAcceso() = default;
    explicit ControlAcceso(TablaAcceso tabla);
    ControlAcceso(ControlAcceso&& otro) noexcept;
    ControlAcceso(const ControlAcceso&) = delete;
    ControlAcceso& operator=(const ControlAcceso&) = delete;
    ControlAcceso& operator=(ControlAcceso&&) = delete;

    // Adds a capability after resolving it; on failure nothing of it is kept.
    Hecho agregar(const Capacidad& capacidad);

    // Whether the call is granted: a refusal matching the call wins over every grant; else a
    // grant must match the window (or web view) label and the kind of page.
    [[nodiscard]] bool permitido(const Llamada& llamada) const;

    // The same as an answer ready for the page.
    [[nodiscard]] Hecho comprobar(const Llamada& llamada) const;

    [[nodiscard]] TablaAcceso copia() const;

  private:
    struct Estado;
    mutable std::shared_mutex mutex_;
    std::shared_ptr<Estado> estado_;
};

// Glob of labels: "*" matches any run of characters, "?" one character, all else itself.
[[nodiscard]] bool coincide_glob(std::string_view patron, std::string_view texto);

// Whether an address matches a remote pattern "<scheme>://<host>[:port]<path glob>": same
// scheme, same host (without case), same effective port, and the path matching the glob.
[[nodiscard]] bool coincide_patron_remoto(std::string_view patron, std::string_view direccion);

}  // namespace tirk::armazon
