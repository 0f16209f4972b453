/*
 * Cleans and checks names typed for files or folders, and shows the box that refuses a bad one.
 */
#include "browser/FileNameRules.h"

#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "platform/windows.h"
#include "platform/wstring.h"

void TrimBlanks(WCHAR* text) {
    if (!text) return;
    WCHAR* start = text;
    while (*start == u' ' || *start == u'\t') ++start;
    size_t n = wcslen(start);
    while (n > 0 && (start[n - 1] == u' ' || start[n - 1] == u'\t')) --n;
    // The copy runs forward: start never lies before text, so no character is overwritten before
    // it is read.
    for (size_t i = 0; i < n; ++i) text[i] = start[i];
    text[n] = 0;
}

bool IsPlainFileName(const WCHAR* name) {
    if (!name) return false;
    if (wcspbrk(name, u"/\\:*?\"<>|")) return false;
    if (!*name) return true;
    // One other character is enough: ".a" passes, ".." does not.
    for (const WCHAR* p = name; *p; ++p)
        if (*p != u'.') return true;
    return false;
}

void ShowFileNameRefused(UINT captionId) {
    WCHAR text[256] = {}, caption[64] = {};
    LoadResString(4382, text, 256, nullptr);
    LoadResString(captionId, caption, 64, nullptr);
    ShowMessage(text, caption, MB_ICONHAND);
}
