#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace {

class CodePage : public ::testing::Test {
protected:
    void TearDown() override { platform::SetDeviceCodePage(0); }
};

std::u16string Convert(const std::string& bytes) {
    std::u16string text;
    EXPECT_TRUE(platform::DeviceCodePageToWide(bytes.data(), bytes.size(), &text));
    return text;
}

TEST_F(CodePage, DefaultsToWindows1252) {
    EXPECT_EQ(platform::GetDeviceCodePage(), 1252u);
    // e-acute, euro sign and a German sharp s, which differ from Latin-1 in the euro.
    EXPECT_EQ(Convert("\xE9\x80\xDF" "a"), u"\u00E9\u20AC\u00DF" u"a");
    // 0x81 is undefined in the code page: it is kept as its own value.
    EXPECT_EQ(Convert("x\x81y"), u"x\u0081y");
}

TEST_F(CodePage, StopsAtZeroAndFollowsTheSetting) {
    EXPECT_EQ(Convert(std::string("ab\0cd", 5)), u"ab");
    platform::SetDeviceCodePage(1251);
    EXPECT_EQ(Convert("\xC0"), u"\u0410");   // Cyrillic A
    platform::SetDeviceCodePage(65001);
    EXPECT_EQ(Convert("\xC3\xA9\xC3"), u"\u00E9\u00C3");   // a cut-off sequence keeps its byte
    platform::SetDeviceCodePage(0);
    EXPECT_EQ(platform::GetDeviceCodePage(), 1252u);
}

TEST_F(CodePage, LongTextAndUnknownCodePage) {
    const std::string many(5000, '\xE4');
    EXPECT_EQ(Convert(many), std::u16string(5000, u'\u00E4'));
    platform::SetDeviceCodePage(4242);
    std::u16string text;
    EXPECT_FALSE(platform::DeviceCodePageToWide("\xE4z", 2, &text));
    EXPECT_EQ(text, u"\u00E4z");
}

}  // namespace
