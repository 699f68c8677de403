/*
 * Builds the table that the kill campaign runs through, where a row ties a file name to a writer,
 * the bytes expected and a check by the reader. The builders at the top turn `b` into content A or
 * B, and in most rows the same builder feeds both the writer and the expected text. The two
 * desktop entries instead get their expected bytes from a real write in a separate folder. Since
 * the files are compared byte by byte, identifiers and times are fixed literals, and a builder
 * must give the same result in the parent and in the forked child.
 */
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
#include "plataforma/gtk/autoarranque.hpp"
#include "plataforma/gtk/escritorio.hpp"
#include "plataforma/gtk/estado_ventanas.hpp"
#include "plataforma/gtk/glib.hpp"
#include "plataforma/gtk/gtk.hpp"
#include "plataforma/sistema/registro.hpp"
#include "soltar/almacen.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"
#include "variante/variante.hpp"

namespace tirk::campana {

namespace {

// A missing file and one the bounded read refuses both come back as nullopt, so the `acepta`
// functions below treat them alike.
std::optional<std::string> leer(const std::filesystem::path& ruta) {
    auto texto = leer_acotado(ruta, kTopeArchivoEstado);
    if (!texto) return std::nullopt;
    return std::move(*texto);
}

// ---- "ajustes.json" -----------------------------------------------------------------------

Ajustes ajustes(bool b) {
    // A is the default settings; B sets several fields, a negative coordinate among them, which
    // changes the length of the text.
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
    // The key is derived from the message identifier, the action type and the text, so type and
    // text must be set before this line. For A there is no text and the empty string goes in.
    e.accion.clave = clave_accion("6a2f41a3-c54c-fce8-32d2-0324e1c32e22",
                                  nombre_tipo_accion(e.accion.tipo), e.accion.texto.value_or(""));
    e.accion.recibida = 1'700'000'000'000;
    e.aviso = "6a2f41a3-c54c-fce8-32d2-0324e1c32e22";
    Cola c;
    c.entradas.push_back(std::move(e));
    // B also carries a finished action, stamped 600'000 after the entry's `recibida`, so the two
    // contents differ in both lists of the queue.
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
    // The second window gives no position, so `x` and `y` keep their defaults, while "principal"
    // is the same in A and B.
    if (b) e["sala"] = gtk::EstadoVentana{.ancho = 640, .alto = 480, .maximizada = true};
    return e;
}

// ---- the registry stand-in's file ---------------------------------------------------------

constexpr std::string_view kArchivoRegistro = "registro.json";
constexpr std::string_view kClaveRegistro =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// A is a number and B a string, so alternating writes change the type of the stored value as well
// as its length.
sistema::ValorRegistro valor_registro(bool b) {
    return b ? sistema::ValorRegistro::de_texto("un valor de texto más largo")
             : sistema::ValorRegistro::de_dword(1);
}

// The store of one file lives as long as the process writes it, as the program's does.
sistema::RegistroArchivo& registro_de(const std::filesystem::path& archivo) {
    // One store is held at a time. A call with another path destroys the previous store, so a
    // reference obtained earlier must not be used after it. The campaign's forked child works on
    // its own copy of this pointer, apart from the parent's.
    static std::unique_ptr<sistema::RegistroArchivo> abierto;
    if (!abierto || abierto->archivo() != archivo) {
        abierto = std::make_unique<sistema::RegistroArchivo>(archivo);
    }
    return *abierto;
}

// ---- the program itself, replaced by an update ----------------------------------------------

constexpr std::string_view kPrograma = "tirk";

// A small shell script padded with a comment line, which makes the write long enough for a kill to
// land inside it. A is 15 + 6 + 2 + 65'536 + 1 = 65'560 bytes and B, with 98'304 of padding, is
// 98'328. The padding letter differs too, so a mixture of the two matches neither.
std::string ejecutable(bool b) {
    return "#!/bin/sh\necho " + std::string(b ? "0.43.0" : "0.42.0") + "\n#" +
           std::string(b ? 96 * 1024 : 64 * 1024, b ? 'b' : 'a') + "\n";
}

// ---- "soltados.json" ----------------------------------------------------------------------

soltar::MapaLotes lotes(bool b) {
    soltar::Lote lote;
    lote.destino = "acme:0f8fad5b-d9cb-469f-a165-70867728950e";
    soltar::Elemento archivo;
    archivo.nombre = "informe.pdf";
    archivo.tamano = 48'213;
    archivo.mime = "application/pdf";
    archivo.modificado = 1'700'000'000'000;
    archivo.ruta = "/home/u/informe.pdf";
    lote.elementos.push_back(std::move(archivo));
    // B adds a second element to the same batch instead of a second batch; the reader's check
    // below counts on finding exactly one.
    if (b) {
        lote.sobre = soltar::SobreSoltar::panel;
        soltar::Elemento texto;
        texto.tipo = soltar::TipoElemento::texto;
        texto.texto = "un texto soltado";
        lote.elementos.push_back(std::move(texto));
    }
    lote.creado_ms = 1'700'000'000'000;
    // For B the last change is 60'000 ms, one minute, after the creation; for A the two times are
    // equal.
    lote.ultimo_ms = b ? 1'700'000'060'000 : 1'700'000'000'000;
    return {{"0123456789abcdef0123456789abcdef", std::move(lote)}};
}

// ---- the desktop entries: start at login and the launcher's jump list ------------------------

// Both are "<identifier>.desktop", one in the autostart folder, one in the applications folder.
const std::string& entrada_escritorio() {
    // `Archivo::nombre` is a string_view, so the text it points to must outlive the table. Being a
    // local static, this string is built on first use, while `kArchivos` is being initialised, and
    // is destroyed after it.
    static const std::string nombre = std::string(variante::actual().identificador) + ".desktop";
    return nombre;
}

// The bytes a writer leaves, from a write of its own in a folder of its own.
std::string escrito_aparte(bool (*escribir)(const std::filesystem::path&, bool), bool b) {
    // The opposite content is written first, so the bytes returned come from a rewrite, like most
    // writes of the campaign. A writer passed here must leave the same bytes when it creates the
    // file, and whatever the folder, because the child's first write has nothing beneath it. The
    // results are dropped: if no file can be read, A and B both come back empty and the campaign
    // stops at its check that the lengths differ.
    const prueba::CarpetaTemporal aparte;
    static_cast<void>(escribir(aparte.ruta(), !b));
    static_cast<void>(escribir(aparte.ruta(), b));
    return leer(aparte / entrada_escritorio()).value_or("");
}

// The program whose entry is written: it must exist for the reader to know it as ours.
std::filesystem::path programa() { return gtk::programa_actual(); }

bool escribir_entrada_inicio(const std::filesystem::path& carpeta, bool b) {
    // Only the displayed name tells A from B; the path of the program and the rest of the
    // arguments follow the same rule for both.
    return gtk::escribir_autoarranque(carpeta / entrada_escritorio(), programa(),
                                      b ? "Tirk, el chat del equipo" : "Tirk", carpeta / "enlaces")
        .has_value();
}

// The entry the install step leaves in the applications folder; the list rewrites it in place.
constexpr std::string_view kEntradaInstalada =
    "[Desktop Entry]\nType=Application\nName=Tirk\nExec=tirk %u\nIcon=tirk\n"
    "MimeType=x-scheme-handler/tirk;\n";

// Without an installed entry the list writes nothing: the first write installs one under a
// name of its own, gives it the list, then moves it into place, so that a kill never leaves an
// entry without a list where the state is read.
bool escribir_lista_saltos(const std::filesystem::path& carpeta, bool b) {
    sistema::ListaSaltosNueva lista{
        "Acceso rápido", {{"Sala 1", "tirk://canal/acme/1"}}, {"Abrir Tirk", ""}};
    // A has one room and the closing "Abrir Tirk" item; B has one room more.
    if (b) lista.entradas.push_back({"Una sala de nombre más largo", "tirk://canal/acme/2"});
    const auto archivo = carpeta / entrada_escritorio();
    // Once the entry exists, later writes take this branch and replace its list where it stands.
    if (std::filesystem::exists(archivo)) {
        return gtk::ListaSaltosGtk(archivo, programa(), carpeta / "enlaces")
            .confirmar(lista)
            .has_value();
    }
    // The provisional name is in the same folder, so the rename stays within one file system and
    // replaces the name in one step. After a kill before the rename the final entry is still
    // absent, so the next call comes this way again, overwrites the leftover and moves it away.
    const auto instalando = carpeta / "instalando.desktop";
    if (!escribir_atomico(instalando, kEntradaInstalada).has_value() ||
        !gtk::ListaSaltosGtk(instalando, programa(), carpeta / "enlaces")
             .confirmar(lista)
             .has_value()) {
        return false;
    }
    // With the error_code overload a failed rename becomes a false result instead of an exception.
    std::error_code e;
    std::filesystem::rename(instalando, archivo, e);
    return !e;
}

// A row holds the name, the writer, the expected bytes and the reader's check, in that order. They
// are plain function pointers, so a lambda here cannot capture: what it needs must come from its
// parameters or from the functions above.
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
         // The state object is built with an empty queue and serves to name the folder; the queue
         // saved is the one passed to `guardar_cola`.
         const ColaAcciones estado(carpeta, Cola{}, textos_acciones_por_defecto(0), 0);
         guardar_cola(estado, cola(b));
         // This row reports success whatever the save did. A save that left no file shows up in
         // the campaign, which fails when the file is absent after a finished write.
         return true;
     },
     [](bool b) { return escribir_cola(cola(b)); },
     [](const std::filesystem::path& carpeta) {
         auto texto = leer(carpeta / kArchivoCola);
         if (!texto) return false;
         auto leida = leer_cola(*texto);
         // Both contents hold one entry, so a queue that parses but comes out empty means that the
         // entry was lost, and it counts as a refusal.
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
         // The reader gives a map, not an error; both contents include "principal", so an empty
         // map is taken as a file it could not use.
         return texto && !gtk::leer_estados(*texto).empty();
     }},
    {kArchivoRegistro,
     [](const std::filesystem::path& carpeta, bool b) {
         // Going through the shared store lets consecutive writes replace the same value, so the
         // table holds one value after A as after B.
         return registro_de(carpeta / kArchivoRegistro)
             .poner(sistema::Raiz::UsuarioActual, kClaveRegistro, "Valor", valor_registro(b))
             .has_value();
     },
     [](bool b) {
         // The expected text comes from an in-memory store given the same single value. This holds
         // as long as the file store writes its table with the same `registro_a_json` format.
         sistema::RegistroMemoria r;
         static_cast<void>(
             r.poner(sistema::Raiz::UsuarioActual, kClaveRegistro, "Valor", valor_registro(b)));
         return sistema::registro_a_json(r.tabla());
     },
     [](const std::filesystem::path& carpeta) {
         // A store opened here, not the shared one from `registro_de`, so that the answer rests on
         // the file left on disk.
         const sistema::RegistroArchivo r(carpeta / kArchivoRegistro);
         return r.leer(sistema::Raiz::UsuarioActual, kClaveRegistro, "Valor").has_value();
     }},
    // The update's install, from a verified download that lies outside the program's folder.
    {kPrograma,
     [](const std::filesystem::path& carpeta, bool b) {
         auto descarga = carpeta;
         // `+=` appends to the last component without a separator: folder "7" gives "7.descarga"
         // beside it, not inside it, so the download is not counted among the folder's leftovers.
         descarga += ".descarga";
         std::ofstream f(descarga, std::ios::binary | std::ios::trunc);
         // The stream is still open when the install runs, so the flush is what puts the bytes in
         // the file, and it also brings out a write error before the check.
         if (!(f << ejecutable(b)).flush()) return false;
         return actualizador::instalar_sobre(descarga, carpeta / kPrograma).has_value();
     },
     ejecutable,
     [](const std::filesystem::path& carpeta) {
         // There is no parser for a program, so the check is that it is a regular file with the
         // three execute bits: 0755 passes, 0744 does not. The download is created without them,
         // so the install has to set them.
         struct stat s {};
         return ::stat((carpeta / kPrograma).c_str(), &s) == 0 && S_ISREG(s.st_mode) &&
                (s.st_mode & 0111) == 0111;
     }},
    // The store's save is these two calls on the batches it holds, under its lock.
    {soltar::kArchivoSoltados,
     [](const std::filesystem::path& carpeta, bool b) {
         return escribir_atomico(carpeta / soltar::kArchivoSoltados,
                                 soltar::escribir_documento_soltados(lotes(b)))
             .has_value();
     },
     [](bool b) { return soltar::escribir_documento_soltados(lotes(b)); },
     [](const std::filesystem::path& carpeta) {
         auto texto = leer(carpeta / soltar::kArchivoSoltados);
         // One batch is expected for both contents; B's extra element lies inside it.
         return texto && soltar::leer_documento_soltados(*texto).size() == 1;
     }},
    {entrada_escritorio(), escribir_entrada_inicio,
     [](bool b) { return escrito_aparte(escribir_entrada_inicio, b); },
     [](const std::filesystem::path& carpeta) {
         const auto entrada = gtk::leer_autoarranque(carpeta / entrada_escritorio(), programa());
         // Reading an entry is not enough: it must be recognised as belonging to this program and
         // not be switched off.
         return entrada && entrada->nuestra && !entrada->apagada;
     }},
    {entrada_escritorio(), escribir_lista_saltos,
     [](bool b) { return escrito_aparte(escribir_lista_saltos, b); },
     [](const std::filesystem::path& carpeta) {
         auto claves = gtk::leer_escritorio(carpeta / entrada_escritorio());
         // Two separate outcomes are refused: the read failed, or it succeeded without giving a
         // key file.
         if (!claves || !*claves) return false;
         gsize n = 0;
         const gtk::ListaG acciones(
             g_key_file_get_string_list((*claves)->get(), G_KEY_FILE_DESKTOP_GROUP,
                                        G_KEY_FILE_DESKTOP_KEY_ACTIONS, &n, nullptr));
         // A's list gives two actions, the room and "Abrir Tirk", and B's gives three, so fewer
         // than two means an entry without its full list. A missing key gives a null list.
         return acciones && n >= 2;
     }},
};

}  // namespace

const std::vector<Archivo>& archivos() { return kArchivos; }

const Archivo* archivo_por_nombre(std::string_view nombre) {
    // The first match wins. The two desktop entries share a name, so a search for it gives the
    // start-at-login row and the jump list is reachable only through `archivos()`. The pointer
    // stays valid because the table is constant and static.
    for (const auto& a : kArchivos) {
        if (a.nombre == nombre) return &a;
    }
    return nullptr;
}

}  // namespace tirk::campana
