#pragma once
// The notification records of the HTML view control: a browser pane tells
// its owner where it navigated with WM_NOTIFY and an NMHTMLVIEW whose
// target is the address (narrow text).

#include "platform/types.h"

#ifndef SUITE_NMHDR_DEFINED
#define SUITE_NMHDR_DEFINED
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
#endif

struct NMHTMLVIEW {
    NMHDR hdr;
    const char* szTarget;    // the address navigated to
    const char* szData;
    LPARAM dwCookie;
    const char* szExInfo;
    DWORD dwFlags;
};

// Notification codes (WM_USER + 101 ...).
constexpr UINT NM_HOTSPOT = 1125;
constexpr UINT NM_BEFORENAVIGATE = 1133;
constexpr UINT NM_DOCUMENTCOMPLETE = 1134;
constexpr UINT NM_NAVIGATECOMPLETE = 1135;
