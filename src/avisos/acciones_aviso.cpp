#include "avisos/acciones_aviso.hpp"

#include "avisos/rutas.hpp"
#include "comun/esquema.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

namespace {

using json::Presencia;
using json::Valor;

constexpr std::size_t kTextoMaximo = 50'000;
constexpr auto kOpcional = Presencia::opcional;

const json::Enumeracion<TipoAccion> kTipoAccion{"TipoAccion",
                                                {
                                                    {"responder", TipoAccion::responder},
                                                    {"leido", TipoAccion::leido},
                                                    {"reaccion", TipoAccion::reaccion},
                                                }};

const json::Registro<Contexto> kContexto{"Contexto",
                                         {
                                             {"org", &Contexto::org},
                                             {"canal", &Contexto::canal},
                                             {"mensaje", &Contexto::mensaje},
                                             {"raiz", &Contexto::raiz, kOpcional},
                                             {"tipo", &Contexto::tipo},
                                             {"responder", &Contexto::responder},
                                             {"reaccion", &Contexto::reaccion},
                                         },
                                         {.desconocidas = json::Desconocidas::se_rechazan}};

const json::Registro<Accion> kAccion{"Accion",
                                     {
                                         {"id", &Accion::id},
                                         {"tipo", &Accion::tipo, kTipoAccion},
                                         {"contexto", &Accion::contexto, kContexto},
                                         {"texto", &Accion::texto, kOpcional},
                                         {"clave", &Accion::clave},
                                         {"recibida", &Accion::recibida},
                                         {"vencida", &Accion::vencida, kOpcional},
                                     }};

// `entregada` is not in the file: an entry read back starts without it.
const json::Registro<Entrada> kEntrada{"Entrada",
                                       {
                                           {"accion", &Entrada::accion, kAccion},
                                           {"aviso", &Entrada::aviso},
                                           {"enviando", &Entrada::enviando, kOpcional},
                                       }};

const json::Registro<Cola> kCola{"Cola",
                                 {
                                     {"entradas", &Cola::entradas, kEntrada, kOpcional},
                                     {"hechas", &Cola::hechas, kOpcional},
                                 }};

std::size_t caracteres(std::string_view texto) {
    std::size_t n = 0;
    for (char c : texto) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace

ColaAcciones::ColaAcciones(ColaAcciones&& otra) noexcept
    : carpeta(std::move(otra.carpeta)),
      cola(std::move(*otra.cola.bloquear_aun_envenenado())),
      textos(std::move(*otra.textos.bloquear_aun_envenenado())),
      idioma(otra.idioma),
      web_lista(otra.web_lista.load()) {}

ColaAcciones* estado_cola_acciones(const armazon::App& app) {
    return app.intentar_estado<ColaAcciones>();
}

std::string_view nombre_tipo_accion(TipoAccion tipo) noexcept {
    switch (tipo) {
        case TipoAccion::responder:
            return "responder";
        case TipoAccion::leido:
            return "leido";
        case TipoAccion::reaccion:
            return "reaccion";
    }
    return "leido";
}

std::optional<TipoAccion> tipo_accion_por_nombre(std::string_view nombre) noexcept {
    for (auto t : {TipoAccion::responder, TipoAccion::leido, TipoAccion::reaccion}) {
        if (nombre == nombre_tipo_accion(t)) return t;
    }
    return std::nullopt;
}

std::expected<TipoAccion, std::string> leer_tipo_accion(const Valor& valor) {
    return kTipoAccion.leer(valor);
}

std::expected<Contexto, std::string> leer_contexto(const Valor& valor) {
    return kContexto.leer(valor);
}

std::expected<Accion, std::string> leer_accion(const Valor& valor) { return kAccion.leer(valor); }

std::expected<Entrada, std::string> leer_entrada(const Valor& valor) {
    return kEntrada.leer(valor);
}

std::expected<std::vector<Hecha>, std::string> leer_hechas(const Valor& valor) {
    std::vector<Hecha> hechas;
    if (auto hecho = json::leer_valor(valor, hechas); !hecho) {
        return std::unexpected(hecho.error());
    }
    return hechas;
}

std::expected<Cola, std::string> leer_cola(std::string_view texto) {
    return kCola.leer_texto(texto);
}

bool entrada_sana(const Entrada& entrada) {
    const Accion& a = entrada.accion;
    if (!contexto_valido(a.contexto) || !es_texto_uuid(a.id)) return false;
    switch (a.tipo) {
        case TipoAccion::responder:
            return a.contexto.responder && a.texto && !a.texto->empty() &&
                   caracteres(*a.texto) <= kTextoMaximo;
        case TipoAccion::reaccion:
            return a.contexto.reaccion;
        case TipoAccion::leido:
            return true;
    }
    return false;
}

}  // namespace tirk
