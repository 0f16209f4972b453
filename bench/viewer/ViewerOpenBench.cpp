// Opening a 12-megapixel camera JPEG (4000 x 3000) in the photo browser's
// viewer, headless at 480 x 640 with the default skin: the time until the
// first frame is on screen (the fast path: the thumbnail fitted to the view
// while the picture is decoded), the time until the smooth frame of the
// decoded picture is on screen, and the frames per second while panning the
// picture zoomed to 100 %. Beside it libvips decoding the same file to the
// screen's size (vips_thumbnail, shrink-on-load) in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bench/library/CameraPictures.h"
#include "bench/viewer/ViewerProgram.h"
#include "browser/ImageViewer.h"
#include "browser/MainBrowserWnd.h"
#include "browser/ThumbListView.h"
#include "browser/testing/BrowserPageElements.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/Skin.h"
#include "library/ImageItem.h"
#include "platform/display.h"
#include "platform/windows.h"

// After the suite's headers: it brings in libvips.
#include "bench/viewer/ViewerMain.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program's window with the browser page and its viewer (smooth drawing
// on), made once.
struct Program : ViewerProgram {
    Program() : ViewerProgram([](MainBrowserWnd& page) { page.GetSettings().viewer.VFlags |= kViewerSmoothDrawing; }) {
        // The thumbnails first, as when the user taps one.
        for (auto end = Clock::now() + std::chrono::seconds(120); Clock::now() < end; ) {
            Pump();
            ImageItem* item = Item();
            if (item && item->HasThumbnailPixels() && browser->GetLoader()->GetInfo(5) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ImageItem* Item() { return browser->GetCollection()->GetCount() > 0 ? browser->GetCollection()->GetItem(0) : nullptr; }
    bool PictureDecoded() {
        ImageItem* item = Item();
        SIZE size{0, 0};
        if (item) item->GetImageSize(&size);
        return size.cx > 0 && browser->GetLoader()->GetInfo(3) != 0;
    }
};

Program* g_program = nullptr;

Program& TheProgram() {
    if (!g_program) g_program = new Program;
    return *g_program;
}

struct OpenTimes {
    double firstFrame = 0;
    double smoothFrame = 0;
    bool ok = false;
};

// Opens entry 0 in the viewer from a state where its picture is not decoded.
OpenTimes OpenInViewer(Program& p) {
    OpenTimes t;
    ImageItem* item = p.Item();
    if (!item) return t;
    p.browser->GetLoader()->Cancel(TRUE, FALSE);
    DWORD freed = 0;
    p.browser->GetCollection()->FreeImage(0, &freed);
    p.host.GetFocusManager().SetActiveElement(p.browser, 1, 0);
    p.viewer->GoToItem(nullptr, 0);

    const auto start = Clock::now();
    p.browser->SetCurrentIndex(0);
    p.host.GetFocusManager().SetActiveElement(p.viewer, 1, 0);
    p.viewer->GoToItem(item, 1);
    UpdateWindow(p.window);
    t.firstFrame = std::chrono::duration<double>(Clock::now() - start).count();
    // The loader decodes the picture for the screen; then the viewer is
    // told (as the browser does on the loader's notification) and the smooth
    // frame follows its idle request.
    for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end && !p.PictureDecoded();) {
        p.Pump();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!p.PictureDecoded()) return t;
    p.viewer->SetItem(item, 1);
    p.Pump();
    UpdateWindow(p.window);
    t.smoothFrame = std::chrono::duration<double>(Clock::now() - start).count();
    t.ok = true;
    return t;
}

void ViewerOpen(benchmark::State& state) {
    Program& program = TheProgram();
    for (auto _ : state) {
        const OpenTimes t = OpenInViewer(program);
        if (!t.ok) state.SkipWithError("the picture was not decoded");
        state.SetIterationTime(t.smoothFrame > 0 ? t.smoothFrame : 1);
        state.counters["first_frame_ms"] = t.firstFrame * 1000;
        state.counters["smooth_frame_ms"] = t.smoothFrame * 1000;
    }
}

void ViewerPanAtFullSize(benchmark::State& state) {
    Program& program = TheProgram();
    if (!program.PictureDecoded() && !OpenInViewer(program).ok) {
        state.SkipWithError("the picture was not decoded");
        return;
    }
    ImageViewCtrl* control = program.viewer->GetControl();
    control->SetZoom(1.0);
    UpdateWindow(program.window);
    // At 100 % the viewer asks for the whole picture: pan once it is there.
    SIZE size{0, 0};
    for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
        program.Pump();
        program.Item()->GetImageSize(&size);
        if (size.cx >= camera_pictures::kWidth) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.counters["picture_width"] = size.cx;
    int frames = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // Back and forth along a diagonal, a frame for each step.
        const int phase = (frames / 40) % 2;
        const POINT step{phase ? -12 : 12, phase ? -8 : 8};
        control->ScrollBy(&step, 1);
        UpdateWindow(program.window);
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["frames_per_s"] = seconds > 0 ? frames / seconds : 0;
    state.counters["zoom"] = control->GetTransform().GetZoom();
}

void VipsToScreenSize(benchmark::State& state) {
    ViewerPictures().Start(BENCH_BINARY_DIR);
    ViewerPictures().Make();
    const std::string path = ViewerPictures().LinuxPath(0);
    for (auto _ : state) {
        const auto start = Clock::now();
        VipsImage* out = nullptr;
        if (vips_thumbnail(path.c_str(), &out, 480, "height", 640, nullptr) != 0) {
            state.SkipWithError("vips_thumbnail failed");
            break;
        }
        size_t size = 0;
        void* pixels = vips_image_write_to_memory(out, &size);
        g_free(pixels);
        g_object_unref(out);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["decode_ms"] = seconds * 1000;
    }
}

}  // namespace

BENCHMARK(ViewerOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(VipsToScreenSize)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(ViewerPanAtFullSize)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char** argv) { return RunViewerBenchmarks(argc, argv, g_program, true); }
