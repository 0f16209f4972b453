#include "netpost/PicasaService.h"

PicasaService::~PicasaService() { DropConnection(); }

int PicasaService::IsLoggedIn() { return 0; }

int PicasaService::Login(const WCHAR*, const WCHAR*) { return Unavailable(NP_NOT_AVAILABLE); }

int PicasaService::Logout() { return Unavailable(NP_NOT_AVAILABLE); }
