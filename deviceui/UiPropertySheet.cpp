// The property sheet of the device UI library: the page records handed to
// the platform's sheet, the sheet callback that binds the object, and the
// page procedure that binds pages and turns the sheet's notifications into
// the pages' OK and Cancel commands.

#include "deviceui/UiPropertySheet.h"

#include <new>

#include "base/ResourceStrings.h"
#include "deviceui/UiSupport.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/propsheet.h"
#include "platform/resources.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {

// Library-wide state: the sheet DoModal runs, on the UI thread only.
UiPropertySheet* g_currentSheet = nullptr;

// This length is passed on for buffers the platform supplies to SheetCallback, so an override must
// not write more than it is told.
constexpr int kTitleChars = 64;
constexpr int kPageTitleChars = 128;

// The sheet object bound to the sheet window `sheet`, if that sheet is ours.
UiPropertySheet* OurSheet(HWND sheet) {
    if (g_currentSheet && sheet && g_currentSheet->GetHwnd() == sheet) return g_currentSheet;
    return nullptr;
}

// False while a page is waiting for its first showing, and again once its window is destroyed.
bool IsBound(UiDialog* page, HWND window) { return page && page->GetHwnd() == window; }

// Returns a notification's result the way a dialog procedure must: the value in DWL_MSGRESULT, and
// TRUE for handled.
BOOL Answer(HWND window, LRESULT result) {
    SetWindowLongW(window, DWL_MSGRESULT, result);
    return TRUE;
}

}  // namespace

UiPropertySheet::UiPropertySheet(UINT titleId, HWND parent, HINSTANCE module) : m_titleId(titleId), m_parent(parent) {
    m_module = module;
}

UiPropertySheet::~UiPropertySheet() {
    m_pages.RemoveAll();
    if (g_currentSheet == this) g_currentSheet = nullptr;
}

UiPropertySheet* UiPropertySheet::Current() { return g_currentSheet; }

// The slot holds a pointer to the page, so it is dereferenced once before the delete.
void UiPropertySheet::ReleasePage(void* slot, int) { delete *static_cast<UiDialog**>(slot); }

// Takes ownership in either case: a page that cannot be stored is deleted here, so the caller must
// have created it with new and must not use it after a 0.
BOOL UiPropertySheet::AddPage(UiDialog* page) {
    if (!page) return 0;
    if (!m_pages.AddValue(&page)) {
        delete page;
        return 0;
    }
    return 1;
}

UiDialog* UiPropertySheet::GetPage(int index) const {
    if (index < 0 || index >= m_pages.GetCount()) return nullptr;
    return reinterpret_cast<UiDialog*>(*m_pages.GetSlot(index));
}

// Works only while the sheet's window exists; the page to open with is chosen through DoModal's
// startTemplateId.
void UiPropertySheet::SetActivePage(int index) {
    if (m_window && index >= 0 && index < m_pages.GetCount())
        SendMessageW(m_window, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
}

LRESULT UiPropertySheet::OnSettingChange(WPARAM wParam, LPARAM lParam) {
    return CallPrevious(WM_SETTINGCHANGE, wParam, lParam);
}

BOOL UiPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The menu bar's Done is the sheet's OK.
    if (LOWORD(wParam) == IDC_UI_DONE) {
        CallPrevious(WM_COMMAND, MAKEWPARAM(IDOK, HIWORD(wParam)), lParam);
        return 1;
    }
    return 0;
}

// Builds one record for each page, runs the sheet and returns 1 only if PropertySheetW does;
// having no pages, no memory or a cancelled sheet gives 0. While it runs, PageProc notes in
// m_result whether the sheet was applied (1) or cancelled (2).
INT_PTR UiPropertySheet::DoModal(UINT startTemplateId, BOOL lazyInit) {
    m_lazyInit = lazyInit;
    m_result = 0;
    m_flags = 0;
    if (!m_module) m_module = GetLanguageModule();
    const int count = m_pages.GetCount();
    if (count == 0) return 0;
    auto* records = new (std::nothrow) PROPSHEETPAGEW[static_cast<size_t>(count)];
    if (!records) return 0;
    UINT start = 0;
    for (int i = 0; i < count; ++i) {
        UiDialog* page = GetPage(i);
        PROPSHEETPAGEW& r = records[i];
        r = PROPSHEETPAGEW{};
        r.dwSize = sizeof r;
        // Has the platform create the page windows together with the sheet, so a page can get its
        // WM_INITDIALOG long before it is shown. This is why PageProc keeps creating and binding
        // apart.
        r.dwFlags = PSP_PREMATURE;
        r.hInstance = m_module;
        r.pszTemplate = MAKEINTRESOURCEW(page->m_templateId & 0xFFFF);
        r.pfnDlgProc = &UiPropertySheet::PageProc;
        // PageProc gets the page object back from this field at WM_INITDIALOG.
        r.lParam = reinterpret_cast<LPARAM>(page);
        // Index 0 is the default and needs no match, and an unknown id opens the first page. With
        // templates 101, 102 and 103, asking for 103 gives 2.
        if (page->m_templateId == startTemplateId && start == 0 && i > 0) start = static_cast<UINT>(i);
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK | PSH_MAXIMIZE;
    header.hwndParent = m_parent;
    header.hInstance = m_module;
    header.nPages = static_cast<UINT>(count);
    header.nStartPage = start;
    header.ppsp = records;
    header.pfnCallback = &UiPropertySheet::SheetCallback;
    // A page may open another sheet, so the outer one is remembered and made current again after
    // the inner one closes.
    UiPropertySheet* outer = g_currentSheet;
    g_currentSheet = this;
    const INT_PTR r = PropertySheetW(&header);
    g_currentSheet = outer;
    delete[] records;
    // The parent may have been destroyed while the sheet was running.
    if (m_parent && IsWindow(m_parent)) {
        SetFocus(m_parent);
        if (GetForegroundWindow() != m_parent) SetForegroundWindow(m_parent);
    }
    return r == 1 ? 1 : 0;
}

// The callback gets no object pointer, so it finds its sheet through g_currentSheet, which DoModal
// must set before PropertySheetW.
int UiPropertySheet::SheetCallback(HWND window, UINT message, LPARAM lParam) {
    UiPropertySheet* sheet = g_currentSheet;
    switch (message) {
    case PSCB_INITIALIZED: {
        if (HWND tabs = GetDlgItem(window, IDC_PROPSHEET_TABS))
            SetWindowLongW(tabs, GWL_STYLE, GetWindowLongW(tabs, GWL_STYLE) | TCS_BOTTOM);
        if (!sheet || !sheet->Attach(window)) return 0;
        sheet->OnInitDialog();
        // A menu bar made in OnInitDialog is kept; the default one is added only when there is
        // none.
        if (!sheet->m_menuBar) sheet->SetMenuBar(0, FALSE);
        return 0;
    }
    case PSCB_GETVERSION: return 0x20C;
    case PSCB_GETTITLE: {
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        if (!sheet || !buffer) return 0;
        // The object is asked first, which is possible only once it is attached to a window. After
        // that comes the title resource, and with neither the answer is 0.
        if (sheet->m_window && sheet->WindowProc(UI_GETTITLE, kTitleChars, lParam)) return 1;
        if (!sheet->m_titleId) return 0;
        // Leaves an empty title, not old buffer contents, if the string cannot be loaded.
        buffer[0] = 0;
        LoadStringW(sheet->m_module, sheet->m_titleId, buffer, kTitleChars);
        return 1;
    }
    case PSCB_GETLINKTEXT:
        if (!sheet || !sheet->m_window || !lParam) return 0;
        return static_cast<int>(sheet->WindowProc(UI_GETLINKTEXT, kTitleChars, lParam));
    default: return 0;
    }
}

INT_PTR UiPropertySheet::PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Set at WM_INITDIALOG, before the page is bound, so a page can be known here and still not be
    // initialised. The steps below test IsBound for that reason.
    auto* page = reinterpret_cast<UiDialog*>(GetWindowLongW(window, GWL_USERDATA));
    // Binds the page to its window and initialises it, once.
    auto bind = [&] {
        if (!page || IsBound(page, window)) return;
        page->Bind(window);
        page->OnInitDialog();
        if (IsWindow(window) && page->m_lastWidth == -1) SendMessageW(window, WM_SIZE, SIZE_RESTORED, 0);
    };
    switch (message) {
    case WM_INITDIALOG: {
        auto* record = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        page = record ? reinterpret_cast<UiDialog*>(record->lParam) : nullptr;
        if (!page) return TRUE;
        SetWindowLongW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(page));
        // Another program's sheet, or a lazy one, binds at the first WM_SIZE or PSN_SETACTIVE.
        UiPropertySheet* sheet = OurSheet(GetParent(window));
        if (sheet && !sheet->m_lazyInit) bind();
        return TRUE;
    }
    case WM_SIZE:
        // A lazy sheet sizes every page it makes; only the page being shown binds.
        if (page && !IsBound(page, window)) {
            UiPropertySheet* sheet = OurSheet(GetParent(window));
            if (sheet && sheet->m_lazyInit) return FALSE;
            // The binding also sends the first WM_SIZE if no layout has been done, and that nested
            // message finds the page bound and goes on to its window procedure. So this one is
            // finished.
            bind();
            return TRUE;
        }
        break;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (!page || !hdr) break;
        UiPropertySheet* sheet = OurSheet(GetParent(window));
        switch (static_cast<int>(hdr->code)) {
        case PSN_SETACTIVE: {
            if (sheet) sheet->m_activeTemplate = page->m_templateId;
            // A lazy page is initialised here, on its first showing, and must be bound before it
            // is asked for its title below.
            bind();
            if (IsSipVisible()) SetSipVisible(window, 0);
            if (HWND title = GetDlgItem(GetParent(window), IDC_PROPSHEET_TITLE)) {
                WCHAR text[kPageTitleChars] = {};
                GetWindowTextW(window, text, kPageTitleChars);
                // 0 accepts the activation. It is written before the page handles the
                // notification, so the page's own answer can still replace it.
                SetWindowLongW(window, DWL_MSGRESULT, 0);
                // The window text is the proposal and the page may overwrite it. The terminator is
                // then forced, and an empty text leaves the title as it was.
                page->WindowProc(UI_GETTITLE, kPageTitleChars, reinterpret_cast<LPARAM>(text));
                text[kPageTitleChars - 1] = 0;
                if (text[0]) SetWindowTextW(title, text);
            }
            break;   // the page hears of it too
        }
        // The page's answer to IDOK decides: 0 keeps the sheet open on this page, anything else
        // lets the sheet go on.
        case PSN_APPLY:
            // A page that is never shown was never initialised: it has nothing to refuse.
            if (IsBound(page, window) && !page->WindowProc(WM_COMMAND, IDOK, 0))
                return Answer(window, PSNRET_INVALID_NOCHANGEPAGE);
            if (sheet) {
                sheet->m_result = 1;
                sheet->m_flags |= 2;
            }
            return Answer(window, PSNRET_NOERROR);
        case PSN_QUERYCANCEL:
            // The page is told but cannot object: its answer is dropped and the cancel goes
            // through.
            if (IsBound(page, window)) page->WindowProc(WM_COMMAND, IDCANCEL, 0);
            if (sheet) {
                sheet->m_result = 2;
                sheet->m_flags |= 2;
            }
            return Answer(window, 0);
        case PSN_HELP: SendMessageW(window, WM_COMMAND, ID_UI_HELP, 0); return Answer(window, 0);
        default: break;
        }
        break;
    }
    default: break;
    }
    // Messages for a page not yet bound, or already released, are left to the default handling.
    if (!IsBound(page, window)) return FALSE;
    return UiWindow::StaticWindowProc(window, message, wParam, lParam);
}
