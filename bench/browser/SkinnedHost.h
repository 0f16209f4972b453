#pragma once
// The browser benchmarks' screen: the device of the camera picture set with the
// default skin's large-screen package, loaded through the browser's element
// factory, and a 480 x 640 host window over it (the first start's association
// question answered "no"); and the pump of its messages.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/library/CameraPictures.h"
#include "browser/OptionsDlg.h"
#include "browser/testing/BrowserPageElements.h"
#include "gui/HostWindow.h"
#include "gui/Skin.h"
#include "platform/display.h"
#include "platform/shellnotify.h"
#include "platform/windows.h"

inline HWND StartSkinnedHost(const camera_pictures::Set& set, BrowserPageFactory& factory, Skin& skin,
                             BrowserTestHost& host) {
    set.Start(BENCH_BINARY_DIR);
    // A fresh device's browser asks the first start's association question: nobody answers it here.
    SetAssociationsQuestionHandler([](HWND) { return false; });
    platform::SetScreenSize(480, 640);
    const std::string skins = set.Device() + "/Program Files/Bench/Skins";
    std::filesystem::create_directories(skins);
    std::filesystem::copy_file(std::string(BENCH_BINARY_DIR) + "/skins/Default.VGA.zpk", skins + "/Default.VGA.zpk",
                               std::filesystem::copy_options::overwrite_existing);
    if (!skin.Load(u"Default.VGA", &factory)) std::abort();
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostWindowProc;
    wc.lpszClassName = u"BenchHost";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, u"BenchHost", u"", WS_VISIBLE, 0, 0, 480, 640, nullptr, nullptr, nullptr, &host);
    if (!window) std::abort();
    return window;
}

// Dispatches what waits in the queue (no waiting); change notices are the
// frame's, and the benchmarks drop them.
inline void PumpHostMessages() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_FILECHANGEINFO) {
            SHChangeNotifyFree(reinterpret_cast<FILECHANGENOTIFY*>(m.lParam));
            continue;
        }
        DispatchMessageW(&m);
    }
}
