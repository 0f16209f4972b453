#pragma once
// The service object of Photobucket. Until the service's own requests are built
// its operations answer "not yet available".

#include "netpost/PhotostoreInterface.h"

class PhotobucketService : public PhotostoreInterface {
public:
    PhotobucketService() = default;
    ~PhotobucketService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
};
