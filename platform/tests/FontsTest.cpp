// Font enumeration over the faces fontconfig finds.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/fonts.h"

namespace {

struct Seen {
    std::vector<std::u16string> names;
    std::set<DWORD> types;
    // Number of names after which Collect asks to stop; -1 never equals a size, so by default the
    // walk runs to its end.
    int stopAfter = -1;
};

// Records each reported face in the Seen handed through data, and returns 0 once the stopAfter-th
// name is in, 1 before that.
int CALLBACK Collect(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM data) {
    auto* seen = reinterpret_cast<Seen*>(data);
    seen->names.emplace_back(font->lfFaceName);
    seen->types.insert(type);
    return static_cast<int>(seen->names.size()) == seen->stopAfter ? 0 : 1;
}

TEST(Fonts, EveryScalableFamilyOnceAsTrueType) {
    Seen all;
    EXPECT_EQ(EnumFontsW(nullptr, nullptr, Collect, reinterpret_cast<LPARAM>(&all)), 1);
    ASSERT_FALSE(all.names.empty());
    EXPECT_EQ(all.types, std::set<DWORD>{TRUETYPE_FONTTYPE});
    // The set drops duplicates, so equal sizes mean that no name came twice.
    EXPECT_EQ(std::set<std::u16string>(all.names.begin(), all.names.end()).size(), all.names.size());
    EXPECT_TRUE(std::is_sorted(all.names.begin(), all.names.end()));

    // One family by name, whatever its case; a name nobody has calls nothing.
    Seen one;
    std::u16string upper = all.names.front();
    // Only ASCII letters are raised; the answer must still carry the name in its own case.
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    EnumFontsW(nullptr, upper.c_str(), Collect, reinterpret_cast<LPARAM>(&one));
    EXPECT_EQ(one.names, std::vector<std::u16string>{all.names.front()});
    Seen none;
    EXPECT_EQ(EnumFontsW(nullptr, u"No Such Face 1234", Collect, reinterpret_cast<LPARAM>(&none)), 1);
    EXPECT_TRUE(none.names.empty());

    // The callback stops the walk with 0, which is answered.
    if (all.names.size() > 1) {
        // With two or more families, a size of 1 proves that the walk ended early.
        Seen first;
        first.stopAfter = 1;
        EXPECT_EQ(EnumFontsW(nullptr, nullptr, Collect, reinterpret_cast<LPARAM>(&first)), 0);
        EXPECT_EQ(first.names.size(), 1u);
    }
}

}  // namespace
