#pragma once

// Whether the process runs from a store package. Linux has no such packages: the answer is
// always "no package", unless a test says otherwise.

#include <cstdint>
#include <memory>

namespace tirk::sistema {

// The system's answers to "what is the current package's full name?" asked with an empty
// buffer: success or "buffer too small" mean a package; "no package" means none.
inline constexpr std::uint32_t kPaqueteExito = 0;
inline constexpr std::uint32_t kPaqueteBufferCorto = 122;
inline constexpr std::uint32_t kSinPaquete = 15700;

class IdentidadPaquete {
  public:
    virtual ~IdentidadPaquete() = default;
    [[nodiscard]] virtual std::uint32_t codigo_paquete_actual() const = 0;
};

[[nodiscard]] constexpr bool es_codigo_de_paquete(std::uint32_t codigo) {
    return codigo == kPaqueteExito || codigo == kPaqueteBufferCorto;
}

class IdentidadPaqueteFija final : public IdentidadPaquete {
  public:
    explicit IdentidadPaqueteFija(std::uint32_t codigo = kSinPaquete) : codigo_(codigo) {}
    [[nodiscard]] std::uint32_t codigo_paquete_actual() const override { return codigo_; }

  private:
    std::uint32_t codigo_;
};

// Whether the process runs from a store package. The first question, from any thread, asks
// the identity the start set once and logs when packaged; every later one answers the same.
[[nodiscard]] bool esta_empaquetada();

// Where the first question of `esta_empaquetada` gets its answer (the start sets the system's
// facility); without one the process counts as not packaged. Set before the first question: a
// later one changes nothing.
void fijar_identidad_paquete(std::shared_ptr<const IdentidadPaquete> identidad);

// For tests: forgets the answer and the source, as at process start.
void olvidar_empaquetada_para_prueba();

}  // namespace tirk::sistema
