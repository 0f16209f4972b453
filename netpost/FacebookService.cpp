#include "netpost/FacebookService.h"

FacebookService::~FacebookService() { DropConnection(); }

int FacebookService::IsLoggedIn() { return 0; }

int FacebookService::Login(const WCHAR*, const WCHAR*) { return Unavailable(NP_NOT_AVAILABLE); }

int FacebookService::Logout() { return Unavailable(NP_NOT_AVAILABLE); }

int FacebookService::Reserved() { return Unavailable(NP_TEMPORARILY_UNAVAILABLE); }
