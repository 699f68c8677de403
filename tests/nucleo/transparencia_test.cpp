/*
 * Checks two separate answers about the system: whether transparency is on, looked up in a
 * registry held in memory, and whether the process runs as a package, asked of an identity object
 * that counts its calls. The second answer is kept for the whole process after the first question.
 * Tests must therefore call olvidar_empaquetada_para_prueba before setting another source, or the
 * earlier answer would stand.
 */
#include "nucleo/transparencia.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "comun/log.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "plataforma/sistema/registro.hpp"

namespace tirk {
namespace {

using sistema::Raiz;
using sistema::ValorRegistro;

constexpr std::string_view kClave =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

TEST(Transparencia, SoloUnDwordCeroLaApaga) {
    struct Caso {
        const char* que;
        std::optional<ValorRegistro> valor;
        bool encendida;
    };
    // Both type and value matter: a dword 0 turns it off, whereas a qword 0, the text "0" or four
    // zero bytes have the wrong type and leave it on. A dword 7 is on too, so the comparison is
    // against zero, not with one.
    const Caso casos[] = {
        {"dword 0", ValorRegistro::de_dword(0), false},
        {"dword 1", ValorRegistro::de_dword(1), true},
        {"dword 7", ValorRegistro::de_dword(7), true},
        {"texto 0", ValorRegistro::de_texto("0"), true},
        {"qword 0", ValorRegistro::de_qword(0), true},
        {"binario 0", ValorRegistro::de_bytes({0, 0, 0, 0}), true},
        {"sin valor", std::nullopt, true},
    };
    for (const auto& caso : casos) {
        sistema::RegistroMemoria registro;
        ASSERT_TRUE(registro.crear_o_abrir(Raiz::UsuarioActual, kClave));
        // Without a value the key still exists, unlike sin_clave below, which starts with no key
        // at all.
        if (caso.valor) {
            ASSERT_TRUE(
                registro.poner(Raiz::UsuarioActual, kClave, "EnableTransparency", *caso.valor));
        }
        EXPECT_EQ(leer_transparencia_sistema(&registro), caso.encendida) << caso.que;
    }
    // No key at all, the value under the machine's root, or no registry: on.
    sistema::RegistroMemoria sin_clave;
    EXPECT_TRUE(leer_transparencia_sistema(&sin_clave));
    ASSERT_TRUE(
        sin_clave.poner(Raiz::Maquina, kClave, "EnableTransparency", ValorRegistro::de_dword(0)));
    EXPECT_TRUE(leer_transparencia_sistema(&sin_clave));
    EXPECT_TRUE(leer_transparencia_sistema(static_cast<const sistema::Registro*>(nullptr)));
}

// Counts how often the system is asked.
class IdentidadContada final : public sistema::IdentidadPaquete {
  public:
    explicit IdentidadContada(std::uint32_t codigo) : codigo_(codigo) {}
    [[nodiscard]] std::uint32_t codigo_paquete_actual() const override {
        ++preguntas;
        return codigo_;
    }
    // Mutable because the method that counts is const, and atomic because several threads may ask
    // at once.
    mutable std::atomic<int> preguntas{0};

  private:
    std::uint32_t codigo_;
};

// Forgetting both before and after keeps one test's answer from reaching another, whatever order
// they run in.
class Empaquetada : public ::testing::Test {
  protected:
    void SetUp() override {
        sistema::olvidar_empaquetada_para_prueba();
        registros_ = log::capturar_para_prueba();
    }
    void TearDown() override {
        sistema::olvidar_empaquetada_para_prueba();
        log::restablecer_para_prueba();
    }
    std::shared_ptr<log::RegistradorMemoria> registros_;
};

TEST_F(Empaquetada, FueraDeUnPaqueteSePreguntaUnaVezYNoSeDiceNada) {
    // Codes 1 and 87 are treated just like kSinPaquete: not packaged, and no log line.
    for (std::uint32_t codigo : {sistema::kSinPaquete, 1U, 87U}) {
        sistema::olvidar_empaquetada_para_prueba();
        auto identidad = std::make_shared<IdentidadContada>(codigo);
        sistema::fijar_identidad_paquete(identidad);
        for (int i = 0; i < 20; ++i) EXPECT_FALSE(sistema::esta_empaquetada()) << codigo;
        EXPECT_EQ(identidad->preguntas.load(), 1) << codigo;
    }
    EXPECT_TRUE(registros_->registros().empty());

    // Without a source the process counts as not packaged.
    sistema::olvidar_empaquetada_para_prueba();
    EXPECT_FALSE(sistema::esta_empaquetada());
}

TEST_F(Empaquetada, DentroDeUnPaqueteTodosLosHilosRecibenLaMismaRespuesta) {
    // A short buffer counts as packaged just like success. Each code starts with the answer
    // forgotten and the log emptied, so the counts below belong to it alone.
    for (std::uint32_t codigo : {sistema::kPaqueteExito, sistema::kPaqueteBufferCorto}) {
        sistema::olvidar_empaquetada_para_prueba();
        registros_->limpiar();
        auto identidad = std::make_shared<IdentidadContada>(codigo);
        sistema::fijar_identidad_paquete(identidad);
        std::atomic<int> si{0};
        std::vector<std::thread> hilos;
        for (int i = 0; i < 8; ++i) {
            hilos.emplace_back([&] {
                if (sistema::esta_empaquetada()) ++si;
            });
        }
        for (auto& h : hilos) h.join();
        EXPECT_EQ(si.load(), 8);
        EXPECT_TRUE(sistema::esta_empaquetada());
        // Eight threads race for the first answer, yet the source is asked once and one line is
        // logged. The whole list is compared below, so a second line from another thread would
        // fail.
        EXPECT_EQ(identidad->preguntas.load(), 1);
        EXPECT_EQ(registros_->registros(),
                  (std::vector<log::RegistradorMemoria::Guardado>{
                      {log::Nivel::info, "tirk_lib::paquete",
                       "Tirk empaquetada (Microsoft Store): actualiza la tienda"}}));
        // Once answered, another source changes nothing.
        sistema::fijar_identidad_paquete(std::make_shared<IdentidadContada>(sistema::kSinPaquete));
        EXPECT_TRUE(sistema::esta_empaquetada());
    }
}

}  // namespace
}  // namespace tirk
