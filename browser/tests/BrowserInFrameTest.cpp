// The browser page in the program's frame, driven by injected taps: the
// start page, a folder opened by tapping it, its thumbnails filling in, and
// the tab bar's Back and Home.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/ResourceStrings.h"
#include "base/Stream.h"
#include "browser/AppFrame.h"
#include "browser/ThumbListView.h"
#include "browser/testing/BrowserDevice.h"
#include "gui/TabBar.h"
#include "gui/TextElement.h"
#include "imaging/ImageSurface.h"
#include "library/ImageItem.h"
#include "platform/display.h"
#include "platform/testing/Eventually.h"
#include "platform/windows.h"

namespace {

using platform::PointerAction;

// Each test builds a real AppFrame and works it from the test's own thread. A screen point is
// computed from the live list or tab bar, a press and release are injected there, and the message
// queue is drained until the page shows the expected state. The frame pointer is the shared state:
// Start sets it, Browser() and the helpers built on it dereference it unchecked, and TearDown
// deletes it. So Start has to succeed before anything else touches the browser.
class BrowserInFrame : public BrowserDevice {
protected:
    void SetUp() override {
        BrowserDevice::SetUp();
        std::filesystem::create_directories(L("Pics/Trip"));
        LoadLanguageModule(reinterpret_cast<HINSTANCE>(0x400000), nullptr, LANGUAGE_MODULE_NONE);
    }
    // The frame goes first, while the language strings and the base fixture's device still exist.
    // Deleting null is harmless, so a test that never called Start also ends properly.
    void TearDown() override {
        delete frame;
        frame = nullptr;
        ResetLanguageForTests();
        BrowserDevice::TearDown();
    }
    void MakePicture(const WCHAR* path) {
        ImageSurface s;
        ASSERT_TRUE(s.Create(120, 90, 24, nullptr, 0, nullptr, FALSE));
        BitmapDescriptor* b = s.GetBitmap();
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) {
                // Three bytes per pixel at 24 bits, with rows counted from the top one: x = 10, y
                // = 2 lands at topRowOffset + 2 * stride + 30.
                BYTE* p = b->pixels + b->topRowOffset + y * b->stride + 3 * x;
                // The largest values are 119 * 2 = 238 and 89 * 2 = 178, so neither gradient wraps
                // in a byte.
                p[0] = static_cast<BYTE>(x * 2);
                p[1] = static_cast<BYTE>(y * 2);
                p[2] = 160;
            }
        Stream* stream = nullptr;
        ASSERT_EQ(OpenStream(&stream, path, FALSE, 0), 0);
        ASSERT_EQ(s.Save(stream, u"x.jpg", nullptr, 90), 0u);
        ReleaseStream(stream);
    }
    // Stops at the first step that fails. The frame stays set even then, and TearDown frees it.
    bool Start(const WCHAR* path) {
        frame = new AppFrame;
        if (!frame->CreateFrame(GetModuleHandleW(nullptr))) return false;
        MainBrowserWnd& browser = frame->GetBrowser();
        browser.GetSettings().browser.OpenBrowser = 1;
        if (!browser.AttachLayout(frame)) return false;
        return browser.OpenStartPath(path) != 0;
    }
    // Returns as soon as the queue is empty and never waits for a message, so results that arrive
    // later need repeated calls, as in the Eventually conditions.
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    void Tap(POINT at) {
        // Both at once: a slow paint between them would make the press a hold.
        platform::InjectPointer(PointerAction::Down, at.x, at.y);
        platform::InjectPointer(PointerAction::Up, at.x, at.y);
        Pump();
        Pump();
    }
    POINT CentreOfRow(int row) {
        RECT r{};
        EXPECT_TRUE(Browser().GetList()->GetItemRect(row, &r, ListControl::kWhole));
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Finds the tab by its command, not its position. If none matches, or there is no tab bar, the
    // failure is recorded and the caller still gets the point 0, 0.
    POINT CentreOfTab(UINT command) {
        TabBar* tabs = Browser().GetTabBar();
        for (int i = 0; tabs && i < tabs->GetTabCount(); ++i)
            if (tabs->GetTab(i)->commandId == command) {
                const RECT& r = tabs->GetTab(i)->rect;
                return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            }
        ADD_FAILURE() << "no tab " << command;
        return POINT{0, 0};
    }
    MainBrowserWnd& Browser() { return frame->GetBrowser(); }
    std::u16string Path() {
        TextElement* label = Browser().GetPathLabel();
        // A missing label or null text becomes "?", which matches no expected path, so a wait
        // simply goes on.
        return label && label->GetText() ? label->GetText() : u"?";
    }

    AppFrame* frame = nullptr;
};

TEST_F(BrowserInFrame, TapsOpenAFolderAndTheTabsGoBackAndHome) {
    ASSERT_TRUE(Start(u""));   // the frame starts the imaging engine the pictures are made with
    MakePicture(u"\\Pics\\one.jpg");
    MakePicture(u"\\Pics\\two.jpg");
    MakePicture(u"\\Pics\\Trip\\three.jpg");
    EXPECT_TRUE(frame->IsBrowserCurrent());
    EXPECT_EQ(Browser().GetPageKind(), kPageHome);
    // The title label carries the program's name.
    TextElement* title = dynamic_cast<TextElement*>(Browser().FindByName("Title", 2073, TRUE));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::u16string(title->GetText()), u"Zuvex Marovel");

    Browser().Navigate(kPageFolder, u"\\Pics", TRUE, nullptr);
    ItemCollection* items = Browser().GetCollection();
    // Two pictures and the Trip folder; three.jpg lies inside Trip and is not counted here.
    ASSERT_EQ(items->GetCount(), 3);
    ASSERT_TRUE(platform::testing::Eventually([&] {
        Pump();
        return items->GetItem(items->FindItemByName(u"one.jpg"))->HasThumbnailPixels() &&
               items->GetItem(items->FindItemByName(u"two.jpg"))->HasThumbnailPixels();
    }));
    const int trip = items->FindItemByName(u"Trip");
    ASSERT_GE(trip, 0);
    // The item's index in the collection serves directly as its row in the list.
    Tap(CentreOfRow(trip));
    ASSERT_TRUE(platform::testing::Eventually([&] {
        Pump();
        return Path() == u"\\Pics\\Trip";
    }));
    EXPECT_EQ(Browser().GetCollection()->GetCount(), 1);

    Tap(CentreOfTab(1118));   // Back
    ASSERT_TRUE(platform::testing::Eventually([&] {
        Pump();
        return Path() == u"\\Pics";
    }));
    // Going back selects the folder that was just left.
    EXPECT_EQ(Browser().GetList()->GetSelectionFirst(), Browser().GetCollection()->FindItemByName(u"Trip"));

    Tap(CentreOfTab(1104));   // Home
    ASSERT_TRUE(platform::testing::Eventually([&] {
        Pump();
        return Browser().GetPageKind() == kPageHome;
    }));
    EXPECT_EQ(Browser().GetHistoryCount(), 0);
}

}  // namespace
