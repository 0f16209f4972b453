#pragma once
// The service object of Picasa Web Albums. Until the service's own requests are built
// its operations answer "not yet available".

#include "netpost/PhotostoreInterface.h"

class PicasaService : public PhotostoreInterface {
public:
    PicasaService() = default;
    ~PicasaService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
};
