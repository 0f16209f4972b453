#pragma once
// The service object of Flickr. Until the service's own requests are built
// its operations answer "not yet available".

#include "netpost/PhotostoreInterface.h"

class FlickrService : public PhotostoreInterface {
public:
    FlickrService() = default;
    ~FlickrService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
    int GetAlbums(AlbumInfo** out, const WCHAR* user) override;
};
