#include <gtest/gtest.h>

#include <string>

#include "plugins/imgfmts/plugin/Adapters.h"

namespace {

// Metadata texts cross between the codec libraries (UTF-8) and the engine
// (UTF-16); malformed input becomes U+FFFD instead of a different character.
TEST(PluginText, MalformedTextBecomesTheReplacementCharacter) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"Caf\xC3\xA9", u"Caf\u00E9"},
        {"\xF0\x9F\x93\xB7", u"\U0001F4F7"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},          // an overlong slash is no slash
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"ab\xE2\x82", u"ab\uFFFD\uFFFD"},       // cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(imgfmts::Utf16(c.utf8), c.utf16);
    }
    EXPECT_EQ(imgfmts::Utf8(u"Caf\u00E9 \U0001F4F7"), "Caf\xC3\xA9 \xF0\x9F\x93\xB7");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(imgfmts::Utf8(lone), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(imgfmts::Utf8(nullptr), "");
}

}  // namespace
