#include "netpost/TwitPicService.h"

TwitPicService::~TwitPicService() = default;

int TwitPicService::IsLoggedIn() { return NP_NOT_SUPPORTED; }

int TwitPicService::Login(const WCHAR*, const WCHAR*) { return Unavailable(NP_NOT_AVAILABLE); }

int TwitPicService::Logout() { return Unavailable(NP_NOT_AVAILABLE); }

int TwitPicService::CreateAlbum(const WCHAR*, WCHAR*, int, const WCHAR*, const WCHAR*) {
    return Unavailable(NP_NOT_SUPPORTED);
}
