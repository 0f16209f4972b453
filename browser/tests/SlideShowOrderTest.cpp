/*
 * Tests the slide order arithmetic of SlideShowOrder against a list held in memory, without a
 * browser, timer or image files. Each order gets a FakeList, a settings record and a random
 * function, all passed by pointer, so a test steers the show by changing list.current or shrinking
 * the list between calls. The random functions are fixed or seeded, which makes the random
 * direction repeatable. In the random tests MarkAll comes first, and each step then asks
 * NextIndex, moves the list's current index and calls ClearPendingIndex.
 */
#include "browser/SlideShowOrder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A browser list of folders ('F') and pictures ('P').
class FakeList : public SlideShowList {
public:
    // One character makes one item, so "FFPPP" is two folders at 0 and 1 and pictures at 2 to 4.
    // Flags start at 0, with no item marked.
    explicit FakeList(const std::string& kinds) : m_kinds(kinds), m_flags(kinds.size(), 0) {}
    int GetItemCount() override { return static_cast<int>(m_kinds.size()); }
    int GetCurrentIndex() override { return current; }
    // at() throws for an index outside the list, so an order that uses a stale index after Shrink
    // fails the test instead of reading past the end.
    bool IsPicture(int index) override { return m_kinds.at(static_cast<size_t>(index)) == 'P'; }
    DWORD GetItemFlags(int index) override { return m_flags.at(static_cast<size_t>(index)); }
    void SetItemFlags(int index, DWORD flags) override { m_flags.at(static_cast<size_t>(index)) = flags; }
    // Names and flags are cut together because both are looked up by the same index. The current
    // index is left alone, so it may point past the new end.
    void Shrink(size_t count) {
        m_kinds.resize(count);
        m_flags.resize(count);
    }
    int current = 0;

private:
    std::string m_kinds;
    std::vector<DWORD> m_flags;
};

// Shared by all calls of Lcg; a test that needs a known sequence sets it first. It is unsigned so
// that the multiplication wraps around instead of overflowing.
unsigned g_seed = 1;
int Lcg() {
    g_seed = g_seed * 1103515245u + 12345u;
    return static_cast<int>((g_seed >> 16) & 0x7FFF);
}
// Lowest and Highest return the two ends of Lcg's range, 0 and 0x7FFF, to pin a random pick to the
// first or last choice.
int Lowest() { return 0; }
int Highest() { return 32767; }

SlideShowSettings Settings(DWORD direction, DWORD repeat) {
    SlideShowSettings s;
    // The defaults come first, since they would overwrite the two fields set below.
    s.SetDefaults();
    s.SlideDirection = direction;
    s.SlideRepeat = repeat;
    return s;
}

TEST(SlideShowOrder, ForwardAndBackwardStepsEndsAndRepeats) {
    struct Case {
        const char* kinds;
        DWORD direction, repeat;
        int current;
        int next;
        bool atEnd;
    } const cases[] = {
        {"FFPPP", 0, 0, 2, 3, false},
        {"FFPPP", 0, 0, 4, 2, true},    // at the last picture the show ends...
        {"FFPPP", 0, 1, 4, 2, false},   // ...with repeat it goes on at the first, past the folders
        {"PPPFF", 0, 0, 2, -1, false},  // trailing folders: no next slide, the show stops
        {"PPPFF", 0, 1, 2, 0, false},   // with repeat it starts over
        {"FFPPP", 1, 0, 4, 3, false},
        {"FFPPP", 1, 0, 2, -1, false},  // only folders below: no next slide
        {"FFPPP", 1, 1, 2, 4, false},   // backward with repeat wraps to the last picture
        {"PFPPP", 1, 0, 0, 4, true},    // at index 0 the backward show ends
        {"PFPPP", 1, 1, 0, 4, false},
    };
    for (const auto& c : cases) {
        FakeList list(c.kinds);
        list.current = c.current;
        const SlideShowSettings settings = Settings(c.direction, c.repeat);
        SlideShowOrder order(&list, &settings, Lowest);
        SCOPED_TRACE(std::string(c.kinds) + " dir " + std::to_string(c.direction) + " repeat " +
                     std::to_string(c.repeat) + " at " + std::to_string(c.current));
        // The two answers are independent. "FFPPP" at 4 without repeat gives next 2 and is at the
        // end, while "PPPFF" at 2 gives -1 and is not, so a caller has to look at both.
        EXPECT_EQ(order.NextIndex(), c.next);
        EXPECT_EQ(order.IsAtEnd(), c.atEnd);
    }
}

TEST(SlideShowOrder, FirstSlideWrapsAtTheEndsOfTheList) {
    FakeList list("FPPFP");
    const SlideShowSettings forward = Settings(0, 0);
    const SlideShowSettings backward = Settings(1, 0);
    SlideShowOrder f(&list, &forward, Lowest);
    SlideShowOrder b(&list, &backward, Lowest);
    // A negative start counts as the top: index 0 is a folder, so the search goes on to the
    // picture at 1.
    EXPECT_EQ(f.FirstIndex(-3), 1);
    EXPECT_EQ(f.FirstIndex(3), 4);
    EXPECT_EQ(f.FirstIndex(4), 1);   // at the last index the show starts from the top
    // Index 3 is a folder, so the backward search goes down to 2.
    EXPECT_EQ(b.FirstIndex(3), 2);
    EXPECT_EQ(b.FirstIndex(0), 4);   // below 1 it starts from the bottom
    FakeList folders("FFF");
    SlideShowOrder none(&folders, &forward, Lowest);
    // With no picture to find, the wrapping search must still stop, and it reports -1.
    EXPECT_EQ(none.FirstIndex(0), -1);
}

TEST(SlideShowOrder, RandomShowsEveryPictureOncePerPass) {
    for (DWORD repeat : {0u, 1u}) {
        // Both rounds start from the same seed, so a failure with either repeat value can be
        // reproduced.
        g_seed = 7;
        FakeList list("FFPPPPPPP");
        // Set before MarkAll, which leaves the current picture out of the pool.
        list.current = 2;
        const SlideShowSettings settings = Settings(2, repeat);
        SlideShowOrder order(&list, &settings, Lcg);
        order.MarkAll();
        EXPECT_EQ(order.GetPool(), 6);   // seven pictures less the current one
        std::map<int, int> shown;
        int steps = 0;
        // The limit of six steps is one full pass; with repeat the end is not reached, so the loop
        // needs it to stop.
        while (!order.IsAtEnd() && steps < 6) {
            const int next = order.NextIndex();
            ASSERT_GE(next, 2);
            EXPECT_EQ(order.NextIndex(), next) << "the pending index is kept until shown";
            // The same order as a show: the slide becomes current, then the pending index is
            // dropped so that the next call picks anew.
            list.current = next;
            order.ClearPendingIndex();
            ++shown[next];
            ++steps;
        }
        EXPECT_EQ(shown.size(), 6u);
        EXPECT_EQ(shown.count(2), 0u);
        if (repeat) {
            // A new pass begins: the pool is marked anew and the show goes on.
            EXPECT_FALSE(order.IsAtEnd());
            EXPECT_GE(order.NextIndex(), 2);
        } else {
            EXPECT_TRUE(order.IsAtEnd());
        }
    }
}

// The smallest random show: with item 0 current the pool holds just item 1, and even the highest
// random value must pick it.
TEST(SlideShowOrder, RandomOverTwoItemsEnds) {
    FakeList list("PP");
    const SlideShowSettings settings = Settings(2, 0);
    SlideShowOrder order(&list, &settings, Highest);
    order.MarkAll();
    ASSERT_FALSE(order.IsAtEnd());
    EXPECT_EQ(order.NextIndex(), 1);
    list.current = 1;
    order.ClearPendingIndex();
    EXPECT_TRUE(order.IsAtEnd());
}

TEST(SlideShowOrder, EmptyOrVanishedListEndsCleanly) {
    for (DWORD direction : {0u, 1u, 2u}) {
        for (DWORD repeat : {0u, 1u}) {
            SCOPED_TRACE(std::to_string(direction) + "/" + std::to_string(repeat));
            const SlideShowSettings settings = Settings(direction, repeat);
            FakeList empty("");
            SlideShowOrder a(&empty, &settings, Lcg);
            a.MarkAll();
            EXPECT_EQ(a.FirstIndex(0), -1);
            EXPECT_EQ(a.NextIndex(), -1);
            EXPECT_TRUE(a.IsAtEnd());
            FakeList folders("FF");
            SlideShowOrder b(&folders, &settings, Lcg);
            b.MarkAll();
            EXPECT_EQ(b.NextIndex(), -1);
            EXPECT_TRUE(b.IsAtEnd());
            // The folder was emptied under the show: the current index points past the list.
            FakeList shrinking("PPPPPP");
            shrinking.current = 4;
            SlideShowOrder c(&shrinking, &settings, Highest);
            c.MarkAll();
            // The result is ignored; in the random direction the call leaves a pending index,
            // which must not survive the list being emptied.
            c.NextIndex();
            shrinking.Shrink(0);
            EXPECT_EQ(c.NextIndex(), -1);
            EXPECT_TRUE(c.IsAtEnd());
        }
    }
}

TEST(SlideShowOrder, RandomForgetsAPendingIndexBeyondAShrunkList) {
    FakeList list("PPPPPP");
    const SlideShowSettings settings = Settings(2, 0);
    SlideShowOrder order(&list, &settings, Highest);
    order.MarkAll();
    // Item 0 is current, so 1 to 5 are marked and the highest random value takes 5. After the list
    // shrinks to three items, 5 is out of range and a new pick must lie in 0 to 2.
    ASSERT_EQ(order.NextIndex(), 5);   // the last marked picture
    list.Shrink(3);
    const int next = order.NextIndex();
    EXPECT_TRUE(next >= 0 && next < 3) << next;
}

TEST(SlideShowOrder, TransitionPerSlide) {
    struct Case {
        DWORD effect, direction;
        // A plain function pointer, so each row can name its own random source.
        SlideShowOrder::RandomSource random;
        DWORD expected;
    } const cases[] = {
        {1, 1, Lowest, 2},   {5, 1, Lowest, 6},    {9, 1, Lowest, 10},  {1, 0, Lowest, 1},
        {13, 1, Lowest, 13}, {17, 1, Lowest, 17},  {0, 1, Lowest, 0},   {255, 0, Lowest, 1},
        {255, 1, Highest, 18}, {40, 0, Lowest, 17},
    };
    for (const auto& c : cases) {
        // Backward turns 1, 5 and 9 into 2, 6 and 10, while 0, 13 and 17 stay the same. 255 draws
        // from 1 to 18, shown here by its two ends, and the unknown 40 falls back to 17.
        EXPECT_EQ(SlideShowOrder::SlideEffect(c.effect, c.direction, c.random), c.expected)
            << c.effect << "/" << c.direction;
    }
    EXPECT_EQ(SlideShowOrder::EffectDurationMs(18), 600u);
    EXPECT_EQ(SlideShowOrder::EffectDurationMs(19), 600u);
    EXPECT_EQ(SlideShowOrder::EffectDurationMs(17), 300u);
    EXPECT_EQ(SlideShowOrder::EffectDurationMs(0), 300u);
}

}  // namespace
