// The HTML control: a page from the device's files laid out and painted on
// the screen (text, style sheet colours, a picture), the notifications its
// parent gets, links, scrolling, stopping, network pages through the
// installed fetcher, and the address and text helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/htmlview.h"
#include "platform/src/htmlview_page.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PngFile.h"
#include "platform/testing/PngImage.h"
#include "platform/tests/DeviceFixture.h"
#include "platform/windows.h"

namespace {

using platform::testing::Eventually;

struct Note {
    UINT code;
    UINT_PTR id;
    std::string target;
};

std::vector<Note> g_notes;
LRESULT g_hotspotAnswer = 0;

LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        const auto* nm = reinterpret_cast<const NMHTMLVIEW*>(lParam);
        g_notes.push_back({nm->hdr.code, nm->hdr.idFrom, nm->szTarget ? nm->szTarget : ""});
        return nm->hdr.code == NM_HOTSPOT ? g_hotspotAnswer : 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::string ReadTestFile(const std::string& name) {
    std::ifstream in(std::string(SUITE_TEST_DATA) + "/html/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The control's origin on the screen.
constexpr int kLeft = 10, kTop = 20;

class HtmlView : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetScreenSize(240, 320);
        g_notes.clear();
        g_hotspotAnswer = 0;
        ASSERT_TRUE(InitHTMLControl(nullptr));
        ASSERT_TRUE(InitHTMLControl(nullptr));   // a second time is harmless
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"HtmlViewTestParent";
        ASSERT_TRUE(RegisterClassW(&wc));
        parent = CreateWindowExW(0, u"HtmlViewTestParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        view = CreateWindowExW(0, WC_HTML, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, kLeft, kTop, 200, 120,
                               parent, reinterpret_cast<HMENU>(7004), nullptr, nullptr);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(SendMessageW(view, DTM_ENABLESCRIPTING, 0, 1), 0);
        for (const char* name : {"page.htm", "page.css", "second.htm"}) Put(std::string("Pages/") + name, ReadTestFile(name));
        // 2 x 2: the left column opaque green, the right one transparent.
        const DWORD dot[] = {0xFF00FF00u, 0x00000000u, 0xFF00FF00u, 0x00000000u};
        std::filesystem::create_directories(L("Pages/pictures"));
        ASSERT_TRUE(platform::testing::WritePngFile(L("Pages/pictures/dot.png"), 2, 2, dot, true));
    }
    void TearDown() override {
        if (IsWindow(parent)) DestroyWindow(parent);
        Pump();
        UnregisterClassW(u"HtmlViewTestParent", nullptr);
        platform::SetHtmlFetcher(nullptr);
        platform::SetScreenSize(480, 640);
        DeviceTest::TearDown();
    }
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    static size_t Count(UINT code) {
        size_t n = 0;
        for (const Note& note : g_notes) n += note.code == code;
        return n;
    }
    // Pumps until the count-th page is complete.
    static bool WaitForDocuments(size_t count) {
        return Eventually([&] {
            Pump();
            return Count(NM_DOCUMENTCOMPLETE) >= count;
        });
    }
    void Navigate(const char16_t* address) { SendMessageW(view, DTM_NAVIGATE, 0, reinterpret_cast<LPARAM>(address)); }
    platform::testing::PngImage Screen() {
        platform::PaintPendingWindows();
        const std::string path = L("screen.png");
        platform::testing::PngImage png;
        EXPECT_TRUE(platform::SaveScreenPng(path.c_str()));
        EXPECT_TRUE(platform::testing::ReadPng(path, &png));
        return png;
    }
    // Screen colour at a point of the control.
    static uint32_t At(const platform::testing::PngImage& png, int x, int y) { return png.ColorAt(kLeft + x, kTop + y); }
    static bool Bluish(uint32_t c) { return GetBValue(c) > 150 && GetRValue(c) < 100 && GetGValue(c) < 100; }
    static int CountBluish(const platform::testing::PngImage& png, const RECT& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += Bluish(At(png, x, y));
        return n;
    }

    HWND parent = nullptr;
    HWND view = nullptr;
};

TEST_F(HtmlView, ALocalPageShowsItsTextStyleColoursAndPicture) {
    Navigate(u"\\Pages\\page.htm");
    ASSERT_TRUE(WaitForDocuments(1));
    const platform::testing::PngImage png = Screen();
    // The heading's blue text in its 40-pixel line, not outside the control.
    EXPECT_GT(CountBluish(png, RECT{0, 0, 120, 40}), 30);
    EXPECT_EQ(At(png, 150, 20), RGB(255, 255, 255));
    // The style sheet's red band of 100 x 30 below it.
    EXPECT_EQ(At(png, 50, 55), RGB(255, 0, 0));
    EXPECT_EQ(At(png, 99, 41), RGB(255, 0, 0));
    EXPECT_EQ(At(png, 101, 55), RGB(255, 255, 255));
    // The picture stretched to 40 x 20: its opaque green half, its transparent half over the page.
    EXPECT_EQ(At(png, 5, 80), RGB(0, 255, 0));
    EXPECT_EQ(At(png, 15, 75), RGB(0, 255, 0));
    EXPECT_EQ(At(png, 35, 80), RGB(255, 255, 255));
    // The link below in its own blue; the script wrote nothing.
    EXPECT_GT(CountBluish(png, RECT{0, 100, 200, 120}), 10);
}

TEST_F(HtmlView, TheParentIsToldBeforeAndAfterEachNavigation) {
    Navigate(u"\\Pages\\page.htm");
    ASSERT_TRUE(WaitForDocuments(1));
    ASSERT_EQ(g_notes.size(), 3u);
    const UINT codes[] = {NM_BEFORENAVIGATE, NM_NAVIGATECOMPLETE, NM_DOCUMENTCOMPLETE};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_notes[i].code, codes[i]);
        EXPECT_EQ(g_notes[i].id, 7004u);
        EXPECT_EQ(g_notes[i].target, "\\Pages\\page.htm");
    }
    // A page that does not exist still completes, with a page that says so.
    Navigate(u"\\Pages\\missing.htm");
    ASSERT_TRUE(WaitForDocuments(2));
    EXPECT_EQ(g_notes.back().target, "\\Pages\\missing.htm");
    const platform::testing::PngImage png = Screen();
    int dark = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) dark += GetRValue(At(png, x, y)) < 100;
    EXPECT_GT(dark, 50);
    EXPECT_NE(At(png, 50, 55), RGB(255, 0, 0));
}

TEST_F(HtmlView, ATappedLinkIsOfferedToTheParentThenFollowed) {
    Navigate(u"\\Pages\\page.htm");
    ASSERT_TRUE(WaitForDocuments(1));
    platform::PaintPendingWindows();
    // The parent takes the first tap itself: the page stays.
    g_hotspotAnswer = 1;
    platform::InjectPointer(platform::PointerAction::Down, kLeft + 20, kTop + 112);
    platform::InjectPointer(platform::PointerAction::Up, kLeft + 20, kTop + 112);
    Pump();
    ASSERT_EQ(Count(NM_HOTSPOT), 1u);
    EXPECT_EQ(g_notes.back().target, "file:///Pages/second.htm");
    EXPECT_EQ(Count(NM_BEFORENAVIGATE), 1u);
    // Left to the control, the link is followed.
    g_hotspotAnswer = 0;
    platform::InjectPointer(platform::PointerAction::Down, kLeft + 20, kTop + 112);
    platform::InjectPointer(platform::PointerAction::Up, kLeft + 20, kTop + 112);
    ASSERT_TRUE(WaitForDocuments(2));
    EXPECT_EQ(g_notes.back().target, "file:///Pages/second.htm");
    EXPECT_EQ(At(Screen(), 150, 100), RGB(0, 255, 0));
    // A tap beside any link changes nothing.
    platform::InjectPointer(platform::PointerAction::Down, kLeft + 150, kTop + 100);
    platform::InjectPointer(platform::PointerAction::Up, kLeft + 150, kTop + 100);
    Pump();
    EXPECT_EQ(Count(NM_HOTSPOT), 2u);
}

TEST_F(HtmlView, DraggingScrollsALongPageWithinItsLength) {
    std::string page = "<html><body style='margin:0'>";
    for (int i = 0; i < 10; ++i)
        page += "<div style='height:50px; background-color:" + std::string(i % 2 ? "#ff0000" : "#0000ff") + "'></div>";
    Put("Pages/long.htm", page + "</body></html>");
    Navigate(u"\\Pages\\long.htm");
    ASSERT_TRUE(WaitForDocuments(1));
    EXPECT_EQ(At(Screen(), 100, 10), RGB(0, 0, 255));
    // Up by 60: the second (red) band is at the top.
    platform::InjectPointer(platform::PointerAction::Down, kLeft + 100, kTop + 100);
    platform::InjectPointer(platform::PointerAction::Move, kLeft + 100, kTop + 70);
    platform::InjectPointer(platform::PointerAction::Move, kLeft + 100, kTop + 40);
    platform::InjectPointer(platform::PointerAction::Up, kLeft + 100, kTop + 40);
    Pump();
    EXPECT_EQ(At(Screen(), 100, 0), RGB(255, 0, 0));
    EXPECT_EQ(At(Screen(), 100, 45), RGB(0, 0, 255));
    // Far down: the page's end (500 pixels) stays at the control's bottom.
    for (int i = 0; i < 4; ++i) {
        platform::InjectPointer(platform::PointerAction::Down, kLeft + 100, kTop + 110);
        platform::InjectPointer(platform::PointerAction::Move, kLeft + 100, kTop + 0);
        platform::InjectPointer(platform::PointerAction::Up, kLeft + 100, kTop + 0);
        Pump();
    }
    const platform::testing::PngImage png = Screen();
    EXPECT_EQ(At(png, 100, 119), RGB(255, 0, 0));   // the last band (9) ends at 500
    EXPECT_EQ(At(png, 100, 65), RGB(0, 0, 255));    // band 8: 400..450 shown at 20..70
    EXPECT_EQ(Count(NM_HOTSPOT), 0u);
}

// A fetcher that serves from a table and can hold a request until released.
std::mutex g_fetchLock;
std::vector<std::pair<std::string, std::string>> g_served;
std::vector<std::string> g_asked;
std::atomic<bool> g_hold{false};

bool TableFetch(const char* url, size_t limit, std::string* body, std::string* finalUrl,
                const std::atomic<bool>* cancelled) {
    {
        std::lock_guard<std::mutex> guard(g_fetchLock);
        g_asked.push_back(url);
    }
    while (g_hold.load() && !cancelled->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> guard(g_fetchLock);
    for (auto& [address, bytes] : g_served)
        if (address == url && bytes.size() <= limit) {
            *body = bytes;
            if (address == "http://peer.test/start") *finalUrl = "http://peer.test/landed/";
            return true;
        }
    return false;
}

TEST_F(HtmlView, NetworkPagesComeThroughTheFetcherAndTakeNoDeviceFiles) {
    {
        std::lock_guard<std::mutex> guard(g_fetchLock);
        g_asked.clear();
        g_served = {{"http://peer.test/start",
                     "<html><head><link rel='stylesheet' href='s.css'></head><body>"
                     "<div class='a'></div><img src='file:///Pages/pictures/dot.png' width=40 height=20>"
                     "<img src='\\Pages\\pictures\\dot.png' width=40 height=20></body></html>"},
                    {"http://peer.test/landed/s.css", "body{margin:0} .a{background-color:#ff0000;height:20px}"}};
    }
    // Without a fetcher a network page does not load.
    Navigate(u"http://peer.test/start");
    ASSERT_TRUE(WaitForDocuments(1));
    EXPECT_NE(At(Screen(), 50, 10), RGB(255, 0, 0));
    platform::SetHtmlFetcher(TableFetch);
    Navigate(u"http://peer.test/start");
    ASSERT_TRUE(WaitForDocuments(2));
    // Reported at the address it ended at; the style sheet resolved from there.
    EXPECT_EQ(g_notes.back().target, "http://peer.test/landed/");
    const platform::testing::PngImage png = Screen();
    EXPECT_EQ(At(png, 50, 10), RGB(255, 0, 0));
    // The device's picture was not read for a network page.
    EXPECT_NE(At(png, 5, 30), RGB(0, 255, 0));
    std::lock_guard<std::mutex> guard(g_fetchLock);
    EXPECT_EQ(g_asked, (std::vector<std::string>{"http://peer.test/start", "http://peer.test/landed/s.css"}));
}

TEST_F(HtmlView, StopAbandonsThePageBeingFetchedAndClearEmptiesTheView) {
    Navigate(u"\\Pages\\page.htm");
    ASSERT_TRUE(WaitForDocuments(1));
    platform::SetHtmlFetcher(TableFetch);
    {
        std::lock_guard<std::mutex> guard(g_fetchLock);
        g_asked.clear();
        g_served = {{"http://peer.test/slow", "<body style='background-color:#00ff00'></body>"}};
    }
    g_hold = true;
    Navigate(u"http://peer.test/slow");
    ASSERT_TRUE(Eventually([] {
        std::lock_guard<std::mutex> guard(g_fetchLock);
        return !g_asked.empty();
    }));
    SendMessageW(view, DTM_STOP, 0, 0);
    g_hold = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Pump();
    EXPECT_EQ(Count(NM_DOCUMENTCOMPLETE), 1u);
    EXPECT_EQ(Count(NM_BEFORENAVIGATE), 2u);
    // The page shown before stays until it is cleared.
    EXPECT_EQ(At(Screen(), 50, 55), RGB(255, 0, 0));
    SendMessageW(view, DTM_CLEAR, 0, 0);
    EXPECT_EQ(At(Screen(), 50, 55), RGB(255, 255, 255));
    // Destroying the control while a page is on its way is safe.
    g_hold = true;
    Navigate(u"http://peer.test/slow");
    DestroyWindow(view);
    g_hold = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Pump();
    EXPECT_EQ(Count(NM_DOCUMENTCOMPLETE), 1u);
}

TEST_F(HtmlView, APageOverTheSizeLimitIsNotShownAndAHiddenControlLoadsForWhenItShows) {
    // Over 2 MiB: the control shows its error page instead of the red one.
    const std::string red = "<body style='background-color:#ff0000'>";
    Put("Pages/huge.htm", red + std::string((2u << 20) + 16, ' ') + "</body>");
    Navigate(u"\\Pages\\huge.htm");
    ASSERT_TRUE(WaitForDocuments(1));
    EXPECT_NE(At(Screen(), 50, 55), RGB(255, 0, 0));
    // Hidden, it still navigates and paints nothing; shown, the page is there.
    ShowWindow(view, SW_HIDE);
    Put("Pages/small.htm", red + "x</body>");
    Navigate(u"\\Pages\\small.htm");
    ASSERT_TRUE(WaitForDocuments(2));
    EXPECT_NE(At(Screen(), 50, 55), RGB(255, 0, 0));
    ShowWindow(view, SW_SHOW);
    EXPECT_EQ(At(Screen(), 50, 55), RGB(255, 0, 0));
}

TEST(HtmlAddresses, DevicePathsAndFileAddressesResolveAsOne) {
    using namespace platform::html;
    struct Case {
        const char* base;
        const char* reference;
        const char* resolved;
    } cases[] = {
        {"file:///Pages/page.htm", "pictures/dot.png", "file:///Pages/pictures/dot.png"},
        {"file:///Pages/sub/page.htm", "../up.css", "file:///Pages/up.css"},
        {"file:///Pages/page.htm", "\\Other\\x.htm", "file:///Other/x.htm"},
        {"file:///Pages/page.htm", "http://host/a", "http://host/a"},
        {"http://host/dir/page?q=1", "img.png", "http://host/dir/img.png"},
        {"http://host/dir/page", "/top.css", "http://host/top.css"},
        {"https://host/dir/", "//cdn/x.css", "https://cdn/x.css"},
        {"http://host/a/b/c", "./../d/./e?x=../y", "http://host/a/d/e?x=../y"},
        {"http://host/a/", "../../..", "http://host/"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveAddress(c.base, c.reference), c.resolved) << c.reference;
    EXPECT_EQ(NormaliseAddress("\\My Documents\\a.htm"), "file:///My Documents/a.htm");
    EXPECT_EQ(NormaliseAddress("file://\\My Documents\\a.htm"), "file:///My Documents/a.htm");
    EXPECT_EQ(DevicePathOf("file:///My%20Documents/a.htm#top"), u"\\My Documents\\a.htm");
    EXPECT_EQ(DevicePathOf("http://host/a"), u"");
}

TEST(HtmlAddresses, PageBytesBecomeUtf8WhateverTheirEncoding) {
    using platform::html::PageTextAsUtf8;
    EXPECT_EQ(PageTextAsUtf8("plain"), "plain");
    EXPECT_EQ(PageTextAsUtf8("\xEF\xBB\xBF" "caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(PageTextAsUtf8(std::string("\xFF\xFE" "a\0\xE9\0", 6)), "a\xC3\xA9");
    EXPECT_EQ(PageTextAsUtf8(std::string("\xFE\xFF\0a\0\xE9", 6)), "a\xC3\xA9");
    EXPECT_EQ(PageTextAsUtf8("caf\xE9"), "caf\xC3\xA9");          // Latin-1
    EXPECT_EQ(PageTextAsUtf8("cut \xC3"), "cut \xC3\x83");       // a cut sequence is not UTF-8
}

}  // namespace
