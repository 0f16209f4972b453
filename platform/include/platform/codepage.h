#pragma once
// The device's 8-bit code page: what 8-bit text files (language tables) are
// written in. A setting of the device, Windows-1252 unless changed; the
// conversion to UTF-16 goes through iconv.

#include <cstddef>
#include <string>

#include "platform/types.h"

namespace platform {

constexpr UINT kDefaultDeviceCodePage = 1252;

UINT GetDeviceCodePage();
void SetDeviceCodePage(UINT codePage);          // 0 restores the default

// Converts `length` bytes of 8-bit text in the device's code page to UTF-16,
// stopping at the first zero byte. A byte the code page does not define
// becomes the character of the same value, so no text is lost or cut short.
// False only when the code page itself is unknown (the text is then taken
// byte for byte as Latin-1).
bool DeviceCodePageToWide(const char* bytes, size_t length, std::u16string* text);

}  // namespace platform
