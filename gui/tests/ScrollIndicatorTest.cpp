// The scroll indicator: thumb geometry from the scroll record, the drawn
// dragging the thumb, and the view's bar hiding after a pause.
#include <gtest/gtest.h>

#include <cstring>

#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/LetterPreview.h"
#include "gui/Skin.h"
#include "gui/ScrollIndicator.h"
#include "gui/ScrollView.h"
#include "gui/testing/HostTestDevice.h"
#include "gui/testing/SkinTestDevice.h"
#include "imaging/Rgb565.h"
#include "platform/display.h"
#include "platform/rect.h"
#include "platform/windows.h"

namespace {


// Remembers where the indicator asked to scroll.
class RecordingOwner : public ScrollIndicatorOwner {
public:
    // Stores the point itself, so a test can look at it after the call has returned.
    void ScrollTo(const POINT* position) override { positions.push_back(*position); }
    void OnIndicatorCommand(int code, const void*) override { commands.push_back(code); }
    std::vector<POINT> positions;
    std::vector<int> commands;
};

// Builds a full record with a minimum of 0. The range is stored as the maximum itself, not as the
// maximum less one, and the position also serves as the track position.
SCROLLINFO Record(int range, int page, int position) {
    return SCROLLINFO{sizeof(SCROLLINFO), SIF_ALL, 0, range, static_cast<UINT>(page), position, position};
}

TEST(ScrollIndicatorGeometry, TheBarTakesItsThicknessAtTheEdge) {
    IndicatorTemplate look;
    look.thickness = 8;
    // The last argument chooses the direction: 1 is vertical, 0 horizontal.
    ScrollIndicator vertical(&look, nullptr, 1), horizontal(&look, nullptr, 0);
    const RECT area{10, 20, 110, 420};
    vertical.Place(&area);
    horizontal.Place(&area);
    // The vertical bar keeps the right edge of the area, 110 - 8 = 102, and the horizontal one the
    // bottom edge, 420 - 8 = 412. The cast allows taking the address of a temporary, which lives
    // until the comparison is done.
    EXPECT_TRUE(EqualRect(&vertical.GetRect(), &(const RECT&)RECT{102, 20, 110, 420}));
    EXPECT_TRUE(EqualRect(&horizontal.GetRect(), &(const RECT&)RECT{10, 412, 110, 420}));
    EXPECT_EQ(vertical.GetStyle() & ScrollIndicator::kStyle, ScrollIndicator::kStyle);
}

TEST(ScrollIndicatorGeometry, ThumbFollowsTheRecordAndKeepsItsSmallestLengths) {
    // The smallest thumb is 20 pixels times the screen scale, so the expected values are computed
    // from it instead of being written out.
    const int shortest = 20 * GetScreenScale();
    struct Case {
        const char* what;
        int trackHeight, range, page, position;
        int top, bottom;   // expected thumb along the bar
    };
    // Proportional thumbs start at position x track / range and are page x track / range long: 800
    // x 400 / 1600 = 200 and 400 x 400 / 1600 = 100. At scale 1 the huge range in the middle gives
    // 191 to 211, and the short range gives 28 - 15 / 2 = 21 to 61.
    const Case cases[] = {
        {"proportional at the start", 400, 1600, 400, 0, 0, 100},
        {"proportional in the middle", 400, 1600, 400, 800, 200, 300},
        {"proportional at the end", 400, 1600, 400, 1200, 300, 400},
        // 400 / 100000 of a 400 page is 2 pixels: grown around its centre (201).
        {"huge range in the middle", 400, 100000, 400, 50000, 201 - shortest / 2, 201 - shortest / 2 + shortest},
        {"huge range at the start stays inside", 400, 100000, 400, 0, 0, shortest},
        {"huge range at the end stays inside", 400, 100000, 400, 100000, 400 - shortest, 400},
        // A range below the template's thumb length (40) gives exactly that length ...
        {"short range", 400, 30, 5, 28, 28 - (shortest - 5) / 2, 28 - (shortest - 5) / 2 + 40},
        {"no position yet", 400, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IndicatorTemplate look;
        look.thumbLength = 40;
        look.inset = 2;
        ScrollIndicator bar(&look, nullptr, 1);
        const RECT area{0, 0, 100, c.trackHeight};
        bar.Place(&area);
        const SCROLLINFO info = Record(c.range, c.page, c.position);
        bar.SetScrollInfo(&info);
        EXPECT_EQ(bar.GetThumb().top, c.top);
        EXPECT_EQ(bar.GetThumb().bottom, c.bottom);
        // With an empty range there is no thumb, so its position across the bar is not checked.
        if (c.range > 0) {
            EXPECT_EQ(bar.GetThumb().left, 100 - look.thickness + look.inset);   // inset across the bar
            EXPECT_EQ(bar.GetThumb().right, 100);
        }
    }
}

TEST(ScrollIndicatorGeometry, SetPosMovesTheThumbAndKeepsTheRecord) {
    ScrollIndicator bar(nullptr, nullptr, 0);
    const RECT area{0, 0, 400, 100};
    bar.Place(&area);
    const SCROLLINFO info = Record(1600, 400, 0);
    bar.SetScrollInfo(&info);
    // Only the position changes: 400 x 400 / 1600 puts the thumb at 100, and its length of 100
    // still comes from the page kept in the record.
    bar.SetPos(400);
    EXPECT_EQ(bar.GetThumb().left, 100);
    EXPECT_EQ(bar.GetThumb().right, 200);
    EXPECT_EQ(bar.GetScrollInfo().nPage, 400u);
}

// Presses inside the thumb and then moves the pen, checking the position the owner is asked to
// scroll to.
TEST(ScrollIndicatorInput, DraggingTheThumbScrollsByTheTrackProportion) {
    RecordingOwner owner;
    ScrollIndicator bar(nullptr, &owner, 1);
    const RECT area{0, 100, 100, 500};   // a 400-pixel track
    bar.Place(&area);
    const SCROLLINFO info = Record(1600, 400, 0);
    bar.SetScrollInfo(&info);
    InputEvent e{};
    // The bar lies along the right edge of the 100-pixel area, so x = 96 hits it and the later x =
    // 10 does not.
    e.x = 96;
    e.y = 130;   // 30 pixels into the thumb
    e.code = INPUT_PRESS;
    EXPECT_EQ(bar.OnInput(&e), GESTURE_RAW);
    struct Step {
        int y, position;
    };
    // Thumb top at element top + d: position = d x 1600 / 400, within 0..1200.
    for (const Step& s : {Step{180, 200}, Step{330, 800}, Step{900, 1200}, Step{40, 0}}) {
        // The press point in e.y stays at 130, which keeps the grip 30 pixels below the thumb's
        // top. At y = 180 the thumb's top is 180 - 30 - 100 = 50 pixels down the track, and 50 x 4
        // = 200. At y = 900 the result would be 3080 and is held at 1600 - 400 = 1200.
        e.currentY = s.y;
        e.code = INPUT_MOVE | INPUT_DOWN;
        EXPECT_EQ(bar.OnInput(&e), 1u);
        // Must stop the test here, because back() on an empty vector is undefined.
        ASSERT_FALSE(owner.positions.empty());
        EXPECT_EQ(owner.positions.back().y, s.position) << s.y;
    }
    // A press outside the bar is not its own.
    e.x = 10;
    e.code = INPUT_PRESS;
    EXPECT_EQ(bar.OnInput(&e), 0u);
}

// A scroll view with the default indicator and flat content.
class PlainView : public ScrollView {
public:
    explicit PlainView(const RECT& rect) : ScrollView(&rect, 56, nullptr) {
        ModifyStyle(ELEMENT_POINTER_TRANSPARENT, ELEMENT_SCROLL_Y, 0);
    }
    void DrawContent(Canvas* canvas, const RECT* clip) override { canvas->FillRect(clip, 0xFFFFFFFFu); }
};

// Puts a view 400 pixels high with 2000 pixels of content into the page body, so there is
// something to scroll and a vertical bar to watch.
class ScrollIndicatorViewTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        MakeHost();
        AttachPage();
        view = static_cast<PlainView*>(body->AddChild(new PlainView(RECT{0, 40, 240, 440}), 1));
        const SIZE content{240, 2000};
        ASSERT_TRUE(view->UpdateScroller(&content, 0, -1));
        // The view returns its indicator as a more general type; the cast yields null for another
        // kind of indicator, and the next line then stops the setup.
        bar = dynamic_cast<ScrollIndicator*>(view->GetVerticalIndicator());
        ASSERT_NE(bar, nullptr);
        view->Invalidate(nullptr);
        Pump();
    }
    PlainView* view = nullptr;
    ScrollIndicator* bar = nullptr;
};

// Hides the bar, makes it appear with a drag and then steps the manual clock up to the exact
// moment at which it must vanish.
TEST_F(ScrollIndicatorViewTest, TheAutoHiddenBarShowsWhileMovingAndHidesAfterThePause) {
    view->ModifyViewFlags(0, ScrollView::kAutoHide, 0);
    view->ShowScrollIndicators(0, 0);
    EXPECT_FALSE(bar->IsVisible());
    ViewScroller& s = view->GetScroller();
    DWORD code = INPUT_PRESS;
    POINT press{100, 300};
    s.HandlePointer(&code, press, &press);
    // Moving from y = 300 to 250 starts a drag, which is enough to bring the hidden bar back.
    code = INPUT_DRAG_START | INPUT_UP;
    s.HandlePointer(&code, POINT{100, 250}, &press);
    EXPECT_TRUE(bar->IsVisible());
    // The movement has to end first, as the pause is counted from rest. The bar is still there
    // after 1999 ms and gone after 2000.
    s.Stop();
    platform::AdvanceClock(1999);
    Pump();
    EXPECT_TRUE(bar->IsVisible());
    platform::AdvanceClock(1);
    Pump();
    EXPECT_FALSE(bar->IsVisible());
}

// The skin's indicator node (type 2050) and preview node (type 2051) replace
// the built-in looks; without them the built-in looks stay.
class ScrollIndicatorSkinTest : public SkinTestDevice {
protected:
    // Stores a 16-bit value, low byte first, at a record offset of 44 or more, growing the payload
    // with zeros as needed. Offset 50, for example, fills payload bytes 6 and 7.
    static void Put(skinc::NodeSpec* node, int offset, int value) {
        if (node->payload.size() < static_cast<size_t>(offset - 44 + 2)) node->payload.resize(offset - 44 + 2, 0);
        node->payload[offset - 44] = static_cast<uint8_t>(value);
        node->payload[offset - 43] = static_cast<uint8_t>(value >> 8);
    }
    void TearDown() override {
        // The framework must let go of the skin before it is reset, or it would keep a pointer to
        // a skin without contents.
        Framework().SetCurrentSkin(nullptr);
        skin.Reset();
        SkinTestDevice::TearDown();
    }
    Skin skin;
};

// Writes a skin with one indicator node and one preview node, compares the built-in looks with
// those read from the skin, and checks the bar's pixels in a canvas buffer.
TEST_F(ScrollIndicatorSkinTest, SkinNodesChangeTheBarAndTheThumbDrawn) {
    skinc::LayoutWriter layout;
    const int red = layout.AddFill(layout.AddBrush(0xFF0000FF));    // alpha and a COLORREF
    const int blue = layout.AddFill(layout.AddBrush(0xFFFF0000));
    skinc::NodeSpec window;
    window.type = 2078;
    window.name = "MainWnd";
    layout.AddNode(0, window);
    skinc::NodeSpec bar;
    bar.type = LAYOUT_SCROLL_INDICATOR;
    Put(&bar, kIndicatorThickness, 12);
    Put(&bar, kIndicatorThumbLength, 40);
    Put(&bar, kIndicatorInset, 0);
    Put(&bar, kIndicatorThumb, red);
    layout.AddNode(0, bar);
    skinc::NodeSpec preview;
    preview.type = LAYOUT_LETTER_PREVIEW;
    Put(&preview, kIndicatorThickness, 30);
    Put(&preview, kPreviewStrip, blue);
    const int green = layout.AddFill(layout.AddBrush(0xFF00FF00));
    const int grey = layout.AddOutline(layout.AddPen(0xFF404040, 1));
    Put(&preview, kPreviewPresentText, red);
    Put(&preview, kPreviewHotText, green);
    Put(&preview, kPreviewDateBar, grey);
    // The index is kept because the next node has to become a child of the preview.
    const int strip = layout.AddNode(0, preview);
    skinc::NodeSpec absent;
    absent.type = 10;
    absent.name = "InvLetter";
    // The colour is split over two fields: 0x3412 supplies the lower 16 bits and 0x56 the byte
    // above them, which together make 0x563412.
    absent.content = 0x3412;
    absent.word30 = 0x56;
    layout.AddNode(strip, absent);
    WriteSkin("Test.zpk", layout);
    ASSERT_TRUE(skin.Load(u"Test", nullptr));

    const RECT area{0, 0, 100, 200};
    const SCROLLINFO record = Record(400, 200, 0);
    {
        // Without a current skin (loading made it current): the built-in 8-pixel bar.
        Framework().SetCurrentSkin(nullptr);
        // With a null template the look comes from the current skin, so the skin has to be set or
        // cleared before the indicator is made.
        ScrollIndicator builtIn(nullptr, nullptr, 1);
        builtIn.Place(&area);
        EXPECT_EQ(builtIn.GetRect().left, 92);
        EXPECT_EQ(LetterPreview(nullptr, nullptr).GetLook().stripColour, DefaultPreviewTemplate().stripColour);
    }
    Framework().SetCurrentSkin(&skin);
    ScrollIndicator indicator(nullptr, nullptr, 1);
    indicator.Place(&area);
    indicator.SetScrollInfo(&record);
    EXPECT_TRUE(EqualRect(&indicator.GetRect(), &(const RECT&)RECT{88, 0, 100, 200}));
    // The page is half the range, so the thumb covers half of the 200-pixel track. With inset 0 it
    // is as wide as the bar, 100 - 12 = 88 to 100.
    EXPECT_TRUE(EqualRect(&indicator.GetThumb(), &(const RECT&)RECT{88, 0, 100, 100}));

    HDC reference = CreateCompatibleDC(nullptr);
    Canvas canvas;
    ASSERT_NE(canvas.GetDC(reference, &area), nullptr);
    // Black underneath makes any pixel the bar leaves alone easy to tell from the red thumb.
    canvas.FillRect(nullptr, 0xFF000000);
    indicator.DrawContent(&canvas, nullptr);
    BitmapDescriptor* b = canvas.GetBuffer();
    // Pixels are 16 bits wide. Going through the top row offset and the stride finds the right row
    // whichever way the rows are stored.
    auto pixel = [b](int x, int y) { return reinterpret_cast<WORD*>(b->pixels + b->topRowOffset + y * b->stride)[x]; };
    EXPECT_EQ(pixel(94, 50), ColorrefTo565(RGB(0xFF, 0, 0)));     // the thumb, in the skin's colour
    EXPECT_EQ(pixel(94, 150), ColorrefTo565(RGB(0, 0, 0)));       // the track below it
    // x = 85 is left of the bar's edge at 88, so it must still be black.
    EXPECT_EQ(pixel(85, 50), ColorrefTo565(RGB(0, 0, 0)));        // outside the wider bar
    // Comes after the pixel checks, which read the canvas's own buffer, and before the DC under
    // the canvas is deleted.
    canvas.ReleaseDC(1);
    DeleteDC(reference);

    LetterPreview skinned(nullptr, nullptr);
    EXPECT_EQ(skinned.GetLook().bar.thickness, 30);
    // The strip keeps the brush's alpha byte, while the text colours below are compared as plain
    // COLORREFs.
    EXPECT_EQ(skinned.GetLook().stripColour, 0xFF000000u | RGB(0, 0, 0xFF));
    EXPECT_EQ(skinned.GetLook().absentText, static_cast<COLORREF>(0x563412));
    EXPECT_EQ(skinned.GetLook().hotColour, DefaultPreviewTemplate().hotColour);   // left out: built in
    EXPECT_EQ(skinned.GetLook().presentText, RGB(0xFF, 0, 0));
    EXPECT_EQ(skinned.GetLook().hotText, RGB(0, 0xFF, 0));
    EXPECT_EQ(skinned.GetLook().dateBar, RGB(0x40, 0x40, 0x40));
    EXPECT_EQ(skinned.GetLook().dateBarHot, DefaultPreviewTemplate().dateBarHot);
}

}  // namespace
