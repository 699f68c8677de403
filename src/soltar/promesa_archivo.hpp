#pragma once

// File promises: files written on a page's behalf from bytes it sends as a raw body, under a
// name made safe and not yet taken in the chosen folder. Nothing here keeps state or logs; the
// callers pick the folder, check the window and report.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/armazon/invocacion.hpp"

namespace tirk::soltar {

inline constexpr std::string_view kCabeceraNombre = "x-tirk-nombre";
inline constexpr std::size_t kCuerpoMaximo = 104'857'600;
inline constexpr std::size_t kNombreMaximo = 255;

// What the two readers answer.
inline constexpr std::string_view kSinNombre = "sin_nombre";
inline constexpr std::string_view kTamano = "tamano";

// Why a promise is refused; only `Escritura` carries a text: "sin_carpeta",
// "fuera_de_la_carpeta" or the lower-case name of a file error's kind.
enum class TipoErrorPromesa { Forma, Demasiados, Grande, Repetido, Tamano, Escritura };
struct ErrorPromesa {
    TipoErrorPromesa tipo = TipoErrorPromesa::Forma;
    std::string texto;
    friend bool operator==(const ErrorPromesa&, const ErrorPromesa&) = default;
};

// "promesa_forma" ... "promesa_tamano", "promesa_escritura:{texto}".
[[nodiscard]] std::string codigo_error_promesa(const ErrorPromesa& error);
// The same code, taking the error over.
[[nodiscard]] std::string error_promesa_a_texto(ErrorPromesa&& error);
// Gives back the memory of a text, or of the text an `Escritura` holds, before its owner ends.
void soltar_texto_simple(std::string& texto) noexcept;
void soltar_texto_simple(ErrorPromesa& error) noexcept;

// A request header's value when it is present and every byte is a tab or visible ASCII
// (0x20..0x7E); none otherwise. A call's headers count whatever its body.
[[nodiscard]] std::optional<std::string> cabecera_visible(const armazon::Cabeceras& cabeceras,
                                                          std::string_view nombre);

// The safe name the header "x-tirk-nombre" carries, read as a form value ("n=" + value, up to
// its first "&", "+" a blank, %XX decoded); "sin_nombre" without a usable header.
[[nodiscard]] std::expected<std::string, std::string_view> nombre_de_cabecera(
    const armazon::Cabeceras& cabeceras);

// A copy of the raw body: "forma_invalida" for a JSON body, "tamano" for 0 bytes or more than
// kCuerpoMaximo.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string_view> cuerpo_crudo(
    const armazon::Carga& carga);

// One path component, never empty: "/", ":", "\", control characters and the invisible or
// direction-changing characters (es_invisible_o_de_direccion) become "-", white
// space is trimmed and leading dots dropped, a name of only "-" and "." is "archivo", and a
// name of more than 255 bytes is cut keeping an extension of up to 16 bytes.
[[nodiscard]] std::string nombre_de_archivo_seguro(std::string_view nombre);

// The lower-case name of the error kind of a system error number ("notfound", "storagefull",
// "uncategorized" ...).
[[nodiscard]] std::string_view tipo_de_error_de_sistema(int numero) noexcept;

// Writes `bytes` as a new file in `carpeta` under the first free form of the safe `nombre`
// ("foto.png", "foto 2.png" ... "foto 9999.png", then one with a random UUID), through a
// temporary ".tirk-{pid}-{uuid}.tmp" beside it, never following a link and never replacing a
// file. The temporaries that processes now gone left in the folder are removed first.
// `esperado` is the size the caller was promised. Answers the path written.
[[nodiscard]] std::expected<std::filesystem::path, ErrorPromesa> escribir_archivo_unico(
    const std::filesystem::path& carpeta, std::string_view nombre,
    std::span<const std::uint8_t> bytes, std::uint64_t esperado);

// The same with a step run after the bytes are on disk and before the move, so that a test can
// take the target name at the last moment.
[[nodiscard]] std::expected<std::filesystem::path, ErrorPromesa> escribir_archivo_unico(
    const std::filesystem::path& carpeta, std::string_view nombre,
    std::span<const std::uint8_t> bytes, std::uint64_t esperado,
    const std::function<void(const std::filesystem::path& destino)>& antes_de_mover);

}  // namespace tirk::soltar
