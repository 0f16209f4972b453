// guidemo: the framework's demonstration page in an SDL2 window (the mouse
// is the stylus, the keyboard the device keys).
//   guidemo                 shows the page until its close label or the window is closed
//   guidemo --png FILE      draws the page without a window on the desktop, saves the
//                           screen as PNG and ends
#include <cstdio>
#include <cstring>

#include "gui/Application.h"
#include "gui/demo/DemoProgram.h"
#include "imaging/ImagingContext.h"
#include "platform/display.h"
#include "platform/windows.h"

int main(int argc, char** argv) {
    const char* png = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
            png = argv[++i];
        } else {
            std::fprintf(stderr, "usage: guidemo [--png FILE]\n");
            return 2;
        }
    }
    InitImaging(nullptr, nullptr, nullptr);
    const bool windowed = png == nullptr;
    if (windowed && !platform::StartSdlPresenter(platform::ScreenWidth() < 480 ? 2 : 1)) {
        std::fprintf(stderr, "guidemo: no display to open a window on (use --png FILE)\n");
        ShutdownImaging();
        return 1;
    }
    int result = 0;
    {
        Application application(u"GuiDemo");
        guidemo::DemoProgram program;
        if (!program.Start()) {
            std::fprintf(stderr, "guidemo: the skin \"Demo\" or the main window could not be made\n");
            result = 1;
        } else if (windowed) {
            result = application.Run(program.GetWindow());
        } else {
            platform::PaintPendingWindows();
            if (!platform::SaveScreenPng(png)) {
                std::fprintf(stderr, "guidemo: could not write %s\n", png);
                result = 1;
            }
        }
        program.Stop();
    }
    if (windowed) platform::StopSdlPresenter();
    ShutdownImaging();
    return result;
}
