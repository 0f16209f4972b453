#pragma once
// The service object of Buzznet, spoken to over XML-RPC. Until the service's own requests are built
// its operations answer "not yet available".

#include "netpost/PhotostoreInterface.h"

class BuzznetService : public PhotostoreInterface {
public:
    BuzznetService() = default;
    ~BuzznetService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
    int GetWebUrl(const WCHAR* id, WCHAR* out, int capacity) override;
};
