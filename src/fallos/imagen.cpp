/*
 * Describes the running executable for a crash report and makes the ids of report events. One walk
 * over the program headers, cached after the first call, gives the load range, the load bias, the
 * build id and a cleaned file name. `meta_de_depuracion` turns them into the event's debug entry,
 * and `primer_marco_propio` can use the same range to tell the program's own frames from a
 * library's. Event ids need none of that state: they come from the kernel's random bytes, or from
 * a clock-based mix when too few are ready.
 */
#include <elf.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <link.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "fallos/detalle_imagen.hpp"

namespace tirk::detalle {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The build id among the notes of one PT_NOTE segment.
std::string id_en_notas(const unsigned char* notas, std::size_t tam, std::size_t alineacion) {
    // Rounds up to a multiple of the alignment: with 4, a size of 5 takes 8 bytes and 4 stays 4.
    const auto alinear = [alineacion](std::size_t n) {
        return (n + alineacion - 1) / alineacion * alineacion;
    };
    std::size_t i = 0;
    while (i + sizeof(ElfW(Nhdr)) <= tam) {
        ElfW(Nhdr) cabecera{};
        std::memcpy(&cabecera, notas + i, sizeof cabecera);
        const std::size_t nombre = i + sizeof cabecera;
        const std::size_t datos = nombre + alinear(cabecera.n_namesz);
        const std::size_t siguiente = datos + alinear(cabecera.n_descsz);
        // A note that runs past the segment ends the search with no id, before its name or data is
        // read; one that would not advance is refused too, or the loop could spin.
        if (siguiente > tam || siguiente <= i) return {};
        // The name size of 4 counts the closing null, which the comparison checks as well.
        if (cabecera.n_type == NT_GNU_BUILD_ID && cabecera.n_namesz == 4 &&
            std::memcmp(notas + nombre, "GNU", 4) == 0) {
            std::string id;
            for (std::size_t k = 0; k < cabecera.n_descsz; ++k) {
                id += kHex[notas[datos + k] >> 4];
                id += kHex[notas[datos + k] & 0xF];
            }
            return id;
        }
        i = siguiente;
    }
    return {};
}

// The first object dl_iterate_phdr lists is the executable itself.
int al_ver_objeto(dl_phdr_info* info, std::size_t, void* dato) {
    auto& imagen = *static_cast<ImagenPrograma*>(dato);
    imagen.sesgo = info->dlpi_addr;
    // Opposite extremes, so that the first PT_LOAD sets both ends; with no such segment `fin`
    // stays 0 and the range is left untouched.
    std::uintptr_t inicio = std::numeric_limits<std::uintptr_t>::max();
    std::uintptr_t fin = 0;
    for (ElfW(Half) k = 0; k < info->dlpi_phnum; ++k) {
        const auto& cabecera = info->dlpi_phdr[k];
        if (cabecera.p_type == PT_LOAD) {
            inicio = std::min<std::uintptr_t>(inicio, info->dlpi_addr + cabecera.p_vaddr);
            fin = std::max<std::uintptr_t>(fin,
                                           info->dlpi_addr + cabecera.p_vaddr + cabecera.p_memsz);
        } else if (cabecera.p_type == PT_NOTE && imagen.id_codigo.empty()) {
            imagen.id_codigo = id_en_notas(
                reinterpret_cast<const unsigned char*>(info->dlpi_addr + cabecera.p_vaddr),
                cabecera.p_memsz, cabecera.p_align == 8 ? 8 : 4);
        }
    }
    if (fin > inicio) {
        imagen.inicio = inicio;
        imagen.fin = fin;
    }
    // A non-zero answer stops the iteration, so the libraries that follow never overwrite the
    // executable's data.
    return 1;
}

ImagenPrograma leer_imagen() {
    ImagenPrograma imagen;
    (void)::dl_iterate_phdr(&al_ver_objeto, &imagen);
    std::error_code ec;
    const auto ruta = std::filesystem::read_symlink("/proc/self/exe", ec);
    for (const char c : ec ? std::string("programa") : ruta.filename().string()) {
        // Judged byte by byte: a two-byte UTF-8 letter becomes two underscores.
        const bool vale = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        imagen.nombre += vale ? c : '_';
    }
    return imagen;
}

// One SplitMix64 step: different inputs always give different outputs, so seeds that differ stay
// apart.
std::uint64_t mezclar(std::uint64_t x) noexcept {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace

const ImagenPrograma& imagen_del_programa() {
    static const ImagenPrograma imagen = leer_imagen();
    return imagen;
}

// Writes the first 16 bytes of the build id as a GUID: "0123456789abcdef0123456789abcdef01234567"
// gives "67452301-ab89-efcd-0123-456789abcdef". Empty or odd-length input gives an empty text.
std::string id_depuracion(std::string_view id_codigo) {
    if (id_codigo.empty() || id_codigo.size() % 2 != 0) return {};
    std::string bytes(id_codigo.substr(0, 32));
    // A short id is padded with zeros at its end, so the fixed offsets below always exist.
    bytes.resize(32, '0');
    // The first three fields are stored little-endian: byte pairs in reverse.
    const auto al_reves = [&](std::size_t desde, std::size_t pares) {
        std::string campo;
        for (std::size_t k = pares; k > 0; --k) campo += bytes.substr(desde + 2 * (k - 1), 2);
        return campo;
    };
    return fmt::format("{}-{}-{}-{}-{}", al_reves(0, 4), al_reves(8, 2), al_reves(12, 2),
                       bytes.substr(16, 4), bytes.substr(20, 12));
}

json::Valor meta_de_depuracion(const ImagenPrograma& imagen) {
    // Null tells `evento_de_fallo` to leave "debug_meta" out.
    if (imagen.id_codigo.empty()) return nullptr;
    json::Valor elf = json::Valor::object();
    elf["type"] = "elf";
    elf["code_id"] = imagen.id_codigo;
    elf["debug_id"] = id_depuracion(imagen.id_codigo);
    elf["code_file"] = imagen.nombre;
    elf["image_addr"] = fmt::format("0x{:x}", imagen.inicio);
    elf["image_size"] = static_cast<std::uint64_t>(imagen.fin - imagen.inicio);
    json::Valor meta = json::Valor::object();
    meta["images"] = json::Valor::array({std::move(elf)});
    return meta;
}

// Skips the frames listed before `pc`, then answers the first one inside the image, `pc` itself
// included; 0 means none. A fault in a library thus yields the program's frame that led into it.
std::uintptr_t primer_marco_propio(const ImagenPrograma& imagen, const void* const* marcos,
                                   std::size_t n, std::uintptr_t pc) noexcept {
    std::size_t i = 0;
    while (i < n && reinterpret_cast<std::uintptr_t>(marcos[i]) != pc) ++i;
    // The trace does not hold `pc`, so no frame can be placed relative to it: only `pc` itself can
    // count.
    if (i == n) return imagen.contiene(pc) ? pc : 0;
    for (; i < n; ++i) {
        const auto direccion = reinterpret_cast<std::uintptr_t>(marcos[i]);
        if (imagen.contiene(direccion)) return direccion;
    }
    return 0;
}

void nuevo_id_evento(std::array<char, 32>& id) noexcept {
    std::array<unsigned char, 16> azar{};
    std::size_t leidos = 0;
    while (leidos < azar.size()) {
        // Without blocking, an entropy pool that is not ready fails at once instead of stalling a
        // crash report; short reads go on where they stopped.
        const auto r = ::getrandom(azar.data() + leidos, azar.size() - leidos, GRND_NONBLOCK);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        leidos += static_cast<std::size_t>(r);
    }
    if (leidos < azar.size()) {
        // No entropy to be had yet: the time, the process and a count still keep ids apart.
        static std::atomic<std::uint64_t> cuenta{0};
        timespec ahora{};
        ::clock_gettime(CLOCK_REALTIME, &ahora);
        std::uint64_t semilla = static_cast<std::uint64_t>(ahora.tv_sec) * 1'000'000'000ULL +
                                static_cast<std::uint64_t>(ahora.tv_nsec);
        // The process id goes into high bits and the count into low ones, so two ids made in the
        // same clock tick still differ.
        semilla ^= static_cast<std::uint64_t>(::getpid()) << 40;
        semilla ^= cuenta.fetch_add(1, std::memory_order_relaxed);
        // Overwrites all 16 bytes, those already read included.
        for (std::size_t k = 0; k < azar.size(); k += 8) {
            semilla = mezclar(semilla);
            std::memcpy(azar.data() + k, &semilla, 8);
        }
    }
    azar[6] = static_cast<unsigned char>((azar[6] & 0x0F) | 0x40);  // version 4
    azar[8] = static_cast<unsigned char>((azar[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // Fills exactly 32 characters, with no closing null.
    for (std::size_t k = 0; k < azar.size(); ++k) {
        id[2 * k] = kHex[azar[k] >> 4];
        id[2 * k + 1] = kHex[azar[k] & 0xF];
    }
}

std::string nuevo_id_evento() {
    std::array<char, 32> id{};
    nuevo_id_evento(id);
    return {id.data(), id.size()};
}

}  // namespace tirk::detalle
