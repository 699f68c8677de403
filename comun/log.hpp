#pragma once

// The logging facade. Every module logs through `log::error/warn/info/debug/trace` with its
// target ("tirk_lib" for the root module, "tirk_lib::<module>" elsewhere). Records go to the
// one logger installed for the process, after the process-wide maximum level has let them
// through; before a logger and a level are set, nothing is logged.
//
//   log::warn("tirk_lib::acceso_app", "acceso rápido: no se pudo guardar: {}", error);

#include <fmt/core.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/reloj.hpp"

namespace tirk::log {

inline constexpr std::string_view kObjetivoRaiz = "tirk_lib";

enum class Nivel : std::uint8_t { error = 1, warn, info, debug, trace };

// The highest level let through; `apagado` lets nothing through.
enum class Filtro : std::uint8_t { apagado = 0, error, warn, info, debug, trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
[[nodiscard]] std::string_view nombre_del_nivel(Nivel nivel) noexcept;

struct Metadatos {
    Nivel nivel;
    std::string_view objetivo;
};

// One record as it reaches a logger; the message is already formatted.
struct Registro {
    Nivel nivel;
    std::string_view objetivo;
    std::string_view mensaje;
};

// What the facade needs of a logger.
class Registrador {
  public:
    virtual ~Registrador() = default;
    // Whether a record with these metadata would be logged.
    [[nodiscard]] virtual bool habilitado(const Metadatos& metadatos) const = 0;
    // Logs one record; never fails.
    virtual void registrar(const Registro& registro) = 0;
    // Pushes out what is buffered.
    virtual void vaciar() = 0;
};

// Installs the process-wide logger. Only the first call succeeds; a later one discards its
// logger and answers the facade's error text.
std::expected<void, std::string> instalar(std::unique_ptr<Registrador> registrador);

void fijar_nivel_maximo(Filtro filtro) noexcept;
[[nodiscard]] Filtro nivel_maximo() noexcept;

// Whether a record would be logged: the maximum level and the installed logger agree.
[[nodiscard]] bool habilitado(Nivel nivel, std::string_view objetivo);
// Hands one formatted record to the installed logger, if the maximum level lets it through.
void registrar(Nivel nivel, std::string_view objetivo, std::string_view mensaje);
// Flushes the installed logger (also when the level dropped the last record).
void vaciar();

namespace detalle {
[[nodiscard]] inline bool pasa(Nivel nivel) noexcept {
    return static_cast<std::uint8_t>(nivel) <= static_cast<std::uint8_t>(nivel_maximo());
}
void registrar_formateado(Nivel nivel, std::string_view objetivo, fmt::string_view formato,
                          fmt::format_args args);
}  // namespace detalle

template <class... A>
void error(std::string_view objetivo, fmt::format_string<A...> formato, A&&... args) {
    if (detalle::pasa(Nivel::error))
        detalle::registrar_formateado(Nivel::error, objetivo, formato,
                                      fmt::make_format_args(args...));
}
template <class... A>
void warn(std::string_view objetivo, fmt::format_string<A...> formato, A&&... args) {
    if (detalle::pasa(Nivel::warn))
        detalle::registrar_formateado(Nivel::warn, objetivo, formato,
                                      fmt::make_format_args(args...));
}
template <class... A>
void info(std::string_view objetivo, fmt::format_string<A...> formato, A&&... args) {
    if (detalle::pasa(Nivel::info))
        detalle::registrar_formateado(Nivel::info, objetivo, formato,
                                      fmt::make_format_args(args...));
}
template <class... A>
void debug(std::string_view objetivo, fmt::format_string<A...> formato, A&&... args) {
    if (detalle::pasa(Nivel::debug))
        detalle::registrar_formateado(Nivel::debug, objetivo, formato,
                                      fmt::make_format_args(args...));
}
template <class... A>
void trace(std::string_view objetivo, fmt::format_string<A...> formato, A&&... args) {
    if (detalle::pasa(Nivel::trace))
        detalle::registrar_formateado(Nivel::trace, objetivo, formato,
                                      fmt::make_format_args(args...));
}

// One log line without its line feed:
// "[YYYY-MM-DD][HH:MM:SS][objetivo][NIVEL] mensaje", date and time in UTC.
[[nodiscard]] std::string formatear_linea(const Registro& registro, std::uint64_t unix_ms);

// Writes every record up to its level to standard output and to a log file. The file is
// appended to; once it has reached `kTopeArchivo` bytes it is deleted and started afresh.
class RegistradorArchivo final : public Registrador {
  public:
    static constexpr std::uint64_t kTopeArchivo = 40'000;

    // Creates the file's folder and opens the file; the error is the system's text.
    [[nodiscard]] static std::expected<std::unique_ptr<RegistradorArchivo>, std::string> abrir(
        std::filesystem::path archivo, Filtro nivel, bool salida_estandar = true,
        const Reloj* reloj = nullptr);
    ~RegistradorArchivo() override;

    [[nodiscard]] bool habilitado(const Metadatos& metadatos) const override;
    void registrar(const Registro& registro) override;
    void vaciar() override;

  private:
    struct Estado;
    explicit RegistradorArchivo(std::unique_ptr<Estado> estado);
    std::unique_ptr<Estado> estado_;
};

// Keeps records in memory, for tests.
class RegistradorMemoria final : public Registrador {
  public:
    struct Guardado {
        Nivel nivel;
        std::string objetivo;
        std::string mensaje;
        bool operator==(const Guardado&) const = default;
    };

    explicit RegistradorMemoria(Filtro nivel = Filtro::trace);
    ~RegistradorMemoria() override;

    [[nodiscard]] bool habilitado(const Metadatos& metadatos) const override;
    void registrar(const Registro& registro) override;
    void vaciar() override;

    [[nodiscard]] std::vector<Guardado> registros() const;
    [[nodiscard]] std::vector<std::string> mensajes() const;
    [[nodiscard]] std::size_t vaciados() const;
    void limpiar();

  private:
    struct Estado;
    std::unique_ptr<Estado> estado_;
};

// For tests: puts a fresh memory logger in place of whatever is installed, sets the maximum
// level to trace and answers the logger. The records of every thread land in it.
std::shared_ptr<RegistradorMemoria> capturar_para_prueba();
// For tests: removes the installed logger and turns the level off, as at process start.
void restablecer_para_prueba();

}  // namespace tirk::log
