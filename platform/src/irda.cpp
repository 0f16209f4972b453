/*
 * Refuses infrared sockets: connect on an IrDA address always fails, IRLMP options are refused,
 * and other options go to the system getsockopt with the int length converted both ways.
 */
#include "platform/irda.h"

int connect(SOCKET, const SOCKADDR_IRDA*, int) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return SOCKET_ERROR;
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length) {
    if (level == SOL_IRLMP) {
        WSASetLastError(WSAENOPROTOOPT);
        return SOCKET_ERROR;
    }
    if (!length || *length < 0) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    socklen_t size = static_cast<socklen_t>(*length);
    const int result = ::getsockopt(s, level, name, value, &size);
    *length = static_cast<int>(size);
    return result == 0 ? 0 : SOCKET_ERROR;
}
