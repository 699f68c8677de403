#include "plataforma/gtk/latido.hpp"

#include <gtest/gtest.h>

namespace tirk::gtk {
namespace {

TEST(VigiaLatido, ReportsOnceAfterASilenceLongerThanTheProgramsWatch) {
    VigiaLatido v;
    v.senal_de_vida(1'000);
    // The program's watch reports a silent page at most about 64 s after its last sign of life.
    EXPECT_FALSE(v.revisar(1'000 + 64'000, false));
    EXPECT_FALSE(v.revisar(1'000 + VigiaLatido::kSilencioMs, false));
    EXPECT_TRUE(v.revisar(1'001 + VigiaLatido::kSilencioMs, false));
    EXPECT_FALSE(v.revisar(500'000, false));  // the same hang, once
    v.senal_de_vida(600'000);
    EXPECT_TRUE(v.revisar(700'000, false));  // a new hang after the page came back
}

TEST(VigiaLatido, DuringALoadTheLimitIsLonger) {
    VigiaLatido v;
    v.senal_de_vida(0);
    EXPECT_FALSE(v.revisar(139'000, true));
    EXPECT_FALSE(v.revisar(VigiaLatido::kSilencioCargaMs, true));
    EXPECT_TRUE(v.revisar(VigiaLatido::kSilencioCargaMs + 1, true));
}

TEST(VigiaLatido, WebKitsOwnNoticeAndTheHeartbeatShareOneReport) {
    VigiaLatido v;
    v.senal_de_vida(0);
    EXPECT_TRUE(v.sin_respuesta());
    EXPECT_FALSE(v.sin_respuesta());
    EXPECT_FALSE(v.revisar(1'000'000, false));
    v.senal_de_vida(1'000'000);
    EXPECT_FALSE(v.revisar(1'000'000 + 10'000, false));
    EXPECT_TRUE(v.sin_respuesta());
}

TEST(VigiaLatido, AClockThatWentBackIsNotASilence) {
    VigiaLatido v;
    v.senal_de_vida(500'000);
    EXPECT_FALSE(v.revisar(1'000, false));
}

}  // namespace
}  // namespace tirk::gtk
