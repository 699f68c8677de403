#pragma once

// A modal message box shown before any window of the shell exists (the missing web-view
// runtime), and the system's "open this address" used right after it. The real box is the GTK
// back end's; the others here need no toolkit.

#include <cstdint>
#include <expected>
#include <string>

namespace tirk::sistema {

// Styles and answers as the program names them.
inline constexpr std::uint32_t kEstiloSiNo = 0x04;
inline constexpr std::uint32_t kEstiloAviso = 0x30;
inline constexpr int kRespuestaSi = 6;
inline constexpr int kRespuestaNo = 7;

class CajaMensaje {
  public:
    virtual ~CajaMensaje() = default;
    // Blocks until the user answers; answers kRespuestaSi or kRespuestaNo for a Yes/No box.
    virtual int mostrar(const std::string& texto, const std::string& titulo,
                        std::uint32_t estilo) = 0;
};

// Opens an address with the user's default handler for its scheme.
class Lanzador {
  public:
    virtual ~Lanzador() = default;
    virtual std::expected<void, std::string> abrir(const std::string& direccion) = 0;
};

// Runs "xdg-open <address>" directly (no shell, the address is one argument) and waits for
// it, which hands the address over and ends at once.
class LanzadorXdg final : public Lanzador {
  public:
    std::expected<void, std::string> abrir(const std::string& direccion) override;
};

}  // namespace tirk::sistema
