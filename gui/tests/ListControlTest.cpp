// The list's model and geometry: columns, metrics from a template, the
// scroll range, visible rows, item rectangles, selection and the owner's
// notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gui/LayoutNode.h"
#include "gui/ListControl.h"
#include "gui/testing/HostTestDevice.h"
#include "gui/testing/ListTemplateNode.h"
#include "imaging/ImageSurface.h"
#include "base/SystemInfo.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/testing/ClockPusher.h"

namespace {

// An owner that records notifications and answers checked states.
class ListOwner : public Element {
public:
    ListOwner() : Element(nullptr, 0, nullptr) {}
    LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag) override {
        if (code != 6) return Element::OnNotify(code, argument, flag);
        const int notifyCode = reinterpret_cast<ListNotification*>(argument)->code;
        codes.push_back(notifyCode);
        if (notifyCode == LIST_SEARCH || notifyCode == LIST_SEARCHED) {
            auto* n = reinterpret_cast<ListSearchNotification*>(argument);
            searches.push_back(n->text ? std::u16string(n->text) : u"(none)");
            if (notifyCode == LIST_SEARCH && searchCount >= 0) {
                n->count = searchCount;
                return 1;
            }
            return 0;
        }
        items.push_back(reinterpret_cast<ListNotification*>(argument)->item);
        if (notifyCode == LIST_SELECTING) return veto;
        if (notifyCode == LIST_GET_DISPLAY_INFO) {
            auto* info = reinterpret_cast<ListDisplayInfo*>(argument);
            info->state = info->item % 2 ? LIST_STATE_CHECKED : 0;
            if ((info->mask & 1) && info->text) {
                const std::u16string& text = info->subItem == 0 ? rowText : otherText;
                const size_t n = std::min(text.size(), static_cast<size_t>(info->textMax - 1));
                std::memcpy(info->text, text.data(), n * sizeof(char16_t));
                info->text[n] = 0;
            }
            if (textColour != kKeepColour) info->colour = textColour;
            if (picture && info->subItem == 0) {
                info->picture = picture;
                info->mask |= LIST_MASK_PICTURE;
            }
            return 1;
        }
        if (notifyCode == LIST_SET_DISPLAY_INFO) {
            auto* info = reinterpret_cast<ListDisplayInfo*>(argument);
            setChecks.push_back({info->item, info->state});
            return 1;
        }
        return 0;
    }
    std::vector<int> codes;
    std::vector<int> items;
    std::vector<std::u16string> searches;
    std::vector<std::pair<int, UINT>> setChecks;
    int searchCount = -1;   // the count answered to searches, -1 none
    LRESULT veto = 0;
    static constexpr COLORREF kKeepColour = 0xFFFFFFFFu;
    std::u16string rowText = u"Row";       // column 0 of every item
    std::u16string otherText = u"Row";     // the other columns
    COLORREF textColour = kKeepColour;     // the record's colour, kept as the list set it
    ImageSurface* picture = nullptr;       // given for column 0 when set
};

class ListControlTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        MakeHost();
        AttachPage();
        list = static_cast<ListControl*>(body->AddChild(new ListControl(&owner, &kRect, 9, nullptr), 1));
        list->SetStyleNode(&tmpl.node);
    }
    static constexpr RECT kRect{0, 40, 240, 240};   // 200 high: five rows of 40
    ListOwner owner;
    ListTemplateNode tmpl;
    ListControl* list = nullptr;
};

TEST_F(ListControlTest, ColumnsBeyondTheTableAreRefusedAndInsertionsKeepTheCount) {
    ListColumnDesc c{};
    c.mask = 2 | 4;
    c.width = 3;
    c.text = u"Name";
    EXPECT_EQ(list->InsertColumn(0, &c), 0);
    c.text = u"Size";
    c.width = -1;
    EXPECT_EQ(list->InsertColumn(1, &c), 1);
    EXPECT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(std::u16string(list->GetColumn(1).text), u"Size");
    // Inserting below the count shifts, the last column falls out: the count stays.
    c.text = u"First";
    EXPECT_EQ(list->InsertColumn(0, &c), 0);
    EXPECT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(std::u16string(list->GetColumn(1).text), u"Name");
    for (int i = 2; i < 5; ++i) EXPECT_EQ(list->InsertColumn(i, &c), i);   // appended at the count
    EXPECT_EQ(list->GetColumnCount(), 5);
    EXPECT_EQ(list->InsertColumn(5, &c), -1);   // the table holds five
    EXPECT_EQ(list->InsertColumn(4, &c), 4);    // a full table still shifts within itself
    EXPECT_EQ(list->GetColumnCount(), 5);
    EXPECT_EQ(list->InsertColumn(40, &c), -1);
    EXPECT_EQ(list->InsertColumn(-1, &c), -1);
    EXPECT_FALSE(list->SetColumn(5, &c));
    // Requests -1, 3, -1, -1, -1: the fixed one shows 5 pixels, the four
    // others share (240 - 5) / 4 = 58 each.
    EXPECT_EQ(list->ComputeColumnWidths(), 5 + 4 * 58);
    EXPECT_EQ(list->GetColumn(1).currentWidth, 5);
    // A share below ten pixels becomes twenty.
    c.mask = 2;
    c.width = 230;
    list->SetColumn(0, &c);
    list->ComputeColumnWidths();
    EXPECT_EQ(list->GetColumn(2).currentWidth, 20);
}

TEST_F(ListControlTest, GeometryOfRowsRangeAndVisibleItems) {
    list->SetItemCount(20, -1, 0);
    EXPECT_EQ(list->GetItemSize().cx, 240);
    EXPECT_EQ(list->GetItemSize().cy, 40);
    EXPECT_EQ(list->GetRowsPerPage(), 5);
    EXPECT_EQ(list->GetRowCount(), 20);
    // Rows that exactly fill the view from row 15 still scroll one row further.
    EXPECT_EQ(list->GetScrollRange().y, 16 * 40);
    EXPECT_EQ(list->GetFirstVisibleRow(), 0);
    EXPECT_EQ(list->GetLastVisibleRow(), 4);

    RECT r;
    ASSERT_TRUE(list->GetItemRect(3, &r, ListControl::kWhole));
    EXPECT_EQ(r.top, 40 + 3 * 40);
    ASSERT_TRUE(list->GetItemRect(3, &r, ListControl::kPicture));
    EXPECT_EQ(r.left, 4);
    EXPECT_EQ(r.bottom - r.top, 32);
    EXPECT_FALSE(list->GetItemRect(7, &r, 0));   // not in the visible rows

    list->ScrollToRow(6, 0, 0);
    EXPECT_EQ(list->GetScroller().GetPosition().y, 6 * 40);
    EXPECT_EQ(list->GetFirstVisibleRow(), 6);
    EXPECT_EQ(list->GetLastVisibleRow(), 10);
    ASSERT_TRUE(list->GetItemRect(7, &r, 0));
    EXPECT_EQ(r.top, 40 + 40);
    ASSERT_TRUE(list->GetItemRect(7, &r, ListControl::kContentCoordinates));
    EXPECT_EQ(r.top, 40 + 7 * 40);
    EXPECT_EQ(list->ItemFromPoint(POINT{100, 130}, 0), 8);
    // Half a row scrolled: six rows touch the view.
    list->GetScroller().SetPosition(POINT{0, 6 * 40 + 20}, 0);
    EXPECT_EQ(list->GetFirstVisibleRow(), 6);
    EXPECT_EQ(list->GetLastVisibleRow(), 11);
    // The last page is clamped.
    list->ScrollToRow(19, 0, 0);
    EXPECT_EQ(list->GetScroller().GetPosition().y, 15 * 40);
}

TEST_F(ListControlTest, SelectionAndItemCounts) {
    EXPECT_FALSE(list->SelectRange(0, -1, 0));   // an empty list selects nothing
    list->SetItemCount(0, -1, 1);
    EXPECT_EQ(list->GetItemsPerRow(), 1);
    EXPECT_EQ(list->GetSelectionFirst(), -1);
    list->SetItemCount(20, 20, 0);   // a selection at the count selects item 0
    EXPECT_EQ(list->GetSelectionFirst(), 0);
    EXPECT_TRUE(list->SelectRange(12, 30, 1));
    EXPECT_EQ(list->GetSelectionLast(), 19);
    EXPECT_GE(list->GetScroller().GetPosition().y, 8 * 40);   // brought into view
    EXPECT_LE(list->GetFirstVisibleRow(), 12);
    EXPECT_GE(list->GetLastVisibleRow(), 12);
    EXPECT_FALSE(list->SelectRange(12, 19, 1));
    EXPECT_TRUE(list->SelectRange(-1, 0, 0));
    EXPECT_TRUE(list->EnsureVisible(-1, 0, 1));   // nothing selected: the top
    EXPECT_EQ(list->GetScroller().GetPosition().y, 0);
}

TEST_F(ListControlTest, CheckedStatesAndScrollMotionGoToTheOwner) {
    list->SetItemCount(10, -1, 0);
    EXPECT_EQ(list->GetDisplayInfo(3), LIST_STATE_CHECKED);
    EXPECT_EQ(list->GetDisplayInfo(4), 0u);
    list->SetItemChecked(2, 1);
    ASSERT_EQ(owner.setChecks.size(), 1u);
    EXPECT_EQ(owner.setChecks[0], std::make_pair(2, LIST_STATE_CHECKED));
    owner.codes.clear();
    DWORD code = INPUT_PRESS;
    POINT press{100, 100};
    list->GetScroller().HandlePointer(&code, press, &press);
    code = INPUT_DRAG_START | INPUT_UP;
    list->GetScroller().HandlePointer(&code, press, &press);
    list->GetScroller().Stop();
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_SCROLLING, LIST_SCROLLING}));
}

// Events as the gesture recogniser reports them, at a point of the view.
static DWORD Event(ListControl* list, DWORD code, int x, int y) {
    InputEvent e{};
    e.x = e.currentX = x;
    e.y = e.currentY = y;
    e.code = code;
    return list->OnInput(&e);
}
static int RowY(int item) { return 40 + item * 40 + 20; }   // unscrolled

TEST_F(ListControlTest, TapsSelectAndActivateHoldsAndDoubleTapsNotify) {
    list->SetItemCount(20, -1, 0);
    EXPECT_EQ(Event(list, INPUT_PRESS, 100, RowY(2)) & 8u, 8u);   // holds are asked for
    owner.codes.clear();
    Event(list, INPUT_CLICK, 100, RowY(2));
    EXPECT_EQ(list->GetSelectionFirst(), 2);
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_SELECTING, LIST_SELECTED, LIST_ACTIVATE}));

    // A tap on one of several selected items selects it alone and activates nothing.
    list->SelectRange(1, 3, 0);
    owner.codes.clear();
    Event(list, INPUT_PRESS, 100, RowY(3));
    Event(list, INPUT_CLICK, 100, RowY(3));
    EXPECT_EQ(list->GetSelectionFirst(), 3);
    EXPECT_EQ(list->GetSelectionLast(), 3);
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_SELECTING, LIST_SELECTED}));
    owner.codes.clear();
    Event(list, INPUT_PRESS, 100, RowY(3));
    Event(list, INPUT_CLICK, 100, RowY(3));
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_SELECTING, LIST_SELECTED, LIST_ACTIVATE}));

    // The owner may veto the move.
    owner.veto = 1;
    owner.codes.clear();
    Event(list, INPUT_PRESS, 100, RowY(4));
    Event(list, INPUT_CLICK, 100, RowY(4));
    EXPECT_EQ(list->GetSelectionFirst(), 3);
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_SELECTING}));
    owner.veto = 0;

    owner.codes.clear();
    owner.items.clear();
    Event(list, INPUT_PRESS, 100, RowY(4));
    Event(list, INPUT_LONG_PRESS, 100, RowY(4));
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_HOLD}));
    EXPECT_EQ(owner.items, (std::vector<int>{4}));
    EXPECT_EQ(list->GetPointerMode(), 2u);

    owner.codes.clear();
    EXPECT_EQ(list->OnMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(100, RowY(4))), 1);
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_SELECTING, LIST_SELECTED, LIST_DOUBLE_TAP}));
    owner.codes.clear();
    EXPECT_EQ(list->OnMessage(WM_KEYDOWN, VK_RETURN, 0), 1);
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_ENTER}));
}

TEST_F(ListControlTest, TapsOnEmptySpaceTakeTheSelectionAway) {
    list->SetItemCount(3, -1, 0);   // rows 3 and 4 of the view are empty
    list->SelectRange(1, -1, 0);
    owner.codes.clear();
    owner.items.clear();
    Event(list, INPUT_PRESS, 100, RowY(4));
    Event(list, INPUT_CLICK, 100, RowY(4));
    EXPECT_EQ(list->GetSelectionFirst(), -1);
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_SELECTING, LIST_SELECTED, LIST_ACTIVATE}));
    EXPECT_EQ(owner.items, (std::vector<int>{-1, -1, -1}));
    // A second tap there: nothing selected, nothing to change.
    owner.codes.clear();
    Event(list, INPUT_PRESS, 100, RowY(4));
    Event(list, INPUT_CLICK, 100, RowY(4));
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_ACTIVATE}));
    // A double tap on empty space: the selection goes, the owner hears of the double tap.
    list->SelectRange(2, -1, 0);
    owner.codes.clear();
    EXPECT_EQ(list->OnMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(100, RowY(3))), 1);
    EXPECT_EQ(list->GetSelectionFirst(), -1);
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_SELECTING, LIST_SELECTED, LIST_DOUBLE_TAP}));
}

TEST_F(ListControlTest, ADragSelectionFollowsThePointerAndScrollsAtTheEdge) {
    list->SetItemCount(20, -1, 0);
    // Several may be selected, and drags select.
    list->ModifyViewFlags(ListControl::kSingleSelection, 0x1000000, 0);
    Event(list, INPUT_PRESS, 100, RowY(1));
    owner.codes.clear();
    Event(list, INPUT_DRAG_START | INPUT_DOWN, 100, RowY(1) + 5);
    EXPECT_EQ(list->GetPointerMode(), 8u);
    EXPECT_EQ(list->GetSelectionFirst(), 1);   // the pressed item is selected first
    Event(list, INPUT_MOVE | INPUT_DOWN, 100, RowY(3));
    EXPECT_EQ(list->GetSelectionFirst(), 1);
    EXPECT_EQ(list->GetSelectionLast(), 3);
    // Above the pressed item the range runs from there to the far end.
    Event(list, INPUT_MOVE | INPUT_UP, 100, RowY(0));
    EXPECT_EQ(list->GetSelectionFirst(), 0);
    EXPECT_EQ(list->GetSelectionLast(), 3);
    EXPECT_NE(std::count(owner.codes.begin(), owner.codes.end(), LIST_DRAG_SELECTED), 0);
    // Below the view the list scrolls and the selection grows with it.
    Event(list, INPUT_MOVE | INPUT_DOWN, 100, kRect.bottom + 30);
    EXPECT_GT(list->GetFirstVisibleRow(), 0);
    EXPECT_EQ(list->GetSelectionFirst(), 0);
    EXPECT_GT(list->GetSelectionLast(), 4);
    Event(list, INPUT_RELEASE | INPUT_DOWN, 100, kRect.bottom + 30);
}

TEST_F(ListControlTest, APreviewEntryJumpsToItsFirstItemAboveTheSigned16BitRange) {
    list->SetItemCount(60000, -1, 0);
    for (WORD first : {WORD{35000}, WORD{12}, WORD{65534}}) {
        list->OnIndicatorCommand(2, &first);
        EXPECT_EQ(list->GetFirstVisibleRow(), std::min<int>(first, 60000 - list->GetRowsPerPage())) << first;
    }
    const int before = list->GetFirstVisibleRow();
    const WORD none = 0xFFFF;   // a filler letter or an empty date step
    list->OnIndicatorCommand(2, &none);
    EXPECT_EQ(list->GetFirstVisibleRow(), before);
}

TEST_F(ListControlTest, ArrowKeysMoveTheSelectionFasterWhileHeld) {
    list->SetItemCount(200, 0, 0);
    int before = list->GetSelectionFirst();
    std::vector<int> steps;
    for (int i = 0; i < 13; ++i) {
        list->OnMessage(WM_KEYDOWN, VK_DOWN, 1);
        steps.push_back(list->GetSelectionFirst() - before);
        before = list->GetSelectionFirst();
    }
    // Ten single rows, then one, two, three.
    EXPECT_EQ(steps, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3}));
    EXPECT_EQ(list->GetSelectionFirst(), 16);
    // The selected row stays half a page from the top.
    EXPECT_EQ(list->GetFirstVisibleRow(), 16 - list->GetRowsPerPage() / 2);
    list->OnMessage(WM_KEYUP, VK_DOWN, 0);
    list->OnMessage(WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(list->GetSelectionFirst(), 15);

    // Left on the first item tells the owner once per key-press series.
    list->SelectRange(0, -1, 1);
    list->OnMessage(WM_KEYUP, VK_UP, 0);
    owner.codes.clear();
    for (int i = 0; i < 3; ++i) list->OnMessage(WM_KEYDOWN, VK_LEFT, 1);
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_LEFT_EDGE}));
    list->OnMessage(WM_KEYUP, VK_LEFT, 0);
    list->OnMessage(WM_KEYDOWN, VK_LEFT, 1);
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_LEFT_EDGE, LIST_LEFT_EDGE}));
}

TEST_F(ListControlTest, CheckboxTapsToggleAndATapOnAMovingListOnlyStopsIt) {
    list->SetItemCount(20, -1, 0);
    list->ModifyViewFlags(0, ListControl::kCheckboxes, 0);
    Event(list, INPUT_PRESS, 100, RowY(3));
    Event(list, INPUT_CLICK, 100, RowY(3));
    ASSERT_EQ(owner.setChecks.size(), 1u);
    EXPECT_EQ(owner.setChecks[0], std::make_pair(3, 0u));   // the owner had it checked
    // A motion in progress: the tap stops it and selects nothing.
    DWORD code = INPUT_PRESS;
    POINT press{100, 100};
    list->GetScroller().HandlePointer(&code, press, &press);
    code = INPUT_DRAG_START | INPUT_UP;
    list->GetScroller().HandlePointer(&code, press, &press);
    ASSERT_NE(list->GetScroller().GetMotionState(), 0u);
    owner.codes.clear();
    Event(list, INPUT_CLICK, 100, RowY(1));
    EXPECT_EQ(list->GetScroller().GetMotionState(), 0u);
    EXPECT_EQ(list->GetSelectionFirst(), 3);
    EXPECT_EQ(owner.codes, (std::vector<int>{LIST_SCROLLING}));   // only the motion's end
}

TEST_F(ListControlTest, IncrementalSearchAsksTheOwnerAndStaysBelowFortyEightCharacters) {
    list->SetItemCount(20, -1, 0);
    owner.searchCount = 4;   // the owner keeps four matches
    list->OnMessage(WM_CHAR, 'a', 1);
    list->OnMessage(WM_CHAR, 'B', 1);
    EXPECT_EQ(std::u16string(list->GetSearchText()), u"aB");
    EXPECT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(owner.searches, (std::vector<std::u16string>{u"a", u"a", u"aB", u"aB"}));
    list->OnMessage(WM_CHAR, 'c', 5);   // a repeated key is no search input
    EXPECT_EQ(std::u16string(list->GetSearchText()), u"aB");
    list->OnMessage(WM_CHAR, 8, 1);
    list->OnMessage(WM_CHAR, 8, 1);
    EXPECT_EQ(std::u16string(list->GetSearchText()), u"");
    EXPECT_EQ(owner.searches.back(), u"(none)");

    owner.searchCount = -1;
    for (int i = 0; i < 60; ++i) list->OnMessage(WM_CHAR, 'x', 1);
    EXPECT_EQ(std::u16string(list->GetSearchText()).size(), 47u);
    // With search off and no text, characters do nothing.
    list->SetSearchText(nullptr, 0);
    list->ModifyViewFlags(0, ListControl::kNoSearch, 0);
    owner.searches.clear();
    list->OnMessage(WM_CHAR, 'q', 1);
    EXPECT_TRUE(owner.searches.empty());
}

namespace {

// A list that records every position its scroller reports.
class RecordingList : public ListControl {
public:
    using ListControl::ListControl;
    BOOL OnScrollerPosition(POINT point, int phase) override {
        positions.push_back(point.y);
        return ListControl::OnScrollerPosition(point, phase);
    }
    std::vector<LONG> positions;
};

}  // namespace

// A drag injected as the presenters deliver pen input follows the finger;
// a fling and a bounce, driven through the list's input on the manual clock,
// run their frames in the host's loop (a pusher moves the clock).
TEST_F(ListControlTest, DragsFollowTheFingerFlingsSlowDownAndBounceAtTheEnds) {
    using platform::PointerAction;
    body->DeleteChildren();
    auto* rec = static_cast<RecordingList*>(body->AddChild(new RecordingList(&owner, &kRect, 10, nullptr), 1));
    rec->ModifyStyle(ELEMENT_POINTER_TRANSPARENT, 0, 0);   // takes the pen, as its layout node would have it
    rec->SetStyleNode(&tmpl.node);
    rec->SetItemCount(40, -1, 0);   // 1600 pixels of rows in a 200-pixel view
    ViewScroller& scroller = rec->GetScroller();

    // A slow drag, held still before the release: the list moved with the finger from where the
    // drag began (the first move, at 180) and stays there.
    platform::InjectPointer(PointerAction::Down, 100, 200);
    for (int y : {180, 160, 140, 120, 100}) {
        platform::AdvanceClock(60);
        platform::InjectPointer(PointerAction::Move, 100, y);
        PostMessageW(window, WM_NULL, 0, 0);   // keeps the moves apart in the queue
    }
    platform::AdvanceClock(400);
    platform::InjectPointer(PointerAction::Up, 100, 100);
    {
        platform::testing::ClockPusher pusher;
        Pump();
    }
    EXPECT_EQ(scroller.GetPosition().y, 180 - 100);
    EXPECT_EQ(scroller.GetMotionState(), 0u);

    // The finger's path with the clock moving between its points; the release runs the frames.
    auto drag = [&](std::initializer_list<int> ys, DWORD direction) {
        rec->positions.clear();
        auto it = ys.begin();
        Event(rec, INPUT_PRESS, 100, *it);
        DWORD code = INPUT_DRAG_START | direction;
        int y = *it;
        for (++it; it != ys.end(); ++it) {
            platform::AdvanceClock(10);
            y = *it;
            Event(rec, code, 100, y);
            code = INPUT_MOVE | direction;
        }
        platform::testing::ClockPusher pusher;
        Event(rec, INPUT_RELEASE | direction, 100, y);
    };

    // A fling: the list goes on after the release, each frame a shorter step, and comes to rest.
    const LONG start = scroller.GetPosition().y;
    drag({200, 170, 140, 110, 80}, INPUT_UP);
    const LONG released = start + 90;   // followed from the drag start at 170
    EXPECT_GT(scroller.GetPosition().y, released + 40);
    EXPECT_EQ(scroller.GetMotionState(), 0u);
    std::vector<LONG> steps;
    // The inertial steps (a fling that reaches the end springs back from there).
    for (size_t i = 1; i < rec->positions.size(); ++i) {
        if (rec->positions[i - 1] < released) continue;
        const LONG step = rec->positions[i] - rec->positions[i - 1];
        if (step <= 0) break;
        steps.push_back(step);
    }
    ASSERT_GE(steps.size(), 3u);
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_LE(steps[i], steps[i - 1]) << i;

    // A fling towards the top from near it passes the end and springs back to it.
    rec->ScrollToRow(1, 1, 0);
    drag({60, 100, 140, 180, 220}, INPUT_DOWN);
    ASSERT_FALSE(rec->positions.empty());
    EXPECT_LT(*std::min_element(rec->positions.begin(), rec->positions.end()), 0);
    EXPECT_EQ(scroller.GetPosition().y, 0);
    EXPECT_EQ(scroller.GetMotionState(), 0u);
}

// A yellow page with a list template in a skin of its own: white rows, a grey
// alternate row, blue (focused) and green (unfocused) selections, black
// text, and a checkbox mark yellow when clear and red when checked.
class ListDrawTest : public HostTestDevice {
protected:
    static constexpr COLORREF kWhite = 0xFFFFFF, kGrey = 0x808080, kBlue = 0xFF0000, kGreen = 0x00FF00;
    static constexpr COLORREF kYellow = 0x00FFFF, kRed = 0x0000FF;
    void SetUp() override {
        HostTestDevice::SetUp();
        WriteSkin("Lists.zpk", Layout());
        listSkin = new Skin;
        ASSERT_TRUE(listSkin->Load(u"Lists", &factory));
        MakeHost();
        LayoutNode* node = FindSkinLayout(listSkin, "Page");
        ASSERT_NE(node, nullptr);
        page = new Element(nullptr, 0, node);
        ASSERT_TRUE(page->AttachToHost(host, nullptr, node, nullptr, 1));
        page->SetRect(nullptr);
        rows = page->FindTemplateNode("rows");
        ASSERT_NE(rows, nullptr);
        const RECT rect{0, 40, 240, 240};
        list = static_cast<ListControl*>(page->AddChild(new ListControl(&owner, &rect, 9, nullptr), 1));
    }
    void TearDown() override {
        DestroyHost();
        delete listSkin;
        listSkin = nullptr;
        HostTestDevice::TearDown();
    }
    skinc::LayoutWriter Layout() {
        skinc::LayoutWriter l;
        auto fill = [&](COLORREF c) { return static_cast<int16_t>(l.AddFill(l.AddBrush(0xFF000000u | c))); };
        const int16_t white = fill(kWhite), grey = fill(kGrey), blue = fill(kBlue), green = fill(kGreen);
        const int16_t yellow = fill(kYellow), red = fill(kRed);
        const uint16_t face = l.AddWideText(u"DejaVu Sans");
        const int16_t text = static_cast<int16_t>(
            l.AddTextStyle(l.AddFont(14, face, 0), 0x000000, skinc::kNoColour, DT_SINGLELINE | DT_VCENTER));
        skinc::NodeSpec pageSpec;
        pageSpec.type = 2078;
        pageSpec.name = "Page";
        pageSpec.style = ELEMENT_VISIBLE;
        pageSpec.content = static_cast<int16_t>(yellow);   // the page around the list
        const int pageNode = l.AddNode(0, pageSpec);
        // mode 1 "rows": stripes (an alternate background); mode 3 "details": a white header, no stripes.
        auto payloadOf = [&](uint32_t mode) {
            std::vector<uint8_t> payload;
            auto put16 = [&](int16_t v) {
                payload.push_back(static_cast<uint8_t>(v));
                payload.push_back(static_cast<uint8_t>(v >> 8));
            };
            auto put32 = [&](uint32_t v) {
                for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(v >> (8 * i)));
            };
            for (int16_t v : {0, 0, 0, 40, 4, 4, 32, 32, 40, 0, 0, 40}) put16(v);
            put32(20);   // header height
            put32(0);
            put32(0);
            put32(mode);
            const int16_t header = mode == 3 ? white : int16_t(0), alternate = mode == 3 ? int16_t(0) : grey;
            for (int16_t v : {white, header, int16_t(0), blue, green, alternate, text, text, text, text, int16_t(0),
                              int16_t(0), int16_t(0)})
                put16(v);
            return payload;
        };
        skinc::NodeSpec rowsSpec;
        rowsSpec.type = 6;
        rowsSpec.name = "rows";
        rowsSpec.payload = payloadOf(1);
        const int rowsNode = l.AddNode(pageNode, rowsSpec);
        rowsSpec.name = "details";
        rowsSpec.payload = payloadOf(3);
        l.AddNode(pageNode, rowsSpec);
        skinc::AnchoredRect box;
        box.x = 200;
        box.y = 12;
        box.width = 16;
        box.height = 16;
        skinc::NodeSpec check;
        check.type = 2070;
        check.name = "checkbox";
        check.geometry = static_cast<int16_t>(l.AddAnchoredRect(box));
        check.content = yellow;
        check.payload = {0, 0, 0, 0, static_cast<uint8_t>(red), static_cast<uint8_t>(red >> 8)};   // offset 48
        l.AddNode(rowsNode, check);
        return l;
    }
    void Paint() {
        list->Invalidate(nullptr);
        Pump();
    }
    static COLORREF Near(COLORREF c) { return c & 0xF8FCF8; }
    // Pixels of the screen in rect of the colour, and the box around them (empty when none).
    static int CountOf(COLORREF colour, const RECT& rect, RECT* box = nullptr) {
        int n = 0;
        RECT found{rect.right, rect.bottom, rect.left, rect.top};
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                if (ScreenAt(x, y) == (colour & 0xF8FCF8)) {
                    ++n;
                    found = RECT{std::min<LONG>(found.left, x), std::min<LONG>(found.top, y),
                                 std::max<LONG>(found.right, x + 1), std::max<LONG>(found.bottom, y + 1)};
                }
        if (box) *box = n ? found : RECT{0, 0, 0, 0};
        return n;
    }

    static bool IsDark(int x, int y) {
        const COLORREF c = ScreenAt(x, y);
        return GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 100;
    }

    Skin* listSkin = nullptr;
    LayoutNode* rows = nullptr;
    ListOwner owner;
    ListControl* list = nullptr;
};

TEST_F(ListDrawTest, WithoutATemplateTheListIsWhite) {
    list->SetItemCount(5, -1, 0);
    Paint();
    EXPECT_EQ(ScreenAt(120, 60), Near(kWhite));
    EXPECT_EQ(ScreenAt(120, 239), Near(kWhite));
    EXPECT_EQ(ScreenAt(120, 241), Near(kYellow));   // the page below
    EXPECT_EQ(DarkPixels(RECT{0, 40, 240, 240}), 0);
}

TEST_F(ListDrawTest, RowsSelectionStripesTextAndCheckboxesPaintFromTheSkin) {
    list->SetStyleNode(rows);
    list->SetItemCount(20, 2, 0);
    EXPECT_TRUE(list->GetViewFlags() & ListControl::kStripes);   // the template has an alternate background
    list->ModifyViewFlags(0, ListControl::kCheckboxes, 0);
    Paint();
    const int x = 150;   // right of the texts, left of the marks
    EXPECT_EQ(ScreenAt(x, 40 + 5), Near(kWhite));       // row 0
    EXPECT_EQ(ScreenAt(x, 40 + 40 + 5), Near(kGrey));   // row 1, striped
    EXPECT_EQ(ScreenAt(x, 40 + 80 + 5), Near(kGreen));  // row 2 selected, the list without focus
    EXPECT_GT(DarkPixels(RECT{40, 40, 120, 80}), 10);   // "Row" in row 0
    EXPECT_EQ(ScreenAt(208, 40 + 20), Near(kYellow));   // item 0 unchecked
    EXPECT_EQ(ScreenAt(208, 80 + 20), Near(kRed));      // item 1 checked

    list->ModifyStyle(0, ELEMENT_FOCUSED, 0);
    Paint();
    EXPECT_EQ(ScreenAt(x, 40 + 80 + 5), Near(kBlue));
    // After a scroll by one row the rows moved up.
    list->ScrollToRow(1, 1, 0);
    Pump();
    EXPECT_EQ(ScreenAt(x, 40 + 5), Near(kGrey));
    EXPECT_EQ(ScreenAt(x, 40 + 40 + 5), Near(kBlue));
}

// Scroller frames move the back buffer's pixels and draw only the strip that
// scrolled in (and the bar over it): after a few frames the screen shows what
// a full repaint draws.
TEST_F(ListDrawTest, ScrolledFramesShowWhatAFullRepaintShows) {
    list->SetStyleNode(rows);
    list->SetItemCount(60, 2, 0);
    list->ModifyViewFlags(0, ListControl::kCheckboxes, 0);
    Paint();
    ViewScroller& scroller = list->GetScroller();
    for (int y : {7, 19, 40, 33, 80, 121}) ASSERT_TRUE(scroller.SetPosition(POINT{0, y}, KineticScroller::kChangeMove));
    // The list spans the screen's width: its rows stayed in place as a ring.
    Canvas& canvas = list->GetHost()->GetCanvas();
    EXPECT_TRUE(canvas.HasRing());
    std::vector<COLORREF> framed;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x) framed.push_back(ScreenAt(x, y));
    auto differingFromFrames = [&] {
        int n = 0;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 240; ++x) n += framed[static_cast<size_t>(y) * 240 + x] != ScreenAt(x, y);
        return n;
    };
    // Asked for its pixels, the canvas puts the rows back in order: they are what the screen shows.
    {
        const BitmapDescriptor* b = canvas.GetBuffer();
        EXPECT_FALSE(canvas.HasRing());
        int wrong = 0;
        for (int y = 40; y < 240; ++y)
            for (int x = 0; x < 240; ++x) {
                const WORD p = reinterpret_cast<const WORD*>(b->pixels + b->topRowOffset + static_cast<ptrdiff_t>(y) * b->stride)[x];
                const COLORREF c = RGB((p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3);
                wrong += c != ScreenAt(x, y);
            }
        EXPECT_EQ(wrong, 0);
    }
    for (int y : {150, 139}) ASSERT_TRUE(scroller.SetPosition(POINT{0, y}, KineticScroller::kChangeMove));
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x) framed[static_cast<size_t>(y) * 240 + x] = ScreenAt(x, y);
    EXPECT_TRUE(canvas.HasRing());
    // A small repaint first puts the rows back in order: the screen stays as the frames left it.
    const RECT band{0, 150, 240, 160};
    list->Invalidate(&band);
    Pump();
    EXPECT_FALSE(canvas.HasRing());
    EXPECT_EQ(differingFromFrames(), 0);
    list->Invalidate(nullptr);
    UpdateWindow(list->GetHost()->GetHandle());
    EXPECT_EQ(differingFromFrames(), 0);
    Paint();
    int differing = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x) differing += framed[static_cast<size_t>(y) * 240 + x] != ScreenAt(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_GT(DarkPixels(RECT{0, 40, 240, 240}), 50);   // rows with text were on screen
}

TEST_F(ListDrawTest, AnEmptyListWithASearchShowsTheNoMatchesBar) {
    list->SetStyleNode(rows);
    list->SetItemCount(3, -1, 0);
    owner.searchCount = 0;   // nothing matches
    list->OnMessage(WM_CHAR, 'z', 1);
    EXPECT_EQ(list->GetItemCount(), 0);
    Paint();
    EXPECT_EQ(ScreenAt(2, 40 + 2), Near(GetSysColor(COLOR_MENUTEXT)));
    EXPECT_EQ(ScreenAt(2, 40 + 60), Near(kWhite));   // below the one-row bar
}


TEST_F(ListDrawTest, BelowTheLastRowTheListBackgroundIsPainted) {
    list->SetStyleNode(rows);   // striped: each row paints its own background
    list->SetItemCount(2, -1, 0);
    Paint();
    EXPECT_EQ(ScreenAt(150, 40 + 5), Near(kWhite));
    EXPECT_EQ(ScreenAt(150, 40 + 40 + 5), Near(kGrey));
    for (int y : {40 + 80, 40 + 80 + 30, 239}) EXPECT_EQ(ScreenAt(150, y), Near(kWhite)) << y;   // not the page's yellow
    EXPECT_EQ(ScreenAt(150, 241), Near(kYellow));
}

TEST_F(ListDrawTest, TheOwnersColourAndPictureGoIntoTheCell) {
    ImageSurface square;
    ASSERT_TRUE(square.Create(16, 16, 24, nullptr, 0, nullptr, FALSE));
    BitmapDescriptor* b = square.GetBitmap();
    for (int y = 0; y < 16; ++y) {
        BYTE* row = b->pixels + b->topRowOffset + static_cast<ptrdiff_t>(y) * b->stride;
        for (int x = 0; x < 16; ++x) row[3 * x] = 255, row[3 * x + 1] = 0, row[3 * x + 2] = 0;   // blue
    }
    owner.textColour = kRed;
    owner.picture = &square;
    list->SetStyleNode(rows);
    list->SetItemCount(2, -1, 0);
    Paint();
    const RECT text{40, 40, 140, 80};
    EXPECT_GT(CountOf(kRed, text), 10);
    EXPECT_EQ(ScreenAt(4 + 16, 40 + 4 + 16), Near(kBlue));   // centred in the 32 x 32 picture part
    EXPECT_EQ(ScreenAt(4 + 2, 40 + 4 + 2), Near(kWhite));
    EXPECT_EQ(ScreenAt(4 + 16, 80 + 4 + 16), Near(kBlue));   // the striped row has it too

    // The entry's own colour is back for owners that keep it.
    owner.textColour = ListOwner::kKeepColour;
    owner.picture = nullptr;
    Paint();
    EXPECT_EQ(CountOf(kRed, text), 0);
    EXPECT_GT(DarkPixels(text), 10);
    EXPECT_EQ(ScreenAt(4 + 16, 40 + 4 + 16), Near(kWhite));
    square.Release(TRUE);
}

TEST_F(ListDrawTest, ALongTextEndsInDotsOnEverySystemVersion) {
    struct VersionGuard {
        ~VersionGuard() {
            platform::ResetOsVersion();
            ResetSystemInfoCaches();
        }
    } guard;
    list->SetStyleNode(rows);
    owner.rowText = std::u16string(40, u'W');
    list->SetItemCount(1, -1, 0);
    for (DWORD major : {5u, 4u}) {   // the system's ellipsis, and the list's own before version 5
        SCOPED_TRACE(major);
        platform::SetOsVersion(major, major == 5 ? 2 : 21, 1000);
        ResetSystemInfoCaches();
        ASSERT_EQ(IsWindowsMobile5OrLater(), major == 5 ? TRUE : FALSE);
        Paint();
        int right = -1;
        for (int x = 239; x >= 40 && right < 0; --x)
            for (int y = 40; y < 80; ++y)
                if (IsDark(x, y)) {
                    right = x;
                    break;
                }
        ASSERT_GT(right, 200);
        auto topIn = [](int from, int to) {
            for (int y = 40; y < 80; ++y)
                for (int x = from; x <= to; ++x)
                    if (IsDark(x, y)) return y;
            return 80;
        };
        // The last glyphs are dots on the base line, well below the top of the W's.
        EXPECT_GT(topIn(right - 6, right), topIn(40, 60) + 4);
    }
}

TEST_F(ListDrawTest, ASearchHighlightsItsPrefixInTheFirstColumn) {
    constexpr COLORREF kMagenta = 0xFF00FF;
    {   // the scheme's menu-text colour (index 7) magenta, the window colour (5) white
        const COLORREF scheme[8] = {0xC8C8C8, 0, 0x800000, 0x808080, 0xFFFFFF, 0xFFFFFF, 0, kMagenta};
        BYTE data[sizeof scheme];
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k) data[4 * i + k] = static_cast<BYTE>(scheme[i] >> (8 * k));
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\GWE", 0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"SysColor", 0, REG_BINARY, data, sizeof data), ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(GetSysColor(COLOR_MENUTEXT), kMagenta);
    }
    list->SetStyleNode(rows);
    list->SetItemCount(3, -1, 0);
    owner.searchCount = 3;   // every item still matches
    const RECT row0{40, 40, 240, 80};
    Paint();
    EXPECT_EQ(CountOf(kMagenta, row0), 0);

    list->OnMessage(WM_CHAR, 'R', 1);
    ASSERT_EQ(std::u16string(list->GetSearchText()), u"R");
    Paint();
    RECT one, two;
    ASSERT_GT(CountOf(kMagenta, row0, &one), 20);
    list->OnMessage(WM_CHAR, 'o', 1);
    Paint();
    ASSERT_GT(CountOf(kMagenta, row0, &two), 20);
    EXPECT_LE(std::abs(one.left - 40), 2);
    EXPECT_EQ(two.left, one.left);
    EXPECT_GT(two.right, one.right);
    EXPECT_LT(two.bottom - two.top, 40);   // one line high, not the row
    RECT rest{two.right + 1, 40, 240, 80};
    EXPECT_GT(DarkPixels(rest), 5);        // "w" after the highlight

    // Right-aligned, a text that fits puts its highlight where the text starts.
    ListColumnDesc right{};
    right.mask = 1;
    right.format = 1;
    ASSERT_TRUE(list->SetColumn(0, &right));
    Paint();
    RECT moved;
    ASSERT_GT(CountOf(kMagenta, row0, &moved), 20);
    EXPECT_GT(moved.left, 150);
    EXPECT_EQ(moved.right - moved.left, two.right - two.left);
}

TEST_F(ListDrawTest, ASortedHeaderDrawsItsArrowBesideItsText) {
    LayoutNode* details = page->FindTemplateNode("details");
    ASSERT_NE(details, nullptr);
    list->SetStyleNode(details);
    list->ModifyViewFlags(ListControl::kNoHeader, 0, 0);   // lists start without a header
    ListColumnDesc c{};
    c.mask = 1 | 2 | 4;
    c.width = 100;
    c.text = u"Name";
    ASSERT_TRUE(list->SetColumn(0, &c));
    c.format = 1;
    c.text = u"Size";
    ASSERT_EQ(list->InsertColumn(1, &c), 1);
    list->SetItemCount(3, -1, 0);
    const int b = GetSystemMetrics(SM_CXBORDER);
    // The header cells: column 0 from 1 to 100, column 1 from 101 to 200, each 2 pixels inside.
    const int edge = 200 - 2;
    const RECT gap{edge - 10 * b, 40, edge, 60};
    Paint();
    EXPECT_GT(DarkPixels(gap), 0);   // "Size" ends 2 x SM_CXBORDER inside the cell
    int nameEnd = 0;
    for (int x = 3; x < 100; ++x)
        for (int y = 40; y < 60; ++y)
            if (IsDark(x, y)) nameEnd = x;
    ASSERT_GT(nameEnd, 10);
    EXPECT_EQ(DarkPixels(RECT{nameEnd + 1, 40, 100, 60}), 0);

    // The width of the arrow's first and last line.
    auto lines = [](const RECT& r) {
        std::vector<int> widths;
        for (int y = r.top; y < r.bottom; ++y) {
            int n = 0;
            for (int x = r.left; x < r.right; ++x) n += IsDark(x, y);
            if (n) widths.push_back(n);
        }
        return widths;
    };
    list->SetSortDirection(1, -1);
    list->SetSortDirection(0, 1);
    Paint();
    std::vector<int> down = lines(gap);
    ASSERT_EQ(down.size(), static_cast<size_t>(4 * b + 1));
    EXPECT_EQ(down.front(), 8 * b + 1);   // widest first: pointing down
    EXPECT_EQ(down.back(), 1);
    // The right-aligned text moved left of the gap, which holds the arrow alone.
    EXPECT_GT(DarkPixels(RECT{103, 40, edge - 10 * b, 60}), 10);
    // Left-aligned: the arrow follows the text's end, pointing up.
    std::vector<int> up = lines(RECT{nameEnd + 1, 40, 100, 60});
    ASSERT_EQ(up.size(), static_cast<size_t>(4 * b + 1));
    EXPECT_EQ(up.front(), 1);
    EXPECT_EQ(up.back(), 8 * b + 1);
}

}  // namespace
