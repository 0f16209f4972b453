// Opening a folder of 1,000 camera JPEGs (4000 x 3000) through the photo
// browser's page, headless at 480 x 640 with the default skin: the time
// until every thumbnail of the first screen is shown, then the time until
// every entry had its thumbnail, paging through the list screen by screen as
// a user would (the thumbnail memory cap frees rows left behind); beside it,
// in turn in every iteration, vipsthumbnail over the same files as as many
// processes of one thread as the loader has decoders (one a core, at most 4),
// on the same cores. Two sets of the same pictures: "same work" (no embedded
// thumbnails) and "camera files" (each with an EXIF thumbnail, which ours
// serves while vipsthumbnail decodes). Each row prints ratio_min /
// ratio_median (vips time over ours: higher = ours faster) and the PSNR of
// both sides' first-screen thumbnails against a full decode. Then the same
// folder again from its thumbnail cache.
// SUITE_BENCH_LIBRARY_PICTURES sets another number of pictures,
// SUITE_BENCH_DECODERS the loader's decoders (and vipsthumbnail's processes;
// 1: one entry at a time).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/ResourceStrings.h"
#include "bench/PictureQuality.h"
#include "bench/browser/SkinnedHost.h"
#include "bench/library/CameraPictures.h"
#include "browser/MainBrowserWnd.h"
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
#include "library/DecodePool.h"
#include "library/ImageItem.h"
#include "platform/display.h"
#include "platform/windows.h"

namespace {

// Seconds of processor time the whole process (GUI and loader threads) has used.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The loader's decoders: SUITE_BENCH_DECODERS, else one a core (at most 4).
int Decoders() {
    const char* text = std::getenv("SUITE_BENCH_DECODERS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 && n <= DecodePool::kMaxDecoders ? n : DecodePool::DecodersForCores();
}

camera_pictures::Set Pictures(bool exif = false) { return camera_pictures::Set{std::string(BENCH_DATA_DIR), exif}; }

// The program's window with the browser page on it, made once.
struct Program {
    BrowserPageFactory factory;
    Skin skin;
    BrowserTestHost host;
    HWND window = nullptr;

    Program() {
        const camera_pictures::Set set = Pictures();
        window = StartSkinnedHost(set, factory, skin, host);
    }
    void Pump() { PumpHostMessages(); }
};

Program* g_program = nullptr;

// Made on first use; ended by main before the platform's own statics go.
Program& TheProgram() {
    if (!g_program) g_program = new Program;
    return *g_program;
}

// A browser page built on the window with caching on and the icons view.
MainBrowserWnd* OpenBrowser(Program& program) {
    auto* browser = new MainBrowserWnd;
    BrowserSettings& settings = browser->GetSettings().browser;
    settings.Caching = 0x80000031;
    settings.ThumbCachingTimeout = 5;   // these decodes are slow; cache reads answer at once
    settings.ListBrowseMode = ThumbListView::kModeIcons;
    program.host.browser = browser;
    if (!browser->AttachLayoutToHost(&program.host)) std::abort();
    browser->GetLoader()->SetInfo(8, Decoders(), nullptr);   // 1 decodes one entry at a time
    program.host.GetFocusManager().SetActiveElement(browser, 1, 1);
    return browser;
}

void CloseBrowser(Program& program, MainBrowserWnd* browser) {
    browser->ClearPage();   // writes the folder's thumbnail cache
    program.host.GetFocusManager().SetActiveElement(nullptr, 0, 0);
    program.host.browser = nullptr;
    delete browser;
    program.Pump();
}

// Until every entry of the visible rows shows its thumbnail (or has an error).
bool WaitForVisible(Program& program, MainBrowserWnd* browser) {
    ItemCollection* items = browser->GetCollection();
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end;) {
        program.Pump();
        int first = 0, last = -1;
        browser->GetVisibleRange(&first, &last);
        bool all = last >= first;
        for (int i = first; all && i <= last; ++i) {
            ImageItem* item = items->GetItem(i);
            if (item->m_state != 0) continue;
            ImageSurface* thumbnail = item->LockThumbnail();
            // Painted, or taken from the cache with the page (drawn as it is, no mark).
            const bool shown = thumbnail && thumbnail->HasBitmap() && !(thumbnail->GetFlags() & MainBrowserWnd::kThumbNew);
            if (thumbnail) item->UnlockSurface(thumbnail);
            all = shown;
        }
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int first = 0, last = -1;
    browser->GetVisibleRange(&first, &last);
    for (int i = first; i <= last; ++i) {
        ImageItem* item = items->GetItem(i);
        ImageSurface* thumbnail = item->LockThumbnail();
        std::fprintf(stderr, "entry %d state %x pixels %d marks %x loader job %d\n", i, static_cast<unsigned>(item->m_state),
                     thumbnail && thumbnail->HasBitmap() ? 1 : 0, thumbnail ? static_cast<unsigned>(thumbnail->GetFlags() >> 24) : 0,
                     static_cast<int>(browser->GetLoader()->GetInfo(5)));
        if (thumbnail) item->UnlockSurface(thumbnail);
    }
    return false;
}

struct OpenTimes {
    double page = 0;          // until the page with its entries is built (the folder scan)
    double firstScreen = 0;
    double firstScreenCpu = 0;   // the work: processor time of all threads until then
    double all = 0;
    int screens = 0;
    int fromCache = 0;
    int failed = 0;   // entries whose decode failed (none in this set: a failure would flatter the figures)
    bool ok = true;
    double quality = 0;   // seconds taken by the PSNR, left out of all
    double psnr = 0;   // of the first screen's thumbnails against full decodes
};

// Mean PSNR of the first entries' thumbnails against full decodes.
double FirstScreenQuality(MainBrowserWnd* browser, const camera_pictures::Set& set) {
    ItemCollection* items = browser->GetCollection();
    double sum = 0;
    int n = 0;
    for (int i = 0; i < 4 && i < items->GetCount(); ++i) {
        ImageItem* item = items->GetItem(i);
        WCHAR itemPath[MAX_PATH] = {};
        item->GetProperty(ImageItem::kPropertyPath, itemPath, 0);
        picture_quality::Rgb thumbnail;
        if (ImageSurface* surface = item->LockThumbnail()) {
            thumbnail = picture_quality::Read(*surface);
            item->UnlockSurface(surface);
        }
        sum += picture_quality::Psnr(thumbnail, picture_quality::FullDecode(itemPath));
        ++n;
    }
    (void)set;
    return n ? sum / n : 0;
}

// The same for vipsthumbnail's files of those pictures.
double VipsQuality(const camera_pictures::Set& set) {
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        const std::u16string file = u"\\VipsOut\\" + std::u16string(set.exif ? u"Camera" : u"Plain") + u"\\p" +
                                    platform::Utf8ToUtf16(n.c_str(), n.size()) + u".jpg";
        sum += picture_quality::Psnr(picture_quality::FullDecode(file.c_str()),
                                     picture_quality::FullDecode(set.DevicePath(i).c_str()));
    }
    return sum / 4;
}

// Opens the folder, waits for the first screen, then pages down to the end.
OpenTimes OpenFolder(Program& program, const camera_pictures::Set& set, bool quality = false) {
    OpenTimes times;
    MainBrowserWnd* browser = OpenBrowser(program);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    browser->Navigate(kPageFolder, set.DeviceFolder().c_str(), FALSE, nullptr);
    times.page = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.ok = WaitForVisible(program, browser);
    times.firstScreen = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.firstScreenCpu = ProcessCpuSeconds() - cpuStart;
    if (quality) {   // not timed: the clock is read again after it
        const auto before = std::chrono::steady_clock::now();
        times.psnr = FirstScreenQuality(browser, set);
        times.quality = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    }
    ThumbListView* list = browser->GetList();
    const int count = browser->GetCollection()->GetCount();
    const int page = list->ListControl::GetRowsPerPage() * list->ListControl::GetItemsPerRow();
    times.screens = 1;
    for (int top = page; times.ok && top < count; top += page) {
        list->ScrollToRow(top, 1, 0);
        list->UpdateVisibleRange(nullptr);
        browser->RestartThumbnails(1);   // as the end of a scroll does
        times.ok = WaitForVisible(program, browser);
        ++times.screens;
    }
    times.all = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - times.quality;
    // Entries whose thumbnail the folder's cache file holds.
    for (int i = 0; i < count; ++i) {
        const ImageItem* item = browser->GetCollection()->GetItem(i);
        times.fromCache += item->m_cacheLink != ImageItem::kCacheNotLooked && item->m_cacheLink != ImageItem::kCacheNone &&
                           item->m_record.thumbnailSize != 0;
        times.failed += item->m_state != 0;
    }
    CloseBrowser(program, browser);
    return times;
}

void Report(benchmark::State& state, const OpenTimes& t) {
    const double pictures = camera_pictures::Count();
    state.counters["page_ms"] = t.page * 1000;
    state.counters["first_screen_ms"] = t.firstScreen * 1000;
    state.counters["first_screen_cpu_ms"] = t.firstScreenCpu * 1000;
    state.counters["screens"] = t.screens;
    state.counters["all_ms"] = t.all * 1000;
    state.counters["pictures_per_s"] = t.all > 0 ? pictures / t.all : 0;
    state.counters["from_cache"] = t.fromCache;
    state.counters["failed"] = t.failed;
    state.counters["decoders"] = Decoders();
}

// Ours and vipsthumbnail in turn, on the process's cores (the loader's decoders
// and the processes: one a core, at most 4, or SUITE_BENCH_DECODERS).
void Paired(benchmark::State& state, bool exif) {
    const camera_pictures::Set set = Pictures(exif);
    set.Start(BENCH_BINARY_DIR);
    set.Make();
    Program& program = TheProgram();
    std::vector<double> ours, vips, ratios;
    double oursPsnr = 0;
    for (auto _ : state) {
        DeleteFileW((set.DeviceFolder() + u"\\ZAlbum.za_").c_str());
        OpenTimes t = OpenFolder(program, set, ours.empty());
        const double b = set.Vips(148, 112, Decoders());   // the browser's icon cell at 480 x 640
        if (!t.ok) state.SkipWithError("thumbnails missing");
        if (t.failed) state.SkipWithError("thumbnails failed");
        if (b < 0) state.SkipWithError("vipsthumbnail failed (libvips-tools installed?)");
        if (!t.ok || t.failed || b < 0) break;
        if (ours.empty()) oursPsnr = t.psnr;
        state.SetIterationTime(t.all + b);
        ours.push_back(t.all);
        vips.push_back(b);
        ratios.push_back(b / t.all);
        Report(state, t);
    }
    DeleteFileW((set.DeviceFolder() + u"\\ZAlbum.za_").c_str());
    const auto o = picture_quality::Of(ours), v = picture_quality::Of(vips), r = picture_quality::Of(ratios);
    state.counters["ours_all_ms"] = o.median * 1000;
    state.counters["vips_all_ms"] = v.median * 1000;
    state.counters["ratio_min"] = r.min;
    state.counters["ratio_median"] = r.median;
    state.counters["ours_psnr_dB"] = oursPsnr;
    state.counters["vips_psnr_dB"] = VipsQuality(set);
    state.counters["processes"] = Decoders();
}

void SameWork_FirstOpen_vs_Vips(benchmark::State& state) { Paired(state, false); }
void CameraFiles_FirstOpen_vs_Vips(benchmark::State& state) { Paired(state, true); }

void ReopenFromCache(benchmark::State& state) {
    const camera_pictures::Set set = Pictures();
    set.Start(BENCH_BINARY_DIR);
    set.Make();
    Program& program = TheProgram();
    if (!std::filesystem::exists(set.Folder() + "/ZAlbum.za_")) OpenFolder(program, set);
    for (auto _ : state) {
        OpenTimes t = OpenFolder(program, set);
        if (!t.ok) state.SkipWithError("thumbnails missing");
        if (t.failed) state.SkipWithError("thumbnails failed");
        state.SetIterationTime(t.all);
        Report(state, t);
    }
}

}  // namespace

BENCHMARK(SameWork_FirstOpen_vs_Vips)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(CameraFiles_FirstOpen_vs_Vips)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(ReopenFromCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_program) {
        DestroyWindow(g_program->window);
        g_program->Pump();
        delete g_program;
    }
    return 0;
}
