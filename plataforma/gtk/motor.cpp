#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "comun/carpetas.hpp"
#include "comun/codificacion.hpp"
#include "comun/log.hpp"
#include "comun/url.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/gtk/extension_web.hpp"
#include "plataforma/gtk/motor_gtk.hpp"
#include "plataforma/gtk/puente.hpp"

namespace tirk::gtk {

namespace {

using armazon::Hecho;
using armazon::IdVentana;
using armazon::Res;

std::string sin_ventana(IdVentana id) { return "window " + std::to_string(id) + " not found"; }

// ---- The local origin ----------------------------------------------------------------------

void rechazar(WebKitURISchemeRequest* pedido, gint codigo, const std::string& texto) {
    const ErrorG error(g_error_new(G_IO_ERROR, codigo, "%s", texto.c_str()));
    webkit_uri_scheme_request_finish_error(pedido, error.get());
}

void servir_local(MotorGtk* motor, WebKitURISchemeRequest* pedido) {
    const char* uri = webkit_uri_scheme_request_get_uri(pedido);
    GUri* partes = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    const char* host = partes != nullptr ? g_uri_get_host(partes) : nullptr;
    // Only "localhost" is the local origin; any other host would be an origin of its own that
    // no grant names, so it gets nothing rather than the same pages. The host of a scheme of our
    // own keeps its case ("LOCALHOST" is another origin), so it is compared as it is.
    if (host == nullptr || std::strcmp(host, armazon::kHostLocal.data()) != 0 ||
        motor->receptor() == nullptr) {
        if (partes != nullptr) g_uri_unref(partes);
        rechazar(pedido, G_IO_ERROR_NOT_FOUND, "not found");
        return;
    }
    std::string ruta = g_uri_get_path(partes);
    if (const char* consulta = g_uri_get_query(partes)) ruta += std::string("?") + consulta;
    g_uri_unref(partes);

    auto recurso = motor->receptor()->servir_local(ruta);
    if (!recurso) {
        // The query carries the user's route back to the start page.
        log::warn(armazon::kObjetivoVistaWeb, "origen local: {}: {}", direccion_para_registro(uri),
                  recurso.error());
        rechazar(pedido, G_IO_ERROR_FAILED, recurso.error());
        return;
    }
    auto* cuerpo = new std::vector<std::uint8_t>(std::move(recurso->cuerpo));
    const BytesG bytes(g_bytes_new_with_free_func(
        cuerpo->data(), cuerpo->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, cuerpo));
    const auto largo = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    const ObjetoG<GInputStream> flujo(g_memory_input_stream_new_from_bytes(bytes.get()));
    const ObjetoG<WebKitURISchemeResponse> respuesta(
        webkit_uri_scheme_response_new(flujo.get(), largo));
    webkit_uri_scheme_response_set_status(respuesta.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(respuesta.get(), recurso->tipo.c_str());
    // Also as a header, so that the page's fetch() sees it; no other header goes out (no
    // Content-Security-Policy in particular).
    SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(cabeceras, "Content-Type", recurso->tipo.c_str());
    webkit_uri_scheme_response_set_http_headers(respuesta.get(), cabeceras);  // takes it over
    webkit_uri_scheme_request_finish_with_response(pedido, respuesta.get());
}

// ---- Downloads ------------------------------------------------------------------------------

struct Descarga {
    MotorGtk* motor = nullptr;
    IdVentana ventana = 0;
    std::string direccion;
    std::optional<std::filesystem::path> destino;
    bool fallida = false;
    std::function<void(armazon::DescargaTerminada&)> al_terminar;
};

std::filesystem::path carpeta_descargas() {
    if (auto d = plataforma::carpetas().descargas()) return *d;
    return std::filesystem::temp_directory_path();
}

gboolean al_decidir_destino(Descarga* d, WebKitDownload* descarga, const gchar* sugerido) {
    std::string nombre = sugerido != nullptr && *sugerido != '\0' ? sugerido : "descarga";
    // A suggested name is the server's text: keep only its last component.
    nombre = std::filesystem::path(nombre).filename().string();
    if (nombre.empty() || nombre == "." || nombre == "..") nombre = "descarga";
    armazon::EventoDescarga evento =
        armazon::DescargaPedida{d->direccion, carpeta_descargas() / nombre, {}};
    const bool sigue = d->motor->receptor() != nullptr && d->motor->buscar(d->ventana) != nullptr &&
                       d->motor->receptor()->al_descargar(d->ventana, evento);
    if (!sigue) {
        webkit_download_cancel(descarga);
        return TRUE;
    }
    auto& pedida = std::get<armazon::DescargaPedida>(evento);
    const auto& destino = pedida.destino;
    d->destino = destino;
    d->al_terminar = std::move(pedida.al_terminar);
    const CadenaG uri(g_filename_to_uri(destino.c_str(), nullptr, nullptr));
    if (uri == nullptr) {
        webkit_download_cancel(descarga);
        return TRUE;
    }
    webkit_download_set_destination(descarga, uri.get());
    return TRUE;
}

// "finished" also follows "failed": the end is told once, from here.
void al_terminar_descarga(Descarga* d) {
    if (!d->destino) return;  // refused or never started: nothing was announced
    armazon::DescargaTerminada fin{d->direccion, d->fallida ? std::nullopt : d->destino,
                                   !d->fallida};
    // The hook that named it hears of its end even when its window was closed meanwhile.
    if (auto al_terminar = std::exchange(d->al_terminar, nullptr)) {
        al_terminar(fin);
        return;
    }
    armazon::EventoDescarga evento = std::move(fin);
    if (d->motor->receptor() != nullptr && d->motor->buscar(d->ventana) != nullptr) {
        (void)d->motor->receptor()->al_descargar(d->ventana, evento);
    }
}

void al_empezar_descarga(MotorGtk* motor, WebKitDownload* descarga) {
    // Held by the download's handlers, which go with it.
    auto d = std::make_shared<Descarga>();
    d->motor = motor;
    if (WebKitURIRequest* pedido = webkit_download_get_request(descarga)) {
        d->direccion = webkit_uri_request_get_uri(pedido);
    }
    if (auto* v = motor->buscar_web(webkit_download_get_web_view(descarga))) d->ventana = v->id;
    conectar(descarga, "decide-destination", [d](WebKitDownload* w, gchar* sugerido) {
        return al_decidir_destino(d.get(), w, sugerido);
    });
    conectar(descarga, "failed", [d](WebKitDownload*, GError*) { d->fallida = true; });
    conectar(descarga, "finished", [d](WebKitDownload*) { al_terminar_descarga(d.get()); });
}

GdkPixbuf* pixbuf_de(const armazon::Imagen& imagen) {
    if (imagen.ancho == 0 || imagen.alto == 0 ||
        imagen.rgba.size() != std::size_t{imagen.ancho} * imagen.alto * 4) {
        return nullptr;
    }
    const BytesG bytes(g_bytes_new(imagen.rgba.data(), imagen.rgba.size()));
    return gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                     static_cast<int>(imagen.ancho), static_cast<int>(imagen.alto),
                                     static_cast<int>(imagen.ancho * 4));
}

// The desktop's theme, as XSETTINGS hands it to GTK 3: its name ("Adwaita", "Adwaita-dark").
// The program's own dark preference (a window's theme request) is not the system's and is not
// reported, so that re-applying it on this notice cannot loop.
void al_cambiar_tema(MotorGtk* motor) {
    if (motor->receptor() == nullptr) return;
    gchar* crudo = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &crudo, nullptr);
    const CadenaG nombre(crudo);
    const bool oscuro = nombre != nullptr && g_str_has_suffix(nombre.get(), "-dark");
    const armazon::EventoVentana evento = armazon::evento_ventana::TemaCambiado{
        oscuro ? armazon::Tema::Oscuro : armazon::Tema::Claro};
    for (IdVentana id : motor->ids()) {
        if (motor->buscar(id) != nullptr) motor->receptor()->al_evento_ventana(id, evento);
    }
}

}  // namespace

// GdkPixbuf's loaders pick the format from the bytes; of an ICO file they take one image, their
// own choice. The copy is straight RGBA, an alpha channel added when the file has none.
armazon::Res<armazon::Imagen> MotorGtk::decodificar_imagen(std::span<const std::uint8_t> bytes) {
    ObjetoG<GdkPixbufLoader> lector(gdk_pixbuf_loader_new());
    ErrorG error;
    // Nothing written (the loader takes no empty buffer) fails at the close.
    const bool escrito = bytes.empty() || gdk_pixbuf_loader_write(lector.get(), bytes.data(),
                                                                  bytes.size(), salida(error));
    // Closed even after a failed write, which GdkPixbuf asks of every loader.
    ErrorG error_cierre;
    const bool cerrado = gdk_pixbuf_loader_close(lector.get(), salida(error_cierre)) != FALSE;
    if (!escrito || !cerrado) {
        const auto& e = escrito ? error_cierre : error;
        return std::unexpected(e ? std::string(e->message) : std::string("unreadable image"));
    }
    GdkPixbuf* leido = gdk_pixbuf_loader_get_pixbuf(lector.get());
    if (leido == nullptr) return std::unexpected(std::string("unreadable image"));
    ObjetoG<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(leido, FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) {
        return std::unexpected(std::string("unsupported image format"));
    }
    armazon::Imagen imagen;
    imagen.ancho = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
    imagen.alto = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
    const auto paso = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
    const guint8* pixeles = gdk_pixbuf_read_pixels(rgba.get());
    const std::size_t fila = std::size_t{imagen.ancho} * 4;
    imagen.rgba.reserve(fila * imagen.alto);
    for (std::uint32_t y = 0; y < imagen.alto; ++y) {
        const guint8* origen = pixeles + y * paso;
        imagen.rgba.insert(imagen.rgba.end(), origen, origen + fila);
    }
    return imagen;
}

armazon::Res<GDBusConnection*> MotorGtk::bus_sesion() {
    if (!bus_sesion_) {
        ErrorG error;
        bus_sesion_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, salida(error)));
        if (!bus_sesion_) {
            return std::unexpected(error ? std::string(error->message)
                                         : std::string("no session bus"));
        }
    }
    return bus_sesion_.get();
}

MotorGtk::MotorGtk(OpcionesMotor opciones)
    : opciones_(std::move(opciones)), hilo_principal_(std::this_thread::get_id()) {
    std::error_code sin_enlace;
    ejecutable_ = std::filesystem::read_symlink("/proc/self/exe", sin_enlace);
}

MotorGtk::~MotorGtk() {
    // Nothing of GTK may call back into a back end that is gone.
    receptor_ = nullptr;
    for (armazon::IdVentana id : ids()) {
        if (VentanaGtk* v = buscar(id)) gtk_widget_destroy(GTK_WIDGET(v->ventana));
    }
    {
        std::scoped_lock bloqueo(mutex_cola_);
        vivo_ = false;
        if (fuente_cola_ != 0) g_source_remove(fuente_cola_);
        fuente_cola_ = 0;
    }
    for (guint f : fuentes_senales_) g_source_remove(f);
    senales_.soltar();
    contexto_web_.reset();
    bucle_.reset();
    devolver_iconos_previos();
    con_icono_grande_ = false;
}

void MotorGtk::conectar(armazon::Receptor& receptor) {
    receptor_ = &receptor;
    if (!fabrica_) fabrica_ = crear_fabrica(*this);
}

bool MotorGtk::es_hilo_principal() const { return std::this_thread::get_id() == hilo_principal_; }

bool MotorGtk::asegurar_gtk() {
    if (gtk_probado_) return gtk_listo_;
    gtk_probado_ = true;
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        log::error(armazon::kObjetivoVentana, "gtk: no se pudo abrir la pantalla");
        // No logger writes anywhere yet when this happens at start, and whoever started the
        // program from a shell needs to know why it ended at once.
        std::fputs("no se pudo abrir ninguna pantalla: sin pantalla, «xvfb-run -a» da una\n",
                   stderr);
        return false;
    }
    gtk_listo_ = true;
    if (!opciones_.nombre.empty()) g_set_application_name(opciones_.nombre.c_str());
    preparar_iconos();
    preparar_contexto_web();
    senales_.conectar(gtk_settings_get_default(), "notify::gtk-theme-name",
                      [this](GObject*, GParamSpec*) { al_cambiar_tema(this); });
    return true;
}

namespace {

// The sizes a window hands its manager (_NET_WM_ICON): task bars, switchers and HiDPI panels
// each take the nearest. The default list, which every window of the process starts with and
// GTK keeps for the process's life, holds only the small ones: the large ones are made for a
// window when it is realized and dropped once they are on it.
constexpr int kLadosVentana[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int kLadoMaximoPorDefecto = 48;
constexpr int kLadoMaximo = kLadosVentana[std::size(kLadosVentana) - 1];

ObjetoG<GdkPixbuf> leer_png(const std::string& png) {
    ErrorG error;
    const ObjetoG<GdkPixbufLoader> cargador(gdk_pixbuf_loader_new());
    const auto* datos = reinterpret_cast<const guchar*>(png.data());
    const bool leido =
        gdk_pixbuf_loader_write(cargador.get(), datos, png.size(), salida(error)) != FALSE &&
        gdk_pixbuf_loader_close(cargador.get(), salida(error)) != FALSE;
    GdkPixbuf* original = leido ? gdk_pixbuf_loader_get_pixbuf(cargador.get()) : nullptr;
    if (original == nullptr) {
        log::warn(armazon::kObjetivoVentana, "gtk: el icono grande no se pudo leer: {}",
                  error != nullptr ? error->message : "?");
        return {};
    }
    return ObjetoG<GdkPixbuf>(GDK_PIXBUF(g_object_ref(original)));
}

// The window's icon in the property's form: for each image its width, its height, then its
// pixels as ARGB, one long each (format 32 travels as longs).
void agregar_icono(std::vector<unsigned long>& datos, GdkPixbuf* p) {
    const int ancho = gdk_pixbuf_get_width(p);
    const int alto = gdk_pixbuf_get_height(p);
    const int fila = gdk_pixbuf_get_rowstride(p);
    const int canales = gdk_pixbuf_get_n_channels(p);
    const bool alfa = gdk_pixbuf_get_has_alpha(p) != FALSE;
    const guchar* pixeles = gdk_pixbuf_read_pixels(p);
    datos.push_back(static_cast<unsigned long>(ancho));
    datos.push_back(static_cast<unsigned long>(alto));
    for (int y = 0; y < alto; ++y) {
        const guchar* q = pixeles + static_cast<std::ptrdiff_t>(y) * fila;
        for (int x = 0; x < ancho; ++x, q += canales) {
            const unsigned long a = alfa ? q[3] : 0xFF;
            datos.push_back(a << 24 | static_cast<unsigned long>(q[0]) << 16 |
                            static_cast<unsigned long>(q[1]) << 8 | q[2]);
        }
    }
}

// The window's images of every size up to `tope` px: the smallest keeps its own drawing where
// there is one, the rest are scaled from the artwork.
std::vector<ObjetoG<GdkPixbuf>> imagenes_hasta(const std::optional<armazon::Imagen>& pequeno,
                                               GdkPixbuf* original, int tope) {
    std::vector<ObjetoG<GdkPixbuf>> imagenes;
    for (const int lado : kLadosVentana) {
        if (lado > tope) break;
        ObjetoG<GdkPixbuf> p;
        if (lado == kLadosVentana[0] && pequeno) p.reset(pixbuf_de(*pequeno));
        if (!p) p.reset(gdk_pixbuf_scale_simple(original, lado, lado, GDK_INTERP_HYPER));
        if (p) imagenes.push_back(std::move(p));
    }
    return imagenes;
}

}  // namespace

void MotorGtk::preparar_iconos() {
    ObjetoG<GdkPixbuf> original;
    if (!opciones_.icono_grande.empty()) original = leer_png(opciones_.icono_grande);
    std::vector<ObjetoG<GdkPixbuf>> iconos;
    if (original) {
        iconos = imagenes_hasta(opciones_.icono, original.get(), kLadoMaximoPorDefecto);
    } else if (opciones_.icono) {
        if (GdkPixbuf* p = pixbuf_de(*opciones_.icono)) iconos.emplace_back(p);
    }
    con_icono_grande_ = static_cast<bool>(original);
    if (iconos.empty()) return;
    GList* lista = nullptr;
    for (const auto& p : iconos) lista = g_list_append(lista, p.get());
    const EnlazadaG propia(lista);
    // The default reaches every window of the process, message boxes too; it is the process's,
    // so what was there comes back when this back end goes. GTK holds the images from here on.
    const EnlazadaG previa(gtk_window_get_default_icon_list());
    iconos_previos_.emplace();
    for (GList* l = previa.get(); l != nullptr; l = l->next) {
        iconos_previos_->emplace_back(GDK_PIXBUF(g_object_ref(l->data)));
    }
    gtk_window_set_default_icon_list(lista);
}

void MotorGtk::poner_iconos(GtkWindow* ventana) {
    if (!con_icono_grande_) return;
    // Runs after GTK's own realize, which has put the default list on the window.
    gtk::conectar(ventana, "realize", [this](GtkWidget* w) {
        GdkWindow* g = gtk_widget_get_window(w);
        if (g == nullptr || !GDK_IS_X11_WINDOW(g)) return;
        const ObjetoG<GdkPixbuf> original = leer_png(opciones_.icono_grande);
        if (!original) return;
        auto imagenes = imagenes_hasta(opciones_.icono, original.get(), kLadoMaximo);
        std::size_t largo = 0;
        for (const auto& p : imagenes) {
            largo += 2 + static_cast<std::size_t>(gdk_pixbuf_get_width(p.get())) *
                             static_cast<std::size_t>(gdk_pixbuf_get_height(p.get()));
        }
        {
            // One block of the final size: grown a push at a time, the copies it left behind
            // stayed in the heap for the process's life.
            std::vector<unsigned long> datos;
            datos.reserve(largo);
            for (const auto& p : imagenes) agregar_icono(datos, p.get());
            imagenes.clear();
            gdk_property_change(
                g, gdk_atom_intern_static_string("_NET_WM_ICON"),
                gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                reinterpret_cast<const guchar*>(datos.data()), static_cast<gint>(datos.size()));
        }
        // The artwork's decoding and scaling freed large blocks in the middle of the heap; hand
        // their pages back rather than keep them for a window that will not come.
        ::malloc_trim(0);
    });
}

void MotorGtk::devolver_iconos_previos() {
    if (!iconos_previos_) return;
    GList* previa = nullptr;
    for (const auto& p : *iconos_previos_) previa = g_list_append(previa, p.get());
    const EnlazadaG lista(previa);
    gtk_window_set_default_icon_list(previa);
    iconos_previos_.reset();
}

void MotorGtk::preparar_contexto_web() {
    if (opciones_.carpeta_datos_web) {
        const auto datos = *opciones_.carpeta_datos_web / "datos";
        const auto cache = *opciones_.carpeta_datos_web / "cache";
        const ObjetoG<WebKitWebsiteDataManager> gestor(webkit_website_data_manager_new(
            "base-data-directory", datos.c_str(), "base-cache-directory", cache.c_str(), nullptr));
        contexto_web_.reset(webkit_web_context_new_with_website_data_manager(gestor.get()));
    } else {
        contexto_web_.reset(webkit_web_context_new());
    }
    const char* esquema = armazon::kEsquemaLocal.data();
    webkit_web_context_register_uri_scheme(
        contexto_web_.get(), esquema,
        [](WebKitURISchemeRequest* pedido, gpointer motor) {
            sin_propagar([&] { servir_local(static_cast<MotorGtk*>(motor), pedido); });
        },
        this, nullptr);
    WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto_web_.get());
    // Secure, so that the local pages get the features of a secure context; CORS-enabled, so
    // that their fetches and the start page's probe are allowed.
    webkit_security_manager_register_uri_scheme_as_secure(seguridad, esquema);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, esquema);
    preparar_extension();
    senales_.conectar(contexto_web_.get(), "download-started",
                      [this](WebKitWebContext*, WebKitDownload* descarga) {
                          al_empezar_descarga(this, descarga);
                      });
}

// The page bridge lives in a web process extension carried inside the executable (see
// extension_web.hpp). WebKit loads it from a folder named before the first web process starts;
// should it not load, WebKit says nothing, and the greeting that never comes says it for us.
// Where no folder can hold it, the page will never have the bridge: the user is told once, and
// no page is waited for.
void MotorGtk::preparar_extension() {
    auto carpeta = poner_extension(extension_incorporada());
    if (!carpeta) {
        // This happens as the back end starts, before the program has set up its log: the
        // reason waits for it (contar_sin_puente).
        causa_sin_puente_ = carpeta.error();
        avisar_sin_puente(carpeta.error());
        return;
    }
    carpeta_extension_ = carpeta->string();
    if (webkit_web_context_get_sandbox_enabled(contexto_web_.get()) != FALSE) {
        webkit_web_context_add_path_to_sandbox(contexto_web_.get(), carpeta_extension_.c_str(),
                                               TRUE);
    }
    marca_juzgada_ = secreto_hex(16);  // 128 bits
    senales_.conectar(
        contexto_web_.get(), "initialize-web-extensions", [this](WebKitWebContext* contexto) {
            webkit_web_context_set_web_extensions_directory(contexto, carpeta_extension_.c_str());
            webkit_web_context_set_web_extensions_initialization_user_data(
                contexto, g_variant_new_string(marca_juzgada_.c_str()));
        });
}

void MotorGtk::contar_sin_puente() {
    if (!causa_sin_puente_) return;
    log::error(armazon::kObjetivoVistaWeb, "puente: no se pudo poner la extensión: {}",
               *causa_sin_puente_);
    causa_sin_puente_.reset();
}

void MotorGtk::avisar_sin_puente(const std::string& causa) {
    const std::string detalle =
        "Las funciones del escritorio (avisos, descargas, acceso rápido) no estarán disponibles "
        "en esta sesión: el módulo que las une a la página no se puede cargar desde ninguna "
        "carpeta (" +
        causa + ").";
    en_reposo([detalle,
               titulo = opciones_.nombre.empty() ? std::string("Tirk") : opciones_.nombre] {
        GtkWidget* caja =
            gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                   "%s", "La página no puede hablar con el programa");
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(caja), "%s", detalle.c_str());
        gtk_window_set_title(GTK_WINDOW(caja), titulo.c_str());
        gtk::conectar(caja, "response",
                      [](GtkDialog* d, gint) { gtk_widget_destroy(GTK_WIDGET(d)); });
        gtk_widget_show(caja);
    });
}

bool MotorGtk::publicar(std::function<void()> trabajo) {
    std::scoped_lock bloqueo(mutex_cola_);
    if (!vivo_) return false;
    cola_.push_back(std::move(trabajo));
    if (fuente_cola_ == 0) {
        fuente_cola_ = en_reposo([this] { vaciar_cola(); });
    }
    return true;
}

void MotorGtk::vaciar_cola() {
    std::deque<std::function<void()>> lote;
    {
        std::scoped_lock bloqueo(mutex_cola_);
        lote.swap(cola_);
        fuente_cola_ = 0;
    }
    for (auto& trabajo : lote) trabajo();
}

int MotorGtk::ejecutar() {
    if (!asegurar_gtk()) return 1;
    bucle_.reset(g_main_loop_new(nullptr, FALSE));
    for (int senal : {SIGTERM, SIGINT}) {
        fuentes_senales_.push_back(g_unix_signal_add(
            senal,
            [](gpointer p) -> gboolean {
                sin_propagar([p] {
                    auto* m = static_cast<MotorGtk*>(p);
                    log::info(kObjetivo, "señal del sistema: se pide la salida");
                    if (m->receptor() != nullptr) m->receptor()->al_pedir_salida(0);
                });
                return G_SOURCE_CONTINUE;
            },
            this));
    }
    // Ready goes first, before any other work that was posted while the program was built.
    en_reposo(
        [this] {
            if (receptor() != nullptr) receptor()->al_listo();
            contar_sin_puente();
        },
        G_PRIORITY_HIGH);
    if (!terminado_) g_main_loop_run(bucle_.get());
    for (guint f : fuentes_senales_) g_source_remove(f);
    fuentes_senales_.clear();
    {
        std::scoped_lock bloqueo(mutex_cola_);
        vivo_ = false;
        if (fuente_cola_ != 0) g_source_remove(fuente_cola_);
        fuente_cola_ = 0;
    }
    // What was posted before the end still runs, so that no caller waits for it in vain.
    vaciar_cola();
    return codigo_;
}

void MotorGtk::terminar(int codigo) {
    codigo_ = codigo;
    terminado_ = true;
    if (bucle_ != nullptr) g_main_loop_quit(bucle_.get());
}

void MotorGtk::antes_de_reiniciar(std::function<void()> trabajo) {
    antes_de_reiniciar_.push_back(std::move(trabajo));
}

void MotorGtk::reiniciar_proceso() {
    for (auto& t : antes_de_reiniciar_) t();
    log::vaciar();
    std::fflush(nullptr);
    std::vector<std::string> args = opciones_.argumentos;
    if (args.empty()) args.emplace_back("/proc/self/exe");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The program's file as it was when the process started: an update installed meanwhile has
    // replaced it, and the process's own link now names the old, deleted image. Without it, the
    // path as started (a name without a slash was found through PATH); the running image last.
    if (!ejecutable_.empty()) ::execv(ejecutable_.c_str(), argv.data());
    if (args.front().find('/') != std::string::npos) {
        ::execv(args.front().c_str(), argv.data());
    } else {
        ::execvp(args.front().c_str(), argv.data());
    }
    ::execv("/proc/self/exe", argv.data());
    log::error(kObjetivo, "no se pudo reiniciar: {}", std::strerror(errno));
    log::vaciar();
    std::_Exit(1);
}

VentanaGtk* MotorGtk::buscar(IdVentana id) {
    auto it = ventanas_.find(id);
    return it == ventanas_.end() ? nullptr : it->second.get();
}

VentanaGtk* MotorGtk::buscar_web(WebKitWebView* web) {
    if (web == nullptr) return nullptr;
    for (auto& [id, v] : ventanas_) {
        if (v->web == web) return v.get();
    }
    return nullptr;
}

void MotorGtk::olvidar(IdVentana id) { ventanas_.erase(id); }

std::vector<IdVentana> MotorGtk::ids() const {
    std::vector<IdVentana> r;
    for (const auto& [id, v] : ventanas_) r.push_back(id);
    return r;
}

void MotorGtk::fijar_id_arranque(std::string id) { id_arranque_ = std::move(id); }

Res<IdVentana> MotorGtk::crear_ventana(const armazon::DescripcionVentana& descripcion) {
    if (!asegurar_gtk()) return std::unexpected(std::string("no display"));
    const IdVentana id = siguiente_id_++;
    auto v = construir_ventana(*this, id, descripcion);
    if (!v) return std::unexpected(v.error());
    if (id_arranque_) (*v)->id_arranque = std::exchange(id_arranque_, std::nullopt);
    ventanas_.emplace(id, std::move(*v));
    return id;
}

Hecho MotorGtk::pedir(IdVentana id, const armazon::Peticion& peticion) {
    VentanaGtk* v = buscar(id);
    if (v == nullptr) return std::unexpected(sin_ventana(id));
    if (id_arranque_ && (std::holds_alternative<armazon::peticion::Enfocar>(peticion) ||
                         std::holds_alternative<armazon::peticion::Mostrar>(peticion))) {
        v->id_arranque = std::exchange(id_arranque_, std::nullopt);
    }
    return pedir_a_ventana(*v, peticion);
}

Res<armazon::ValorConsulta> MotorGtk::consultar(IdVentana id, armazon::Consulta consulta) {
    VentanaGtk* v = buscar(id);
    if (v == nullptr) return std::unexpected(sin_ventana(id));
    return consultar_ventana(*v, consulta);
}

Res<armazon::Entrega> MotorGtk::entregar_evento(IdVentana id, const armazon::EventoPagina& evento) {
    VentanaGtk* v = buscar(id);
    if (v == nullptr) return std::unexpected(sin_ventana(id));
    // Nothing would reach the page: that is no delivery.
    if (evento.oyentes.empty()) return armazon::Entrega::SinOyentes;
    enviar_evento(*v, evento.carga_en_orden
                          ? puente::texto_evento_ordenado(evento.nombre, *evento.carga_en_orden,
                                                          evento.oyentes)
                          : puente::texto_evento(evento.nombre, evento.carga, evento.oyentes));
    return armazon::Entrega::Oida;
}

Hecho MotorGtk::escuchar_fallo_proceso(IdVentana id) {
    VentanaGtk* v = buscar(id);
    if (v == nullptr) return std::unexpected(sin_ventana(id));
    v->escuchando_fallos = true;
    return {};
}

Res<std::optional<armazon::Monitor>> MotorGtk::monitor_principal() {
    if (!asegurar_gtk()) return std::unexpected(std::string("no display"));
    GdkDisplay* pantalla = gdk_display_get_default();
    GdkMonitor* m = gdk_display_get_primary_monitor(pantalla);
    // X servers without a primary output (Xvfb among them) still have a first one.
    if (m == nullptr && gdk_display_get_n_monitors(pantalla) > 0) {
        m = gdk_display_get_monitor(pantalla, 0);
    }
    if (m == nullptr) return std::optional<armazon::Monitor>();
    return std::optional<armazon::Monitor>(monitor_de(m));
}

Res<std::vector<armazon::Monitor>> MotorGtk::monitores() {
    if (!asegurar_gtk()) return std::unexpected(std::string("no display"));
    GdkDisplay* pantalla = gdk_display_get_default();
    std::vector<armazon::Monitor> lista;
    const int n = gdk_display_get_n_monitors(pantalla);
    for (int i = 0; i < n; ++i) lista.push_back(monitor_de(gdk_display_get_monitor(pantalla, i)));
    return lista;
}

Res<std::optional<armazon::Monitor>> MotorGtk::monitor_en(armazon::PosicionLogica punto) {
    if (!asegurar_gtk()) return std::unexpected(std::string("no display"));
    GdkDisplay* pantalla = gdk_display_get_default();
    if (gdk_display_get_n_monitors(pantalla) == 0 || !std::isfinite(punto.x) ||
        !std::isfinite(punto.y))
        return std::optional<armazon::Monitor>();
    const auto entero = [](double v) {
        return static_cast<int>(std::clamp(std::floor(v), -1e9, 1e9));
    };
    GdkMonitor* m = gdk_display_get_monitor_at_point(pantalla, entero(punto.x), entero(punto.y));
    if (m == nullptr) return std::optional<armazon::Monitor>();
    return std::optional<armazon::Monitor>(monitor_de(m));
}

Hecho MotorGtk::fijar_menu_app(const std::optional<armazon::Menu>& menu) {
    menu_app_ = menu;
    for (auto& [id, v] : ventanas_) poner_barra_menu(*v);
    rehacer_menus_bandeja();
    return {};
}

Hecho MotorGtk::menu_cambiado(const std::shared_ptr<armazon::detalle::NodoMenu>& /*nodo*/) {
    // Menus are small and rarely change: every bar is built again from the shared tree.
    for (auto& [id, v] : ventanas_) poner_barra_menu(*v);
    rehacer_menus_bandeja();
    return {};
}

armazon::FabricaComplementos& MotorGtk::complementos() {
    if (!fabrica_) fabrica_ = crear_fabrica(*this);
    return *fabrica_;
}

std::shared_ptr<armazon::Motor> crear_motor(OpcionesMotor opciones) {
    return std::make_shared<MotorGtk>(std::move(opciones));
}

}  // namespace tirk::gtk
