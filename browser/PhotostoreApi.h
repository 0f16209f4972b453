#pragma once
// The web-services library as the photo program sees it: the service
// object's virtual operations in their fixed order and the library's exports.
// The records, callbacks and codes are the ones the library itself uses
// (sharing/NetPostApi.h). The program does not link the library; it loads it
// by name and reaches everything through these.
#include "platform/types.h"
#include "sharing/NetPostApi.h"

struct DynArray;
struct StringList;
struct NMHTMLVIEW;

// One service object, made by the library and freed with Release.
class PhotostoreInterface {
public:
    virtual int IsLoggedIn() = 0;                                                                   // 0
    virtual int Login(const WCHAR* user, const WCHAR* password) = 0;                                // 1
    virtual int Logout() = 0;                                                                       // 2
    virtual void SetProgressCallback(ProgressCallback callback, void* context) = 0;                 // 3
    virtual int OnBrowserUrl(DWORD reserved, const NMHTMLVIEW* notification) = 0;                   // 4
    virtual void ClearSettings() = 0;                                                               // 5
    virtual void CloseConnection() = 0;                                                             // 6
    virtual int Release() = 0;                                                                      // 7
    virtual const WCHAR* GetLastErrorText() = 0;                                                    // 8
protected:
    virtual ~PhotostoreInterface() = default;                                                       // 9
public:
    virtual int UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity) = 0;         // 10
    virtual int GetPhotos(const WCHAR* userId, StringList* out, int sizeSelector, const WCHAR* albumId) = 0;
    virtual int GetAlbums(AlbumInfo** out, const WCHAR* user) = 0;                                  // 12
    virtual int CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR* location,
                            const WCHAR* description) = 0;                                          // 13
    virtual int AddComment(const WCHAR* text, const WCHAR* photoId, const WCHAR* albumId) = 0;
    virtual int GetWebUrl(const WCHAR* id, WCHAR* out, int capacity) = 0;
    virtual int GetFriends(DynArray** out, DWORD maximumAgeMs) = 0;
    virtual int GetUserInfo(ProfileField** out, const WCHAR* userId) = 0;
    virtual ProfileField* GetFriend(int index) = 0;
    virtual ProfileField* FindFriend(DWORD fieldId, const WCHAR* text, int* startIndex) = 0;
    virtual const WCHAR* GetProfileField(const ProfileField* first, DWORD fieldId) = 0;
    virtual int GetMessages(MessageThread** out, DWORD flags, DWORD reserved, DWORD maximumAgeMs) = 0;
    virtual int Reserved() = 0;
    virtual DWORD GetLastConnectionError() = 0;                                                     // 23
};

// The library's exports.
typedef int (*GetLibVersionFn)();
typedef HINSTANCE (*InitLanguageModuleFn)(WORD languageId, MessageBoxCallback messageBox);
typedef int (*EnumPhotoStoresFn)(const PhotoStoreInfo** table);
typedef PhotostoreInterface* (*CreatePhotostoreInterfaceFn)(PhotostoreInterface** out, DWORD serviceType,
                                                            const void* applicationData, DWORD applicationDataLength,
                                                            const WCHAR* productCode, int productVersion,
                                                            const WCHAR* extraText);
typedef const WCHAR* (*GetErrorStringFn)(int code);
