// "tirk_version", "tirk_latido" and "tirk_canal_distribucion": what native side the page runs
// on, and the page's sign of life for the recovery watch.

#include <array>
#include <charconv>
#include <limits>

#include "comandos/argumentos.hpp"
#include "comandos/propios.hpp"
#include "contrato/etiquetas.hpp"
#include "nucleo/actualizacion_lista.hpp"
#include "nucleo/recuperar_estado.hpp"
#include "plataforma/sistema/paquete.hpp"

namespace tirk {

namespace {

using armazon::Json;

// Sent to the page as an array in this order.
constexpr std::array<std::string_view, 12> kCapacidades = {
    "selector",     "reinicio_discreto", "sesion_activa",       "globos",
    "iframes",      "sala_ventana",      "avisos_con_acciones", "acceso_rapido",
    "nube_vinculo", "menu_admin",        "salida_audio",        "pantalla",
};

constexpr std::size_t kMaximoVersionWeb = 64;

// An empty or unreadable part counts as the largest value, which no limit lets through.
std::uint32_t parte(std::string_view texto) {
    std::uint32_t valor = 0;
    const auto* fin = texto.data() + texto.size();
    auto [p, ec] = std::from_chars(texto.data(), fin, valor);
    // The end pointer must be checked too: from_chars reads "12a" as 12 and reports no error,
    // stopping at the "a".
    if (texto.empty() || ec != std::errc() || p != fin) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return valor;
}

Json actualizacion_lista(const armazon::App& app) {
    auto* lista = app.intentar_estado<ActualizacionLista>();
    // The page gets null in three cases: the state is not registered, its lock is refused, or it
    // holds no version yet.
    if (lista == nullptr) return nullptr;
    auto version = lista->version.bloquear();
    if (!version || !**version) return nullptr;
    return ***version;
}

}  // namespace

std::uint32_t numero_de_compilacion(std::string_view version) {
    std::array<std::uint32_t, 3> partes{};
    std::size_t cuantas = 0;
    std::size_t inicio = 0;
    // Runs one step past the last character, so that the end of the text closes the last part just
    // as a separator does.
    for (std::size_t i = 0; i <= version.size(); ++i) {
        if (i < version.size() && version[i] != '.' && version[i] != '-' && version[i] != '+') {
            continue;
        }
        // A fourth part makes the whole number 0, so "1.2.3-beta" gives 0, and so does "1.2.3+"
        // with its empty last part. The test also keeps the write below inside the array.
        if (cuantas == partes.size()) return 0;
        partes[cuantas++] = parte(version.substr(inicio, i - inicio));
        inicio = i + 1;
    }
    // The limits give the minor and patch parts two decimal digits each, which keeps versions in
    // order: 1.99.99 gives 19999 and 2.0.0 gives 20000. The largest result, 9999999, fits easily.
    // Note that "0.0.0" also gives 0, the same as a refused text.
    if (cuantas != 3 || partes[0] > 999 || partes[1] > 99 || partes[2] > 99) return 0;
    return partes[0] * 10000 + partes[1] * 100 + partes[2];
}

bool es_version_web(std::string_view texto) noexcept {
    // The size is in bytes, which equals characters here because only ASCII gets through the loop.
    if (texto.empty() || texto.size() > kMaximoVersionWeb) return false;
    for (char c : texto) {
        const bool valido = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '_';
        if (!valido) return false;
    }
    return true;
}

Json objeto_version(const armazon::App& app, bool empaquetada) {
    const std::string& version = app.configuracion().version;
    Json r = Json::object();
    r["actualizacion_lista"] = actualizacion_lista(app);
    r["arquitectura"] = "x86_64";
    r["avisos_con_sonido"] = false;
    r["barra_nativa"] = nullptr;
    r["build"] = numero_de_compilacion(version);
    // These names differ from the ones `comando_canal_distribucion` gives for the same two cases,
    // so the two answers can't be compared as text.
    r["canal"] = empaquetada ? "msstore" : "win_directa";
    Json capacidades = Json::array();
    for (auto c : kCapacidades) capacidades.push_back(std::string(c));
    r["capacidades"] = std::move(capacidades);
    r["plataforma"] = "windows";
    r["version"] = version;
    return r;
}

void comando_version(armazon::Invocacion inv) {
    inv.respondedor().resolver(objeto_version(inv.app(), sistema::esta_empaquetada()));
}

void comando_canal_distribucion(armazon::Invocacion inv) {
    inv.respondedor().resolver(sistema::esta_empaquetada() ? "microsoft_store" : "directa");
}

namespace {

struct ArgsLatido {
    std::optional<std::string> version;
};
const Argumentos<ArgsLatido> kArgsLatido{{"version", &ArgsLatido::version}};

}  // namespace

void comando_latido(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto leido = kArgsLatido.leer_tras_ventana(inv);
    if (!leido) return;
    auto& version = leido->argumentos.version;
    // A heartbeat from another window is answered in the same way but leaves the watch untouched.
    if (leido->ventana.etiqueta() == etiqueta::kPrincipal) {
        if (auto* estado = inv.app().intentar_estado<recuperar::Estado>()) {
            // The time is taken before the lock, so a wait for the lock does not make the
            // heartbeat look later than it was.
            const auto ahora = estado->ahora_ms();
            if (auto vigia = estado->vigia.bloquear()) {
                // These fields change together under one lock, so other holders of it never see a
                // fresh heartbeat beside an old ping.
                auto& v = **vigia;
                v.ultimo_latido_ms = ahora;
                v.latido_visto = true;
                v.en_carga = false;
                // A heartbeat answers whatever ping was waiting.
                v.ping.reset();
                // A missing or malformed version keeps the one stored before; the heartbeat itself
                // still counts.
                if (version && es_version_web(*version)) v.version_web = std::move(*version);
            }
        }
    }
    // Resolved even when the state is absent or its lock fails, so the page can't tell from the
    // answer whether the heartbeat was recorded.
    respuesta.resolver(nullptr);
}

}  // namespace tirk
