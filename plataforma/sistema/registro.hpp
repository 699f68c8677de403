#pragma once

// The system registry of the current user and of the machine. On Linux there is none, so the
// back end keeps the values the program reads and writes in a JSON file of its own (a test can
// preset "EnableTransparency" there and read back what the program wrote); the tests use the
// in-memory store. Key paths and value names are compared without case, as the system does.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirk::sistema {

enum class Raiz { UsuarioActual, Maquina };

enum class TipoValor { Texto, Dword, Qword, Binario };

struct ValorRegistro {
    TipoValor tipo = TipoValor::Dword;
    std::string texto;                // Texto
    std::uint64_t numero = 0;         // Dword (below 2^32) and Qword
    std::vector<std::uint8_t> bytes;  // Binario

    [[nodiscard]] static ValorRegistro de_texto(std::string t);
    [[nodiscard]] static ValorRegistro de_dword(std::uint32_t n);
    [[nodiscard]] static ValorRegistro de_qword(std::uint64_t n);
    [[nodiscard]] static ValorRegistro de_bytes(std::vector<std::uint8_t> b);
    // Size in bytes as the system reports it (a text counts its terminating NUL).
    [[nodiscard]] std::size_t tamano() const;
    friend bool operator==(const ValorRegistro&, const ValorRegistro&) = default;
};

enum class FalloLectura { SinClave, SinValor };

// Error texts of writes: the key path, ": ", then the reason.
class Registro {
  public:
    virtual ~Registro() = default;

    virtual std::expected<void, std::string> crear_o_abrir(Raiz raiz, std::string_view clave) = 0;
    // The name "" is the key's default value. Creates the key when missing.
    virtual std::expected<void, std::string> poner(Raiz raiz, std::string_view clave,
                                                   std::string_view nombre,
                                                   ValorRegistro valor) = 0;
    // Deleting a value that is not there is an error, as on the system.
    virtual std::expected<void, std::string> borrar_valor(Raiz raiz, std::string_view clave,
                                                          std::string_view nombre) = 0;
    [[nodiscard]] virtual std::expected<ValorRegistro, FalloLectura> leer(
        Raiz raiz, std::string_view clave, std::string_view nombre) const = 0;

    // Readers built on `leer`.
    // A DWORD only; another type or a missing key or value gives none.
    [[nodiscard]] std::optional<std::uint32_t> leer_dword(Raiz raiz, std::string_view clave,
                                                          std::string_view nombre) const;
    // A DWORD, or a QWORD below 2^32; anything else gives none.
    [[nodiscard]] std::optional<std::uint32_t> leer_numero(Raiz raiz, std::string_view clave,
                                                           std::string_view nombre) const;
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> leer_binario(
        Raiz raiz, std::string_view clave, std::string_view nombre) const;
    [[nodiscard]] std::optional<std::string> leer_texto(Raiz raiz, std::string_view clave,
                                                        std::string_view nombre) const;
    [[nodiscard]] std::optional<std::size_t> tamano_valor(Raiz raiz, std::string_view clave,
                                                          std::string_view nombre) const;
};

// The values themselves, shared by both stores.
class TablaRegistro {
  public:
    struct SinCaso {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using Valores = std::map<std::string, ValorRegistro, SinCaso>;
    using Claves = std::map<std::string, Valores, SinCaso>;

    std::map<Raiz, Claves> raices;
};

class RegistroMemoria : public Registro {
  public:
    RegistroMemoria() = default;

    std::expected<void, std::string> crear_o_abrir(Raiz raiz, std::string_view clave) override;
    std::expected<void, std::string> poner(Raiz raiz, std::string_view clave,
                                           std::string_view nombre, ValorRegistro valor) override;
    std::expected<void, std::string> borrar_valor(Raiz raiz, std::string_view clave,
                                                  std::string_view nombre) override;
    [[nodiscard]] std::expected<ValorRegistro, FalloLectura> leer(
        Raiz raiz, std::string_view clave, std::string_view nombre) const override;

    // Makes every write fail with this reason (none: writes work again).
    void fallar_escrituras(std::optional<std::string> razon);
    [[nodiscard]] TablaRegistro tabla() const;

  protected:
    // Called with the lock held after every change; a store that persists writes here.
    virtual std::expected<void, std::string> guardar(const TablaRegistro& /*tabla*/) { return {}; }
    mutable std::mutex mutex_;
    TablaRegistro tabla_;
    std::optional<std::string> fallo_;
};

// The Linux store: the values in one JSON file, read at construction (a missing or damaged
// file is an empty registry) and written whole, atomically, after every change.
//   {"HKCU": {"Software\\...\\Personalize": {"EnableTransparency": {"dword": 0}}}}
// Value forms: {"sz": "text"}, {"dword": n}, {"qword": n}, {"binario": "0211..."} (hex).
class RegistroArchivo final : public RegistroMemoria {
  public:
    explicit RegistroArchivo(std::filesystem::path archivo);
    [[nodiscard]] const std::filesystem::path& archivo() const { return archivo_; }

  private:
    std::expected<void, std::string> guardar(const TablaRegistro& tabla) override;
    std::filesystem::path archivo_;
};

// The file's text for a table, and back (for tests and tools).
[[nodiscard]] std::string registro_a_json(const TablaRegistro& tabla);
[[nodiscard]] std::expected<TablaRegistro, std::string> registro_de_json(std::string_view texto);

}  // namespace tirk::sistema
