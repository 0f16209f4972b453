/*
 * Sets up and tears down what the whole program shares of the shell: the file system and archive
 * handlers, the file services and the small and large icon lists. The handler getters return null
 * until InitShellHandlers has run and again after ShutdownShell. The icon lists are filled
 * separately by LoadSkinFileIcons, system folder icons first and the skin's strip behind them.
 * GetSpecialFolderItem makes the records for the device root, the network folder and the recycle
 * bin.
 */
#include "shell/ShellStartup.h"

#include <memory>

#include "base/FileUtils.h"
#include "base/RegKey.h"
#include "base/ResourceStrings.h"
#include "base/SystemInfo.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/shellicons.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "shell/ArchiveHandler.h"
#include "shell/FileShellServices.h"
#include "shell/FileSystemHandler.h"
#include "shell/RecycleBin.h"
#include "shell/ShellItem.h"

namespace {

constexpr UINT kImageListFlags = ILC_COLORDDB | ILC_MASK;

std::unique_ptr<FileSystemHandler> g_fileSystem;
std::unique_ptr<ArchiveHandler> g_archives;
HIMAGELIST g_smallIcons = nullptr;
HIMAGELIST g_largeIcons = nullptr;

void DestroyList(HIMAGELIST* list) {
    if (*list) ImageList_Destroy(*list);
    *list = nullptr;
}

// Appends text to the buffer's text; false (buffer unchanged) when it does not fit.
bool AppendText(WCHAR* buffer, int capacity, const WCHAR* text) {
    const size_t length = wcslen(buffer), extra = wcslen(text);
    // The 1 is the terminator: with a capacity of 260, a text of 250 characters can take 9 more
    // but not 10.
    if (length + extra + 1 > static_cast<size_t>(capacity)) return false;
    wcscpy(buffer + length, text);
    return true;
}

void LoadSkinStrip(const WCHAR* folder, HIMAGELIST* list, int size, BOOL small, COLORREF mask) {
    WCHAR path[MAX_PATH];
    wcscpy(path, folder);
    WCHAR name[32];
    swprintf(name, 32, u"Icons_%d.png", size);
    HBITMAP strip = AppendText(path, MAX_PATH, name) ? SHLoadImageFile(path) : nullptr;
    // The list is refilled with the system icons even when the strip could not be loaded.
    if (EnsureFileIconList(list, size, small) && strip) ImageList_AddMasked(*list, strip, mask);
    if (strip) DeleteObject(strip);
}

}  // namespace

void InitShellHandlers(HINSTANCE instance, const WCHAR* productKey, const WCHAR* moduleName) {
    if (instance) LoadLanguageModule(instance, productKey, moduleName);
    g_fileSystem = std::make_unique<FileSystemHandler>();
    g_archives = std::make_unique<ArchiveHandler>();
    InstallFileShellServices();
}

void ShutdownShell(BOOL freeLanguage) {
    // The services are removed while the handlers still exist, the reverse of the order in
    // InitShellHandlers.
    UninstallFileShellServices();
    g_fileSystem.reset();
    g_archives.reset();
    DestroyList(&g_smallIcons);
    DestroyList(&g_largeIcons);
    if (freeLanguage) FreeLanguageModule();
}

FileSystemHandler* GetFileSystemHandler() { return g_fileSystem.get(); }
ArchiveHandler* GetArchiveHandler() { return g_archives.get(); }
HIMAGELIST GetShellImageList(BOOL small) { return small ? g_smallIcons : g_largeIcons; }

BOOL EnsureFileIconList(HIMAGELIST* list, int size, BOOL small) {
    if (!*list) {
        *list = ImageList_Create(size, size, kImageListFlags, 0, 1);
        if (!*list) return FALSE;
    } else {
        // An existing list is emptied in place (-1 removes every image), so a handle taken from
        // GetShellImageList stays valid.
        ImageList_Remove(*list, -1);
    }
    const UINT flags = SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | (small ? SHGFI_SMALLICON : 0);
    const struct { DWORD attributes; UINT flags; } system[] = {
        {FILE_ATTRIBUTE_DIRECTORY, flags},
        {FILE_ATTRIBUTE_DIRECTORY, flags | SHGFI_OPENICON},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY, flags},
    };
    // The order matters for the icon codes: images 0, 1 and 2 belong to SHELL_ICON_FOLDER,
    // SHELL_ICON_OPEN_FOLDER and SHELL_ICON_STORAGE_CARD. With all three added, the strip begins
    // at image 3, SHELL_ICON_DEVICE_ROOT (0x1003).
    for (const auto& s : system) {
        SHFILEINFO info{};
        if (!SHGetFileInfo(u"\\NonExist", s.attributes, &info, sizeof(info), s.flags)) continue;
        // Index -1 appends a copy of the icon, so the original must still be destroyed here.
        ImageList_ReplaceIcon(*list, -1, info.hIcon);
        DestroyIcon(info.hIcon);
    }
    return TRUE;
}

void LoadSkinFileIcons(HBITMAP smallBitmap, HBITMAP largeBitmap, COLORREF mask) {
    const int smallSize = GetSystemMetrics(SM_CXSMICON), largeSize = GetSystemMetrics(SM_CXICON);
    // When just one bitmap is given, the skin folder is not searched and the other size gets the
    // system icons only.
    if (!smallBitmap && !largeBitmap) {
        WCHAR folder[MAX_PATH];
        if (!FindSkinFolder(folder, MAX_PATH)) return;
        LoadSkinStrip(folder, &g_smallIcons, smallSize, TRUE, mask);
        LoadSkinStrip(folder, &g_largeIcons, largeSize, FALSE, mask);
        return;
    }
    if (EnsureFileIconList(&g_smallIcons, smallSize, TRUE) && smallBitmap)
        ImageList_AddMasked(g_smallIcons, smallBitmap, mask);
    if (EnsureFileIconList(&g_largeIcons, largeSize, FALSE) && largeBitmap)
        ImageList_AddMasked(g_largeIcons, largeBitmap, mask);
}

BOOL FindSkinFolder(WCHAR* buffer, int capacity) {
    if (!buffer || capacity <= 0) return FALSE;
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    WCHAR* slash = wcsrchr(path, u'\\');
    if (slash) {
        slash[1] = 0;
        if (AppendText(path, MAX_PATH, u"Skins") && DirectoryExists(path) && AppendText(path, MAX_PATH, u"\\") &&
            static_cast<int>(wcslen(path)) < capacity) {
            wcscpy(buffer, path);
            return TRUE;
        }
    }
    WCHAR installed[MAX_PATH] = {};
    // As above, the buffer is written only when the whole path and its terminator fit, so FALSE
    // leaves it untouched.
    if (RegReadString(HKEY_LOCAL_MACHINE, u"Software\\Apps\\Zuvex Explorer", u"InstallDir", installed, MAX_PATH) &&
        AppendText(installed, MAX_PATH, u"\\Skins\\") && static_cast<int>(wcslen(installed)) < capacity) {
        wcscpy(buffer, installed);
        return TRUE;
    }
    return FALSE;
}

HRESULT GetSpecialFolderItem(HWND window, int folder, ShellItem** out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    switch (folder) {
    case SHELL_FOLDER_DEVICE_ROOT:
        *out = CreateShellItem(u"\\", nullptr, nullptr, TRUE, FALSE, nullptr);
        break;
    case SHELL_FOLDER_NETWORK:
        if (IsPocketPC2002OrLater() && !IsNetworkFsRootRegistered())
            *out = CreateShellItem(GetNetworkFolderName(), nullptr, nullptr, TRUE, TRUE, nullptr);
        break;
    case SHELL_FOLDER_RECYCLE_BIN: {
        // Opened by a window other than a dialog: the bins are trimmed first.
        WCHAR className[32] = {};
        // A null window or an unreadable class name counts as no dialog, so the bins are trimmed
        // then too.
        if (!window || !GetClassNameW(window, className, 32) || wcscmp(className, u"Dialog") != 0)
            ApplyRecycleQuota();
        *out = MakeRecycleBinItem(TRUE);
        break;
    }
    default:
        break;
    }
    return *out ? S_OK : E_FAIL;
}
