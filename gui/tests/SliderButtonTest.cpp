// The slider and the button on a host window: the commands they send to the
// host for presses, drags and releases, value clamping, the checked look of
// toggle and push buttons, and skins whose slider geometry leaves no room.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "gui/ButtonElement.h"
#include "gui/ColorSwatchButton.h"
#include "gui/LayoutNode.h"
#include "gui/PictureElement.h"
#include "gui/Skin.h"
#include "gui/SliderElement.h"
#include "gui/TextElement.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/testing/Eventually.h"

namespace {

using platform::PointerAction;

// A hand-made slider node: track at (x, 0) of width w and the element's
// height, a thumb entry that names no image (so the thumb is 20 borders
// wide) and a coloured track line.
struct SliderNode {
    // Fills the raw record by byte offset: thumb entry at 46, colour at 52, then track x, y, width
    // and height at 56, 58, 60 and 62. The zero height makes the track as tall as the element, and
    // a zero width likewise spans its whole width.
    SliderNode(SHORT trackX, SHORT trackWidth, DWORD colour, SHORT thumbEntry = 999) {
        auto put16 = [this](int at, SHORT v) { std::memcpy(bytes + at, &v, 2); };
        put16(46, thumbEntry);
        std::memcpy(bytes + 52, &colour, 4);
        put16(56, trackX);
        put16(58, 0);
        put16(60, trackWidth);
        put16(62, 0);
        node.type = SliderElement::kType;
        node.length = sizeof bytes;
        node.style = ELEMENT_VISIBLE;
        // The node points into its own object, so a SliderNode must stay at one address: a copied
        // or moved one would still refer to the old bytes. The fixture therefore holds each one
        // through a unique_ptr.
        node.record = bytes;
    }
    // The last field written starts at 62 and takes two bytes, so 64 bytes hold the record
    // exactly. The bytes not written stay zero.
    BYTE bytes[64] = {};
    LayoutNode node{};
};

// Gives the event one point as its start, previous and current position, so it carries no travel
// of its own. The default y of 160 is the middle of AddSlider's default rectangle, 150 to 170.
InputEvent Event(DWORD code, int x, int y = 160) {
    InputEvent e{};
    e.x = e.previousX = e.currentX = x;
    e.y = e.previousY = e.currentY = y;
    e.code = code;
    return e;
}

// Puts sliders (id 41) and buttons (id 52) on the body of an attached page and reads back what
// they send to the host. Tests feed events straight to OnInput or inject pointer input, then
// collect the results through Commands.
class SliderButtonTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        MakeHost();
        AttachPage();
        // The thumb width and the swatch inset scale with the system border, so the tests compute
        // their positions from this value instead of fixed pixels.
        border = GetSystemMetrics(SM_CXBORDER);
    }
    void TearDown() override {
        // A std::thread that is still joinable when destroyed ends the process, so a test that
        // leaves early needs this join. It comes before the base TearDown because the thread reads
        // the host's command list.
        if (script.joinable()) script.join();
        HostTestDevice::TearDown();
    }
    // The nodes live as long as the fixture, past the page's elements.
    SliderElement* AddSlider(SHORT trackX, SHORT trackWidth, DWORD colour, RECT rect = RECT{20, 150, 220, 170}) {
        // The node is stored before the slider is made, since the slider gets a pointer to it.
        // Growth of the vector moves just the unique_ptrs, so earlier node pointers stay valid.
        sliderNodes.push_back(std::make_unique<SliderNode>(trackX, trackWidth, colour));
        LayoutNode* node = &sliderNodes.back()->node;
        auto* s = static_cast<SliderElement*>(body->AddChild(new SliderElement(&rect, 41, node), 1));
        s->OnCreate(body);
        return s;
    }
    // The button covers x 40 to 140 and y 200 to 240; the tests choose their inside and outside
    // points from these numbers. Visibility is added here, so callers pass just the style bits
    // they want to examine.
    ButtonElement* AddButton(DWORD style, UINT id = 52) {
        const RECT rect{40, 200, 140, 240};
        ButtonElement* b = ButtonElement::ButtonElementForNode(&rect, id, u"Go", ButtonElement::kNoColour,
                                                               style | ELEMENT_VISIBLE, nullptr);
        body->AddChild(b, 1);
        b->OnCreate(body);
        return b;
    }
    // Pumps first, so that commands still waiting in the message queue are counted, then empties
    // the host's list. Each call thus returns what arrived since the previous one, and a test can
    // check one step at a time.
    std::vector<std::pair<WPARAM, LPARAM>> Commands() {
        Pump();
        auto c = host->commands;
        host->commands.clear();
        return c;
    }
    // The name may be null for an unnamed label. The string is not copied here, so it must outlive
    // the node; the tests pass literals.
    LayoutNode* LabelNode(const char* name) {
        LayoutNode& n = labelNodes.emplace_back();
        n.type = 2073;
        n.name = name;
        n.style = ELEMENT_VISIBLE;
        return &n;
    }
    int border = 1;
    std::thread script;
    std::vector<std::unique_ptr<SliderNode>> sliderNodes;
    // A deque keeps references to its elements valid when more are added at the end, which a
    // vector would not. LabelNode hands out such addresses.
    std::deque<LayoutNode> labelNodes;
};

TEST_F(SliderButtonTest, SliderValueIsClampedAndShownInItsLabel) {
    SliderElement* s = AddSlider(0, 0, SliderElement::kNoColour);
    EXPECT_EQ(s->GetValue(), 0);   // made with 0
    s->SetRange(10, 20);
    // 50 lies above the range 10 to 20 and ends up as 20; -5 below lies under it and ends up as
    // 10.
    s->SetValue(50);
    EXPECT_EQ(s->GetValue(), 20);
    s->SetValue(-5);
    EXPECT_EQ(s->GetValue(), 10);

    // A Value label child shows the number.
    auto* label = new TextElement(LabelNode("Value"), nullptr, 0, u"");
    s->AddChild(label, 1);
    // AddSlider already ran OnCreate when there was no label child, so it runs again now that the
    // label is in place.
    s->OnCreate(body);
    s->SetRange(0, 100);
    s->SetValue(73);
    EXPECT_EQ(std::u16string(label->GetText()), u"73");
}

TEST_F(SliderButtonTest, SliderDragSendsPressMoveAndReleaseCommands) {
    SliderElement* s = AddSlider(0, 0, 0x000000FF);   // track over the whole element, 200 px
    s->SetRange(0, 100);
    const int thumb = 20 * border;
    UpdateWindow(window);   // draws, which fixes the geometry

    // The command's low word is the slider's id, 41, and its high word tells the step: 1 for a
    // press, 0 for a move, 2 for a release. The value travels in the second parameter.
    InputEvent press = Event(INPUT_PRESS, 100);
    EXPECT_EQ(s->OnInput(&press), GESTURE_RAW);
    auto c = Commands();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].first, MAKEWPARAM(41, 1));
    // The press at x 100 leaves the value at 0, although that point is well along the track; the
    // value changes with the moves that follow.
    EXPECT_EQ(c[0].second, 0);

    // The middle of the usable track is the middle of the range.
    InputEvent move = Event(INPUT_MOVE, 20 + thumb / 2 + (200 - thumb) / 2);
    s->OnInput(&move);
    EXPECT_EQ(s->GetValue(), 50);
    c = Commands();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], std::make_pair(WPARAM(MAKEWPARAM(41, 0)), LPARAM(50)));
    s->OnInput(&move);   // the same value sends nothing
    EXPECT_TRUE(Commands().empty());

    // To the far left: a move with the minimum, then the release with it.
    InputEvent left = Event(INPUT_MOVE | INPUT_LEFT, 5);
    s->OnInput(&left);
    // The value is already 0 from the move to the same x, so the release adds its own command with
    // code 2 and no further move. That is why exactly two commands are expected.
    InputEvent release = Event(INPUT_RELEASE, 5);
    s->OnInput(&release);
    c = Commands();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], std::make_pair(WPARAM(MAKEWPARAM(41, 0)), LPARAM(0)));
    EXPECT_EQ(c[1], std::make_pair(WPARAM(MAKEWPARAM(41, 2)), LPARAM(0)));

    // Past the right end is the maximum.
    InputEvent right = Event(INPUT_RELEASE, 230);
    s->OnInput(&right);
    EXPECT_EQ(s->GetValue(), 100);
}

// The value comes from dividing by the space the thumb can travel in. These cases make that space
// or the range zero or negative, and the slider must still answer with one end of the range.
TEST_F(SliderButtonTest, SliderGeometryWithoutRoomAnswersTheMinimum) {
    struct Case {
        const char* what;
        SHORT trackWidth;
        int minimum, maximum;
    };
    const int thumb = 20 * border;
    // With a border of 1 the thumb is 20 wide, so the second case leaves 20 - 20 = 0 pixels of
    // travel and the third 10 - 20 = -10. The first and last use the whole element as track and
    // put the difficulty in the range instead.
    const Case cases[] = {{"empty range", 0, 5, 5},
                          {"track as wide as the thumb", static_cast<SHORT>(thumb), 0, 100},
                          {"track narrower than the thumb", static_cast<SHORT>(thumb / 2), 0, 100},
                          {"maximum below minimum", 0, 10, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SliderElement* s = AddSlider(0, k.trackWidth, 0x000000FF);
        s->SetRange(k.minimum, k.maximum);
        // Each pass has a new slider, whose geometry is fixed by drawing, so the window is updated
        // before the first move.
        UpdateWindow(window);
        // The points lie left of the element (0), just inside it (21), inside on the left half
        // (60, 119) and past its right edge at 220 (300).
        for (int x : {0, 21, 60, 119, 300}) {
            InputEvent move = Event(INPUT_MOVE, x);
            s->OnInput(&move);
            const int v = s->GetValue();
            // Either end is accepted; a value between the two or beyond them fails.
            EXPECT_TRUE(v == k.minimum || v == k.maximum) << x << " gave " << v;
        }
        // Ends the drag and empties the command list before the slider goes, so the next case
        // starts without a held slider or old commands at the same rectangle.
        InputEvent release = Event(INPUT_RELEASE, 25);
        s->OnInput(&release);
        Commands();
        body->RemoveChild(s);
    }
}

// Checks the drawn pixels first, then sends a real press, move and release through the pointer
// queue and the message loop instead of calling OnInput.
TEST_F(SliderButtonTest, SliderDrawsItsColouredTrackAndFollowsARealDrag) {
    SliderElement* s = AddSlider(0, 0, 0x000000FF);   // red line
    s->SetRange(0, 10);
    UpdateWindow(window);
    HDC screen = GetDC(nullptr);
    // The element spans 20 to 220 by 150 to 170, so (120, 160) is its centre. A COLORREF keeps red
    // in its low byte, hence 0x000000FF is red.
    EXPECT_EQ(GetPixel(screen, 120, 160), RGB(255, 0, 0));      // the line through the middle
    EXPECT_EQ(GetPixel(screen, 120, 150), kBodyColour);         // above it the body
    ReleaseDC(nullptr, screen);

    platform::InjectPointer(PointerAction::Down, 100, 160);
    // The rest of the drag comes from a second thread because this one is busy in the message loop
    // below. It waits for the press's command before it moves, so the press has been handled as a
    // step of its own.
    script = std::thread([this] {
        EXPECT_TRUE(platform::testing::Eventually([this] { return !host->commands.empty(); }));
        // With a border of 1 the thumb's centre can reach x = 210 at most, so 218 is past the end
        // of its travel and gives the maximum, 10.
        platform::InjectPointer(PointerAction::Move, 218, 160);
        platform::AdvanceClock(50);
        platform::InjectPointer(PointerAction::Up, 218, 160);
    });
    MSG m;
    // GetMessageW blocks until a message arrives. The loop ends once the newest command has code
    // 2, the release, which is also why the last command can be checked by position afterwards.
    while (GetMessageW(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
        if (!host->commands.empty() && HIWORD(host->commands.back().first) == 2) break;
    }
    script.join();
    EXPECT_EQ(s->GetValue(), 10);
    // The number of move commands in between is left open; just the first and the last command are
    // fixed.
    ASSERT_GE(host->commands.size(), 2u);
    EXPECT_EQ(host->commands.front().first, MAKEWPARAM(41, 1));
    EXPECT_EQ(host->commands.back(), std::make_pair(WPARAM(MAKEWPARAM(41, 2)), LPARAM(10)));
}

// A press inverts the look at once, and the release decides: inside, a toggle keeps the new state
// and a push button returns to unchecked; outside, both go back to the state before the press and
// send nothing.
TEST_F(SliderButtonTest, ButtonsSendTheirCheckedStateOnRelease) {
    struct Case {
        const char* what;
        DWORD style;
        bool checkedBefore;
        bool releaseInside;
        bool checkedAfter;
        WORD sent;   // 0 = nothing
    };
    // For example, the toggle that unchecks starts checked, looks unchecked while pressed, stays
    // so after a release at x 70 and sends BUTTON_NOW_UNCHECKED. Released at x 200 it is checked
    // again and the host hears nothing.
    const Case cases[] = {
        {"push button", 0, false, true, false, BUTTON_NOW_UNCHECKED},
        {"toggle that checks", BUTTON_TOGGLE, false, true, true, BUTTON_NOW_CHECKED},
        {"toggle that unchecks", BUTTON_TOGGLE, true, true, false, BUTTON_NOW_UNCHECKED},
        {"toggle released outside", BUTTON_TOGGLE, false, false, false, 0},
        {"checked toggle released outside", BUTTON_TOGGLE, true, false, true, 0},
        {"push button released outside", 0, false, false, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ButtonElement* b = AddButton(k.style);
        b->SetChecked(k.checkedBefore);
        InputEvent press = Event(INPUT_PRESS, 60, 220);
        EXPECT_EQ(b->OnInput(&press), GESTURE_RAW);
        EXPECT_NE(b->IsChecked(), k.checkedBefore);   // the pressed look
        // The button ends at x 140, so 70 is inside it and 200 outside; y stays at 220 in both
        // cases.
        InputEvent release = Event(INPUT_RELEASE, k.releaseInside ? 70 : 200, 220);
        b->OnInput(&release);
        EXPECT_EQ(b->IsChecked() != 0, k.checkedAfter);
        auto c = Commands();
        if (k.sent) {
            ASSERT_EQ(c.size(), 1u);
            EXPECT_EQ(c[0], std::make_pair(WPARAM(MAKEWPARAM(52, k.sent)), LPARAM(0)));
        } else {
            EXPECT_TRUE(c.empty());
        }
        // Each case puts its button at the same rectangle with the same id, so the previous one is
        // removed first.
        body->RemoveChild(b);
    }
}

TEST_F(SliderButtonTest, ButtonLongPressAndHitTesting) {
    ButtonElement* b = AddButton(ELEMENT_LONG_PRESS);
    InputEvent press = Event(INPUT_PRESS, 60, 220);
    // The long press style adds GESTURE_SHELL_HOLD to the raw input that a plain button asks for.
    EXPECT_EQ(b->OnInput(&press), GESTURE_RAW | GESTURE_SHELL_HOLD);
    // A long press is no click: it goes to the default reaction (a context command).
    InputEvent hold = Event(INPUT_CONTEXT, 60, 220);
    b->OnInput(&hold);
    auto c = Commands();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(HIWORD(c[0].first), COMMAND_CONTEXT);

    // Both points share y 210, so x alone decides: the button's right edge is at 140.
    const POINT inside{50, 210}, outside{150, 210};
    EXPECT_EQ(b->HitTest(&inside), b);
    EXPECT_EQ(b->HitTest(&outside), nullptr);
    // ModifyState takes the flags to set as its first argument. ModifyStyle, used by the label and
    // tab bar tests, takes them as its second.
    b->ModifyState(ELEMENT_DISABLED, 0);
    EXPECT_TRUE(b->GetStyle() & ELEMENT_DISABLED);
}

// A button can have two label children, an unnamed one and one named "Pressed". Checking the
// button swaps which of them is visible, and the pressed one takes over the other's text.
TEST_F(SliderButtonTest, CheckedButtonShowsItsPressedLabelWithItsText) {
    ButtonElement* b = AddButton(BUTTON_TOGGLE);
    auto* label = new TextElement(LabelNode(nullptr), nullptr, 0, u"");
    auto* pressed = new TextElement(LabelNode("Pressed"), nullptr, 0, u"");
    b->AddChild(label, 1);
    b->AddChild(pressed, 0);
    // AddButton ran OnCreate before the labels existed. Setup and OnCreate run again with both
    // children present, and the getters below confirm which label got which role.
    b->Setup(nullptr, 52, nullptr, ButtonElement::kNoColour, BUTTON_TOGGLE | ELEMENT_VISIBLE);
    b->OnCreate(body);
    ASSERT_EQ(b->GetLabel(), label);
    ASSERT_EQ(b->GetPressedLabel(), pressed);
    // The text is set on the normal label alone, so "Flash" in the pressed label must have been
    // carried over by the button.
    label->SetText(u"Flash");
    b->SetChecked(1);
    // No pixels are examined here: drawing with null arguments is enough to bring the labels'
    // visibility and text up to date.
    b->DrawContent(nullptr, nullptr);
    EXPECT_TRUE(pressed->IsVisible());
    EXPECT_FALSE(label->IsVisible());
    EXPECT_EQ(std::u16string(pressed->GetText()), u"Flash");
    b->SetChecked(0);
    b->DrawContent(nullptr, nullptr);
    EXPECT_FALSE(pressed->IsVisible());
    EXPECT_TRUE(label->IsVisible());
}

}  // namespace

namespace {

// A BitmapView can hold a pointer to a header copy inside itself, so copying its bytes would leave
// the copy pointing into the source. The button must have views whose pointers lead to its own
// storage.
TEST_F(SliderButtonTest, ButtonPictureViewsOutliveTheViewsTheyWereGiven) {
    ImageSurface normal, icon;
    ASSERT_TRUE(normal.Create(20, 10, 16, nullptr, 0, nullptr, FALSE));
    ASSERT_TRUE(icon.Create(30, 16, 16, nullptr, 0, nullptr, FALSE));
    ButtonElement* b = AddButton(0);
    {
        BitmapView views[2];
        InitBitmapView(&views[0], normal.GetBitmap(), nullptr);
        InitBitmapView(&views[1], icon.GetBitmap(), nullptr);
        const RECT rect{50, 50, 70, 60};
        b->SetImages(&rect, 77, &views[0], nullptr, ButtonElement::kNoColour, &views[1]);
        // Overwriting the views makes any pointer left into them lead to garbage, so the checks
        // below cannot pass on leftover stack contents.
        std::memset(views, 0xA5, sizeof views);   // the caller's views are gone
    }
    const BitmapView& kept = b->GetNormalView();
    ASSERT_NE(kept.bitmap.header, nullptr);
    // The header pointer must be the address of the kept view's own headerCopy, not that of the
    // caller's view.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(kept.bitmap.header), kept.headerCopy);
    EXPECT_EQ(kept.bitmap.header->biWidth, 20);
    EXPECT_EQ(b->GetIconView().bitmap.header->biWidth, 30);
    // The icon, 10 wider and 6 taller than the picture, widens the button around its centre.
    EXPECT_EQ(b->GetRect().left, 45);
    EXPECT_EQ(b->GetRect().right, 75);
    EXPECT_EQ(b->GetRect().top, 47);
    EXPECT_EQ(b->GetRect().bottom, 63);
    // The surfaces go after the last check, since the button's views were made from their bitmaps.
    normal.Release(TRUE);
    icon.Release(TRUE);
}

}  // namespace

namespace {

TEST_F(SliderButtonTest, AColourSwatchButtonShowsItsColourInAGreyFrame) {
    auto* swatch = new ColorSwatchButton;
    const RECT rect{40, 200, 100, 240};
    swatch->Setup(&rect, 53, nullptr, 0x0000C0, ELEMENT_VISIBLE);
    body->AddChild(swatch, 1);
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    HDC screen = GetDC(nullptr);
    // The frame begins 5 borders inside the button. With a border of 1 its left line is at x = 45,
    // and x = 44 must still show something else.
    const int inset = 5 * border;
    const COLORREF frame = GetPixel(screen, rect.left + inset, 220);
    const COLORREF fill = GetPixel(screen, 70, 220);
    const COLORREF outside = GetPixel(screen, rect.left + inset - 1, 220);
    ReleaseDC(nullptr, screen);
    // The mask keeps the upper 5, 6 and 5 bits of the channels, which is what an RGB565 screen can
    // store. Both sides are masked, so the rounding does not matter.
    EXPECT_EQ(frame & 0xF8FCF8, 0x909090u & 0xF8FCF8);
    EXPECT_EQ(fill & 0xF8FCF8, 0x0000C0u & 0xF8FCF8);
    EXPECT_NE(outside & 0xF8FCF8, 0x909090u & 0xF8FCF8);
}


// A slider whose "Icon" picture names an image entry of two cells (green,
// blue; the entry's own cell is 0): the slider's node picks cell 1.
class SliderIconTest : public HostTestDevice {
protected:
    // Builds elements for the three node types that Layout writes and answers null for others.
    // Each element gets its node, from which it reads its picture and cell.
    class Factory : public ElementFactory {
    public:
        Element* CreateElement(UINT type, UINT, LayoutNode* node) override {
            switch (type) {
            case 2078: return new Element(nullptr, type, node);
            case SliderElement::kType: return new SliderElement(nullptr, type, node);
            case 2076: return new PictureElement(nullptr, type, node);
            default: return nullptr;
            }
        }
    };
    // The order matters: the skin file must exist before it is loaded, and the page needs both the
    // loaded node and the host.
    void SetUp() override {
        HostTestDevice::SetUp();
        // The left ten pixels are green and the right ten blue. Split into two columns, that makes
        // cell 0 green and cell 1 blue.
        const std::vector<uint8_t> picture =
            Picture(20, 10, 24, [](int x, int) { return x < 10 ? 0x00FF00u : 0x0000FFu; });
        WriteSkin("Icons.zpk", Layout(), {{u"Cells.png", picture}});
        iconSkin = new Skin;
        ASSERT_TRUE(iconSkin->Load(u"Icons", &icons));
        MakeHost();
        LayoutNode* node = FindSkinLayout(iconSkin, "Sliders");
        ASSERT_NE(node, nullptr);
        page = new Element(nullptr, 0, node);
        ASSERT_TRUE(page->AttachToHost(host, nullptr, node, nullptr, 1));
        page->SetRect(nullptr);
    }
    void TearDown() override {
        // The page's elements point at nodes inside iconSkin, so the host goes before the skin is
        // deleted.
        DestroyHost();
        delete iconSkin;
        iconSkin = nullptr;
        HostTestDevice::TearDown();
    }
    static skinc::LayoutWriter Layout() {
        skinc::LayoutWriter l;
        skinc::ImageRecord cells;
        cells.normalName = l.AddWideText(u"Cells.png");
        cells.columns = 2;
        const uint16_t image = l.AddImageEntry(l.AddImage(cells), 0, 0, 255);
        skinc::NodeSpec pageSpec;
        pageSpec.type = 2078;
        pageSpec.name = "Sliders";
        pageSpec.style = ELEMENT_VISIBLE;
        const int pageNode = l.AddNode(0, pageSpec);
        skinc::AnchoredRect where;
        where.x = 20;
        where.y = 100;
        where.width = 200;
        where.height = 40;
        skinc::NodeSpec slider;
        slider.type = SliderElement::kType;
        slider.name = "Zoom";
        slider.style = ELEMENT_VISIBLE;
        slider.geometry = static_cast<int16_t>(l.AddAnchoredRect(where));
        slider.payload = {1, 0, 0, 0, 0, 0, 0, 0};   // 44: the icon's cell
        const uint32_t noColour = SliderElement::kNoColour;
        // The eight bytes above cover offsets 44 to 51, so the colour lands at 52, low byte first,
        // the same place where SliderNode writes it. The value kNoColour leaves the track line out
        // of the picture.
        for (int i = 0; i < 4; ++i) slider.payload.push_back(static_cast<uint8_t>(noColour >> (8 * i)));   // 52
        const int sliderNode = l.AddNode(pageNode, slider);
        // The box keeps its default position and has the size of one cell, 10 by 10.
        skinc::AnchoredRect box;
        box.width = 10;
        box.height = 10;
        skinc::NodeSpec icon;
        icon.type = 2076;
        icon.name = "Icon";
        icon.style = ELEMENT_VISIBLE;
        icon.geometry = static_cast<int16_t>(l.AddAnchoredRect(box));
        icon.payload = {static_cast<uint8_t>(image), static_cast<uint8_t>(image >> 8)};   // 44: its image
        l.AddNode(sliderNode, icon);
        return l;
    }
    Factory icons;
    Skin* iconSkin = nullptr;
};

TEST_F(SliderIconTest, TheSlidersNodePicksTheCellItsIconShows) {
    Element* icon = page->FindByName("Icon", 2076, 1);
    ASSERT_NE(icon, nullptr);
    const RECT r = icon->GetRect();
    // The sample point lies 5 pixels into the icon, so a narrower icon would make the colour check
    // read something else.
    ASSERT_GT(r.right - r.left, 5);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    // A COLORREF has blue in its high byte, and 0xFF without its low three bits is 0xF8.
    EXPECT_EQ(ScreenAt(r.left + 5, r.top + 5), COLORREF{0xF80000});   // blue: cell 1, not the entry's green 0
}

}  // namespace
