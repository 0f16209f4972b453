#pragma once
// A modal property sheet whose pages are UiDialog objects: the tabs at the
// bottom, a menu bar, and a title from the sheet (or its string id). Its page
// procedure also serves single pages handed to another program's sheet.

#include "base/DynArray.h"
#include "deviceui/UiDialog.h"
#include "deviceui/UiWindow.h"

// Asked of a sheet or page object through WindowProc: copy the title (link
// text) into the WCHAR buffer in lParam and answer 1 with DWL_MSGRESULT set.
#define UI_GETTITLE 4
#define UI_GETLINKTEXT 5

class UiPropertySheet : public UiWindow {
public:
    UiPropertySheet(UINT titleId, HWND parent, HINSTANCE module);
    ~UiPropertySheet() override;   // deletes every page

    LRESULT OnSettingChange(WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override { return 1; }
    // 1 when the sheet ended with OK. The first page shown is the one with the
    // template id (the first page when none has it); with lazyInit pages are
    // initialised when first shown.
    virtual INT_PTR DoModal(UINT startTemplateId, BOOL lazyInit);

    // Appends a page; the sheet owns it from now on. 0 when memory ran out (the page is deleted).
    BOOL AddPage(UiDialog* page);
    int GetPageCount() const { return m_pages.GetCount(); }
    UiDialog* GetPage(int index) const;
    void SetActivePage(int index);

    static INT_PTR PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static int SheetCallback(HWND window, UINT message, LPARAM lParam);
    static void ReleasePage(void* slot, int index);
    // The sheet DoModal runs (one at a time in a process).
    static UiPropertySheet* Current();

    UINT m_titleId = 0;
    HWND m_parent = nullptr;
    DynArray m_pages{&UiPropertySheet::ReleasePage};
    BOOL m_lazyInit = FALSE;
    UINT m_activeTemplate = 0;
    int m_result = 0;   // 1 OK, 2 Cancel
};
