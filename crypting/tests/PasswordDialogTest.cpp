// The password dialogs as a person uses them: typing into the boxes on the
// device screen, Done on the menu bar, the empty password, the mismatched
// confirmation, decrypting in memory, the turned screen (boxes side by side
// in landscape, stacked again in portrait), and pictures of both layouts.

#include <functional>
#include <string>
#include <vector>

#include "crypting/PasswordDialog.h"
#include "crypting/PasswordPrompt.h"
#include "crypting/testing/CryptFixture.h"
#include "deviceui/UiSupport.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/menubar.h"
#include "platform/shellui.h"

namespace {

// Runs steps inside the dialog's modal loop, one per posted message, so that
// each step's input reaches the window that has the focus by then.
class Driver {
public:
    Driver() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Driver::Proc;
        wc.lpszClassName = u"PasswordTestDriver";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, u"PasswordTestDriver", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongW(m_window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Driver() {
        DestroyWindow(m_window);
        UnregisterClassW(u"PasswordTestDriver", nullptr);
    }
    void Step(std::function<void()> step) { m_steps.push_back({nullptr, std::move(step)}); }
    // A step that waits, message after message, until `ready` holds (a window
    // that a posted command opens); it gives up after many rounds.
    void StepWhen(std::function<bool()> ready, std::function<void()> step) {
        m_steps.push_back({std::move(ready), std::move(step)});
    }
    void Start() { PostMessageW(m_window, WM_APP, 0, 0); }
    size_t Done() const { return m_next; }

private:
    static LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Driver*>(GetWindowLongW(w, GWL_USERDATA));
        if (m == WM_APP && self && self->m_next < self->m_steps.size()) {
            auto& [ready, step] = self->m_steps[self->m_next];
            if (ready && !ready() && ++self->m_waits < 10000) {
                PostMessageW(w, WM_APP, 0, 0);
                return 0;
            }
            self->m_waits = 0;
            ++self->m_next;
            step();
            PostMessageW(w, WM_APP, 0, 0);
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    }
    HWND m_window = nullptr;
    std::vector<std::pair<std::function<bool()>, std::function<void()>>> m_steps;
    size_t m_next = 0;
    int m_waits = 0;
};

class PasswordDialogTest : public CryptTest {
protected:
    void SetUp() override {
        CryptTest::SetUp();
        platform::SetScreenSize(240, 320);
        ResetMenuBarHeight();
        SipShowIM(SIPF_OFF);
        UseCipher(MS_ENHANCED_PROV_W, CALG_RC2, 128);
        wcscpy(ProcessEncryptionSettings()->m_algorithm, u"RC2");
    }
    void TearDown() override {
        SipShowIM(SIPF_OFF);
        Turn(DMDO_0);
        platform::SetScreenSize(480, 640);
        ResetMenuBarHeight();
        CryptTest::TearDown();
    }
    // The password dialog (a message box is a dialog too, with its caption as title).
    static HWND Dialog() {
        HWND d = FindWindowW(u"Dialog", u"Encrypt file(s)");
        return d ? d : FindWindowW(u"Dialog", u"Decrypt file(s)");
    }
    // A dialog other than the password dialog: the message box.
    static HWND Box() {
        struct Search {
            HWND skip, found;
        } search{Dialog(), nullptr};
        EnumWindows([](HWND h, LPARAM p) {
            auto* s = reinterpret_cast<Search*>(p);
            WCHAR cls[16] = {};
            GetClassNameW(h, cls, 16);
            if (h != s->skip && std::u16string(cls) == u"Dialog" && IsWindowVisible(h)) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        }, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    static HWND Bar() { return FindWindowW(u"menu_worker", nullptr); }
    static void Type(const std::u16string& text) {
        for (char16_t c : text) platform::InjectChar(c);
    }
    static void Focus(int id) { SetFocus(GetDlgItem(Dialog(), id)); }
    static void Tap(HWND w, int x, int y) {
        POINT p{x, y};
        ClientToScreen(w, &p);
        platform::InjectPointer(platform::PointerAction::Down, p.x, p.y);
        platform::InjectPointer(platform::PointerAction::Up, p.x, p.y);
    }
    // Done is the menu bar's left button.
    static void TapDone() { Tap(Bar(), 10, 10); }
    static void Turn(DWORD orientation) {
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = DM_DISPLAYORIENTATION;
        mode.dmDisplayOrientation = orientation;
        ChangeDisplaySettingsEx(nullptr, &mode, nullptr, 0, nullptr);
    }
    static RECT Place(int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(Dialog(), id), &r);
        return r;
    }
    BOOL Ask(int mode) { return RunPasswordDialog(&m_options, mode, nullptr, u"\\My Documents\\a.txt"); }
    Driver driver;
};

TEST_F(PasswordDialogTest, EncryptingTakesTheTypedPasswordAndTheDeleteChoice) {
    bool doneWasOff = false, doneCameOn = false;
    std::u16string cipher, title;
    driver.Step([&] {
        doneWasOff = !SendMessageW(Bar(), TB_ISBUTTONENABLED, 702, 0);
        WCHAR text[128];
        GetDlgItemTextW(Dialog(), 3849, text, 128);
        cipher = text;
        GetDlgItemTextW(Dialog(), 700, text, 128);
        title = text;
        Focus(3835);
    });
    driver.Step([&] { Type(u"Tiger7"); });
    driver.Step([&] {
        doneCameOn = SendMessageW(Bar(), TB_ISBUTTONENABLED, 702, 0) != 0;
        Focus(3834);
    });
    driver.Step([&] { Type(u"Tiger7"); });
    driver.Step([&] { SendDlgItemMessageW(Dialog(), 3836, BM_CLICK, 0, 0); });
    driver.Step([&] { TapDone(); });
    driver.Start();
    EXPECT_TRUE(Ask(kPasswordEncrypt));
    EXPECT_TRUE(doneWasOff);
    EXPECT_TRUE(doneCameOn);
    EXPECT_EQ(cipher, u"Algorithm \"RC2\"\n128-bit encryption");
    EXPECT_EQ(title, u"Encrypt file(s)");
    EXPECT_EQ(std::u16string(m_options.password), u"Tiger7");
    EXPECT_EQ(m_options.deleteSource, 1);
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_EQ(Bar(), nullptr);   // the menu bar went with the dialog
}

TEST_F(PasswordDialogTest, AnEmptyPasswordBeepsAndAMismatchIsRefusedWithAMessage) {
    const unsigned beeps = platform::BeepCount();
    unsigned beepsAfterEmpty = 0;
    std::u16string boxText;
    bool boxShown = false;
    // Typing into the confirmation box alone enables Done; Done then beeps.
    driver.Step([&] { Focus(3834); });
    driver.Step([&] { Type(u"abc"); });
    driver.Step([&] { TapDone(); });
    driver.StepWhen([&] { return platform::BeepCount() > beeps; }, [&] {
        beepsAfterEmpty = platform::BeepCount();
        Focus(3835);
    });
    // A confirmation that differs only in case.
    driver.Step([&] { Type(u"ABC"); });
    driver.Step([&] { TapDone(); });
    // The message box is modal: these steps run inside its own loop.
    driver.StepWhen([] { return Box() != nullptr; }, [&] {
        HWND box = Box();
        boxShown = box && IsWindowVisible(box);
        WCHAR text[128] = {};
        GetWindowTextW(box, text, 128);
        boxText = text;
        if (box) SendMessageW(box, WM_COMMAND, IDOK, 0);
    });
    driver.Step([&] { SendMessageW(Dialog(), WM_COMMAND, IDCANCEL, 0); });
    driver.Start();
    EXPECT_FALSE(Ask(kPasswordEncrypt));
    EXPECT_EQ(beepsAfterEmpty, beeps + 1);
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(boxText, u"Encrypt");   // the box's caption line
    EXPECT_EQ(m_options.password[0], 0);   // a refused password does not stay behind
}

TEST_F(PasswordDialogTest, DecryptingInMemoryHasNoDeleteBoxAndItsOwnTitle) {
    bool deleteShown = true;
    std::u16string title;
    driver.Step([&] {
        deleteShown = IsWindowVisible(GetDlgItem(Dialog(), 3836)) != FALSE;
        WCHAR text[64];
        GetDlgItemTextW(Dialog(), 700, text, 64);
        title = text;
        EXPECT_EQ(GetDlgItem(Dialog(), 3834), nullptr);
        Focus(3835);
    });
    driver.Step([&] { Type(u"pw"); });
    driver.Step([&] { platform::InjectKey(VK_RETURN, true); platform::InjectKey(VK_RETURN, false); });
    driver.Start();
    m_options.deleteSource = 1;
    EXPECT_TRUE(Ask(kPasswordInMemory));
    EXPECT_FALSE(deleteShown);
    EXPECT_EQ(title, u"Decrypt In Memory");
    EXPECT_EQ(std::u16string(m_options.password), u"pw");
}

TEST_F(PasswordDialogTest, TurningTheScreenPutsTheBoxesSideBySideAndBackAndBothArePictured) {
    RECT portraitPassword{}, portraitConfirm{}, landPassword{}, landConfirm{}, backConfirm{};
    const std::string dir = std::string(SUITE_BINARY_DIR) + "/crypting";
    bool savedPortrait = false, savedLandscape = false;
    driver.Step([&] {
        portraitPassword = Place(3835);
        portraitConfirm = Place(3834);
        platform::PaintPendingWindows();
        savedPortrait = platform::SaveScreenPng((dir + "/encrypt-portrait.png").c_str());
        Turn(DMDO_90);
    });
    driver.Step([&] {
        landPassword = Place(3835);
        landConfirm = Place(3834);
        platform::PaintPendingWindows();
        savedLandscape = platform::SaveScreenPng((dir + "/encrypt-landscape.png").c_str());
        Turn(DMDO_0);
    });
    driver.Step([&] {
        backConfirm = Place(3834);
        SendMessageW(Dialog(), WM_COMMAND, IDCANCEL, 0);
    });
    driver.Start();
    EXPECT_FALSE(Ask(kPasswordEncrypt));
    EXPECT_TRUE(savedPortrait);
    EXPECT_TRUE(savedLandscape);
    // Portrait: stacked, both stretched to 6 pixels from the right edge.
    EXPECT_GT(portraitConfirm.top, portraitPassword.bottom);
    EXPECT_EQ(portraitPassword.right, 240 - 6);
    EXPECT_EQ(portraitConfirm.right, 240 - 6);
    // Landscape: on one line, the confirmation box ending near the right edge.
    EXPECT_EQ(landConfirm.top, landPassword.top);
    EXPECT_GT(landConfirm.left, landPassword.right);
    EXPECT_EQ(landConfirm.right, 320 - 4);
    // Back in portrait the template's stack returns.
    EXPECT_EQ(backConfirm.top, portraitConfirm.top);
    EXPECT_EQ(backConfirm.right, portraitConfirm.right);
}

}  // namespace
