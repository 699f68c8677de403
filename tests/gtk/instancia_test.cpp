#include "plataforma/gtk/instancia.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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

// Long enough for a loaded machine, where the first instance is a thread of the test.
constexpr std::chrono::milliseconds kEsperaHolgada{60'000};
// Short, for the cases where nobody will ever answer.
constexpr std::chrono::milliseconds kEsperaCorta{300};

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

// Accepts one connection on a listening socket that does not block.
int aceptar(int servidor) {
    int c = -1;
    while ((c = ::accept(servidor, nullptr, nullptr)) < 0) std::this_thread::yield();
    return c;
}

// A connection that waits in the instance's queue until it is accepted; -1 once the queue is
// full.
int encolar(const std::filesystem::path& ruta) {
    sockaddr_un d{};
    d.sun_family = AF_UNIX;
    std::strncpy(d.sun_path, ruta.c_str(), sizeof(d.sun_path) - 1);
    const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (::connect(c, reinterpret_cast<const sockaddr*>(&d), sizeof(d)) == 0) return c;
    ::close(c);
    return -1;
}

std::string leer_todo(int c) {
    std::string datos;
    char trozo[256];
    ssize_t n = 0;
    while ((n = ::read(c, trozo, sizeof(trozo))) > 0) datos.append(trozo, n);
    return datos;
}

TEST_F(InstanciaSocket, FirstListensSecondHandsOverAndWaitsForTheAcknowledgement) {
    auto primera = reclamar_o_entregar(ruta_, {}, kEsperaHolgada);
    ASSERT_TRUE(primera) << primera.error();
    ASSERT_TRUE(std::holds_alternative<int>(*primera));
    const int servidor = std::get<int>(*primera);

    const Traspaso enviado{{"/bin/tirk", "tirk://auth/google?google=x"}, "/", "id"};
    std::optional<Traspaso> recibido;
    std::thread atiende([&] {
        const int c = aceptar(servidor);
        EXPECT_TRUE(mismo_usuario(c));
        recibido = decodificar(leer_todo(c));
        ::send(c, &kAcuse, 1, 0);
        ::close(c);
    });
    auto segunda = reclamar_o_entregar(ruta_, enviado, kEsperaHolgada);
    atiende.join();
    ASSERT_TRUE(segunda) << segunda.error();
    EXPECT_TRUE(std::holds_alternative<Entregado>(*segunda));
    EXPECT_EQ(recibido, enviado);
    ::close(servidor);
}

TEST_F(InstanciaSocket, ASocketLeftByAnEndedProcessIsTakenOver) {
    auto primera = reclamar_o_entregar(ruta_, {}, kEsperaCorta);
    ASSERT_TRUE(primera && std::holds_alternative<int>(*primera));
    ::close(std::get<int>(*primera));  // the file stays, nobody listens
    ASSERT_TRUE(std::filesystem::exists(ruta_));
    auto otra = reclamar_o_entregar(ruta_, {}, kEsperaCorta);
    ASSERT_TRUE(otra) << otra.error();
    EXPECT_TRUE(std::holds_alternative<int>(*otra));
    ::close(std::get<int>(*otra));
}

// However the running instance fails to take the hand-over, the later launch learns within its
// wait that one is there, and leaves its socket alone.
TEST_F(InstanciaSocket, AnInstanceThatDoesNotTakeTheHandOverIsStillThere) {
    struct Caso {
        const char* nombre;
        const char* motivo;  // part of what the later launch says it saw
        // What the running instance does with its listening socket; a thread when it acts.
        std::function<void(int)> instancia;
        std::size_t relleno = 0;  // bytes of an extra argument
        bool cola_llena = false;  // other connections fill its queue first
    };
    const std::vector<Caso> casos = {
        {"never accepts", "no acknowledgement within 300 ms", nullptr},
        {"closes without answering", "closed the connection without acknowledging",
         [](int s) {
             const int c = aceptar(s);
             (void)leer_todo(c);
             ::close(c);
         }},
        {"answers another byte", "something other than the acknowledgement",
         [](int s) {
             const int c = aceptar(s);
             (void)leer_todo(c);
             ::send(c, "x", 1, 0);
             ::close(c);
         }},
        {"reads nothing of a large hand-over", "took no hand-over within 300 ms", nullptr,
         kTope / 2},
        {"accepts no one and its queue is full", "accepted no connection within 300 ms", nullptr, 0,
         true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        auto primera = reclamar_o_entregar(ruta_, {}, kEsperaCorta);
        ASSERT_TRUE(primera && std::holds_alternative<int>(*primera));
        const int servidor = std::get<int>(*primera);
        std::vector<int> cola;
        while (caso.cola_llena && cola.size() < 1000) {
            const int c = encolar(ruta_);
            if (c < 0) break;
            cola.push_back(c);
        }
        ASSERT_LT(cola.size(), 1000u);
        std::thread hilo;
        if (caso.instancia) hilo = std::thread(caso.instancia, servidor);
        Traspaso traspaso{{"/bin/tirk", std::string(caso.relleno, 'a')}, "/", ""};

        const auto antes = std::chrono::steady_clock::now();
        auto segunda = reclamar_o_entregar(ruta_, traspaso, kEsperaCorta);
        const auto tardo = std::chrono::steady_clock::now() - antes;
        if (hilo.joinable()) hilo.join();

        ASSERT_TRUE(segunda) << segunda.error();
        ASSERT_TRUE(std::holds_alternative<SinAcuse>(*segunda));
        EXPECT_NE(std::get<SinAcuse>(*segunda).motivo.find(caso.motivo), std::string::npos)
            << std::get<SinAcuse>(*segunda).motivo;
        // The wait it was given bounds it, well short of a real launch's ten seconds.
        EXPECT_LT(tardo, std::chrono::seconds(5));
        EXPECT_TRUE(std::filesystem::exists(ruta_));
        for (int c : cola) ::close(c);
        ::close(servidor);
        std::filesystem::remove(ruta_);
    }
}

// The whole later launch, as a process on the GTK back end: it goes on alone only when nobody
// listens, and otherwise ends with code 0, saying why when nobody took its hand-over.
TEST_F(InstanciaSocket, ALaterLaunchRunsAloneOnlyWhenNoInstanceListens) {
    enum class Antes { nada, socket_abandonado, instancia_muda };
    struct Caso {
        const char* nombre;
        Antes antes;
        int codigo;
        const char* dice;
    };
    const std::vector<Caso> casos = {
        {"no socket", Antes::nada, 3, "became the first instance"},
        {"a socket nobody listens on", Antes::socket_abandonado, 3, "became the first instance"},
        {"an instance that never acknowledges", Antes::instancia_muda, 0,
         "no tomó los argumentos (no acknowledgement within 300 ms); esta termina"},
    };
    const std::string identificador = "chat.tirk.prueba.segunda";
    const auto ruta = carpeta_ / (identificador + ".instancia");
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        int servidor = -1;
        if (caso.antes != Antes::nada) {
            auto primera = reclamar_o_entregar(ruta, {}, kEsperaCorta);
            ASSERT_TRUE(primera && std::holds_alternative<int>(*primera));
            servidor = std::get<int>(*primera);
            if (caso.antes == Antes::socket_abandonado) {
                ::close(servidor);
                servidor = -1;
            }
        }
        std::vector<std::string> argv = {TIRK_SEGUNDA_INSTANCIA, identificador, "--bandera"};
        std::vector<char*> a;
        for (auto& x : argv) a.push_back(x.data());
        a.push_back(nullptr);
        gchar** entorno = g_get_environ();
        entorno = g_environ_setenv(entorno, "XDG_RUNTIME_DIR", carpeta_.c_str(), TRUE);
        entorno = g_environ_setenv(entorno, "TIRK_PRUEBA_ESPERA_MS",
                                   std::to_string(kEsperaCorta.count()).c_str(), TRUE);
        gchar* salida = nullptr;
        gint estado = 0;
        GError* error = nullptr;
        const bool corrio = g_spawn_sync(nullptr, a.data(), entorno, G_SPAWN_STDOUT_TO_DEV_NULL,
                                         nullptr, nullptr, nullptr, &salida, &estado, &error);
        g_strfreev(entorno);
        ASSERT_TRUE(corrio) << error->message;
        const std::string dicho = salida != nullptr ? salida : "";
        g_free(salida);
        ASSERT_TRUE(WIFEXITED(estado)) << dicho;
        EXPECT_EQ(WEXITSTATUS(estado), caso.codigo) << dicho;
        EXPECT_NE(dicho.find(caso.dice), std::string::npos) << dicho;
        if (servidor >= 0) {
            // Still the running instance's: the later launch took nothing over.
            EXPECT_TRUE(std::filesystem::exists(ruta));
            ::close(servidor);
        }
        std::filesystem::remove(ruta);
    }
}

}  // namespace
}  // namespace tirk::gtk::instancia
