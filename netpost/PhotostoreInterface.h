#pragma once
// The interface of one web photo service as the caller sees it: 24 virtual
// operations in a fixed order, with the defaults a service inherits.

#include "base/MemPool.h"
#include "netpost/NetPostTypes.h"

struct DynArray;
struct StringList;
struct NMHTMLVIEW;

class PhotostoreInterface {
public:
    PhotostoreInterface();

    virtual int IsLoggedIn() = 0;                                               // 0
    virtual int Login(const WCHAR* user, const WCHAR* password) = 0;            // 1
    virtual int Logout() = 0;                                                   // 2
    virtual void SetProgressCallback(ProgressCallback callback, void* context); // 3
    // 0 not waiting, 1 browse on, 100 the awaited page arrived.
    virtual int OnBrowserUrl(DWORD reserved, const NMHTMLVIEW* notification);   // 4
    virtual void ClearSettings();                                               // 5
    virtual void CloseConnection();                                             // 6
    virtual int Release();                                                      // 7
    virtual const WCHAR* GetLastErrorText();                                    // 8
    virtual ~PhotostoreInterface();                                             // 9
    virtual int UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity);            // 10
    virtual int GetPhotos(const WCHAR* userId, StringList* out, int sizeSelector, const WCHAR* albumId);  // 11
    virtual int GetAlbums(AlbumInfo** out, const WCHAR* user);                  // 12
    virtual int CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR* location,
                            const WCHAR* description);                          // 13
    virtual int AddComment(const WCHAR* text, const WCHAR* photoId, const WCHAR* albumId);  // 14
    virtual int GetWebUrl(const WCHAR* id, WCHAR* out, int capacity);          // 15
    virtual int GetFriends(DynArray** out, DWORD maximumAgeMs);                 // 16
    virtual int GetUserInfo(ProfileField** out, const WCHAR* userId);           // 17
    virtual ProfileField* GetFriend(int index);                                 // 18
    virtual ProfileField* FindFriend(DWORD fieldId, const WCHAR* text, int* startIndex);  // 19
    virtual const WCHAR* GetProfileField(const ProfileField* first, DWORD fieldId);       // 20
    virtual int GetMessages(MessageThread** out, DWORD flags, DWORD reserved, DWORD maximumAgeMs);  // 21
    virtual int Reserved();                                                     // 22
    virtual DWORD GetLastConnectionError();                                     // 23

    PhotostoreInterface(const PhotostoreInterface&) = delete;
    PhotostoreInterface& operator=(const PhotostoreInterface&) = delete;

protected:
    // The stubs: the last-error text emptied, the code answered.
    static int Unavailable(int code);
    // The module's connection handles closed and its buffers freed (the
    // destructors of the services that talk over a kept connection).
    static void DropConnection();

    WCHAR m_user[260] = {};
    WCHAR m_password[260] = {};
    MemPool m_results{4096};
    DWORD m_browserState = 0;
    DWORD m_browserResult = 0;
};
