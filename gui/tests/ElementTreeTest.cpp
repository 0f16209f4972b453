// Element trees built from a compiled layout: bindings, searches, key
// navigation, showing and hiding, timers, ending dialogs and painting.
#include <gtest/gtest.h>

#include "gui/BindingEntry.h"
#include "gui/Element.h"
#include "gui/TextElement.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/rect.h"

namespace {

// Takes references so that a test can pass a temporary RECT, whose address could not be taken at
// the call. EqualRect compares all four edges.
bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != 0; }

// An element that counts its timer messages and notifications.
class CountingElement : public Element {
public:
    using Element::Element;
    // Notes the timer's id, which WM_TIMER carries in wParam, and then lets Element handle the
    // message as usual, so counting does not change the behaviour under test.
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER) timers.push_back(static_cast<UINT>(wParam));
        return Element::OnMessage(message, wParam, lParam);
    }
    // Keeps the code only, in order of arrival; the base class still gets the whole notification.
    LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag) override {
        notes.push_back(code);
        return Element::OnNotify(code, argument, flag);
    }
    std::vector<UINT> timers;
    std::vector<UINT> notes;
};

class ElementTreeTest : public HostTestDevice {};

TEST_F(ElementTreeTest, AttachBuildsTheTreeWithBindingsAndGeometry) {
    MakeHost();
    // The rows are deliberately out of tree order and differ from the labels in case: "FIRST"
    // still binds label "First" to 201. The type must match too, hence 2048 for the body. The zero
    // row closes the table.
    BindingEntry table[] = {
        {2073, "second", 202, 0, 0, nullptr},
        {2073, "FIRST", 201, 0, 0, nullptr},
        {2073, nullptr, 299, 0, 0, nullptr},    // only the unnamed label
        {2048, "Body", 100, 0, 0, nullptr},
        {0, nullptr, 0, 0, 0, nullptr},
    };
    AttachPage(table);
    EXPECT_EQ(host->GetActiveElement(), page);
    // The table is a local array, so the framework must not hold on to it once attaching is over.
    EXPECT_EQ(Framework().GetBindingTable(), nullptr);
    EXPECT_EQ(body->GetCommandId(), 100u);
    ASSERT_NE(Label("First"), nullptr);
    EXPECT_EQ(Label("First")->GetCommandId(), 201u);
    EXPECT_EQ(Label("Second")->GetCommandId(), 202u);
    EXPECT_EQ(Label("Third")->GetCommandId(), 0u);   // no row: no id
    EXPECT_EQ(Label("Title")->GetCommandId(), 0u);
    Element* unnamed = page->FindByName(nullptr, 2073, 1);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->GetCommandId(), 299u);
    EXPECT_EQ(page->FindByName("first", 2073, 0), nullptr);   // not recursive: only the page itself

    // Rectangles from the layout; visibility from the node; the body has a
    // background so it is no transparent container.
    EXPECT_TRUE(Same(page->GetRect(), RECT{0, 0, 240, 320}));
    EXPECT_TRUE(Same(body->GetRect(), RECT{0, 30, 240, 320}));
    // Rectangles are in the page's coordinates, not the parent's: the body starts at 30 and this
    // label at 70, which is 40 below the body's top.
    EXPECT_TRUE(Same(Label("Second")->GetRect(), RECT{10, 70, 210, 94}));
    EXPECT_TRUE(Label("First")->IsVisible());
    EXPECT_FALSE(Label("Hidden")->IsVisible());
    EXPECT_FALSE(body->GetStyle() & ELEMENT_TRANSPARENT_CONTAINER);
    EXPECT_EQ(body->GetChildCount(), 5);
    EXPECT_EQ(body->GetChild(0)->GetParent(), body);
    EXPECT_EQ(body->GetChild(0)->GetHost(), host);
}

TEST_F(ElementTreeTest, FindByIdPrefersItselfThenTheLastSubtree) {
    Element root(nullptr, 5, nullptr);
    Element* a = root.AddChild(new Element(nullptr, 5, nullptr), 1);
    Element* b = root.AddChild(new Element(nullptr, 7, nullptr), 1);
    Element* deep = b->AddChild(new Element(nullptr, 9, nullptr), 1);
    Element* c = root.AddChild(new Element(nullptr, 9, nullptr), 1);
    // The element's own id is checked before its children's, so child a, which shares id 5, is not
    // the answer.
    EXPECT_EQ(root.FindById(5), &root);
    // Both deep, inside b, and c have id 9. The later subtree is tried first, so c wins; once c is
    // removed, the same search ends at deep.
    EXPECT_EQ(root.FindById(9), c);
    EXPECT_EQ(b->FindById(9), deep);
    EXPECT_EQ(root.FindById(8), nullptr);
    EXPECT_NE(a, nullptr);
    EXPECT_TRUE(root.RemoveChild(c));
    EXPECT_EQ(root.FindById(9), deep);
    EXPECT_FALSE(root.RemoveChild(c));
}

TEST_F(ElementTreeTest, ArrowKeysMoveTheFocusAmongReachableChildren) {
    MakeHost();
    AttachPage();
    Element* first = Label("First");
    Element* second = Label("Second");
    Element* third = Label("Third");
    struct Step {
        UINT key;
        LRESULT answer;
        Element* focused;
    };
    // The hidden label and the unreachable unnamed label are skipped.
    // Further children follow the third label, so it is not the last child.
    const Step steps[] = {{VK_DOWN, 1, first}, {VK_DOWN, 1, second}, {VK_DOWN, 1, third}, {VK_DOWN, 1, third},
                          {VK_UP, 1, second},  {VK_UP, 1, first},    {VK_UP, 1, first}};
    // The steps build on each other, each starting from the focus the last one left. The fourth
    // VK_DOWN finds nothing reachable after the third label, so the focus stays, yet the answer is
    // 1 because that label is not the last child.
    for (const Step& s : steps) {
        EXPECT_EQ(body->OnMessage(WM_KEYDOWN, s.key, 0), s.answer);
        EXPECT_EQ(body->GetFocusedChild(), s.focused);
        EXPECT_TRUE(s.focused->GetStyle() & ELEMENT_FOCUSED);
    }
    // The walk ended on the first label after passing this one twice, so its focus bit must have
    // been cleared on the way.
    EXPECT_FALSE(second->GetStyle() & ELEMENT_FOCUSED);
    // Keys reach the body through the host window: it is the page's focused child.
    SendMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(body->GetFocusedChild(), second);
    // Without a focused child VK_UP starts from the last reachable one.
    second->KillFocus();
    EXPECT_EQ(body->OnMessage(WM_KEYDOWN, VK_UP, 0), 1);
    EXPECT_EQ(body->GetFocusedChild(), third);

    // At the last child the answer is -1, so that a containing element can move on.
    Element list(nullptr, 0, nullptr);
    // ModifyStyle takes the bits to clear first and the bits to set second.
    list.ModifyStyle(ELEMENT_POINTER_TRANSPARENT, 0, 0);
    Element* a = list.AddChild(new Element(nullptr, 1, nullptr), 1);
    Element* b = list.AddChild(new Element(nullptr, 2, nullptr), 1);
    a->ModifyStyle(0, ELEMENT_KEY_NAVIGABLE, 0);
    b->ModifyStyle(0, ELEMENT_KEY_NAVIGABLE, 0);
    EXPECT_EQ(list.OnMessage(WM_KEYDOWN, VK_DOWN, 0), 1);
    EXPECT_EQ(list.OnMessage(WM_KEYDOWN, VK_DOWN, 0), 1);
    EXPECT_EQ(list.GetFocusedChild(), b);
    // Two presses went to a and then b. The third has nowhere to go: b is the last child, so the
    // answer is -1 and b keeps the focus.
    EXPECT_EQ(list.OnMessage(WM_KEYDOWN, VK_DOWN, 0), -1);
    EXPECT_EQ(list.GetFocusedChild(), b);
}

TEST_F(ElementTreeTest, HidingAFocusedElementDropsTheFocusAndScrollBitsClearPointerTransparency) {
    MakeHost();
    AttachPage();
    Element* second = Label("Second");
    second->SetFocus();
    ASSERT_EQ(body->GetFocusedChild(), second);
    second->Show(0);
    EXPECT_EQ(body->GetFocusedChild(), nullptr);
    EXPECT_FALSE(second->GetStyle() & ELEMENT_FOCUSED);
    EXPECT_FALSE(second->IsVisible());
    // A hidden element cannot be reached but a hidden parent refuses the focus.
    body->Show(0);
    EXPECT_EQ(Label("First")->SetFocus(), nullptr);
    EXPECT_EQ(body->GetFocusedChild(), nullptr);

    Element plain(nullptr, 0, nullptr);
    // A new element starts with this bit. Without checking that first, its absence below would
    // prove nothing.
    ASSERT_TRUE(plain.GetStyle() & ELEMENT_POINTER_TRANSPARENT);
    // Only the scroll bit is passed, and nothing asks for a clear; the other bit goes as a side
    // effect.
    plain.ModifyStyle(0, ELEMENT_SCROLL_Y, 0);
    EXPECT_FALSE(plain.GetStyle() & ELEMENT_POINTER_TRANSPARENT);
    EXPECT_TRUE(plain.GetStyle() & ELEMENT_SCROLL_Y);
}

TEST_F(ElementTreeTest, ShowAndHideNotifyTheVisibleSubtree) {
    CountingElement parent(nullptr, 0, nullptr);
    auto* child = new CountingElement(nullptr, 0, nullptr);
    auto* hidden = new CountingElement(nullptr, 0, nullptr);
    parent.AddChild(child, 1);
    parent.AddChild(hidden, 0);
    // Adding a child may notify it as well, so the lists are emptied to leave only what Show
    // sends.
    child->notes.clear();
    hidden->notes.clear();
    parent.Show(0);
    EXPECT_EQ(parent.notes, std::vector<UINT>{NOTIFY_HIDDEN});
    EXPECT_EQ(child->notes, std::vector<UINT>{NOTIFY_HIDDEN});
    // This child was added hidden, so hiding the parent changes nothing for it.
    EXPECT_TRUE(hidden->notes.empty());
    parent.Show(0);   // no change, no notification
    EXPECT_EQ(parent.notes.size(), 1u);
    parent.Show(1);
    EXPECT_EQ(child->notes.back(), static_cast<UINT>(NOTIFY_SHOWN));
}

TEST_F(ElementTreeTest, ElementTimersAreRoutedToTheirOwnersAndKilledPerElement) {
    MakeHost();
    AttachPage();
    // AddChild returns an Element pointer. The cast back is valid because the object was created
    // as a CountingElement.
    auto* a = static_cast<CountingElement*>(body->AddChild(new CountingElement(nullptr, 0, nullptr), 1));
    auto* b = static_cast<CountingElement*>(body->AddChild(new CountingElement(nullptr, 0, nullptr), 1));
    FocusManager& focus = host->GetFocusManager();
    EXPECT_EQ(focus.GetTimers(), nullptr);
    EXPECT_EQ(a->SetTimer(11, 100), 11u);
    EXPECT_EQ(a->SetTimer(12, 300), 12u);
    EXPECT_EQ(b->SetTimer(21, 200), 21u);
    EXPECT_EQ(a->SetTimer(11, 100), 11u);   // restarted in place
    EXPECT_EQ(focus.GetTimerCount(), 3);

    // At 250 ms the timers of 100 and 200 ms are due and the one of 300 ms is not. Timer 11 has
    // passed two periods but arrives once, since missed periods are not queued up.
    platform::AdvanceClock(250);
    Pump();
    EXPECT_EQ(a->timers, std::vector<UINT>{11});
    EXPECT_EQ(b->timers, std::vector<UINT>{21});

    EXPECT_TRUE(focus.KillElementTimers(a));
    EXPECT_EQ(focus.GetTimerCount(), 1);
    EXPECT_EQ(focus.FindTimerElement(21), b);
    EXPECT_EQ(focus.FindTimerElement(11), nullptr);
    platform::AdvanceClock(1000);
    Pump();
    EXPECT_EQ(a->timers.size(), 1u);   // its timers are dead
    // The 1000 ms jump covers five periods of 200 ms, yet adds one message to the earlier one.
    EXPECT_EQ(b->timers.size(), 2u);

    UINT id = 21;
    // KillTimer takes the id by pointer and sets it to zero, even for an id it does not know, such
    // as 99 below.
    b->KillTimer(&id);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(focus.GetTimers(), nullptr);   // the table goes with its last entry
    UINT unknown = 99;
    b->KillTimer(&unknown);
    EXPECT_EQ(unknown, 0u);

    // Deleting an element kills its timers.
    b->SetTimer(31, 50);
    // RemoveChild deletes the element, so b must not be used after this line.
    EXPECT_TRUE(body->RemoveChild(b));
    EXPECT_EQ(focus.GetTimers(), nullptr);
}

TEST_F(ElementTreeTest, EndDialogOfANonModalDialogReactivatesItsParentAndKeepsTheObject) {
    MakeHost();
    AttachPage();
    // The dialog lives on the stack, so EndDialog must detach it without deleting it; the checks
    // at the end still read it.
    Element dialog(nullptr, 0, nullptr);
    ASSERT_TRUE(dialog.AttachToHostByName(host, page, "Dialog", nullptr, 1));
    EXPECT_EQ(host->GetActiveElement(), &dialog);
    // The dimmed dialog is smaller than the client area: the page behind it is the background.
    EXPECT_EQ(host->GetFocusManager().GetBackgroundElement(), page);
    EXPECT_TRUE(page->GetStyle() & ELEMENT_ACTIVATION);
    EXPECT_FALSE(page->IsVisible());   // deactivated

    dialog.EndDialog(7);
    EXPECT_EQ(host->GetModalEndCode(), 7u);
    EXPECT_EQ(host->GetActiveElement(), page);
    EXPECT_TRUE(page->IsVisible());
    EXPECT_EQ(host->GetFocusManager().GetBackgroundElement(), nullptr);
    EXPECT_EQ(dialog.GetHost(), nullptr);
    EXPECT_EQ(dialog.GetParent(), nullptr);
    // Ending the dialog takes its children away, although the object itself survives.
    EXPECT_EQ(dialog.GetChildCount(), 0);
}

TEST_F(ElementTreeTest, ReplaceChildKeepsPlaceGeometryAndChildren) {
    MakeHost();
    AttachPage();
    Element* old = body;
    // Rectangle and child count are copied now because ReplaceChild deletes the old element.
    const RECT rect = old->GetRect();
    const int children = old->GetChildCount();
    Element* first = Label("First");
    auto* replacement = new CountingElement(nullptr, 0, nullptr);
    ASSERT_EQ(page->ReplaceChild(old, replacement), replacement);
    // The fixture's pointer still names the deleted element and has to follow the replacement.
    body = replacement;
    EXPECT_TRUE(Same(replacement->GetRect(), rect));
    EXPECT_EQ(replacement->GetChildCount(), children);
    // The children are moved over and not rebuilt, so pointers to them taken earlier stay valid.
    EXPECT_EQ(first->GetParent(), replacement);
    // The replacement was constructed without a layout node, yet it is found by the old element's
    // name and type.
    EXPECT_EQ(page->FindByName("Body", 2048, 1), replacement);
    EXPECT_EQ(page->GetFocusedChild(), replacement);
    EXPECT_TRUE(replacement->IsVisible());
    Element stray(nullptr, 0, nullptr);
    // A refused replacement is not adopted, which matters here because stray is on the stack.
    EXPECT_EQ(page->ReplaceChild(old, &stray), nullptr);   // old is gone
}

TEST_F(ElementTreeTest, HitTestFindsTheLastChildUnderThePoint) {
    MakeHost();
    AttachPage();
    // The second label covers 10 to 210 across and 70 to 94 down, so (20, 80) hits it. (230, 300)
    // is right of the labels but inside the body, and x = 500 is beyond the page's width of 240.
    POINT onSecond{20, 80}, onBody{230, 300}, outside{500, 10};
    EXPECT_EQ(page->HitTest(&onSecond), Label("Second"));
    EXPECT_EQ(page->HitTest(&onBody), body);
    EXPECT_EQ(page->HitTest(&outside), nullptr);
    // A pointer-transparent element no longer answers for itself, so the hit falls through to the
    // page behind. With the page transparent too, nothing is left to hit.
    body->ModifyStyle(0, ELEMENT_POINTER_TRANSPARENT, 0);
    EXPECT_EQ(page->HitTest(&onBody), page);
    page->ModifyStyle(0, ELEMENT_POINTER_TRANSPARENT, 0);
    EXPECT_EQ(page->HitTest(&onBody), nullptr);
}

TEST_F(ElementTreeTest, ThePagePaintsItsBackgroundsAndLabelsOnTheScreen) {
    MakeHost();
    AttachPage();
    static_cast<TextElement*>(Label("First"))->SetText(u"Photos");
    // Paints at once, so that the pixels read next are up to date.
    UpdateWindow(window);
    HDC screen = GetDC(nullptr);
    // (5, 5) lies above the body's top at 30 and shows the page's own background; (230, 300) lies
    // in the body, clear of the labels.
    EXPECT_EQ(GetPixel(screen, 5, 5), kPageColour);
    EXPECT_EQ(GetPixel(screen, 230, 300), kBodyColour);
    ReleaseDC(nullptr, screen);
    // Ink of the label's text lies inside its rectangle; the empty labels draw none.
    EXPECT_GT(DarkPixels(RECT{10, 40, 210, 64}), 30);
    // The first label ends at 64, so this also shows that its text does not spill out below.
    EXPECT_EQ(DarkPixels(RECT{0, 64, 240, 320}), 0);
}

}  // namespace
