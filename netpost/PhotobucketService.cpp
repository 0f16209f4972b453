#include "netpost/PhotobucketService.h"

PhotobucketService::~PhotobucketService() { DropConnection(); }

int PhotobucketService::IsLoggedIn() { return 0; }

int PhotobucketService::Login(const WCHAR*, const WCHAR*) { return Unavailable(NP_NOT_AVAILABLE); }

int PhotobucketService::Logout() { return Unavailable(NP_NOT_AVAILABLE); }
