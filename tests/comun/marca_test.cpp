/*
 * Pins the program's name and version to their exact text.
 */
#include "comun/marca.hpp"

#include <gtest/gtest.h>

TEST(Marca, NombreYVersion) {
    EXPECT_EQ(tirk::kMarca, "Tirk");
    EXPECT_EQ(tirk::kVersion, "0.42.0");
}
