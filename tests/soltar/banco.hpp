#pragma once

// The command bench's application with a temporary folder of the test's own, so that the drop
// folder and the data folder lie on the real file system and vanish with the test.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "comun/carpetas.hpp"
#include "soltar/almacen.hpp"
#include "soltar/carpeta.hpp"
#include "soltar/estado_soltar.hpp"
#include "tests/comandos/banco.hpp"

namespace tirk::soltar::prueba {

namespace fs = std::filesystem;

inline constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
inline constexpr std::string_view kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

class BancoSoltar : public tirk::prueba::Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        carpetas.temporal_fija = carpeta / "tmp";
        anteriores = plataforma::poner_carpetas(&carpetas);
        construir();
    }
    void TearDown() override {
        plataforma::poner_carpetas(anteriores);
        Banco::TearDown();
    }

    [[nodiscard]] fs::path soltados() const {
        return carpeta / "tmp" / ("tirk-soltados-" + std::to_string(::getuid()));
    }
    [[nodiscard]] fs::path archivo() const { return carpeta_app() / "soltados.json"; }

    void escribir(const fs::path& ruta, std::string_view texto) const {
        fs::create_directories(ruta.parent_path());
        std::ofstream(ruta, std::ios::binary) << texto;
    }
    [[nodiscard]] static std::string leer(const fs::path& ruta) {
        std::ifstream f(ruta, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void guardar_lotes(const MapaLotes& lotes) const {
        escribir(archivo(), escribir_documento_soltados(lotes));
    }

    // A folder (and its parents) last written `ms` Unix milliseconds, whatever its content.
    static void fechar(const fs::path& ruta, std::uint64_t ms) {
        const struct timespec t {
            static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000
        };
        const struct timespec ambas[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, ruta.c_str(), ambas, AT_SYMLINK_NOFOLLOW), 0) << ruta;
    }
    fs::path carpeta_vieja(const fs::path& ruta, std::uint64_t edad_ms) {
        fs::create_directories(ruta / "dentro");
        escribir(ruta / "dentro" / "a.bin", "x");
        fechar(ruta, reloj->unix_ms() - edad_ms);
        return ruta;
    }

    EstadoSoltar& estado() { return app->estado<EstadoSoltar>(); }
    MapaLotes lotes() { return **estado().lotes.bloquear(); }

    plataforma::CarpetasFijas carpetas;
    const plataforma::Carpetas* anteriores = nullptr;
};

inline Lote lote(std::uint64_t creado_ms, std::optional<std::string> carpeta = std::nullopt) {
    Lote l;
    l.destino = "acme:chan";
    l.creado_ms = creado_ms;
    l.ultimo_ms = 1;
    l.carpeta = std::move(carpeta);
    return l;
}

// A native notice; only its id is ever consulted.
inline Aviso aviso_nativo(std::string_view id) {
    Aviso a;
    a.id = id;
    return a;
}

}  // namespace tirk::soltar::prueba
