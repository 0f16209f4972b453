#include "browser/MainBrowserWnd.h"

#include "browser/AppFrame.h"
#include "gui/BindingEntry.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/TextElement.h"
#include "platform/wstring.h"

namespace {

BindingEntry g_bindings[] = {
    {2073, "Message", 0, 0, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

}  // namespace

MainBrowserWnd::MainBrowserWnd() : Element(nullptr, 0, nullptr) {}

MainBrowserWnd::~MainBrowserWnd() = default;

BOOL MainBrowserWnd::AttachLayout(AppFrame* frame) {
    m_frame = frame;
    Skin* skin = frame ? &frame->GetSkinManager() : nullptr;
    LayoutNode* node = skin ? FindSkinLayout(skin, "mainwnd") : nullptr;
    if (!node) return 0;
    return AttachToHost(frame, nullptr, node, g_bindings, TRUE);
}

BOOL MainBrowserWnd::OpenStartPath(const WCHAR* path) {
    m_startPath[0] = 0;
    if (path) {
        wcsncpy(m_startPath, path, MAX_PATH - 1);
        m_startPath[MAX_PATH - 1] = 0;
    }
    return 1;
}

BOOL MainBrowserWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // OK and Cancel are the frame's (the page is no dialog to end).
    const WORD id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL) return 0;
    return Element::OnCommand(wParam, lParam);
}

LRESULT MainBrowserWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return Element::OnMessage(message, wParam, lParam);
}

void MainBrowserWnd::OnFileChange(const FILECHANGEINFO*) {}

SIZE_T MainBrowserWnd::FreeThumbnails(SIZE_T) { return 0; }

void MainBrowserWnd::FreeMemory(BOOL, int) {}

int MainBrowserWnd::OnLowMemory(SIZE_T) { return 0; }

void MainBrowserWnd::RelayoutViewer(int) {}
