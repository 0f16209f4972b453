#include "netpost/BuzznetService.h"

BuzznetService::~BuzznetService() = default;

int BuzznetService::IsLoggedIn() { return 0; }

int BuzznetService::Login(const WCHAR*, const WCHAR*) { return Unavailable(NP_NOT_AVAILABLE); }

int BuzznetService::Logout() { return Unavailable(NP_NOT_AVAILABLE); }

// The service has no page address to give: nothing to do.
int BuzznetService::GetWebUrl(const WCHAR*, WCHAR*, int) { return NP_OK; }
