/*
 * Sends the selected pictures to another device by infrared or Bluetooth. Infrared goes through
 * the file-operation engine when the shell accepts the command, otherwise one single picture goes
 * through the document-list control. Bluetooth uses the separate sender when it loads, otherwise
 * the engine. Marks are cleared only after the chosen route reports success, so a failed send can
 * be repeated with the same pictures. Whether the shell takes infrared and whether doclist.dll
 * could be used are remembered in globals for the run.
 */
#include "browser/BeamSending.h"

#include <new>
#include <string>
#include <vector>

#include "browser/BrowserFileOperation.h"
#include "browser/MailSender.h"
#include "browser/MainBrowserWnd.h"
#include "library/ImageItem.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "shell/FileOperation.h"
#include "shell/FolderHandler.h"
#include "shell/ShellAllocator.h"
#include "shell/ShellItem.h"
#include "sharing/BtSender.h"
#include "sharing/ObexDestination.h"

namespace {

constexpr DWORD kMarked = 0x8;

// The shell's command object: slot 1 asks, slot 2 runs, slot 3 releases.
class ShellCommandObject {
public:
    // Holds slot 0, so that the three methods below land on slots 1 to 3. The order of declaration
    // is the layout the shell's object is called through and must not change.
    virtual HRESULT Reserved() = 0;
    virtual HRESULT Query(UINT commandId, ShellItem* destination, DWORD flags) = 0;
    virtual HRESULT Invoke(UINT commandId, ShellItem* destination, DWORD flags) = 0;
    virtual ULONG Release() = 0;

protected:
    // Not virtual, so it takes no slot, and protected, so the shell's object cannot be deleted
    // here; Release gives it up.
    ~ShellCommandObject() = default;
};

// The document-list control's creation record.
struct DocListCreate {
    DWORD size;
    HWND parent;
    const WCHAR* folder;
    const WCHAR* filter;
    DWORD filterIndex;
    UINT controlId;
    DWORD flags;
};
typedef HWND (*DocListCreateFunction)(DocListCreate* record);
constexpr UINT kDocListBeam = 1641;

// -1 means not asked yet, 0 refused, 1 accepted.
int g_beamAvailable = -1;
HMODULE g_docList = nullptr;          // reinterpret -1 after a failed load
DocListCreateFunction g_docListCreate = nullptr;
HMODULE const kFailedModule = reinterpret_cast<HMODULE>(static_cast<intptr_t>(-1));

ImageItem* PictureAt(const DynArray& items, int i) { return reinterpret_cast<ImageItem*>(*items.GetSlot(i)); }

void Unmark(const std::vector<ImageItem*>& pictures) {
    for (ImageItem* picture : pictures) picture->m_flags &= ~kMarked;
}

}  // namespace

void ResetBeamSendingForTests() {
    g_beamAvailable = -1;
    // The failed-load marker is no real module handle and must not reach FreeLibrary.
    if (g_docList && g_docList != kFailedModule) FreeLibrary(g_docList);
    g_docList = nullptr;
    g_docListCreate = nullptr;
}

// Turns every path into a shell item and asks the first item's folder handler for one command
// object covering them all. A single path that cannot be turned into an item makes the whole call
// fail with -1, before any command is asked or run.
HRESULT InvokeShellCommand(HWND window, UINT commandId, const WCHAR* const* paths, int count,
                           const WCHAR* destination, BOOL query, int argument) {
    ShellAllocator* allocator = nullptr;
    if (count <= 0 || !paths || GetShellAllocator(&allocator) < 0 || !allocator) return -1;
    ShellItem* target = nullptr;
    HRESULT result = 0;
    if (destination) {
        result = PathToShellItem(destination, &target);
        if (result < 0) return result;
    }
    // Zeroed, so the cleanup can tell filled slots from those whose path failed.
    auto** items = new (std::nothrow) ShellItem*[static_cast<size_t>(count)]();
    if (!items) {
        if (target) FreeShellItem(target);
        return -1;
    }
    bool all = true;
    for (int i = 0; i < count; ++i)
        if (PathToShellItem(paths[i], &items[i]) < 0 || !items[i]) all = false;
    if (!all) {
        result = -1;
    } else if (FolderHandler* handler = items[0]->handler) {
        DWORD option = argument ? 1 : 0;
        void* object = nullptr;
        if (handler->GetUIObjectOf(window, static_cast<UINT>(count), items, &SHELL_IID_COMMAND, &option, &object) >= 0 &&
            object) {
            auto* command = static_cast<ShellCommandObject*>(object);
            result = query ? command->Query(commandId, target, 0) : command->Invoke(commandId, target, 0);
            command->Release();
        }
    }
    for (int i = 0; i < count; ++i)
        if (items[i]) FreeShellItem(items[i]);
    delete[] items;
    if (target) FreeShellItem(target);
    return result;
}

BOOL IsBeamAvailable() {
    if (g_beamAvailable < 0) {
        // The folder only serves as something to ask about: with query set, the command is not
        // run.
        const WCHAR* windows = u"\\Windows";
        g_beamAvailable = InvokeShellCommand(nullptr, FILEOP_BEAM, &windows, 1, nullptr, TRUE, 0) >= 0 ? 1 : 0;
    }
    return g_beamAvailable == 1;
}

BOOL BeamFileWithDocList(HWND window, const WCHAR* path) {
    if (!g_docList) {
        g_docList = LoadLibraryW(u"doclist.dll");
        if (g_docList) g_docListCreate = reinterpret_cast<DocListCreateFunction>(GetProcAddressW(g_docList, u"DocList_Create"));
        if (!g_docList || !g_docListCreate) {
            if (g_docList) FreeLibrary(g_docList);
            // The marker is not null, so a missing library or function is remembered and later
            // calls do not load again.
            g_docList = kFailedModule;
            g_docListCreate = nullptr;
        }
    }
    if (!g_docListCreate || !path) return 0;
    // The filter is a list of null-ended strings closed by an extra null, which the literal's own
    // terminator supplies.
    DocListCreate record{24, window, u"", u"All Files\0*.*\0", 0, 20, 1};
    HWND control = g_docListCreate(&record);
    if (!control) return 0;
    // Sent, not posted: the control has handled the message before it is destroyed on the next
    // line.
    SendMessageW(control, kDocListBeam, 0, reinterpret_cast<LPARAM>(path));
    DestroyWindow(control);
    return 1;
}

BOOL SendViaTransport(MainBrowserWnd* browser, DWORD operation, DynArray* selection) {
    if (!browser || !selection) return 0;
    DynArray items;
    browser->CollectItems(&items, selection, TRUE);
    if (items.GetCount() == 0) return 0;
    InstallObexSending();
    const LONG result = StartShellFileOperation(browser->GetWindow(), operation, &items, nullptr, FALSE);
    if (result < 0) return 0;   // the engine told the user; the marks stay
    // One result covers the whole operation, so either all marks are cleared or none.
    std::vector<ImageItem*> pictures;
    for (int i = 0; i < items.GetCount(); ++i) pictures.push_back(PictureAt(items, i));
    Unmark(pictures);
    return 1;
}

BOOL SendByBluetooth(MainBrowserWnd* browser, DynArray* selection) {
    if (!browser || !selection) return 0;
    BtSender sender;
    if (!sender.Load(browser->GetWindow())) return SendViaTransport(browser, FILEOP_BLUETOOTH, selection);
    DynArray items;
    browser->CollectItems(&items, selection, TRUE);
    std::vector<std::u16string> copies;
    std::vector<ImageItem*> added;
    for (int i = 0; i < items.GetCount(); ++i) {
        WCHAR path[MAX_PATH];
        int temporary = 0;
        if (!GetItemFilePath(PictureAt(items, i), path, &temporary)) continue;
        // Noted before AddFile, so a temporary copy is deleted even when the sender refuses it.
        if (temporary) copies.push_back(path);
        // Pictures without a path or refused here keep their marks. Example: of three pictures
        // with one refused, a successful send unmarks two.
        if (sender.AddFile(path)) added.push_back(PictureAt(items, i));
    }
    const int sent = sender.Send();
    // Only a send that went through takes the marks away.
    if (sent) Unmark(added);
    // The sender was given only paths, so the copies have to last until Send has returned.
    for (const std::u16string& copy : copies) DeleteFileW(copy.c_str());
    sender.Unload();
    return sent != 0;
}

BOOL SendByBeam(MainBrowserWnd* browser, DynArray* selection) {
    if (!browser || !selection) return 0;
    if (IsBeamAvailable()) return SendViaTransport(browser, FILEOP_BEAM, selection);
    DynArray items;
    browser->CollectItems(&items, selection, TRUE);
    // The document-list route takes one path, so a larger selection is refused with a beep instead
    // of sending just its first picture.
    if (items.GetCount() > 1) {
        MessageBeep(MB_ICONHAND);
        return 0;
    }
    if (items.GetCount() == 0) return 0;
    ImageItem* picture = PictureAt(items, 0);
    WCHAR path[MAX_PATH];
    int temporary = 0;
    if (!GetItemFilePath(picture, path, &temporary)) return 0;
    const BOOL beamed = BeamFileWithDocList(browser->GetWindow(), path);
    if (beamed) picture->m_flags &= ~kMarked;
    // Deleted whether or not the beam worked; a path not flagged as temporary must stay.
    if (temporary) DeleteFileW(path);
    return beamed;
}
