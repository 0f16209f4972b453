// The skin source parser: errors name their line, lengths follow the scale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/skinc/SkinSource.h"

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

TEST(SkinSourceTest, FaultsNameTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"brush A #12345\n", "t.skin:1: not a colour: #12345"},
        {"\n\nwobble\n", "t.skin:3: unknown statement: wobble"},
        {"node A panel {\n  background Missing\n}\n", "t.skin:2: no such entry: Missing"},
        {"node A template {\n  word 84 Missing\n}\n", "t.skin:2: no such entry: Missing"},
        {"node A panel {\n", "t.skin: a node is not closed"},
        {"colour C #FFFFFF\ncolour C #000000\n", "t.skin:2: entry defined twice: C"},
        {"textstyle T NoFont #FFFFFF\n", "t.skin:1: no such font: NoFont"},
        {"grid G uniform 0 2\n", "t.skin:1: a grid has at least one row and column"},
        {"text T \"open\n", "t.skin:1: unterminated quote"},
        {"image I missing.png\n", "t.skin:1: cannot read ./missing.png"},
    };
    for (const auto& c : cases) {
        skinc::SkinSource source;
        EXPECT_FALSE(source.Parse(c.text, ".", "t.skin")) << c.text;
        EXPECT_EQ(source.Error(), c.error);
    }
}

TEST(SkinSourceTest, PixelLengthsAreScaledAndPercentagesAreNot) {
    const std::string text = R"(
set edge 4
node Bar panel { place $edge,0,50%,!10 }   // a comment
)";
    for (int scale : {1, 2}) {
        skinc::CompileOptions options;
        options.scale = scale;
        skinc::SkinSource source(options);
        ASSERT_TRUE(source.Parse(text, ".", "t.skin")) << source.Error();
        const std::vector<uint8_t> layout = source.Layout().Build();
        const size_t nodes = U32(layout, 8), entries = U32(layout, 16);
        const size_t bar = nodes + 44;
        const uint16_t geometry = U16(layout, bar + 32);
        size_t at = entries;
        for (int id = 0; id < geometry; ++id) at += U16(layout, at);
        EXPECT_EQ(layout[at + 2], 12);
        EXPECT_EQ(U16(layout, at + 4), 4 * scale);
        EXPECT_EQ(U16(layout, at + 8), 0x1000 | 50);
        EXPECT_EQ(U16(layout, at + 10), 0x8000 | (10 * scale));
        EXPECT_EQ(U16(layout, at + 12), 32767);   // landscape left unset
    }
}

TEST(SkinSourceTest, PayloadLengthsAreScaledAndWordsAreNot) {
    const std::string text = "node T template {\n  length 50 30\n  word 80 2\n}\n";
    for (int scale : {1, 2}) {
        skinc::CompileOptions options;
        options.scale = scale;
        skinc::SkinSource source(options);
        ASSERT_TRUE(source.Parse(text, ".", "t.skin")) << source.Error();
        const std::vector<uint8_t> layout = source.Layout().Build();
        const size_t node = U32(layout, 8) + 44;
        EXPECT_EQ(U16(layout, node + 50), 30 * scale);
        EXPECT_EQ(U16(layout, node + 80), 2);
    }
    skinc::SkinSource source;
    EXPECT_FALSE(source.Parse("node T template {\n  length 50 Wide\n}\n", ".", "t.skin"));
}

}  // namespace
