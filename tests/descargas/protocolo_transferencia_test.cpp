#include "descargas/protocolo_transferencia.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tirk {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr auto kMayor = std::numeric_limits<std::uint64_t>::max();
// Bytes a path may hold that no text format would carry plainly: a space, a colon after digits
// (a field's length, to a careless reader), a line break and bytes that are not UTF-8.
const std::string kRaro = "/d/12:x\n y\xff\xfe";

// A message framed by hand, so that any field can hold what no writer would put there.
std::string mensaje(char etiqueta, const std::vector<std::string>& campos) {
    std::string m(1, etiqueta);
    for (const auto& c : campos) m += std::to_string(c.size()) + ":" + c;
    return m;
}

// What the writer made reads back as the same message: whole, its own bytes; followed by more,
// still only its own; cut anywhere, as a message still coming.
template <class Mensaje, class Leer>
void ida_y_vuelta(const Mensaje& mensaje, const std::string& escrito, Leer leer) {
    const auto leido = leer(escrito);
    ASSERT_EQ(leido.paso, PasoLectura::Mensaje);
    EXPECT_TRUE(leido.mensaje == mensaje);
    EXPECT_EQ(leido.largo, escrito.size());
    const auto seguido = leer(escrito + escrito + "X");
    ASSERT_EQ(seguido.paso, PasoLectura::Mensaje);
    EXPECT_TRUE(seguido.mensaje == mensaje);
    EXPECT_EQ(seguido.largo, escrito.size());
    for (std::size_t n = 0; n < escrito.size(); ++n) {
        EXPECT_EQ(leer(escrito.substr(0, n)).paso, PasoLectura::Incompleto) << n;
    }
}

PedidoTransferencia pedido_descarga() {
    return {.url = "http://h/a",
            .parcial = "/d/a.tirkdescarga",
            .destino = "/d/a",
            .cliente = {},
            .parcial_nuevo = true};
}

PedidoTransferencia pedido_actualizador() {
    return {.url = "https://h/u.json",
            .parcial = "/t/x",
            .destino = "/t/x.completo",
            .cliente = {.conexion = 20s,
                        .certificados_ca = "/c.pem",
                        .silencio_maximo = 60s,
                        .solo_https = true}};
}

ResultadoTransferencia resultado(FinDescarga fin, std::uint64_t recibidos, bool parcial_creado,
                                 std::filesystem::path destino, std::string error) {
    ResultadoTransferencia r;
    r.fin = fin;
    r.recibidos = recibidos;
    r.parcial_creado = parcial_creado;
    r.destino = std::move(destino);
    r.error = std::move(error);
    return r;
}

// The bytes both ends have always spoken, and that the harness's seeds hold.
TEST(ProtocoloTransferencia, CadaMensajeSeEscribeComoSiempre) {
    EXPECT_EQ(escribir_pedido(pedido_descarga()),
              "Q10:http://h/a17:/d/a.tirkdescarga4:/d/a2:200:0:1:01:1");
    EXPECT_EQ(escribir_pedido(pedido_actualizador()),
              "Q16:https://h/u.json4:/t/x13:/t/x.completo2:206:/c.pem2:601:11:0");
    const std::vector<std::pair<InformeTransferencia, std::string>> informes = {
        {RespuestaTransferencia{5}, "R1:5"},
        {RespuestaTransferencia{}, "R0:"},
        {AvanceTransferencia{1048576}, "B7:1048576"},
        {resultado(FinDescarga::completada(), 5, true, "/d/a", ""), "F1:01:61:51:11:04:/d/a0:"},
        {resultado(FinDescarga::fallida(MotivoDescarga::NoEncontrado), 0, false, "",
                   "HTTP 404 Not Found"),
         "F1:21:21:01:01:00:18:HTTP 404 Not Found"},
    };
    for (const auto& [informe, bytes] : informes) EXPECT_EQ(escribir_informe(informe), bytes);
}

TEST(ProtocoloTransferencia, UnPedidoSeLeeComoSeEscribio) {
    std::vector<PedidoTransferencia> casos = {pedido_descarga(), pedido_actualizador()};
    // Nothing at all, and a silence limit of nothing, which is not the same as none.
    auto& vacio = casos.emplace_back();
    vacio.cliente.conexion = 0s;
    vacio.cliente.silencio_maximo = 0s;
    auto& raro = casos.emplace_back(pedido_descarga());
    raro.url = "http://127.0.0.1:8080/a?b=1:2&c=" + kRaro;
    raro.parcial = kRaro + ".tirkdescarga";
    raro.destino = kRaro;
    raro.cliente.certificados_ca = kRaro;
    raro.cliente.conexion = std::chrono::seconds::max();
    raro.cliente.silencio_maximo = std::chrono::seconds::max();
    for (const auto& pedido : casos) {
        SCOPED_TRACE(pedido.url);
        ida_y_vuelta(pedido, escribir_pedido(pedido), leer_pedido);
    }
}

TEST(ProtocoloTransferencia, UnInformeSeLeeComoSeEscribio) {
    std::vector<InformeTransferencia> casos = {
        RespuestaTransferencia{},
        RespuestaTransferencia{0},
        RespuestaTransferencia{kMayor},
        AvanceTransferencia{},
        AvanceTransferencia{1},
        AvanceTransferencia{kMayor},
        resultado(FinDescarga::completada(), kMayor, true, kRaro, ""),
        resultado(FinDescarga::cancelada(), 0, false, "", ""),
        resultado(FinDescarga::fallida(MotivoDescarga::SinConexion), 7, true, "",
                  "sin respuesta: h: 12:34\n" + kRaro),
    };
    auto& sin_marca = casos.emplace_back(resultado(FinDescarga::cancelada(), 3, true, "", ""));
    std::get<ResultadoTransferencia>(sin_marca).parcial_sin_marca = true;
    for (const auto& informe : casos) {
        SCOPED_TRACE(escribir_informe(informe));
        ida_y_vuelta(informe, escribir_informe(informe), leer_informe);
    }
}

TEST(ProtocoloTransferencia, LoQueNoSeLeeNoPasaPorMensaje) {
    // A request whose field `i` says `valor`.
    auto pedido = [](std::size_t i, std::string valor) {
        std::vector<std::string> c = {"http://h/a", "/d/a.tirkdescarga", "/d/a", "20", "", "", "0",
                                      "1"};
        c[i] = std::move(valor);
        return mensaje('Q', c);
    };
    // An outcome whose field `i` says `valor`.
    auto fin = [](std::size_t i, std::string valor) {
        std::vector<std::string> c = {"0", "6", "5", "1", "0", "/d/a", ""};
        c[i] = std::move(valor);
        return mensaje('F', c);
    };
    struct Caso {
        std::string bytes;
        PasoLectura pedido;   // as leer_pedido reads it
        PasoLectura informe;  // as leer_informe reads it
    };
    using enum PasoLectura;
    const std::string veinte(20, '1');
    const Caso casos[] = {
        // Another end's message, or no message at all.
        {escribir_informe(AvanceTransferencia{1}), Roto, Mensaje},
        {escribir_pedido(pedido_descarga()), Mensaje, Roto},
        {"X", Roto, Roto},
        {"q0:", Roto, Roto},
        // Broken lengths; one still short of its bytes, or of its colon, waits.
        {"Ra:", Roto, Roto},
        {"R+1:5", Roto, Roto},
        {"R-1:5", Roto, Roto},
        {"R" + veinte + "1", Roto, Roto},
        {"R" + veinte, Roto, Incompleto},
        {"R99999999999999999999999:5", Roto, Roto},
        {"R18446744073709551615:5", Roto, Incompleto},
        // Numbers of the request that do not read.
        {pedido(3, ""), Roto, Roto},
        {pedido(3, "2x"), Roto, Roto},
        {pedido(3, "-1"), Roto, Roto},
        {pedido(3, " 20"), Roto, Roto},
        {pedido(3, "18446744073709551616"), Roto, Roto},
        {pedido(5, "6O"), Roto, Roto},
        // Fields of the outcome that do not read, or name what is not there.
        {fin(0, "3"), Roto, Roto},
        {fin(0, ""), Roto, Roto},
        {fin(1, "7"), Roto, Roto},
        {fin(1, "0x1"), Roto, Roto},
        {fin(2, ""), Roto, Roto},
        {fin(2, "18446744073709551616"), Roto, Roto},
        {fin(3, "2"), Roto, Roto},
        {fin(3, ""), Roto, Roto},
        {fin(4, "2"), Roto, Roto},
        {fin(4, ""), Roto, Roto},
        // Progress that does not read is none, not a broken transfer.
        {"B2:5x", Roto, Mensaje},
        {"R3:abc", Roto, Mensaje},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.bytes);
        EXPECT_EQ(leer_pedido(caso.bytes).paso, caso.pedido);
        EXPECT_EQ(leer_informe(caso.bytes).paso, caso.informe);
    }
    EXPECT_TRUE(leer_informe("B2:5x").mensaje == InformeTransferencia(AvanceTransferencia{}));
    EXPECT_TRUE(leer_informe("R3:abc").mensaje == InformeTransferencia(RespuestaTransferencia{}));
}

}  // namespace
}  // namespace tirk
