#pragma once
// The service object of Fotki: a simple REST interface where a login gives a
// session id that every later request carries. Albums live in the user's
// "Private Home" and "Public Home" folders; new ones go to the private one.

#include "netpost/PhotostoreInterface.h"

class MemPool;

class FotkiService : public PhotostoreInterface {
public:
    FotkiService() = default;
    ~FotkiService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
    int UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity) override;
    int GetAlbums(AlbumInfo** out, const WCHAR* user) override;
    int CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR* location,
                    const WCHAR* description) override;
    int GetWebUrl(const WCHAR* id, WCHAR* out, int capacity) override;

    // The "result" of an answer: 2 "ok"; "error" puts its id and message in
    // the last-error text and gives -9 (id 10) or -14; -5 without a result;
    // 0 for any other result.
    static int ReadResult(const WCHAR* answer);
    // The album list of an answer into the pool: the count, or -5. The
    // folder for new albums goes to folderId (260 characters).
    static int ReadAlbums(const WCHAR* answer, MemPool* pool, AlbumInfo** out, WCHAR* folderId);

private:
    int Call(const WCHAR** answer, const WCHAR* path, const NameValue* params, BodyType bodyType, DWORD method,
             const PhotoUploadInfo* file, const WCHAR* fileField);
    const WCHAR* Host();

    WCHAR m_session[260] = {};
    WCHAR m_folderId[260] = {};
    WCHAR m_host[256] = {};
};
