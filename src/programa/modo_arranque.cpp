/*
 * Works out how this process was started. The command line is searched for the toast flag, and a
 * marker file tells whether a failure restart has just happened. The start mode then combines the
 * link's route, the resume record and the toast flag, each with its own precedence. Doubtful or
 * unreadable input counts as "no", which leaves a normal start.
 */
#include "programa/modo_arranque.hpp"

#include <charconv>
#include <vector>

#include "comun/archivo.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "comun/utf8.hpp"
#include "nucleo/ajustes.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivoRecuperar = "tirk_lib::recuperar";
constexpr std::string_view kObjetivoRaiz = "tirk_lib";
constexpr std::uint64_t kFrescuraMarcaS = 600;
constexpr std::string_view kBanderaAviso = "-toastactivated";

}  // namespace

// Accepts a decimal number of seconds with blanks around it and one leading plus sign. A missing
// file, other text, a minus sign or a number too large for 64 bits gives false.
bool revisar_reinicio_por_fallo_en(const std::optional<std::filesystem::path>& marca,
                                   std::uint64_t ahora_s) {
    if (!marca) return false;
    auto texto = leer_acotado(*marca, kTopeArchivoEstado);
    if (!texto || !es_utf8(*texto)) return false;
    std::string_view t = *texto;
    constexpr std::string_view kBlancos = " \t\n\r\f\v";
    const auto inicio = t.find_first_not_of(kBlancos);
    if (inicio == std::string_view::npos) return false;
    t = t.substr(inicio, t.find_last_not_of(kBlancos) - inicio + 1);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return false;
    std::uint64_t escrito = 0;
    const auto [fin, error] = std::from_chars(t.data(), t.data() + t.size(), escrito);
    if (error != std::errc() || fin != t.data() + t.size()) return false;
    // The first comparison rejects a marker from the future and keeps the unsigned subtraction
    // from wrapping. With 1000 written, 1600 still counts as fresh and 1601 does not.
    if (ahora_s < escrito || ahora_s - escrito > kFrescuraMarcaS) return false;
    log::info(kObjetivoRecuperar,
              "ventana: la app viene de reiniciarse por un fallo; otro fallo no la reinicia de "
              "nuevo");
    return true;
}

bool revisar_reinicio_por_fallo(const armazon::App& app) {
    return revisar_reinicio_por_fallo_en(ruta_reinicio_por_fallo(app), reloj().unix_s());
}

ModoArranque decidir_arranque(std::optional<std::string> ruta_arranque,
                              const std::optional<Reanudar>& reanudar, bool por_aviso) {
    ModoArranque modo;
    // The link's route wins over the recorded one, yet the record still decides visibility and
    // focus below.
    if (ruta_arranque) {
        modo.ruta = std::move(ruta_arranque);
    } else if (reanudar && reanudar->ruta) {
        modo.ruta = reanudar->ruta;
    }
    if (reanudar) {
        modo.visible = reanudar->visible;
        // A hidden window does not get the focus, even if the record says it had it.
        modo.foco = reanudar->visible && reanudar->foco;
        log::info(kObjetivoRaiz, "reinicio discreto: vuelve {} y {}",
                  modo.visible ? "a la vista" : "oculta",
                  modo.foco ? "con el foco" : "sin el foco");
    } else if (por_aviso) {
        modo.visible = false;
        modo.foco = false;
        log::info(kObjetivoRaiz, "arranque por un aviso: oculta y sin el foco");
    }
    log::info(kObjetivoRaiz, "arranque: {}", por_aviso ? "lo pidió un aviso" : "normal");
    return modo;
}

// Only the argument is folded to lower case, since the constant already is; the folding covers
// ASCII and ignores the locale.
bool es_bandera_toastactivated(std::string_view argumento) noexcept {
    if (argumento.size() != kBanderaAviso.size()) return false;
    for (std::size_t i = 0; i < argumento.size(); ++i) {
        char c = argumento[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kBanderaAviso[i]) return false;
    }
    return true;
}

bool lanzado_por_aviso(std::span<const std::string> argumentos) noexcept {
    for (std::size_t i = 1; i < argumentos.size(); ++i) {
        if (es_bandera_toastactivated(argumentos[i])) return true;
    }
    return false;
}

bool lanzado_por_aviso() {
    // The kernel's copy of the command line: NUL-terminated arguments, program path first.
    auto texto = leer_acotado("/proc/self/cmdline", kTopeArchivoEstado);
    if (!texto) return false;
    std::vector<std::string> argumentos;
    std::string_view resto = *texto;
    while (!resto.empty()) {
        const auto fin = resto.find('\0');
        argumentos.emplace_back(resto.substr(0, fin));
        // Without a closing NUL the last argument runs to the end. The break is needed because
        // npos + 1 wraps to 0, which would remove nothing and loop forever.
        if (fin == std::string_view::npos) break;
        resto.remove_prefix(fin + 1);
    }
    return lanzado_por_aviso(argumentos);
}

}  // namespace tirk
