#include "plataforma/gtk/instancia.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "temporal.hpp"

namespace tirk::gtk::instancia {
namespace {

TEST(InstanciaTraspaso, RoundTripKeepsBytesThatAreNotText) {
    Traspaso t{{"/usr/bin/tirk", "tirk://t/org/c/x", std::string("\xff\xfe\0z", 4), ""},
               "/home/u/carpeta con espacio",
               "token-1"};
    auto r = decodificar(codificar(t));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, t);
}

TEST(InstanciaTraspaso, DamagedOrTruncatedMessagesAreRefused) {
    const std::string bueno = codificar(Traspaso{{"a", "bb"}, "/", ""});
    EXPECT_FALSE(decodificar(""));
    EXPECT_FALSE(decodificar("XXXXXXXX" + bueno.substr(8)));
    for (std::size_t n = 0; n < bueno.size(); ++n) {
        EXPECT_FALSE(decodificar(bueno.substr(0, n))) << "truncated at " << n;
    }
    EXPECT_FALSE(decodificar(bueno + "x"));
    // A count of arguments far beyond what the bytes hold.
    std::string enorme = bueno;
    enorme[8] = '\xff';
    enorme[9] = '\xff';
    EXPECT_FALSE(decodificar(enorme));
    EXPECT_FALSE(decodificar(bueno + std::string(kTope, 'x')));
}

TEST(InstanciaRuta, KeyedByIdentifierAndTooLongPathsRefused) {
    EXPECT_EQ(ruta_socket(std::filesystem::path("/run/user/1000"), "chat.tirk.cliente.desktop"),
              std::filesystem::path("/run/user/1000/chat.tirk.cliente.desktop.instancia"));
    EXPECT_FALSE(ruta_socket(std::nullopt, "chat.tirk.cliente.desktop"));
    EXPECT_FALSE(ruta_socket(std::filesystem::path("/" + std::string(120, 'c')), "x"));
}

class InstanciaSocket : public ::testing::Test {
  protected:
    void SetUp() override {
        carpeta_ = prueba::carpeta_temporal("tirk-instancia");
        ASSERT_FALSE(carpeta_.empty());
        ruta_ = carpeta_ / "id.instancia";
    }
    void TearDown() override { std::filesystem::remove_all(carpeta_); }
    std::filesystem::path carpeta_;
    std::filesystem::path ruta_;
};

TEST_F(InstanciaSocket, FirstListensSecondHandsOverAndWaitsForTheAcknowledgement) {
    auto primera = reclamar_o_entregar(ruta_, {});
    ASSERT_TRUE(primera) << primera.error();
    ASSERT_TRUE(std::holds_alternative<int>(*primera));
    const int servidor = std::get<int>(*primera);

    const Traspaso enviado{{"/bin/tirk", "tirk://auth/google?google=x"}, "/", "id"};
    std::optional<Traspaso> recibido;
    std::thread atiende([&] {
        int c = -1;
        while ((c = ::accept(servidor, nullptr, nullptr)) < 0) std::this_thread::yield();
        EXPECT_TRUE(mismo_usuario(c));
        std::string datos;
        char trozo[256];
        ssize_t n = 0;
        while ((n = ::read(c, trozo, sizeof(trozo))) > 0) datos.append(trozo, n);
        recibido = decodificar(datos);
        ::send(c, &kAcuse, 1, 0);
        ::close(c);
    });
    auto segunda = reclamar_o_entregar(ruta_, enviado);
    atiende.join();
    ASSERT_TRUE(segunda) << segunda.error();
    EXPECT_TRUE(std::holds_alternative<Entregado>(*segunda));
    EXPECT_EQ(recibido, enviado);
    ::close(servidor);
}

TEST_F(InstanciaSocket, ASocketLeftByAnEndedProcessIsTakenOver) {
    auto primera = reclamar_o_entregar(ruta_, {});
    ASSERT_TRUE(primera && std::holds_alternative<int>(*primera));
    ::close(std::get<int>(*primera));  // the file stays, nobody listens
    ASSERT_TRUE(std::filesystem::exists(ruta_));
    auto otra = reclamar_o_entregar(ruta_, {});
    ASSERT_TRUE(otra) << otra.error();
    EXPECT_TRUE(std::holds_alternative<int>(*otra));
    ::close(std::get<int>(*otra));
}

TEST_F(InstanciaSocket, AnInstanceThatNeverAcknowledgesIsAnError) {
    auto primera = reclamar_o_entregar(ruta_, {});
    ASSERT_TRUE(primera && std::holds_alternative<int>(*primera));
    const int servidor = std::get<int>(*primera);
    std::thread mudo([&] {
        int c = -1;
        while ((c = ::accept(servidor, nullptr, nullptr)) < 0) std::this_thread::yield();
        ::close(c);  // takes nothing, answers nothing
    });
    auto segunda = reclamar_o_entregar(ruta_, Traspaso{{"x"}, "/", ""});
    mudo.join();
    EXPECT_FALSE(segunda);
    ::close(servidor);
}

}  // namespace
}  // namespace tirk::gtk::instancia
