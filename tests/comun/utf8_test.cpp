#include "comun/utf8.hpp"

#include <gtest/gtest.h>

namespace tirk {
namespace {

TEST(TomarCaracteres, NuncaParteUnaSecuencia) {
    EXPECT_EQ(tomar_caracteres("\xC3\xA9x\xF0\x9F\x91\x8Dy", 3), "\xC3\xA9x\xF0\x9F\x91\x8D");
    EXPECT_EQ(tomar_caracteres("ab", 5), "ab");
    EXPECT_EQ(tomar_caracteres("ab", 0), "");
}

}  // namespace
}  // namespace tirk
