// The GTK back end's image reader on the program's own media: the tray icon's four images and
// the ten unread badges. GdkPixbuf needs no display.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "bandeja/medios.hpp"
#include "plataforma/gtk/gtk.hpp"

namespace tirk::gtk {
namespace {

struct Pixel {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

Pixel pixel(const armazon::Imagen& imagen, std::uint32_t x, std::uint32_t y) {
    const auto* p = imagen.rgba.data() + (std::size_t{y} * imagen.ancho + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::uint32_t leer_32(std::span<const std::uint8_t> b, std::size_t en) {
    return b[en] | (b[en + 1] << 8) | (b[en + 2] << 16) | (std::uint32_t{b[en + 3]} << 24);
}

// An ICO file holding only the directory entry `i` of `ico` and its image.
std::vector<std::uint8_t> solo_imagen(std::span<const std::uint8_t> ico, std::size_t i) {
    const auto entrada = ico.subspan(6 + 16 * i, 16);
    const auto tamano = leer_32(entrada, 8);
    const auto desde = leer_32(entrada, 12);
    std::vector<std::uint8_t> r = {0, 0, 1, 0, 1, 0};
    r.insert(r.end(), entrada.begin(), entrada.begin() + 12);
    r.insert(r.end(), {22, 0, 0, 0});
    const auto imagen = ico.subspan(desde, tamano);
    r.insert(r.end(), imagen.begin(), imagen.end());
    return r;
}

class ImagenesGtk : public ::testing::Test {
  protected:
    std::shared_ptr<armazon::Motor> motor = crear_motor({});
};

TEST_F(ImagenesGtk, LosCuatroTamanosDelIconoDeLaBandeja) {
    const auto ico = medios::icono_bandeja();
    ASSERT_GE(ico.size(), 6u + 4 * 16);
    ASSERT_EQ(ico[4], 4);
    const std::uint32_t lados[] = {16, 20, 24, 32};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(lados[i]);
        auto imagen = motor->decodificar_imagen(solo_imagen(ico, i));
        ASSERT_TRUE(imagen) << imagen.error();
        EXPECT_EQ(imagen->ancho, lados[i]);
        EXPECT_EQ(imagen->alto, lados[i]);
        ASSERT_EQ(imagen->rgba.size(), std::size_t{lados[i]} * lados[i] * 4);
        // Transparent corners around an opaque picture: the alpha made it through.
        EXPECT_EQ(pixel(*imagen, 0, 0).a, 0);
        EXPECT_EQ(pixel(*imagen, lados[i] - 1, lados[i] - 1).a, 0);
        EXPECT_EQ(pixel(*imagen, lados[i] / 2, lados[i] / 2).a, 255);
    }
    // The whole file too: which image the reader takes is its own choice.
    auto entero = motor->decodificar_imagen(ico);
    ASSERT_TRUE(entero) << entero.error();
    EXPECT_EQ(entero->ancho, entero->alto);
    EXPECT_TRUE(entero->ancho == 16 || entero->ancho == 20 || entero->ancho == 24 ||
                entero->ancho == 32)
        << entero->ancho;
}

TEST_F(ImagenesGtk, LasInsigniasSonUnDiscoRojo) {
    const Pixel rojo{220, 38, 38, 255};
    std::vector<std::vector<std::uint8_t>> vistas;
    for (std::size_t k = 0; k < medios::kInsignias; ++k) {
        SCOPED_TRACE(k);
        auto imagen = motor->decodificar_imagen(medios::insignia(k));
        ASSERT_TRUE(imagen) << imagen.error();
        ASSERT_EQ(imagen->ancho, 32u);
        ASSERT_EQ(imagen->alto, 32u);
        EXPECT_EQ(pixel(*imagen, 0, 0).a, 0);
        EXPECT_EQ(pixel(*imagen, 16, 3), rojo);
        EXPECT_EQ(pixel(*imagen, 3, 16), rojo);
        // Every numeral is drawn differently.
        for (const auto& otra : vistas) EXPECT_NE(imagen->rgba, otra);
        vistas.push_back(imagen->rgba);
    }
}

TEST_F(ImagenesGtk, BytesQueNoSonImagenDanElErrorDelLector) {
    const std::vector<std::vector<std::uint8_t>> malos = {
        {},
        {'n', 'o', ' ', 'e', 's'},
        // A PNG cut inside its header.
        {medios::insignia(0).begin(), medios::insignia(0).begin() + 20},
    };
    for (const auto& bytes : malos) {
        auto r = motor->decodificar_imagen(bytes);
        ASSERT_FALSE(r) << bytes.size();
        EXPECT_FALSE(r.error().empty());
    }
}

}  // namespace
}  // namespace tirk::gtk
