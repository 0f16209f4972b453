/*
 * Turns a status or error code into text and shows it. FormatImageError sends codes with bit
 * 0x20000000 through a table of string ids and others to the system's error texts, then adds the
 * file name; ShowImageError puts the result in a message box.
 */
#include "base/ImageError.h"

#include "base/ResourceStrings.h"
#include "base/ShellServices.h"
#include "base/ShowMessage.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kInternalErrorText = 35322;
constexpr UINT kErrorCaption = 35345;

// String ids of the imaging status codes 0x20000001..0x20000016.
constexpr UINT kStatusTexts[] = {
    35316, 35322, 35339, 35340, 35341, 35342, 35343, 35336, 35331, 35325, 35327,
    35329, 35333, 35334, 35323, 35322, 35322, 35314, 35328, 35321, 35322, 35343,
};

}  // namespace

WCHAR FormatImageError(DWORD code, WCHAR* buffer, int capacity, const WCHAR* fileName) {
    if (!buffer || capacity < 1) return 0;
    buffer[0] = 0;
    if (code == 0) return 1;
    if (code & 0x20000000u) {
        // Code 0x20000003 gives index 2 and string 35339. For 0x20000000 the unsigned subtraction
        // wraps to a huge index, which the range check turns into the internal error text.
        const DWORD index = code - 0x20000001u;
        const UINT id = index < sizeof kStatusTexts / sizeof kStatusTexts[0] ? kStatusTexts[index]
                                                                              : kInternalErrorText;
        LoadResString(id, buffer, capacity, nullptr);
    } else {
        GetErrorText(code, buffer, capacity);
    }
    if (fileName && *fileName) {
        const size_t length = wcslen(buffer);
        // The file line is added only when at least one character fits besides the terminator.
        if (length + 1 < static_cast<size_t>(capacity))
            swprintf(buffer + length, static_cast<size_t>(capacity) - length, u"\nFile: %s", fileName);
    }
    return buffer[0];
}

void ShowImageError(DWORD code, const WCHAR* fileName) {
    WCHAR text[255];
    FormatImageError(code, text, 255, fileName);
    ShowMessage(text, GetResString(kErrorCaption, nullptr), MB_ICONERROR | MB_TOPMOST);
}
