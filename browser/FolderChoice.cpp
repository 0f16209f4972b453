// The browser's folder choice: the shell's folder chooser over the current
// page, with the program's options for it.
#include "browser/MainBrowserWnd.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "library/BrowserServices.h"
#include "platform/commdlg.h"
#include "shell/SelectFolder.h"
#include "shell/ShellStartup.h"

namespace {

constexpr DWORD kShowHiddenImages = 1u << 18;   // Flags: "Show HIDDEN Images"
constexpr DWORD kChooserHiddenImages = 0x10000000;

// Set on the first call, so the icons are loaded once per run and not at each opening of the
// chooser.
bool g_fileIconsLoaded = false;

}  // namespace

BOOL MainBrowserWnd::ChooseFolder(WCHAR* path, const WCHAR* title, DWORD* option, HINSTANCE instance) {
    if (!path) return 0;
    if (!g_fileIconsLoaded) {
        LoadSkinFileIcons(nullptr, nullptr, 0xFF00FF);
        g_fileIconsLoaded = true;
    }
    HostWindow* host = Framework().GetCurrentHostWindow();
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = host ? host->GetHandle() : nullptr;
    request.hInstance = instance;
    request.lpstrFile = path;
    // The request works on the caller's own buffer, so path must hold at least this many
    // characters; CopyOrMove passes an array of MAX_PATH.
    request.nMaxFile = MAX_PATH - 1;
    request.lpstrTitle = title;
    request.Flags = SELECTFOLDER_NO_NETWORK;
    if (option) request.Flags |= SELECTFOLDER_OPTIONS;
    const BrowserSettings* settings = GetBrowserSettings();
    if (settings && (settings->ReadFlags() & kShowHiddenImages)) request.Flags |= kChooserHiddenImages;
    if (instance) request.Flags |= SELECTFOLDER_ROOT_ITEM;
    // The chooser takes an int while the caller holds a DWORD, so the option travels through a
    // local copy. It is written back only after a successful choice, so a cancelled one leaves
    // *option as it was.
    int chosenOption = option ? static_cast<int>(*option) : 0;
    if (!SelectFolder(&request, option ? &chosenOption : nullptr)) return 0;
    if (option) *option = static_cast<DWORD>(chosenOption);
    return 1;
}
