#pragma once
// The service object of Facebook, the one social-network service: it logs in
// through the service's OAuth pages in the caller's browser pane, has the
// maker's web service trade the authorization code for an access token kept
// per user in the registry, and calls the REST methods for photos, albums,
// friends, profiles and message threads.

#include <string>

#include "netpost/SocialNetInterface.h"

class FacebookService : public SocialNetInterface {
public:
    FacebookService();
    ~FacebookService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
    int OnBrowserUrl(DWORD reserved, const NMHTMLVIEW* notification) override;
    int UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity) override;
    int GetPhotos(const WCHAR* userId, StringList* out, int sizeSelector, const WCHAR* albumId) override;
    int GetAlbums(AlbumInfo** out, const WCHAR* user) override;
    int CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR* location,
                    const WCHAR* description) override;
    int GetWebUrl(const WCHAR* id, WCHAR* out, int capacity) override;
    int GetUserInfo(ProfileField** out, const WCHAR* userId) override;
    int GetMessages(MessageThread** out, DWORD flags, DWORD reserved, DWORD maximumAgeMs) override;
    int Reserved() override;
    int RefreshFriendsInfo() override;

    // Every REST call: the parameters and the access token; an expired token
    // is renewed by a new login and the call made once more (unless noRetry).
    int CallMethod(const WCHAR** answer, const WCHAR* method, const NameValue* params, const PhotoUploadInfo* file,
                   bool noRetry);
    // Ends the session on the mobile site and empties the caches; the token stays.
    int SignOut(bool force);

    // The person record of one "user" element, in the pool; null without memory.
    static ProfileField* ReadPerson(const WCHAR* user, MemPool* pool);
    // The threads of a getThreadsInFolder answer, in the pool: the count, or -11.
    static int ReadThreads(const WCHAR* answer, const WCHAR* ownId, DWORD flags, MemPool* pool, MessageThread** out);
    // The albums of a getAlbums answer: the count, or -5 / -11.
    static int ReadAlbums(const WCHAR* answer, const WCHAR* owner, MemPool* pool, AlbumInfo** out);

private:
    int ExchangeCode();
    int ShowPage(const std::u16string& address, DWORD state, bool* granted);
    int OwnUserId();
    void DeleteStoredToken();
    void EmptyCaches();
    const WCHAR* Host(const WCHAR* setting, const WCHAR* fallback, WCHAR* buffer);

    WCHAR m_userId[32] = {};
    WCHAR m_token[257] = {};
    WCHAR m_restHost[256] = {};
    WCHAR m_graphHost[256] = {};
    WCHAR m_mobileHost[256] = {};
};
