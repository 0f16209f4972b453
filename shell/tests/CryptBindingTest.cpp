// The encryption module binding and the engine's encrypt and decrypt runs,
// against a stand-in module of ours with the eight exports: where the module
// is found, a module that lacks an export, the password dialog, the per-file
// results, the delete-originals choice, progress and the summary.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/RegKey.h"
#include "base/testing/ShellServicesDouble.h"
#include "platform/modules.h"
#include "shell/CryptBinding.h"
#include "shell/tests/FileOpFixture.h"
#include "shell/tests/module/CryptTestHooks.h"

namespace {

// Carries what the hooks were given and what they are to answer. The first three fields start with
// values the runs here do not pass (0xFF, -1 and 7), so a hook that was not reached shows up in
// the checks.
struct Record {
    BYTE deleteOnEntry = 0xFF;
    int mode = -1;
    BOOL fifth = 7;
    int answer = 0;          // what encrypt and decrypt answer (0 = do the work)
    BOOL confirm = TRUE;     // the password dialog
    BYTE deleteChoice = 1;   // what the user leaves in the box
    bool sendProgress = false;
};
// Global because the hooks capture nothing and have no other way to reach the test. SetUp resets
// it for each test.
Record g_record;
std::string g_root;

// The hooks receive device paths, while the streams and std::filesystem need paths of the host.
std::string Linux(const WCHAR* path) {
    std::string out;
    platform::DevicePathToLinux(path, &out);
    return out;
}

std::u16string Encrypted(const WCHAR* path) {
    std::u16string s = path;
    const size_t dot = s.rfind(u'.');
    // Only a dot behind the last backslash is an extension: \P\a.jpg gives \P\a_jpg.zxf, but
    // \a.b\c gives \a.b\c.zxf. A path without a backslash keeps its dot, because the second rfind
    // then returns npos.
    if (dot != std::u16string::npos && dot > s.rfind(u'\\')) s[dot] = u'_';
    return s + u".zxf";
}

// The file work: the target gets "ENC:" and the content; the source goes
// when the record asks.
int Work(const WCHAR* path, const CryptOptions* options, HWND progress, BOOL fifth, bool encrypt) {
    g_record.fifth = fifth;
    // SendMessageW returns only after the window has handled the message, so the step is counted
    // before the file's result is known.
    if (g_record.sendProgress && progress) SendMessageW(progress, kProgressOverallStep, 5, 1);
    // A preset answer returns before any file is touched, so the same files can serve several
    // runs.
    if (g_record.answer) return g_record.answer;
    const std::string from = Linux(path);
    std::string content;
    {
        // The inner block closes the source before it may be removed below.
        std::ifstream in(from, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::u16string target = path;
    if (encrypt) {
        target = Encrypted(path);
    } else {
        // Undoes Encrypted: a_jpg.zxf loses its four-character ending, then the last underscore
        // becomes the dot, giving a.jpg. The name must contain an underscore, since the result of
        // rfind is used as an index unchecked.
        target.resize(target.size() - 4);
        target[target.rfind(u'_')] = u'.';
    }
    // The temporary stream closes at the end of this statement, so the target is complete before
    // the source goes. Decrypting needs at least the four characters of "ENC:", as substr throws
    // on shorter content.
    std::ofstream(Linux(target.c_str()), std::ios::binary) << (encrypt ? "ENC:" + content : content.substr(4));
    if (options->deleteSource) std::filesystem::remove(from);
    return 0;
}

// Places a test module in the device tree, loads it and points its hooks at g_record and Work. The
// base fixture runs the operations and collects the boxes, questions and change events that the
// tests compare.
class Crypting : public FileOpTest {
protected:
    void SetUp() override {
        FileOpTest::SetUp();
        g_record = Record();
        // Forgetting the path before and after each test keeps one test's module location from
        // reaching the next.
        ForgetCryptModulePath();
    }
    void TearDown() override {
        if (m_module) FreeLibrary(m_module);
        ForgetCryptModulePath();
        FileOpTest::TearDown();
    }
    // The stand-in module beside the program, with the test's hooks.
    CryptTestHooks* Install(const char* variant = "full", const std::string& as = "Program Files/Marovel/ZCrypting.so") {
        std::filesystem::create_directories(std::filesystem::path(L(as)).parent_path());
        // The variant picks one of the built modules. Overwriting allows a second Install in the
        // same test to put another variant under the same name.
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/shell/testcrypt-" + variant + "/ZCrypting.so", L(as),
                                   std::filesystem::copy_options::overwrite_existing);
        // Program Files/Marovel/ZCrypting.so becomes \Program Files\Marovel\ZCrypting.dll, the
        // form that LoadLibraryW and the registry value use.
        std::u16string device = u"\\" + platform::FromUtf8(as.substr(0, as.size() - 3) + ".dll");
        for (char16_t& c : device)
            if (c == u'/') c = u'\\';
        // This reference keeps the module, and with it the hooks, in memory while a run loads and
        // releases it. A second Install overwrites the handle, so a test frees the first one
        // beforehand.
        m_module = LoadLibraryW(device.c_str());
        EXPECT_NE(m_module, nullptr);
        auto hooks = reinterpret_cast<ZCryptTestHooksProc>(GetProcAddress(m_module, "ZCryptTestHooks"))();
        hooks->passwordDlg = [](CryptOptions* options, int mode, HWND, const WCHAR*) -> BOOL {
            // Noted before the options are changed, so it shows the engine's starting value and
            // not the user's choice. The choice written back below is what Work later sees in
            // deleteSource.
            g_record.deleteOnEntry = options->deleteSource;
            g_record.mode = mode;
            options->deleteSource = g_record.deleteChoice;
            wcscpy(options->password, u"secret");
            return g_record.confirm;
        };
        hooks->encrypt = [](const WCHAR* p, const CryptOptions* o, HWND h, BOOL f) { return Work(p, o, h, f, true); };
        hooks->decrypt = [](const WCHAR* p, const CryptOptions* o, HWND h, BOOL f) { return Work(p, o, h, f, false); };
        hooks->isEncrypted = [](const WCHAR* path) -> BOOL {
            std::ifstream in(Linux(path), std::ios::binary);
            // Zeroed so that a missing or shorter file compares unequal and counts as not
            // encrypted.
            char magic[4] = {};
            in.read(magic, 4);
            return std::string(magic, 4) == "ENC:";
        };
        return hooks;
    }
    HMODULE m_module = nullptr;
};

TEST_F(Crypting, WithoutTheModuleTheRunAnswers6000) {
    Put("P/a.jpg", "a");
    EXPECT_EQ(Run(FILEOP_ENCRYPT, {Item(u"\\P\\a.jpg")}, nullptr), 6000u);
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the text and leaves the rest open.
    EXPECT_EQ(boxes[0].rfind(u"The encryption module is missing.", 0), 0u);
    EXPECT_EQ(Get("P/a.jpg"), "a");
    EXPECT_FALSE(IsCryptModulePresent());
}

TEST_F(Crypting, EncryptingSkipsWhatIsEncryptedAndSumsUp) {
    CryptTestHooks* hooks = Install();
    Put("P/a.jpg", "a");
    Put("P/b.jpg", "b");
    Put("P/c_jpg.zxf", "ENC:c");
    // The third file already starts with "ENC:", so it is passed over and counted apart, which
    // gives the 2 and the 1 in the summary.
    EXPECT_EQ(Run(FILEOP_ENCRYPT, {Item(u"\\P\\a.jpg"), Item(u"\\P\\b.jpg"), Item(u"\\P\\c_jpg.zxf")}, nullptr), 0u);
    EXPECT_EQ(Get("P/a_jpg.zxf"), "ENC:a");
    EXPECT_EQ(Get("P/b_jpg.zxf"), "ENC:b");
    EXPECT_FALSE(Exists("P/a.jpg"));
    EXPECT_EQ(g_record.deleteOnEntry, 1);   // the box starts ticked
    EXPECT_EQ(g_record.mode, 1);
    EXPECT_EQ(g_record.fifth, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"2 file(s) were successfully encrypted.\n1 file(s) were encrypted before.");
    // Each encrypted file yields one deletion for its source and one change for its target; the
    // skipped file yields neither.
    const auto deleted = ChangesOf(FILEOP_EVENT_DELETED);
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[0].item1, u"\\P\\a.jpg");
    const auto changed = ChangesOf(FILEOP_EVENT_ITEM_CHANGED);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[1].item1, u"\\P\\b_jpg.zxf");
    // One context serves all the files of the run.
    EXPECT_EQ(hooks->creates, 1);
    EXPECT_EQ(hooks->destroys, 1);   // the context ends with the run

    // Two plain pictures: no summary. Decrypting them back.
    boxes.clear();
    Put("Q/x.png", "x");
    Put("Q/y.png", "y");
    EXPECT_EQ(Run(FILEOP_ENCRYPT, {Item(u"\\Q\\x.png"), Item(u"\\Q\\y.png")}, nullptr), 0u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Run(FILEOP_DECRYPT, {Item(u"\\Q\\x_png.zxf"), Item(u"\\Q\\y_png.zxf")}, nullptr), 0u);
    // The dialog is told the direction: 1 when encrypting, 0 when decrypting.
    EXPECT_EQ(g_record.mode, 0);
    EXPECT_EQ(Get("Q/x.png"), "x");
    EXPECT_FALSE(Exists("Q/x_png.zxf"));
}

TEST_F(Crypting, ADecryptOntoAnExistingFileAsksFirst) {
    Install();
    Put("D/a_jpg.zxf", "ENC:new");
    Put("D/a.jpg", "old");
    answers = {{FALSE, kKeepAnswers}};
    EXPECT_EQ(Run(FILEOP_DECRYPT, {Item(u"\\D\\a_jpg.zxf")}, nullptr), 0u);
    ASSERT_EQ(questions.size(), 1u);
    // The question may carry other bits as well, so only the overwrite bit is compared.
    EXPECT_EQ(questions[0].question & FILEOP_ASK_OVERWRITE, FILEOP_ASK_OVERWRITE);
    EXPECT_EQ(questions[0].first, u"\\D\\a.jpg");
    EXPECT_EQ(Get("D/a.jpg"), "old");
    EXPECT_EQ(Get("D/a_jpg.zxf"), "ENC:new");
    EXPECT_TRUE(boxes.empty());   // declined: not counted, nothing to sum up
    answers = {{TRUE, kKeepAnswers}};
    EXPECT_EQ(Run(FILEOP_DECRYPT, {Item(u"\\D\\a_jpg.zxf")}, nullptr), 0u);
    EXPECT_EQ(Get("D/a.jpg"), "new");
    // The encrypted source is gone too, as deleteChoice is still 1, which leaves a.jpg alone in
    // the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(L("D")), {}), 1);   // the old file moved aside is gone
}

TEST_F(Crypting, ModuleResultsAreReportedAndTheWalkGoesOn) {
    Install();
    Put("R/a.jpg", "a");
    Put("R/b.jpg", "b");
    g_record.answer = 7;   // written, but the original stays
    EXPECT_EQ(Run(FILEOP_ENCRYPT, {Item(u"\\R\\a.jpg"), Item(u"\\R\\b.jpg")}, nullptr), 7u);
    // One box per file shows that 7 does not stop the walk, though it is still the answer of the
    // run.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], u"Cannot delete file 'a.jpg'.");
    EXPECT_EQ(boxes[1], u"Cannot delete file 'b.jpg'.");
    // Another error: the module's text; declining stops the walk.
    boxes.clear();
    g_record.answer = 1323;
    EXPECT_EQ(Run(FILEOP_ENCRYPT, {Item(u"\\R\\a.jpg"), Item(u"\\R\\b.jpg")}, nullptr), 1323u);
    // A single box for two files: the walk ended at a.jpg.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(u"Cannot encrypt file 'a.jpg'. Module error", 0), 0u);
    // Cancelled by the module.
    boxes.clear();
    g_record.answer = 12000;
    // The cancel code comes back as the answer of the run without a box.
    EXPECT_EQ(Run(FILEOP_ENCRYPT, {Item(u"\\R\\a.jpg"), Item(u"\\R\\b.jpg")}, nullptr), 12000u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Crypting, TheUsersChoiceToKeepOriginalsHoldsForOneRun) {
    Install();
    Put("K/a.jpg", "a");
    g_record.deleteChoice = 0;
    EXPECT_EQ(Run(FILEOP_ENCRYPT, {Item(u"\\K\\a.jpg")}, nullptr), 0u);
    EXPECT_EQ(Get("K/a.jpg"), "a");
    EXPECT_EQ(Get("K/a_jpg.zxf"), "ENC:a");
    EXPECT_TRUE(ChangesOf(FILEOP_EVENT_DELETED).empty());
    EXPECT_EQ(ChangesOf(FILEOP_EVENT_ITEM_CHANGED).size(), 1u);
    // Set back to the marker so that the 1 below can come only from the dialog of the decrypting
    // run.
    g_record.deleteOnEntry = 0xFF;
    Run(FILEOP_DECRYPT, {Item(u"\\K\\a_jpg.zxf")}, nullptr);
    EXPECT_EQ(g_record.deleteOnEntry, 1);   // ticked again in the next run
}

TEST_F(Crypting, ACancelledPasswordOrAnIncompleteModuleMeans6000) {
    CryptTestHooks* hooks = Install();
    Put("C/a.jpg", "a");
    g_record.confirm = FALSE;
    EXPECT_EQ(Run(FILEOP_ENCRYPT, {Item(u"\\C\\a.jpg")}, nullptr), 6000u);
    EXPECT_TRUE(boxes.empty());
    // The context is destroyed even though the dialog was declined and no file was worked on.
    EXPECT_EQ(hooks->destroys, 1);
    // The full module has to be unloaded first; while it is loaded, LoadLibraryW would hand back
    // the same module for this path. The old hooks pointer is dead from here until Install returns
    // a new one.
    FreeLibrary(m_module);
    m_module = nullptr;
    // Without ZCryptDestroy nothing of the module is called.
    hooks = Install("partial");
    EXPECT_EQ(Run(FILEOP_ENCRYPT, {Item(u"\\C\\a.jpg")}, nullptr), 6000u);
    // Zero calls shows that the exports are checked as a set before the first one is used.
    EXPECT_EQ(hooks->calls, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(u"The encryption module is missing.", 0), 0u);
    EXPECT_EQ(Get("C/a.jpg"), "a");
}

TEST_F(Crypting, TheModuleIsLoadedFromTheProgramsFolderOnly) {
    Install("full", "Temp/ZCrypting.so");
    // Install also loads what it copies, but only the file in Temp is wanted here.
    FreeLibrary(m_module);
    m_module = nullptr;
    RegKey key(u"Software\\Zuvex\\Explorer\\Modules\\Crypting", HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open(nullptr, TRUE));
    ASSERT_TRUE(key.SetString(u"Library", u"\\Temp\\ZCrypting.dll"));
    // The file named by the setting exists, so its folder is what rules it out. The default path
    // is answered instead, and as nothing was installed there, the module counts as missing.
    EXPECT_EQ(std::u16string(GetCryptModulePath()), u"\\Program Files\\Marovel\\ZCrypting.dll");
    EXPECT_FALSE(IsCryptModulePresent());
    // A setting that names a module in the program's folder is followed.
    ForgetCryptModulePath();
    Install("full", "Program Files/Marovel/Crypt2.so");
    ASSERT_TRUE(key.SetString(u"Library", u"\\Program Files\\Marovel\\Crypt2.dll"));
    EXPECT_EQ(std::u16string(GetCryptModulePath()), u"\\Program Files\\Marovel\\Crypt2.dll");
}

TEST_F(Crypting, TheModuleDrivesTheRunsProgressWindow) {
    Install();
    // Declared before the scope that refers to it, so it is destroyed after that scope has ended.
    TestShellServices services;
    ScopedShellServices scope(&services);
    std::vector<ShellItem*> items;
    for (int i = 0; i < 8; ++i) {
        Put("G/" + std::to_string(i) + ".jpg", "g");
        items.push_back(Item(platform::FromUtf8("\\G\\" + std::to_string(i) + ".jpg").c_str()));
    }
    g_record.sendProgress = true;
    EXPECT_EQ(Run(FILEOP_ENCRYPT, items, nullptr), 0u);
    ASSERT_EQ(services.openedTwoBars.size(), 1u);
    int steps = 0;
    // Work sends the value 5 once per file, so eight files must leave eight matching updates;
    // other recorded calls are not counted.
    for (const auto& call : services.calls)
        if (call.kind == RecordingProgressDialog::Call::kUpdate && call.control == kProgressOverallStep && call.a == 5) ++steps;
    EXPECT_EQ(steps, 8);
    EXPECT_EQ(services.calls[0].text, u"Encrypt files...");
}

}  // namespace
