#include "netpost/FotkiService.h"

FotkiService::~FotkiService() { DropConnection(); }

int FotkiService::IsLoggedIn() { return 0; }

int FotkiService::Login(const WCHAR*, const WCHAR*) { return Unavailable(NP_NOT_AVAILABLE); }

int FotkiService::Logout() { return Unavailable(NP_NOT_AVAILABLE); }
