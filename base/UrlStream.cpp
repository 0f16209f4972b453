#include "base/UrlStream.h"

// Addresses cannot be opened until the internet stream is built: every
// address answers "could not be opened".
HRESULT OpenUrlStream(Stream** stream, const WCHAR*, DWORD) {
    if (stream) *stream = nullptr;
    return static_cast<HRESULT>(0x800708CA);
}
