// Opening a folder of 1,000 camera-size JPEGs (4000 x 3000; every other one
// with a 160 x 120 EXIF thumbnail) until every item has its thumbnail: the folder scan,
// the items and the loader thread decoding with the scale request, against
// vipsthumbnail with one worker thread (VIPS_CONCURRENCY=1), as the loader is
// one thread; then the same folder reopened from its "ZAlbum.za_". The peak
// resident memory of each run is reported beside the times, with the
// thumbnail memory cap and the bytes the thumbnails hold.
// SUITE_BENCH_LIBRARY_PICTURES sets another number of pictures.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/Stream.h"
#include "bench/library/CameraPictures.h"
#include "imaging/BrowserServices.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "library/FolderScanner.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "library/LoaderThread.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/utf.h"
#include "platform/wstring.h"

namespace {

constexpr int kCellWidth = 160, kCellHeight = 120;

// The camera pictures of the benchmark set, under this benchmark's data folder.
const camera_pictures::Set& PictureSet()
{
    static const camera_pictures::Set set{BENCH_DATA_DIR};
    return set;
}

int Pictures() { return camera_pictures::Count(); }
std::string FolderLinux() { return PictureSet().Folder(); }

void StartEngine()
{
    static bool started = false;
    if (started) return;
    started = true;
    PictureSet().Start(BENCH_BINARY_DIR);
    static BrowserSettings settings;
    settings.Caching = 0x80000031;
    settings.ThumbCachingTimeout = 5;     // decodes of these pictures are slower; cache reads answer 1
    SetBrowserSettings(&settings);
}

// The set's pictures, made once (every other one with an EXIF thumbnail).
void MakePictures()
{
    StartEngine();
    PictureSet().Make();
}

// The list as the browser shows it: every entry counts as visible.
struct WholeList : LoaderList {
    int count = 0;
    int GetItemCount() override { return count; }
    int GetItemsPerRow() override { return 4; }
    int GetFirstVisibleRow() override { return 0; }
    int GetLastVisibleRow() override { return (count + 3) / 4 - 1; }
    SIZE GetCellSize() override { return SIZE{kCellWidth, kCellHeight}; }
    bool IsShown() override { return true; }
    int GetScrollSpeed() override { return 0; }
};

// The owner's callback as the browser answers it, decoding through the collection.
INT_PTR Owner(UINT code, void* argument, void* context, INT_PTR value)
{
    ItemCollection* collection = static_cast<ItemCollection*>(context);
    switch (code) {
    case LoaderThread::kDecodeThumbnail: {
        auto* request = static_cast<LoaderThumbnailRequest*>(argument);
        collection->LoadThumbnail(request->index, &request->options);
        return 1;
    }
    case LoaderThread::kMayLoad: return 1;
    case LoaderThread::kNeedsThumbnail:
    case LoaderThread::kNeedsSecondPass: {
        DWORD out = 0;
        UINT id = code == LoaderThread::kNeedsThumbnail ? ItemCollection::kPropertyNeedsThumbnail
                                                        : ItemCollection::kPropertyPreviewStale;
        collection->GetItemProperty(static_cast<int>(value), id, &out);
        return out;
    }
    default: return 0;
    }
}

// Scan, then the loader's walk until it ends; answers the seconds it took
// and the number of entries left without a thumbnail.
double OpenFolder(ItemCollection* collection, int* missing)
{
    auto start = std::chrono::steady_clock::now();
    ScanFolder(collection, 9, u"\\Pictures", nullptr, nullptr, nullptr);
    collection->Sort(ItemCollection::kSortByName);
    WholeList list;
    list.count = collection->GetCount();
    LoaderThread loader;
    loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&list)), nullptr);
    loader.SetInfo(2, reinterpret_cast<INT_PTR>(&Owner), collection);
    loader.Request(LoaderThread::kThumbnailWalk, -1, FALSE);
    // Until the walk has run and ended (or every thumbnail is there before it was seen running).
    auto allThere = [&] {
        for (int i = 0; i < collection->GetCount(); ++i) {
            DWORD needs = 0;
            collection->GetItemProperty(i, ItemCollection::kPropertyNeedsThumbnail, &needs);
            if (needs) return false;
        }
        return true;
    };
    for (bool seen = false;;) {
        if (loader.GetInfo(5) != 0) {
            seen = true;
        } else if (seen || allThere()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    loader.Cancel(TRUE, TRUE);
    *missing = 0;
    for (int i = 0; i < collection->GetCount(); ++i) {
        DWORD needs = 0;
        collection->GetItemProperty(i, ItemCollection::kPropertyNeedsThumbnail, &needs);
        *missing += needs != 0;
    }
    return seconds;
}

// A figure of /proc/self/status in MB ("VmHWM", the peak since the last
// reset, or "VmRSS", the resident size now), else 0.
double StatusMB(const char* name)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    const std::string format = std::string(name) + ": %lf kB";
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, format.c_str(), &kb) == 1) break;
    std::fclose(f);
    return kb / 1024.0;
}
double PeakMemoryMB() { return StatusMB("VmHWM"); }

// The process's peak resident memory is set back to what it holds now, so
// that each run reports its own peak; answers that resident size (what the
// process held before the run: the engine, the plug-in, freed heap it keeps).
double ResetPeakMemory()
{
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    return StatusMB("VmRSS");
}

// Peak memory of the run beside the thumbnail memory cap the browser works
// to (ThumbCacheMem percent of the free memory, at most 8 MB) and the bytes
// the thumbnails of the opened folder hold.
void PeakMemory(benchmark::State& state, double startMB, double peakMB, double thumbnailMB)
{
    state.counters["start_rss_MB"] = startMB;
    state.counters["peak_rss_MB"] = peakMB;
    BrowserSettings* settings = GetBrowserSettings();
    const double percent = settings ? settings->ThumbCacheMem : 20;
    MEMORYSTATUS memory{};
    GlobalMemoryStatus(&memory);
    double cap = percent * static_cast<double>(memory.dwAvailPhys) / 100.0;
    if (cap > 0x800000) cap = 0x800000;
    state.counters["thumb_cap_MB"] = cap / (1024.0 * 1024.0);
    state.counters["thumb_mem_setting_pct"] = percent;
    state.counters["thumbnails_MB"] = thumbnailMB;
}

// Bytes held by the thumbnails of the collection, in MB.
double ThumbnailMB(ItemCollection* collection)
{
    double bytes = 0;
    for (int i = 0; i < collection->GetCount(); ++i)
        if (ImageSurface* thumbnail = collection->LockThumbnail(i)) {
            if (thumbnail->HasBitmap()) bytes += thumbnail->GetDibSize();
            collection->GetItem(i)->UnlockSurface(thumbnail);
        }
    return bytes / (1024.0 * 1024.0);
}

void PerPicture(benchmark::State& state, double pictures)
{
    state.counters["per_picture_ms"] =
        benchmark::Counter(pictures * state.iterations() / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["pictures_per_s"] = benchmark::Counter(pictures * state.iterations(), benchmark::Counter::kIsRate);
}

void FirstOpen(benchmark::State& state)
{
    MakePictures();
    double start = 0, peak = 0, thumbnails = 0;
    for (auto _ : state) {
        DeleteFileW(u"\\Pictures\\ZAlbum.za_");
        ItemCollection collection;
        int missing = 0;
        start = ResetPeakMemory();
        state.SetIterationTime(OpenFolder(&collection, &missing));
        peak = std::max(peak, PeakMemoryMB());
        thumbnails = ThumbnailMB(&collection);
        if (missing) state.SkipWithError("thumbnails missing");
        collection.Clear();   // writes the cache (not timed)
    }
    PerPicture(state, Pictures());
    PeakMemory(state, start, peak, thumbnails);
}

void ReopenFromCache(benchmark::State& state)
{
    MakePictures();
    if (!std::filesystem::exists(FolderLinux() + "/ZAlbum.za_")) {
        ItemCollection collection;
        int missing = 0;
        OpenFolder(&collection, &missing);
        collection.Clear();
    }
    double start = 0, peak = 0, thumbnails = 0;
    for (auto _ : state) {
        ItemCollection collection;
        int missing = 0;
        start = ResetPeakMemory();
        state.SetIterationTime(OpenFolder(&collection, &missing));
        peak = std::max(peak, PeakMemoryMB());
        thumbnails = ThumbnailMB(&collection);
        if (missing) state.SkipWithError("thumbnails missing");
        int fromCache = 0;
        for (int i = 0; i < collection.GetCount(); ++i) fromCache += collection.GetItem(i)->m_thumbnailLoadTime == 1;
        state.counters["from_cache"] = fromCache;
        collection.Clear();
    }
    PerPicture(state, Pictures());
    PeakMemory(state, start, peak, thumbnails);
}

void VipsThumbnails(benchmark::State& state)
{
    MakePictures();
    std::string out = std::string(BENCH_DATA_DIR) + "/vips-out";
    std::filesystem::create_directories(out);
    std::string command = "cd " + FolderLinux() + " && VIPS_CONCURRENCY=1 vipsthumbnail --size " +
                          std::to_string(kCellWidth) + "x" + std::to_string(kCellHeight) + " -o " + out + "/%s.jpg p*.jpg";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("vipsthumbnail failed (libvips-tools installed?)");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    PerPicture(state, Pictures());
    // The largest resident size any finished child reached (the shell and vipsthumbnail).
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["peak_rss_MB"] = static_cast<double>(children.ru_maxrss) / 1024.0;
}

}  // namespace

BENCHMARK(FirstOpen)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(VipsThumbnails)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(ReopenFromCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
