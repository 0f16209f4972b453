#pragma once
// A device for the browser's page tests: the default skin as built (either
// size), the program's elements made as the frame's factory makes them, a
// host window over the screen that hands commands to the browser page, and
// helpers that make folders of pictures. The clock is the real one: the
// loader thread decodes while the test waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/ResourceStrings.h"
#include "base/ScreenInfo.h"
#include "base/Stream.h"
#include "browser/MainBrowserWnd.h"
#include "browser/OrientationSensors.h"
#include "browser/ThumbListView.h"
#include "browser/testing/BrowserPageElements.h"
#include "gui/ButtonElement.h"
#include "gui/Dialog.h"
#include "gui/ElementFactory.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/Skin.h"
#include "gui/TabBar.h"
#include "gui/TextElement.h"
#include "gui/testing/SkinTestDevice.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "library/ImageItem.h"
#include "library/FolderScanner.h"
#include "library/ItemCollection.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/shellnotify.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PngFile.h"
#include "platform/windows.h"

class BrowserPageDevice : public SkinTestDevice {
protected:
    virtual int ScreenWidth() const { return 240; }
    virtual int ScreenHeight() const { return 320; }
    virtual const char16_t* SkinName() const { return ScreenWidth() >= 480 ? u"Default.VGA" : u"Default"; }

    void SetUp() override {
        SkinTestDevice::SetUp();
        platform::SetScreenSize(ScreenWidth(), ScreenHeight());
        ResetScreenInfoCache();
        Framework().SetUiState(0);
        Framework().SetFullScreen(0);
        Framework().InvalidateSipCache();
        for (const char* package : {"Default.zpk", "Default.VGA.zpk", "Black.zpk", "Black.VGA.zpk"})
            std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/skins/" + package, Skins() + "/" + package,
                                       std::filesystem::copy_options::overwrite_existing);
        skin = new Skin;
        ASSERT_TRUE(skin->Load(SkinName(), &factory));
        LoadLanguageModule(reinterpret_cast<HINSTANCE>(0x400000), nullptr, LANGUAGE_MODULE_NONE);
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = HostWindowProc;
        wc.lpszClassName = u"BrowserTestHost";
        RegisterClassW(&wc);
        host = new BrowserTestHost;
        window = CreateWindowExW(0, u"BrowserTestHost", u"", WS_VISIBLE, 0, 0, ScreenWidth(), ScreenHeight(), nullptr,
                                 nullptr, nullptr, host);
        ASSERT_NE(window, nullptr);
        SetActiveWindow(window);
        ::SetFocus(window);
    }
    void TearDown() override {
        if (browser) browser->GetLoader()->Cancel(TRUE, TRUE);
        StopOrientationSensor();   // the frame stops it when its window goes
        WatchFolderChanges(nullptr, 0, nullptr, 0);
        if (window && IsWindow(window)) DestroyWindow(window);
        window = nullptr;
        delete browser;
        browser = nullptr;
        delete host;
        host = nullptr;
        UnregisterClassW(u"BrowserTestHost", nullptr);
        delete skin;
        skin = nullptr;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message == WM_FILECHANGEINFO) SHChangeNotifyFree(reinterpret_cast<FILECHANGENOTIFY*>(m.lParam));
        SetImageAbortFlag(0);   // a stopped loader leaves it set
        DestroyDefaultAllocator();
        ResetLanguageForTests();
        SkinTestDevice::TearDown();
        ResetScreenInfoCache();
    }

    // The browser page built on the host, as the frame builds it.
    void MakeBrowser() {
        browser = new MainBrowserWnd;
        host->browser = browser;
        ASSERT_TRUE(browser->AttachLayoutToHost(host));
        host->GetFocusManager().SetActiveElement(browser, 1, 1);
        ASSERT_NE(browser->GetList(), nullptr);
    }
    ThumbListView* List() const { return browser->GetList(); }
    ItemCollection* Items() const { return browser->GetCollection(); }

    // Dispatches what waits in the queue (no waiting).
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Change notices are the frame's; these tests drop them.
            if (m.message == WM_FILECHANGEINFO) {
                SHChangeNotifyFree(reinterpret_cast<FILECHANGENOTIFY*>(m.lParam));
                continue;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Until every entry has its thumbnail (or an error), pumping the loader's messages.
    bool AllThumbnailsLoaded() {
        const bool done = platform::testing::Eventually([&] {
            Pump();
            for (int i = 0; i < Items()->GetCount(); ++i) {
                DWORD needs = 0;
                Items()->GetItemProperty(i, ItemCollection::kPropertyNeedsThumbnail, &needs);
                if (needs) return false;
            }
            return browser->GetLoader()->GetInfo(5) == 0;
        });
        if (!done)
            for (int i = 0; i < Items()->GetCount(); ++i) {
                DWORD needs = 0;
                Items()->GetItemProperty(i, ItemCollection::kPropertyNeedsThumbnail, &needs);
                if (needs) ADD_FAILURE() << "entry " << i << " has no thumbnail; loader job " << browser->GetLoader()->GetInfo(5);
            }
        return done;
    }
    // The row of the entry named name, -1 when none.
    int Row(const WCHAR* name) const { return Items()->FindItemByName(name); }
    std::u16string PathLabel() const {
        TextElement* label = browser->GetPathLabel();
        return label && label->GetText() ? label->GetText() : u"?";
    }
    // A tap on a row as the list reports it.
    void Tap(int row) {
        ListNotification n{};
        n.code = LIST_ACTIVATE;
        n.item = row;
        n.id = MainBrowserWnd::kIdList;
        browser->OnNotify(6, reinterpret_cast<LPARAM>(&n), MainBrowserWnd::kIdList);
    }
    // Paints the host and saves the screen as a PNG (for a look at the page).
    void SaveScreen(const std::string& name) {
        browser->InvalidateTree();
        UpdateWindow(window);
        Pump();
        UpdateWindow(window);
        std::filesystem::create_directories(::testing::TempDir() + "browser-screens");
        platform::SaveScreenPng((::testing::TempDir() + "browser-screens/" + name + ".png").c_str());
    }
    COLORREF ScreenPixel(int x, int y) {
        HDC screen = GetDC(nullptr);
        const COLORREF c = GetPixel(screen, x, y);
        ReleaseDC(nullptr, screen);
        return c;
    }

    // A solid-coloured JPEG (colour 0xRRGGBB) at a device path.
    void MakeJpeg(const WCHAR* path, int w, int h, uint32_t colour) {
        ImageSurface s;
        ASSERT_TRUE(s.Create(w, h, 24, nullptr, 0, nullptr, FALSE));
        BitmapDescriptor* b = s.GetBitmap();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                BYTE* p = b->pixels + b->topRowOffset + y * b->stride + 3 * x;
                p[0] = static_cast<BYTE>(colour);
                p[1] = static_cast<BYTE>(colour >> 8);
                p[2] = static_cast<BYTE>(colour >> 16);
            }
        Stream* stream = nullptr;
        ASSERT_EQ(OpenStream(&stream, path, FALSE, 0), 0);
        ASSERT_EQ(s.Save(stream, u"x.jpg", nullptr, 92), 0u);
        ReleaseStream(stream);
    }
    void MakeFolder(const char* linuxRelative) { std::filesystem::create_directories(root + "/" + linuxRelative); }
    void WriteBytes(const char* linuxRelative, const std::string& bytes) {
        std::ofstream out(root + "/" + linuxRelative, std::ios::binary);
        out << bytes;
    }

    BrowserPageFactory factory;
    Skin* skin = nullptr;
    BrowserTestHost* host = nullptr;
    HWND window = nullptr;
    MainBrowserWnd* browser = nullptr;
};
