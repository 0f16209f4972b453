/*
 * Compares colour adjustment tables with worked values, then checks a few small helpers of the
 * viewer. A table object takes its settings first and computes nothing until EnsureTables is
 * called, which returns the red table; green and blue lie at fixed offsets from that pointer.
 * Build takes new settings and reports whether the tables had to change, and a pointer obtained
 * earlier then shows the new values.
 */
#include <gtest/gtest.h>

#include "base/Allocator.h"
#include "imaging/ColorAdjustTable.h"
#include "imaging/ViewerServices.h"
#include "platform/memory.h"

namespace {

ColorSettings Settings(int gr, int gg, int gb, int contrast, int brightness, DWORD invert) {
    ColorSettings s;
    s.gammaRed = static_cast<INT8>(gr);
    s.gammaGreen = static_cast<INT8>(gg);
    s.gammaBlue = static_cast<INT8>(gb);
    s.contrast = static_cast<INT8>(contrast);
    s.brightness = static_cast<INT8>(brightness);
    s.invert = invert;
    return s;
}

// Gamma 127 lifts 64 to 128, since 255 * sqrt(64 / 255) is about 127.7, while -127 crushes 200 to
// 0 and still leaves 254 at 94. Brightness is added and clamped: 10 - 20 gives 0 and 250 + 20
// gives 255.
TEST(ColorAdjustTableTest, KnownEntries) {
    struct Case { int gamma, contrast, brightness; DWORD invert; int x, want; } cases[] = {
        {0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 77, 77},     {0, 0, 0, 0, 255, 255},
        {0, 0, 0, 1, 0, 255},     {0, 0, 0, 1, 200, 55},    {127, 0, 0, 0, 64, 128},
        {-127, 0, 0, 0, 200, 0},  {-127, 0, 0, 0, 254, 94}, {0, 0, 20, 0, 100, 120},
        {0, 50, 0, 0, 0, 0},      {0, 50, 0, 0, 128, 129},  {0, 50, 0, 0, 255, 255},
        {0, 0, -20, 0, 10, 0},    {0, 0, 20, 0, 250, 255},
    };
    for (const auto& c : cases) {
        ColorAdjustTable t(c.gamma, c.contrast, c.brightness, c.invert);
        const BYTE* red = t.EnsureTables();
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(red[c.x], c.want) << "gamma " << c.gamma << " contrast " << c.contrast << " brightness "
                                    << c.brightness << " x " << c.x;
        // The four-argument constructor gives one gamma to the three channels, so green and blue
        // must match red.
        EXPECT_EQ(red[ColorAdjustTable::kGreenOffset + c.x], c.want);
        EXPECT_EQ(red[ColorAdjustTable::kBlueOffset + c.x], c.want);
    }
}

TEST(ColorAdjustTableTest, IdentityForEveryEntryAndMargins) {
    ColorAdjustTable t(Settings(0, 0, 0, 0, 0, 0));
    const BYTE* red = t.EnsureTables();
    for (int x = 0; x < 256; ++x) ASSERT_EQ(red[x], x);
    ColorAdjustTable inv(0, 0, 0, 1);
    const BYTE* r = inv.EnsureTables();
    // Inverted, entry 0 holds 255 and entry 255 holds 0, so a margin shows which end it repeats.
    // The margins reach 384 entries below 0 and 384 above 255 (639 - 255).
    EXPECT_EQ(r[-20], r[0]);
    EXPECT_EQ(r[-384], 255);
    EXPECT_EQ(r[300], r[255]);
    EXPECT_EQ(r[639], 0);
    EXPECT_EQ(r[ColorAdjustTable::kBlueOffset + 2687 - 2048], 0);   // last byte of the block
}

TEST(ColorAdjustTableTest, ChannelsAndBias) {
    ColorAdjustTable t(Settings(127, 0, -127, 0, 0, 0));
    const BYTE* red = t.EnsureTables();
    EXPECT_EQ(red[64], 128);
    EXPECT_EQ(red[ColorAdjustTable::kGreenOffset + 64], 64);
    EXPECT_EQ(red[ColorAdjustTable::kBlueOffset + 254], 94);
    // The bias moves every channel's gamma.
    ColorAdjustTable b(Settings(0, 0, 0, 0, 0, 0));
    b.SetGammaBias(127);
    // A second call must hand back the finished tables without adding the bias again.
    b.EnsureTables();
    const BYTE* br = b.EnsureTables();
    EXPECT_EQ(br[64], 128);
    EXPECT_EQ(br[ColorAdjustTable::kBlueOffset + 64], 128);
}

TEST(ColorAdjustTableTest, BuildRecomputesOnlyOnChange) {
    ColorAdjustTable t(0, 0, 0, 0);
    // These settings equal the constructor's, so Build answers 0 although no table exists yet.
    EXPECT_EQ(t.Build(Settings(0, 0, 0, 0, 0, 0), 0), 0);
    EXPECT_FALSE(t.HasTables());   // nothing is computed before first use
    const BYTE* red = t.EnsureTables();
    EXPECT_EQ(t.Build(Settings(0, 0, 0, 0, 0, 0), 0), 0);
    EXPECT_EQ(red[10], 10);
    EXPECT_EQ(t.Build(Settings(0, 0, 0, 0, 0, 1), 0), 1);
    EXPECT_EQ(t.EnsureTables(), red);   // recomputed in place
    EXPECT_EQ(red[10], 245);
    // A non-zero second argument forces a rebuild with unchanged settings.
    EXPECT_EQ(t.Build(Settings(0, 0, 0, 0, 0, 1), 1), 1);
    EXPECT_TRUE(ColorAdjustTable::SettingsEqual(t.GetSettings(), Settings(0, 0, 0, 0, 0, 1)));
    // invert is compared by value: 1 and 2 differ although both are non-zero.
    EXPECT_FALSE(ColorAdjustTable::SettingsEqual(t.GetSettings(), Settings(0, 0, 0, 0, 0, 2)));
    t.FreeTables();
    EXPECT_FALSE(t.HasTables());
}

TEST(ColorAdjustTableTest, NoMemoryGivesNoTables) {
    ColorAdjustTable t(10, 0, 0, 0);
    platform::FailAllocationsAfter(0);
    const BYTE* red = t.EnsureTables();
    const ChannelTables none = t.GetChannelTables();
    platform::StopFailingAllocations();
    EXPECT_EQ(red, nullptr);
    EXPECT_EQ(none.red, nullptr);
    // A failed allocation must not be remembered; the next call tries again and builds the tables.
    EXPECT_NE(t.EnsureTables(), nullptr);
}

TEST(ViewerServicesTest, NeutralSettingsAndRectangles) {
    EXPECT_TRUE(IsNeutralColorSettings(ColorSettings{}));
    // A bit in the top byte of invert is enough to make the settings non-neutral.
    EXPECT_FALSE(IsNeutralColorSettings(Settings(0, 0, 0, 0, 0, 0x01000000)));
    EXPECT_FALSE(IsNeutralColorSettings(Settings(0, 0, 0, 0, -1, 0)));

    RECT r{50, 40, -10, 5};
    const RECT bounds{30, 20, 0, 0};
    // Both rectangles arrive with swapped edges. Sorted they are (-10, 5, 50, 40) and (0, 0, 30,
    // 20), and their intersection is (0, 5, 30, 20).
    NormalizeClipRect(&r, &bounds);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 20);

    SIZE s{3, -3};
    ScaleSize(&s, 0.5);
    EXPECT_EQ(s.cx, 2);    // 1.5 rounds away from zero
    EXPECT_EQ(s.cy, -2);
    POINT p{5, 7};
    ScaleSize(&p, 0.3);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, 2);

    SlideShowSettings show;
    show.SetDefaults();
    EXPECT_EQ(show.Effect, 17u);
    EXPECT_EQ(show.SlideInFullScreen, 1u);
    EXPECT_EQ(show.SlideDelay, 3u);
    EXPECT_EQ(show.SlideRepeat | show.SlideDirection | show.reserved[0] | show.reserved[1] | show.reserved[2], 0u);
}

}  // namespace
