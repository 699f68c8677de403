#pragma once

// What every harness shares. A harness is a plain `LLVMFuzzerTestOneInput` that hands the input
// to one of the program's readers and stops the run (abort) when the reader breaks a promise:
// libFuzzer keeps the input that did it, and the replay build shows it as a failed test.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>

#include "comun/log.hpp"
#include "tests/apoyo/carpeta_temporal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano);

namespace tirk::fuzz {

inline std::string_view como_texto(const std::uint8_t* datos, std::size_t tamano) {
    return {reinterpret_cast<const char*>(datos), tamano};
}

[[noreturn]] inline void incumplido(const char* promesa) {
    std::fprintf(stderr, "promesa incumplida: %s\n", promesa);
    std::abort();
}

inline void exigir(bool cumplida, const char* promesa) {
    if (!cumplida) incumplido(promesa);
}

// Two texts from one input, cut at its first NUL byte (the second is empty without one).
inline std::pair<std::string_view, std::string_view> partir(std::string_view texto) {
    const auto corte = texto.find('\0');
    if (corte == std::string_view::npos) return {texto, {}};
    return {texto.substr(0, corte), texto.substr(corte + 1)};
}

// Formats every log line the readers write, so that a format that chokes on outside input is
// found, and throws them away: a run of millions of inputs must not keep them.
class RegistroMudo final : public log::Registrador {
  public:
    [[nodiscard]] bool habilitado(const log::Metadatos& /*metadatos*/) const override {
        return true;
    }
    void registrar(const log::Registro& /*registro*/) override {}
    void vaciar() override {}
};

// Once per process: the silent logger at the finest level.
inline void preparar() {
    static const bool hecho = [] {
        static_cast<void>(log::instalar(std::make_unique<RegistroMudo>()));
        log::fijar_nivel_maximo(log::Filtro::trace);
        return true;
    }();
    static_cast<void>(hecho);
}

// A folder of the run's own, removed when the process ends; in memory where the system has a
// file system there, so that the readers' files cost no disk.
inline const std::filesystem::path& carpeta() {
    static const prueba::CarpetaTemporal temporal = [] {
        if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
        return prueba::CarpetaTemporal();
    }();
    exigir(!temporal.ruta().empty(), "la carpeta temporal existe");
    return temporal.ruta();
}

// Puts `texto` in `ruta` byte for byte, as whatever left the file there would have.
inline void plantar(const std::filesystem::path& ruta, std::string_view texto) {
    std::ofstream salida(ruta, std::ios::binary | std::ios::trunc);
    salida.write(texto.data(), static_cast<std::streamsize>(texto.size()));
    exigir(static_cast<bool>(salida.flush()), "el archivo de entrada se escribe");
}

// For a reader of a file: the input as text, also put as the file `nombre` of the run's folder.
inline std::string_view entrada_en_archivo(const std::uint8_t* datos, std::size_t tamano,
                                           std::string_view nombre) {
    preparar();
    const auto texto = como_texto(datos, tamano);
    plantar(carpeta() / nombre, texto);
    return texto;
}

}  // namespace tirk::fuzz
