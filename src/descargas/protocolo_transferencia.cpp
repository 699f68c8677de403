/*
 * Turns a transfer's request and its reports into flat byte messages and back. The writing side
 * chains an Escritor field by field; the reading side looks at the tag, cuts the buffer into that
 * message's number of fields and only then interprets them. Nothing is kept between calls, so a
 * reader given a longer buffer starts again from the tag. Writer and reader agree only by the
 * order and number of fields, so a change to one needs the same change in the other.
 */
#include "descargas/protocolo_transferencia.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <utility>

namespace tirk {

namespace {

constexpr char kPedido = 'Q';
constexpr char kRespondida = 'R';
constexpr char kRecibido = 'B';
constexpr char kFin = 'F';
// Has to match the fields chained in escribir_pedido. One too many here and the reader waits for a
// field that is never sent; one too few and the leftover bytes pass for the start of another
// message.
constexpr std::size_t kCamposPedido = 8;
constexpr std::size_t kCamposFin = 7;
// A length is a 64-bit count: more digits than it can have, and no colon yet, is no length.
constexpr std::size_t kCifrasLargo = 20;

using Paso = PasoLectura;

// Numbers and flags go through campo as well, so that leer_campos can cut a message without
// knowing its types: the text abc becomes "3:abc" and the number 15 becomes "2:15".
class Escritor {
  public:
    explicit Escritor(char etiqueta) : mensaje_(1, etiqueta) {}

    Escritor& campo(std::string_view valor) {
        mensaje_ += std::to_string(valor.size());
        mensaje_ += ':';
        mensaje_ += valor;
        return *this;
    }
    Escritor& numero(std::uint64_t n) { return campo(std::to_string(n)); }
    // An absent number is the empty field "0:", which stays distinct from a zero, "1:0".
    Escritor& numero(const std::optional<std::uint64_t>& n) { return n ? numero(*n) : campo({}); }
    Escritor& bandera(bool b) { return campo(b ? "1" : "0"); }

    [[nodiscard]] std::string texto() const { return mensaje_; }

  private:
    std::string mensaje_;
};

// The whole text has to be the number: "12a" stops early and gives none, as do an empty text and a
// value too large for N.
template <class N>
std::optional<N> leer_numero(std::string_view texto) {
    N n{};
    const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
    if (error != std::errc{} || fin != texto.data() + texto.size() || texto.empty()) {
        return std::nullopt;
    }
    return n;
}

// The fields of the message at the front of `bufer`, which carries `N` of them; `largo` gets
// the message's bytes.
template <std::size_t N>
Paso leer_campos(std::string_view bufer, std::array<std::string_view, N>& campos,
                 std::size_t& largo) {
    // The tag is skipped unchecked: callers have already matched it, and substr(1) would throw on
    // an empty buffer.
    std::string_view r = bufer.substr(1);
    for (auto& campo : campos) {
        const auto dos_puntos = r.find(':');
        if (dos_puntos == std::string_view::npos) {
            return r.size() > kCifrasLargo ? Paso::Roto : Paso::Incompleto;
        }
        const auto largo_campo = leer_numero<std::size_t>(r.substr(0, dos_puntos));
        if (!largo_campo) return Paso::Roto;
        // The announced length is compared with what is left, never added to a position, so a huge
        // one cannot wrap around and pass.
        if (r.size() - dos_puntos - 1 < *largo_campo) return Paso::Incompleto;
        // The fields are views into the caller's buffer, so whatever outlives the reading has to
        // be copied out of them.
        campo = r.substr(dos_puntos + 1, *largo_campo);
        r.remove_prefix(dos_puntos + 1 + *largo_campo);
    }
    // With "B2:15R0:" in the buffer, 3 of its 8 bytes are left after the one field, so the message
    // takes 5.
    largo = bufer.size() - r.size();
    return Paso::Mensaje;
}

// Reads the message at the front of `bufer` with `N` fields into `lectura.mensaje` through
// `leer`, which answers whether its fields read.
template <std::size_t N, class Mensaje, class F>
LecturaTransferencia<Mensaje> leer_mensaje(std::string_view bufer, F&& leer) {
    LecturaTransferencia<Mensaje> l;
    std::array<std::string_view, N> campos;
    l.paso = leer_campos(bufer, campos, l.largo);
    // Fields that do not read discard the whole result, length included.
    if (l.paso == Paso::Mensaje && !leer(campos, l.mensaje)) l = {Paso::Roto, {}, 0};
    return l;
}

bool leer_fin(const std::array<std::string_view, kCamposFin>& c, InformeTransferencia& informe) {
    const auto tipo = leer_numero<unsigned>(c[0]);
    const auto motivo = leer_numero<unsigned>(c[1]);
    const auto recibidos = leer_numero<std::uint64_t>(c[2]);
    // The bounds are checked before the casts, so no value past the named enumerators gets
    // through; one added after either of them would be refused here.
    if (!tipo || *tipo > static_cast<unsigned>(FinDescarga::Tipo::Fallida) || !motivo ||
        *motivo > static_cast<unsigned>(MotivoDescarga::Desconocido) || !recibidos ||
        (c[3] != "0" && c[3] != "1") || (c[4] != "0" && c[4] != "1")) {
        return false;
    }
    ResultadoTransferencia r;
    r.fin = {static_cast<FinDescarga::Tipo>(*tipo), static_cast<MotivoDescarga>(*motivo)};
    r.recibidos = *recibidos;
    r.parcial_creado = c[3] == "1";
    r.parcial_sin_marca = c[4] == "1";
    r.destino = std::string(c[5]);
    r.error = std::string(c[6]);
    informe = std::move(r);
    return true;
}

// A progress message of one number: none when it does not read.
template <class Informe>
bool leer_cuenta(const std::array<std::string_view, 1>& c, InformeTransferencia& informe) {
    // An unreadable count still makes a whole message, so its length is reported and the caller
    // can move past it.
    informe = Informe{leer_numero<std::uint64_t>(c[0])};
    return true;
}

}  // namespace

std::string escribir_pedido(const PedidoTransferencia& pedido) {
    const ClienteHttp& c = pedido.cliente;
    std::optional<std::uint64_t> silencio;
    if (c.silencio_maximo) silencio = static_cast<std::uint64_t>(c.silencio_maximo->count());
    return Escritor(kPedido)
        .campo(pedido.url)
        .campo(pedido.parcial.native())
        .campo(pedido.destino.native())
        .numero(static_cast<std::uint64_t>(c.conexion.count()))
        .campo(c.certificados_ca.native())
        .numero(silencio)
        .bandera(c.solo_https)
        .bandera(pedido.parcial_nuevo)
        .texto();
}

LecturaTransferencia<PedidoTransferencia> leer_pedido(std::string_view bufer) {
    if (bufer.empty()) return {};
    if (bufer.front() != kPedido) return {Paso::Roto, {}, 0};
    return leer_mensaje<kCamposPedido, PedidoTransferencia>(
        bufer, [](const auto& c, PedidoTransferencia& p) {
            const auto conexion_s = leer_numero<std::uint64_t>(c[3]);
            const auto silencio_s = leer_numero<std::uint64_t>(c[5]);
            // An empty silence field means no limit; only one with text that is not a number
            // breaks the request.
            if (!conexion_s || (!c[5].empty() && !silencio_s)) return false;
            p.url = std::string(c[0]);
            p.parcial = std::string(c[1]);
            p.destino = std::string(c[2]);
            p.cliente.conexion = std::chrono::seconds(*conexion_s);
            p.cliente.certificados_ca = std::string(c[4]);
            if (silencio_s) p.cliente.silencio_maximo = std::chrono::seconds(*silencio_s);
            p.cliente.solo_https = c[6] == "1";
            p.parcial_nuevo = c[7] == "1";
            return true;
        });
}

std::string escribir_informe(const InformeTransferencia& informe) {
    if (const auto* r = std::get_if<RespuestaTransferencia>(&informe)) {
        return Escritor(kRespondida).numero(r->largo).texto();
    }
    if (const auto* a = std::get_if<AvanceTransferencia>(&informe)) {
        return Escritor(kRecibido).numero(a->recibidos).texto();
    }
    const auto& r = std::get<ResultadoTransferencia>(informe);
    return Escritor(kFin)
        .numero(static_cast<std::uint64_t>(r.fin.tipo))
        .numero(static_cast<std::uint64_t>(r.fin.motivo))
        .numero(r.recibidos)
        .bandera(r.parcial_creado)
        .bandera(r.parcial_sin_marca)
        .campo(r.destino.native())
        .campo(r.error)
        .texto();
}

LecturaTransferencia<InformeTransferencia> leer_informe(std::string_view bufer) {
    if (bufer.empty()) return {};
    switch (bufer.front()) {
        case kRespondida:
            return leer_mensaje<1, InformeTransferencia>(bufer,
                                                         leer_cuenta<RespuestaTransferencia>);
        case kRecibido:
            return leer_mensaje<1, InformeTransferencia>(bufer, leer_cuenta<AvanceTransferencia>);
        case kFin:
            return leer_mensaje<kCamposFin, InformeTransferencia>(bufer, leer_fin);
        default:
            return {Paso::Roto, {}, 0};
    }
}

}  // namespace tirk
