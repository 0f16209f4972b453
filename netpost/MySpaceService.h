#pragma once
// The service object of MySpace: OAuth 1.0 (signatures from the maker's web
// service) against the API host for tokens and album lists and the
// OpenSocial host for uploads and new albums. The authorization page opens
// in the system browser between two questions to the user; the access token
// is kept per user in the registry.

#include <memory>
#include <string>

#include "netpost/OAuthSigner.h"
#include "netpost/PhotostoreInterface.h"

class MemPool;

class MySpaceService : public PhotostoreInterface {
public:
    MySpaceService();
    ~MySpaceService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
    int UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity) override;
    int GetAlbums(AlbumInfo** out, const WCHAR* userId) override;
    int CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR* location,
                    const WCHAR* description) override;
    int GetWebUrl(const WCHAR* id, WCHAR* out, int capacity) override;

    // The "album" elements of an answer into the pool (owner as given): 1, -5 or -11.
    static int ReadAlbums(const WCHAR* answer, const WCHAR* owner, MemPool* pool, AlbumInfo** out);
    // The token (percent-decoded) and the secret (UTF-8, at most 260 bytes)
    // of a request or access token reply; false when the token is missing or
    // empty or the secret is missing.
    static bool ReadTokenReply(const WCHAR* answer, std::u16string* token, std::string* secret);

private:
    int Call(const WCHAR** answer, const WCHAR* host, const WCHAR* path, const NameValue* params, BodyType bodyType,
             DWORD method, const PhotoUploadInfo* file, bool paramsInQuery);
    int ParseTokenReply(const WCHAR* answer);
    void ForgetToken();

    WCHAR m_userId[260] = {};
    std::u16string m_token;             // readable (percent-decoded)
    std::string m_tokenSecret;
    std::unique_ptr<OAuthSigner> m_signer;
    bool m_loggedIn = false;
    WCHAR m_apiHost[256] = {};
    WCHAR m_socialHost[256] = {};
};
