#pragma once

// The program's own executable as a crash report names it: the GNU build id that symbol
// stores index debug files by, where it is mapped, and the "<file>+0x<offset>" form of an
// address inside it, which stays the same from run to run whatever address the loader chose.
// Read once, before any fatal signal may need it: the signal handler only reads it. Internal
// to the crash-report module.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comun/json.hpp"

namespace tirk::detalle {

struct ImagenPrograma {
    // An address inside the executable minus this is its address in the file.
    std::uintptr_t sesgo = 0;
    // Where its loaded segments lie in this process, [inicio, fin).
    std::uintptr_t inicio = 0;
    std::uintptr_t fin = 0;
    // The file's name without its folders, kept to [A-Za-z0-9._-]: it is written unescaped.
    std::string nombre;
    // The GNU build id in lowercase hex; empty when the executable was linked without one.
    std::string id_codigo;

    [[nodiscard]] bool contiene(std::uintptr_t direccion) const noexcept {
        return direccion >= inicio && direccion < fin;
    }
};

// Read on the first call; safe to read from a signal handler after that.
[[nodiscard]] const ImagenPrograma& imagen_del_programa();

// The debug id a symbol store derives from a build id: its first 16 bytes (zero-padded) as a
// UUID whose first three fields are little-endian. Empty for an empty or odd-length input.
[[nodiscard]] std::string id_depuracion(std::string_view id_codigo);

// {"images":[{...the executable as an "elf" image...}]}, or null without a build id.
[[nodiscard]] json::Valor meta_de_depuracion(const ImagenPrograma& imagen);

// The address a signal's report names: from the frame equal to `pc` (the interrupted
// instruction) on, the first of `marcos` that lies in the executable; frames before that one
// belong to whoever is looking (the signal handler). Without `pc` among them, `pc` itself when
// it lies in the executable; else 0.
[[nodiscard]] std::uintptr_t primer_marco_propio(const ImagenPrograma& imagen,
                                                 const void* const* marcos, std::size_t n,
                                                 std::uintptr_t pc) noexcept;

// A fresh event id: 32 lowercase hex digits of a random version-4 UUID, without dashes.
// Makes no allocation and takes no lock: the signal handler calls it.
void nuevo_id_evento(std::array<char, 32>& id) noexcept;
[[nodiscard]] std::string nuevo_id_evento();

}  // namespace tirk::detalle
