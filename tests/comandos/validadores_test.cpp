#include "comandos/validadores.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tirk {
namespace {

TEST(DireccionWeb, SoloHttpsOHttpConServidorYSinUsuario) {
    struct Caso {
        std::string texto;
        std::optional<std::string> esperado;
    };
    const std::string larga_4096 = "https://ejemplo.com/" + std::string(4096 - 20, 'a');
    const Caso casos[] = {
        {"https://ejemplo.com/a?b=1#c", "https://ejemplo.com/a?b=1#c"},
        {"HTTPS://Ejemplo.COM", "https://ejemplo.com/"},
        {"http://ejemplo.com:80/x", "http://ejemplo.com/x"},
        {"https://ejemplo.com:8443/", "https://ejemplo.com:8443/"},
        {"https://ejemplo.com/buscar?q=a|b#%zz", "https://ejemplo.com/buscar?q=a%7Cb#%25zz"},
        {"https://usuario@ejemplo.com/?q=a|b", std::nullopt},
        {larga_4096, larga_4096},
        {larga_4096 + "a", std::nullopt},
        {"ftp://ejemplo.com/archivo", std::nullopt},
        {"mailto:alguien@ejemplo.com", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"tirk://localhost/abrir", std::nullopt},
        {"https://usuario@ejemplo.com/", std::nullopt},
        {"https://usuario:clave@ejemplo.com/", std::nullopt},
        {"https://:clave@ejemplo.com/", std::nullopt},
        {"https://@ejemplo.com/", std::nullopt},
        {"https:///sin-servidor", std::nullopt},
        {"/relativa", std::nullopt},
        {"", std::nullopt},
        {"no es una direccion", std::nullopt},
    };
    for (const auto& c : casos) {
        const auto r = validar_direccion_web(c.texto);
        ASSERT_EQ(r.has_value(), c.esperado.has_value()) << c.texto.substr(0, 60);
        if (r) {
            EXPECT_EQ(std::string(r->buffer()), *c.esperado);
        }
    }
}

TEST(Uuid, CincoPiezasHexadecimalesQueVuelvenEnMinusculas) {
    struct Caso {
        std::string_view texto;
        std::optional<std::string_view> esperado;
    };
    const Caso casos[] = {
        {"0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0", "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0"},
        {"0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0", "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0"},
        {" 0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0", std::nullopt},
        {"0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0 ", std::nullopt},
        {"{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}", std::nullopt},
        {"0b1c2d3e4f5061728394a5b6c7d8e9f0", std::nullopt},
        {"0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0-00", std::nullopt},
        {"0b1c2d3e-4f50-6172-8394a-5b6c7d8e9f0", std::nullopt},
        {"gb1c2d3e-4f50-6172-8394-a5b6c7d8e9f0", std::nullopt},
        {"0b1c2d3e-4f50-6172-8394-a5b6c7d8e9fg", std::nullopt},
        {"0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(leer_uuid(c.texto), c.esperado) << c.texto;
    }
}

TEST(TextoImprimible, CuentaCaracteresYRechazaControles) {
    struct Caso {
        std::string texto;
        std::size_t maximo;
        bool pasa;
    };
    const Caso casos[] = {
        {"", 0, true},
        {"hola", 4, true},
        {"hola", 3, false},
        {std::string(80, 'x'), 80, true},
        {std::string(81, 'x'), 80, false},
        {"ñandú", 5, true},  // 7 bytes, 5 characters
        {"🎥🎥", 2, true},
        {"🎥🎥🎥", 2, false},
        {"a\tb", 10, false},
        {"a\nb", 10, false},
        {"a\x7f", 10, false},
        {"a\u00a0b", 10, true},
        {"a\u009fb", 10, false},
        {"a\u0080b", 10, false},
        {"\xff\xfe", 10, false},  // not UTF-8
        {"\xc0\xaf", 10, false},  // overlong
    };
    for (const auto& c : casos) {
        const auto r = texto_imprimible(c.texto, c.maximo);
        EXPECT_EQ(r.has_value(), c.pasa) << c.texto;
        if (r) {
            EXPECT_EQ(*r, c.texto);
        }
    }
}

TEST(IdDeFila, OrgMinusculaDosPuntosYCanal) {
    const std::string canal = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
    struct Caso {
        std::string id;
        bool valido;
    };
    const Caso casos[] = {
        {"acme:" + canal, true},
        {"a1-b:0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0", true},
        {std::string(50, 'a') + ":" + canal, true},
        {std::string(51, 'a') + ":" + canal, false},
        {"a:" + canal, false},
        {"Acme:" + canal, false},
        {"-acme:" + canal, false},
        {"ac_me:" + canal, false},
        {"acme:" + canal.substr(1), false},
        {"acme:" + canal + "0", false},
        {"acme:0b1c2d3e4f5061728394a5b6c7d8e9f0abcd", false},
        {"acme:" + canal + ":x", false},
        {"acme" + canal, false},
        {"", false},
    };
    for (const auto& c : casos) EXPECT_EQ(es_id_de_fila(c.id), c.valido) << c.id;
}

TEST(TextosDeError, TodoYSala) {
    EXPECT_EQ(texto_error_todo(ErrorTodo::forma("v")), "forma:v");
    EXPECT_EQ(texto_error_todo({TipoErrorTodo::Elementos, {}}), "elementos");
    EXPECT_EQ(texto_error_todo({TipoErrorTodo::Destino, {}}), "destino");
    EXPECT_EQ(texto_error_todo({TipoErrorTodo::Recordatorio, {}}), "recordatorio");
    EXPECT_EQ(texto_error_todo({TipoErrorTodo::Solicitud, {}}), "solicitud");
    EXPECT_EQ(texto_error_todo({TipoErrorTodo::Desconocida, {}}), "desconocida");
    EXPECT_EQ(texto_error_sala(ErrorSala::LlamadaNoValida), "llamada_no_valida");
    EXPECT_EQ(texto_error_sala(ErrorSala::AccionDesconocida), "accion_desconocida");
    EXPECT_EQ(texto_error_sala(ErrorSala::MensajeNoValido), "mensaje_no_valido");
    EXPECT_EQ(texto_error_sala(ErrorSala::MensajeGrande), "mensaje_grande");
    EXPECT_EQ(texto_error_sala(ErrorSala::SinDestino), "sin_destino");
    EXPECT_EQ(texto_a_valor_json("forma:v"), json::Valor("forma:v"));
    EXPECT_EQ(copiar_texto_a_valor_json("x"), json::Valor("x"));
}

TEST(NumerosDeRegistros, SoloEnterosQueCabenEnElCampo) {
    struct Caso {
        std::string_view texto;
        std::optional<std::uint8_t> esperado;
        std::string_view razon;
    };
    const Caso casos[] = {
        {"1", 1, ""},
        {"255", 255, ""},
        {"256", std::nullopt, "invalid value: "},
        {"-1", std::nullopt, "invalid value: "},
        {"1.0", std::nullopt, "invalid type: "},
        {"1e0", std::nullopt, "invalid type: "},
        {"\"1\"", std::nullopt, "invalid type: "},
        {"null", std::nullopt, "invalid type: "},
    };
    for (const auto& c : casos) {
        const auto valor = json::leer(c.texto);
        ASSERT_TRUE(valor) << c.texto;
        const auto r = leer_u8_de_valor(*valor);
        ASSERT_EQ(r.has_value(), c.esperado.has_value()) << c.texto;
        if (r) {
            EXPECT_EQ(*r, *c.esperado);
        } else {
            EXPECT_TRUE(r.error().starts_with(c.razon)) << c.texto << ": " << r.error();
        }
    }
    EXPECT_EQ(leer_u32_de_valor(json::Valor(4294967295u)), 4294967295u);
    EXPECT_FALSE(leer_u32_de_valor(json::Valor(4294967296ull)));
}

TEST(DatoParaLog, EntreComillasEscapadoYCortado) {
    EXPECT_EQ(dato_para_log("hola"), "\"hola\"");
    // A page cannot start a log line of its own.
    EXPECT_EQ(dato_para_log("a\n[ERROR] falso"), "\"a\\n[ERROR] falso\"");
    EXPECT_EQ(dato_para_log(std::string(300, 'x'), 5), "\"xxxxx\"…");
    // Cut before a character, never inside it.
    EXPECT_EQ(dato_para_log("aaññ", 3), "\"aa\"…");
}

}  // namespace
}  // namespace tirk
