// The opener plug-in: addresses in the desktop's default program (or a given one, without a
// shell), files shown in the file manager, and the few settings pages Linux has a counterpart
// for.

#include <gio/gio.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "comun/archivo.hpp"
#include "comun/ascii.hpp"
#include "comun/carpetas.hpp"
#include "comun/url.hpp"
#include "plataforma/gtk/complementos_gtk.hpp"
#include "plataforma/gtk/glib.hpp"

namespace tirk::gtk {

namespace {

std::string texto_error(const ErrorG& error) {
    return error != nullptr ? error->message : "unknown error";
}

// GIO writes what it was given into its messages ("Error when getting information for file
// “/home/ana/Descargas/acta.pdf”"), and callers log them: the address, and the file it names,
// are written as a log line may say them.
std::string texto_error(const ErrorG& error, const std::string& direccion) {
    std::string texto = texto_error(error);
    const std::string en_registro = direccion_para_registro(direccion);
    std::vector<std::string> dichas{direccion};
    if (const CadenaG ruta(g_filename_from_uri(direccion.c_str(), nullptr, nullptr)); ruta) {
        dichas.emplace_back(ruta.get());
    }
    for (const auto& dicha : dichas) {
        if (dicha.empty()) continue;
        for (auto i = texto.find(dicha); i != std::string::npos;
             i = texto.find(dicha, i + en_registro.size())) {
            texto.replace(i, dicha.size(), en_registro);
        }
    }
    return texto;
}

CadenaG uri_de_ruta(const char* ruta) {
    const ObjetoG<GFile> archivo(g_file_new_for_path(ruta));
    return CadenaG(g_file_get_uri(archivo.get()));
}

// The Windows settings pages the pages ask for by address ("ms-settings:<page>"). Linux has a
// counterpart for few of them; the others answer an error, which the caller passes on.
constexpr std::string_view kEsquemaAjustes = "ms-settings:";

armazon::Hecho abrir_carpeta_autoarranque(armazon::Abridor& abridor) {
    const auto config = plataforma::carpetas().datos_itinerantes();
    if (!config) return rechazo("no configuration folder for the programs started at login");
    const auto carpeta = *config / "autostart";
    std::error_code e;
    crear_carpetas(carpeta, e);
    if (e) return rechazo(carpeta.string() + ": " + e.message());
    return abridor.abrir_ruta(carpeta.string());
}

struct PaginaAjustes {
    std::string_view pagina;
    armazon::Hecho (*abrir)(armazon::Abridor&);
};
constexpr std::array<PaginaAjustes, 1> kPaginasAjustes{{
    {"startupapps", abrir_carpeta_autoarranque},
}};

class AbridorGtk final : public armazon::Abridor {
  public:
    armazon::Hecho abrir_direccion(const std::string& direccion,
                                   const std::optional<std::string>& programa) override {
        if (!programa && direccion.size() >= kEsquemaAjustes.size() &&
            ascii::iguales_sin_caso(std::string_view(direccion).substr(0, kEsquemaAjustes.size()),
                                    kEsquemaAjustes)) {
            const auto pagina = std::string_view(direccion).substr(kEsquemaAjustes.size());
            for (const auto& p : kPaginasAjustes) {
                if (ascii::iguales_sin_caso(p.pagina, pagina)) return p.abrir(*this);
            }
            return rechazo("no system settings page answers " + direccion + " here");
        }
        if (programa) {
            // The program and the address are two arguments: nothing is read by a shell.
            gchar* argv[] = {const_cast<gchar*>(programa->c_str()),
                             const_cast<gchar*>(direccion.c_str()), nullptr};
            ErrorG error;
            if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              nullptr, salida(error)) == FALSE) {
                return rechazo(texto_error(error, direccion));
            }
            return {};
        }
        ErrorG error;
        if (g_app_info_launch_default_for_uri(direccion.c_str(), nullptr, salida(error)) == FALSE) {
            return rechazo(texto_error(error, direccion));
        }
        return {};
    }

    armazon::Hecho abrir_ruta(const std::string& ruta) override {
        return abrir_direccion(uri_de_ruta(ruta.c_str()).get(), std::nullopt);
    }

    // The file manager's own "show this item"; without one (no bus, no answer within 5 s),
    // the folder that holds it. Every step is asynchronous: the windows go on meanwhile.
    void mostrar_ruta(const std::filesystem::path& ruta,
                      std::function<void(armazon::Hecho)> al_terminar) override {
        std::error_code e;
        const auto absoluta = std::filesystem::absolute(ruta, e);
        if (e) {
            al_terminar(rechazo(e.message()));
            return;
        }
        // The opener holds nothing of its own, so the late steps need not keep this one alive.
        auto sin_gestor = [absoluta, al_terminar] {
            al_terminar(AbridorGtk().abrir_ruta(absoluta.parent_path().string()));
        };
        auto vuelta = al_completar([absoluta, al_terminar, sin_gestor](GObject*,
                                                                       GAsyncResult* resultado) {
            const ObjetoG<GDBusConnection> bus(g_bus_get_finish(resultado, nullptr));
            if (bus == nullptr) {
                sin_gestor();
                return;
            }
            const CadenaG uri = uri_de_ruta(absoluta.c_str());
            const gchar* uris[] = {uri.get(), nullptr};
            auto respuesta =
                al_completar([al_terminar, sin_gestor](GObject* fuente, GAsyncResult* r) {
                    const VarianteG v(
                        g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), r, nullptr));
                    if (v == nullptr) {
                        sin_gestor();
                        return;
                    }
                    al_terminar({});
                });
            g_dbus_connection_call(
                bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, respuesta.funcion, respuesta.datos);
        });
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, vuelta.funcion, vuelta.datos);
    }
};

}  // namespace

std::shared_ptr<armazon::Abridor> crear_abridor() { return std::make_shared<AbridorGtk>(); }

}  // namespace tirk::gtk
