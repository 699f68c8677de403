#include "tests/campana/archivos.hpp"

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <optional>
#include <utility>

#include "avisos/acciones_aviso.hpp"
#include "bandeja/complemento_actualizador.hpp"
#include "comun/archivo.hpp"
#include "comun/json.hpp"
#include "fallos/fallos.hpp"
#include "nucleo/ajustes.hpp"
#include "plataforma/gtk/estado_ventanas.hpp"
#include "plataforma/sistema/registro.hpp"

namespace tirk::campana {

namespace {

std::optional<std::string> leer(const std::filesystem::path& ruta) {
    auto texto = leer_acotado(ruta, kTopeArchivoEstado);
    if (!texto) return std::nullopt;
    return std::move(*texto);
}

// ---- "ajustes.json" -----------------------------------------------------------------------

Ajustes ajustes(bool b) {
    Ajustes a;
    if (b) {
        a.vidrio = false;
        a.ventana = Par{1280, 800};
        a.lugar = Par{-40, 25};
        a.zoom = 1.25;
        a.acceso_rapido.atajo = "Control+Shift+Space";
        a.acceso_rapido.tamano_panel = Par{420, 560};
    }
    return a;
}

// ---- "acciones_aviso.json" ----------------------------------------------------------------

Cola cola(bool b) {
    Entrada e;
    e.accion.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    e.accion.tipo = b ? TipoAccion::responder : TipoAccion::leido;
    e.accion.contexto = Contexto{.org = "acme",
                                 .canal = "0f8fad5b-d9cb-469f-a165-70867728950e",
                                 .mensaje = "6a2f41a3-c54c-fce8-32d2-0324e1c32e22",
                                 .raiz = std::nullopt,
                                 .tipo = "group",
                                 .responder = true,
                                 .reaccion = true};
    if (b) e.accion.texto = "una respuesta algo más larga que nada";
    e.accion.clave = clave_accion("6a2f41a3-c54c-fce8-32d2-0324e1c32e22",
                                  nombre_tipo_accion(e.accion.tipo), e.accion.texto.value_or(""));
    e.accion.recibida = 1'700'000'000'000;
    e.aviso = "6a2f41a3-c54c-fce8-32d2-0324e1c32e22";
    Cola c;
    c.entradas.push_back(std::move(e));
    if (b) c.hechas.emplace_back("zd000000000000000000000000000000", 1'700'000'600'000);
    return c;
}

// ---- "fallo-pendiente.json" ---------------------------------------------------------------

Pendiente pendiente(bool b) {
    json::Valor evento = {{"level", "fatal"}, {"message", b ? "otro fallo, más largo" : "fallo"}};
    return Pendiente{std::move(evento), b ? 2U : 0U, 1'700'000'000'000};
}

// ---- ".window-state.json" -----------------------------------------------------------------

gtk::EstadosVentanas estados(bool b) {
    gtk::EstadosVentanas e;
    e["principal"] = gtk::EstadoVentana{.ancho = 1200, .alto = 800, .x = 10, .y = 20};
    if (b) e["sala"] = gtk::EstadoVentana{.ancho = 640, .alto = 480, .maximizada = true};
    return e;
}

// ---- the registry stand-in's file ---------------------------------------------------------

constexpr std::string_view kArchivoRegistro = "registro.json";
constexpr std::string_view kClaveRegistro =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

sistema::ValorRegistro valor_registro(bool b) {
    return b ? sistema::ValorRegistro::de_texto("un valor de texto más largo")
             : sistema::ValorRegistro::de_dword(1);
}

// The store of one file lives as long as the process writes it, as the program's does.
sistema::RegistroArchivo& registro_de(const std::filesystem::path& archivo) {
    static std::unique_ptr<sistema::RegistroArchivo> abierto;
    if (!abierto || abierto->archivo() != archivo) {
        abierto = std::make_unique<sistema::RegistroArchivo>(archivo);
    }
    return *abierto;
}

// ---- the program itself, replaced by an update ----------------------------------------------

constexpr std::string_view kPrograma = "tirk";

std::string programa(bool b) {
    return "#!/bin/sh\necho " + std::string(b ? "0.43.0" : "0.42.0") + "\n#" +
           std::string(b ? 96 * 1024 : 64 * 1024, b ? 'b' : 'a') + "\n";
}

const std::vector<Archivo> kArchivos = {
    {kArchivoAjustes,
     [](const std::filesystem::path& carpeta, bool b) {
         return guardar_ajustes_en(carpeta, ajustes(b), nullptr).has_value();
     },
     [](bool b) { return texto_ajustes(ajustes(b)); },
     [](const std::filesystem::path& carpeta) {
         auto texto = leer(carpeta / kArchivoAjustes);
         return texto && analizar_ajustes(*texto).has_value();
     }},
    {kArchivoCola,
     [](const std::filesystem::path& carpeta, bool b) {
         const ColaAcciones estado(carpeta, Cola{}, textos_acciones_por_defecto(0), 0);
         guardar_cola(estado, cola(b));
         return true;
     },
     [](bool b) { return escribir_cola(cola(b)); },
     [](const std::filesystem::path& carpeta) {
         auto texto = leer(carpeta / kArchivoCola);
         if (!texto) return false;
         auto leida = leer_cola(*texto);
         if (!leida || leida->entradas.empty()) return false;
         for (const auto& e : leida->entradas) {
             if (!entrada_sana(e)) return false;
         }
         return true;
     }},
    {kArchivoPendiente,
     [](const std::filesystem::path& carpeta, bool b) {
         return guardar_pendiente(carpeta, pendiente(b)).has_value();
     },
     [](bool b) { return escribir_pendiente(pendiente(b)); },
     [](const std::filesystem::path& carpeta) {
         auto texto = leer(carpeta / kArchivoPendiente);
         return texto && leer_pendiente(*texto).has_value();
     }},
    // The back end's save at exit is these two calls on the states it holds.
    {".window-state.json",
     [](const std::filesystem::path& carpeta, bool b) {
         return escribir_atomico(carpeta / ".window-state.json", gtk::escribir_estados(estados(b)))
             .has_value();
     },
     [](bool b) { return gtk::escribir_estados(estados(b)); },
     [](const std::filesystem::path& carpeta) {
         auto texto = leer(carpeta / ".window-state.json");
         return texto && !gtk::leer_estados(*texto).empty();
     }},
    {kArchivoRegistro,
     [](const std::filesystem::path& carpeta, bool b) {
         return registro_de(carpeta / kArchivoRegistro)
             .poner(sistema::Raiz::UsuarioActual, kClaveRegistro, "Valor", valor_registro(b))
             .has_value();
     },
     [](bool b) {
         sistema::RegistroMemoria r;
         static_cast<void>(
             r.poner(sistema::Raiz::UsuarioActual, kClaveRegistro, "Valor", valor_registro(b)));
         return sistema::registro_a_json(r.tabla());
     },
     [](const std::filesystem::path& carpeta) {
         const sistema::RegistroArchivo r(carpeta / kArchivoRegistro);
         return r.leer(sistema::Raiz::UsuarioActual, kClaveRegistro, "Valor").has_value();
     }},
    // The update's install, from a verified download that lies outside the program's folder.
    {kPrograma,
     [](const std::filesystem::path& carpeta, bool b) {
         auto descarga = carpeta;
         descarga += ".descarga";
         std::ofstream f(descarga, std::ios::binary | std::ios::trunc);
         if (!(f << programa(b)).flush()) return false;
         return actualizador::instalar_sobre(descarga, carpeta / kPrograma).has_value();
     },
     programa,
     [](const std::filesystem::path& carpeta) {
         struct stat s {};
         return ::stat((carpeta / kPrograma).c_str(), &s) == 0 && S_ISREG(s.st_mode) &&
                (s.st_mode & 0111) == 0111;
     }},
};

}  // namespace

const std::vector<Archivo>& archivos() { return kArchivos; }

const Archivo* archivo_por_nombre(std::string_view nombre) {
    for (const auto& a : kArchivos) {
        if (a.nombre == nombre) return &a;
    }
    return nullptr;
}

}  // namespace tirk::campana
