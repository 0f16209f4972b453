#pragma once
// The viewer benchmarks' program: the camera picture set made, the skinned
// host window over it, the browser page on the pictures folder and its
// viewer, made once; the destructor takes them down in the frame's order.
#include <cstdlib>
#include <string>

#include "bench/browser/SkinnedHost.h"
#include "bench/library/CameraPictures.h"
#include "browser/ImageViewer.h"
#include "browser/MainBrowserWnd.h"
#include "browser/testing/BrowserPageElements.h"
#include "gui/Skin.h"
#include "platform/windows.h"

inline camera_pictures::Set ViewerPictures() { return camera_pictures::Set{std::string(BENCH_DATA_DIR)}; }

struct ViewerProgram {
    BrowserPageFactory factory;
    Skin skin;
    BrowserTestHost host;
    HWND window = nullptr;
    MainBrowserWnd* browser = nullptr;
    ImageViewer* viewer = nullptr;

    // configure runs on the new browser page before it is attached to the host.
    template <class Configure>
    explicit ViewerProgram(Configure configure) {
        const camera_pictures::Set set = ViewerPictures();
        set.Start(BENCH_BINARY_DIR);   // the pictures are made through the engine
        set.Make();
        window = StartSkinnedHost(set, factory, skin, host);
        browser = new MainBrowserWnd;
        configure(*browser);
        host.browser = browser;
        if (!browser->AttachLayoutToHost(&host)) std::abort();
        host.GetFocusManager().SetActiveElement(browser, 1, 1);
        browser->Navigate(kPageFolder, set.DeviceFolder().c_str(), FALSE, nullptr);
        viewer = CreateImageViewer(browser, ID_VIEWER, 1);
        if (!viewer) std::abort();
        viewer->SetItemSource(browser->GetPictureSource());
        browser->SetViewer(viewer);
    }
    ~ViewerProgram() {
        browser->GetLoader()->Cancel(TRUE, TRUE);
        host.GetFocusManager().SetActiveElement(nullptr, 0, 0);
        browser->SetViewer(nullptr);
        delete viewer;
        DestroyWindow(window);
        Pump();
        host.browser = nullptr;
        delete browser;
    }
    ViewerProgram(const ViewerProgram&) = delete;
    ViewerProgram& operator=(const ViewerProgram&) = delete;

    void Pump() { PumpHostMessages(); }
};
