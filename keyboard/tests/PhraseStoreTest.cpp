/*
 * Exercises a store of 42 texts, numbered 0 to 41, that are written to the registry and read back
 * with date and time macros optionally replaced. The fixture pins the clock and the user locale,
 * so expansions can be compared with fixed strings. Read goes through the store, while Expanded
 * runs the two macro functions directly on a buffer. The counts ReadPhrase returns are in UTF-16
 * units and include the terminator; an empty slot gives 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/tests/DeviceFixture.h"
#include "keyboard/PhraseStore.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

// 2026-12-14 10:30:05 UTC; local time one hour later.
constexpr int64_t kMonday = 1797244205000LL;

class PhraseStoreTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::UseManualClock(0, kMonday, 60);
        ASSERT_TRUE(platform::SetUserLocale(0x0407));
    }
    void TearDown() override {
        // Switches to US English, so that tests run later in the same process do not inherit the
        // German day and month names.
        platform::SetUserLocale(0x0409);
        DeviceTest::TearDown();
    }
    std::u16string Read(int index, int capacity = 512, BOOL expand = TRUE, int* count = nullptr) {
        // The '#' fill exposes a missing terminator: c_str() would then run on into the filler
        // instead of ending after the phrase.
        std::u16string buffer(capacity, u'#');
        const int read = ReadPhrase(index, buffer.data(), capacity, expand, nullptr);
        if (count) *count = read;
        return std::u16string(buffer.c_str());
    }
    std::u16string Expanded(const std::u16string& text, int capacity = 512) {
        std::u16string buffer = text;
        // Pads with zeros up to capacity; the text must be shorter than capacity, or its last unit
        // would take the terminator's place.
        buffer.resize(capacity, 0);
        ExpandDateMacro(buffer.data(), capacity);
        ExpandTimeMacro(buffer.data(), capacity);
        EXPECT_EQ(buffer[capacity - 1], 0);
        return std::u16string(buffer.c_str());
    }
};

TEST_F(PhraseStoreTest, EmptyStoreReadsNothing) {
    for (int index = 0; index < 42; ++index) {
        int count = -1;
        EXPECT_EQ(Read(index, 512, TRUE, &count), u"");
        EXPECT_EQ(count, 0);
    }
}

TEST_F(PhraseStoreTest, PhrasesAreStoredAsBinaryTextsAndReadBack) {
    ASSERT_TRUE(WritePhrase(0, u"Kind regards", nullptr));
    ASSERT_TRUE(WritePhrase(41, u"\u00DCbermorgen", nullptr));
    EXPECT_FALSE(WritePhrase(42, u"x", nullptr));
    int count = 0;
    EXPECT_EQ(Read(0, 512, FALSE, &count), u"Kind regards");
    EXPECT_EQ(count, 13);
    EXPECT_EQ(Read(41), u"\u00DCbermorgen");
    EXPECT_EQ(Read(42), u"");
    EXPECT_EQ(Read(1), u"");

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\Keyboard\\Fx", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"0", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // 13 units of two bytes each, so the terminator is stored along with the text.
    EXPECT_EQ(size, 26u);
    RegCloseKey(key);

    // An open store is used and handed back; the caller closes it.
    HKEY store = nullptr;
    WCHAR buffer[32];
    EXPECT_EQ(ReadPhrase(0, buffer, 32, FALSE, &store), 13);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(WritePhrase(5, u"five", &store));
    EXPECT_EQ(ReadPhrase(5, buffer, 32, FALSE, &store), 5);
    EXPECT_EQ(std::u16string(buffer), u"five");
    RegCloseKey(store);
}

TEST_F(PhraseStoreTest, LongPhrasesAreCutToTheBuffer) {
    const std::u16string longText(40, u'x');
    ASSERT_TRUE(WritePhrase(3, longText.c_str(), nullptr));
    int count = 0;
    EXPECT_EQ(Read(3, 10, FALSE, &count), std::u16string(9, u'x'));
    // Nine characters and the terminator: the count tells what was delivered, not the 41 units
    // stored.
    EXPECT_EQ(count, 10);
    // Exactly fitting.
    EXPECT_EQ(Read(3, 41, FALSE, &count), longText);
    EXPECT_EQ(count, 41);
}

TEST_F(PhraseStoreTest, DateAndTimeMacrosBecomeTheCurrentLocalTime) {
    struct Case {
        std::u16string text;
        std::u16string expanded;
    } cases[] = {
        {u"Today is $DATE[dd.MM.yyyy].", u"Today is 14.12.2026."},
        // Only the first of each is replaced.
        {u"$DATE[d.M.yy] and $DATE[yyyy]", u"14.12.26 and $DATE[yyyy]"},
        {u"at $TIME[HH:mm]!", u"at 11:30!"},
        {u"$TIME[hh:mm:ss tt] $DATE[dd/MM]", u"11:30:05 AM 14/12"},
        {u"unclosed $TIME[HH:mm", u"unclosed $TIME[HH:mm"},
        {u"no macro", u"no macro"},
        {u"$DATE[]", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(Expanded(c.text), c.expanded) << platform::ToUtf8(c.text);

    ASSERT_TRUE(WritePhrase(7, u"Meeting $DATE[dd.MM.yyyy] $TIME[HH:mm]", nullptr));
    EXPECT_EQ(Read(7), u"Meeting 14.12.2026 11:30");
    EXPECT_EQ(Read(7, 512, FALSE), u"Meeting $DATE[dd.MM.yyyy] $TIME[HH:mm]");
    // 11:30:05 plus 31 minutes is 12:01:05; the changed result shows that the store keeps the
    // macro and each read expands it anew.
    platform::AdvanceClock(31 * 60 * 1000);
    EXPECT_EQ(Read(7), u"Meeting 14.12.2026 12:01");
}

TEST_F(PhraseStoreTest, ExpansionStaysInsideTheBuffer) {
    // Each text fills its buffer and grows when expanded.
    EXPECT_EQ(Expanded(u"x $DATE[ddddMMMMdddd]", 22), u"x MontagDezemberMonta");
    EXPECT_EQ(Expanded(u"$DATE[ddddMMMMdddd] end", 24), u"MontagDezemberMontag en");
    ASSERT_TRUE(WritePhrase(2, u"$DATE[ddddMMMMdddd]", nullptr));
    EXPECT_EQ(Read(2, 20), u"MontagDezemberMonta");
    // A phrase cut before its macro closes keeps the macro as text.
    EXPECT_EQ(Read(2, 12), u"$DATE[ddddM");
}

}  // namespace
