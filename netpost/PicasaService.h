#pragma once
// The service object of Picasa Web Albums: the account provider's
// ClientLogin (e-mail and password; a picture test goes through the
// caller's browser pane) gives a token kept in memory only, and the album
// site's GData Atom feeds serve albums, uploads and comments.

#include <string>

#include "netpost/PhotostoreInterface.h"

class MemPool;

class PicasaService : public PhotostoreInterface {
public:
    PicasaService() = default;
    ~PicasaService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
    int OnBrowserUrl(DWORD reserved, const NMHTMLVIEW* notification) override;
    int UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity) override;
    int GetAlbums(AlbumInfo** out, const WCHAR* user) override;
    int CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR* location,
                    const WCHAR* description) override;
    int AddComment(const WCHAR* text, const WCHAR* photoId, const WCHAR* albumId) override;
    int GetWebUrl(const WCHAR* id, WCHAR* out, int capacity) override;

    // Every request but the logout: the token's Authorization header, and
    // the provider's "Error=" answers as -9, -13 or -2.
    int GDataCall(const WCHAR** answer, ServiceRequest request);
    // The "Error=" of an answer: 1 without one.
    static int ReadError(const WCHAR* answer);
    // The album entries of a feed into the pool: the count, or -5 / -11.
    static int ReadAlbums(const WCHAR* answer, MemPool* pool, AlbumInfo** out);

private:
    const WCHAR* AccountHost();
    const WCHAR* AlbumHost();
    void ForgetToken();

    std::u16string m_token;
    WCHAR m_accountHost[256] = {};
    WCHAR m_albumHost[256] = {};
};
