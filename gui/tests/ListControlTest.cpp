// The list's model and geometry: columns, metrics from a template, the
// scroll range, visible rows, item rectangles, selection and the owner's
// notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gui/LayoutNode.h"
#include "gui/ListControl.h"
#include "gui/testing/HostTestDevice.h"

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
};

// A list template node: rows of the view's width and 40 pixels, a picture
// of 32 x 32 at (4, 4) and the text beside it.
struct TemplateNode {
    TemplateNode() {
        std::memset(bytes, 0, sizeof bytes);
        const SHORT words[] = {0, 0, 0, 40, 4, 4, 32, 32, 40, 0, 0, 40};
        std::memcpy(bytes + 44, words, sizeof words);
        const DWORD more[] = {20, 0, 0, 2};   // header height, offsets, view mode 2
        std::memcpy(bytes + 68, more, sizeof more);
        node.type = 6;
        node.length = sizeof bytes;
        node.record = bytes;
    }
    BYTE bytes[120];
    LayoutNode node{};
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
    TemplateNode tmpl;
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

}  // namespace
