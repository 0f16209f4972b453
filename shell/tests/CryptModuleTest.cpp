// The file engine's encrypt and decrypt runs against the real encryption
// module "ZCrypting": the module is bound through the records and export
// signatures both sides share, its password dialog is answered inside its
// modal loop, and what it writes, deletes, reports to the run's progress
// window and answers for a wrong password is what the engine acts on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/ProgressDialog.h"
#include "base/testing/ShellServicesDouble.h"
#include "platform/dialogs.h"
#include "platform/modules.h"
#include "platform/windows.h"
#include "shell/CryptBinding.h"
#include "shell/tests/FileOpFixture.h"

namespace {

const std::string kModule = std::string(SUITE_BINARY_DIR) + "/crypting/module/ZCrypting.so";
constexpr int kPasswordBox = 3835, kConfirmBox = 3834;

// Answers the module's password dialog from inside its modal loop: the
// password goes into its boxes and Done is pressed.
class PasswordAnswerer {
public:
    PasswordAnswerer() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &PasswordAnswerer::Proc;
        wc.lpszClassName = u"CryptModuleTestAnswerer";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, u"CryptModuleTestAnswerer", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                   nullptr);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~PasswordAnswerer() {
        DestroyWindow(m_window);
        UnregisterClassW(u"CryptModuleTestAnswerer", nullptr);
    }
    // The next dialog gets this password.
    void Arm(const std::u16string& password) {
        m_password = password;
        m_answered = false;
        m_rounds = 0;
        PostMessageW(m_window, WM_APP, 0, 0);
    }
    bool Answered() const { return m_answered; }

private:
    static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<PasswordAnswerer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message != WM_APP || !self) return DefWindowProcW(window, message, wParam, lParam);
        HWND dialog = FindWindowW(u"Dialog", nullptr);
        if (!dialog || !GetDlgItem(dialog, kPasswordBox)) {
            // The dialog is not up yet: look again on the next round of its loop.
            if (++self->m_rounds < 10000) PostMessageW(window, WM_APP, 0, 0);
            return 0;
        }
        SetDlgItemTextW(dialog, kPasswordBox, self->m_password.c_str());
        if (GetDlgItem(dialog, kConfirmBox)) SetDlgItemTextW(dialog, kConfirmBox, self->m_password.c_str());
        self->m_answered = true;
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        return 0;
    }
    HWND m_window = nullptr;
    std::u16string m_password;
    bool m_answered = false;
    int m_rounds = 0;
};

class CryptModule : public FileOpTest {
protected:
    void SetUp() override {
        FileOpTest::SetUp();
        ForgetCryptModulePath();
        std::filesystem::copy_file(kModule, L("Program Files/Marovel/ZCrypting.so"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override {
        ForgetCryptModulePath();
        FileOpTest::TearDown();
    }
    PasswordAnswerer answerer;
};

TEST_F(CryptModule, TheEngineEncryptsAndDecryptsThroughTheRealModule) {
    std::string plain;
    for (int i = 0; i < 200000; ++i) plain.push_back(static_cast<char>(i * 7 + i / 251));
    Put("P/a.jpg", plain);
    TestShellServices services;
    ScopedShellServices scope(&services);

    answerer.Arm(u"Tiger7");
    EXPECT_EQ(Run(FILEOP_ENCRYPT, {Item(u"\\P\\a.jpg")}, nullptr), 0u);
    EXPECT_TRUE(answerer.Answered());
    ASSERT_TRUE(Exists("P/a_jpg.zxf"));
    const std::string encrypted = Get("P/a_jpg.zxf");
    EXPECT_EQ(encrypted.find(plain.substr(0, 64)), std::string::npos);   // not the plain bytes
    EXPECT_FALSE(Exists("P/a.jpg"));   // the box for deleting the originals starts ticked
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(ChangesOf(FILEOP_EVENT_DELETED).size(), 1u);
    EXPECT_EQ(ChangesOf(FILEOP_EVENT_DELETED)[0].item1, u"\\P\\a.jpg");
    // The module's progress commands reach the run's window as the commands
    // they are: the file's bar gets its range, and the steps and the bytes
    // add up to what was written (the size and the cipher's last block).
    DWORD overall = 0, bytes = 0;
    bool ranged = false;
    for (const auto& call : services.calls) {
        if (call.kind != RecordingProgressDialog::Call::kUpdate) continue;
        if (call.control == kProgressOverallStep) overall += call.a;
        if (call.control == kProgressAddBytes) bytes += call.a;
        ranged |= call.control == kProgressItemBar && call.b == plain.size();
    }
    EXPECT_TRUE(ranged);
    EXPECT_GT(overall, plain.size());
    EXPECT_LE(overall, plain.size() + 16);
    EXPECT_EQ(bytes, overall);

    // A wrong password: the module's result and its text reach the user, and nothing changes.
    answerer.Arm(u"Tiger8");
    EXPECT_EQ(Run(FILEOP_DECRYPT, {Item(u"\\P\\a_jpg.zxf")}, nullptr), static_cast<DWORD>(kCryptWrongPassword));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(u"Cannot decrypt file 'a_jpg.zxf'.", 0), 0u) << platform::ToUtf8(boxes[0]);
    EXPECT_NE(boxes[0].find(u"Wrong password, or file is corrupted."), std::u16string::npos) << platform::ToUtf8(boxes[0]);
    EXPECT_EQ(Get("P/a_jpg.zxf"), encrypted);
    EXPECT_FALSE(Exists("P/a.jpg"));

    // The right one gives the picture back, byte for byte.
    boxes.clear();
    answerer.Arm(u"Tiger7");
    EXPECT_EQ(Run(FILEOP_DECRYPT, {Item(u"\\P\\a_jpg.zxf")}, nullptr), 0u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Get("P/a.jpg") == plain);
    EXPECT_FALSE(Exists("P/a_jpg.zxf"));
}

}  // namespace
