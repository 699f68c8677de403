/*
 * Maintains a per-user autostart desktop entry and answers start-at-login questions from it.
 * AlIniciarXdg writes, deletes, checks and watches the entry; iniciar has to run first, because it
 * fills the path, link folder and name the other methods use. RegistroAutoarranque answers two
 * registry reads from the same file and forwards its other calls to the base registry. The two
 * classes meet only in that file, which is parsed again on each query, so edits made by other
 * programs are seen.
 */
#include "plataforma/gtk/autoarranque.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "plataforma/armazon/app.hpp"
#include "plataforma/gtk/escritorio.hpp"
#include "plataforma/gtk/glib.hpp"
#include "plataforma/sistema/tarea_inicio.hpp"

namespace tirk::gtk {

namespace {

constexpr const char* kGrupo = G_KEY_FILE_DESKTOP_GROUP;
constexpr const char* kActivaGnome = "X-GNOME-Autostart-enabled";

bool es_entrada(sistema::Raiz raiz, std::string_view clave, std::string_view nombre,
                std::string_view esperado, std::string_view propio) {
    sistema::TablaRegistro::SinCaso sin_caso;
    // The comparator is an ordering, not an equality test: two strings match when neither sorts
    // before the other.
    const auto igual = [&](std::string_view a, std::string_view b) {
        return !sin_caso(a, b) && !sin_caso(b, a);
    };
    return raiz == sistema::Raiz::UsuarioActual && igual(clave, esperado) && igual(nombre, propio);
}

}  // namespace

std::filesystem::path archivo_autoarranque(std::string_view identificador) {
    std::filesystem::path config;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') {
        config = x;
    } else {
        config = std::filesystem::path(g_get_home_dir()) / ".config";
    }
    // The suffix is appended as text because an identifier may contain dots: "org.ejemplo.app"
    // gives "org.ejemplo.app.desktop", where replacing the extension would lose "app".
    return config / "autostart" / (std::string(identificador) + ".desktop");
}

std::filesystem::path programa_actual() {
    // Read once: after an update or a package upgrade has put a new file in its place, the
    // process's own link names the old image, "<path> (deleted)", which starts nothing.
    static const std::filesystem::path ruta = [] {
        std::error_code e;
        auto leida = std::filesystem::read_symlink("/proc/self/exe", e);
        // A failed read is kept as an empty path for the whole run, and leer_autoarranque then
        // never reports an entry as ours.
        return e ? std::filesystem::path() : leida;
    }();
    return ruta;
}

namespace {
// At start, before anything can have replaced the file.
[[maybe_unused]] const bool kProgramaLeido = !programa_actual().empty();
}  // namespace

std::optional<EntradaAutoarranque> leer_autoarranque(const std::filesystem::path& archivo,
                                                     const std::filesystem::path& programa) {
    auto leida = leer_escritorio(archivo);
    // Both layers of the result must hold something; either one empty becomes nullopt, so callers
    // cannot tell the two cases apart.
    if (!leida || !*leida) return std::nullopt;
    const ClavesG& k = **leida;
    EntradaAutoarranque entrada;
    CadenaG exec(g_key_file_get_string(k.get(), kGrupo, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
    // Read as the writer quoted it: a "%" in the program's path is written "%%".
    if (auto orden = exec ? orden_exec(exec.get()) : std::nullopt; orden && !orden->empty()) {
        std::error_code e;
        // Compares file identity rather than text, so an Exec that names a symbolic link to the
        // program still matches. Only the first word of the command counts. A path that cannot be
        // examined sets the error and gives false.
        entrada.nuestra =
            !programa.empty() && std::filesystem::equivalent(orden->front(), programa, e) && !e;
    }
    // True only if the key can be read as a boolean and equals `esperado`. A missing key sets the
    // error and so never counts as off: with no Hidden key and X-GNOME-Autostart-enabled=false,
    // the first call gives false, the second true, and the entry is off.
    const auto falso = [&](const char* clave, bool esperado) {
        ErrorG fallo;
        const gboolean v = g_key_file_get_boolean(k.get(), kGrupo, clave, salida(fallo));
        return !fallo && (v != FALSE) == esperado;
    };
    entrada.apagada = falso(G_KEY_FILE_DESKTOP_KEY_HIDDEN, true) || falso(kActivaGnome, false);
    return entrada;
}

armazon::Hecho escribir_autoarranque(const std::filesystem::path& archivo,
                                     const std::filesystem::path& programa, std::string_view nombre,
                                     const std::filesystem::path& enlaces) {
    // Starts from an empty key file, so a Hidden=true in an earlier entry is not carried over and
    // enabling also clears the off state.
    ClavesG k(g_key_file_new());
    const std::string nombre_texto(nombre);
    g_key_file_set_string(k.get(), kGrupo, G_KEY_FILE_DESKTOP_KEY_TYPE,
                          G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(k.get(), kGrupo, G_KEY_FILE_DESKTOP_KEY_NAME, nombre_texto.c_str());
    const std::string orden[] = {programa_para_exec(programa, enlaces).string()};
    g_key_file_set_string(k.get(), kGrupo, G_KEY_FILE_DESKTOP_KEY_EXEC, linea_exec(orden).c_str());
    g_key_file_set_boolean(k.get(), kGrupo, kActivaGnome, TRUE);
    // An existing directory counts as success; mode 0700 applies only to directories created here.
    if (g_mkdir_with_parents(archivo.parent_path().c_str(), 0700) != 0) {
        return std::unexpected(archivo.parent_path().string() + ": " + std::strerror(errno));
    }
    return escribir_escritorio(archivo, k.get());
}

armazon::Hecho AlIniciarXdg::iniciar(armazon::App& app) {
    const auto& config = app.configuracion();
    archivo_ = archivo_autoarranque(config.identificador);
    enlaces_ = carpeta_enlaces(config.identificador);
    nombre_ = config.nombre_producto.value_or(config.identificador);
    return {};
}

armazon::Hecho AlIniciarXdg::activar() {
    return escribir_autoarranque(archivo_, programa_actual(), nombre_, enlaces_);
}

armazon::Hecho AlIniciarXdg::desactivar() {
    std::error_code e;
    // Removing a file that does not exist sets no error, so disabling twice succeeds.
    std::filesystem::remove(archivo_, e);
    if (e) return std::unexpected(archivo_.string() + ": " + e.message());
    return {};
}

// Ignores `apagada`: an entry of ours that the desktop has switched off still counts as active. A
// missing entry gives false, not an error.
armazon::Res<bool> AlIniciarXdg::activo() {
    auto entrada = leer_autoarranque(archivo_, programa_actual());
    return entrada && entrada->nuestra;
}

void AlIniciarXdg::al_cambiar(std::function<void()> manejador) {
    ObjetoG<GFile> archivo(g_file_new_for_path(archivo_.c_str()));
    // Resetting drops the monitor of an earlier call. Events arrive through the main context that
    // is the thread default here, so it has to be running.
    monitor_.reset(g_file_monitor_file(archivo.get(), G_FILE_MONITOR_NONE, nullptr, nullptr));
    if (!monitor_) return;
    // The event type is not looked at, so one save may call the handler several times.
    conectar(monitor_.get(), "changed",
             [manejador = std::move(manejador)](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent) {
                 manejador();
             });
}

RegistroAutoarranque::RegistroAutoarranque(std::shared_ptr<sistema::Registro> base,
                                           std::string identificador, std::string nombre)
    : base_(std::move(base)),
      archivo_(archivo_autoarranque(identificador)),
      nombre_(std::move(nombre)) {}

std::expected<void, std::string> RegistroAutoarranque::crear_o_abrir(sistema::Raiz raiz,
                                                                     std::string_view clave) {
    return base_->crear_o_abrir(raiz, clave);
}

// Writes reach the base even for the Run value, which leer takes from the autostart file instead.
std::expected<void, std::string> RegistroAutoarranque::poner(sistema::Raiz raiz,
                                                             std::string_view clave,
                                                             std::string_view nombre,
                                                             sistema::ValorRegistro valor) {
    return base_->poner(raiz, clave, nombre, std::move(valor));
}

std::expected<void, std::string> RegistroAutoarranque::borrar_valor(sistema::Raiz raiz,
                                                                    std::string_view clave,
                                                                    std::string_view nombre) {
    return base_->borrar_valor(raiz, clave, nombre);
}

std::expected<sistema::ValorRegistro, sistema::FalloLectura> RegistroAutoarranque::leer(
    sistema::Raiz raiz, std::string_view clave, std::string_view nombre) const {
    const bool run = es_entrada(raiz, clave, nombre, sistema::kClaveRun, nombre_);
    const bool aprobacion = es_entrada(raiz, clave, nombre, sistema::kClaveAprobacionRun, nombre_);
    if (!run && !aprobacion) return base_->leer(raiz, clave, nombre);
    const auto programa = programa_actual();
    auto entrada = leer_autoarranque(archivo_, programa);
    if (run) {
        if (!entrada || !entrada->nuestra) return std::unexpected(sistema::FalloLectura::SinValor);
        // Gives the running program's path, not the Exec text, which may name a link or carry
        // quoting.
        return sistema::ValorRegistro::de_texto(programa.string());
    }
    // Approval needs only a readable entry, not one of ours. With Hidden=true in our entry, the
    // Run read still gives the path while approval begins with 3.
    if (!entrada) return std::unexpected(sistema::FalloLectura::SinValor);
    std::vector<std::uint8_t> bytes(sistema::kLargoAprobacion, 0);
    bytes[0] = entrada->apagada ? 3 : sistema::kAprobacionActiva;
    return sistema::ValorRegistro::de_bytes(std::move(bytes));
}

}  // namespace tirk::gtk
