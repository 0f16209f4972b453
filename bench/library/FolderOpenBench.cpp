// Opening a folder of 1,000 camera-size JPEGs (4000 x 3000) until every
// item has its thumbnail: the folder scan, the items and the loader thread
// decoding with the scale request on N decoders, against N vipsthumbnail
// processes of one worker thread each (VIPS_CONCURRENCY=1) over the same
// files; both sides on the same cores (the first C of the process's own),
// in turn in every iteration. Two sets of the same pictures: "same work"
// (no embedded thumbnails) and "camera files" (each with an EXIF thumbnail,
// which ours serves while vipsthumbnail decodes). Each row prints ratio_min /
// ratio_median (vips time over ours: higher = ours faster) and the PSNR of
// both sides' thumbnails against a full decode. Then the folder reopened from
// its "ZAlbum.za_", with the peak resident memory of the run beside the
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
#include <sched.h>
#include <vector>

#include "base/Stream.h"
#include "bench/PictureQuality.h"
#include "bench/library/CameraPictures.h"
#include "library/BrowserServices.h"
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

// The camera pictures of the benchmark sets, under this benchmark's data folder.
const camera_pictures::Set& PictureSet(bool exif = false)
{
    static const camera_pictures::Set plain{BENCH_DATA_DIR, false}, camera{BENCH_DATA_DIR, true};
    return exif ? camera : plain;
}

int Pictures() { return camera_pictures::Count(); }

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
double OpenFolder(ItemCollection* collection, int* missing, const camera_pictures::Set& set, int decoders = 0)
{
    auto start = std::chrono::steady_clock::now();
    ScanFolder(collection, 9, set.DeviceFolder().c_str(), nullptr, nullptr, nullptr);
    collection->Sort(ItemCollection::kSortByName);
    WholeList list;
    list.count = collection->GetCount();
    LoaderThread loader;
    loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(&list)), nullptr);
    loader.SetInfo(2, reinterpret_cast<INT_PTR>(&Owner), collection);
    if (decoders > 0) loader.SetInfo(8, decoders, nullptr);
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

// The process on the first cores CPUs of its own; answers how many it has now.
int UseCores(int cores, cpu_set_t* before)
{
    if (sched_getaffinity(0, sizeof *before, before) != 0) return 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
        if (CPU_ISSET(cpu, before)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    // Every thread of the process, the loader's decoders made later too, inherit it from here.
    sched_setaffinity(0, sizeof set, &set);
    return taken;
}

// Mean PSNR against full decodes of the first few pictures: our thumbnails
// (still in the collection) and vipsthumbnail's files.
void Quality(benchmark::State& state, ItemCollection* collection, const camera_pictures::Set& set)
{
    constexpr int kChecked = 6;
    double ours = 0, vips = 0;
    int n = 0;
    for (int i = 0; i < kChecked && i < collection->GetCount(); ++i) {
        WCHAR itemPath[MAX_PATH] = {};
        collection->GetItem(i)->GetProperty(ImageItem::kPropertyPath, itemPath, 0);
        const std::u16string path = itemPath;
        const std::u16string name = path.substr(path.rfind(u'\\') + 1);
        const picture_quality::Rgb full = picture_quality::FullDecode(path.c_str());
        picture_quality::Rgb thumbnail;
        if (ImageSurface* surface = collection->LockThumbnail(i)) {
            thumbnail = picture_quality::Read(*surface);
            collection->GetItem(i)->UnlockSurface(surface);
        }
        const std::u16string vipsFile = u"\\VipsOut\\" + std::u16string(set.exif ? u"Camera" : u"Plain") + u"\\" + name;
        ours += picture_quality::Psnr(thumbnail, full);
        vips += picture_quality::Psnr(picture_quality::FullDecode(vipsFile.c_str()), full);
        ++n;
    }
    state.counters["ours_psnr_dB"] = n ? ours / n : 0;
    state.counters["vips_psnr_dB"] = n ? vips / n : 0;
}

// args: decoders (and vipsthumbnail processes), cores.
void Paired(benchmark::State& state, bool exif)
{
    MakePictures();
    const camera_pictures::Set& set = PictureSet(exif);
    const int decoders = static_cast<int>(state.range(0));
    cpu_set_t before;
    const int cores = UseCores(static_cast<int>(state.range(1)), &before);
    std::vector<double> ours, vips, ratios, cpuRatios;
    double start = 0, peak = 0, thumbnails = 0;
    for (auto _ : state) {
        DeleteFileW((set.DeviceFolder() + u"\\ZAlbum.za_").c_str());
        ItemCollection collection;
        int missing = 0;
        start = ResetPeakMemory();
        const double ownCpu = picture_quality::OwnCpuSeconds();
        const double a = OpenFolder(&collection, &missing, set, decoders);
        const double oursCpu = picture_quality::OwnCpuSeconds() - ownCpu;
        peak = std::max(peak, PeakMemoryMB());
        thumbnails = ThumbnailMB(&collection);
        const double childCpu = picture_quality::ChildrenCpuSeconds();
        const double b = set.Vips(kCellWidth, kCellHeight, decoders);
        if (oursCpu > 0) cpuRatios.push_back((picture_quality::ChildrenCpuSeconds() - childCpu) / oursCpu);
        if (missing) state.SkipWithError("thumbnails missing");
        if (b < 0) state.SkipWithError("vipsthumbnail failed (libvips-tools installed?)");
        if (missing || b < 0) break;
        state.SetIterationTime(a + b);
        ours.push_back(a);
        vips.push_back(b);
        ratios.push_back(b / a);
        if (ours.size() == 1) Quality(state, &collection, set);
        DeleteFileW((set.DeviceFolder() + u"\\ZAlbum.za_").c_str());
        collection.Clear();
    }
    sched_setaffinity(0, sizeof before, &before);
    const auto o = picture_quality::Of(ours), v = picture_quality::Of(vips), r = picture_quality::Of(ratios);
    state.counters["ours_per_picture_ms"] = o.median * 1000 / Pictures();
    state.counters["vips_per_picture_ms"] = v.median * 1000 / Pictures();
    state.counters["ratio_min"] = r.min;
    state.counters["ratio_median"] = r.median;
    state.counters["cpu_time_ratio_median"] = picture_quality::Of(cpuRatios).median;   // processor time, vips over ours
    state.counters["decoders"] = decoders;
    state.counters["cores"] = cores;
    state.counters["pictures"] = Pictures();
    PeakMemory(state, start, peak, thumbnails);
}

void SameWork_FirstOpen_vs_Vips(benchmark::State& state) { Paired(state, false); }
void CameraFiles_FirstOpen_vs_Vips(benchmark::State& state) { Paired(state, true); }

void ReopenFromCache(benchmark::State& state)
{
    MakePictures();
    if (!std::filesystem::exists(PictureSet().Folder() + "/ZAlbum.za_")) {
        ItemCollection collection;
        int missing = 0;
        OpenFolder(&collection, &missing, PictureSet());
        collection.Clear();
    }
    double start = 0, peak = 0, thumbnails = 0;
    for (auto _ : state) {
        ItemCollection collection;
        int missing = 0;
        start = ResetPeakMemory();
        state.SetIterationTime(OpenFolder(&collection, &missing, PictureSet()));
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

}  // namespace

// decoders 1, 2 and 4 on 4 cores (scaling like the processes), 2 on 2 cores.
BENCHMARK(SameWork_FirstOpen_vs_Vips)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime()
    ->Args({1, 4})->Args({2, 4})->Args({4, 4})->Args({1, 2})->Args({2, 2});
BENCHMARK(CameraFiles_FirstOpen_vs_Vips)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime()->Args({4, 4});
BENCHMARK(ReopenFromCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
