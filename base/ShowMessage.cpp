/*
 * Sends messages through one replaceable handler, which starts as a writer to the standard error
 * stream and is never null.
 */
#include "base/ShowMessage.h"

#include <cstdio>

#include "base/ResourceStrings.h"
#include "platform/wstring.h"

namespace {

int DefaultShowMessage(const WCHAR* text, const WCHAR* caption, UINT flags) {
    std::fprintf(stderr, "%s: %s\n", platform::ToUtf8(caption ? caption : u"").c_str(),
                 platform::ToUtf8(text ? text : u"").c_str());
    // The mask drops the icon and default-button flags. Sets without a case of their own, such as
    // MB_OKCANCEL, answer IDCANCEL.
    switch (flags & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
    }
}

ShowMessageHandler g_handler = DefaultShowMessage;

}  // namespace

void SetShowMessageHandler(ShowMessageHandler handler) {
    g_handler = handler ? handler : DefaultShowMessage;
}

int ShowMessage(const WCHAR* text, const WCHAR* caption, UINT flags) {
    WCHAR product[256];
    // The loaded caption lives on this stack frame, so a handler must not keep the pointer.
    if (!caption) caption = LoadResString(101, product, 256, nullptr);
    return g_handler(text, caption, flags);
}
