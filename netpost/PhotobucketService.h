#pragma once
// The service object of Photobucket: OAuth 1.0 (signatures from the maker's
// web service) with the service's web login page in the caller's browser
// pane. After the login requests go to the user's own API subdomain, while
// signatures always name the main API host. Token, subdomain and user name
// are kept per login name in the registry.

#include <memory>
#include <string>

#include "netpost/OAuthSigner.h"
#include "netpost/PhotostoreInterface.h"

class MemPool;

class PhotobucketService : public PhotostoreInterface {
public:
    PhotobucketService();
    ~PhotobucketService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
    int OnBrowserUrl(DWORD reserved, const NMHTMLVIEW* notification) override;
    int UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity) override;
    int GetAlbums(AlbumInfo** out, const WCHAR* albumPath) override;

    // The "status" of an answer: 1, or -14 with the code and message of an
    // "Exception" in the last-error text.
    static int ReadStatus(const WCHAR* answer);
    // The "album" start tags of an answer into the pool (owner as given): 1, -5 or -11.
    static int ReadAlbums(const WCHAR* answer, const WCHAR* owner, MemPool* pool, AlbumInfo** out);
    // The token (as sent) and the secret (UTF-8, at most 260 bytes) of a
    // request or access token reply; false when the token is missing or
    // empty or the secret is missing.
    static bool ReadOAuthTokenReply(const WCHAR* answer, std::u16string* token, std::string* secret);

private:
    int Call(const WCHAR** answer, const WCHAR* path, const NameValue* params, BodyType bodyType, DWORD method,
             const PhotoUploadInfo* file, const WCHAR* fileField);
    int ParseOAuthTokenReply(const WCHAR* answer);
    void Forget();

    std::u16string m_token;
    std::string m_tokenSecret;
    WCHAR m_requestHost[260] = {};
    WCHAR m_serviceUser[260] = {};
    WCHAR m_apiHost[256] = {};
    WCHAR m_wwwHost[256] = {};
    std::unique_ptr<OAuthSigner> m_signer;
    bool m_loggedIn = false;
    DWORD m_waitState = 0;
    DWORD m_waitResult = 0;
};
