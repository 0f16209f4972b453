// Saving an edited 12-megapixel camera JPEG (4000 x 3000) through the
// viewer's save path: the picture open in the viewer, its edit (a crop of
// 3200 x 2400, a resize to 50 % and a contrast correction) turned into export
// options by the viewer and saved as a new JPEG by the picture saver, as
// "Save As" does once its dialog has named the target. Beside it libvips doing
// the same crop, resize, correction and save in the same run: plainly
// (load, crop, resize, linear, save) and with its shrink-on-load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "base/DynArray.h"
#include "base/ShowMessage.h"
#include "bench/viewer/ViewerProgram.h"
#include "browser/ImageViewer.h"
#include "browser/MainBrowserWnd.h"
#include "imaging/ImageFormatRegistry.h"
#include "library/ImageItem.h"
#include "library/ItemSaving.h"
#include "platform/windows.h"
#include "platform/wstring.h"

// After the suite's headers: it brings in libvips.
#include "bench/viewer/ViewerMain.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr RECT kCrop{400, 300, 3600, 2700};
constexpr double kScale = 0.5;
constexpr int kContrast = 20;
constexpr WCHAR kTarget[] = u"\\Saved\\edited.jpg";

// CPU time of the whole process (libvips works on threads of its own), a
// steadier figure than wall time on a loaded machine.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The viewer on the set's first picture with the edit's contrast correction;
// the folder of the saved copies is made before the page is attached.
struct Program : ViewerProgram {
    ImageItem* item = nullptr;

    Program() : ViewerProgram([](MainBrowserWnd&) { CreateDirectoryW(u"\\Saved", nullptr); }) {
        for (auto end = Clock::now() + std::chrono::seconds(120); Clock::now() < end && !item;) {
            Pump();
            for (int i = 0; !item && i < browser->GetCollection()->GetCount(); ++i) {
                ImageItem* candidate = browser->GetCollection()->GetItem(i);
                if (candidate->m_kind == kItemPicture) item = candidate;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!item) std::abort();
        browser->SetCurrentIndex(browser->GetCollection()->IndexOf(item, 0, browser->GetCollection()->GetCount()));
        host.GetFocusManager().SetActiveElement(viewer, 1, 0);
        viewer->GoToItem(item, 1);
        Pump();
        ColorSettings settings{};
        settings.contrast = kContrast;
        viewer->GetControl()->SetColorSettings(settings);
    }
    // One save of the edit; the saved picture's width, 0 on failure.
    int Save() {
        ImageExportOptions options(0, 0, 0);
        if (!viewer->FillExportOptions(&options)) return 0;
        options.crop = kCrop;
        options.resizeMode = ImageExportOptions::kResizePercent;
        options.scale = kScale;
        ImageSaver saver(1);
        DynArray list;
        list.AddValue(&item);
        int saved = 0;
        SaveImagesAs(&saver, &list, &options, GetImageFormatRecord(kTarget), SAVE_NO_PROGRESS | SAVE_NEVER_PROMPT,
                     kTarget, &saved);
        return saved == 1 ? saver.GetWidth() : 0;
    }
};

Program* g_program = nullptr;

void ViewerSaveEdited(benchmark::State& state) {
    if (!g_program) g_program = new Program;
    for (auto _ : state) {
        // The viewer's own picture is screen-sized: the save decodes the file.
        g_program->browser->GetLoader()->Cancel(TRUE, FALSE);
        g_program->item->FreeImage();
        const auto start = Clock::now();
        const double cpu = ProcessCpuSeconds();
        const int width = g_program->Save();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["process_cpu_ms"] = (ProcessCpuSeconds() - cpu) * 1000;
        g_program->Pump();
        if (width != 1600) state.SkipWithError("the save failed");
        state.SetIterationTime(seconds);
        state.counters["save_ms"] = seconds * 1000;
    }
}

// libvips: crop, resize, contrast and JPEG save (quality 90) of the same file.
void VipsSaveEdited(benchmark::State& state) {
    ViewerPictures().Start(BENCH_BINARY_DIR);
    ViewerPictures().Make();
    const std::string in = ViewerPictures().LinuxPath(0);
    const std::string out = std::filesystem::path(in).parent_path().string() + "/vips-saved.jpg";
    const int shrink = static_cast<int>(state.range(0));
    const double a = 1.0 + kContrast / 100.0, b = -128.0 * (a - 1.0);
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu = ProcessCpuSeconds();
        VipsImage* image = shrink > 1 ? vips_image_new_from_file(in.c_str(), "shrink", shrink, nullptr)
                                      : vips_image_new_from_file(in.c_str(), nullptr);
        VipsImage *cropped = nullptr, *resized = nullptr, *corrected = nullptr, *cast = nullptr;
        bool ok = image != nullptr;
        ok = ok && vips_crop(image, &cropped, kCrop.left / shrink, kCrop.top / shrink,
                             (kCrop.right - kCrop.left) / shrink, (kCrop.bottom - kCrop.top) / shrink, nullptr) == 0;
        ok = ok && (shrink > 1 ? (resized = cropped, g_object_ref(resized), true)
                               : vips_resize(cropped, &resized, kScale, nullptr) == 0);
        ok = ok && vips_linear1(resized, &corrected, a, b, nullptr) == 0;
        ok = ok && vips_cast_uchar(corrected, &cast, nullptr) == 0;
        ok = ok && vips_jpegsave(cast, out.c_str(), "Q", 90, nullptr) == 0;
        for (VipsImage* i : {image, cropped, resized, corrected, cast})
            if (i) g_object_unref(i);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["process_cpu_ms"] = (ProcessCpuSeconds() - cpu) * 1000;
        if (!ok) state.SkipWithError("vips failed");
        state.SetIterationTime(seconds);
        state.counters["save_ms"] = seconds * 1000;
    }
}

}  // namespace

BENCHMARK(ViewerSaveEdited)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
BENCHMARK(VipsSaveEdited)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();

// Messages (a failed save) go to the console instead of a box nobody answers.
int PrintMessage(const WCHAR* text, const WCHAR*, UINT) {
    fprintf(stderr, "message: %s\n", text ? platform::ToUtf8(text).c_str() : "");
    return IDOK;
}

int main(int argc, char** argv) {
    SetShowMessageHandler(PrintMessage);
    return RunViewerBenchmarks(argc, argv, g_program, false);
}
