#pragma once
// The service object of TwitPic, which serves the microblogging record of
// the table: pictures are posted with the user's name and password in every
// request, and announced as a status update unless the "not public"
// pseudo-album is chosen. The host keeps no albums.

#include <string>

#include "netpost/PhotostoreInterface.h"

class TwitPicService : public PhotostoreInterface {
public:
    TwitPicService();
    ~TwitPicService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
    int UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity) override;
    int GetAlbums(AlbumInfo** out, const WCHAR* user) override;
    int CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR* location,
                    const WCHAR* description) override;
    int GetWebUrl(const WCHAR* id, WCHAR* out, int capacity) override;

    // The status of an answer: 1 without failure; with a failure and its
    // code the last-error text names them and the result is -9 (1001), -8
    // (1002 and 1) or -2.
    static int ReadStatus(const WCHAR* answer);

private:
    int Call(const WCHAR** answer, const WCHAR* path, const NameValue* params, const PhotoUploadInfo* file);
    const WCHAR* Host();

    WCHAR m_host[256] = {};
};
