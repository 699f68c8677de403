// The writer of the fatal-signal report: what it writes must read back through the program's
// JSON reader as the ordinary path would have written it.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comun/json.hpp"
#include "fallos/detalle_escritor_senal.hpp"

namespace tirk {
namespace {

// The writer on an anonymous file, read back whole.
class EnMemoria {
  public:
    EnMemoria() : fd_(::memfd_create("tirk-escritor-prueba", MFD_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        escritor_.empezar(fd_);
    }
    ~EnMemoria() { ::close(fd_); }
    EnMemoria(const EnMemoria&) = delete;
    EnMemoria& operator=(const EnMemoria&) = delete;

    detalle::EscritorSenal& escritor() { return escritor_; }
    std::string leer() {
        escritor_.vaciar();
        std::string texto;
        ::lseek(fd_, 0, SEEK_SET);
        char bloque[4096];
        for (ssize_t n; (n = ::read(fd_, bloque, sizeof bloque)) > 0;) texto.append(bloque, n);
        return texto;
    }

  private:
    int fd_;
    detalle::EscritorSenal escritor_;
};

std::string cadena_json(std::string_view texto) {
    EnMemoria m;
    m.escritor().poner_cadena_json(texto);
    return m.leer();
}

TEST(EscritorSenal, UnaCadenaSeLeeComoElTextoDado) {
    struct Caso {
        std::string_view entrada;
        std::string_view leida;  // as the JSON reader gives it back
    };
    const std::vector<Caso> casos = {
        {"", ""},
        {"hola", "hola"},
        {R"(comillas " y barra \)", R"(comillas " y barra \)"},
        {"líneas\nretorno\rtab\t", "líneas\nretorno\rtab\t"},
        {std::string_view("\x00\x01\x08\x0c\x1f\x7f", 6),
         std::string_view("\x00\x01\x08\x0c\x1f\x7f", 6)},
        {"señal «SIGSEGV» 𝄞", "señal «SIGSEGV» 𝄞"},
        // Bytes that are not UTF-8 each become U+FFFD; the rest stays.
        {"a\xff"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
    };
    for (const auto& c : casos) {
        const auto escrita = cadena_json(c.entrada);
        auto leida = json::leer(escrita);
        ASSERT_TRUE(leida) << escrita << ": " << leida.error();
        ASSERT_TRUE(leida->is_string()) << escrita;
        EXPECT_EQ(leida->get<std::string>(), c.leida) << escrita;
    }
    // Control characters take the short escapes where JSON has them, and \u00XX otherwise.
    EXPECT_EQ(cadena_json("\n\r\t\x01\x1f"), R"("\n\r\t\u0001\u001f")");
}

TEST(EscritorSenal, LosSegundosSeEscribenComoLosEscribeElEscritorJson) {
    for (const std::uint64_t ms :
         {0ULL, 1ULL, 10ULL, 100ULL, 999ULL, 1'000ULL, 1'001ULL, 1'010ULL, 1'100ULL, 1'234ULL,
          1'700'000'000'000ULL, 1'700'000'000'120ULL, 1'700'000'000'123ULL}) {
        EnMemoria m;
        m.escritor().poner_segundos(ms);
        EXPECT_EQ(m.leer(), json::escribir(json::Valor(static_cast<double>(ms) / 1000.0))) << ms;
    }
}

TEST(EscritorSenal, NumerosYTextosMayoresQueSuBuffer) {
    EnMemoria m;
    for (const std::uint64_t n : {0ULL, 7ULL, 10ULL, 18'446'744'073'709'551'615ULL}) {
        m.escritor().poner_numero(n);
        m.escritor().poner(' ');
    }
    const std::string largo(10'000, 'x');
    m.escritor().poner(largo);
    EXPECT_EQ(m.leer(), "0 7 10 18446744073709551615 " + largo);
    EXPECT_FALSE(m.escritor().fallo());
}

TEST(EscritorSenal, UnaEscrituraFallidaSeRecuerdaHastaEmpezarDeNuevo) {
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    ::close(tubo[1]);  // the descriptor is no longer open for writing
    detalle::EscritorSenal escritor;
    escritor.empezar(tubo[1]);
    escritor.poner("perdido");
    escritor.vaciar();
    EXPECT_TRUE(escritor.fallo());
    escritor.poner("y más");
    escritor.vaciar();
    EXPECT_TRUE(escritor.fallo());
    ::close(tubo[0]);

    EnMemoria m;
    m.escritor().poner("bien");
    EXPECT_EQ(m.leer(), "bien");
    EXPECT_FALSE(m.escritor().fallo());
}

}  // namespace
}  // namespace tirk
