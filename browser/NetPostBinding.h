#pragma once
// The program's binding of the web-services library: loaded from the
// program's own folder the first time an upload needs it, its five exports
// bound by name, one record per service it offers (upload profile, service
// object, albums, chosen album), everything released at exit.
#include "browser/AppSettings.h"
#include "browser/PhotostoreApi.h"
#include "platform/types.h"

struct PhotoStoreRecord {
    SaveProfile profile;                       // settings under "SaveUpload\<service name>"
    PhotostoreInterface* iface = nullptr;      // owned; released at exit
    const PhotoStoreInfo* service = nullptr;   // entry of the library's table
    AlbumInfo* albums = nullptr;               // in the service object's result pool
    DWORD lastLogin = 0;                       // tick count of the last login check, 0 = never
    WCHAR albumName[64] = {};                  // chosen or new album, empty = none
    WCHAR albumId[64] = {};                    // empty = none or not created yet
};

struct PhotoStoreList {
    PhotoStoreRecord* records = nullptr;       // one per service, in table order
};

struct NetPostBinding {
    int storeCount = 0;
    const PhotoStoreInfo* storeTable = nullptr;    // the library's; never freed here
    HMODULE module = nullptr;
    HINSTANCE resourceModule = nullptr;
    int libVersion = 0;
    GetLibVersionFn GetLibVersion = nullptr;
    InitLanguageModuleFn InitLanguageModule = nullptr;
    EnumPhotoStoresFn EnumPhotoStores = nullptr;
    CreatePhotostoreInterfaceFn CreatePhotostoreInterface = nullptr;
    GetErrorStringFn GetErrorString = nullptr;
    PhotoStoreList* storeList = nullptr;
};

// The process-wide binding.
NetPostBinding& GetNetPostBinding();

// Loads "NetPost.dll" from the program's folder (by its full path, so that no
// other folder's copy is ever taken) and binds the exports; true when loaded.
bool LoadNetPostModule();
// The store list of the binding, made on first use (null when memory ran out).
PhotoStoreList* GetPhotoStoreList();
// The index-th service's record with its service object made and its stored
// profile loaded; the store table is enumerated first when unknown. Null with
// "Not implemented yet" when the library or the index is missing, with a
// message naming the service when its object cannot be made, and silently
// when memory ran out.
PhotoStoreRecord* PreparePhotoStore(PhotoStoreList* list, int index);
// The index-th service's record, its object logged in (through the login
// dialog when the last check is 30 minutes old or there was none) and its
// album list fresh (a rejected session gets one more login); null when the
// service cannot be used, with a message where there is something to say.
PhotoStoreRecord* GetPhotoStore(PhotoStoreList* list, int index);
// The service object's own text for its last error, else the library's text
// for the code; null when neither has one.
const WCHAR* GetUploadErrorText(PhotostoreInterface* iface, int code);
// Shows that text (or string fallbackId when there is none and the id is not
// 0) in an error box with the program's caption.
void ShowUploadError(PhotostoreInterface* iface, int code, UINT fallbackId);
// Stores every created service's profile, releases its object, deletes the
// records and unloads the library.
void FreePhotoStores(PhotoStoreList* list);
// At program exit: frees the store list and unloads the library.
void UnloadNetPostModule();
// The library's file beside the program (what the loader takes for "NetPost.dll").
bool GetNetPostLibraryPath(WCHAR* path, int capacity);
// Puts downloaded files in place (each path's ".$$$" copy replaces it) and
// binds the new library; the number of its services (0 when it does not load).
int ReloadNetPostModule(void* ignored, const WCHAR* firstPath, const WCHAR* secondPath);
