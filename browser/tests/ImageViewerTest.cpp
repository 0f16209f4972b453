// The viewer page on the default skin as built, on a headless host with the
// manual clock: binding, modes and panes, taps, zoom by keys, slider and
// double tap, rotation, information texts, swipes and the notifications to
// the browser.
#include <gtest/gtest.h>

#include <cmath>

#include "browser/testing/ViewerDevice.h"
#include "gui/Framework.h"

namespace {

class ImageViewerTest : public ViewerDevice {
protected:
    void SetUp() override {
        ViewerDevice::SetUp();
        // Navigation buttons, no auto-hide unless a test asks.
        settings->viewer.VFlags = (0x1870 & ~kViewerAutoHide) | kViewerNavigation;
        settings->viewer.DblClickZoomDuration = 0;
    }
    // Three pictures (entries 0 to 2), the middle one current and shown.
    void OpenThree() {
        items[0] = AddPicture(0, 300, 200, 0x0000FF);
        items[1] = AddPicture(1, 960, 1280, 0xFF0000);
        items[2] = AddPicture(2, 200, 300, 0x00FF00);
        source.current = 1;
        OpenViewer();
        viewer->GoToItem(items[1], 1);
        Settle();
    }
    double Zoom() const { return viewer->GetControl()->GetTransform().GetZoom(); }
    void Command(WORD id, WORD code = 0, LPARAM lParam = 0) { viewer->OnCommand(MAKEWPARAM(id, code), lParam); }
    // A horizontal drag on the control, the scroller's step stood in for by
    // moving the picture with the pen (as the gui's own swipe test does).
    void Drag(int fromX, int toX) {
        ImageViewCtrl* control = viewer->GetControl();
        const DWORD direction = toX < fromX ? INPUT_LEFT : INPUT_RIGHT;
        InputEvent press{};
        press.code = INPUT_PRESS;
        press.x = press.currentX = press.previousX = fromX;
        press.y = press.currentY = press.previousY = 160;
        control->OnInput(&press);
        const int step = fromX < toX ? 10 : -10;
        InputEvent move = press;
        for (int x = fromX + step; x != toX + step; x += step) {
            move.code = INPUT_MOVE | direction;
            move.previousX = move.currentX;
            move.currentX = x;
            control->OnInput(&move);
        }
        const POINT shift{fromX - toX, 0};
        control->ScrollBy(&shift, 0);
        control->OnScrollerPosition(control->GetScroller().GetPosition(), KineticScroller::kChangeMove);
        InputEvent release = move;
        release.code = INPUT_RELEASE | direction;
        control->OnInput(&release);
        Settle();
    }
    bool Visible(UINT pane) const {
        Element* e = viewer->GetPane(pane);
        return e && e->IsVisible();
    }

    ImageItem* items[3] = {};
};

}  // namespace

// The host device's own test skin has no "ImageViewer".
class ViewerWithoutLayout : public HostTestDevice {};

TEST_F(ViewerWithoutLayout, NoLayoutNoViewer) {
    MakeHost();
    AttachPage();
    EXPECT_EQ(CreateImageViewerFor(page, nullptr, ID_VIEWER, 1), nullptr);
    EXPECT_EQ(host->GetActiveElement(), page);
}

TEST_F(ImageViewerTest, TheLayoutIsBoundToPanesControlAndSliders) {
    OpenViewer();
    ImageViewCtrl* control = viewer->GetControl();
    EXPECT_EQ(control->GetCommandId(), static_cast<UINT>(ID_VIEWER_CONTROL));
    EXPECT_EQ(control->GetStyle() & IMAGEVIEWCTRL_VIEWER_STYLE, IMAGEVIEWCTRL_VIEWER_STYLE);
    EXPECT_EQ(control->GetStyle() & IMAGEVIEW_REFINE_WHEN_IDLE, IMAGEVIEW_REFINE_WHEN_IDLE);   // VFlags 0x20
    EXPECT_DOUBLE_EQ(control->GetTransform().GetMinZoom(), 0.01);
    EXPECT_DOUBLE_EQ(control->GetTransform().GetMaxZoom(), 100.0);
    for (UINT id = ID_PANE_FIRST; id <= ID_PANE_NOTES; ++id) {
        SCOPED_TRACE(id);
        ASSERT_NE(viewer->GetPane(id), nullptr);
        EXPECT_FALSE(viewer->GetPane(id)->IsVisible());
    }
    ASSERT_NE(viewer->GetNotesLabel(), nullptr);
    ASSERT_NE(viewer->GetTitleLabel(), nullptr);
    ASSERT_NE(viewer->GetPageLabel(), nullptr);
    for (UINT id = 16027; id <= 16032; ++id) {
        auto* slider = dynamic_cast<SliderElement*>(viewer->FindById(id));
        ASSERT_NE(slider, nullptr) << id;
        EXPECT_EQ(slider->GetMinimum(), -127);
        EXPECT_EQ(slider->GetMaximum(), 127);
        EXPECT_FALSE(slider->IsVisible());
    }
    // The button "Contrast" and the slider "Contrast" are told apart by type.
    EXPECT_NE(dynamic_cast<ButtonElement*>(viewer->FindById(16012)), nullptr);
    // The pane of the colour sliders takes the pen itself.
    EXPECT_FALSE(viewer->GetPane(ID_PANE_CONTRAST)->GetStyle() & ELEMENT_POINTER_TRANSPARENT);
}

TEST_F(ImageViewerTest, TapsToggleTheToolsAndEditModesStopSwipes) {
    OpenThree();
    EXPECT_EQ(viewer->GetMode(), 2);
    EXPECT_TRUE(Visible(ID_PANE_TOOLS));
    EXPECT_TRUE(Visible(ID_PANE_ZOOM));          // the zoom strip goes with the tools
    EXPECT_TRUE(Visible(ID_PANE_NAVIGATION));    // VFlags 0x400
    ImageViewCtrl* control = viewer->GetControl();
    EXPECT_FALSE(control->GetStyle() & IMAGEVIEW_NO_NEIGHBOURS);

    Command(ID_VIEWER_CONTROL, COMMAND_CLICK);
    EXPECT_EQ(viewer->GetMode(), 0);
    EXPECT_FALSE(Visible(ID_PANE_TOOLS));
    EXPECT_FALSE(Visible(ID_PANE_ZOOM));
    Command(ID_VIEWER_CONTROL, COMMAND_CLICK);
    EXPECT_EQ(viewer->GetMode(), 2);

    Command(16005);   // "Edit"
    EXPECT_EQ(viewer->GetMode(), 4);
    EXPECT_TRUE(Visible(ID_PANE_EDIT_MENU));
    EXPECT_FALSE(Visible(ID_PANE_TOOLS));
    EXPECT_TRUE(control->GetStyle() & IMAGEVIEW_NO_NEIGHBOURS);
    Command(ID_VIEWER_CONTROL, COMMAND_CLICK);   // taps do nothing while editing
    EXPECT_EQ(viewer->GetMode(), 4);
    Command(16012);   // "Contrast": the gamma set of sliders
    EXPECT_EQ(viewer->GetMode(), 6);
    EXPECT_TRUE(viewer->FindById(16027)->IsVisible());
    EXPECT_FALSE(viewer->FindById(16030)->IsVisible());
    Command(16013);   // "CloseGamma"
    EXPECT_EQ(viewer->GetMode(), 4);
    Command(16025);   // "Crop.Back" outside the quick crop
    EXPECT_EQ(viewer->GetMode(), 4);

    // Without navigation buttons and with the zoom strip switched off.
    settings->viewer.VFlags &= ~(kViewerNavigation);
    settings->viewer.VFlags |= kViewerNoZoomPane;
    viewer->SetMode(0, 0);
    viewer->SetMode(2, 0);
    EXPECT_FALSE(Visible(ID_PANE_NAVIGATION));
    EXPECT_FALSE(Visible(ID_PANE_ZOOM));
    EXPECT_FALSE(control->GetStyle() & IMAGEVIEW_NO_NEIGHBOURS);
}

TEST_F(ImageViewerTest, ModesNeedTheViewerInFront) {
    OpenThree();
    host->GetFocusManager().SetActiveElement(browserPage, 1, 0);
    EXPECT_FALSE(viewer->SetMode(4, 0));
    EXPECT_EQ(viewer->GetMode(), 2);
}

TEST_F(ImageViewerTest, AutoHideEntersThePictureAloneAfterFiveSeconds) {
    settings->viewer.VFlags |= kViewerAutoHide;
    OpenThree();
    EXPECT_EQ(viewer->GetMode(), 1);   // opened with the small pane
    EXPECT_TRUE(Visible(ID_PANE_ON_OPEN));
    EXPECT_NE(viewer->GetAutoHideTimer(), 0u);
    Settle();   // the smooth redraw's request is a command too
    platform::AdvanceClock(4900);
    Settle();
    EXPECT_EQ(viewer->GetMode(), 1);
    Command(16000);   // a command restarts the timer
    Settle();
    platform::AdvanceClock(4900);
    Settle();
    EXPECT_EQ(viewer->GetMode(), 1);
    platform::AdvanceClock(200);
    Settle();
    EXPECT_EQ(viewer->GetMode(), 0);
    EXPECT_FALSE(Visible(ID_PANE_ON_OPEN));
    EXPECT_EQ(viewer->GetAutoHideTimer(), 0u);
}

TEST_F(ImageViewerTest, ZoomKeysAccelerateAndStayWithinFitAndTwenty) {
    OpenThree();
    const double fit = viewer->FitZoom();
    EXPECT_DOUBLE_EQ(fit, 0.25);   // 960 x 1280 in 240 x 320
    EXPECT_NEAR(Zoom(), fit, 1e-9);
    viewer->OnMessage(WM_KEYDOWN, VK_UP, 0);
    EXPECT_NEAR(Zoom(), fit * 1.1, 1e-9);
    viewer->OnMessage(WM_KEYDOWN, VK_UP, 0);
    EXPECT_NEAR(Zoom(), fit * 1.1 * 1.2, 1e-9);
    viewer->OnMessage(WM_KEYDOWN, VK_UP, 0);
    EXPECT_NEAR(Zoom(), fit * 1.1 * 1.2 * 1.3, 1e-9);
    EXPECT_EQ(viewer->GetKeyStep(), 4u);
    viewer->OnMessage(WM_KEYUP, VK_UP, 0);
    EXPECT_EQ(viewer->GetKeyStep(), 1u);
    for (int i = 0; i < 40; ++i) viewer->OnMessage(WM_KEYDOWN, VK_UP, 0);
    EXPECT_DOUBLE_EQ(Zoom(), ImageViewer::kMaxZoom);
    viewer->OnMessage(WM_KEYUP, VK_UP, 0);
    for (int i = 0; i < 40; ++i) viewer->OnMessage(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_DOUBLE_EQ(Zoom(), fit);
    // Left and right keys go to the neighbours through the host.
    viewer->OnMessage(WM_KEYUP, VK_RIGHT, 0);
    Settle();
    EXPECT_EQ(source.current, 2);
}

TEST_F(ImageViewerTest, TheZoomSliderScalesByItsHeightAndRepeatSteps) {
    OpenThree();
    Element* slider = viewer->FindById(ID_VIEWER_ZOOM);
    ASSERT_NE(slider, nullptr);
    const LONG height = slider->GetRect().bottom - slider->GetRect().top;
    ASSERT_GT(height, 0);
    viewer->OnMessage(WM_KEYDOWN, VK_UP, 0);
    viewer->OnMessage(WM_KEYUP, VK_UP, 0);
    const double start = Zoom();
    Command(ID_VIEWER_ZOOM, 1);
    EXPECT_FALSE(viewer->GetControl()->GetStyle() & IMAGEVIEW_REFINE_WHEN_IDLE);
    Command(ID_VIEWER_ZOOM, 0, -height / 10);   // up by a tenth: ten steps in
    EXPECT_NEAR(Zoom(), start * std::pow(1.1, 10), 1e-9);
    ASSERT_NE(viewer->GetZoomInfo(), nullptr);
    EXPECT_TRUE(viewer->GetZoomInfo()->IsVisible());
    EXPECT_EQ(std::u16string(viewer->GetZoomInfo()->GetText()), u"71%");
    Command(ID_VIEWER_ZOOM, 0, height);   // down by its own height: 1.1^-100, held at the fit zoom
    EXPECT_DOUBLE_EQ(Zoom(), viewer->FitZoom());
    double factor = 2.0;
    Command(ID_VIEWER_ZOOM, 0x4000, reinterpret_cast<LPARAM>(&factor));
    EXPECT_NEAR(Zoom(), start * 2.0, 1e-9);
    Command(ID_VIEWER_ZOOM, 0x2000, reinterpret_cast<LPARAM>(&factor));
    Command(ID_VIEWER_ZOOM, 0x2000, reinterpret_cast<LPARAM>(&factor));
    EXPECT_DOUBLE_EQ(Zoom(), viewer->FitZoom());
    double zero = 0;
    Command(ID_VIEWER_ZOOM, 0x4000, reinterpret_cast<LPARAM>(&zero));   // refused, not divided by
    EXPECT_DOUBLE_EQ(Zoom(), viewer->FitZoom());
    Command(ID_VIEWER_ZOOM, 2);
    EXPECT_FALSE(viewer->GetZoomInfo()->IsVisible());
    EXPECT_TRUE(viewer->GetControl()->GetStyle() & IMAGEVIEW_REFINE_WHEN_IDLE);
}

TEST_F(ImageViewerTest, DoubleTapGoesToTheReferenceZoomAndBackToFit) {
    OpenThree();
    // Reference: min(1.0, 3 x 320 / 1280) = 0.75.
    Command(ID_VIEWER_CONTROL, COMMAND_DOUBLE_TAP, MAKELPARAM(120, 160));
    EXPECT_NEAR(Zoom(), 0.75, 1e-9);
    Command(ID_VIEWER_CONTROL, COMMAND_DOUBLE_TAP, MAKELPARAM(120, 160));
    EXPECT_DOUBLE_EQ(viewer->GetControl()->GetTransform().GetRequestedZoom(), -1.0);
    EXPECT_NEAR(Zoom(), 0.25, 1e-9);
    settings->viewer.VFlags |= kViewerEnlargeFit;
    Command(ID_VIEWER_CONTROL, COMMAND_DOUBLE_TAP, MAKELPARAM(120, 160));
    Command(ID_VIEWER_CONTROL, COMMAND_DOUBLE_TAP, MAKELPARAM(120, 160));
    EXPECT_DOUBLE_EQ(viewer->GetControl()->GetTransform().GetRequestedZoom(), -3.0);
}

TEST_F(ImageViewerTest, RotationButtonsTurnThePictureAndMarkTheItem) {
    OpenThree();
    items[1]->m_pendingChanges = 0;
    Command(16000);   // "Left"
    EXPECT_EQ(viewer->GetControl()->GetTransform().GetRequestedRotation(), 90);
    EXPECT_EQ(items[1]->m_record.facts.rotation, 90);
    EXPECT_TRUE(items[1]->m_pendingChanges & 2);
    Command(16001);
    Command(16001);   // "Right" twice
    EXPECT_EQ(viewer->GetControl()->GetTransform().GetRequestedRotation(), 270);
    EXPECT_EQ(items[1]->m_record.facts.rotation, 270);
    // Turned, the fit zoom of the keys takes the sides exchanged.
    EXPECT_DOUBLE_EQ(viewer->FitZoom(), std::min(240.0 / 1280, 320.0 / 960));
}

TEST_F(ImageViewerTest, InformationShowsNameSizeAndFileSize) {
    settings->viewer.VFlags |= kViewerAutoHide | kViewerShowInfo;
    OpenThree();
    ASSERT_EQ(viewer->GetMode(), 1);
    EXPECT_TRUE(Visible(ID_PANE_NOTES));
    EXPECT_EQ(std::u16string(viewer->GetTitleLabel()->GetText()), u"pic1.png");   // the name, not the path
    const std::u16string text = viewer->GetNotesLabel()->GetText();
    EXPECT_EQ(text.rfind(u"960 x 1280 x 24, ", 0), 0u) << std::string(text.begin(), text.end());

    // The file-size forms, by a picture file of each size.
    struct Case {
        uintmax_t bytes;
        const char16_t* suffix;
    };
    const Case cases[] = {{1023, u", 1023B"}, {1024, u", 1.00K"}, {1048576, u", 1.00M"}, {1536, u", 1.50K"}};
    for (const Case& c : cases) {
        std::filesystem::resize_file(root + "/My Documents/pic1.png", c.bytes);
        viewer->UpdateInfoText(1);
        const std::u16string shown = viewer->GetNotesLabel()->GetText();
        EXPECT_EQ(shown, std::u16string(u"960 x 1280 x 24") + c.suffix);
    }
    // Leaving for the tools hides the information.
    Command(ID_VIEWER_CONTROL, COMMAND_CLICK);
    EXPECT_EQ(viewer->GetMode(), 2);
    EXPECT_FALSE(Visible(ID_PANE_NOTES));
}

TEST_F(ImageViewerTest, NotesComeBeforeTheInformation) {
    settings->viewer.VFlags |= kViewerAutoHide | kViewerShowInfo | kViewerShowNotes;
    items[0] = AddPicture(0, 300, 200, 0x0000FF);
    ImageNotes* notes = items[0]->GetNotes();
    ASSERT_NE(notes, nullptr);
    notes->SetString(u"Harbour", ImageNotes::kTitle);
    notes->SetString(u"Boats at dawn", ImageNotes::kText);
    OpenViewer();
    viewer->GoToItem(items[0], 1);
    EXPECT_EQ(std::u16string(viewer->GetTitleLabel()->GetText()), u"Harbour");
    EXPECT_EQ(std::u16string(viewer->GetNotesLabel()->GetText()), u"Boats at dawn");
    EXPECT_TRUE(Visible(ID_PANE_NOTES));
    // A swipe's start hides the pane.
    EXPECT_TRUE(viewer->OnViewEvent(1, 1));
    EXPECT_FALSE(Visible(ID_PANE_NOTES));
}

TEST_F(ImageViewerTest, BackLeavesTheViewerThroughTheBrowser) {
    OpenThree();
    Command(16010);   // "Play"
    EXPECT_EQ(LOWORD(LastBrowserCommand()), ID_VIEWER_START_SLIDESHOW);
    Command(16008);   // "Back"
    EXPECT_EQ(LOWORD(LastBrowserCommand()), ID_VIEWER_LEAVE);
    EXPECT_EQ(viewer->GetCurrentItem(), nullptr);
    Command(ID_VIEWER_PICTURE_LOADED, 0, 7);   // passed on unchanged
    EXPECT_EQ(LOWORD(LastBrowserCommand()), ID_VIEWER_PICTURE_LOADED);
    EXPECT_EQ(browserPage->commands.back().second, 7);
    // Item commands go to the browser's command layer with the item.
    viewer->GoToItem(items[2], 1);
    Command(4325);
    ASSERT_EQ(owner.itemCommands.size(), 1u);
    EXPECT_EQ(owner.itemCommands[0].first, 4325u);
    EXPECT_EQ(owner.itemCommands[0].second, items[2]);
    Command(16002);
    ASSERT_EQ(owner.imageCommands.size(), 1u);
    EXPECT_EQ(owner.imageCommands[0], 4325u);
    EXPECT_EQ(viewer->OnCommand(4711, 0), 0);   // not the viewer's
}

TEST_F(ImageViewerTest, ASlideshowTakesTapsAndItsButtons) {
    OpenThree();
    owner.slideShowState = 1;   // playing
    Command(ID_VIEWER_CONTROL, COMMAND_CLICK);
    ASSERT_EQ(owner.states.size(), 1u);
    EXPECT_EQ(owner.states[0], 2);   // paused
    Command(ID_VIEWER_CONTROL, COMMAND_CLICK);   // paused: the slideshow pane
    EXPECT_EQ(viewer->GetMode(), 3);
    EXPECT_TRUE(Visible(ID_PANE_SLIDESHOW));
    Command(1224, 1);
    EXPECT_EQ(owner.states.back(), 3);   // resumed
    Command(16105);
    EXPECT_EQ(owner.slideShowMenus, 1);
    Command(16104);
    EXPECT_EQ(LOWORD(LastBrowserCommand()), ID_VIEWER_CLOSED_WITH_SLIDESHOW);
    viewer->Close();
    EXPECT_EQ(LOWORD(LastBrowserCommand()), ID_VIEWER_CLOSED_WITH_SLIDESHOW);
    EXPECT_EQ(viewer->GetMode(), 0);
}

TEST_F(ImageViewerTest, NeighboursEndAtTheFirstAndLastPicture) {
    OpenThree();
    Command(16022);
    EXPECT_EQ(source.current, 2);
    Command(16022);   // nothing after the last: it stays
    EXPECT_EQ(source.current, 2);
    // A drag past the last picture springs back and stays.
    ImageViewCtrl* control = viewer->GetControl();
    Drag(200, 40);
    EXPECT_EQ(source.current, 2);
    EXPECT_EQ(control->GetTransform().GetScroll().x, 0);
    EXPECT_EQ(control->GetGestureMode(), IMAGEVIEW_MODE_NONE);
    // A drag to the right goes to the previous picture.
    Drag(40, 200);
    EXPECT_EQ(source.current, 1);
    // The first picture stays the same way.
    Command(16021);
    EXPECT_EQ(source.current, 0);
    Command(16021);
    EXPECT_EQ(source.current, 0);
    Drag(40, 200);
    EXPECT_EQ(source.current, 0);
    EXPECT_EQ(control->GetTransform().GetScroll().x, 0);
    EXPECT_EQ(control->GetGestureMode(), IMAGEVIEW_MODE_NONE);
}

TEST_F(ImageViewerTest, ThePictureIsDrawnFastThenSmooth) {
    OpenThree();
    ImageViewCtrl* control = viewer->GetControl();
    const int asked = control->GetRefineRequests();
    control->Refresh(1);
    EXPECT_FALSE(control->GetStyle() & IMAGEVIEW_REFINE_WHEN_IDLE);   // the fast frame
    EXPECT_EQ(control->GetRefineRequests(), asked + 1);
    Settle();   // the posted request draws the smooth frame
    EXPECT_TRUE(control->GetStyle() & IMAGEVIEW_REFINE_WHEN_IDLE);
    // While the drawing editor holds the pen no refinement is asked for.
    control->SetDrawingActive(1);
    control->ModifyStyle(IMAGEVIEW_FULL_QUALITY, 0, 0);
    EXPECT_FALSE(control->OnIdle());
}

TEST_F(ImageViewerTest, TheScreenShowsThePictureAndTheTools) {
    items[0] = AddPicture(0, 240, 320, 0xFF0000);
    source.current = 0;
    OpenViewer();
    viewer->GoToItem(items[0], 1);
    Settle();
    platform::testing::PngImage screen = SaveScreen("viewer.png");
    ASSERT_EQ(screen.width, 240);
    ASSERT_EQ(screen.height, 320);
    const uint32_t middle = screen.ColorAt(120, 100);   // 0x00BBGGRR
    EXPECT_GT(middle & 0xFF, 0xC0u);                    // the red picture
    EXPECT_LT((middle >> 16) & 0xFF, 0x40u);
    // The tools' bar darkens the bottom of the picture.
    EXPECT_LT(screen.ColorAt(3, 318) & 0xFF, 0x80u);
    Command(ID_VIEWER_CONTROL, COMMAND_CLICK);
    Settle();
    screen = SaveScreen("viewer-alone.png");
    EXPECT_GT(screen.ColorAt(3, 318) & 0xFF, 0xC0u);   // the picture alone
}

namespace {

// A 2 x 2 GIF of four pages (colours 0 to 3 of its palette).
std::vector<uint8_t> FourPageGif() {
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x81, 0, 0,
                              255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    for (uint32_t page = 0; page < 4; ++page) {
        const std::vector<uint8_t> descriptor = {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2};
        g.insert(g.end(), descriptor.begin(), descriptor.end());
        // Clear, four pixels of the page's colour, end; codes of 3 bits growing to 4.
        const uint32_t codes[] = {4, page, page, page, page, 5};
        uint32_t bits = 0, count = 0, size = 3;
        int next = 6;
        std::vector<uint8_t> data;
        for (int i = 0; i < 6; ++i) {
            bits |= codes[i] << count;
            count += size;
            for (; count >= 8; count -= 8, bits >>= 8) data.push_back(static_cast<uint8_t>(bits));
            if (i >= 2 && i < 5 && ++next == (1 << size)) ++size;
        }
        if (count) data.push_back(static_cast<uint8_t>(bits));
        g.push_back(static_cast<uint8_t>(data.size()));
        g.insert(g.end(), data.begin(), data.end());
        g.push_back(0);
    }
    g.push_back(0x3B);
    return g;
}

// The picture of one item as the browser lends it: the item's surface itself
// (its three leading words stand for the record's, then its bitmap).
class ItemSource : public PictureSource {
public:
    explicit ItemSource(ImageItem* item) : m_item(item) {}
    PictureRecord* GetPicture(int key, double) override {
        return key == 0 ? reinterpret_cast<PictureRecord*>(m_item->m_image) : nullptr;
    }
    BOOL GetPictureInfo(int key, PictureInfo* info) override {
        if (key != 0) return 0;
        info->width = info->height = 2;
        info->zoom = -1.0;
        return 1;
    }
    void ReleasePicture(int, PictureRecord*) override {}
    int SelectPicture(int, int) override { return 0; }
    BOOL IsPicture(int key, int) override { return key == 0; }

private:
    ImageItem* m_item;
};

}  // namespace

TEST_F(ImageViewerTest, MultiPagePicturesPage) {
    std::filesystem::create_directories(root + "/My Documents");
    WriteFile(root + "/My Documents/pages.gif", FourPageGif());
    FileItem* item = AddItemForPath(u"\\My Documents\\pages.gif", &collection);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->m_image->LoadFrameFromFile(u"\\My Documents\\pages.gif", nullptr, 0), 0u);
    item->SetProperty(ImageItem::kPropertyFrameCount, 4, 0);
    OpenViewer();
    ItemSource pages(item);
    viewer->SetItemSource(&pages);
    viewer->GoToItem(item, 1);
    EXPECT_TRUE(Visible(ID_PANE_TIFF));
    EXPECT_EQ(std::u16string(viewer->GetPageLabel()->GetText()), u"1\\4");
    Command(16036);   // "Page.Next"
    EXPECT_EQ(viewer->GetPage(), 1);
    EXPECT_EQ(std::u16string(viewer->GetPageLabel()->GetText()), u"2\\4");
    const unsigned beeps = platform::BeepCount();
    EXPECT_FALSE(viewer->ShowPage(3, 0));   // page 5 of 4: a beep, nothing else
    EXPECT_EQ(platform::BeepCount(), beeps + 1);
    EXPECT_EQ(viewer->GetPage(), 1);
    EXPECT_TRUE(viewer->ShowPage(3, 1));
    EXPECT_EQ(std::u16string(viewer->GetPageLabel()->GetText()), u"4\\4");
    Command(16035);   // "Page.Prev"
    EXPECT_EQ(viewer->GetPage(), 2);
    // Another picture starts at its first page without the page pane.
    items[0] = AddPicture(1, 30, 20, 0x00FF00);
    source.current = 1;
    viewer->SetItemSource(&source);
    viewer->GoToItem(items[0], 1);
    EXPECT_EQ(viewer->GetPage(), 0);
    EXPECT_FALSE(Visible(ID_PANE_TIFF));
    EXPECT_FALSE(viewer->ShowPage(1, 0));
}
