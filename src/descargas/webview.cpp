#include <algorithm>
#include <boost/url/parse.hpp>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "avisos/avisos_sistema.hpp"
#include "comandos/validadores.hpp"
#include "comun/carpetas.hpp"
#include "comun/idioma.hpp"
#include "comun/log.hpp"
#include "comun/utf8.hpp"
#include "descargas/descargas.hpp"
#include "descargas/gestor.hpp"

namespace tirk {

namespace {

struct TextosAviso {
    std::string_view exito;
    std::string_view fallo;
    std::string_view cuerpo_fallo;  // "{n}" stands for the file name
};

constexpr TextosAviso kTextos[] = {
    {"Descargado", "La descarga falló", "No se pudo guardar {n}. Inténtalo de nuevo."},
    {"Downloaded", "Download failed", "{n} couldn't be saved. Try again."},
    {"Transferido", "A transferência falhou", "Não foi possível salvar {n}. Tente de novo."},
    {"Téléchargé", "Le téléchargement a échoué", "Impossible d'enregistrer {n}. Réessayez."},
    {"Heruntergeladen", "Download fehlgeschlagen",
     "{n} konnte nicht gespeichert werden. Versuche es erneut."},
};

// Picks the target of a requested download, reserved against the managed downloads (and
// theirs against it) until it ends. Without the manager only the disk is asked.
std::filesystem::path reservar_destino(const armazon::App& app, const std::string& direccion,
                                       const std::filesystem::path& carpeta,
                                       const std::string& nombre) {
    auto* gestor = app.intentar_estado<GestorDescargas>();
    std::set<std::filesystem::path> ninguno;
    if (gestor == nullptr) return destino_unico_descarga(carpeta, nombre, ninguno);
    std::filesystem::path destino;
    if (auto reservados = gestor->reservados.bloquear()) {
        destino = destino_unico_descarga(carpeta, nombre, **reservados);
    } else {
        return destino_unico_descarga(carpeta, nombre, ninguno);
    }
    if (auto reservas = gestor->reservas_webview.bloquear()) {
        (*reservas)->emplace(direccion, destino);
    }
    return destino;
}

// Frees the name of a download that ended: the saved path when one is reported, else the
// first name reserved for its address.
void soltar_destino(const armazon::App& app, const armazon::DescargaTerminada& fin) {
    auto* gestor = app.intentar_estado<GestorDescargas>();
    if (gestor == nullptr) return;
    std::optional<std::filesystem::path> soltado;
    if (auto reservas = gestor->reservas_webview.bloquear()) {
        auto [desde, hasta] = (*reservas)->equal_range(fin.direccion);
        auto it = desde;
        if (fin.guardada) {
            it = std::find_if(desde, hasta,
                              [&](const auto& r) { return r.second == *fin.guardada; });
        }
        if (it == hasta) it = desde;
        if (it != hasta) {
            soltado = it->second;
            (*reservas)->erase(it);
        }
    }
    if (!soltado) return;
    if (auto reservados = gestor->reservados.bloquear()) (*reservados)->erase(*soltado);
}

// Where a finished download went, as the log may say it: the file's name is the page's (often
// the last part of its address) and the folder the user's, so only whether it is the Downloads
// folder the program chose is told.
std::string lugar_para_registro(const std::optional<std::filesystem::path>& guardada) {
    if (!guardada) return "(sin ruta)";
    const auto carpeta = plataforma::carpetas().descargas();
    if (carpeta && guardada->parent_path() == *carpeta) return "(en la carpeta de descargas)";
    return "(fuera de la carpeta de descargas)";
}

// The name the notice shows: the saved file's, else the last segment of the address's path.
std::string nombre_para_aviso(const armazon::DescargaTerminada& fin) {
    if (fin.guardada && fin.guardada->has_filename()) return nombre_de_ruta(*fin.guardada);
    auto leida = boost::urls::parse_uri_reference(fin.direccion);
    if (!leida) return {};
    const std::string_view camino = leida->encoded_path();
    if (!camino.starts_with('/')) return {};
    return std::string(camino.substr(camino.rfind('/') + 1));
}

}  // namespace

std::pair<std::string, std::string> textos_aviso_descarga(std::uint8_t idioma,
                                                          std::string_view nombre, bool exito) {
    const TextosAviso& t = kTextos[idioma < std::size(kTextos) ? idioma : 0];
    if (exito) return {std::string(t.exito), std::string(nombre)};
    std::string cuerpo(t.cuerpo_fallo);
    for (auto i = cuerpo.find("{n}"); i != std::string::npos; i = cuerpo.find("{n}", i)) {
        cuerpo.replace(i, 3, nombre);
        i += nombre.size();
    }
    return {std::string(t.fallo), std::move(cuerpo)};
}

void avisar_descarga(const armazon::App& app, std::string_view nombre, bool exito) {
    auto [titulo, cuerpo] = textos_aviso_descarga(idioma_del_sistema(), nombre, exito);
    DatosAviso datos;
    datos.titulo = std::move(titulo);
    datos.cuerpo = std::move(cuerpo);
    mostrar_toast(app, datos, [](std::expected<void, std::string> r) {
        if (!r) log::warn(kObjetivoRaiz, "no se pudo avisar la descarga: {}", r.error());
    });
}

bool manejar_descarga_webview(const armazon::App& app, armazon::EventoDescarga& evento,
                              bool avisar) {
    if (auto* pedida = std::get_if<armazon::DescargaPedida>(&evento)) {
        std::string nombre(kNombrePorDefecto);
        if (pedida->destino.has_filename() && es_utf8(pedida->destino.filename().native())) {
            nombre = pedida->destino.filename().native();
        }
        auto carpeta = carpeta_descargas();
        if (!carpeta) {
            log::warn(kObjetivoRaiz, "sin carpeta de descargas: {}", carpeta.error());
            return true;
        }
        pedida->destino = reservar_destino(app, pedida->direccion, *carpeta, nombre);
        return true;
    }
    const auto& fin = std::get<armazon::DescargaTerminada>(evento);
    log::info(kObjetivoRaiz, "descarga {} → {}", fin.exito ? "terminada" : "fallida",
              lugar_para_registro(fin.guardada));
    soltar_destino(app, fin);
    if (avisar) avisar_descarga(app, nombre_para_aviso(fin), fin.exito);
    return true;
}

armazon::AlDescargar gancho_descargas(const armazon::App& app, bool avisar) {
    return [debil = app.debil(), avisar](armazon::Ventana&, armazon::EventoDescarga& evento) {
        auto fuerte = debil.fuerte();
        return fuerte && manejar_descarga_webview(*fuerte, evento, avisar);
    };
}

armazon::AlDescargar gancho_descargas_sin_aviso(const armazon::App& app) {
    return gancho_descargas(app, false);
}

}  // namespace tirk
