// The skin source parser: errors name their line, lengths follow the scale.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/skinc/SkinSource.h"

namespace {

// Parses small sources from strings and checks either the exact error text or the bytes of the
// built layout. U32 and U16 read little-endian values at a byte offset, which lets the layout
// tests follow the offsets stored in the header to the node and entry tables. The scale tests run
// one source at scales 1 and 2, so a value that should stay fixed is told from one that should
// double.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

TEST(SkinSourceTest, FaultsNameTheirLine) {
    // The expected text holds the source name and the line, counted from 1 with blank lines
    // included. The unclosed node is the one case without a line. In the face cases "\x80" "b" is
    // split because a hex escape would otherwise take the b as a further digit.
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
        // A folder is no picture; a face must be UTF-8 (here a cut sequence, a
        // lone continuation byte, an overlong form and a surrogate).
        {"\nimage I .\n", "t.skin:2: cannot read ./."},
        {"font F 10 face=\xC3\n", "t.skin:1: face is not UTF-8: \xC3"},
        {"font F 10 face=a\x80" "b\n", "t.skin:1: face is not UTF-8: a\x80" "b"},
        {"font F 10 face=\xC0\xAF\n", "t.skin:1: face is not UTF-8: \xC0\xAF"},
        {"font F 10 face=\xED\xA0\x80\n", "t.skin:1: face is not UTF-8: \xED\xA0\x80"},
    };
    // Each case gets its own SkinSource, so names such as A or C defined by one case cannot clash
    // in the next.
    for (const auto& c : cases) {
        skinc::SkinSource source;
        EXPECT_FALSE(source.Parse(c.text, ".", "t.skin")) << c.text;
        EXPECT_EQ(source.Error(), c.error);
    }
}

// What outgrows the compiled formats fails the line that asked for it, as
// does a picture whose file name is no UTF-8 or a source that is a folder.
TEST(SkinSourceTest, FaultsOfTheWritersAndTheFilesNameTheirLine) {
    skinc::SkinSource longText;
    EXPECT_FALSE(longText.Parse("brush B #000000\ntext T \"" + std::string(65536, 'x') + "\"\n", ".", "t.skin"));
    EXPECT_EQ(longText.Error(), "t.skin:2: entry record longer than 65535 bytes");

    std::string doubling = "set v0 0123456789abcdef\n";
    for (int i = 1; i <= 20; ++i) doubling += "set v" + std::to_string(i) + " $v" + std::to_string(i - 1) + "$v" + std::to_string(i - 1) + "\n";
    skinc::SkinSource variables;
    EXPECT_FALSE(variables.Parse(doubling, ".", "t.skin"));
    EXPECT_EQ(variables.Error(), "t.skin:14: a word is longer than 64 KB with its variables");

    // The process id keeps test runs at the same time out of each other's folder.
    const std::string folder = ::testing::TempDir() + "skinc-names-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The byte FF occurs in no UTF-8 text. The file does exist, so the error comes from its name
    // and not from a failed read.
    const std::string name = "pic\xFF.png";
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not looked at", f);
    std::fclose(f);
    skinc::SkinSource badName;
    EXPECT_FALSE(badName.Parse("image I " + name + "\n", folder, "t.skin"));
    EXPECT_EQ(badName.Error(), "t.skin:1: file name is not UTF-8: " + name);
    skinc::SkinSource folderSource;
    EXPECT_FALSE(folderSource.ParseFile(folder));
    EXPECT_EQ(folderSource.Error(), "cannot read " + folder);
    // rmdir removes only an empty folder, so the file goes first.
    std::remove((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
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
        // The layout is built directly, without Compile, as no package is needed to check it.
        const std::vector<uint8_t> layout = source.Layout().Build();
        const size_t nodes = U32(layout, 8), entries = U32(layout, 16);
        const size_t bar = nodes + 44;
        const uint16_t geometry = U16(layout, bar + 32);
        size_t at = entries;
        // Entries are found by walking: each starts with its own 16-bit length, so adding the
        // lengths of the entries before it leads to the wanted one.
        for (int id = 0; id < geometry; ++id) at += U16(layout, at);
        EXPECT_EQ(layout[at + 2], 12);
        EXPECT_EQ(U16(layout, at + 4), 4 * scale);
        // 50% gives 0x1032 at both scales, while !10 below gives 0x800A at scale 1 and 0x8014 at
        // scale 2.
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
        // The length of 30 is stored as 30, then 60; the plain word beside it stays 2.
        EXPECT_EQ(U16(layout, node + 50), 30 * scale);
        EXPECT_EQ(U16(layout, node + 80), 2);
    }
    skinc::SkinSource source;
    // A length must be a number of pixels, so a name in its place fails the parse.
    EXPECT_FALSE(source.Parse("node T template {\n  length 50 Wide\n}\n", ".", "t.skin"));
}

}  // namespace
