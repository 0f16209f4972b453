// The fast-scroll preview: letter groups and their layout with fillers or
// hidden groups, date steps with their unit, labels and bubble texts, and
// the preview on a list: the strip, the bubble and the jumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/DatePreview.h"
#include "gui/LetterIndex.h"
#include "gui/LetterPreview.h"
#include "gui/ListControl.h"
#include "gui/ListIndexSource.h"
#include "gui/testing/HostTestDevice.h"
#include "gui/testing/ListTemplateNode.h"
#include "platform/locale.h"
#include "platform/rect.h"

namespace {

// Items with names (a leading "/" marks a folder) or dates.
class ItemSource : public ListIndexSource {
public:
    int GetItemCount() override { return static_cast<int>((kind & 15) == kDates ? dates.size() : names.size()); }
    UINT32 GetIndexKind() override { return kind; }
    const void* GetKey(int item, UINT32 k) override {
        if (k == kDates) return item < static_cast<int>(dates.size()) && hasDate[item] ? &dates[item] : nullptr;
        const std::u16string& n = names[item];
        return n[0] == u'/' ? n.c_str() + 1 : n.c_str();
    }
    BOOL IsContainer(int item, UINT32 k) override {
        if (k == kDates) return item < folders;
        return names[item][0] == u'/';
    }
    void AddDate(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
        SYSTEMTIME s{};
        s.wYear = year;
        s.wMonth = month;
        s.wDay = day;
        s.wHour = hour;
        s.wMinute = minute;
        FILETIME local{}, utc{};
        SystemTimeToFileTime(&s, &local);
        LocalFileTimeToFileTime(&local, &utc);
        dates.push_back(utc);
        hasDate.push_back(true);
    }
    UINT32 kind = kNames;
    std::vector<std::u16string> names;
    std::vector<FILETIME> dates;
    std::vector<bool> hasDate;
    int folders = 0;
};

std::u16string Letters(const LetterIndex& index, bool shown) {
    std::u16string s;
    const int n = shown ? index.GetShownCount() : index.GetGroupCount();
    for (int i = 0; i < n; ++i) {
        const LetterIndex::Group& g = shown ? index.GetShown(i) : index.GetGroup(i);
        s += g.firstItem == LetterIndex::kFiller ? static_cast<char16_t>(g.letter - u'A' + u'a') : g.letter;
    }
    return s;   // fillers in lower case
}

constexpr RECT kStrip{224, 40, 240, 240};

}  // namespace

TEST(LetterIndexTest, GroupsFollowTheFirstLettersAfterTheFolders) {
    const PreviewTemplate look = DefaultPreviewTemplate();
    ItemSource source;
    source.names = {u"/Zeta", u"/Alpha", u"apple", u"Avocado", u"  blank", u"banana", u"(x)", u"Cherry",
                    u"cress", u"", u"date", u"Éclair"};
    LetterIndex index(&look, ListIndexSource::kNames);
    index.Rebuild(&source);
    EXPECT_EQ(Letters(index, false), u"ABCDÉ");   // the folders stand outside; " " and "(" join the group before
    EXPECT_EQ(index.GetGroup(0).firstItem, 2);
    EXPECT_EQ(index.GetGroup(0).count, 3);    // apple, Avocado, "  blank"
    EXPECT_EQ(index.GetGroup(1).firstItem, 5);
    EXPECT_EQ(index.GetGroup(1).count, 2);    // banana, "(x)"
    EXPECT_EQ(index.GetGroup(2).count, 3);    // Cherry, cress and the empty name
    EXPECT_EQ(LetterIndex::BaseLetter(u'é'), u'E');
    EXPECT_EQ(LetterIndex::BaseLetter(u'Ł'), u'L');

    // More than 48 letters: the items after the 48th group are not indexed.
    source.names.clear();
    for (int i = 0; i < 60; ++i) source.names.push_back(std::u16string(1, static_cast<char16_t>(0x100 + 2 * i)) + u"x");
    index.Rebuild(&source);
    EXPECT_EQ(index.GetGroupCount(), LetterIndex::kMaxGroups);
    // Only folders: the index starts at the first item.
    source.names = {u"/b", u"/c"};
    index.Rebuild(&source);
    EXPECT_EQ(Letters(index, false), u"BC");
    index.Rebuild(nullptr);
    EXPECT_EQ(index.GetGroupCount(), 0);
}

TEST(LetterIndexTest, SpareSlotsTakeFillersAndTooFewHideTheSmallestGroups) {
    const PreviewTemplate look = DefaultPreviewTemplate();
    ItemSource source;
    source.names = {u"Mango", u"Melon"};
    LetterIndex index(&look, ListIndexSource::kNames);
    index.Rebuild(&source);
    // One letter: A and Z, then the middles of the widest gaps.
    index.LayoutSlots(6, kStrip);
    EXPECT_EQ(Letters(index, true), u"agMsvz");   // M-Z (13) is split first, then A-M (12), then S-Z (7)
    index.LayoutSlots(2, kStrip);
    EXPECT_EQ(Letters(index, true), u"M");        // one or two to spare: as they are
    // The entries share the strip evenly.
    index.LayoutSlots(5, kStrip);
    ASSERT_EQ(index.GetShownCount(), 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(index.GetShown(k).y, 40 + k * 40) << k;

    // Digits at the start stay outside the letter range; a descending list runs from Z.
    source.names = {u"1984", u"Dune", u"Emma", u"Ulysses"};
    index.Rebuild(&source);
    index.LayoutSlots(8, kStrip);
    EXPECT_EQ(Letters(index, true), u"1aDEimUz");
    source.names = {u"Yak", u"Koala", u"Bee"};
    index.Rebuild(&source);
    index.LayoutSlots(6, kStrip);
    EXPECT_EQ(Letters(index, true), u"zYrKBa");   // the widest gap, Y-K, gives R

    // Too few slots: the groups with the fewest items give way, never the first or the last.
    source.names = {u"a1", u"a2", u"b1", u"c1", u"c2", u"c3", u"d1", u"e1", u"e2"};
    index.Rebuild(&source);
    index.LayoutSlots(3, kStrip);
    EXPECT_EQ(Letters(index, true), u"ACE");
}

TEST(DatePreviewTest, TheUnitIsTheFirstThatNeedsFewerThanNinetySevenSteps) {
    const PreviewTemplate look = DefaultPreviewTemplate();
    struct Case {
        std::vector<std::vector<WORD>> dates;   // year, month, day, hour, minute
        int unit, steps;
        std::u16string first, last;
    };
    const Case cases[] = {
        {{{2024, 3, 5, 9, 10}, {2024, 3, 5, 9, 30}, {2024, 3, 5, 9, 59}}, DatePreview::kMinute, 50, u"09:10", u"09:59"},
        {{{2024, 3, 5, 9, 10}, {2024, 3, 5, 9, 40}, {2024, 3, 5, 10, 5}, {2024, 3, 5, 11, 50}},
         DatePreview::kHour, 3, u"09:00", u"11:00"},
        {{{2023, 5, 1, 8, 0}, {2023, 5, 3, 8, 0}, {2023, 5, 20, 23, 59}}, DatePreview::kDay, 20, u"May 1", u"May 20"},
        {{{2023, 1, 15, 0, 0}, {2023, 3, 2, 0, 0}, {2023, 3, 20, 0, 0}, {2023, 11, 30, 0, 0}}, DatePreview::kMonth, 11,
         u"Jan", u"Nov"},
        {{{1990, 1, 1, 0, 0}, {2020, 6, 1, 0, 0}}, DatePreview::kYear, 31, u"1990", u"2020"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dates.size()) * 100 + c.unit);
        ItemSource source;
        source.kind = ListIndexSource::kDates;
        for (const auto& d : c.dates) source.AddDate(d[0], d[1], d[2], d[3], d[4]);
        DatePreview index(&look, source.kind);
        index.Rebuild(&source);
        EXPECT_EQ(index.GetUnit(), c.unit);
        EXPECT_EQ(index.GetStepCount(), c.steps);
        EXPECT_EQ(std::u16string(index.GetLabel(0)), c.first);
        EXPECT_EQ(std::u16string(index.GetLabel(1)), c.last);
        int items = 0;
        for (int k = 0; k < index.GetStepCount(); ++k) items += index.GetStep(k).count;
        EXPECT_EQ(items, static_cast<int>(c.dates.size()));
        EXPECT_EQ(index.GetStep(0).firstItem, 0);
    }
    // The hour case in detail: two items in the first hour, one in each other.
    ItemSource hours;
    hours.kind = ListIndexSource::kDates;
    for (WORD m : {10, 40}) hours.AddDate(2024, 3, 5, 9, m);
    hours.AddDate(2024, 3, 5, 10, 5);
    hours.AddDate(2024, 3, 5, 11, 50);
    DatePreview index(&look, hours.kind);
    index.Rebuild(&hours);
    ASSERT_EQ(index.GetStepCount(), 3);
    EXPECT_EQ(index.GetStep(0).count, 2);
    EXPECT_EQ(index.GetStep(1).firstItem, 2);
    EXPECT_EQ(index.GetStep(2).firstItem, 3);
    EXPECT_EQ(index.GetLargestCount(), 2);

    // More than 96 years leaves the index empty.
    ItemSource ages;
    ages.kind = ListIndexSource::kDates;
    ages.AddDate(1850, 1, 1, 0, 0);
    ages.AddDate(2020, 1, 1, 0, 0);
    index.Rebuild(&ages);
    EXPECT_EQ(index.GetStepCount(), 0);
    EXPECT_EQ(index.GetGroupCount(), 0);
}

TEST(DatePreviewTest, StepsOfLongListsKeepFirstItemsAboveTheSigned16BitRange) {
    const PreviewTemplate look = DefaultPreviewTemplate();
    ItemSource source;
    source.kind = ListIndexSource::kDates;
    for (int i = 0; i < 40000; ++i) source.AddDate(2024, 3, i < 35000 ? 5 : 15, 12, 0);
    DatePreview index(&look, source.kind);
    index.Rebuild(&source);
    ASSERT_EQ(index.GetUnit(), DatePreview::kDay);
    ASSERT_EQ(index.GetStepCount(), 11);   // 5 to 15 March
    EXPECT_EQ(index.GetStep(0).firstItem, 0);
    EXPECT_EQ(index.GetStep(1).firstItem, DatePreview::kNoItem);
    EXPECT_EQ(index.GetStep(10).firstItem, 35000);
    EXPECT_EQ(index.GetLargestCount(), 32767);   // counts stay within their 16 bits
}

TEST(DatePreviewTest, DescendingListsRunFromTheNewestAndFoldersAndUndatedItemsStayOut) {
    const PreviewTemplate look = DefaultPreviewTemplate();
    ItemSource source;
    source.kind = ListIndexSource::kDates | ListIndexSource::kDescending;
    source.AddDate(2001, 1, 1, 0, 0);   // a folder
    source.AddDate(2023, 11, 30, 0, 0);
    source.AddDate(2023, 3, 20, 0, 0);
    source.AddDate(2023, 3, 2, 0, 0);
    source.AddDate(2023, 1, 15, 0, 0);
    source.hasDate[2] = false;          // the item of 20 March has no date
    source.folders = 1;
    DatePreview index(&look, source.kind);
    index.Rebuild(&source);
    ASSERT_EQ(index.GetUnit(), DatePreview::kMonth);
    ASSERT_EQ(index.GetStepCount(), 11);
    EXPECT_EQ(index.GetStep(0).firstItem, 1);    // November, at the top
    EXPECT_EQ(index.GetStep(8).firstItem, 3);    // March
    EXPECT_EQ(index.GetStep(8).count, 1);
    EXPECT_EQ(index.GetStep(10).firstItem, 4);   // January, at the bottom
    EXPECT_EQ(index.GetStep(5).firstItem, DatePreview::kNoItem);   // June: none
    EXPECT_EQ(index.GetGroupCount(), 3);
    EXPECT_EQ(std::u16string(index.GetLabel(0)), u"Nov");
    // Bars share the strip by their counts; hits name the step, and its month and year go to the bubble.
    const RECT strip{200, 0, 240, 400};
    index.Layout(strip);
    EXPECT_EQ(index.BarLength(0, strip), 40 - 3 * GetSystemMetrics(SM_CXBORDER));
    EXPECT_EQ(index.BarLength(5, strip), 0);
    int entry = -1;
    const RECT march = index.GetEntryRect(8, strip);
    EXPECT_EQ(index.HitTest(POINT{220, march.top}, strip, &entry), PreviewIndex::kToEntry);
    EXPECT_EQ(entry, 8);
    EXPECT_EQ(std::u16string(index.GetBubbleText()), u"Mar\n2023");
    EXPECT_EQ(index.HitTest(POINT{220, -1}, strip, &entry), PreviewIndex::kToTop);
    EXPECT_EQ(index.HitTest(POINT{220, 400}, strip, &entry), PreviewIndex::kToEnd);
}

namespace {

// A list of forty names in eight letters (five items each) with the preview,
// on the test host.
class PreviewListTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        MakeHost();
        AttachPage();
        for (int i = 0; i < 40; ++i) source.names.push_back(std::u16string(1, static_cast<char16_t>(u'A' + i / 5)) + u"x");
        list = static_cast<ListControl*>(body->AddChild(new ListControl(nullptr, &kRect, 9, nullptr), 1));
        list->ModifyStyle(ELEMENT_POINTER_TRANSPARENT, 0, 0);   // as its layout node would
        list->SetStyleNode(&tmpl.node);
        list->SetPreviewSource(&source);
    }
    static COLORREF Near(DWORD fill) { return fill & 0xF8FCF8; }
    static InputEvent Event(DWORD code, int x, int y) {
        InputEvent e{};
        e.code = code;
        e.x = e.currentX = x;
        e.y = e.currentY = y;
        return e;
    }
    static constexpr RECT kRect{0, 40, 240, 240};
    ItemSource source;
    ListTemplateNode tmpl;
    ListControl* list = nullptr;
};

}  // namespace

TEST_F(PreviewListTest, TheFlagMakesThePreviewWhoseStripJumpsTheListAndShowsTheBubble) {
    list->SetItemCount(40, -1, 0);
    ASSERT_NE(list->GetVerticalIndicator(), nullptr);
    EXPECT_EQ(dynamic_cast<LetterPreview*>(list->GetVerticalIndicator()), nullptr);   // the plain bar first
    list->ModifyViewFlags(0, ScrollView::kPreviewIndicator, 0);
    auto* preview = dynamic_cast<LetterPreview*>(list->GetVerticalIndicator());
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(preview->GetIndex(), nullptr);
    EXPECT_EQ(preview->GetIndex()->GetGroupCount(), 8);
    const PreviewTemplate& look = preview->GetLook();
    const RECT strip = preview->GetStrip();
    EXPECT_EQ(strip.right, kRect.right);
    EXPECT_EQ(strip.right - strip.left, look.bar.thickness);
    EXPECT_EQ(strip.top, kRect.top + look.letterInsets[0]);
    list->Invalidate(nullptr);
    Pump();
    ASSERT_GT(preview->GetIndex()->GetShownCount(), 8);   // a tall strip: the letters and fillers
    EXPECT_EQ(ScreenAt(strip.left + 1, strip.top + 5), Near(look.stripColour));

    // The finger on the letter C: the list jumps to item 10 and the bubble shows over the list.
    auto* letters = static_cast<LetterIndex*>(preview->GetIndex());
    int c = -1;
    for (int k = 0; k < letters->GetShownCount(); ++k)
        if (letters->GetShown(k).letter == u'C') c = k;
    ASSERT_GE(c, 0);
    const RECT cell = letters->GetEntryRect(c, strip);
    const int x = strip.left + 4;
    InputEvent press = Event(INPUT_PRESS, x, cell.top + 1);
    EXPECT_EQ(preview->OnInput(&press), GESTURE_RAW);
    EXPECT_EQ(preview->GetHotEntry(), c);
    EXPECT_EQ(letters->GetBubbleLetter(), u'C');
    EXPECT_EQ(list->GetFirstVisibleRow(), 10);
    Pump();
    const RECT bubble = preview->GetBubble();
    EXPECT_EQ(bubble.right - bubble.left, 50);
    EXPECT_EQ((bubble.left + bubble.right) / 2, 120);
    EXPECT_EQ((bubble.top + bubble.bottom) / 2, 140);
    EXPECT_EQ(ScreenAt(bubble.left + 1, bubble.top + 1), Near(look.bubbleColour));
    EXPECT_EQ(ScreenAt(strip.left + 1, cell.top + 1), Near(look.hotColour));

    // Above the strip to the top, below it to the end; a filler moves nothing.
    InputEvent move = Event(INPUT_MOVE | INPUT_UP, x, cell.top);
    move.currentY = strip.top - 5;
    preview->OnInput(&move);
    EXPECT_EQ(list->GetScroller().GetPosition().y, 0);
    move.currentY = strip.bottom + 5;
    preview->OnInput(&move);
    EXPECT_EQ(list->GetScroller().GetPosition().y, list->GetScroller().GetRangeEnd().y);
    int filler = -1;
    for (int k = 0; k < letters->GetShownCount(); ++k)
        if (letters->GetShown(k).firstItem == LetterIndex::kFiller) filler = k;
    ASSERT_GE(filler, 0);
    const LONG before = list->GetScroller().GetPosition().y;
    move.currentY = letters->GetEntryRect(filler, strip).top + 1;
    preview->OnInput(&move);
    EXPECT_EQ(list->GetScroller().GetPosition().y, before);
    EXPECT_EQ(letters->GetBubbleColour(), look.absentText);

    // Letting go: no hot entry, the bubble goes.
    InputEvent release = Event(INPUT_RELEASE, x, cell.top);
    preview->OnInput(&release);
    EXPECT_EQ(preview->GetHotEntry(), -1);
    EXPECT_TRUE(IsRectEmpty(&preview->GetBubble()));
    Pump();
    EXPECT_NE(ScreenAt(bubble.left + 1, bubble.top + 1), Near(look.bubbleColour));

    // The same through the host: a touch on E, a slide to G, the release.
    auto cellOf = [&](char16_t letter) {
        for (int k = 0; k < letters->GetShownCount(); ++k)
            if (letters->GetShown(k).letter == letter) return letters->GetEntryRect(k, strip);
        return RECT{0, 0, 0, 0};
    };
    const RECT e = cellOf(u'E'), g = cellOf(u'G');
    ASSERT_FALSE(IsRectEmpty(&e));
    platform::InjectPointer(platform::PointerAction::Down, x, e.top + 1);
    PostMessageW(window, WM_NULL, 0, 0);
    platform::InjectPointer(platform::PointerAction::Move, x, g.top + 1);
    PostMessageW(window, WM_NULL, 0, 0);
    platform::InjectPointer(platform::PointerAction::Up, x, g.top + 1);
    Pump();
    EXPECT_EQ(list->GetFirstVisibleRow(), 30);   // G's first item
    EXPECT_EQ(preview->GetHotEntry(), -1);

    // A new source of another kind makes a date index; without a source nothing is indexed.
    source.kind = ListIndexSource::kDates;
    source.AddDate(2023, 1, 1, 0, 0);
    list->SetPreviewSource(&source);
    EXPECT_NE(dynamic_cast<DatePreview*>(preview->GetIndex()), nullptr);
    EXPECT_EQ(preview->GetStrip().top, kRect.top + look.dateInsets[0]);
}
