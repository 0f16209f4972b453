#pragma once
// Streams of http:// and https:// addresses.

#include "platform/types.h"

class Stream;

// Opens the address for reading within timeoutMs; 0 and *stream set, or an
// HRESULT-style code with *stream null.
HRESULT OpenUrlStream(Stream** stream, const WCHAR* url, DWORD timeoutMs);
