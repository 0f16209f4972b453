/*
 * Keeps one process-wide binding to the web-services library and hands out, for each service, a
 * record ready for uploading. PreparePhotoStore loads the library, enumerates its table and
 * creates the service object on demand; GetPhotoStore adds the login and the album list. The
 * table, the service objects and the bound functions live in the library, so the objects are
 * released before it is unloaded, and pointers obtained earlier are dead after an unload or
 * reload.
 */
#include "browser/NetPostBinding.h"

#include <new>

#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "base/UpdateClient.h"
#include "base/WaitCursor.h"
#include "browser/LoginDialog.h"
#include "browser/ProductVersion.h"
#include "platform/clock.h"
#include "platform/modules.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr UINT IDS_NOT_IMPLEMENTED = 1292;
constexpr UINT IDS_SERVICE_NOT_MADE = 1690;
constexpr UINT IDS_ALBUM_LIST_ERROR = 1661;
constexpr DWORD kLoginValidMs = 1800000;   // a login is checked again after 30 minutes
constexpr DWORD kServiceHasAlbums = 0x2;
constexpr WCHAR kLibraryName[] = u"NetPost.dll";
// The file the loader takes for that name.
constexpr WCHAR kLibraryFile[] = u"NetPost.so";
// The product name as application data: its UTF-16 characters, no terminator.
constexpr WCHAR kProductName[] = u"Marovel";

NetPostBinding g_binding;

void ShowNotImplemented() {
    WCHAR text[256];
    LoadResString(IDS_NOT_IMPLEMENTED, text, 256, nullptr);
    ShowMessage(text, nullptr, MB_OK);
}

// A file beside the program: the program's device path with its file name
// replaced; false when the path does not fit.
bool BesideProgram(WCHAR* path, int capacity, const WCHAR* fileName) {
    // A result equal to the capacity means that the path was cut off, hence >= below.
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(capacity));
    if (length == 0 || length >= static_cast<DWORD>(capacity)) return false;
    WCHAR* slash = wcsrchr(path, u'\\');
    WCHAR* name = slash ? slash + 1 : path;
    const size_t room = static_cast<size_t>(capacity) - static_cast<size_t>(name - path);
    if (wcslen(fileName) + 1 > room) return false;
    wcscpy(name, fileName);
    return true;
}

bool LibraryPath(WCHAR* path, int capacity) { return BesideProgram(path, capacity, kLibraryName); }

template <class F>
bool Bind(HMODULE module, const char* name, F* out) {
    *out = reinterpret_cast<F>(GetProcAddress(module, name));
    return *out != nullptr;
}

}  // namespace

NetPostBinding& GetNetPostBinding() { return g_binding; }

bool LoadNetPostModule() {
    NetPostBinding& b = g_binding;
    if (b.module) return true;
    WCHAR path[MAX_PATH];
    if (!LibraryPath(path, MAX_PATH)) return false;
    HMODULE module = LoadLibraryW(path);
    if (!module) return false;
    // The chain stops at the first missing export, when those before it already point into the
    // module. All five are cleared on failure because GetUploadErrorText, for one, calls
    // GetErrorString whenever it is not null.
    if (!Bind(module, "GetLibVersion", &b.GetLibVersion) ||
        !Bind(module, "InitLanguageModule", &b.InitLanguageModule) ||
        !Bind(module, "EnumPhotoStores", &b.EnumPhotoStores) ||
        !Bind(module, "CreatePhotostoreInterface", &b.CreatePhotostoreInterface) ||
        !Bind(module, "GetErrorString", &b.GetErrorString)) {
        FreeLibrary(module);
        b.GetLibVersion = nullptr;
        b.InitLanguageModule = nullptr;
        b.EnumPhotoStores = nullptr;
        b.CreatePhotostoreInterface = nullptr;
        b.GetErrorString = nullptr;
        return false;
    }
    // Set only after the five exports are bound, so that later calls can take a module in the
    // binding as proof that loading is complete.
    b.module = module;
    b.libVersion = b.GetLibVersion();
    b.resourceModule = b.InitLanguageModule(static_cast<WORD>(GetLanguageId()), ShowMessage);
    return true;
}

PhotoStoreList* GetPhotoStoreList() {
    if (!g_binding.storeList) g_binding.storeList = new (std::nothrow) PhotoStoreList;
    return g_binding.storeList;
}

PhotoStoreRecord* PreparePhotoStore(PhotoStoreList* list, int index) {
    NetPostBinding& b = g_binding;
    if (!list) return nullptr;
    // The table is fetched once and kept; after a failure it stays null, so the next call tries
    // again.
    if (!b.storeTable) {
        if (LoadNetPostModule()) b.storeCount = b.EnumPhotoStores(&b.storeTable);
        if (!b.module || !b.storeTable) {
            b.storeCount = 0;
            b.storeTable = nullptr;
            ShowNotImplemented();
            return nullptr;
        }
    }
    if (index < 0 || index >= b.storeCount) {
        ShowNotImplemented();
        return nullptr;
    }
    // Each record starts from the profile's real defaults (scale 1, quality
    // 90, no transparency), not from zero bytes.
    if (!list->records) list->records = new (std::nothrow) PhotoStoreRecord[static_cast<size_t>(b.storeCount)];
    if (!list->records) return nullptr;

    PhotoStoreRecord* record = &list->records[index];
    // The record was completed by an earlier call. Its profile is not loaded again, which would
    // overwrite changes made since.
    if (record->iface) return record;
    const PhotoStoreInfo* service = &b.storeTable[index];
    // The length is in bytes without the terminator: seven UTF-16 characters, 16 - 2 = 14. Success
    // is judged by the pointer alone, and while it stays null a later call tries again.
    b.CreatePhotostoreInterface(&record->iface, service->serviceType, kProductName,
                                static_cast<DWORD>(sizeof kProductName - sizeof(WCHAR)), u"11", kProductVersion, nullptr);
    if (!record->iface) {
        WCHAR format[256];
        WCHAR text[512];
        LoadResString(IDS_SERVICE_NOT_MADE, format, 256, nullptr);
        swprintf(text, 512, format, service->name ? service->name : u"");
        ShowMessage(text, nullptr, MB_ICONHAND);
        return nullptr;
    }
    record->service = service;
    record->profile.name = service->name;
    record->profile.options.resizeMode = 7;                        // 480 x 800
    record->profile.options.flags = service->serviceType == 3 ? 18 : 22;
    LoadSaveProfile(&record->profile, FALSE);                      // stored values replace the defaults
    return record;
}

PhotoStoreRecord* GetPhotoStore(PhotoStoreList* list, int index) {
    PhotoStoreRecord* record = PreparePhotoStore(list, index);
    if (!record) return nullptr;
    PhotostoreInterface* iface = record->iface;
    const WCHAR* name = record->service->name;
    const DWORD flags = record->service->flags;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFF000 to 0x1000 is
    // 0x2000, or 8192 ms. lastLogin is renewed at each success below, so the 30 minutes run from
    // the last successful call, not from the login itself.
    if (record->lastLogin == 0 || GetTickCount() - record->lastLogin > kLoginValidMs) {
        iface->Logout();
        if (RunLogin(nullptr, iface, name, flags) <= 0) return nullptr;
    }
    const HCURSOR previous = GetCursor();
    BeginWaitCursor();
    int r = flags & kServiceHasAlbums ? iface->GetAlbums(&record->albums, nullptr) : 0;
    HideCursor();
    if (r == NP_NOT_LOGGED_IN) {
        // The session ended on the service's side: one more login, one more try.
        iface->Logout();
        if (RunLogin(nullptr, iface, name, flags) <= 0) {
            SetCursor(previous);
            return nullptr;
        }
        BeginWaitCursor();
        r = iface->GetAlbums(&record->albums, nullptr);
    }
    HideCursor();
    // These two codes are let through: the record is usable without an album list.
    if (r < 0 && r != NP_NOT_SUPPORTED && r != NP_NOT_AVAILABLE) {
        ShowUploadError(iface, r, IDS_ALBUM_LIST_ERROR);
        SetCursor(previous);
        return nullptr;
    }
    record->lastLogin = GetTickCount();
    SetCursor(previous);
    return record;
}

const WCHAR* GetUploadErrorText(PhotostoreInterface* iface, int code) {
    if (iface) {
        // An empty text from the object is returned too, without looking up the code;
        // ShowUploadError then turns to its fallback string.
        const WCHAR* text = iface->GetLastErrorText();
        if (text) return text;
    }
    return g_binding.GetErrorString ? g_binding.GetErrorString(code) : nullptr;
}

void ShowUploadError(PhotostoreInterface* iface, int code, UINT fallbackId) {
    const WCHAR* text = GetUploadErrorText(iface, code);
    if (text && *text) {
        ShowMessage(text, nullptr, MB_ICONHAND);
    } else if (fallbackId) {
        WCHAR fallback[256];
        LoadResString(fallbackId, fallback, 256, nullptr);
        ShowMessage(fallback, nullptr, MB_ICONHAND);
    }
}

void FreePhotoStores(PhotoStoreList* list) {
    NetPostBinding& b = g_binding;
    if (list && list->records) {
        // The objects must go while the library is still loaded, since Release runs its code.
        // storeCount is the size the records were allocated with, so it is cleared only at the
        // end.
        for (int i = 0; i < b.storeCount; ++i) {
            PhotoStoreRecord& record = list->records[i];
            if (!record.iface || !record.profile.name) continue;
            LoadSaveProfile(&record.profile, TRUE);
            record.iface->Release();
            record.iface = nullptr;
        }
        delete[] list->records;
        list->records = nullptr;
    }
    if (b.module) {
        FreeLibrary(b.module);
        b.module = nullptr;
    }
    // The table lived in the library: it is enumerated anew after a reload.
    b.storeTable = nullptr;
    b.storeCount = 0;
}

void UnloadNetPostModule() {
    NetPostBinding& b = g_binding;
    if (b.storeList) {
        FreePhotoStores(b.storeList);
        delete b.storeList;
        b.storeList = nullptr;
    }
    // A library loaded only to list the services goes too.
    if (b.module) FreePhotoStores(nullptr);
    // Clears the function pointers too, which FreePhotoStores leaves and which now point into an
    // unloaded library.
    b = NetPostBinding();
    ResetLoginState();
}

bool GetNetPostLibraryPath(WCHAR* path, int capacity) { return BesideProgram(path, capacity, kLibraryFile); }

// Unloading comes first, so that the old files are no longer in use when they are replaced. The
// outcome of replacing is not looked at: whatever library then lies beside the program is loaded.
// The unload stores the profiles but deletes the records and the store list, so callers must fetch
// those anew.
int ReloadNetPostModule(void*, const WCHAR* firstPath, const WCHAR* secondPath) {
    UnloadNetPostModule();
    if (firstPath) ReplaceWithDownloadedFile(firstPath);
    if (secondPath && secondPath[0]) ReplaceWithDownloadedFile(secondPath);
    NetPostBinding& b = g_binding;
    if (LoadNetPostModule()) {
        b.storeCount = b.EnumPhotoStores(&b.storeTable);
        return b.storeCount;
    }
    b.storeCount = 0;
    b.storeTable = nullptr;
    return 0;
}
