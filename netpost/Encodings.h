#pragma once
// The small codecs the services need: HMAC-SHA1, base64, and the cleaner
// that turns the HTML-ish texts of answers into plain text.

#include "platform/types.h"

// RFC 2104 HMAC with SHA-1 (64-byte blocks; a longer key is hashed first).
void HmacSha1(const void* message, size_t messageLength, const void* key, size_t keyLength, BYTE out[20]);

// Bytes needed for the base64 text of length bytes, terminator included.
inline size_t Base64EncodedSize(size_t length) { return 4 * ((length + 2) / 3) + 1; }
// RFC 4648 base64 (standard alphabet, "=" padding, no line breaks) into out,
// which holds Base64EncodedSize(length) bytes; answers the characters written.
size_t Base64Encode(const void* data, size_t length, char* out);

// The character an HTML entity name stands for (exact, case-sensitive);
// 0 for an unknown or empty name.
WCHAR LookupEntity(const WCHAR* name, size_t length);
inline WCHAR LookupEntity(const WCHAR* name);

// CleanText flags.
enum CleanTextFlags : DWORD { CLEAN_TAGS = 1, CLEAN_ENTITIES = 2, CLEAN_LINE_BREAKS = 4, CLEAN_ALL = 7 };
// Writes the text without tags (an anchor becomes "[address]"), with
// character references decoded and line breaks folded into single spaces,
// as the flags ask. out holds at least the text's length + 1 characters (it
// may be the text itself); answers out.
WCHAR* CleanText(WCHAR* out, const WCHAR* text, DWORD flags);

inline WCHAR LookupEntity(const WCHAR* name) {
    size_t n = 0;
    if (name)
        while (name[n]) ++n;
    return LookupEntity(name, n);
}
