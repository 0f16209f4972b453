#pragma once
// The service object of Facebook: login, albums, photos, friends and messages. Until the service's own requests are built
// its operations answer "not yet available".

#include "netpost/SocialNetInterface.h"

class FacebookService : public SocialNetInterface {
public:
    FacebookService() = default;
    ~FacebookService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
    int Reserved() override;
};
