#pragma once
// The service object of TwitPic, which serves the microblogging record of the table. Until the service's own requests are built
// its operations answer "not yet available".

#include "netpost/PhotostoreInterface.h"

class TwitPicService : public PhotostoreInterface {
public:
    TwitPicService() = default;
    ~TwitPicService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
    int CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR* location,
                    const WCHAR* description) override;
};
