#include "netpost/FlickrService.h"

FlickrService::~FlickrService() { DropConnection(); }

int FlickrService::IsLoggedIn() { return 0; }

int FlickrService::Login(const WCHAR*, const WCHAR*) { return Unavailable(NP_NOT_AVAILABLE); }

int FlickrService::Logout() { return Unavailable(NP_NOT_AVAILABLE); }

int FlickrService::GetAlbums(AlbumInfo**, const WCHAR*) { return Unavailable(NP_NOT_SUPPORTED); }
