#pragma once
// The service object of Flickr: REST calls signed with "api_sig" (the maker's
// web service holds the secret and computes it), and the "frob" login: a
// frob, the service's authorization page in the caller's browser pane, then
// a token kept per user in the registry.

#include <string>

#include "netpost/PhotostoreInterface.h"

class FlickrService : public PhotostoreInterface {
public:
    FlickrService() = default;
    ~FlickrService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
    int OnBrowserUrl(DWORD reserved, const NMHTMLVIEW* notification) override;
    int UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity) override;
    int GetAlbums(AlbumInfo** out, const WCHAR* user) override;
    int GetWebUrl(const WCHAR* id, WCHAR* out, int capacity) override;

    // Calls a method (0 for an upload, whose file then goes along); 1 with
    // the answer, -14 for a failure the service reported, or a request's code.
    int CallMethod(const WCHAR** answer, const WCHAR* method, const NameValue* params, const PhotoUploadInfo* file);

private:
    const WCHAR* Host(const WCHAR* setting, const WCHAR* fallback);

    WCHAR m_token[261] = {};
    WCHAR m_host[256] = {};
};

// The signature of sorted pairs from the maker's web service: 32 characters
// and the terminator into out (33 characters). 1, -7, or the request's code.
int RequestRemoteSignature(const NameValue* pairs, WCHAR* out);
