// uidemo: the device UI library's demonstration dialog in an SDL2 window (the
// mouse is the stylus, the keyboard the device keys): a full-screen dialog
// from a template with its bold title, separator lines and the Done/Cancel
// menu bar, laid out again for the input panel and the turned screen.
// Its "Property sheet..." button opens a two-page sheet with the tabs at the
// bottom whose first page refuses Done while its field is empty.
//   uidemo               runs the dialog until Done or Cancel
//   uidemo --png FILE    opens it without a window, saves the screen as PNG and ends
#include <cstdio>
#include <cstring>

#include "deviceui/UiDialog.h"
#include "deviceui/UiPropertySheet.h"
#include "deviceui/UiSupport.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/wstring.h"
#include "platform/windows.h"

namespace {

// The sheet's first page: Done is refused while the name is empty.
class GeneralPage : public UiDialog {
public:
    GeneralPage() : UiDialog(220, nullptr, nullptr) {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == IDOK) {
            if (GetWindowTextLengthW(GetDlgItem(m_window, 221)) > 0) return 1;
            MessageBeep(MB_ICONEXCLAMATION);
            SetFocus(GetDlgItem(m_window, 221));
            return 0;
        }
        return UiDialog::OnCommand(wParam, lParam);
    }
    void Layout() override { StretchControl(kUiRight, 6, 0, 221); }
};

class OptionsPage : public UiDialog {
public:
    OptionsPage() : UiDialog(222, nullptr, nullptr) {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == IDOK) return 1;
        return UiDialog::OnCommand(wParam, lParam);
    }
};

class DemoSheet : public UiPropertySheet {
public:
    explicit DemoSheet(HWND parent) : UiPropertySheet(0, parent, nullptr) {
        AddPage(new GeneralPage);
        AddPage(new OptionsPage);
    }
    BOOL OnInitDialog() override {
        SetMenuBar(IDR_UI_DONE_CANCEL, FALSE);
        return 1;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == UI_GETTITLE && lParam) {
            wcsncpy(reinterpret_cast<WCHAR*>(lParam), u"Demo Settings", static_cast<size_t>(wParam) - 1);
            SetWindowLongW(m_window, DWL_MSGRESULT, 1);
            return 1;
        }
        return UiPropertySheet::WindowProc(message, wParam, lParam);
    }
};

class DemoDialog : public UiDialog {
public:
    DemoDialog() : UiDialog(200, nullptr, nullptr) {}
    BOOL OnInitDialog() override {
        SetupTitle(IDC_UI_TITLE, TRUE);
        InitFullScreen(TRUE, TRUE);
        SetMenuBar(IDR_UI_DONE_CANCEL, FALSE);
        return 1;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == 206) {
            DemoSheet sheet(m_window);
            sheet.DoModal(220, FALSE);
            return 1;
        }
        return UiDialog::OnCommand(wParam, lParam);
    }
    void Layout() override {
        const int fields[] = {201, 202, 210, 0};
        StretchControls(kUiRight, 6, 0, fields);
        MoveControl(kUiBottom, 0, 4, 205);   // the hint sits just above the menu bar (or the panel)
        UiDialog::Layout();
    }
};

}  // namespace

int main(int argc, char** argv) {
    const char* png = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
            png = argv[++i];
        } else {
            std::fprintf(stderr, "usage: uidemo [--png FILE]\n");
            return 2;
        }
    }
    SetUiThread();
    int result = 0;
    if (png) {
        auto* dialog = new DemoDialog;   // modeless: deletes itself with its window
        if (!dialog->CreateModeless()) {
            std::fprintf(stderr, "uidemo: the dialog template could not be run\n");
            delete dialog;
            return 1;
        }
        platform::PaintPendingWindows();
        if (!platform::SaveScreenPng(png)) {
            std::fprintf(stderr, "uidemo: could not write %s\n", png);
            result = 1;
        }
        dialog->End(IDCANCEL);
    } else {
        if (!platform::StartSdlPresenter(platform::ScreenWidth() < 480 ? 2 : 1)) {
            std::fprintf(stderr, "uidemo: no display to open a window on (use --png FILE)\n");
            return 1;
        }
        DemoDialog dialog;
        result = dialog.DoModal() == IDOK ? 0 : 1;
        platform::StopSdlPresenter();
    }
    ReleaseUiThread();
    return result;
}
