/*
 * Runs the modal login to a photo service and turns its outcome into one result for the caller.
 * RunLogin opens the dialog, OnCreate fills in the stored user data, and the OK command, tapped or
 * posted by OnCreate itself, leads through DoLogin to the service library. That call blocks, so
 * the library reports back through LoginProgress, which pumps messages to keep the panes and the
 * Abort button alive. An abort is only a flag, handed to the library as the callback's 0. Whether
 * a login is needed or running is kept for the whole process, across dialogs.
 */
#include "browser/LoginDialog.h"

#include "base/CredentialCipher.h"
#include "base/MessagePump.h"
#include "base/RegKey.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "base/WaitCursor.h"
#include "browser/NetPostBinding.h"
#include "gui/BindingEntry.h"
#include "gui/ButtonElement.h"
#include "gui/EditElement.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/HtmlViewElement.h"
#include "gui/TextElement.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/htmlview.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kLabel = 2073, kPanel = 2048, kEdit = 2074, kButton = 2070, kWebView = 2081;

constexpr UINT ID_TITLE = 7000, ID_LOGIN_PANE = 7001, ID_CONNECT_PANE = 7002, ID_BROWSER_PANE = 7003,
               ID_BROWSER = 7004, ID_EMAIL_LABEL = 1206, ID_PASSWORD_LABEL = 1207, ID_PROGRESS = 1201,
               ID_INFO = 1208, ID_ABORT = 3, ID_END = 8;

constexpr UINT IDS_EMAIL = 1125, IDS_LOGIN = 1200, IDS_PASSWORD = 1204, IDS_REMEMBER = 1205, IDS_NO_EMAIL = 1209,
               IDS_LOGIN_ERROR = 1210, IDS_CONNECTING = 1211, IDS_CONNECTING_TO = 1419, IDS_WRONG_LOGIN = 1581,
               IDS_PASSWORD_TOO_LONG = 1693, IDS_CANCEL = 15003, IDS_ABORT = 15004;

constexpr WCHAR kCredentialsKey[] = u"Software\\ZUVEX\\SNS";
constexpr WCHAR kUserValue[] = u"FBL";
constexpr WCHAR kPasswordValue[] = u"FBP";
// What the stored form holds: (62 + 1) x 2 bytes pad to 128.
constexpr size_t kLongestRememberedPassword = 62;
constexpr int kTextLength = 260;
constexpr DWORD kReportInterval = 200;
constexpr DWORD kNavigateFlags = 0x1020;
constexpr int kBrowserPageArrived = 100;

// Ties the element names of the layout to command ids and text resources. The row of zeros ends
// the table and must stay last. OnCreate replaces the texts of the title and the user label once
// the service is known.
BindingEntry g_table[] = {
    {kLabel, "Title", ID_TITLE, IDS_LOGIN, 0, nullptr},
    {kPanel, "LoginPane", ID_LOGIN_PANE, 0, 0, nullptr},
    {kLabel, "Email", ID_EMAIL_LABEL, IDS_LOGIN, 0, nullptr},
    {kLabel, "Password", ID_PASSWORD_LABEL, IDS_PASSWORD, 0, nullptr},
    {kEdit, "vEmail", CREDENTIALS_USER_ID, 0, 0, nullptr},
    {kEdit, "vPassword", CREDENTIALS_PASSWORD_ID, 0, 0, nullptr},
    {kButton, "Remember", CREDENTIALS_REMEMBER_ID, 0, 0, nullptr},
    {kLabel, "RememberTxt", 0, IDS_REMEMBER, 0, nullptr},
    {kButton, "OK", IDOK, IDS_LOGIN, 0, nullptr},
    {kButton, "Keypad", COMMAND_TOGGLE_SIP, 0, 0, nullptr},
    {kButton, "Cancel", IDCANCEL, IDS_CANCEL, 0, nullptr},
    {kPanel, "ConnectPane", ID_CONNECT_PANE, 0, 0, nullptr},
    {kLabel, "Progress", ID_PROGRESS, 0, 0, nullptr},
    {kLabel, "Info", ID_INFO, 0, 0, nullptr},
    {kButton, "Abort", ID_ABORT, IDS_ABORT, 0, nullptr},
    {kPanel, "BrowserPane", ID_BROWSER_PANE, 0, 0, nullptr},
    {kWebView, "Browser", ID_BROWSER, 0, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

// Process-wide: the first login of a run always shows the pane.
DWORD g_loginNeeded = 1;
// Guards DoLogin against being entered again: messages are dispatched while the library works, so
// a second OK can arrive in the middle of a login.
bool g_loginRunning = false;
DWORD g_lastReport = 0;

WCHAR* Text(UINT id, WCHAR* buffer, int capacity) { return LoadResString(id, buffer, capacity, nullptr); }

TextElement* FindLabel(Element* parent, UINT id) {
    return parent ? dynamic_cast<TextElement*>(parent->FindById(id)) : nullptr;
}

}  // namespace

BOOL IsLoginNeeded() { return g_loginNeeded; }

// Puts the shared state back to that of a fresh run, so the next dialog shows its login pane even
// if the user data is stored.
void ResetLoginState() {
    g_loginNeeded = 1;
    g_loginRunning = false;
    g_lastReport = 0;
}

LoginDialog::LoginDialog(PhotostoreInterface* iface, const WCHAR* serviceName, DWORD serviceFlags)
    : CredentialsDialog("LoginDialog"), m_iface(iface), m_serviceName(serviceName ? serviceName : u""),
      m_serviceFlags(serviceFlags), m_savedCursor(GetCursor()) {
    // The web view's notifications reach the dialog only with every message.
    ModifyStyle(0, ELEMENT_ALL_MESSAGES, 0);
}

// The web page notifications change the cursor during the login, so the one found at construction
// is put back.
LoginDialog::~LoginDialog() { SetCursor(m_savedCursor); }

BindingEntry* LoginDialog::BindingTable() { return g_table; }

void LoginDialog::SetLabel(TextElement* label, const WCHAR* text) {
    if (label) label->SetText(text);
}

// Prepares the three panes, of which at most the login pane ends up visible, and decides whether
// the user has to type anything.
void LoginDialog::OnCreate(Element* parent) {
    CredentialsDialog::OnCreate(parent);
    m_connectPane = FindById(ID_CONNECT_PANE);
    m_browserPane = FindById(ID_BROWSER_PANE);
    if (m_connectPane) m_connectPane->Show(0);
    if (m_browserPane) m_browserPane->Show(0);
    m_browser = dynamic_cast<HtmlViewElement*>(FindById(ID_BROWSER));
    m_loginPane = FindById(ID_LOGIN_PANE);
    if (!m_loginPane) return;

    WCHAR format[128], title[kTextLength];
    swprintf(title, kTextLength, Text(IDS_CONNECTING_TO, format, 128), m_serviceName);
    SetLabel(FindLabel(this, ID_TITLE), title);
    WCHAR label[64];
    SetLabel(FindLabel(m_loginPane, ID_EMAIL_LABEL),
             Text(m_serviceFlags & SERVICE_LOGIN_BY_EMAIL ? IDS_EMAIL : IDS_LOGIN, label, 64));
    // The remember box keeps its state between taps.
    if (ButtonElement* box = GetRememberBox()) box->ModifyStyle(0, BUTTON_TOGGLE, 0);

    if (m_iface) {
        int loggedIn = 0;
        try {
            loggedIn = m_iface->IsLoggedIn();
        } catch (...) {
            loggedIn = 0;
        }
        // A service that is not logged in, or whose query throws, makes the pane necessary again
        // even after an earlier successful login in this run.
        if (loggedIn == 0) g_loginNeeded = 1;
    }
    m_loginPane->Show(0);
    if (m_serviceFlags & SERVICE_NO_PASSWORD) {
        if (EditElement* password = GetPasswordField()) password->Show(0);
        if (ButtonElement* box = GetRememberBox()) {
            // The hidden remember box is unchecked too, so that no state the user cannot see takes
            // part in the saving.
            box->SetChecked(0);
            box->Show(0);
        }
        if (Element* label = m_loginPane->FindById(ID_PASSWORD_LABEL)) label->Show(0);
        if (Element* label = m_loginPane->FindByName("RememberTxt", kLabel, 1)) label->Show(0);
    }
    const BOOL stored = LoadSave(0);
    // The pane is skipped only if the user data was loaded and a login has already succeeded in
    // this run. OK is posted and not called directly, so DoLogin starts from the message loop
    // after OnCreate has returned.
    if (stored && !g_loginNeeded && m_host) {
        PostMessageW(m_host->GetHandle(), WM_COMMAND, IDOK, 0);
    } else {
        m_loginPane->Show(1);
    }
}

// Moves the fields from or to the registry, depending on save. The service name is the subkey, so
// services keep separate entries; if the key cannot be opened, the result is 0 and the pane is
// shown.
BOOL LoginDialog::LoadSave(BOOL save) {
    RegKey key(kCredentialsKey, HKEY_LOCAL_MACHINE);
    if (!key.Open(m_serviceName, 1)) return 0;
    // Without a password field only the user name is kept; the device's
    // pass phrase setting encrypts the password.
    const WCHAR* passwordValue = m_serviceFlags & SERVICE_NO_PASSWORD ? nullptr : kPasswordValue;
    const BOOL done = ExchangeValues(save, &key, kUserValue, passwordValue, nullptr);
    // A password the stored form cannot hold is used for this login, not
    // remembered (an older one would belong to another password or user),
    // and the user hears so.
    EditElement* password = GetPasswordField();
    ButtonElement* box = GetRememberBox();
    if (save && passwordValue && password && box && box->IsChecked() && password->GetText() &&
        wcslen(password->GetText()) > kLongestRememberedPassword) {
        key.DeleteValue(passwordValue);
        WCHAR text[256];
        ShowMessage(Text(IDS_PASSWORD_TOO_LONG, text, 256), nullptr, MB_ICONEXCLAMATION);
    }
    return done;
}

BOOL LoginDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (id == IDOK) {
        EditElement* user = GetUserField();
        const WCHAR* name = user ? user->GetText() : nullptr;
        // Where the service wants a login name, an address typed by habit is stopped before any
        // connection. The command still counts as handled and the dialog stays open.
        if (!(m_serviceFlags & SERVICE_LOGIN_BY_EMAIL) && name && wcschr(name, u'@')) {
            WCHAR text[256];
            ShowMessage(Text(IDS_NO_EMAIL, text, 256), nullptr, MB_ICONHAND);
            if (user) user->SetFocus();
            return 1;
        }
        DoLogin();
        return 1;
    }
    if (id == ID_ABORT) {
        // Abort has two stages. While a web page is shown it closes only that page and the login
        // goes on; otherwise it sets the flag that ShowProgress returns to the library as 0.
        if (m_browserPane && m_browserPane->IsVisible())
            m_browserPane->Show(0);   // ends the browser pane's loop
        else
            m_abort = 1;
        return 1;
    }
    return CredentialsDialog::OnCommand(wParam, lParam);
}

// Runs one attempt from start to end on the calling thread. It returns 0 if it could not start,
// otherwise 1, whatever the login's outcome; that is kept in m_result.
int LoginDialog::DoLogin() {
    if (g_loginRunning) return 0;
    g_loginRunning = true;
    ToggleSip(nullptr, 0);
    if (m_loginPane) m_loginPane->Show(0);
    EditElement* userField = GetUserField();
    if (!m_connectPane || !userField) {
        // RunLogin accepts only IDOK, so ending with this id makes it return 0.
        EndDialog(ID_END);
        g_loginRunning = false;
        return 0;
    }
    WCHAR user[kTextLength] = {}, password[kTextLength] = {};
    // The fields are copied first, since messages are handled during the login and the edit text
    // could change under the library.
    lstrcpynW(user, userField->GetText() ? userField->GetText() : u"", kTextLength);
    EditElement* passwordField = m_serviceFlags & SERVICE_NO_PASSWORD ? nullptr : GetPasswordField();
    if (passwordField) lstrcpynW(password, passwordField->GetText() ? passwordField->GetText() : u"", kTextLength);
    // The data is saved before the attempt, so the user name is stored even if the login then
    // fails.
    LoadSave(1);

    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const LONG width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
    // On a 480 x 640 screen a dialog of 400 x 200 is placed at 40, 220.
    RECT centred{(screen.right - width) / 2, (screen.bottom - height) / 2, 0, 0};
    centred.right = centred.left + width;
    centred.bottom = centred.top + height;
    SetRect(&centred);
    m_info = FindLabel(m_connectPane, ID_INFO);
    m_progress = FindLabel(m_connectPane, ID_PROGRESS);
    m_connectPane->Show(1);
    InvalidateTree();
    UpdateHost();
    // Lets the connect pane appear before Login blocks the thread.
    PumpMessages();

    Login(user, passwordField ? password : nullptr);
    SecureZeroMemory(password, sizeof password);
    g_loginRunning = false;

    // -1 stands for a wrong login. Yes brings the login pane back in the same dialog for another
    // attempt; No falls through and closes it with -1 as the result.
    if (m_result == -1) {
        WCHAR text[256];
        if (ShowMessage(Text(IDS_WRONG_LOGIN, text, 256), nullptr, MB_YESNO | MB_ICONHAND) == IDYES) {
            if (m_loginPane) m_loginPane->Show(1);
            userField->SetFocus();
            m_connectPane->Show(0);
            return 1;
        }
    }
    // IDOK also ends a failed attempt: it only means that one was made, and RunLogin reads
    // GetResult for the rest.
    EndDialog(IDOK);
    return 1;
}

void LoginDialog::Login(const WCHAR* user, const WCHAR* password) {
    if (!m_iface) {
        m_result = -2;
        return;
    }
    try {
        // With another user or password the old session is logged out first, so the library does
        // not carry it into the new login.
        if (HasChanged(user, password)) m_iface->Logout();
        m_iface->SetProgressCallback(LoginProgress, this);
        m_result = m_iface->Login(user, password);
    } catch (...) {
        m_result = -2;   // the library failed inside: nothing of it reaches the dialog
    }
    // An abort wins over whatever the library returned, even a success, and g_loginNeeded then
    // stays as it was.
    if (m_abort) {
        m_result = NP_CANCELLED;
    } else if (m_result >= 0) {
        g_loginNeeded = 0;
    }
    // This second block runs after a failure as well. The callback holds a pointer to this dialog,
    // so it has to be removed before the dialog is gone.
    try {
        m_iface->SetProgressCallback(nullptr, nullptr);
        m_iface->CloseConnection();
    } catch (...) {
    }
}

int LoginDialog::ShowProgress(int percent, int code) {
    if (percent > 0 && m_progress) {
        WCHAR text[16];
        swprintf(text, 16, u"%d%%", percent);
        m_progress->SetText(text);
    }
    // The text is loaded only when the code changes; 0 means the report carries no message, and
    // the last text stays.
    if (code != 0 && code != m_lastProgressCode) {
        WCHAR text[128] = {};
        SetLabel(m_info, Text(static_cast<UINT>(code), text, 128));
        m_lastProgressCode = code;
    }
    InvalidateTree();
    UpdateHost();
    // The library's call blocks the normal loop, so this is where a tap on Abort gets through; the
    // line below then passes it on.
    PumpMessages();
    return m_abort ? 0 : 1;
}

// Shows a page of the service and holds the library's callback until the pane is hidden, either by
// OnMessage when the library recognises the address or by Abort. The result is that of starting
// the navigation, not of how the page ended.
int LoginDialog::ShowBrowserPage(const WCHAR* address) {
    if (!m_browserPane || !m_browser) return 0;
    const int result = m_browser->Navigate(address, kNavigateFlags);
    m_browserPane->Show(1);
    InvalidateTree();
    UpdateHost();
    MSG msg;
    while (m_browserPane->IsVisible()) {
        // GetMessageW returns 0 for WM_QUIT, which this inner loop has taken from the queue and so
        // has to post again.
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));   // for the loops outside
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    m_browser->Stop();
    return result;
}

LRESULT LoginDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && lParam) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == ID_BROWSER) {
            if (header->code == NM_BEFORENAVIGATE) BeginWaitCursor();
            else if (header->code == NM_DOCUMENTCOMPLETE) HideCursor();
            int reply = 0;
            if (m_iface) {
                try {
                    // The library sees each notification of the page. Its answer
                    // kBrowserPageArrived hides the pane, which ends the loop in ShowBrowserPage;
                    // an exception counts as 0 and leaves the page open.
                    reply = m_iface->OnBrowserUrl(1, reinterpret_cast<const NMHTMLVIEW*>(lParam));
                } catch (...) {
                    reply = 0;
                }
            }
            if (reply == kBrowserPageArrived && m_browserPane) m_browserPane->Show(0);
        }
    }
    // The base class gets the message in any case, including the notifications handled above.
    return CredentialsDialog::OnMessage(message, wParam, lParam);
}

// The meaning of value depends on code: an address for 1, a connection description for
// PROGRESS_CELLULAR, otherwise the amount done out of total. A return of 0 asks the library to
// stop. Being noexcept, it must not let an exception out, as that would end the process.
int LoginProgress(int code, INT_PTR value, int total, void* context) noexcept {
    auto* dialog = static_cast<LoginDialog*>(context);
    if (code == 1) return dialog ? dialog->ShowBrowserPage(reinterpret_cast<const WCHAR*>(value)) : 0;
    if (code == PROGRESS_CELLULAR) {
        WCHAR format[128], text[384];
        const auto* description = reinterpret_cast<const WCHAR*>(value);
        swprintf(text, 384, Text(IDS_CONNECTING, format, 128), description ? description : u"");
        return ShowMessage(text, nullptr, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK ? 1 : 0;
    }
    if (!dialog) return 1;
    const DWORD now = GetTickCount();
    // Plain progress within 200 ms of the last report is not drawn: 30 of 120 after 150 ms only
    // returns the abort state. The first and last values and reports with a code get through. The
    // unsigned difference stays right when the tick count wraps.
    if (now - g_lastReport <= kReportInterval && value != 0 && value != total && code == 0)
        return dialog->IsAborted() ? 0 : 1;
    g_lastReport = now;
    // The product needs 64 bits, as 50,000,000 times 100 does not fit in 32. A total of 0 gives 0
    // percent, which ShowProgress does not write.
    const int percent = total ? static_cast<int>(static_cast<INT64>(value) * 100 / total) : 0;
    return dialog->ShowProgress(percent, code);
}

// Returns 1 after a login, 0 if the dialog could not open or was closed without an attempt, and
// the negative result if the attempt failed.
int RunLogin(Element* owner, PhotostoreInterface* iface, const WCHAR* serviceName, DWORD serviceFlags) {
    HostWindow* host = Framework().GetCurrentHostWindow();
    // Without an owner the active element of the current window takes its place; if there is none
    // either, no dialog is opened.
    if (!owner && host) owner = host->GetActiveElement();
    if (!owner) return 0;
    LoginDialog dialog(iface, serviceName, serviceFlags);
    if (!dialog.GetLayoutNode()) return 0;
    const UINT code = dialog.DoModal(owner, LoginDialog::BindingTable(), 1);
    if (code != IDOK) return 0;
    const int result = dialog.GetResult();
    if (result >= 0) return 1;
    // An error is shown only if the user does not know of it yet: cancelling was their own doing,
    // and a wrong login was already reported by DoLogin.
    if (result != NP_CANCELLED && result != -1 && !dialog.IsAborted())
        ShowUploadError(iface, result, IDS_LOGIN_ERROR);
    if (HostWindow* h = owner->GetHost()) {
        InvalidateRect(h->GetHandle(), nullptr, 1);
        UpdateWindow(h->GetHandle());
    }
    return result;
}
