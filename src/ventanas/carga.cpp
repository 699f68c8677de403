/*
 * Answers the loading commands that pages send, each for the main window only. A ready signal
 * claims `avisado` and is logged with the time since `inicio`; a painted start page clears
 * `cubierta`. Both flags live in the shared `EstadoCarga` and change by an exchange, so of two
 * overlapping calls only one sees the change as its own. A request for a cover is checked like the
 * others, then answered with false.
 */
#include "ventanas/carga.hpp"

#include <chrono>
#include <string>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comun/ascii.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "comun/url.hpp"
#include "contrato/etiquetas.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/armazon/ventana.hpp"

namespace tirk {

namespace {

// Limits how much of a caller's text is echoed in an error, in characters and not bytes.
constexpr std::size_t kLargoEnError = 32;

// Who ended the wait: the page itself, the end of the load when the page said nothing, or the time
// limit after a promise that was not kept.
enum class Motivo { web, respaldo, techo };

// Whole milliseconds since the load began; a poisoned clock, or an instant in the future,
// counts as none.
std::uint64_t ms_desde_inicio(EstadoCarga& estado) {
    // The first dereference of `inicio` reaches what the lock guards, the second the instant
    // itself.
    auto inicio = estado.inicio.bloquear();
    if (!inicio) return 0;
    const auto ahora = reloj().monotono();
    // Without this, a negative difference would wrap in the unsigned cast: -5 ms would be logged
    // as 18446744073709551611.
    if (ahora <= **inicio) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(ahora - **inicio).count());
}

// The start page as `tirk_carga_pintada` knows it: the asset scheme on any host, or the local
// host name under any scheme.
bool es_pagina_de_arranque(std::string_view direccion) {
    auto url = analizar_url(direccion);
    if (!url) return false;
    if (url->scheme() == armazon::kEsquemaLocal) return true;
    // A port or user info makes no difference here, unlike in `es_origen_local`.
    return url->has_authority() && url->encoded_host() == armazon::kNombreHostLocal;
}

}  // namespace

bool es_origen_local(boost::urls::url_view direccion) {
    return direccion.has_authority() && !direccion.has_userinfo() && !direccion.has_port() &&
           ascii::iguales_sin_caso(direccion.scheme(), armazon::kEsquemaLocal) &&
           direccion.encoded_host() == armazon::kHostLocal;
}

std::string primeros_caracteres(std::string_view texto, std::size_t cuantos) {
    std::size_t vistos = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // A byte that is not a continuation byte begins a character.
        if ((static_cast<unsigned char>(texto[i]) & 0xC0U) != 0x80U) {
            // The cut waits for the start of the next character, so the last one kept has all its
            // bytes. With "año" and 2, the "o" at byte 3 stops the loop and the result is the 3
            // bytes of "añ".
            if (vistos == cuantos) return std::string(texto.substr(0, i));
            ++vistos;
        }
    }
    return std::string(texto);
}

namespace {

struct ArgsWebLista {
    std::string motivo;
};
const Argumentos<ArgsWebLista> kArgsWebLista{{"motivo", &ArgsWebLista::motivo}};

}  // namespace

void comando_web_lista(armazon::Invocacion invocacion) {
    auto& respuesta = invocacion.respondedor();
    auto args = kArgsWebLista.leer(invocacion);
    if (!args) return;
    const std::string& motivo_texto = args->motivo;
    if (invocacion.etiqueta_ventana() != etiqueta::kPrincipal) {
        respuesta.rechazar("tirk_web_lista: solo la ventana principal");
        return;
    }
    // The reason is settled before `avisado` is touched, so an unknown one is refused without
    // using up the load's only signal.
    Motivo motivo{};
    if (motivo_texto == "web") {
        motivo = Motivo::web;
    } else if (motivo_texto == "respaldo") {
        motivo = Motivo::respaldo;
    } else if (motivo_texto == "techo") {
        motivo = Motivo::techo;
    } else {
        respuesta.rechazar("motivo de carga desconocido: " +
                           primeros_caracteres(motivo_texto, kLargoEnError));
        return;
    }
    auto& estado = invocacion.app().estado<EstadoCarga>();
    // Only the first signal of a load is recorded: of two arriving together, one sees false.
    if (estado.avisado.exchange(true)) {
        respuesta.resolver(false);
        return;
    }
    const auto ms = ms_desde_inicio(estado);
    switch (motivo) {
        case Motivo::web:
            log::info(kObjetivoCarga, "carga: la web avisó «lista» a los {} ms", ms);
            break;
        case Motivo::respaldo:
            log::warn(kObjetivoCarga,
                      "carga: la web no avisó; respaldo por fin de carga a los {} ms", ms);
            break;
        case Motivo::techo:
            log::warn(kObjetivoCarga,
                      "carga: la web prometió «lista» y no llegó; techo a los {} ms", ms);
            break;
    }
    // True tells the page that its signal was the one recorded.
    respuesta.resolver(true);
}

void comando_carga_pintada(armazon::Invocacion invocacion) {
    auto& respuesta = invocacion.respondedor();
    if (invocacion.etiqueta_ventana() != etiqueta::kPrincipal) {
        respuesta.rechazar("tirk_carga_pintada: solo la ventana principal");
        return;
    }
    auto ventana = invocacion.ventana();
    if (!ventana) {
        respuesta.resolver(nullptr);
        return;
    }
    auto direccion = ventana->direccion();
    // The window's address is read now, so a call that arrives once the window shows another page
    // leaves `cubierta` as it was. The caller gets null either way.
    if (!direccion || !es_pagina_de_arranque(*direccion)) {
        respuesta.resolver(nullptr);
        return;
    }
    auto& estado = invocacion.app().estado<EstadoCarga>();
    // The exchange returns the old value: a second call finds false and logs nothing.
    if (estado.cubierta.exchange(false)) {
        log::info(kObjetivoCarga,
                  "carga: la página de arranque pintó; fuera la cubierta de la apertura");
    }
    respuesta.resolver(nullptr);
}

namespace {

struct ArgsCargaCubrir {
    std::string imagen;
};
const Argumentos<ArgsCargaCubrir> kArgsCargaCubrir{{"imagen", &ArgsCargaCubrir::imagen}};

}  // namespace

void comando_carga_cubrir(armazon::Invocacion invocacion) {
    auto& respuesta = invocacion.respondedor();
    auto args = kArgsCargaCubrir.leer(invocacion);
    if (!args) return;
    const std::string& imagen = args->imagen;
    if (invocacion.etiqueta_ventana() != etiqueta::kPrincipal) {
        respuesta.rechazar("tirk_carga_cubrir: solo la ventana principal");
        return;
    }
    // Checked although no image is used, so that a misspelt name gets an error instead of a plain
    // false.
    if (imagen != "primero" && imagen != "final") {
        respuesta.rechazar("imagen de carga desconocida: " +
                           primeros_caracteres(imagen, kLargoEnError));
        return;
    }
    // No native cover exists on this platform: the image is only named, never unpacked.
    respuesta.resolver(false);
}

// Stops at the first failure; commands registered before it are not taken back here.
armazon::Hecho registrar_comandos_carga(const armazon::App& app) {
    if (auto r = registrar_comando(app, "tirk_web_lista", comando_web_lista); !r) return r;
    if (auto r = registrar_comando(app, "tirk_carga_pintada", comando_carga_pintada); !r) return r;
    return registrar_comando(app, "tirk_carga_cubrir", comando_carga_cubrir);
}

}  // namespace tirk
