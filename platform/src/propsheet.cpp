// The property sheet: a dialog of ours holding a title line, the pages as
// child dialogs and the tab control that chooses them; modal through the
// dialog loop.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/menubar.h"
#include "platform/messages.h"
#include "platform/propsheet.h"
#include "platform/rect.h"
#include "platform/resources.h"
#include "platform/shellui.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {

struct Page {
    PROPSHEETPAGEW record{};        // the caller's record, handed to the page at WM_INITDIALOG
    std::vector<BYTE> childTemplate; // the page's template made a child of the sheet
    HWND window = nullptr;
    // Set when the template or window could not be made. CreatePage then refuses at once instead
    // of trying again on every visit.
    bool failed = false;
};

// State of one open sheet. PropertySheetW owns it for the length of the modal call, and the sheet
// window reaches it through DWL_USER.
struct Sheet {
    PROPSHEETHEADERW header{};
    std::vector<Page> pages;        // sized once: the records' addresses stay put
    HWND window = nullptr;
    HWND tabs = nullptr;
    HWND title = nullptr;
    HFONT titleFont = nullptr;
    // Index of the shown page, or -1 until ShowPage first succeeds in making one. It also matches
    // the tab index, since each page gets a tab in the same order.
    int current = -1;
    int start = 0;
};

Sheet* SheetOf(HWND w) { return reinterpret_cast<Sheet*>(GetWindowLongW(w, DWL_USER)); }

// Resource names made from integers carry the number in the pointer itself, below 0x10000; such a
// value must not be read as a string.
bool IsResourceId(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// The page's template as a child of the sheet: no frame, placed by the sheet.
bool PrepareTemplate(Page& p) {
    const PROPSHEETPAGEW& r = p.record;
    const void* bytes = nullptr;
    size_t size = 0;
    if (r.dwFlags & PSP_DLGINDIRECT) {
        bytes = r.pResource;
        size = 1 << 20;   // the template's own size field bounds the read
    } else {
        HRSRC res = FindResourceW(r.hInstance, r.pszTemplate, RT_DIALOG);
        if (!res) return false;
        bytes = LockResource(LoadResource(r.hInstance, res));
        size = SizeofResource(r.hInstance, res);
    }
    platform::DialogTemplate t;
    if (!bytes || !platform::ParseDialogTemplate(bytes, size, &t)) return false;
    // Dropping WS_VISIBLE keeps a new page hidden until ShowPage, which matters for pages made
    // early. WS_CHILD puts it inside the sheet, and DS_CONTROL lets the Tab key reach its
    // controls.
    t.style = (t.style & ~static_cast<DWORD>(WS_POPUP | WS_VISIBLE | DS_CENTER | DS_MODALFRAME)) | WS_CHILD | DS_CONTROL;
    t.x = t.y = 0;
    p.childTemplate = platform::EncodeDialogTemplate(t);
    return true;
}

// An explicit title wins, either as text or loaded by its resource id. Otherwise the title comes
// from the prepared template, so PrepareTemplate has to run first for that to work; without either
// the result is empty.
std::u16string PageTitle(const Page& p) {
    const PROPSHEETPAGEW& r = p.record;
    if ((r.dwFlags & PSP_USETITLE) && r.pszTitle) {
        if (!IsResourceId(r.pszTitle)) return r.pszTitle;
        WCHAR buf[PSTITLE_MAX] = {};
        LoadStringW(r.hInstance, static_cast<UINT>(reinterpret_cast<uintptr_t>(r.pszTitle)), buf, PSTITLE_MAX);
        return buf;
    }
    platform::DialogTemplate t;
    if (!p.childTemplate.empty() && platform::ParseDialogTemplate(p.childTemplate.data(), p.childTemplate.size(), &t))
        return t.title;
    return u"";
}

LRESULT NotifyPage(Sheet& s, int index, int code, LPARAM param = 0) {
    if (index < 0 || index >= static_cast<int>(s.pages.size())) return 0;
    HWND page = s.pages[static_cast<size_t>(index)].window;
    // A page that was never made has no window and counts as answering 0, which means no objection
    // in the notifications sent here.
    if (!page) return 0;
    PSHNOTIFY n{};
    n.hdr.hwndFrom = s.window;
    n.hdr.idFrom = 0;
    n.hdr.code = static_cast<UINT>(code);
    n.lParam = param;
    // Dialog procedures answer through DWL_MSGRESULT. Clearing it first keeps an answer to an
    // earlier message from being taken for this one when the page sets none.
    SetWindowLongW(page, DWL_MSGRESULT, 0);
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// The pages' area between the title line and the tabs (or below both).
RECT PageArea(Sheet& s) {
    RECT client{};
    GetClientRect(s.window, &client);
    RECT titleRect{};
    GetWindowRect(s.title, &titleRect);
    const int scale = platform::ScreenScale();
    // The title starts one scale unit down and the line painted below it is one unit thick, so the
    // pages begin right under that line. At scale 1 a title 20 high gives 22.
    const int titleBottom = (titleRect.bottom - titleRect.top) + 2 * scale;
    RECT row{0, 0, 0, 0};
    // With TRUE the tab control enlarges an empty display rectangle to the window it would need,
    // so the height that results is that of the tab row alone.
    SendMessageW(s.tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&row));
    const int rowHeight = std::max<int>(0, (row.bottom - row.top));
    const bool bottom = (static_cast<DWORD>(GetWindowLongW(s.tabs, GWL_STYLE)) & TCS_BOTTOM) != 0;
    RECT area{0, titleBottom, client.right, client.bottom};
    // With a client height of 300, titleBottom 22 and a row of 24, tabs at the bottom leave the
    // pages 22 to 276, and tabs on top leave them 46 to 300.
    if (bottom) area.bottom -= rowHeight;
    else area.top += rowHeight;
    if (area.bottom < area.top) area.bottom = area.top;
    return area;
}

void Layout(Sheet& s) {
    RECT client{};
    GetClientRect(s.window, &client);
    const int scale = platform::ScreenScale();
    HDC dc = GetDC(s.title);
    // The title's height follows its font, so the text is measured with the font the title draws
    // with, or the system font if the bold one could not be made. The old font is selected back
    // before the DC is released.
    HGDIOBJ old = SelectObject(dc, s.titleFont ? static_cast<HGDIOBJ>(s.titleFont) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(s.title, dc);
    const int titleHeight = static_cast<int>(tm.tmHeight) + 4 * scale;
    // The title must be sized before PageArea is called below, because PageArea reads the title's
    // window height to find where the pages start.
    SetWindowPos(s.title, nullptr, 8 * scale, scale, std::max<int>(0, client.right - 16 * scale), titleHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    RECT row{0, 0, 0, 0};
    SendMessageW(s.tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&row));
    const RECT area = PageArea(s);
    const bool bottom = (static_cast<DWORD>(GetWindowLongW(s.tabs, GWL_STYLE)) & TCS_BOTTOM) != 0;
    const int rowTop = bottom ? area.bottom : area.top - (row.bottom - row.top);
    SetWindowPos(s.tabs, nullptr, 0, rowTop, client.right, row.bottom - row.top, SWP_NOZORDER | SWP_NOACTIVATE);
    for (Page& p : s.pages)
        if (p.window)
            SetWindowPos(p.window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    // The line under the title is painted by the sheet itself, so the whole client area is redrawn
    // after a move.
    InvalidateRect(s.window, nullptr, TRUE);
}

bool CreatePage(Sheet& s, int index) {
    Page& p = s.pages[static_cast<size_t>(index)];
    if (p.window) return true;
    if (p.failed) return false;
    if (p.childTemplate.empty() && !PrepareTemplate(p)) {
        p.failed = true;
        return false;
    }
    // The page's WM_INITDIALOG receives the address of the record kept in the sheet. The page may
    // hold on to it, which is why the pages vector must not grow while the sheet is open.
    p.window = CreateDialogIndirectParamW(p.record.hInstance,
                                          reinterpret_cast<LPCDLGTEMPLATEW>(p.childTemplate.data()), s.window,
                                          p.record.pfnDlgProc, reinterpret_cast<LPARAM>(&p.record));
    if (!p.window) {
        p.failed = true;
        return false;
    }
    // Layout places only pages that already have a window, so a page made later has to be placed
    // here.
    const RECT area = PageArea(s);
    SetWindowPos(p.window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

// Shows page `index` (made when first needed) and tells it; the page that
// was shown is hidden. false when the page cannot be made.
bool ShowPage(Sheet& s, int index) {
    if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
    // The new page is made before the old one is hidden, so a failure leaves the current page on
    // show. The old page is not asked for permission here; callers that need its consent send
    // PSN_KILLACTIVE first.
    if (!CreatePage(s, index)) return false;
    HWND next = s.pages[static_cast<size_t>(index)].window;
    if (s.current >= 0 && s.current != index) {
        HWND old = s.pages[static_cast<size_t>(s.current)].window;
        if (old) ShowWindow(old, SW_HIDE);
    }
    // Set before PSN_SETACTIVE goes out, so a page that asks the sheet for the current page while
    // handling it gets itself.
    s.current = index;
    SendMessageW(s.tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    ShowWindow(next, SW_SHOW);
    NotifyPage(s, index, PSN_SETACTIVE);
    // The page may close the sheet while handling PSN_SETACTIVE, so its window is checked again
    // before it gets the focus.
    if (!IsWindow(next)) return false;
    // Focus goes to the page's first tab stop, or to the page itself when it has none.
    HWND focus = GetNextDlgTabItem(next, nullptr, FALSE);
    SetFocus(focus ? focus : next);
    return true;
}

// A change of page as a person asks for it: the current page may refuse.
bool ChangePage(Sheet& s, int index) {
    // Choosing the page already shown succeeds without sending it any notification.
    if (index == s.current) return true;
    if (s.current >= 0 && NotifyPage(s, s.current, PSN_KILLACTIVE)) return false;
    const int before = s.current;
    if (ShowPage(s, index)) return true;
    // Puts the tab selection back on the earlier page, so that the marked tab and the page on show
    // agree.
    SendMessageW(s.tabs, TCM_SETCURSEL, static_cast<WPARAM>(before), 0);
    return false;
}

void PressOk(Sheet& s) {
    // The page on show validates first. If it refuses, no page is told to apply and the sheet
    // stays open.
    if (s.current >= 0 && NotifyPage(s, s.current, PSN_KILLACTIVE)) return;
    for (size_t i = 0; i < s.pages.size(); ++i) {
        // Pages never visited or created early have nothing to save. With pages 0 and 2 made, page
        // 1 is skipped; if page 2 then answers PSNRET_INVALID, page 0 has already applied its
        // changes and the sheet stays open on page 2.
        if (!s.pages[i].window) continue;
        const LRESULT r = NotifyPage(s, static_cast<int>(i), PSN_APPLY, TRUE);
        if (r == PSNRET_INVALID_NOCHANGEPAGE) return;
        if (r == PSNRET_INVALID) {
            ShowPage(s, static_cast<int>(i));
            return;
        }
    }
    EndDialog(s.window, 1);
}

void PressCancel(Sheet& s) {
    // The current page can keep the sheet open by answering nonzero. Once it agrees, each page
    // that was made gets PSN_RESET before the dialog ends with 0.
    if (s.current >= 0 && NotifyPage(s, s.current, PSN_QUERYCANCEL)) return;
    for (size_t i = 0; i < s.pages.size(); ++i)
        if (s.pages[i].window) NotifyPage(s, static_cast<int>(i), PSN_RESET);
    EndDialog(s.window, 0);
}

// The sheet fills the screen above the menu bar, or above the input panel while it is up.
void FitToScreen(Sheet& s) {
    SIPINFO si{};
    si.cbSize = sizeof si;
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    int bottom = GetSystemMetrics(SM_CYSCREEN);
    // Without input panel information the bottom stays at the full screen height.
    if (SipGetInfo(&si)) bottom = si.rcVisibleDesktop.bottom;
    SetWindowPos(s.window, nullptr, 0, area.top, GetSystemMetrics(SM_CXSCREEN), std::max<int>(0, bottom - area.top),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returning TRUE marks the message as handled; the value the sender receives travels in
// DWL_MSGRESULT. Returning the result directly would lose it for most messages.
BOOL Answer(HWND w, LRESULT result) {
    SetWindowLongW(w, DWL_MSGRESULT, result);
    return TRUE;
}

void InitSheet(HWND w, Sheet& s) {
    s.window = w;
    const int scale = platform::ScreenScale();
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    // The title uses the dialog's own font at weight 700. If that font cannot be had, titleFont
    // stays null and the plain one is used.
    if (font && GetObjectW(font, sizeof lf, &lf)) {
        lf.lfWeight = 700;
        s.titleFont = CreateFontIndirectW(&lf);
    }
    // The title and the tabs must exist before the sheet is resized further down, since a WM_SIZE
    // runs Layout, which uses both.
    s.title = CreateWindowExW(0, WC_STATIC, u"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 0,
                              10 * scale, 10 * scale, w,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_PROPSHEET_TITLE)), nullptr, nullptr);
    s.tabs = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 10 * scale, 10 * scale, w,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_PROPSHEET_TABS)), nullptr, nullptr);
    SendMessageW(s.title, WM_SETFONT, reinterpret_cast<WPARAM>(s.titleFont ? s.titleFont : font), 0);
    SendMessageW(s.tabs, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);

    SHINITDLGINFO info{};
    info.dwMask = SHIDIM_FLAGS;
    info.hDlg = w;
    info.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_DONEBUTTON;
    SHInitDialog(&info);
    FitToScreen(s);

    const bool callback = (s.header.dwFlags & PSH_USECALLBACK) && s.header.pfnCallback;
    if (callback) {
        s.header.pfnCallback(w, PSCB_GETVERSION, 0);
        s.header.pfnCallback(w, PSCB_INITIALIZED, 0);
    }
    // The callback may have destroyed the sheet, in which case there is nothing left to fill in.
    if (!IsWindow(w)) return;
    WCHAR title[PSTITLE_MAX] = {};
    if (s.header.pszCaption) {
        if (IsResourceId(s.header.pszCaption))
            LoadStringW(s.header.hInstance, static_cast<UINT>(reinterpret_cast<uintptr_t>(s.header.pszCaption)), title,
                        PSTITLE_MAX);
        else wcsncpy(title, s.header.pszCaption, PSTITLE_MAX - 1);
    }
    if (callback) {
        s.header.pfnCallback(w, PSCB_GETTITLE, reinterpret_cast<LPARAM>(title));
        // The callback may write over the title buffer, so its last character is set to zero again
        // before the text is used.
        title[PSTITLE_MAX - 1] = 0;
        WCHAR link[PSTITLE_MAX] = {};
        s.header.pfnCallback(w, PSCB_GETLINKTEXT, reinterpret_cast<LPARAM>(link));
    }
    SetWindowTextW(w, title);
    SetWindowTextW(s.title, title);

    for (size_t i = 0; i < s.pages.size(); ++i) {
        Page& p = s.pages[i];
        // Templates are prepared for all pages first-hand here, because a tab's text may come from
        // the template's title. A page that fails still gets its tab, which keeps tab numbers
        // equal to page numbers.
        if (!PrepareTemplate(p)) p.failed = true;
        std::u16string text = PageTitle(p);
        TCITEMW item{};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = text.data();
        item.lParam = static_cast<LPARAM>(i);
        SendMessageW(s.tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // Must come before any page is created: CreatePage places the page by the title's height,
    // which is only settled here.
    Layout(s);
    for (size_t i = 0; i < s.pages.size(); ++i)
        if (s.pages[i].record.dwFlags & PSP_PREMATURE) CreatePage(s, static_cast<int>(i));
    if (!ShowPage(s, s.start)) {
        // A sheet whose first page cannot be made is not shown.
        EndDialog(w, -1);
    }
}

INT_PTR SheetProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    Sheet* s = SheetOf(w);
    if (message == WM_INITDIALOG) {
        s = reinterpret_cast<Sheet*>(lParam);
        // Stored before InitSheet runs, because creating and sizing windows there sends messages
        // back to this procedure, which ignores them while the pointer is null.
        SetWindowLongW(w, DWL_USER, lParam);
        InitSheet(w, *s);
        return FALSE;   // the focus went to the page
    }
    if (!s) return FALSE;
    switch (message) {
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (!hdr || hdr->hwndFrom != s->tabs) return FALSE;
        // A tab click comes in two steps. Here the current page is asked, and TRUE stops the
        // switch; TCN_SELCHANGE then calls ShowPage directly rather than ChangePage, so the page
        // is not asked twice.
        if (static_cast<int>(hdr->code) == TCN_SELCHANGING)
            return Answer(w, s->current >= 0 && NotifyPage(*s, s->current, PSN_KILLACTIVE) ? TRUE : FALSE);
        if (static_cast<int>(hdr->code) == TCN_SELCHANGE) {
            const int chosen = static_cast<int>(SendMessageW(s->tabs, TCM_GETCURSEL, 0, 0));
            if (!ShowPage(*s, chosen)) SendMessageW(s->tabs, TCM_SETCURSEL, static_cast<WPARAM>(s->current), 0);
            return Answer(w, 0);
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) PressOk(*s);
        else if (LOWORD(wParam) == IDCANCEL) PressCancel(*s);
        return TRUE;
    case WM_CLOSE: PressCancel(*s); return TRUE;
    case WM_HELP: NotifyPage(*s, s->current, PSN_HELP); return TRUE;
    case WM_SIZE: Layout(*s); return TRUE;
    case WM_SETTINGCHANGE:
        if (wParam == SPI_SETSIPINFO || wParam == SETTINGCHANGE_RESET) FitToScreen(*s);
        // Hidden pages that have a window get the message too, so they are up to date when shown
        // again.
        for (Page& p : s->pages)
            if (p.window) SendMessageW(p.window, WM_SETTINGCHANGE, wParam, lParam);
        return TRUE;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == s->title) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(0, 0, 156));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            // This message is an exception to the DWL_MSGRESULT rule: the brush is returned
            // directly from the dialog procedure.
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
        }
        return FALSE;
    case WM_PAINT: {
        // The line under the title.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        if (dc) {
            RECT t{};
            GetWindowRect(s->title, &t);
            // GetWindowRect gives screen coordinates, so the title's bottom edge is converted
            // before the line is drawn from there, one scale unit thick.
            POINT below{0, t.bottom};
            ScreenToClient(w, &below);
            RECT client{};
            GetClientRect(w, &client);
            const int scale = platform::ScreenScale();
            RECT line{0, below.y, client.right, below.y + scale};
            FillRect(dc, &line, GetSysColorBrush(COLOR_WINDOWFRAME));
            EndPaint(w, &ps);
        }
        return TRUE;
    }
    case PSM_SETCURSEL: {
        int index = static_cast<int>(wParam);
        // A page window in lParam takes precedence over the index in wParam. If no page has that
        // window, the index still counts, and one out of range answers FALSE.
        if (lParam) {
            for (size_t i = 0; i < s->pages.size(); ++i)
                if (reinterpret_cast<LPARAM>(s->pages[i].window) == lParam) index = static_cast<int>(i);
        }
        return Answer(w, index >= 0 && index < static_cast<int>(s->pages.size()) && ChangePage(*s, index));
    }
    case PSM_SETCURSELID: {
        for (size_t i = 0; i < s->pages.size(); ++i)
            if (reinterpret_cast<LPARAM>(s->pages[i].record.pszTemplate) == lParam)
                return Answer(w, ChangePage(*s, static_cast<int>(i)));
        return Answer(w, FALSE);
    }
    case PSM_PRESSBUTTON:
        if (wParam == PSBTN_OK) PressOk(*s);
        else if (wParam == PSBTN_CANCEL) PressCancel(*s);
        else if (wParam == PSBTN_HELP) NotifyPage(*s, s->current, PSN_HELP);
        return Answer(w, TRUE);
    case PSM_CHANGED:
    case PSM_UNCHANGED: return Answer(w, TRUE);
    case PSM_GETTABCONTROL: return Answer(w, reinterpret_cast<LRESULT>(s->tabs));
    case PSM_GETCURRENTPAGEHWND:
        return Answer(w, s->current >= 0 ? reinterpret_cast<LRESULT>(s->pages[static_cast<size_t>(s->current)].window) : 0);
    case PSM_ISDIALOGMESSAGE: return Answer(w, FALSE);
    case WM_DESTROY:
        if (s->titleFont) {
            // The title lets go of the font before it is deleted, and the null keeps it from being
            // deleted again.
            SendMessageW(s->title, WM_SETFONT, 0, 0);
            DeleteObject(s->titleFont);
            s->titleFont = nullptr;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header) {
    // Only an array of page records is accepted, not a list of page handles, and there must be at
    // least one page.
    if (!header || header->dwSize < sizeof(PROPSHEETHEADERW) || !(header->dwFlags & PSH_PROPSHEETPAGE) ||
        !header->ppsp || header->nPages == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto sheet = std::make_unique<Sheet>();
    // The copies are shallow: strings and templates still belong to the caller. That is enough,
    // since the call returns only after the sheet has closed.
    sheet->header = *header;
    sheet->pages.resize(header->nPages);
    for (UINT i = 0; i < header->nPages; ++i) sheet->pages[i].record = header->ppsp[i];
    if (header->dwFlags & PSH_USEPSTARTPAGE) {
        for (UINT i = 0; i < header->nPages; ++i) {
            const Page& p = sheet->pages[i];
            const std::u16string title = PageTitle(p);
            // If several pages bear the wanted title the last one wins; if none does, the sheet
            // starts on page 0.
            if (header->pStartPage && !IsResourceId(header->pStartPage) && title == header->pStartPage)
                sheet->start = static_cast<int>(i);
        }
    } else if (header->nStartPage < header->nPages) {
        sheet->start = static_cast<int>(header->nStartPage);
    }
    // The sheet's own frame: a popup in the dialog font the pages use.
    platform::DialogTemplate frame;
    // The size of 100 by 100 is provisional; FitToScreen replaces it while the sheet is being
    // initialised.
    frame.style = WS_POPUP | WS_VISIBLE | DS_ABSALIGN;
    frame.cx = 100;
    frame.cy = 100;
    const std::vector<BYTE> bytes = platform::EncodeDialogTemplate(frame);
    // No window exists yet, so the callback gets null in its place, together with the encoded
    // frame template.
    if (header->dwFlags & PSH_USECALLBACK && header->pfnCallback)
        header->pfnCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(bytes.data()));
    const INT_PTR r = DialogBoxIndirectParamW(header->hInstance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                              header->hwndParent, SheetProc, reinterpret_cast<LPARAM>(sheet.get()));
    // Only 1, from PressOk, reports success. -1 means the sheet or its first page could not be
    // made, and other values, including the 0 from PressCancel, come back as 0.
    return r == 1 ? 1 : r == -1 ? -1 : 0;
}
