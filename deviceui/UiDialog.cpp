// Dialogs of the device UI library: running templates, the title line, the
// full-screen style, layout on size changes, the input-panel rule and the
// placement of control groups.

#include "deviceui/UiDialog.h"

#include <algorithm>

#include "base/ResourceStrings.h"
#include "base/SystemInfo.h"
#include "deviceui/UiSupport.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/edit.h"
#include "platform/gdi.h"
#include "platform/menubar.h"
#include "platform/messages.h"
#include "platform/rect.h"
#include "platform/resources.h"
#include "platform/shellui.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {

// Library-wide state: touched on the UI thread only.
int g_liveDialogs = 0;
HFONT g_titleFont = nullptr;

constexpr WORD kComboSetFocus = 3;   // CBN_SETFOCUS
// The combo box type is a value in the two low style bits, not a set of flags: simple is 1,
// drop-down 2 and drop-down list 3. It has to be masked and compared whole, since a bit test for 3
// would also match the editable types.
constexpr DWORD kComboTypeMask = 0x3, kComboDropDownList = 0x3;
constexpr DWORD kNoNavigationDone = 0x10000;

// Compares without regard to case, as window class names do. A null window or a name that cannot
// be read counts as no match.
bool IsClass(HWND w, const WCHAR* name) {
    WCHAR cls[32];
    return GetClassNameW(w, cls, 32) > 0 && _wcsicmp(cls, name) == 0;
}

bool IsEditableEdit(HWND w) {
    return IsClass(w, u"edit") && IsWindowEnabled(w) && !(GetWindowLongW(w, GWL_STYLE) & ES_READONLY);
}

bool IsEditableComboBox(HWND w) {
    return IsClass(w, u"combobox") && IsWindowEnabled(w) &&
           (static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & kComboTypeMask) != kComboDropDownList;
}

// SetWindowPos places a child in its parent's client coordinates while GetWindowRect answers in
// screen coordinates, so both corners are converted before a control is moved or resized.
RECT ClientRectOf(HWND dialog, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(dialog, &tl);
    ScreenToClient(dialog, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

}  // namespace

UiDialog::UiDialog(UINT templateId, HWND parent, HINSTANCE module) : m_templateId(templateId), m_parent(parent) {
    m_module = module;
    ++g_liveDialogs;
}

// The title font is shared by the dialogs and goes with the last object, not the last window.
// Clearing the handle lets SetTitleFont create it again for a later dialog.
UiDialog::~UiDialog() {
    if (--g_liveDialogs == 0 && g_titleFont) {
        DeleteObject(g_titleFont);
        g_titleFont = nullptr;
    }
}

int UiDialog::LiveCount() { return g_liveDialogs; }
BOOL UiDialog::HasTitleFont() { return g_titleFont != nullptr; }

// Falls back to the language module and keeps it in m_module, so the dialog creation and the
// separator use the same module. Null means there is no such template; DoModal turns that into -1
// and CreateModeless into 0.
const void* UiDialog::FindTemplate() {
    if (!m_module) m_module = GetLanguageModule();
    HRSRC r = FindResourceW(m_module, MAKEINTRESOURCEW(m_templateId & 0xFFFF), RT_DIALOG);
    if (!r) return nullptr;
    return LockResource(LoadResource(m_module, r));
}

INT_PTR UiDialog::DoModal() {
    m_flags = 0;
    m_modeless = FALSE;
    const void* t = FindTemplate();
    if (!t) return -1;
    return DialogBoxIndirectParamW(m_module, static_cast<LPCDLGTEMPLATEW>(t), m_parent, &UiDialog::StaticDialogProc,
                                   reinterpret_cast<LPARAM>(this));
}

// The flag is set before the window exists, because a dialog that ends during its own creation
// must already delete itself in OnFinalMessage. If the template is not found no window was made,
// so the object is not deleted here.
BOOL UiDialog::CreateModeless() {
    m_modeless = TRUE;
    const void* t = FindTemplate();
    if (!t) return 0;
    HWND w = CreateDialogIndirectParamW(m_module, static_cast<LPCDLGTEMPLATEW>(t), m_parent,
                                        &UiDialog::StaticDialogProc, reinterpret_cast<LPARAM>(this));
    // On failure no member is written: the object may already have gone with its window.
    if (w) m_window = w;
    return w ? 1 : 0;
}

INT_PTR UiDialog::StaticDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<UiDialog*>(lParam);
        if (!self) return FALSE;
        self->Bind(window);
        // OnInitDialog may end the dialog, and a modeless object is then deleted with its window.
        // That is why the result is kept in a local and self is read again only behind the
        // IsWindow test.
        const BOOL r = self->OnInitDialog();
        SendMessageW(window, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0);
        // The first layout, also when the template already had the final size.
        if (IsWindow(window) && self->m_lastWidth == -1) SendMessageW(window, WM_SIZE, SIZE_RESTORED, 0);
        return r;
    }
    // Serves windows created with the object as their creation parameter. A nonzero answer from
    // OnCreate is returned as it is, and OnCreated is then skipped.
    if (message == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = cs ? static_cast<UiDialog*>(cs->lpCreateParams) : nullptr;
        if (!self) return 0;
        self->Bind(window);
        const LRESULT r = self->OnCreate(cs);
        if (r) return r;
        self->OnCreated(cs);
        return 0;
    }
    // Empty before the object is bound and again after WM_UI_FINAL; messages arriving at those
    // times are answered with 0, that is, not handled.
    auto* self = reinterpret_cast<UiDialog*>(GetWindowLongW(window, GWL_USERDATA));
    if (!self) return 0;
    return self->WindowProc(message, wParam, lParam);
}

LRESULT UiDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NOTIFY: {
        LRESULT result = 0;
        if (!OnNotify(wParam, reinterpret_cast<NMHDR*>(lParam), &result)) return 0;
        // A dialog procedure's return value only says whether the message was handled, so the
        // notification's real answer travels in DWL_MSGRESULT.
        SetWindowLongW(m_window, DWL_MSGRESULT, result);
        return 1;
    }
    case WM_HELP: SendMessageW(m_window, WM_COMMAND, ID_UI_HELP, 0); return 1;
    case WM_DESTROY: {
        // WM_UI_FINAL clears m_window and may delete the object, so the handle is copied first and
        // no member may be used after that message.
        HWND window = m_window;
        OnDestroy();
        SendMessageW(window, WM_UI_FINAL, 0, 0);
        return 0;
    }
    case WM_SIZE: {
        if (wParam == SIZE_MINIMIZED) return 0;
        RECT r{};
        GetClientRect(m_window, &r);
        // The initial -1 values make the first size count as a change. The new size is stored
        // before Layout, so a repeated WM_SIZE of the same size ends here: 240x320 to 320x240 lays
        // out once.
        if (r.right != m_lastWidth || r.bottom != m_lastHeight) {
            m_lastWidth = r.right;
            m_lastHeight = r.bottom;
            Layout();
        }
        return 0;
    }
    // Answering 1 keeps the default dialog handling from cancelling a second time.
    case WM_CLOSE: End(IDCANCEL); return 1;
    case WM_SETTINGCHANGE: {
        if (wParam == SETTINGCHANGE_RESET) {
            // A full-screen dialog takes the turned screen first; its WM_SIZE lays it out.
            if (m_fullScreen) FitToScreen();
            RECT r{};
            // If FitToScreen has just resized the window, its WM_SIZE already stored this size and
            // the comparison prevents a second layout.
            GetClientRect(m_window, &r);
            if (r.right != m_lastWidth || r.bottom != m_lastHeight) {
                m_lastWidth = r.right;
                m_lastHeight = r.bottom;
                Layout();
            }
        }
        return OnSettingChange(wParam, lParam);
    }
    case WM_COMMAND:
        // Runs before OnCommand, which may end the dialog and, when it is modeless, delete this
        // object.
        InputPanelRule(wParam, lParam);
        return OnCommand(wParam, lParam);
    case WM_INITMENUPOPUP: OnInitMenuPopup(reinterpret_cast<HMENU>(wParam)); return 0;
    case WM_CTLCOLORSTATIC: {
        HWND control = reinterpret_cast<HWND>(lParam);
        HDC dc = reinterpret_cast<HDC>(wParam);
        if (control && control == m_title) {
            SetTextColor(dc, RGB(0, 0, 156));
            SetBkColor(dc, GetSysColor(COLOR_STATIC));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_STATIC));
        }
        const int id = control ? GetDlgCtrlID(control) : 0;
        // The separators are plain static controls; the brush returned here fills them and so
        // draws the line.
        if (control && (control == m_separator || (id >= IDC_UI_SEPARATOR_FIRST && id <= IDC_UI_SEPARATOR_LAST)))
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOWFRAME));
        return 0;
    }
    case WM_UI_FINAL:
        // The link to the object is cut first, so that messages the dying window still receives do
        // not reach a deleted object.
        SetWindowLongW(m_window, GWL_USERDATA, 0);
        m_window = nullptr;
        OnFinalMessage();   // may delete the object
        return 0;
    default: return 0;
    }
}

// A modeless dialog must therefore be created with new. A modal one stays with its caller, and a
// property page, which never sets m_modeless, with its sheet.
void UiDialog::OnFinalMessage() {
    if (m_modeless) delete this;
}

// The answer is 0 even for OK. UiPropertySheet::PageProc reads 0 for IDOK as a refusal, so a page
// that lets its sheet close has to override this and return nonzero.
BOOL UiDialog::OnCommand(WPARAM wParam, LPARAM) {
    int id = LOWORD(wParam);
    if (id == IDC_UI_DONE) id = IDOK;
    if (id == ID_UI_HELP) ShowHelp(m_window, nullptr, nullptr);
    if (id == IDOK || id == IDCANCEL || id == 8) End(id);
    return 0;
}

// Needs m_window still set, which holds because WM_DESTROY calls it before sending WM_UI_FINAL.
void UiDialog::OnDestroy() {
    if (m_menuBar) {
        DestroyWindow(m_menuBar);
        m_menuBar = nullptr;
    }
    SetSipVisible(m_window, 0);
}

void UiDialog::End(INT_PTR result) {
    if (!m_window) return;
    // A property page is ended by its sheet; ending it here would hide it
    // and leave the sheet without its page.
    const DWORD style = static_cast<DWORD>(GetWindowLongW(m_window, GWL_STYLE));
    if ((style & WS_CHILD) && (style & DS_CONTROL)) return;
    if (m_modeless) {
        // Stored before DestroyWindow, since the object may be deleted inside that call; nothing
        // may touch a member afterwards.
        m_modelessResult = result;
        DestroyWindow(m_window);
    } else {
        EndDialog(m_window, result);
    }
}

// Succeeds without a title control too. OnInitDialog passes the 1 on as the answer to
// WM_INITDIALOG, which lets the system set the initial focus.
BOOL UiDialog::InitTitle() {
    if (GetDlgItem(m_window, IDC_UI_TITLE)) SetupTitle(IDC_UI_TITLE, TRUE);
    return 1;
}

void UiDialog::SetupTitle(int id, BOOL line) {
    HWND title = GetDlgItem(m_window, id);
    if (!title) return;
    // The border width serves as the unit of the layout: with a border of 2 the title goes to 16,
    // 10 instead of 8, 5.
    const int b = GetSystemMetrics(SM_CXBORDER);
    m_title = title;
    SetWindowPos(title, nullptr, 8 * b, 5 * b, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetTitleFont(id);
    if (!line) return;
    // A repeated call replaces the old line instead of leaving a second one behind.
    if (m_separator && IsWindow(m_separator)) DestroyWindow(m_separator);
    RECT r{};
    GetClientRect(title, &r);
    // The line lies two units below the title, whose top is at 5 units. With a unit of 1 and a
    // title 16 high, the title ends at 21 and the line is at 23.
    m_separator = CreateWindowExW(0, WC_STATIC, u"", WS_CHILD | WS_VISIBLE, 0, 7 * b + r.bottom,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYBORDER), m_window, nullptr,
                                  m_module, nullptr);
}

// The font is made once, from the font of the first dialog that needs it, and then shared. Since
// the destructor deletes it, no other code may.
void UiDialog::SetTitleFont(int id) {
    if (!g_titleFont) g_titleFont = CreateDialogFont(TRUE, 0, FALSE);
    SendDlgItemMessageW(m_window, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_titleFont), TRUE);
}

// Derives a font from the dialog's own, or from the system font with the step lowered by one when
// there is no window or no font to read. The caller owns the result and deletes it.
HFONT UiDialog::CreateDialogFont(BOOL bold, int step, BOOL clearType) {
    LOGFONTW lf{};
    HFONT font = m_window ? reinterpret_cast<HFONT>(SendMessageW(m_window, WM_GETFONT, 0, 0)) : nullptr;
    if (!font || !GetObjectW(font, sizeof lf, &lf)) {
        GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
        --step;
    }
    const int b = GetSystemMetrics(SM_CXBORDER);
    // Character heights are negative here, so subtracting a step enlarges the font. With a border
    // of 1, height -12 and step 2 give -14; with a border of 2, height -24 and step 2 give -28,
    // then -27 after the correction below.
    lf.lfHeight -= step * b;
    if (b > 1) lf.lfHeight += 1;
    // A width of 0 lets the font mapper choose the one that fits the new height.
    lf.lfWidth = 0;
    lf.lfWeight = bold ? 700 : 400;
    if (clearType && IsPocketPC2002OrLater()) lf.lfQuality = 6;
    return CreateFontIndirectW(&lf);
}

BOOL UiDialog::InitFullScreen(BOOL doneButton, BOOL fullScreen) {
    SHINITDLGINFO info{};
    info.dwMask = SHIDIM_FLAGS;
    info.hDlg = m_window;
    info.dwFlags = (fullScreen ? SHIDIF_SIZEDLGFULLSCREEN : SHIDIF_FULLSCREENNOMENUBAR) |
                   (doneButton ? SHIDIF_DONEBUTTON : 0);
    // Set whichever style was asked for, as fullScreen only selects the sizing flag. Both members
    // are set before SHInitDialog, so messages it causes already find them.
    m_fullScreen = TRUE;
    m_fullScreenFlags = info.dwFlags;
    const BOOL r = SHInitDialog(&info);
    if (!doneButton) ModifyStyle(GWL_STYLE, 0, kNoNavigationDone, 0);
    return r;
}

void UiDialog::FitToScreen() {
    if (!m_window) return;
    SIPINFO si{};
    si.cbSize = sizeof si;
    if (!SipGetInfo(&si)) return;
    // Above the input panel while it is up; otherwise as SHInitDialog sized it.
    int bottom = si.rcVisibleDesktop.bottom;
    if (!(si.fdwFlags & SIPF_ON) && (m_fullScreenFlags & SHIDIF_FULLSCREENNOMENUBAR))
        bottom = GetSystemMetrics(SM_CYSCREEN);
    // Example on a 240x320 screen with a visible desktop from 26 to 294: the style without a menu
    // bar runs to 320 and is 294 high, the other is 268 high. With the panel up and the desktop
    // ending at 214, both are 188 high.
    const RECT& v = si.rcVisibleDesktop;
    SetWindowPos(m_window, nullptr, v.left, v.top, v.right - v.left, bottom - v.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The arguments are not needed, because FitToScreen asks for the panel's state itself. The WM_SIZE
// that follows a changed size does the layout.
void UiDialog::OnSipChange(const RECT&, DWORD) {
    if (m_fullScreen) FitToScreen();
}

void UiDialog::StretchSeparators() {
    auto stretch = [&](HWND line) {
        if (!line || !IsWindow(line)) return;
        const RECT r = ClientRectOf(m_window, line);
        // The screen width is read on each layout, so the lines grow when the screen turns; only
        // their vertical position is kept.
        SetWindowPos(line, nullptr, 0, r.top, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYBORDER),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(line, STM_SETIMAGE, 0, 0);
    };
    stretch(m_separator);
    for (int id = IDC_UI_SEPARATOR_FIRST; id <= IDC_UI_SEPARATOR_LAST; ++id) stretch(GetDlgItem(m_window, id));
}

bool UiDialog::GroupAndFrame(const int* ids, RECT* group, RECT* frame) {
    bool any = false;
    for (const int* id = ids; *id; ++id) {
        HWND c = GetDlgItem(m_window, *id);
        if (!c) continue;
        RECT r{};
        GetWindowRect(c, &r);
        if (!any) *group = r;
        else UnionRect(group, group, &r);
        any = true;
    }
    if (!any) return false;
    GetWindowRect(m_window, frame);
    // Controls must stay above the menu bar: on a screen 320 high with a bar of 26, a dialog
    // reaching 320 gets a frame ending at 294, while one ending at 214 keeps 214.
    frame->bottom = std::min<LONG>(frame->bottom, GetSystemMetrics(SM_CYSCREEN) - GetMenuBarHeight());
    return true;
}

// Moves the group as one block, so the controls keep their distances. The low four bits of the
// mode choose the vertical rule and the next four the horizontal one. They are values, not flags:
// kUiTop and kUiBottom together equal kUiCentreV. For the align modes x and y are control ids, and
// a missing control means no shift.
BOOL UiDialog::MoveControls(UINT mode, int x, int y, const int* ids) {
    if (!ids) return 1;
    RECT g{}, f{};
    if (!GroupAndFrame(ids, &g, &f)) return 0;
    auto controlRect = [&](int id, RECT* r) {
        HWND c = GetDlgItem(m_window, id);
        return c && GetWindowRect(c, r);
    };
    int dx = 0, dy = 0;
    RECT other{};
    switch (mode & 0x0F) {
    case kUiTop: dy = f.top + y - g.top; break;
    case kUiBottom: dy = f.bottom - y - g.bottom; break;
    // Example: a frame from 26 to 294 and a group 40 high at 30 give 26 + 114 - 30 = 110, so the
    // group ends up at 140 to 180.
    case kUiCentreV: dy = f.top + ((f.bottom - f.top) - (g.bottom - g.top)) / 2 - g.top; break;
    case kUiAlignTop:
        if (controlRect(y, &other)) dy = other.top - g.top;
        break;
    case kUiAlignBottom:
        if (controlRect(y, &other)) dy = other.bottom - g.bottom;
        break;
    default: break;
    }
    switch (mode & 0xF0) {
    case kUiLeft: dx = f.left + x - g.left; break;
    case kUiRight: dx = f.right - x - g.right; break;
    case kUiCentreH: dx = f.left + ((f.right - f.left) - (g.right - g.left)) / 2 - g.left; break;
    case kUiAlignLeft:
        if (controlRect(x, &other)) dx = other.left - g.left;
        break;
    case kUiAlignRight:
        if (controlRect(x, &other)) dx = other.right - g.right;
        break;
    default: break;
    }
    if (!dx && !dy) return 0;
    for (const int* id = ids; *id; ++id) {
        HWND c = GetDlgItem(m_window, *id);
        if (!c) continue;
        // dx and dy are differences between screen positions, so they apply unchanged to client
        // positions.
        const RECT r = ClientRectOf(m_window, c);
        SetWindowPos(c, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 1;
}

BOOL UiDialog::MoveControl(UINT mode, int x, int y, int id) {
    const int ids[2] = {id, 0};
    return MoveControls(mode, x, y, ids);
}

// Moves one edge of the group to the frame and keeps the opposite edge in place. Every control
// found takes the whole growth; it is not shared out among them. The centre and align modes change
// nothing here.
BOOL UiDialog::StretchControls(UINT mode, int x, int y, const int* ids) {
    if (!ids) return 1;
    RECT g{}, f{};
    if (!GroupAndFrame(ids, &g, &f)) return 0;
    // Growth of the group and how far its top-left corner moves with it.
    int dw = 0, dh = 0, mx = 0, my = 0;
    switch (mode & 0x0F) {
    case kUiTop:
        // Example: a group top of 60, a frame top of 26 and y of 4 give a growth of 30 and a shift
        // of -30, so the top reaches 30 and the bottom stays.
        dh = g.top - (f.top + y);
        my = -dh;
        break;
    case kUiBottom: dh = (f.bottom - y) - g.bottom; break;
    default: break;
    }
    switch (mode & 0xF0) {
    case kUiLeft:
        dw = g.left - (f.left + x);
        mx = -dw;
        break;
    case kUiRight: dw = (f.right - x) - g.right; break;
    default: break;
    }
    if (!dw && !dh) return 0;
    for (const int* id = ids; *id; ++id) {
        HWND c = GetDlgItem(m_window, *id);
        if (!c) continue;
        const RECT r = ClientRectOf(m_window, c);
        // The growth is negative when the group already reaches past the target edge; a size then
        // shrinks, but not below zero.
        SetWindowPos(c, nullptr, r.left + mx, r.top + my, std::max<LONG>(0, r.right - r.left + dw),
                     std::max<LONG>(0, r.bottom - r.top + dh), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 1;
}

BOOL UiDialog::StretchControl(UINT mode, int x, int y, int id) {
    const int ids[2] = {id, 0};
    return StretchControls(mode, x, y, ids);
}

void UiDialog::SetCheck(int id, int state) {
    const UINT check = state == 1 ? BST_CHECKED : state == 2 ? BST_INDETERMINATE : BST_UNCHECKED;
    SendDlgItemMessageW(m_window, id, BM_SETCHECK, check, 0);
}

// An indeterminate box counts as not checked.
BOOL UiDialog::IsChecked(int id) { return SendDlgItemMessageW(m_window, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void UiDialog::InputPanelRule(WPARAM wParam, LPARAM lParam) {
    HWND control = reinterpret_cast<HWND>(lParam);
    // Commands from menus and accelerators, and those this library sends itself, carry no control
    // and leave the panel as it is.
    if (!control) return;
    const WORD code = HIWORD(wParam);
    // Notification codes have a meaning only within one control class, so each code is tested
    // together with the class of its sender.
    if ((code == kComboSetFocus && IsEditableComboBox(control)) || (code == EN_SETFOCUS && IsEditableEdit(control))) {
        m_inputControl = control;
        if (!IsSipVisible()) SetSipVisible(m_window, 1);
        return;
    }
    // Further messages from the field in use, such as a text change, leave the panel up. The first
    // command from another control drops that field, and lowers the panel unless the sender is
    // editable too.
    if (!m_inputControl || control == m_inputControl) return;
    m_inputControl = nullptr;
    if (IsEditableEdit(control) || IsEditableComboBox(control)) m_inputControl = control;
    else if (IsSipVisible()) SetSipVisible(m_window, 0);
}
