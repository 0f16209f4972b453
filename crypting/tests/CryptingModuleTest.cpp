// The ZCrypting library as its callers see it: loaded by name, its exports
// bound by name and by ordinal, files encrypted and decrypted through them,
// the decrypting stream with its seek rules, error texts and installation.

#include <filesystem>

#include "crypting/DecryptStream.h"
#include "crypting/PasswordPrompt.h"
#include "crypting/testing/CryptFixture.h"
#include "platform/dialogs.h"
#include "platform/modules.h"

namespace {

// The signatures are restated here, and the cast in Bind checks nothing, so these types have to be
// changed together with the exports.
typedef CryptContext* (*CreateFn)();
typedef int (*FileFn)(CryptContext*, const WCHAR*, const CryptOptions*, HWND, BOOL);
typedef void (*DestroyFn)(CryptContext*);
typedef int (*StreamFn)(HWND, const WCHAR*, CryptOptions*, WCHAR*, DecryptStream**);
typedef WCHAR* (*ErrorFn)(int, WCHAR*, int);
typedef BOOL (*PasswordFn)(CryptOptions*, int, HWND, const WCHAR*);
typedef BOOL (*PathFn)(CryptContext*, WCHAR*);
typedef int (*VersionFn)();
typedef int (*InstallFn)(const WCHAR*, BOOL);

const std::string kLibrary = std::string(SUITE_BINARY_DIR) + "/crypting/module/ZCrypting.so";
const std::u16string kDir = u"\\My Documents";

// Cancels the module's password dialog from inside its modal loop and keeps its title.
class DialogCanceller {
public:
    // A window of its own receives the order to cancel, because the test itself is stuck inside
    // the call that shows the dialog.
    DialogCanceller() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &DialogCanceller::Proc;
        wc.lpszClassName = u"CryptCanceller";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, u"CryptCanceller", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    ~DialogCanceller() {
        DestroyWindow(m_window);
        UnregisterClassW(u"CryptCanceller", nullptr);
    }
    // Posted rather than sent: the message waits in the queue until the dialog's modal loop
    // fetches it. Sent, it would run at once, before there is a dialog to find. Arm therefore
    // comes just before the call that opens the dialog.
    void Arm() { PostMessageW(m_window, WM_APP, 0, 0); }
    // Static because the window procedure has no object at hand. It keeps the title of the last
    // dialog cancelled.
    static std::u16string s_title;

private:
    static LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m != WM_APP) return DefWindowProcW(w, m, wp, lp);
        HWND dialog = FindWindowW(u"Dialog", nullptr);
        WCHAR title[64] = {};
        GetDlgItemTextW(dialog, 700, title, 64);
        s_title = title;
        // Has the same effect as the Cancel button: the modal loop ends and the waiting call
        // returns.
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    HWND m_window = nullptr;
};
std::u16string DialogCanceller::s_title;

class CryptingModule : public CryptTest {
protected:
    void SetUp() override {
        CryptTest::SetUp();
        // The program path comes before the load, and the library is copied into that same folder,
        // where it is then looked up by its plain name. The file is a ".so", yet callers ask for
        // the ".dll".
        platform::SetProgramPath(u"\\Program Files\\Explorer\\explorer.exe");
        std::filesystem::create_directories(m_root + "/Program Files/Explorer");
        std::filesystem::copy_file(kLibrary, m_root + "/Program Files/Explorer/ZCrypting.so");
        m_module = LoadLibraryW(u"ZCrypting.dll");
        // Stops the setup here, since the bindings below need a loaded module.
        ASSERT_NE(m_module, nullptr);
        m_create = Bind<CreateFn>("ZCryptCreate", 1);
        m_decrypt = Bind<FileFn>("ZCryptDecryptFile", 2);
        m_destroy = Bind<DestroyFn>("ZCryptDestroy", 3);
        m_encrypt = Bind<FileFn>("ZCryptEncryptFile", 4);
        m_stream = Bind<StreamFn>("ZCryptGetDecryptStream", 5);
        m_error = Bind<ErrorFn>("ZCryptGetErrString", 6);
        m_password = Bind<PasswordFn>("ZCryptGetPasswordDlg", 7);
        m_decryptionPath = Bind<PathFn>("ZCryptSetDecryptionPath", 8);
        m_encryptionPath = Bind<PathFn>("ZCryptSetEncryptionPath", 9);
        m_version = Bind<VersionFn>("ZShellGetVersion", 10);
        m_install = Bind<InstallFn>("ZShellInstall", 11);
    }
    void TearDown() override {
        // Unloaded before the base fixture tears down, so the library's detach code still has its
        // device. The test for null covers a setup that stopped early.
        if (m_module) FreeLibrary(m_module);
        platform::SetProgramPath(nullptr);
        CryptTest::TearDown();
    }
    // The export by name, which its ordinal must also give.
    template <typename T>
    T Bind(const char* name, WORD ordinal) {
        FARPROC byName = GetProcAddress(m_module, name);
        EXPECT_NE(byName, nullptr) << name;
        // A small number in place of the name pointer makes the lookup go by ordinal. Both ways
        // have to reach the same function.
        EXPECT_EQ(GetProcAddress(m_module, MAKEINTRESOURCEA(ordinal)), byName) << name;
        return reinterpret_cast<T>(byName);
    }
    std::u16string ErrorText(int code) {
        WCHAR buffer[200];
        // A marker that no answer leaves behind: for a code without a text the library has to
        // empty the buffer, not just leave it alone.
        buffer[0] = u'?';
        const WCHAR* answer = m_error(code, buffer, 200);
        // Null and an empty buffer have to go together.
        EXPECT_EQ(answer == nullptr, buffer[0] == 0) << code;
        return buffer;
    }
    // Encrypts a file through the library; the .zxf path.
    std::u16string MakeEncrypted(const std::u16string& name, const std::vector<BYTE>& plain) {
        Put(kDir + u"\\" + name, plain);
        CryptContext* context = m_create();
        EXPECT_EQ(m_encrypt(context, (kDir + u"\\" + name).c_str(), &m_options, nullptr, TRUE), kCryptOk);
        m_destroy(context);
        WCHAR path[MAX_PATH];
        wcscpy(path, (kDir + u"\\" + name).c_str());
        // The library itself derives the name, "s.photo" giving "s_photo.zxf", so the tests don't
        // repeat the rule. A null context is enough for this export.
        EXPECT_TRUE(m_encryptionPath(nullptr, path));
        return path;
    }

    HMODULE m_module = nullptr;
    CreateFn m_create = nullptr;
    FileFn m_decrypt = nullptr;
    DestroyFn m_destroy = nullptr;
    FileFn m_encrypt = nullptr;
    StreamFn m_stream = nullptr;
    ErrorFn m_error = nullptr;
    PasswordFn m_password = nullptr;
    PathFn m_decryptionPath = nullptr;
    PathFn m_encryptionPath = nullptr;
    VersionFn m_version = nullptr;
    InstallFn m_install = nullptr;
};

TEST_F(CryptingModule, EncryptsAndDecryptsThroughItsExportsInTheHostsCallingOrder) {
    EXPECT_EQ(m_version(), 700);
    // More than one block of 32768 bytes, so the round trip crosses a block boundary.
    const std::vector<BYTE> plain = Pattern(50000);
    Put(kDir + u"\\a.jpg", plain);
    CryptContext* context = m_create();
    ASSERT_NE(context, nullptr);
    WCHAR target[MAX_PATH];
    wcscpy(target, (kDir + u"\\a.jpg").c_str());
    // The target name is worked out first, in a copy; encrypting still takes the source path.
    ASSERT_TRUE(m_encryptionPath(context, target));
    EXPECT_EQ(std::u16string(target), kDir + u"\\a_jpg.zxf");
    EXPECT_FALSE(m_encryptionPath(context, target));     // already ".zxf": unchanged
    EXPECT_EQ(std::u16string(target), kDir + u"\\a_jpg.zxf");
    m_options.deleteSource = 1;
    ASSERT_EQ(m_encrypt(context, (kDir + u"\\a.jpg").c_str(), &m_options, nullptr, FALSE), kCryptOk);
    EXPECT_FALSE(Exists(kDir + u"\\a.jpg"));

    ASSERT_TRUE(m_decryptionPath(context, target));
    // By now "a.jpg" is gone from the folder, so its name can only have come from the encrypted
    // file.
    EXPECT_EQ(std::u16string(target), kDir + u"\\a.jpg");
    WCHAR other[MAX_PATH];
    wcscpy(other, (kDir + u"\\missing.zxf").c_str());
    // The extension is right here; the refusal comes from the file that can't be opened.
    EXPECT_FALSE(m_decryptionPath(context, other));
    // The same context serves the next operation.
    ASSERT_EQ(m_decrypt(context, (kDir + u"\\a_jpg.zxf").c_str(), &m_options, nullptr, FALSE), kCryptOk);
    EXPECT_EQ(Get(kDir + u"\\a.jpg"), plain);
    m_destroy(context);
}

TEST_F(CryptingModule, ErrorTextsAndPasswordSeam) {
    EXPECT_EQ(ErrorText(1323), u"Wrong password, or file is corrupted.");
    EXPECT_EQ(ErrorText(86), u"Wrong password, or file is corrupted.");
    EXPECT_EQ(ErrorText(5), u"Cryptographic provider or algorithm used to encrypt file is not supported on this device.");
    EXPECT_EQ(ErrorText(6), u"Cannot open file.");
    // Codes without a text of their own give an empty buffer instead of a general message.
    EXPECT_EQ(ErrorText(3), u"");
    EXPECT_EQ(ErrorText(0), u"");
    // The library asks through its encrypt dialog; cancelled, nothing is confirmed.
    DialogCanceller cancel;
    cancel.Arm();
    // The options already carry a password, yet this export still shows the dialog. Cancelling
    // makes it answer FALSE.
    EXPECT_FALSE(m_password(&m_options, kPasswordEncrypt, nullptr, u"\\x"));
    EXPECT_EQ(DialogCanceller::s_title, u"Encrypt file(s)");
}

TEST_F(CryptingModule, InstallsAndRemovesItsSubkey) {
    const WCHAR* modules = u"Software\\ZUVEX\\Explorer\\Modules";
    // Refused before the registry is touched.
    EXPECT_EQ(m_install(nullptr, TRUE), -1);
    ASSERT_EQ(m_install(modules, TRUE), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ZUVEX\\Explorer\\Modules\\Crypting", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    WCHAR library[MAX_PATH] = {};
    // The size goes in as the room available and comes back as the bytes stored, so it has to be
    // set again before the next query.
    DWORD type = 0, bytes = sizeof library;
    ASSERT_EQ(RegQueryValueExW(key, u"Library", nullptr, &type, reinterpret_cast<BYTE*>(library), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    // The library registers under its ".dll" name, the one hosts load it by.
    EXPECT_EQ(std::u16string(library), u"\\Program Files\\Explorer\\ZCrypting.dll");
    // Starts at 9 so that a query that wrote nothing couldn't pass for the expected 0.
    DWORD visible = 9;
    bytes = sizeof visible;
    ASSERT_EQ(RegQueryValueExW(key, u"Visible", nullptr, &type, reinterpret_cast<BYTE*>(&visible), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(visible, 0u);
    RegCloseKey(key);
    ASSERT_EQ(m_install(modules, FALSE), 0);
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ZUVEX\\Explorer\\Modules\\Crypting", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // Two different failures with one answer: here the modules key opens but the subkey is gone,
    // and below the modules key itself doesn't exist.
    EXPECT_EQ(m_install(modules, FALSE), -1);
    EXPECT_EQ(m_install(u"Software\\Nowhere", FALSE), -1);
}

TEST_F(CryptingModule, StreamsThePlaintextOfFilesTheEngineWrote) {
    // The sizes cover no data, a single byte, exactly one block, and three full blocks with 1696
    // bytes over (3 * 32768 + 1696 = 100000).
    for (size_t size : {size_t(0), size_t(1), size_t(32768), size_t(100000)}) {
        const std::vector<BYTE> plain = Pattern(size, 3);
        const std::u16string zxf = MakeEncrypted(u"s.photo", plain);
        WCHAR extension[13];
        DecryptStream* stream = nullptr;
        ASSERT_EQ(m_stream(nullptr, zxf.c_str(), &m_options, extension, &stream), kCryptOk) << size;
        ASSERT_NE(stream, nullptr);
        // The original extension comes back without its dot, and whole even when longer than three
        // letters.
        EXPECT_EQ(std::u16string(extension), u"photo");
        EXPECT_EQ(stream->GetSize(), size);
        // The stream only reads: it has no handle to give and accepts no bytes.
        EXPECT_EQ(stream->GetHandle(), 0u);
        EXPECT_EQ(stream->Write("x", 1), 0u);
        // Asks for ten bytes more than there are, so the count returned has to come from the data
        // and not from the request.
        std::vector<BYTE> read(size + 10);
        EXPECT_EQ(stream->Read(read.data(), static_cast<DWORD>(read.size())), size);
        read.resize(size);
        EXPECT_EQ(read, plain);
        BYTE more[4];
        EXPECT_EQ(stream->Read(more, 4), 0u);      // past the end: nothing
        EXPECT_TRUE(stream->IsEndOfStream());
        // Released inside the loop because the next round writes the same ".zxf" again.
        stream->Release();
    }
}

TEST_F(CryptingModule, StreamSeeksOnlyInsideTheCurrentBlock) {
    // Two full blocks and a third of 4464 bytes (65536 + 4464 = 70000), so there is a boundary on
    // either side of the second block.
    const std::vector<BYTE> plain = Pattern(70000, 4);
    const std::u16string zxf = MakeEncrypted(u"k.bin", plain);
    DecryptStream* stream = nullptr;
    ASSERT_EQ(m_stream(nullptr, zxf.c_str(), &m_options, nullptr, &stream), kCryptOk);
    const BYTE* data = nullptr;
    DWORD length = 100;
    // Peek also moves the position on by what it hands out. That is why the read below ends at 100
    // + 32700 = 32800, 32 bytes into the second block.
    ASSERT_EQ(stream->Peek(&data, &length), 100u);
    EXPECT_EQ(std::vector<BYTE>(data, data + 100), std::vector<BYTE>(plain.begin(), plain.begin() + 100));
    BYTE buffer[40000];
    ASSERT_EQ(stream->Read(buffer, 32700), 32700u);    // into the second block by 32
    EXPECT_EQ(stream->Tell(), 32800u);
    // 32800 - 33 = 32767, one byte before the block; -32 would still be accepted. A refused seek
    // leaves the position alone.
    EXPECT_EQ(stream->Seek(-33, 1), 0xFFFFFFFFu);     // before this block's start
    EXPECT_EQ(stream->Tell(), 32800u);
    EXPECT_EQ(stream->Seek(32768, 0), 32768u);         // this block's start
    ASSERT_EQ(stream->Read(buffer, 10), 10u);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 10), std::vector<BYTE>(plain.begin() + 32768, plain.begin() + 32778));
    EXPECT_EQ(stream->Seek(65536, 0), 65536u);         // this block's end
    // From 65536 this would be 65537, past the block, although the file goes on to 70000.
    EXPECT_EQ(stream->Seek(1, 1), 0xFFFFFFFFu);
    // Counted from the end: 70000 - 4470 = 65530, six bytes before the end of the second block and
    // so still inside it.
    EXPECT_EQ(stream->Seek(-(70000 - 65530), 2), 65530u);
    EXPECT_EQ(stream->Seek(0, 7), 65530u);             // any other origin: where it is
    // Reading, unlike seeking, goes on into the next block: 6 bytes from the second and 4464 from
    // the third make 4470. The larger buffer isn't filled.
    EXPECT_EQ(stream->Read(buffer, sizeof buffer), 70000u - 65530);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 10), std::vector<BYTE>(plain.begin() + 65530, plain.begin() + 65540));
    stream->Release();
}

TEST_F(CryptingModule, StreamRefusalsComeBeforeAnythingIsHandedOut) {
    const std::u16string zxf = MakeEncrypted(u"r.bin", Pattern(1000));
    // A made-up address that is never followed. It shows that a refused call sets the caller's
    // pointer to null rather than leaving it alone.
    DecryptStream* stream = reinterpret_cast<DecryptStream*>(0x1);
    EXPECT_EQ(m_stream(nullptr, (kDir + u"\\none.zxf").c_str(), &m_options, nullptr, &stream), kCryptCannotOpen);
    EXPECT_EQ(stream, nullptr);
    // Not encrypted: said before any password is asked.
    Put(kDir + u"\\plain.zxf", Pattern(500));
    // All zero, so it has no password. No canceller is armed, and a dialog opened here would have
    // nobody to close it.
    CryptOptions empty = {};
    EXPECT_EQ(m_stream(nullptr, (kDir + u"\\plain.zxf").c_str(), &empty, nullptr, &stream), kCryptNotEncrypted);
    // No password: the decrypt-in-memory dialog asks; cancelled there, cancelled here.
    DialogCanceller cancel;
    cancel.Arm();
    // Cancelling the dialog reaches the caller as a result code of its own, distinct from a wrong
    // password.
    EXPECT_EQ(m_stream(nullptr, zxf.c_str(), &empty, nullptr, &stream), kCryptCancelled);
    EXPECT_EQ(DialogCanceller::s_title, u"Decrypt In Memory");
    // A wrong password is found at once.
    SetPassword(u"wrong");
    // Opening already fails, so the caller never gets a stream that yields garbage.
    EXPECT_EQ(m_stream(nullptr, zxf.c_str(), &m_options, nullptr, &stream), kCryptWrongPassword);
    EXPECT_EQ(stream, nullptr);
    // The file is closed on every path: it can be deleted.
    EXPECT_TRUE(DeleteFileW(zxf.c_str()));
}

// The seam the password dialogs fill: scripted answers.
int g_asked = 0;
int g_mode = -1;
// Stands in for the dialog: counts the calls, notes the mode and answers with the password the
// fixture encrypts with.
BOOL ScriptedPrompt(CryptOptions* options, int mode, HWND, const WCHAR*) {
    ++g_asked;
    g_mode = mode;
    // 16 bytes are the seven characters of "Secret1" and the terminator, two bytes each.
    std::memcpy(options->password, u"Secret1", 16);
    return TRUE;
}

TEST_F(CryptingModule, TheEngineAsksThroughThePromptOnlyWithoutAPassword) {
    // In the engine linked here (the library carries its own copy).
    Put(kDir + u"\\q.txt", Pattern(3000));
    ASSERT_EQ(EncryptFile(&m_context, (kDir + u"\\q.txt").c_str(), &m_options, nullptr, TRUE), kCryptOk);
    g_asked = 0;
    // The previous prompt is kept and put back at the end, because the setting belongs to the
    // whole process and would carry over into later tests.
    PasswordPromptFunction previous = SetPasswordPrompt(&ScriptedPrompt);
    DecryptStream* stream = nullptr;
    ASSERT_EQ(OpenDecryptStream(nullptr, (kDir + u"\\q_txt.zxf").c_str(), &m_options, nullptr, &stream), kCryptOk);
    // The options bring a password, so the file opens without a question.
    EXPECT_EQ(g_asked, 0);
    stream->Release();
    CryptOptions empty = {};
    ASSERT_EQ(OpenDecryptStream(nullptr, (kDir + u"\\q_txt.zxf").c_str(), &empty, nullptr, &stream), kCryptOk);
    // One question is enough: the scripted password fits, and the stream opens with it.
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(g_mode, int(kPasswordInMemory));
    EXPECT_EQ(stream->GetSize(), 3000u);
    stream->Release();
    // Called directly, the prompt runs without regard to any password in the options, and the mode
    // reaches it unchanged.
    EXPECT_TRUE(AskPassword(&empty, kPasswordEncrypt, nullptr, u"\\q.txt"));
    EXPECT_EQ(g_mode, int(kPasswordEncrypt));
    SetPasswordPrompt(previous);
}

}  // namespace
