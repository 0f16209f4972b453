// The encryption settings dialog as a person uses it: the providers that
// qualify, their ciphers refilled when another provider is chosen from the
// dropped list, the RC5 question whose No keeps the dialog open (where
// libcrypto offers RC5), Done that saves, and a device without a provider that says so and saves nothing.

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "crypting/SettingsDialog.h"
#include "crypting/testing/CryptFixture.h"
#include "deviceui/UiSupport.h"
#include "platform/controls.h"
#include "platform/cryptoapi.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/registry.h"
#include "platform/shellui.h"

namespace {

// Control ids in the settings dialog: the two combo boxes, and the note that must be visible when
// neither provider can be opened.
constexpr int kProviders = 3838, kCiphers = 3839, kNote = 3851;

// Runs steps inside the dialog's modal loops, one per posted message.
class Driver {
public:
    // The window is never shown and has no size; it exists only to receive posted messages. Its
    // user data is set after creation, so messages that arrive during creation find a null pointer
    // in Proc and go to the default procedure.
    Driver() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Driver::Proc;
        wc.lpszClassName = u"SettingsTestDriver";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, u"SettingsTestDriver", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongW(m_window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    ~Driver() {
        DestroyWindow(m_window);
        UnregisterClassW(u"SettingsTestDriver", nullptr);
    }
    // Steps usually capture the test's locals by reference. That holds because they run inside
    // ShowEncryptionSettings, while the test body is still on the stack.
    void Step(std::function<void()> step) { m_steps.push_back(std::move(step)); }
    // Called before the dialog is opened: the message waits in the thread's queue until the
    // dialog's modal loop fetches it.
    void Start() { PostMessageW(m_window, WM_APP, 0, 0); }
    size_t Done() const { return m_next; }

private:
    // Runs one step per WM_APP and posts the next WM_APP only after the step has returned.
    // Whatever a step posts is therefore queued ahead of the following step, which can rely on it
    // having been dispatched. When a posted command opens a message box, that box's own loop
    // delivers the next step. After the last step the extra message falls through to the default
    // procedure and the chain ends.
    static LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Driver*>(GetWindowLongW(w, GWL_USERDATA));
        if (m == WM_APP && self && self->m_next < self->m_steps.size()) {
            self->m_steps[self->m_next++]();
            PostMessageW(w, WM_APP, 0, 0);
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    }
    HWND m_window = nullptr;
    std::vector<std::function<void()>> m_steps;
    size_t m_next = 0;
};

class SettingsDialogTest : public CryptTest {
protected:
    // Every test starts on a portrait screen with the Enhanced provider's 128-bit RC2 in the
    // process settings, which is what the dialog is expected to show as chosen when it opens.
    void SetUp() override {
        CryptTest::SetUp();
        platform::SetScreenSize(240, 320);
        ResetMenuBarHeight();
        UseCipher(MS_ENHANCED_PROV_W, CALG_RC2, 128);
        wcscpy(ProcessEncryptionSettings()->m_algorithm, u"RC2");
    }
    void TearDown() override {
        // Brings back the providers that a test marked as missing, so the next test sees both
        // again.
        platform::ResetCryptProviders();
        SipShowIM(SIPF_OFF);
        platform::SetScreenSize(480, 640);
        ResetMenuBarHeight();
        CryptTest::TearDown();
    }
    // Null once the dialog is closed; the tests use this to tell whether it is still open.
    static HWND Dialog() { return FindWindowW(u"Dialog", u"Settings"); }
    static HWND Box() { return FindWindowW(u"Dialog", u"Compatibility Issue"); }
    // Reads the rows of a combo box in list order. A failed count comes back as -1 and gives an
    // empty list. CB_GETLBTEXT is given no buffer size, so a row must stay under 128 characters.
    static std::vector<std::u16string> Items(int id) {
        std::vector<std::u16string> out;
        const int n = static_cast<int>(SendDlgItemMessageW(Dialog(), id, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            WCHAR buf[128] = {};
            SendDlgItemMessageW(Dialog(), id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }
    // The window text of a combo box is its selected row.
    static std::u16string Chosen(int id) {
        WCHAR buf[128] = {};
        GetDlgItemTextW(Dialog(), id, buf, 128);
        return buf;
    }
    static void TapAt(int x, int y) {
        platform::InjectPointer(platform::PointerAction::Down, x, y);
        platform::InjectPointer(platform::PointerAction::Up, x, y);
    }
    // Opens the list with a tap and taps its row; the rows are as high as the list shows them.
    void ChooseByTaps(int id, int row) {
        // Measured when a step runs, not when it is queued, since the dialog does not exist yet at
        // that time.
        auto box = [id] {
            RECT r{};
            GetWindowRect(GetDlgItem(Dialog(), id), &r);
            return r;
        };
        // Captures by copy, because the step runs long after ChooseByTaps has returned.
        driver.Step([=] {
            const RECT b = box();
            TapAt(b.left + 20, (b.top + b.bottom) / 2);
        });
        // A step of its own, so that the list opened by the first tap is on the screen before it
        // is looked for.
        driver.Step([=] {
            const RECT b = box();
            // The dropped list is a separate window without a known id, so it is found by a point
            // 4 pixels below the box.
            HWND dropped = WindowFromPoint(POINT{b.left + 20, b.bottom + 4});
            RECT r{};
            GetWindowRect(dropped, &r);
            const int count = static_cast<int>(SendDlgItemMessageW(Dialog(), id, CB_GETCOUNT, 0, 0));
            // The list shows at most 8 rows, and the inner maximum keeps an empty list from
            // dividing by zero. With 2 rows in a list 40 pixels high a row is 20 pixels, and row 1
            // is tapped 30 pixels below the list's top. Only rows visible without scrolling can be
            // reached.
            const int rowHeight = (r.bottom - r.top) / std::max(1, std::min(count, 8));
            TapAt(b.left + 20, r.top + rowHeight * row + rowHeight / 2);
        });
    }
    // Whether the Enhanced provider here offers RC5 (libcrypto builds may leave it out).
    static bool Rc5Offered() {
        HCRYPTPROV p = 0;
        // CRYPT_VERIFYCONTEXT opens the provider without a stored key container, so the query
        // leaves nothing behind.
        if (!CryptAcquireContextW(&p, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return false;
        bool found = false;
        BYTE buffer[1024];
        for (DWORD flag = CRYPT_FIRST;; flag = CRYPT_NEXT) {
            // Set again on each round, because the call overwrites it with the size of the entry
            // it returned. The loop ends when the enumeration has no further entry.
            DWORD length = sizeof buffer;
            if (!CryptGetProvParam(p, PP_ENUMALGS, buffer, &length, flag) || length < 12) break;
            ALG_ID id;
            // The algorithm id is the first field of the entry; copying it out avoids reading an
            // integer from a byte buffer directly.
            std::memcpy(&id, buffer, 4);
            found = found || id == CALG_RC5;
        }
        CryptReleaseContext(p, 0);
        return found;
    }
    // Gives the same "(none)" for a missing key and a missing value, so a test can check that
    // nothing was saved without caring which of them is absent.
    static std::u16string Stored(const WCHAR* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ShellSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"(none)";
        WCHAR buf[256] = {};
        // Two bytes less than the buffer, 510 of 512, so the last character stays zero and the
        // text ends even if the stored value has no terminator.
        DWORD type = 0, bytes = sizeof buf - 2;
        const bool ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &bytes) == ERROR_SUCCESS;
        RegCloseKey(key);
        return ok ? std::u16string(buf) : u"(none)";
    }
    Driver driver;
};

TEST_F(SettingsDialogTest, ChoosingAProviderFromTheListRefillsItsCiphersAndDoneSaves) {
    std::vector<std::u16string> providers, enhancedCiphers, baseCiphers;
    std::u16string providerAtStart, cipherAtStart, cipherAfterBase, storedBeforeDone;
    bool savedPortrait = false;
    driver.Step([&] {
        // A failed ASSERT leaves only this step; the driver still goes on with the next one.
        ASSERT_NE(Dialog(), nullptr);
        providers = Items(kProviders);
        enhancedCiphers = Items(kCiphers);
        providerAtStart = Chosen(kProviders);
        cipherAtStart = Chosen(kCiphers);
        platform::PaintPendingWindows();
        savedPortrait = platform::SaveScreenPng((std::string(SUITE_BINARY_DIR) + "/crypting/settings-portrait.png").c_str());
    });
    ChooseByTaps(kProviders, 0);   // the Base provider
    driver.Step([&] {
        baseCiphers = Items(kCiphers);
        cipherAfterBase = Chosen(kCiphers);
    });
    ChooseByTaps(kProviders, 1);   // back to the Enhanced one
    driver.Step([&] {
        // A start index of -1 searches the list from its first row.
        const LRESULT des = SendDlgItemMessageW(Dialog(), kCiphers, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(u"DES (56 bit encryption)"));
        SendDlgItemMessageW(Dialog(), kCiphers, CB_SETCURSEL, static_cast<WPARAM>(des), 0);
        // Read before Done is posted, to show that choosing in the lists alone writes nothing to
        // the registry.
        storedBeforeDone = Stored(u"Algorithm");
        PostMessageW(Dialog(), WM_COMMAND, IDC_UI_DONE, 0);   // the menu bar's Done
    });
    driver.Start();
    EXPECT_TRUE(ShowEncryptionSettings(nullptr, nullptr));
    // One opening step, two for each of the two choices by taps, one between them and one at the
    // end: 1 + 2 + 1 + 2 + 1 = 7.
    EXPECT_EQ(driver.Done(), 7u);
    EXPECT_TRUE(savedPortrait);
    // The order matters as well as the content, since the taps above count on Base being row 0 and
    // Enhanced row 1.
    const std::vector<std::u16string> bothProviders = {MS_DEF_PROV_W, MS_ENHANCED_PROV_W};
    EXPECT_EQ(providers, bothProviders);
    EXPECT_EQ(providerAtStart, MS_ENHANCED_PROV_W);
    EXPECT_EQ(cipherAtStart, u"RC2 (128 bit encryption)");
    ASSERT_FALSE(baseCiphers.empty());
    EXPECT_EQ(cipherAfterBase, baseCiphers.front());   // the new provider's first cipher
    EXPECT_NE(baseCiphers, enhancedCiphers);
    for (const std::u16string& c : enhancedCiphers) {
        EXPECT_NE(c.find(u" bit encryption)"), std::u16string::npos) << std::string(c.begin(), c.end());
        EXPECT_EQ(c.find(u"RC4"), std::u16string::npos);   // a stream cipher never qualifies
    }
    EXPECT_EQ(storedBeforeDone, u"(none)");
    const EncryptionSettings* s = ProcessEncryptionSettings();
    EXPECT_EQ(s->m_algorithmId, static_cast<DWORD>(CALG_DES));
    EXPECT_EQ(s->m_bits, 56u);
    EXPECT_EQ(std::u16string(s->m_algorithm), u"DES");
    EXPECT_EQ(Stored(u"Provider"), MS_ENHANCED_PROV_W);
    EXPECT_EQ(Stored(u"Algorithm"), u"DES");
}

TEST_F(SettingsDialogTest, Rc5OfTheEnhancedProviderIsAskedAboutAndNoKeepsTheDialogOpen) {
    if (!Rc5Offered()) GTEST_SKIP() << "this machine's libcrypto has no RC5, so the provider does not offer it";
    std::u16string question, storedAfterNo;
    bool openAfterNo = false;
    driver.Step([&] {
        // CB_FINDSTRING matches the beginning of a row, so the key length that follows the name
        // need not be known.
        const LRESULT rc5 = SendDlgItemMessageW(Dialog(), kCiphers, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(u"RC5"));
        SendDlgItemMessageW(Dialog(), kCiphers, CB_SETCURSEL, static_cast<WPARAM>(rc5), 0);
        // Posted, not sent: a sent command would return only after the question is answered, and
        // the step that answers it could not be queued until then.
        PostMessageW(Dialog(), WM_COMMAND, IDC_UI_DONE, 0);
    });
    driver.Step([&] {
        HWND box = Box();
        ASSERT_NE(box, nullptr);
        WCHAR text[256] = {};
        // The question is the text of one of the box's child windows, so all of them are searched
        // for a word from it.
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            GetWindowTextW(c, text, 256);
            if (std::u16string(text).find(u"compatible") != std::u16string::npos) question = text;
        }
        SendDlgItemMessageW(box, IDNO, BM_CLICK, 0, 0);
    });
    driver.Step([&] {
        openAfterNo = Dialog() != nullptr && IsWindowVisible(Dialog());
        storedAfterNo = Stored(u"Algorithm");
        PostMessageW(Dialog(), WM_COMMAND, IDC_UI_DONE, 0);   // asked again: Yes takes it
    });
    driver.Step([&] { SendDlgItemMessageW(Box(), IDYES, BM_CLICK, 0, 0); });
    driver.Start();
    EXPECT_TRUE(ShowEncryptionSettings(nullptr, nullptr));
    EXPECT_EQ(question, u"Algorithm may not be compatible with your desktop computer.\nDo you wish to use it anyway?");
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(storedAfterNo, u"(none)");
    EXPECT_EQ(ProcessEncryptionSettings()->m_algorithmId, static_cast<DWORD>(CALG_RC5));
    EXPECT_EQ(Stored(u"Algorithm"), u"RC5");
}

TEST_F(SettingsDialogTest, WithoutAnyProviderTheDialogSaysSoAndCancelSavesNothing) {
    // Both providers are hidden before the dialog opens, so that it finds neither when it fills
    // its lists.
    platform::SetCryptProviderMissing(MS_DEF_PROV_W, true);
    platform::SetCryptProviderMissing(MS_ENHANCED_PROV_W, true);
    bool noteShown = false, listsDisabled = false, openAfterDone = false;
    // Starts at -1 so that a step that never ran cannot pass for an empty list.
    int providers = -1;
    driver.Step([&] {
        noteShown = IsWindowVisible(GetDlgItem(Dialog(), kNote)) != 0;
        listsDisabled = !IsWindowEnabled(GetDlgItem(Dialog(), kProviders)) && !IsWindowEnabled(GetDlgItem(Dialog(), kCiphers));
        providers = static_cast<int>(SendDlgItemMessageW(Dialog(), kProviders, CB_GETCOUNT, 0, 0));
        PostMessageW(Dialog(), WM_COMMAND, IDC_UI_DONE, 0);
    });
    driver.Step([&] {
        // The Done command was queued ahead of this step, so the dialog has already dealt with it
        // and must still be there.
        openAfterDone = Dialog() != nullptr;
        PostMessageW(Dialog(), WM_COMMAND, IDCANCEL, 0);
    });
    driver.Start();
    EXPECT_FALSE(ShowEncryptionSettings(nullptr, nullptr));
    EXPECT_TRUE(noteShown);
    EXPECT_TRUE(listsDisabled);
    EXPECT_EQ(providers, 0);
    EXPECT_TRUE(openAfterDone);
    EXPECT_EQ(Stored(u"Provider"), u"(none)");
    EXPECT_EQ(std::u16string(ProcessEncryptionSettings()->m_algorithm), u"RC2");
}

}  // namespace
