// The tree-view control: items and their order, lazy children through the
// parent, expansion and selection with their notifications, pen and key
// input, hit-testing, scrolling, and what it paints on the screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/testing/PngImage.h"
#include "platform/tests/DeviceFixture.h"
#include "platform/treeview.h"
#include "platform/windows.h"

namespace {

// Drives a tree-view control with window messages and injected pen and key input, and checks its
// answers, the notifications its parent receives and the pixels it paints. ParentProc turns each
// WM_NOTIFY into a Note in g_notes and then lets g_react give the answer, so a test scripts the
// parent by assigning g_react and reads the record afterwards. The fixture makes a new parent and
// tree for each test and resets those globals first. Its helpers send to the member tree, so a
// test that replaces that handle redirects them too. Tests clear g_notes between steps so that the
// counts cover one step alone.
struct Note {
    UINT code;
    UINT action;
    HTREEITEM oldItem;
    HTREEITEM newItem;
    LPARAM newParam;
    UINT newState;
};

// Holds the notes in order of arrival. A reference into it, such as the one Last returns, goes
// stale once another note is appended or the list is cleared.
std::vector<Note> g_notes;
// What the parent does when told; its answer goes back to the control.
std::function<LRESULT(NMHDR*)> g_react;
// While this is null the parent leaves the colour question to the default procedure. A test that
// sets it need not delete it: TearDown does.
HBRUSH g_ctlBrush = nullptr;
COLORREF g_ctlText = 0;

// Records first and reacts second. The note is a copy of the fields, so it can still be read after
// the sender's structure is gone, but the handles in it may by then name deleted items and are
// good only for comparing.
LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // Codes that are not picked out below keep these zeros, because only the plain header may
        // be read for them.
        Note note{hdr->code, 0, nullptr, nullptr, 0, 0};
        if (hdr->code == TVN_SELCHANGINGW || hdr->code == TVN_SELCHANGEDW || hdr->code == TVN_ITEMEXPANDINGW ||
            hdr->code == TVN_ITEMEXPANDEDW || hdr->code == TVN_DELETEITEMW) {
            // The header is the first member of the larger structure, so this cast holds for the
            // codes tested above and for no others.
            auto* nm = reinterpret_cast<NMTREEVIEWW*>(hdr);
            note = Note{hdr->code, nm->action, nm->itemOld.hItem, nm->itemNew.hItem, nm->itemNew.lParam, nm->itemNew.state};
        } else if (hdr->code == TVN_GETDISPINFOW) {
            // Here the item sits in a different structure, and only its handle and parameter are
            // kept; action and state stay 0.
            auto* di = reinterpret_cast<NMTVDISPINFOW*>(hdr);
            note.newItem = di->item.hItem;
            note.newParam = di->item.lParam;
        }
        // Appended before g_react runs, since a reaction may send the tree messages that notify in
        // turn. Their notes then follow the one that caused them.
        g_notes.push_back(note);
        return g_react ? g_react(hdr) : 0;
    }
    // The painting test depends on the tree asking for its colours with this message: the text
    // colour goes into the device context, the background comes back as the brush.
    if (message == WM_CTLCOLOREDIT && g_ctlBrush) {
        SetTextColor(reinterpret_cast<HDC>(wParam), g_ctlText);
        return reinterpret_cast<LRESULT>(g_ctlBrush);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The screen keeps 16-bit colour: channels compare within a step of it.
bool Near(COLORREF a, COLORREF b) {
    // Five bits per channel give steps of 8 (256 / 32), so a 250 that comes back as 248 still
    // matches. The int parameters let the difference go negative in either order.
    auto close = [](int x, int y) { return x - y <= 8 && y - x <= 8; };
    return close(GetRValue(a), GetRValue(b)) && close(GetGValue(a), GetGValue(b)) && close(GetBValue(a), GetBValue(b));
}

// Place and size of the tree within its parent. Adding kLeft and kTop turns tree coordinates into
// screen ones for taps and pixel reads, which relies on the parent's client area starting at the
// screen's corner.
constexpr int kLeft = 10, kTop = 20, kWidth = 200, kHeight = 160;

// Each test starts with a parent window and one tree with buttons and lines. A test may destroy or
// replace the tree, because TearDown works from the parent.
class TreeView : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The same size as the parent window made below, so the whole of it is on the screen for
        // taps and saved pictures.
        platform::SetScreenSize(240, 320);
        g_notes.clear();
        g_react = nullptr;
        g_ctlBrush = nullptr;
        // Taken before this test makes a tree, so the comparison in TearDown counts only the items
        // the test itself left behind.
        baseline = platform::LiveTreeItemCount();
        // The tree's window class has to be registered before Make can create a window of it;
        // TearDown unregisters it again.
        INITCOMMONCONTROLSEX init{sizeof(init), ICC_TREEVIEW_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&init));
        ASSERT_TRUE(InitCommonControlsEx(&init));   // a second time is harmless
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"TreeViewTestParent";
        ASSERT_TRUE(RegisterClassW(&wc));
        parent = CreateWindowExW(0, u"TreeViewTestParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        tree = Make(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
        ASSERT_NE(tree, nullptr);
    }
    void TearDown() override {
        // Destroying the parent destroys its child trees as well, and with them their items. The
        // check covers a test in which the window is already gone.
        if (IsWindow(parent)) DestroyWindow(parent);
        Pump();
        g_react = nullptr;
        // Deleted only after the windows are gone, as painting hands this brush out for as long as
        // a tree exists.
        if (g_ctlBrush) DeleteObject(g_ctlBrush);
        g_ctlBrush = nullptr;
        // Covers every test: each item inserted must be freed by now, also in trees that were
        // destroyed in the middle of a notification.
        EXPECT_EQ(platform::LiveTreeItemCount(), baseline);
        UnregisterClassW(u"TreeViewTestParent", nullptr);
        // Comes after the windows are destroyed, since a class cannot be unregistered while a
        // window of it exists.
        UnregisterClassW(WC_TREEVIEWW, nullptr);
        platform::SetScreenSize(480, 640);
        DeviceTest::TearDown();
    }
    // For a child window the menu argument is its identifier. The rectangle is fixed, so a second
    // tree lies exactly over the first.
    HWND Make(DWORD style) {
        return CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | style, kLeft, kTop, kWidth, kHeight, parent,
                               reinterpret_cast<HMENU>(242), nullptr, nullptr);
    }
    // Handles what is queued and returns as soon as the queue is empty; it does not wait for later
    // messages.
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Inserts an item and returns its handle, or null if the tree refuses. The children argument
    // is only what the item claims: with 1 it counts as having children although none has been
    // inserted yet, and with I_CHILDRENCALLBACK the parent is asked.
    HTREEITEM Add(HTREEITEM under, const char16_t* text, HTREEITEM after = TVI_LAST, int children = 0, LPARAM param = 0) {
        TVINSERTSTRUCTW in{};
        in.hParent = under;
        in.hInsertAfter = after;
        in.item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        in.item.pszText = const_cast<LPWSTR>(text);
        in.item.cChildren = children;
        in.item.lParam = param;
        // Every item uses image 0 normally and image 1 when selected; the painting test tells the
        // two apart by colour.
        in.item.iImage = 0;
        in.item.iSelectedImage = 1;
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
    }
    // For questions about the whole tree, such as TVGN_ROOT, TVGN_CARET or TVGN_FIRSTVISIBLE, the
    // item stays null.
    HTREEITEM Next(UINT code, HTREEITEM item = nullptr) {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    // Returns a marker when the tree refuses the handle, so that a stale item can be told from one
    // with an empty text.
    std::u16string Text(HTREEITEM item) {
        WCHAR buffer[64] = {};
        TVITEMW it{};
        it.mask = TVIF_TEXT;
        it.hItem = item;
        it.pszText = buffer;
        // The count includes the terminating null, so at most 63 characters come back.
        it.cchTextMax = 64;
        if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return u"<none>";
        return buffer;
    }
    // Walks from the first child along the next-sibling links. A null parent gives the top-level
    // items.
    std::vector<std::u16string> Children(HTREEITEM under) {
        std::vector<std::u16string> out;
        for (HTREEITEM c = Next(TVGN_CHILD, under); c; c = Next(TVGN_NEXT, c)) out.push_back(Text(c));
        return out;
    }
    UINT State(HTREEITEM item) {
        // The mask asks for all the low 16 state bits; callers pick out the ones they mean.
        return static_cast<UINT>(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), 0xFFFF));
    }
    // Searches from the newest note backwards. A code that never came gives a zeroed note, whose
    // action equals TVC_UNKNOWN, so check Count first where that value is expected.
    const Note& Last(UINT code) const {
        static const Note none{};
        for (auto it = g_notes.rbegin(); it != g_notes.rend(); ++it)
            if (it->code == code) return *it;
        return none;
    }
    size_t Count(UINT code) const {
        size_t n = 0;
        for (const Note& note : g_notes) n += note.code == code;
        return n;
    }
    RECT LabelRect(HTREEITEM item) {
        // The message reads the item handle from the first bytes of the same RECT that then
        // receives the answer. TRUE asks for the label alone instead of the whole row.
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = item;
        EXPECT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
        return r;
    }
    // A tap at a point of the tree's client area.
    void Tap(int x, int y) {
        // Painting is finished first, so that the press meets the tree as a user would see it.
        platform::PaintPendingWindows();
        platform::InjectPointer(platform::PointerAction::Down, kLeft + x, kTop + y);
        platform::InjectPointer(platform::PointerAction::Up, kLeft + x, kTop + y);
        Pump();
    }
    void TapLabel(HTREEITEM item) {
        const RECT r = LabelRect(item);
        Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Keys go to the window with the focus, so the tree is given it before every stroke.
    void Key(UINT key) {
        SetFocus(tree);
        platform::InjectKey(key, true);
        platform::InjectKey(key, false);
        Pump();
    }
    platform::testing::PngImage Screen() {
        // Without this the saved picture could predate the changes the test has just made.
        platform::PaintPendingWindows();
        const std::string path = L("screen.png");
        platform::testing::PngImage png;
        // The ASSERT macros need a function that returns void, so a failure here is only recorded
        // and the caller may get an empty image.
        EXPECT_TRUE(platform::SaveScreenPng(path.c_str()));
        EXPECT_TRUE(platform::testing::ReadPng(path, &png));
        return png;
    }

    size_t baseline = 0;
    HWND parent = nullptr;
    // The helpers address whichever window this names at the time of the call.
    HWND tree = nullptr;
};

TEST_F(TreeView, ItemsKeepTheirPlaceTextAndDataAndStaleHandlesAreRefused) {
    HTREEITEM a = Add(TVI_ROOT, u"Beta");
    HTREEITEM b = Add(TVI_ROOT, u"alpha", TVI_FIRST);
    // The three sorted inserts give Apple, mango, pear. Then "zz last" goes to the end and "after
    // apple" directly behind the first child, which makes the order checked below.
    Add(a, u"pear", TVI_SORT);
    Add(a, u"Apple", TVI_SORT);
    HTREEITEM m = Add(a, u"mango", TVI_SORT, 0, 77);
    Add(a, u"zz last", TVI_LAST);
    Add(a, u"after apple", Next(TVGN_CHILD, a));
    EXPECT_EQ(Children(nullptr), (std::vector<std::u16string>{u"alpha", u"Beta"}));
    EXPECT_EQ(Children(a), (std::vector<std::u16string>{u"Apple", u"after apple", u"mango", u"pear", u"zz last"}));
    // Two top-level items and five children.
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 7);
    EXPECT_EQ(Next(TVGN_ROOT), b);
    EXPECT_EQ(Next(TVGN_PARENT, m), a);
    EXPECT_EQ(Next(TVGN_PARENT, a), nullptr);
    EXPECT_EQ(Next(TVGN_PREVIOUS, a), b);

    TVITEMW it{};
    it.mask = TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    it.hItem = m;
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
    EXPECT_EQ(it.lParam, 77);
    EXPECT_EQ(it.cChildren, 0);
    EXPECT_EQ(it.iSelectedImage, 1);
    // A new text and a long text cut to the caller's buffer.
    it.mask = TVIF_TEXT | TVIF_STATE;
    it.pszText = const_cast<LPWSTR>(u"a much longer name");
    // Only bits named in stateMask change, so this sets bold and leaves the other states alone.
    it.state = TVIS_BOLD;
    it.stateMask = TVIS_BOLD;
    ASSERT_TRUE(SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
    // Filled with x and not terminated, so a missing null would show. Room for five leaves four
    // characters and the null: "a mu".
    WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
    it.mask = TVIF_TEXT;
    it.pszText = small;
    it.cchTextMax = 5;
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
    EXPECT_EQ(std::u16string(small), u"a mu");
    EXPECT_EQ(State(m), static_cast<UINT>(TVIS_BOLD));
    // Sorting by request, case-insensitively.
    ASSERT_TRUE(SendMessageW(tree, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(a)));
    // Here the case rule matters: "after apple" precedes "Apple" because f sorts before p, whereas
    // comparing raw character codes would put the capital A first.
    EXPECT_EQ(Children(a), (std::vector<std::u16string>{u"a much longer name", u"after apple", u"Apple", u"pear", u"zz last"}));

    // Deleting tells the parent about every item, children before their parent.
    g_notes.clear();
    ASSERT_TRUE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a)));
    // Five children and the item itself, which leaves one of the seven.
    ASSERT_EQ(Count(TVN_DELETEITEMW), 6u);
    EXPECT_EQ(g_notes.back().oldItem, a);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 1);
    // The handles of deleted items, and items of another tree, are refused.
    EXPECT_EQ(Text(m), u"<none>");
    // A stale handle is no valid parent either: the insertion fails instead of landing at the top
    // level.
    EXPECT_EQ(Add(m, u"orphan"), nullptr);
    EXPECT_FALSE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a)));
    HWND other = Make(0);
    HTREEITEM foreign = reinterpret_cast<HTREEITEM>(SendMessageW(
        other, TVM_INSERTITEMW, 0, [] {
            // Static because the lambda returns the address of this structure, which must still
            // exist when the message is sent.
            static TVINSERTSTRUCTW in{};
            in.hParent = TVI_ROOT;
            in.hInsertAfter = TVI_LAST;
            in.item.mask = TVIF_TEXT;
            in.item.pszText = const_cast<LPWSTR>(u"other");
            return reinterpret_cast<LPARAM>(&in);
        }()));
    ASSERT_NE(foreign, nullptr);
    // Text asks the first tree, so a handle that is alive in the second one is still unknown to
    // it.
    EXPECT_EQ(Text(foreign), u"<none>");
    DestroyWindow(other);
}

TEST_F(TreeView, ChildrenAreFilledWhenAnItemIsFirstExpandedAndAskedForOnlyWhenShown) {
    // The parent fills an item when it is expanded, and answers the children
    // question for callback items.
    g_react = [&](NMHDR* hdr) -> LRESULT {
        if (hdr->code == TVN_ITEMEXPANDINGW) {
            auto* nm = reinterpret_cast<NMTREEVIEWW*>(hdr);
            // Filling only an empty item keeps a second expansion from adding the children twice,
            // and the action test keeps a collapse from filling.
            if (nm->action == TVE_EXPAND && !Next(TVGN_CHILD, nm->itemNew.hItem)) {
                // The parameters 1 and 2 come back in the children question, where they decide the
                // answer. The items are inserted while the tree is still expanding their parent,
                // so it must look for children after the notification returns.
                Add(nm->itemNew.hItem, u"one", TVI_LAST, I_CHILDRENCALLBACK, 1);
                Add(nm->itemNew.hItem, u"two", TVI_LAST, I_CHILDRENCALLBACK, 2);
            }
        }
        if (hdr->code == TVN_GETDISPINFOW) {
            auto* di = reinterpret_cast<NMTVDISPINFOW*>(hdr);
            // Text and images were given at insertion, so the number of children is all that is
            // left to ask.
            EXPECT_EQ(di->item.mask, static_cast<UINT>(TVIF_CHILDREN));
            di->item.cChildren = di->item.lParam == 1 ? 1 : 0;
        }
        return 0;
    };
    // Claims children without having any, which is what makes it expandable before it is filled.
    HTREEITEM root = Add(TVI_ROOT, u"root", TVI_LAST, 1);
    platform::PaintPendingWindows();
    EXPECT_EQ(Count(TVN_GETDISPINFOW), 0u);   // nothing below a collapsed item is asked about

    ASSERT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root)));
    ASSERT_EQ(Count(TVN_ITEMEXPANDINGW), 1u);
    EXPECT_EQ(Count(TVN_ITEMEXPANDEDW), 1u);
    // Index 0 also shows that neither the insertion nor the first painting sent a notification.
    EXPECT_EQ(g_notes[0].newItem, root);
    EXPECT_EQ(g_notes[0].action, static_cast<UINT>(TVE_EXPAND));
    EXPECT_EQ(g_notes[0].newState & TVIS_EXPANDED, 0u);   // told before it opens
    // The second flag outlasts a collapse and marks the item as filled; it goes with the silence
    // of later expansions by message.
    EXPECT_EQ(State(root) & (TVIS_EXPANDED | TVIS_EXPANDEDONCE), static_cast<UINT>(TVIS_EXPANDED | TVIS_EXPANDEDONCE));
    EXPECT_EQ(Children(root), (std::vector<std::u16string>{u"one", u"two"}));

    // Shown now: both children are asked about once per painting.
    g_notes.clear();
    platform::PaintPendingWindows();
    EXPECT_EQ(Count(TVN_GETDISPINFOW), 2u);
    HTREEITEM one = Next(TVGN_CHILD, root);
    HTREEITEM two = Next(TVGN_NEXT, one);
    // An item without children does not open; one that answers 1 does.
    EXPECT_FALSE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(two)));
    EXPECT_EQ(State(two) & TVIS_EXPANDED, 0u);

    // Collapsing and expanding again by message is silent once expanded before.
    g_notes.clear();
    ASSERT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(root)));
    // Toggle opens the item again because the line before closed it.
    ASSERT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_TOGGLE, reinterpret_cast<LPARAM>(root)));
    EXPECT_EQ(Count(TVN_ITEMEXPANDINGW), 0u);
    EXPECT_TRUE(State(root) & TVIS_EXPANDED);
    // ... but the user's button always tells, and the parent may refuse.
    g_react = [](NMHDR* hdr) -> LRESULT { return hdr->code == TVN_ITEMEXPANDINGW ? 1 : 0; };
    const RECT r = LabelRect(root);
    // A top-level item has its button in the first indent column, so half an indent is the middle
    // of it.
    const int button = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0)) / 2;
    Tap(button, (r.top + r.bottom) / 2);
    ASSERT_EQ(Count(TVN_ITEMEXPANDINGW), 1u);
    // The item is open, so the button asks to collapse it. The answer 1 refuses, and it stays
    // open.
    EXPECT_EQ(Last(TVN_ITEMEXPANDINGW).action, static_cast<UINT>(TVE_COLLAPSE));
    EXPECT_TRUE(State(root) & TVIS_EXPANDED);
    // With no reaction set ParentProc answers 0, which lets the next tap go through.
    g_react = nullptr;
    Tap(button, (r.top + r.bottom) / 2);
    EXPECT_FALSE(State(root) & TVIS_EXPANDED);
    // One from two taps: the refused collapse sent no such report.
    EXPECT_EQ(Count(TVN_ITEMEXPANDEDW), 1u);

    // Collapse-reset drops the children, and the next expansion fills again.
    ASSERT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE | TVE_COLLAPSERESET, reinterpret_cast<LPARAM>(root)));
    EXPECT_TRUE(Children(root).empty());
    // Clearing this flag is what lets the next expansion notify the parent again. The old child
    // handles are dead from here on.
    EXPECT_EQ(State(root) & TVIS_EXPANDEDONCE, 0u);
    EXPECT_EQ(Text(one), u"<none>");
}

TEST_F(TreeView, SelectionChangesAreAskedForThenReportedWithTheirCause) {
    // The parameters 10, 20 and 11 differ, so the one in a notification shows which item it
    // carries.
    HTREEITEM a = Add(TVI_ROOT, u"alpha", TVI_LAST, 1, 10);
    HTREEITEM b = Add(TVI_ROOT, u"beta", TVI_LAST, 0, 20);
    HTREEITEM a1 = Add(a, u"child", TVI_LAST, 0, 11);

    // By message: parents of the item open, and the cause is unknown.
    ASSERT_TRUE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a1)));
    EXPECT_TRUE(State(a) & TVIS_EXPANDED);
    EXPECT_EQ(Next(TVGN_CARET), a1);
    EXPECT_TRUE(State(a1) & TVIS_SELECTED);
    ASSERT_EQ(Count(TVN_SELCHANGEDW), 1u);
    // Refers into g_notes, so it may be used only until the next message that can add a note.
    const Note& changed = g_notes.back();
    EXPECT_EQ(changed.code, TVN_SELCHANGEDW);
    EXPECT_EQ(changed.action, static_cast<UINT>(TVC_UNKNOWN));
    EXPECT_EQ(changed.oldItem, nullptr);
    EXPECT_EQ(changed.newItem, a1);
    EXPECT_EQ(changed.newParam, 11);

    // A parent that refuses keeps the old selection.
    g_react = [](NMHDR* hdr) -> LRESULT { return hdr->code == TVN_SELCHANGINGW ? 1 : 0; };
    EXPECT_FALSE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b)));
    // The question comes before anything has changed, so a refusal leaves nothing to undo.
    EXPECT_EQ(Next(TVGN_CARET), a1);
    g_react = nullptr;

    // A tap selects on release, by mouse.
    g_notes.clear();
    TapLabel(b);
    EXPECT_EQ(Next(TVGN_CARET), b);
    EXPECT_FALSE(State(a1) & TVIS_SELECTED);
    ASSERT_EQ(Count(TVN_SELCHANGEDW), 1u);
    EXPECT_EQ(Last(TVN_SELCHANGEDW).action, static_cast<UINT>(TVC_BYMOUSE));
    EXPECT_EQ(Last(TVN_SELCHANGEDW).oldItem, a1);
    EXPECT_EQ(GetFocus(), tree);
    // A tap on the selected item, or beside the rows, changes nothing.
    g_notes.clear();
    TapLabel(b);
    // Five pixels above the bottom edge, under the three rows shown.
    Tap(100, kHeight - 5);
    EXPECT_EQ(Count(TVN_SELCHANGEDW), 0u);

    // Keys: up and down walk the shown rows, left goes to the parent and
    // closes it, right opens; the cause is the keyboard.
    Key(VK_UP);
    // The rows shown are alpha, child and beta, so up from beta lands on the child.
    EXPECT_EQ(Next(TVGN_CARET), a1);
    EXPECT_EQ(Last(TVN_SELCHANGEDW).action, static_cast<UINT>(TVC_BYKEYBOARD));
    Key(VK_LEFT);
    EXPECT_EQ(Next(TVGN_CARET), a);
    // The first left went from the child to its parent; this one finds the parent open and closes
    // it.
    Key(VK_LEFT);
    EXPECT_FALSE(State(a) & TVIS_EXPANDED);
    // The child is hidden now, so the next row down is beta.
    Key(VK_DOWN);
    EXPECT_EQ(Next(TVGN_CARET), b);
    // A typed letter jumps to the next row starting with it.
    SetFocus(tree);
    // The search starts after beta, the last row, and so wraps to the top. The capital A matches
    // "alpha", so case is ignored.
    platform::InjectChar(u'A');
    Pump();
    EXPECT_EQ(Next(TVGN_CARET), a);

    // Collapsing over the selection moves it to the collapsed item; deleting
    // the selected item leaves no selection.
    ASSERT_TRUE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a1)));
    ASSERT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(a)));
    EXPECT_EQ(Next(TVGN_CARET), a);
    ASSERT_TRUE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a)));
    EXPECT_EQ(Next(TVGN_CARET), nullptr);
    // Clearing the selection by message.
    ASSERT_TRUE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b)));
    // A null item is a valid request here and succeeds.
    ASSERT_TRUE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, 0));
    EXPECT_EQ(Next(TVGN_CARET), nullptr);
    EXPECT_FALSE(State(b) & TVIS_SELECTED);
}

TEST_F(TreeView, HitTestingNamesThePartOfTheRowUnderAPoint) {
    // The test keeps ownership of the list, so the tree that uses it is destroyed first at the
    // end.
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
    SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
    HTREEITEM a = Add(TVI_ROOT, u"alpha", TVI_LAST, 1);
    HTREEITEM a1 = Add(a, u"child");
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a));
    const int indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));
    const int height = static_cast<int>(SendMessageW(tree, TVM_GETITEMHEIGHT, 0, 0));
    ASSERT_GE(indent, 19);
    const RECT label = LabelRect(a1);
    // The child is the second row, so its top is one row height down.
    EXPECT_EQ(label.top, height);
    // Points are in tree coordinates. With an indent of 19 the button point is at x 9 and the icon
    // point at 23, inside the picture that follows the indent. The child sits one level deeper, so
    // x 9 and x 28 both fall in its indent. Two rows are shown, so a y of three heights plus 2 is
    // under them but still inside the window.
    struct Case {
        int x, y;
        HTREEITEM item;
        UINT flags;
    } cases[] = {
        {indent / 2, height / 2, a, TVHT_ONITEMBUTTON},
        {indent + 4, height / 2, a, TVHT_ONITEMICON},
        {label.left + 2, height + height / 2, a1, TVHT_ONITEMLABEL},
        {indent / 2, height + height / 2, a1, TVHT_ONITEMINDENT},
        {indent + indent / 2, height + height / 2, a1, TVHT_ONITEMINDENT},   // no button without children
        {kWidth - 2, height / 2, a, TVHT_ONITEMRIGHT},
        {10, 3 * height + 2, nullptr, TVHT_NOWHERE},
        {10, kHeight + 5, nullptr, TVHT_BELOW},
        {-3, 5, nullptr, TVHT_TOLEFT},
    };
    for (const Case& c : cases) {
        TVHITTESTINFO hit{};
        hit.pt = POINT{c.x, c.y};
        EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))), c.item)
            << c.x << "," << c.y;
        EXPECT_EQ(hit.flags, c.flags) << c.x << "," << c.y;
        // The handle comes back twice, as the result and in the structure, and both must agree.
        EXPECT_EQ(hit.hItem, c.item);
    }
    DestroyWindow(tree);
    ImageList_Destroy(images);
}

TEST_F(TreeView, LongTreesScrollToShowAnItemAndByDraggingWithoutSelecting) {
    HTREEITEM items[40];
    for (int i = 0; i < 40; ++i) {
        // The capital is i % 26 and the small letter i / 26, so all 40 names differ: item 0 ends
        // in Aa, item 27 in Bb and item 39 in Nb.
        const std::u16string name = u"item " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
        items[i] = Add(TVI_ROOT, name.c_str());
    }
    const int height = static_cast<int>(SendMessageW(tree, TVM_GETITEMHEIGHT, 0, 0));
    EXPECT_EQ(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0), kHeight / height);
    EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), items[0]);
    ASSERT_TRUE(SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(items[39])));
    const RECT last = LabelRect(items[39]);
    EXPECT_LE(last.bottom, kHeight);
    // Together with the line above this puts the item in the bottom row: the tree scrolls just far
    // enough. With rows of 17 pixels the top must lie past 160 - 34 = 126.
    EXPECT_GT(last.top, kHeight - 2 * height);
    EXPECT_NE(Next(TVGN_FIRSTVISIBLE), items[0]);
    // Back to the top, then a drag upwards scrolls by the pen's distance and selects nothing.
    SendMessageW(tree, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), items[0]);
    platform::PaintPendingWindows();
    platform::InjectPointer(platform::PointerAction::Down, kLeft + 40, kTop + 100);
    // Three row heights upwards; the content follows the pen, so the fourth item becomes the first
    // visible one.
    platform::InjectPointer(platform::PointerAction::Move, kLeft + 40, kTop + 100 - 3 * height);
    platform::InjectPointer(platform::PointerAction::Up, kLeft + 40, kTop + 100 - 3 * height);
    Pump();
    EXPECT_EQ(Next(TVGN_FIRSTVISIBLE), items[3]);
    // The release ends a drag here and does not count as a tap, although it falls on a row.
    EXPECT_EQ(Next(TVGN_CARET), nullptr);
    EXPECT_EQ(Count(TVN_SELCHANGEDW), 0u);
}

TEST_F(TreeView, PaintsRowsWithImagesSelectionAndTheParentsColours) {
    // Image 0 solid green, image 1 (the selected image) solid blue.
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
    // 256 is 16 by 16 pixels. These values hold alpha, red, green and blue from the top byte down,
    // while a COLORREF has red lowest, so compare them only through RGB.
    std::vector<DWORD> green(256, 0xFF00FF00u), blue(256, 0xFF0000FFu);
    HICON g = platform::CreateIconFromPixels(16, 16, green.data());
    HICON b = platform::CreateIconFromPixels(16, 16, blue.data());
    // The list copies the pixels, so the icons can be destroyed at once. The order of the two
    // calls fixes the indexes 0 and 1 that Add uses.
    ImageList_AddIcon(images, g);
    ImageList_AddIcon(images, b);
    DestroyIcon(g);
    DestroyIcon(b);
    SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
    g_ctlBrush = CreateSolidBrush(RGB(40, 40, 40));
    g_ctlText = RGB(250, 250, 250);
    HTREEITEM a = Add(TVI_ROOT, u"Alpha");
    HTREEITEM c = Add(TVI_ROOT, u"Charlie");
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(c));
    SetFocus(tree);
    platform::testing::PngImage png = Screen();
    const RECT ra = LabelRect(a), rc = LabelRect(c);
    // Holds png by reference, so after a new picture is assigned below the same lambda reads the
    // new one.
    auto at = [&](int x, int y) { return png.ColorAt(kLeft + x, kTop + y); };
    // The parent's background; the icons left of the labels, the selected one in its own image.
    EXPECT_PRED2(Near, at(kWidth - 3, ra.top + 3), RGB(40, 40, 40));
    EXPECT_PRED2(Near, at(kWidth - 3, kHeight - 3), RGB(40, 40, 40));
    // Eight pixels left of the label is inside the 16-pixel icon.
    EXPECT_PRED2(Near, at(ra.left - 8, (ra.top + ra.bottom) / 2), RGB(0, 255, 0));
    EXPECT_PRED2(Near, at(rc.left - 8, (rc.top + rc.bottom) / 2), RGB(0, 0, 255));
    // The selected label on the highlight colour, the other in the parent's text colour.
    EXPECT_PRED2(Near, at(rc.left + 1, rc.top + 2), GetSysColor(COLOR_HIGHLIGHT));
    // Where the strokes fall depends on the font, so the matching pixels in the whole label are
    // counted. Red above 200 is far from the background's 40 and can only come from the text.
    int light = 0, highlightText = 0;
    for (int y = ra.top; y < ra.bottom; ++y)
        for (int x = ra.left; x < ra.right; ++x) light += GetRValue(at(x, y)) > 200;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) highlightText += Near(at(x, y), GetSysColor(COLOR_HIGHLIGHTTEXT));
    EXPECT_GT(light, 10);
    EXPECT_GT(highlightText, 10);

    // A bold item is drawn wider; clearing TVIS_SELECTED takes the highlight away
    // although the item stays the caret.
    TVITEMW it{};
    it.mask = TVIF_STATE;
    it.hItem = c;
    // Bold is in both state and mask, selected in the mask alone, so one call sets the first and
    // clears the second.
    it.state = TVIS_BOLD;
    it.stateMask = TVIS_BOLD | TVIS_SELECTED;
    ASSERT_TRUE(SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
    EXPECT_EQ(Next(TVGN_CARET), c);
    const RECT bold = LabelRect(c);
    EXPECT_GT(bold.right - bold.left, rc.right - rc.left);
    png = Screen();
    EXPECT_PRED2(Near, at(bold.left + 1, bold.top + 2), RGB(40, 40, 40));
    // The picture is image 0 again: it follows the selected state and not the caret.
    EXPECT_PRED2(Near, at(bold.left - 8, (bold.top + bold.bottom) / 2), RGB(0, 255, 0));
    DestroyWindow(tree);
    ImageList_Destroy(images);
}

TEST_F(TreeView, AParentThatDestroysTheTreeWhileToldStopsItCleanly) {
    HTREEITEM a = Add(TVI_ROOT, u"alpha", TVI_LAST, 1);
    Add(TVI_ROOT, u"beta");
    // Reads the member tree at each call, so the same reaction also destroys the second tree made
    // below.
    g_react = [&](NMHDR* hdr) -> LRESULT {
        if (hdr->code == TVN_ITEMEXPANDINGW || hdr->code == TVN_SELCHANGINGW) DestroyWindow(tree);
        return 0;
    };
    // The window is gone when the notification returns, so the control must report failure without
    // touching its items again. The item count in TearDown shows whether they were freed.
    EXPECT_FALSE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a)));
    EXPECT_FALSE(IsWindow(tree));
    // The first tree died in the expansion, so the selection case needs its own.
    tree = Make(0);
    a = Add(TVI_ROOT, u"alpha");
    EXPECT_FALSE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a)));
    EXPECT_FALSE(IsWindow(tree));
}

}  // namespace
