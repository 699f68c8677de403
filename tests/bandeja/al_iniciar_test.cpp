#include "bandeja/al_iniciar.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contrato/errores.hpp"
#include "tests/bandeja/banco.hpp"

namespace tirk::prueba {
namespace {

using sistema::Raiz;
using sistema::ValorRegistro;
using E = EstadoAlIniciar;

class AlIniciar : public BancoBandeja {
  protected:
    const MecanismoAlIniciar& mecanismo() { return *compartido().mecanismo; }
    armazon::ElementoMenu poner_elemento() {
        auto e = armazon::ElementoMenu::marcable("al_iniciar", "x", true, false);
        compartido().datos.bloquear_aun_envenenado()->elemento_bandeja = e;
        return e;
    }
};

class AlIniciarEmpaquetada : public AlIniciar {
  protected:
    void SetUp() override {
        empaquetada = true;
        AlIniciar::SetUp();
    }
};

TEST_F(AlIniciar, ElRegistroDiceElEstadoYLaPoliticaGanaATodo) {
    struct Caso {
        const char* que;
        bool run;
        std::optional<std::vector<std::uint8_t>> aprobacion;
        std::optional<ValorRegistro> maquina;
        std::optional<ValorRegistro> usuario;
        E esperado;
    };
    const std::vector<Caso> casos = {
        {"nada", false, {}, {}, {}, E::desactivado},
        {"sin Run y aprobación impar", false, {{3, 0}}, {}, {}, E::desactivado},
        {"Run sin aprobación", true, {}, {}, {}, E::activado},
        {"Run con aprobación vacía", true, std::vector<std::uint8_t>{}, {}, {}, E::activado},
        {"Run y aprobación 3", true, {{3, 0, 0}}, {}, {}, E::desactivado_por_persona},
        {"Run y aprobación 2", true, {{2, 0}}, {}, {}, E::activado},
        {"Run y aprobación 6", true, {{6}}, {}, {}, E::activado},
        {"política 0 en la máquina y 1 del usuario",
         false,
         {},
         ValorRegistro::de_dword(0),
         ValorRegistro::de_dword(1),
         E::bloqueado_por_politica},
        {"política de la máquina con Run",
         true,
         {},
         ValorRegistro::de_dword(1),
         {},
         E::bloqueado_por_politica},
        {"política en QWORD", true, {}, ValorRegistro::de_qword(5), {}, E::bloqueado_por_politica},
        {"política como texto", true, {}, ValorRegistro::de_texto("1"), {}, E::activado},
        {"política QWORD grande", true, {}, ValorRegistro::de_qword(1ULL << 33), {}, E::activado},
    };
    for (const auto& c : casos) {
        vaciar_registro();
        if (c.run) entrada_run();
        if (c.aprobacion) aprobacion(*c.aprobacion);
        if (c.maquina) politica(Raiz::Maquina, *c.maquina);
        if (c.usuario) politica(Raiz::UsuarioActual, *c.usuario);
        EXPECT_EQ(mecanismo().estado(), c.esperado) << c.que;
    }
    EXPECT_EQ(mecanismo().mecanismo(), MecanismoInicio::plugin_registro);
}

TEST_F(AlIniciar, ActivarEscribeLaAprobacionYUnaPoliticaNoEsError) {
    aprobacion({3, 0});
    EXPECT_EQ(mecanismo().activar(), E::activado);
    EXPECT_EQ(
        sistema.registro->leer_binario(Raiz::UsuarioActual, sistema::kClaveAprobacionRun, "Tirk"),
        (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(mecanismo().desactivar(), E::desactivado);
    EXPECT_FALSE(hay_run());

    politica(Raiz::UsuarioActual, ValorRegistro::de_dword(1));
    EXPECT_EQ(mecanismo().activar(), E::bloqueado_por_politica);
    EXPECT_TRUE(hay_run());

    al_iniciar->fallar("sin permiso");
    EXPECT_EQ(mecanismo().desactivar(), std::unexpected(std::string("sin permiso")));
}

TEST_F(AlIniciarEmpaquetada, LaTareaSeTraduceEstadoAEstado) {
    ASSERT_EQ(mecanismo().mecanismo(), MecanismoInicio::tarea_msix);
    const std::vector<std::pair<std::int32_t, E>> casos = {
        {0, E::desactivado},
        {1, E::desactivado_por_persona},
        {2, E::activado},
        {3, E::bloqueado_por_politica},
        {4, E::activado_por_politica},
        {7, E::desactivado},
        {-1, E::desactivado},
    };
    auto& tarea = *sistema.tareas_inicio->tarea;
    for (const auto& [valor, esperado] : casos) {
        tarea.fijar_estado(valor);
        EXPECT_EQ(mecanismo().estado(), esperado) << valor;
    }
    // The system keeps a task the user switched off: that is the answer, not an error.
    tarea.fijar_estado(0);
    tarea.fijar_tras_activar(1);
    EXPECT_EQ(mecanismo().activar(), E::desactivado_por_persona);
    tarea.fijar_estado(2);
    EXPECT_EQ(mecanismo().desactivar(), E::desactivado);
    EXPECT_EQ(sistema.tareas_inicio->pedidas().back(), kIdTareaInicio);
    sistema.tareas_inicio->fallar("clase no registrada");
    EXPECT_EQ(mecanismo().estado(), std::unexpected(std::string("clase no registrada")));
}

TEST(MarcaAlIniciar, EtiquetasPorIdiomaYEstado) {
    struct Caso {
        std::uint8_t idioma;
        E estado;
        std::string esperado;
    };
    const std::vector<Caso> casos = {
        {0, E::desactivado, "Abrir al iniciar sesión"},
        {0, E::activado, "Abrir al iniciar sesión"},
        {1, E::activado_por_politica, "Open at login — Managed by your organization"},
        {1, E::bloqueado_por_politica, "Open at login — Managed by your organization"},
        {4, E::desactivado_por_persona,
         "Beim Anmelden öffnen — In Einstellungen › Apps › Autostart aktivieren"},
        {3, E::requiere_aprobacion,
         "Ouvrir à l'ouverture de session — Approuvez-la dans Réglages Système › Général › "
         "Ouverture"},
        {2, E::desactivado_por_persona,
         "Abrir ao iniciar sessão — Ative em Configurações › Aplicativos › Inicialização"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(marca_al_iniciar(c.idioma, c.estado), c.esperado)
            << int(c.idioma) << " " << int(c.estado);
    }
}

TEST_F(AlIniciar, ElInterruptorActuaSoloCuandoElEstadoNoEsElDeseado) {
    struct Caso {
        const char* que;
        E inicial;
        std::optional<Json> quiere;  // none: absent
        std::string esperado;
        bool run_despues;
        bool ajustes;
    };
    const std::vector<Caso> casos = {
        {"sin deseo, desactivado: activa", E::desactivado, {}, "activado", true, false},
        {"null, activado: desactiva", E::activado, Json(nullptr), "desactivado", false, false},
        {"quiere true ya activado", E::activado, true, "activado", true, false},
        {"quiere false ya desactivado", E::desactivado, false, "desactivado", false, false},
        {"quiere false y la persona lo apagó", E::desactivado_por_persona, false,
         "desactivado_por_persona", true, true},
        {"quiere true bloqueado", E::bloqueado_por_politica, true, "bloqueado_por_politica", false,
         false},
    };
    auto marca = poner_elemento();
    for (const auto& c : casos) {
        vaciar_registro();
        if (c.inicial != E::desactivado && c.inicial != E::bloqueado_por_politica) entrada_run();
        if (c.inicial == E::desactivado_por_persona) aprobacion({1});
        if (c.inicial == E::bloqueado_por_politica)
            politica(Raiz::Maquina, ValorRegistro::de_dword(1));
        const auto abiertas = abridor->direcciones().size();
        Json argumentos = Json::object();
        if (c.quiere) argumentos["quiere"] = *c.quiere;
        auto l = invocar_y_esperar("tirk_al_iniciar_pulsar", argumentos);
        ASSERT_TRUE(l.valor()) << c.que << ": " << error_de(l);
        EXPECT_EQ(
            *l.valor(),
            (Json{{"disponible", true}, {"estado", c.esperado}, {"mecanismo", "plugin_registro"}}))
            << c.que;
        EXPECT_EQ(hay_run(), c.run_despues) << c.que;
        EXPECT_EQ(abridor->direcciones().size() - abiertas, c.ajustes ? 1u : 0u) << c.que;
        if (c.ajustes) {
            EXPECT_EQ(abridor->direcciones().back(), kAjustesInicio);
        }
        // The tray's item shows what the switch left.
        EXPECT_EQ(marca.marcado(), c.esperado == "activado") << c.que;
        EXPECT_EQ(marca.activo(), c.esperado != "bloqueado_por_politica") << c.que;
    }
}

TEST_F(AlIniciar, LosComandosRespondenSusErrores) {
    auto estado = invocar(etiqueta::kPrincipal, "tirk_al_iniciar_estado", Json::object());
    EXPECT_EQ(
        estado.valor(),
        (Json{{"disponible", true}, {"estado", "desactivado"}, {"mecanismo", "plugin_registro"}}));
    EXPECT_TRUE(invocar_y_esperar("tirk_al_iniciar_pulsar", {{"quiere", "true"}}).error());
    EXPECT_FALSE(hay_run());

    al_iniciar->fallar("sin permiso");
    EXPECT_EQ(error_de(invocar_y_esperar("tirk_al_iniciar_pulsar", Json::object())),
              error_pagina::kNoSeCambio);
    EXPECT_EQ(avisos().back(),
              "no se pudo cambiar «abrir al iniciar sesión» (plugin_registro): sin permiso");
}

TEST_F(AlIniciarEmpaquetada, UnaLecturaFallidaEsNoSeLeyoYNoTocaLaMarca) {
    auto marca = poner_elemento();
    sistema.tareas_inicio->fallar("E_FAIL");
    EXPECT_EQ(error_de(invocar(etiqueta::kPrincipal, "tirk_al_iniciar_estado", Json::object())),
              error_pagina::kNoSeLeyo);
    EXPECT_EQ(avisos().back(), "no se pudo leer «abrir al iniciar sesión»: E_FAIL");
    refrescar_marca_al_iniciar(compartido(), std::nullopt);
    EXPECT_EQ(marca.texto(), "x");
    EXPECT_EQ(registros->registros().back().objetivo, kObjetivoAlIniciar);
}

TEST_F(AlIniciar, ElRefrescoSinElementoOConElCandadoEnvenenadoNoHaceNada) {
    refrescar_marca_al_iniciar(compartido(), E::activado);
    auto marca = poner_elemento();
    compartido().datos.envenenar_para_prueba();
    refrescar_marca_al_iniciar(compartido(), E::activado_por_politica);
    EXPECT_FALSE(marca.marcado());
    EXPECT_EQ(marca.texto(), "x");
    EXPECT_TRUE(avisos().empty());
}

}  // namespace
}  // namespace tirk::prueba
