#pragma once
// The notification records of the HTML view control: a browser pane tells
// its owner where it navigated with WM_NOTIFY and an NMHTMLVIEW whose
// target is the address (narrow text).

#include "platform/notify.h"
#include "platform/types.h"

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

// ---- The HTML control -------------------------------------------------------
// A child window of class "DISPLAYCLASS" that fetches a page (device files;
// http and https through the fetcher a higher layer installs), lays out its
// HTML and CSS and paints it with GDI. It scrolls by dragging and follows
// tapped links. Scripts are not run and forms are not submitted.

#include <atomic>
#include <string>

#define WC_HTML u"DISPLAYCLASS"

// Messages of the control (WM_USER + n).
constexpr UINT DTM_CLEAR = 1137;             // WM_USER + 113: empties the page
constexpr UINT DTM_ENABLESCRIPTING = 1139;   // WM_USER + 115: accepted; scripts never run
constexpr UINT DTM_NAVIGATE = 1144;          // WM_USER + 120: wParam flags, lParam the address (UTF-16)
constexpr UINT DTM_STOP = 1149;              // WM_USER + 125: abandons the page being fetched

// Registers the control's window class; TRUE when it is (or already was) registered.
BOOL InitHTMLControl(HINSTANCE instance);

namespace platform {

// Fetches one network address for the control on its loader thread: at most
// limit bytes of the body into body, the address after redirects into
// finalUrl (left empty when it did not change). False when nothing usable
// arrived. cancelled turns true when the page is no longer wanted.
typedef bool (*HtmlFetchProc)(const char* url, size_t limit, std::string* body, std::string* finalUrl,
                              const std::atomic<bool>* cancelled);
// Installs the fetcher of http and https addresses (null: only device files load).
void SetHtmlFetcher(HtmlFetchProc fetch);
HtmlFetchProc GetHtmlFetcher();

}  // namespace platform
