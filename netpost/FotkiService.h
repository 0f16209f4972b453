#pragma once
// The service object of Fotki. Until the service's own requests are built
// its operations answer "not yet available".

#include "netpost/PhotostoreInterface.h"

class FotkiService : public PhotostoreInterface {
public:
    FotkiService() = default;
    ~FotkiService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
};
