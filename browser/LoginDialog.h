#pragma once
// The login to a web service: a dialog with the user name, the password and
// a box to remember it (kept per service in the registry, the password only
// encrypted), a pane with the steps while the library logs in, and a pane in
// which the library shows the service's own login pages. Stored values are
// submitted by themselves once a login has succeeded in this program run.
#include "browser/PhotostoreApi.h"
#include "gui/CredentialsDialog.h"

class HtmlViewElement;
class TextElement;

// Service flags the dialog reads.
constexpr DWORD SERVICE_LOGIN_BY_EMAIL = 0x1;
constexpr DWORD SERVICE_NO_PASSWORD = 0x8;

class LoginDialog : public CredentialsDialog {
public:
    LoginDialog(PhotostoreInterface* iface, const WCHAR* serviceName, DWORD serviceFlags);
    ~LoginDialog() override;

    // The names, ids and texts of the layout "LoginDialog".
    static BindingEntry* BindingTable();

    void OnCreate(Element* parent) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Stores (save 1) or loads the user name and the remembered password of
    // the service; loading answers whether a password was read.
    BOOL LoadSave(BOOL save);
    // The login with the typed values; 0 when one is already running.
    int DoLogin();
    // Shows the step's text and the percentage; 0 when the user aborted.
    int ShowProgress(int percent, int code);
    // Shows the page in the browser pane until the pane is closed (by Abort
    // or by the service's answer); the navigation's result.
    int ShowBrowserPage(const WCHAR* address);

    int GetResult() const { return m_result; }
    DWORD IsAborted() const { return m_abort; }
    Element* GetLoginPane() const { return m_loginPane; }
    Element* GetConnectPane() const { return m_connectPane; }
    Element* GetBrowserPane() const { return m_browserPane; }
    HtmlViewElement* GetBrowser() const { return m_browser; }

private:
    void Login(const WCHAR* user, const WCHAR* password);
    void SetLabel(TextElement* label, const WCHAR* text);

    PhotostoreInterface* m_iface;
    TextElement* m_info = nullptr;
    TextElement* m_progress = nullptr;
    Element* m_loginPane = nullptr;
    Element* m_connectPane = nullptr;
    Element* m_browserPane = nullptr;
    HtmlViewElement* m_browser = nullptr;
    const WCHAR* m_serviceName;
    DWORD m_serviceFlags;
    int m_lastProgressCode = 0;
    HCURSOR m_savedCursor;
    DWORD m_abort = 0;
    int m_result = -2;
};

// Logs the service object in through the dialog over owner (null: the
// current host's active element). 1 logged in, 0 closed without a login,
// else the library's negative result (-3 cancelled, -1 wrong credentials).
int RunLogin(Element* owner, PhotostoreInterface* iface, const WCHAR* serviceName, DWORD serviceFlags);

// The progress callback the library gets during the login.
int LoginProgress(int code, INT_PTR value, int total, void* dialog) noexcept;

// Whether the next login dialog shows its pane even with stored values
// (set at program start and when a service reports no session).
BOOL IsLoginNeeded();
// Back to the state of program start (at the binding's unload).
void ResetLoginState();
