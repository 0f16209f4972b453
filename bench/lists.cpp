// One kinetic-scroll frame of a 480 x 640 list of thumbnails, beside one
// plain copy of the frame. The list uses the default skin's row template
// (row backgrounds, selection, texts and separators from the skin); its owner
// draws a thumbnail into each row's picture rectangle and names the row. A
// frame is what the list's scroller does at each step of a fling: the back
// buffer's rows are moved, the band that scrolled in is drawn, and the
// frame is presented to the headless screen.
// Then the same for the photo browser's real thumbnail page: a folder of the
// camera picture set (bench/library/CameraPictures.h; SUITE_BENCH_LIBRARY_PICTURES
// of them) in the icons view, 4 a row, every thumbnail loaded as far as the
// thumbnail memory cap keeps them, one kinetic-scroll frame beside one memcpy
// of the frame, in turn in every iteration; ratio_min / ratio_median: the
// frame over the memcpy ("x memcpy").
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Allocator.h"
#include "bench/Paired.h"
#include "bench/browser/SkinnedHost.h"
#include "bench/library/CameraPictures.h"
#include "browser/MainBrowserWnd.h"
#include "browser/ThumbListView.h"
#include "browser/testing/BrowserPageElements.h"
#include "library/ImageItem.h"
#include "gui/Canvas.h"
#include "gui/Element.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/ListControl.h"
#include "gui/Skin.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImagingContext.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/windows.h"

namespace {

constexpr int kWidth = 480, kHeight = 640, kItems = 2000;

std::string Device() { return std::string(BENCH_DATA_DIR) + "/device"; }

// Thumbnails in 16 bits, a few patterns, lent to the rows in turn.
class ThumbnailOwner : public Element {
public:
    ThumbnailOwner() : Element(nullptr, 0, nullptr) {
        for (int i = 0; i < 8; ++i) {
            BitmapDescriptor& b = m_thumbs[i];
            b.Init(nullptr, nullptr, nullptr);
            if (!AllocBitmap(&b, 96, 96, 16, nullptr, 0, FALSE)) std::abort();
            for (int y = 0; y < 96; ++y) {
                WORD* row = reinterpret_cast<WORD*>(b.pixels + b.topRowOffset + static_cast<ptrdiff_t>(y) * b.stride);
                for (int x = 0; x < 96; ++x)
                    row[x] = static_cast<WORD>(((x * 31 / 96) << 11) | (((y + i * 9) * 63 / 160) << 5) | (i * 4));
            }
        }
    }
    ~ThumbnailOwner() override {
        for (auto& b : m_thumbs) b.Free();
    }
    LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag) override {
        if (code != 6) return Element::OnNotify(code, argument, flag);
        if (reinterpret_cast<ListNotification*>(argument)->code != LIST_GET_DISPLAY_INFO) return 0;
        auto* info = reinterpret_cast<ListDisplayInfo*>(argument);
        if ((info->mask & 2) && info->canvas) {
            const RECT& r = info->pictureRect;
            const POINT at{r.left, r.top};
            const RECT part{0, 0, r.right - r.left, r.bottom - r.top};
            info->canvas->DrawBitmap(&at, &m_thumbs[info->item % 8], &part, 0, 0, 255);
        }
        if ((info->mask & 1) && info->text)
            std::snprintf(m_name, sizeof m_name, "IMG_%04d.JPG  %d KB", info->item, 800 + info->item % 900);
        for (int i = 0; info->text && i < info->textMax; ++i) {
            info->text[i] = static_cast<WCHAR>(m_name[i]);
            if (!m_name[i]) break;
        }
        return 1;
    }

private:
    BitmapDescriptor m_thumbs[8]{};
    char m_name[64] = {};
};

// The device, the default skin of the large screen, a host over the screen
// and the list in it, painted once.
struct ListScreen {
    ListScreen() {
        std::filesystem::create_directories(Device() + "/Program Files/Bench/Skins");
        std::filesystem::copy_file(std::string(BENCH_BINARY_DIR) + "/plugins/ZImgFmts.so",
                                   Device() + "/Program Files/Bench/ZImgFmts.so",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(std::string(BENCH_BINARY_DIR) + "/skins/Default.VGA.zpk",
                                   Device() + "/Program Files/Bench/Skins/Default.VGA.zpk",
                                   std::filesystem::copy_options::overwrite_existing);
        platform::SetDeviceRoot(Device());
        platform::SetProgramPath(u"\\Program Files\\Bench\\bench.exe");
        platform::SetScreenSize(kWidth, kHeight);
        Allocator* allocator = InitImaging(nullptr, nullptr, nullptr);
        if (!RegisterImageFormatModule(u"ZImgFmts.dll", kBuiltinImageFormats, reinterpret_cast<UINT_PTR>(allocator)))
            std::abort();
        if (!skin.Load(u"Default.VGA", nullptr)) std::abort();
        LayoutNode* listNode = skin.FindChildNode("List", 2052, nullptr, 4095);
        rows = listNode ? FindChildLayoutNode(listNode, "rows", LAYOUT_ROW_TEMPLATE, 0, 4095) : nullptr;
        if (!rows) std::abort();
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostWindowProc;
        wc.lpszClassName = u"BenchHost";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"BenchHost", u"", WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
                                 &host);
        if (!window) std::abort();
        page.AttachToHost(&host, nullptr, nullptr, nullptr, 1);
        const RECT rect{0, 0, kWidth, kHeight};
        list = static_cast<ListControl*>(page.AddChild(new ListControl(&owner, &rect, 9, nullptr), 1));
        list->SetStyleNode(rows);
        list->SetItemCount(kItems, 3, 0);
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    }
    ~ListScreen() {
        DestroyWindow(window);
        UnregisterClassW(u"BenchHost", nullptr);
    }
    // Bytes of one frame of the host's back buffer.
    size_t FrameBytes() {
        Canvas& canvas = host.GetCanvas();
        const BitmapDescriptor* b = canvas.GetBuffer();
        if (!b->header) std::abort();
        return static_cast<size_t>(b->header->biWidth) * std::abs(static_cast<int>(b->header->biHeight)) *
               b->bytesPerPixel;
    }

    Skin skin;
    LayoutNode* rows = nullptr;
    HostWindow host;
    HWND window = nullptr;
    Element page{nullptr, 0, nullptr};
    ThumbnailOwner owner;
    ListControl* list = nullptr;
};

ListScreen& Screen() {
    static ListScreen* screen = new ListScreen;   // kept for the process: the host outlives every run
    return *screen;
}

// The scroller's frame for a fling of the given pixels per 25 ms step, back
// and forth over the list, beside one memcpy of the frame, in turn.
void BM_ListScrollFrame_vs_Memcpy(benchmark::State& state) {
    ListScreen& s = Screen();
    ViewScroller& scroller = s.list->GetScroller();
    const int step = static_cast<int>(state.range(0));
    const int end = scroller.GetRangeEnd().y;
    const size_t bytes = s.FrameBytes();
    std::vector<BYTE> a(bytes, 1), b(bytes);
    int direction = 1;
    using Clock = std::chrono::steady_clock;
    paired::Run(
        state,
        [&] {
            POINT at = scroller.GetPosition();
            if (at.y + direction * step > end || at.y + direction * step < 0) direction = -direction;
            at.y += direction * step;
            const auto start = Clock::now();
            if (!scroller.SetPosition(at, KineticScroller::kChangeMove)) return -1.0;
            return std::chrono::duration<double>(Clock::now() - start).count();
        },
        [&] {
            const auto start = Clock::now();
            std::memcpy(b.data(), a.data(), bytes);
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
            return std::chrono::duration<double>(Clock::now() - start).count();
        },
        paired::Ratio::OursOverPeer);
    state.SetLabel("row " + std::to_string(s.list->GetItemSize().cy) + " px");
}
BENCHMARK(BM_ListScrollFrame_vs_Memcpy)->Arg(8)->Arg(24)->Arg(64)->ArgName("px")->UseManualTime()->Iterations(3000);

void BM_FrameMemcpy(benchmark::State& state) {
    const size_t bytes = Screen().FrameBytes();
    std::vector<BYTE> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FrameMemcpy);

// The browser's page on its own device (the camera picture set), the folder
// opened and every entry's thumbnail loaded once, screen by screen.
struct BrowserScreen {
    BrowserPageFactory factory;
    Skin skin;
    BrowserTestHost host;
    HWND window = nullptr;
    MainBrowserWnd* browser = nullptr;

    BrowserScreen() {
        const camera_pictures::Set set{BENCH_PICTURES_DIR, false};
        set.Start(BENCH_BINARY_DIR);
        set.Make();
        window = StartSkinnedHost(set, factory, skin, host);
        browser = new MainBrowserWnd;
        BrowserSettings& settings = browser->GetSettings().browser;
        settings.Caching = 0x80000031;
        settings.ListBrowseMode = ThumbListView::kModeIcons;
        host.browser = browser;
        if (!browser->AttachLayoutToHost(&host)) std::abort();
        host.GetFocusManager().SetActiveElement(browser, 1, 1);
        browser->Navigate(kPageFolder, set.DeviceFolder().c_str(), FALSE, nullptr);
        ThumbListView* list = browser->GetList();
        const int count = browser->GetCollection()->GetCount();
        const int page = list->ListControl::GetRowsPerPage() * list->ListControl::GetItemsPerRow();
        for (int top = 0; top < count + page; top += page) {
            if (top) {
                list->ScrollToRow(top < count ? top : count - 1, 1, 0);
                list->UpdateVisibleRange(nullptr);
                browser->RestartThumbnails(1);
            }
            WaitForVisible();
        }
        list->ScrollToRow(0, 1, 0);
        list->UpdateVisibleRange(nullptr);
        WaitForVisible();
    }
    void WaitForVisible() {
        ItemCollection* items = browser->GetCollection();
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < end;) {
            PumpHostMessages();
            int first = 0, last = -1;
            browser->GetVisibleRange(&first, &last);
            bool all = last >= first;
            for (int i = first; all && i <= last; ++i) {
                ImageItem* item = items->GetItem(i);
                if (item->m_state != 0) continue;
                ImageSurface* thumbnail = item->LockThumbnail();
                all = thumbnail && thumbnail->HasBitmap();
                if (thumbnail) item->UnlockSurface(thumbnail);
            }
            if (all) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    size_t FrameBytes() {
        const BitmapDescriptor* b = host.GetCanvas().GetBuffer();
        if (!b->header) std::abort();
        return static_cast<size_t>(b->header->biWidth) * std::abs(static_cast<int>(b->header->biHeight)) *
               b->bytesPerPixel;
    }
};

BrowserScreen& Browser() {
    static BrowserScreen* screen = new BrowserScreen;   // kept for the process, as the list's
    return *screen;
}

void BM_BrowserPageScrollFrame_vs_Memcpy(benchmark::State& state) {
    BrowserScreen& s = Browser();
    ThumbListView* list = s.browser->GetList();
    ViewScroller& scroller = list->GetScroller();
    const int step = static_cast<int>(state.range(0));
    const int end = scroller.GetRangeEnd().y;
    const size_t bytes = s.FrameBytes();
    std::vector<BYTE> a(bytes, 1), b(bytes);
    int direction = 1;
    using Clock = std::chrono::steady_clock;
    paired::Run(
        state,
        [&] {
            POINT at = scroller.GetPosition();
            if (at.y + direction * step > end || at.y + direction * step < 0) direction = -direction;
            at.y += direction * step;
            const auto start = Clock::now();
            if (!scroller.SetPosition(at, KineticScroller::kChangeMove)) return -1.0;
            return std::chrono::duration<double>(Clock::now() - start).count();
        },
        [&] {
            const auto start = Clock::now();
            std::memcpy(b.data(), a.data(), bytes);
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
            return std::chrono::duration<double>(Clock::now() - start).count();
        },
        paired::Ratio::OursOverPeer);
    state.counters["pictures"] = s.browser->GetCollection()->GetCount();
    state.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BrowserPageScrollFrame_vs_Memcpy)->Arg(8)->Arg(24)->Arg(64)->ArgName("px")->UseManualTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
