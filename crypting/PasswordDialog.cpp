// The password dialogs of the encryption module.

#include "crypting/PasswordDialog.h"

#include <cstring>

#include "base/ResourceStrings.h"
#include "crypting/EncryptionSettings.h"
#include "crypting/PasswordPrompt.h"
#include "crypting/SettingsDialog.h"
#include "deviceui/UiSupport.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/edit.h"
#include "platform/imagelist.h"
#include "platform/memory.h"
#include "platform/menubar.h"
#include "platform/resources.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kDecryptTemplate = 3808, kEncryptTemplate = 3809;
constexpr int kConfirmBox = 3834, kPasswordBox = 3835, kDeleteBox = 3836, kSettingsButton = 3837, kIcon = 3833,
              kCipherLine = 3849, kConfirmLabel = 741;
constexpr UINT kIconId = 3804, kMismatchText = 3871, kMismatchCaption = 3877, kInMemoryTitle = 3880;
// Characters without the terminator; the reads below pass one more.
constexpr int kMaxPassword = 254;
// Where the template stacks the confirmation label, box and delete box (dialog units).
constexpr int kStackedLabelY = 88, kStackedBoxY = 99, kStackedDeleteY = 117, kStackedX = 4;
constexpr int kStackedLabelWidth = 140, kStackedLabelHeight = 10, kPasswordLabel = 740;

// GetWindowRect answers in screen coordinates, while SetWindowPos places a child in its parent's
// client coordinates. Layout needs this conversion before it moves anything.
RECT ClientRectOf(HWND dialog, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(dialog, &tl);
    ScreenToClient(dialog, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

}  // namespace

// Keeps the caller's options by pointer, so they must outlive the dialog: the password and the
// delete flag are written straight into them. The path is copied, and its last unit stays zero
// from the initializer.
PasswordDialog::PasswordDialog(CryptOptions* options, int mode, HWND owner, const WCHAR* path, HINSTANCE module)
    : UiDialog((mode & kPasswordEncrypt) ? kEncryptTemplate : kDecryptTemplate, owner, module),
      m_options(options),
      m_mode(mode) {
    if (path) wcsncpy(m_path, path, 259);
}

PasswordDialog::~PasswordDialog() = default;

// Runs when the dialog opens and again after the settings dialog, which may have changed the
// process's record. Does nothing when the template has no cipher line.
void PasswordDialog::ShowCipher() {
    if (!GetDlgItem(m_window, kCipherLine)) return;
    const EncryptionSettings* s = ProcessEncryptionSettings();
    WCHAR line[160];
    if (s && s->HasCipher())
        swprintf(line, 160, u"Algorithm \"%s\"\n%d-bit encryption", s->m_algorithm, static_cast<int>(s->m_bits));
    else
        wcscpy(line, u"No cryptographic provider is available.");
    SetDlgItemTextW(m_window, kCipherLine, line);
}

BOOL PasswordDialog::OnInitDialog() {
    // A password left from an earlier question must not pass for this one's answer.
    SecureZeroMemory(m_options->password, sizeof m_options->password);
    ShowCipher();
    if (HICON icon = LoadIconW(GetAppInstance(), MAKEINTRESOURCEW(kIconId)))
        SendDlgItemMessageW(m_window, kIcon, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    SetCheck(kDeleteBox, m_options->deleteSource ? 1 : 0);
    if (m_mode & kPasswordInMemory) {
        // The box is hidden, not removed: OnCommand still reads its check on Done, which is why it
        // is set from the options first.
        ShowWindow(GetDlgItem(m_window, kDeleteBox), SW_HIDE);
        SetDlgItemTextW(m_window, IDC_UI_TITLE, LoadResStringStatic(kInMemoryTitle, m_module));
    }
    SetupTitle(IDC_UI_TITLE, TRUE);
    if (GetDlgItem(m_window, kCipherLine)) SetTitleFont(kCipherLine);
    InitFullScreen(TRUE, FALSE);
    SetMenuBar(IDR_UI_DONE_CANCEL, FALSE);
    // Comes after SetMenuBar because EnableDone may have to reach the button on the menu bar. The
    // boxes start empty, so Done starts disabled.
    EnableDone(FALSE);
    return 1;
}

// Done may be a dialog button under either id or a menu bar button. The first one found is
// switched, the menu bar last.
void PasswordDialog::EnableDone(BOOL enable) {
    HWND ok = GetDlgItem(m_window, IDOK);
    if (!ok) ok = GetDlgItem(m_window, IDC_UI_DONE);
    if (ok) EnableWindow(ok, enable);
    else if (m_menuBar) SendMessageW(m_menuBar, TB_ENABLEBUTTON, IDC_UI_DONE, MAKELPARAM(enable ? TRUE : FALSE, 0));
}

// Returning 1 without calling the base keeps the dialog open after a refused Done. Only a password
// that passed the checks goes on to UiDialog as IDOK.
BOOL PasswordDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    int id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    if (id == IDC_UI_DONE) id = IDOK;
    if (id == IDOK && (code == 0 || code == BN_CLICKED)) {
        // Stored before the password is checked, so it is set even when this attempt is refused.
        m_options->deleteSource = IsChecked(kDeleteBox) ? 1 : 0;
        GetDlgItemTextW(m_window, kPasswordBox, m_options->password, kMaxPassword + 1);
        if (!m_options->password[0]) {
            MessageBeep(0xFFFFFFFF);
            return 1;
        }
        // The presence of the confirmation box, not m_mode, decides whether the two entries are
        // compared.
        if (GetDlgItem(m_window, kConfirmBox)) {
            WCHAR confirm[kMaxPassword + 1] = {};
            GetDlgItemTextW(m_window, kConfirmBox, confirm, kMaxPassword + 1);
            const bool same = wcscmp(confirm, m_options->password) == 0;
            // The result is taken first, so that the copy on the stack can be wiped on both paths.
            SecureZeroMemory(confirm, sizeof confirm);
            if (!same) {
                // The options must not hold a refused password while the message is up. The edit
                // boxes keep their text, so the user can correct it.
                SecureZeroMemory(m_options->password, sizeof m_options->password);
                WCHAR text[256], caption[64];
                // LoadStringW may leave the buffer unset when it fails; an empty text is shown
                // then.
                if (LoadStringW(m_module, kMismatchText, text, 256) <= 0) text[0] = 0;
                if (LoadStringW(m_module, kMismatchCaption, caption, 64) <= 0) caption[0] = 0;
                MessageBoxW(m_window, text, caption, MB_OK | MB_ICONERROR);
                return 1;
            }
        }
        // Rebuilt as a plain IDOK, since the command may have arrived as IDC_UI_DONE.
        return UiDialog::OnCommand(MAKEWPARAM(IDOK, 0), lParam);
    }
    if (code == EN_CHANGE && (id == kConfirmBox || id == kPasswordBox)) {
        // For EN_CHANGE lParam is the edit box's handle. Only the box just changed is looked at;
        // an empty password and a mismatch are caught on Done.
        EnableDone(GetWindowTextLengthW(reinterpret_cast<HWND>(lParam)) > 0);
        return UiDialog::OnCommand(wParam, lParam);
    }
    if (id == kSettingsButton) {
        ShowEncryptionSettings(m_window, m_module);
        ShowCipher();
        return 1;
    }
    return UiDialog::OnCommand(wParam, lParam);
}

// Runs again when the screen turns, so each branch must undo what the other did. The password box
// keeps its left and top in the wide and the stacked layout and is the anchor for the rest. A
// dialog without a confirmation box only has its one box stretched.
void PasswordDialog::Layout() {
    HWND password = GetDlgItem(m_window, kPasswordBox);
    HWND confirm = GetDlgItem(m_window, kConfirmBox);
    if (password && !confirm) {
        StretchControl(kUiRight, 6, 0, kPasswordBox);
    } else if (password && confirm) {
        const int bx = GetSystemMetrics(SM_CXBORDER), by = GetSystemMetrics(SM_CYBORDER);
        const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
        const RECT box = ClientRectOf(m_window, password);
        // The widths below are worked out from screen metrics, so the left edge is needed in
        // screen coordinates too.
        RECT onScreen{};
        GetWindowRect(password, &onScreen);
        const int height = box.bottom - box.top;
        // With a 320-pixel screen, 1-pixel borders and the box at x = 6, w = (320 - 10 - 6) / 2 =
        // 152. The password box covers 6 to 158 and the confirmation box 164 to 316, which leaves
        // a gap of 6 and a right margin of 4.
        if (screenW > screenH) {
            // Side by side on one line.
            const int w = (screenW - 10 * bx - onScreen.left) / 2;
            SetWindowPos(password, nullptr, box.left, box.top, w, height, SWP_NOZORDER | SWP_NOACTIVATE);
            // Only x is converted for use; the vertical place comes from the password box, so the
            // 0 does not matter.
            POINT at{screenW - 4 * bx - w, 0};
            ScreenToClient(m_window, &at);
            SetWindowPos(confirm, nullptr, at.x, box.top, w, height, SWP_NOZORDER | SWP_NOACTIVATE);
            // The labels keep to their boxes' widths, so that neither covers the other.
            if (HWND label = GetDlgItem(m_window, kConfirmLabel)) {
                const RECT l = ClientRectOf(m_window, label);
                SetWindowPos(label, nullptr, at.x, box.top - 13 * bx, w, l.bottom - l.top, SWP_NOZORDER | SWP_NOACTIVATE);
            }
            if (HWND label = GetDlgItem(m_window, kPasswordLabel)) {
                const RECT l = ClientRectOf(m_window, label);
                SetWindowPos(label, nullptr, l.left, l.top, w, l.bottom - l.top, SWP_NOZORDER | SWP_NOACTIVATE);
            }
            // With both boxes on one line, the delete box moves up to just below them.
            if (HWND del = GetDlgItem(m_window, kDeleteBox))
                SetWindowPos(del, nullptr, box.left, box.bottom + 2 * by, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            // The template's stacked order, in its own dialog coordinates.
            RECT label{kStackedX, kStackedLabelY, 0, 0}, field{kStackedX, kStackedBoxY, 0, 0},
                del{kStackedX, kStackedDeleteY, 0, 0};
            // The constants are dialog units; MapDialogRect turns them into pixels for the
            // dialog's font.
            MapDialogRect(m_window, &label);
            MapDialogRect(m_window, &field);
            MapDialogRect(m_window, &del);
            // Left and top are 0, so right and bottom come back as the width and height in pixels.
            RECT labelSize{0, 0, kStackedLabelWidth, kStackedLabelHeight};
            MapDialogRect(m_window, &labelSize);
            if (HWND l = GetDlgItem(m_window, kConfirmLabel))
                SetWindowPos(l, nullptr, label.left, label.top, labelSize.right, labelSize.bottom,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            if (HWND l = GetDlgItem(m_window, kPasswordLabel)) {
                const RECT r = ClientRectOf(m_window, l);
                SetWindowPos(l, nullptr, r.left, r.top, labelSize.right, labelSize.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
            }
            // The width taken over here may still be the half width of the side-by-side layout;
            // the stretch below sets both boxes again.
            SetWindowPos(confirm, nullptr, box.left, field.top, box.right - box.left, height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            if (HWND d = GetDlgItem(m_window, kDeleteBox))
                SetWindowPos(d, nullptr, del.left, del.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            // The 0 ends the list.
            const int boxes[] = {kPasswordBox, kConfirmBox, 0};
            StretchControls(kUiRight, 6, 0, boxes);
        }
    }
    UiDialog::Layout();
}

BOOL RunPasswordDialog(CryptOptions* options, int mode, HWND owner, const WCHAR* path) {
    if (!options) return FALSE;
    BOOL confirmed = FALSE;
    // `confirmed` and the arguments are captured by reference, so this relies on RunOnUiThread
    // returning only after the dialog has closed. The dialog is built inside the call so that its
    // window belongs to the UI thread.
    RunOnUiThread([&] {
        PasswordDialog dialog(options, mode, owner, path, GetLanguageModule());
        confirmed = dialog.DoModal() == IDOK;
    });
    return confirmed;
}
