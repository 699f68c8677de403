#pragma once

// The smallest program an x86-64 Linux runs: one loadable segment whose code writes `mensaje`
// to standard output and exits with 0. The updater's artifacts are programs; a script would
// not pass for one.

#include <cstdint>
#include <string>
#include <string_view>

namespace tirk::prueba {

inline std::string elf_minimo(std::string_view mensaje) {
    constexpr std::uint64_t kBase = 0x400000;
    constexpr std::size_t kCabeceras = 64 + 56;
    // mov eax,1; mov edi,1; lea rsi,[rip+16]; mov edx,len; syscall; mov eax,60; xor edi,edi;
    // syscall; then the message, 16 bytes after the lea.
    std::string codigo = {'\xb8', 1,      0,      0,      0,  '\xbf', 1, 0, 0,
                          0,      '\x48', '\x8d', '\x35', 16, 0,      0, 0, '\xba'};
    const auto largo = static_cast<std::uint32_t>(mensaje.size());
    for (int i = 0; i < 4; ++i) codigo += static_cast<char>((largo >> (8 * i)) & 0xff);
    codigo += std::string{'\x0f', '\x05', '\xb8', 60, 0, 0, 0, '\x31', '\xff', '\x0f', '\x05'};
    codigo += mensaje;
    const std::uint64_t total = kCabeceras + codigo.size();

    std::string elf;
    const auto poner = [&elf](std::uint64_t valor, int bytes) {
        for (int i = 0; i < bytes; ++i) elf += static_cast<char>((valor >> (8 * i)) & 0xff);
    };
    elf += std::string{'\x7f', 'E', 'L', 'F', 2, 1, 1, 0};
    elf += std::string(8, '\0');
    poner(2, 2);                   // ET_EXEC
    poner(62, 2);                  // EM_X86_64
    poner(1, 4);                   // EV_CURRENT
    poner(kBase + kCabeceras, 8);  // entry
    poner(64, 8);                  // program headers
    poner(0, 8);                   // no sections
    poner(0, 4);
    poner(64, 2);
    poner(56, 2);
    poner(1, 2);
    poner(64, 2);
    poner(0, 2);
    poner(0, 2);
    poner(1, 4);  // PT_LOAD
    poner(5, 4);  // read and execute
    poner(0, 8);
    poner(kBase, 8);
    poner(kBase, 8);
    poner(total, 8);
    poner(total, 8);
    poner(0x1000, 8);
    return elf + codigo;
}

}  // namespace tirk::prueba
