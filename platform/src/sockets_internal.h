#pragma once
// Shared by the socket and secure-socket code.

#include "platform/sockets.h"

namespace platform {

// Called by closesocket before the socket is closed, so that state kept for
// it elsewhere (TLS) goes with it. One hook; setting it again replaces it.
void SetSocketCloseHook(void (*hook)(SOCKET));

}  // namespace platform
