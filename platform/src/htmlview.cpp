// The HTML control: window class "DISPLAYCLASS". A navigation fetches the
// page on a loader thread of its own; the window lays it out and paints it
// when it arrives, and tells its parent with WM_NOTIFY (before navigating,
// navigation complete, document complete, link tapped).

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "platform/htmlview.h"
#include "platform/src/htmlview_page.h"
#include "platform/utf.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

using platform::html::Document;
using platform::html::Resources;

// Posted by the loader thread: wParam the navigation's number.
constexpr UINT kPageArrived = WM_USER + 200;
// A press that moves farther than this scrolls instead of tapping.
constexpr int kDragSlop = 8;

// Written by SetHtmlFetcher and read on loader threads through GetHtmlFetcher, hence atomic. While
// it is null, network pages fail to load.
std::atomic<platform::HtmlFetchProc> g_fetch{nullptr};
std::atomic<unsigned> g_nextNavigation{1};

// One navigation, shared by the control and its loader thread so that it outlives whichever lets
// go first. The window thread sets cancelled; the loader fills result before it posts
// kPageArrived, and the window thread reads it after that message.
struct Navigation {
    unsigned id = 0;
    std::string address;               // as asked for (UTF-8)
    std::atomic<bool> cancelled{false};
    std::shared_ptr<Resources> result;
};

// State of one control window, created in WM_CREATE, freed in WM_NCDESTROY and touched on the
// window's thread alone. pending is null when nothing is loading; document is null until a page
// arrives and after DTM_CLEAR.
struct Control {
    std::shared_ptr<Navigation> pending;
    std::unique_ptr<Document> document;
    int scrollY = 0;
    bool pressed = false;
    bool dragging = false;
    POINT down{0, 0};
    int downScroll = 0;
};

// Null before WM_CREATE and once WM_NCDESTROY has cleared it, so callers test the result.
Control* ControlOf(HWND window) { return reinterpret_cast<Control*>(GetWindowLongW(window, GWLP_USERDATA)); }

// The parent may do anything while it is told, destroying the control
// included: callers look the control up again afterwards.
LRESULT Notify(HWND window, UINT code, const std::string& target) {
    HWND parent = GetParent(window);
    if (!parent) return 0;
    NMHTMLVIEW nm{};
    nm.hdr.hwndFrom = window;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(window));
    nm.hdr.code = code;
    // The pointer is borrowed from the caller's string and holds good while SendMessageW runs; a
    // parent that wants the address later has to copy it.
    nm.szTarget = target.c_str();
    nm.szData = "";
    nm.szExInfo = "";
    return SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// The loader keeps its own reference, so this one can be dropped while it runs; the flag makes it
// stop fetching and not post.
void Abandon(Control* c) {
    if (c->pending) c->pending->cancelled.store(true);
    c->pending.reset();
}

// A page of 500 in a client area of 320 gives 180; a shorter page, or none, gives 0.
int MaxScroll(HWND window, const Control& c) {
    RECT client{};
    GetClientRect(window, &client);
    const int h = c.document ? c.document->Height() : 0;
    return std::max(0, h - static_cast<int>(client.bottom - client.top));
}

void LayOut(HWND window, Control* c) {
    if (!c->document) return;
    RECT client{};
    GetClientRect(window, &client);
    c->document->Layout(client.right - client.left, client.bottom - client.top);
    // A new width can shorten the page, so the old offset is pulled back to the new end after
    // layout.
    c->scrollY = std::min(c->scrollY, MaxScroll(window, *c));
}

void Navigate(HWND window, const std::string& address) {
    Control* c = ControlOf(window);
    if (!c) return;
    Abandon(c);
    Notify(window, NM_BEFORENAVIGATE, address);
    c = ControlOf(window);
    if (!c) return;
    // The parent may have started another navigation from within the notification; it is cancelled
    // so that this one wins.
    Abandon(c);
    auto navigation = std::make_shared<Navigation>();
    navigation->id = g_nextNavigation.fetch_add(1);
    navigation->address = address;
    c->pending = navigation;
    auto load = [navigation, window] {
        navigation->result = platform::html::LoadPage(navigation->address, navigation->cancelled);
        if (!navigation->cancelled.load()) PostMessageW(window, kPageArrived, navigation->id, 0);
    };
    try {
        std::thread(load).detach();
    } catch (const std::system_error&) {
        // The message is still posted, so the page is shown through PageArrived either way.
        load();   // no thread to be had: the page loads on this one
    }
}

void PageArrived(HWND window, unsigned id) {
    Control* c = ControlOf(window);
    if (!c || !c->pending || c->pending->id != id) return;   // stopped or superseded
    // Taken out of pending first, so a parent that navigates or stops during the notifications
    // below finds nothing half finished.
    std::shared_ptr<Navigation> navigation = std::move(c->pending);
    std::shared_ptr<Resources> page = navigation->result;
    if (!page) return;
    // Network pages are reported at the address they ended at, others as asked for.
    const bool network = page->address.rfind("http", 0) == 0;
    const std::string target = network ? page->address : navigation->address;
    c->document = std::make_unique<Document>(page);
    c->scrollY = 0;
    LayOut(window, c);
    InvalidateRect(window, nullptr, FALSE);
    Notify(window, NM_NAVIGATECOMPLETE, target);
    if (!ControlOf(window)) return;
    Notify(window, NM_DOCUMENTCOMPLETE, target);
}

void Paint(HWND window, Control* c) {
    PAINTSTRUCT ps{};
    // BeginPaint also validates the update region, so it runs even without a control or page;
    // otherwise WM_PAINT would keep coming.
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &ps.rcPaint, white);
    DeleteObject(white);
    if (c && c->document) c->document->Draw(dc, c->scrollY, ps.rcPaint);
    EndPaint(window, &ps);
}

LRESULT HtmlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Control* c = ControlOf(window);
    switch (message) {
    case WM_CREATE:
        SetWindowLongW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Control));
        return 0;
    case WM_NCDESTROY:
        if (c) {
            Abandon(c);
            // Cleared before the delete, so a later message finds null instead of freed memory.
            SetWindowLongW(window, GWLP_USERDATA, 0);
            delete c;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case DTM_NAVIGATE: {
        const WCHAR* address = reinterpret_cast<const WCHAR*>(lParam);
        if (!c || !address) return 0;
        Navigate(window, platform::Utf16ToUtf8(address, wcsnlen(address, 8192)));
        return 0;
    }
    case DTM_STOP:
        if (c) Abandon(c);
        return 0;
    case DTM_CLEAR:
        if (c) {
            // A navigation under way is left alone, and its page will still be shown.
            c->document.reset();
            c->scrollY = 0;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case DTM_ENABLESCRIPTING:
        return 0;   // scripts are never run
    case kPageArrived:
        PageArrived(window, static_cast<unsigned>(wParam));
        return 0;
    case WM_SIZE:
        if (c) {
            LayOut(window, c);
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_ERASEBKGND:
        // Paint fills its own background; erasing here as well would flicker.
        return 1;
    case WM_PAINT:
        Paint(window, c);
        return 0;
    case WM_LBUTTONDOWN:
        if (!c) return 0;
        // With capture, moves and the release arrive even outside the window, where coordinates
        // can be negative.
        SetCapture(window);
        c->pressed = true;
        c->dragging = false;
        c->down = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        c->downScroll = c->scrollY;
        if (c->document) c->document->Press(c->down.x, c->down.y, c->scrollY);
        return 0;
    case WM_MOUSEMOVE:
        if (c && c->pressed) {
            const int dy = GET_Y_LPARAM(lParam) - c->down.y;
            // Once set, dragging holds until the next press. From a press at y 100, 108 is still a
            // tap and 109 a drag.
            if (!c->dragging && std::abs(dy) > kDragSlop) c->dragging = true;
            if (c->dragging) {
                // Measured from the press, not the last move: downScroll 50 and dy -30 give 80.
                // clamp needs an upper bound not below the lower one, which MaxScroll's floor of 0
                // ensures.
                const int scroll = std::clamp(c->downScroll - dy, 0, MaxScroll(window, *c));
                if (scroll != c->scrollY) {
                    c->scrollY = scroll;
                    InvalidateRect(window, nullptr, FALSE);
                }
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!c || !c->pressed) return 0;
        c->pressed = false;
        if (GetCapture() == window) ReleaseCapture();
        if (c->dragging || !c->document) return 0;
        const std::string link = c->document->Release(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), c->scrollY);
        if (link.empty()) return 0;
        // The parent may take the link itself (nonzero answer).
        if (Notify(window, NM_HOTSPOT, link) == 0 && ControlOf(window)) Navigate(window, link);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

BOOL InitHTMLControl(HINSTANCE instance) {
    WNDCLASSW existing{};
    if (GetClassInfoW(instance, WC_HTML, &existing)) return TRUE;
    WNDCLASSW wc{};
    wc.lpfnWndProc = HtmlWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = WC_HTML;
    if (RegisterClassW(&wc)) return TRUE;
    // Registration can fail because another thread registered the class after the first check;
    // that counts as success.
    return GetClassInfoW(instance, WC_HTML, &existing);
}

namespace platform {

void SetHtmlFetcher(HtmlFetchProc fetch) { g_fetch.store(fetch); }
HtmlFetchProc GetHtmlFetcher() { return g_fetch.load(); }

}  // namespace platform
