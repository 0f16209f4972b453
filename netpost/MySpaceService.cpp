#include "netpost/MySpaceService.h"

MySpaceService::~MySpaceService() { DropConnection(); }

int MySpaceService::IsLoggedIn() { return 0; }

int MySpaceService::Login(const WCHAR*, const WCHAR*) { return Unavailable(NP_NOT_AVAILABLE); }

int MySpaceService::Logout() { return Unavailable(NP_NOT_AVAILABLE); }

int MySpaceService::GetWebUrl(const WCHAR*, WCHAR*, int) { return Unavailable(NP_NOT_SUPPORTED); }
