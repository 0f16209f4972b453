// The login dialog and the service choice against loopback services through
// the real web-services library: the first login of a run shows the pane,
// later ones submit the remembered values by themselves; the password is
// stored only encrypted, too long a password is reported and not kept;
// wrong credentials, e-mail names, abort, the browser pane; the login check
// of the service choice with its 30 minutes and the rejected session.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "base/CredentialCipher.h"
#include "browser/LoginDialog.h"
#include "browser/testing/ServiceSites.h"
#include "gui/ButtonElement.h"
#include "gui/EditElement.h"
#include "gui/HtmlViewElement.h"
#include "platform/htmlview.h"

namespace {

using LoginStep = std::function<void(int step, LoginDialog* dialog)>;

class LoginDialogTest : public ServiceSitesDevice {
protected:
    void SetUp() override {
        ServiceSitesDevice::SetUp();
        sites.AddUser("ann", "secret");
        ASSERT_TRUE(LoadNetPostModule());
        NetPostBinding& b = GetNetPostBinding();
        b.storeCount = b.EnumPhotoStores(&b.storeTable);
    }
    PhotoStoreRecord* Prepare(const char16_t* name) { return PreparePhotoStore(GetPhotoStoreList(), IndexOf(name)); }

    // The step with the login dialog when it is the active element.
    template <class F>
    auto Scripted(const LoginStep& step, F run) {
        return ServiceSitesDevice::Scripted(
            [&](int, Element* active) {
                auto* dialog = dynamic_cast<LoginDialog*>(active);
                if (!dialog) return;
                shown.push_back(dialog->GetLoginPane() && dialog->GetLoginPane()->IsVisible());
                step(m_loginSteps++, dialog);
            },
            [&] {
                m_loginSteps = 0;
                return run();
            });
    }
    int m_loginSteps = 0;
    // Types into the login pane and presses Login.
    void Type(LoginDialog* dialog, const char16_t* user, const char16_t* password, bool remember) {
        ASSERT_NE(dialog, nullptr);
        dialog->GetUserField()->SetText(user, 0);
        if (password) dialog->GetPasswordField()->SetText(password, 0);
        if (dialog->GetRememberBox()) dialog->GetRememberBox()->SetChecked(remember);
        PostMessageW(Window(), WM_COMMAND, IDOK, 0);
    }
    std::vector<bool> shown;   // per tick: whether the login pane showed
};

TEST_F(LoginDialogTest, TheFirstLoginShowsThePaneAndLaterOnesSubmitTheRememberedValues) {
    PhotoStoreRecord* record = Prepare(u"Twitter");
    ASSERT_NE(record, nullptr);
    // Nothing stored yet: the pane, empty; the typed password is kept encrypted.
    int r = Scripted(
        [&](int n, LoginDialog* dialog) {
            if (n == 0) {
                ASSERT_NE(dialog, nullptr);
                EXPECT_TRUE(dialog->GetLoginPane()->IsVisible());
                EXPECT_FALSE(dialog->GetConnectPane()->IsVisible());
                EXPECT_FALSE(dialog->GetBrowserPane()->IsVisible());
                EXPECT_EQ(std::u16string(dialog->GetUserField()->GetText()), u"");
                Type(dialog, u"ann", u"secret", true);
            }
        },
        [&] { return RunLogin(nullptr, record->iface, u"Twitter", record->service->flags); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(sites.Logins(), 1);
    EXPECT_FALSE(IsLoginNeeded());
    DWORD type = 0;
    const std::vector<BYTE> user = Stored(u"Twitter", u"FBL", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(user.size(), 8u);
    const std::vector<BYTE> password = Stored(u"Twitter", u"FBP", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_EQ(password.size(), 16u);   // 14 bytes of text and terminator, padded
    const std::string bytes(password.begin(), password.end());
    EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(u"secret"), 12)), std::string::npos);
    char phrase[128];
    GetCredentialPassPhrase(phrase, sizeof phrase);
    WCHAR clear[70];
    ASSERT_TRUE(DecryptCredential(password.data(), static_cast<DWORD>(password.size()), phrase, clear, 70));
    EXPECT_EQ(std::u16string(clear), u"secret");

    // Later in the run, with the service still answering for its session:
    // the stored values go at once, the pane never shows.
    shown.clear();
    r = Scripted([&](int, LoginDialog*) {},
                 [&] { return RunLogin(nullptr, record->iface, u"Twitter", record->service->flags); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(sites.Logins(), 2);
    for (bool visible : shown) EXPECT_FALSE(visible);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(LoginDialogTest, WrongCredentialsAskToRetypeAndEmailNamesAreRefused) {
    PhotoStoreRecord* record = Prepare(u"Twitter");
    ASSERT_NE(record, nullptr);
    // An e-mail address for a service that takes none: told, the pane stays.
    // A wrong password: Yes shows the pane again; the right one logs in.
    // Each step waits for the message box the last one brings: the service's
    // answer comes from another thread, however many ticks that takes.
    // The tick limit only ends a script gone wrong; a wait takes the ticks
    // the service's thread needs.
    m_maxSteps = 2000;
    m_answers = {IDOK, IDYES};
    int typed = 0;
    int r = Scripted(
        [&](int, LoginDialog* dialog) {
            if (typed == 0) {
                Type(dialog, u"ann@mail.test", u"secret", false);
                typed = 1;
            } else if (typed == 1 && !m_boxes.empty()) {
                ASSERT_EQ(m_boxes.size(), 1u);
                EXPECT_EQ(m_boxes[0].text, Text(1209));
                EXPECT_TRUE(dialog->GetLoginPane()->IsVisible());
                Type(dialog, u"ann", u"wrong", false);
                typed = 2;
            } else if (typed == 2 && m_boxes.size() > 1) {
                typed = 3;
                ASSERT_EQ(m_boxes.size(), 2u);
                EXPECT_EQ(m_boxes[1].text, Text(1581));
                EXPECT_EQ(m_boxes[1].flags, static_cast<UINT>(MB_YESNO | MB_ICONHAND));
                EXPECT_TRUE(dialog->GetLoginPane()->IsVisible());
                EXPECT_FALSE(dialog->GetConnectPane()->IsVisible());
                Type(dialog, u"ann", u"secret", false);
            }
        },
        [&] { return RunLogin(nullptr, record->iface, u"Twitter", record->service->flags); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(m_boxes.size(), 2u);
    DWORD type = 0;
    EXPECT_TRUE(Stored(u"Twitter", u"FBP", &type).empty());   // not to be remembered

    // No: the dialog ends with the rejection and nothing more is said.
    m_boxes.clear();
    m_answers = {IDNO};
    r = Scripted([&](int n, LoginDialog* dialog) { if (n == 0) Type(dialog, u"ann", u"wrong", false); },
                 [&] { return RunLogin(nullptr, record->iface, u"Twitter", record->service->flags); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(m_boxes.size(), 1u);
    // Cancel: 0.
    r = Scripted([&](int n, LoginDialog*) { if (n == 0) PostMessageW(Window(), WM_COMMAND, IDCANCEL, 0); },
                 [&] { return RunLogin(nullptr, record->iface, u"Twitter", record->service->flags); });
    EXPECT_EQ(r, 0);
}

TEST_F(LoginDialogTest, AServiceWithoutPasswordsShowsNoPasswordFieldAndStoresOnlyTheName) {
    PhotoStoreRecord* record = Prepare(u"Twitter");
    ASSERT_NE(record, nullptr);
    bool hidden = false;
    // The host wants a password, so the library turns the login down with its own text.
    const int r = Scripted(
        [&](int n, LoginDialog* dialog) {
            if (n != 0) return;
            hidden = !dialog->GetPasswordField()->IsVisible() && !dialog->GetRememberBox()->IsVisible();
            Type(dialog, u"ann", nullptr, true);
        },
        [&] { return RunLogin(nullptr, record->iface, u"Twitter", SERVICE_NO_PASSWORD); });
    EXPECT_TRUE(hidden);
    EXPECT_LT(r, 0);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].flags, static_cast<UINT>(MB_ICONHAND));
    DWORD type = 0;
    EXPECT_EQ(Stored(u"Twitter", u"FBL", &type).size(), 8u);
    EXPECT_TRUE(Stored(u"Twitter", u"FBP", &type).empty());
}

TEST_F(LoginDialogTest, RememberedPasswordsFitTheStoredFormOrAreReportedAndDropped) {
    PhotoStoreRecord* record = Prepare(u"Twitter");
    ASSERT_NE(record, nullptr);
    const std::string p59(59, 'p'), p63(63, 'q');
    sites.AddUser("ann", p59);
    sites.AddUser("bob", p63);
    struct Row {
        const char16_t* user;
        std::string password;
        bool remember;
        size_t stored;    // bytes of "FBP", 0 = absent
        size_t boxes;
    };
    const Row rows[] = {
        {u"ann", p59, true, 128, 0},   // 120 bytes of text pad to 128
        {u"bob", p63, true, 0, 1},     // 128 bytes of text would need 136: told, not kept, ann's gone
        {u"ann", p59, true, 128, 0},
        {u"ann", p59, false, 0, 0},    // unchecked: the stored one goes
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.password.size());
        m_boxes.clear();
        ResetLoginState();   // as in a new program run: the pane shows
        const std::u16string password(row.password.begin(), row.password.end());
        if (!row.remember) {
            DWORD type = 0;
            ASSERT_FALSE(Stored(u"Twitter", u"FBP", &type).empty());   // from the row before
        }
        const int r = Scripted(
            [&](int n, LoginDialog* dialog) {
                if (n == 0) Type(dialog, row.user, password.c_str(), row.remember);
            },
            [&] { return RunLogin(nullptr, record->iface, u"Twitter", record->service->flags); });
        EXPECT_EQ(r, 1);
        DWORD type = 0;
        EXPECT_EQ(Stored(u"Twitter", u"FBP", &type).size(), row.stored);
        ASSERT_EQ(m_boxes.size(), row.boxes);
        if (row.boxes) {
            EXPECT_EQ(m_boxes[0].text, Text(1693));
        }
        const std::vector<BYTE> user = Stored(u"Twitter", u"FBL", &type);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(user.data())), row.user);
    }
}

TEST_F(LoginDialogTest, AbortCancelsTheLoginAndClosesOnlyTheBrowserPane) {
    PhotoStoreRecord* record = Prepare(u"Twitter");
    ASSERT_NE(record, nullptr);
    // Abort on the connecting pane, before the library's first step: -3, no message.
    int r = Scripted(
        [&](int n, LoginDialog* dialog) {
            if (n == 0) {
                Type(dialog, u"ann", u"secret", false);
                PostMessageW(Window(), WM_COMMAND, 3, 0);
            }
        },
        [&] { return RunLogin(nullptr, record->iface, u"Twitter", record->service->flags); });
    EXPECT_EQ(r, -3);
    EXPECT_EQ(sites.Logins(), 0);
    EXPECT_TRUE(m_boxes.empty());

    // A page of the service in the browser pane: Abort closes the pane, the
    // login goes on (the abort flag stays clear).
    Put("page.html", "<html><body><p>Allow the program?</p></body></html>");
    bool paneShown = false, aborted = true;
    r = Scripted(
        [&](int n, LoginDialog* dialog) {
            if (n == 0) {
                ASSERT_NE(dialog, nullptr);
                const int result = LoginProgress(1, reinterpret_cast<INT_PTR>(u"file://\\page.html"), 0, dialog);
                EXPECT_EQ(result, 1);
                EXPECT_FALSE(dialog->GetBrowserPane()->IsVisible());
                aborted = dialog->IsAborted() != 0;
                PostMessageW(Window(), WM_COMMAND, IDCANCEL, 0);
            } else if (n == 1) {
                paneShown = dialog->GetBrowserPane()->IsVisible() && dialog->GetBrowser()->GetWindow();
                PostMessageW(Window(), WM_COMMAND, 3, 0);
            }
        },
        [&] { return RunLogin(nullptr, record->iface, u"Twitter", record->service->flags); });
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(paneShown);
    EXPECT_FALSE(aborted);
}

TEST_F(LoginDialogTest, AServicesOwnPageInTheBrowserPaneEndsTheLoginWhenTheAwaitedPageArrives) {
    PhotoStoreRecord* record = Prepare(u"Flickr");
    ASSERT_NE(record, nullptr);
    // The library shows its page of permission; the pane closes when the
    // control reports the page the service waits for, and the login goes on.
    struct Row {
        bool allow;     // the awaited page arrives; else the user aborts the pane
        int result;
    };
    for (const Row row : {Row{false, -3}, Row{true, 1}}) {
        SCOPED_TRACE(row.allow);
        bool paneShown = false;
        std::string target;
        NMHTMLVIEW arrived{};
        const int r = Scripted(
            [&](int, LoginDialog* dialog) {
                if (dialog->GetLoginPane()->IsVisible()) {
                    EXPECT_FALSE(dialog->GetPasswordField()->IsVisible());   // the service takes none
                    Type(dialog, u"ann@mail.test", nullptr, false);          // e-mail names allowed
                } else if (dialog->GetBrowserPane()->IsVisible() && !paneShown) {
                    paneShown = true;
                    if (!row.allow) {
                        PostMessageW(Window(), WM_COMMAND, 3, 0);
                        return;
                    }
                    target = "http://127.0.0.1/services/auth/";
                    arrived.hdr.idFrom = 7004;
                    arrived.hdr.code = NM_NAVIGATECOMPLETE;
                    arrived.szTarget = target.c_str();
                    SendMessageW(Window(), WM_NOTIFY, 7004, reinterpret_cast<LPARAM>(&arrived));
                }
            },
            [&] { return RunLogin(nullptr, record->iface, u"Flickr", record->service->flags); });
        EXPECT_TRUE(paneShown);
        EXPECT_EQ(r, row.result);
        EXPECT_TRUE(m_boxes.empty());
    }
    EXPECT_EQ(sites.Logins(), 1);
    EXPECT_TRUE(record->iface->IsLoggedIn());
}

TEST_F(LoginDialogTest, ChoosingAServiceLogsInOnceIn30MinutesAndLogsInAgainForARejectedSession) {
    PhotoStoreList* list = GetPhotoStoreList();
    const int fotki = IndexOf(u"Fotki");
    // The pane is filled in once for each login the site is to see: a pane
    // still showing on the next tick, before the site has the login, is not
    // submitted again (under load that made two logins of one).
    int typedAt = -1;   // the site's login count when the pane was last submitted
    const auto typeOnce = [&](int, LoginDialog* dialog) {
        if (!dialog || !dialog->GetLoginPane()->IsVisible() || typedAt == sites.Logins()) return;
        typedAt = sites.Logins();
        Type(dialog, u"ann", u"secret", true);
    };
    PhotoStoreRecord* record = Scripted(typeOnce, [&] { return GetPhotoStore(list, fotki); });
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(sites.Logins(), 1);
    EXPECT_EQ(sites.AlbumLists(), 1);
    ASSERT_NE(record->albums, nullptr);
    EXPECT_EQ(std::u16string(record->albums->title), u"Trips");
    EXPECT_NE(record->lastLogin, 0u);

    // Ten minutes later: no login, a fresh album list.
    platform::AdvanceClock(10 * 60 * 1000);
    shown.clear();
    EXPECT_EQ(Scripted(typeOnce, [&] { return GetPhotoStore(list, fotki); }), record);
    EXPECT_EQ(sites.Logins(), 1);
    EXPECT_EQ(sites.AlbumLists(), 2);
    EXPECT_TRUE(shown.empty());   // no dialog at all

    // A rejected session: one logout and one more login, then the list.
    sites.RejectAlbumLists(1);
    EXPECT_EQ(Scripted(typeOnce, [&] { return GetPhotoStore(list, fotki); }), record);
    EXPECT_EQ(sites.Logins(), 2);
    EXPECT_EQ(sites.AlbumLists(), 4);
    EXPECT_TRUE(m_boxes.empty());

    // Rejected twice: shown as an error, the choice fails.
    sites.RejectAlbumLists(2);
    EXPECT_EQ(Scripted(typeOnce, [&] { return GetPhotoStore(list, fotki); }), nullptr);
    EXPECT_EQ(sites.Logins(), 3);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].flags, static_cast<UINT>(MB_ICONHAND));

    // 31 minutes after the last good check the login runs again.
    platform::AdvanceClock(31 * 60 * 1000);
    EXPECT_EQ(Scripted(typeOnce, [&] { return GetPhotoStore(list, fotki); }), record);
    EXPECT_EQ(sites.Logins(), 4);
    // The password never travelled or was kept anywhere but in the login request.
    const std::string bodies = sites.AllBodies();
    size_t count = 0;
    for (size_t at = bodies.find("secret"); at != std::string::npos; at = bodies.find("secret", at + 1)) ++count;
    EXPECT_EQ(count, 4u);
}

TEST_F(LoginDialogTest, AServiceWithoutAlbumsIsChosenAfterTheLoginAlone) {
    PhotoStoreList* list = GetPhotoStoreList();
    PhotoStoreRecord* record = PreparePhotoStore(list, IndexOf(u"Twitter"));
    ASSERT_NE(record, nullptr);
    PhotoStoreInfo service = *record->service;
    service.flags &= ~0x2u;
    record->service = &service;
    PhotoStoreRecord* chosen = Scripted(
        [&](int, LoginDialog* dialog) {
            if (dialog && dialog->GetLoginPane()->IsVisible()) Type(dialog, u"ann", u"secret", false);
        },
        [&] { return GetPhotoStore(list, IndexOf(u"Twitter")); });
    EXPECT_EQ(chosen, record);
    EXPECT_EQ(record->albums, nullptr);
    EXPECT_EQ(sites.Logins(), 1);
    record->service = &GetNetPostBinding().storeTable[IndexOf(u"Twitter")];
}

}  // namespace
