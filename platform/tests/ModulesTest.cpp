/*
 * Loads modules by their device names and checks what comes back, whether the module is a shared
 * object, a data file, a builtin table of functions or the program itself. The fixture sets a
 * program path and copies a prebuilt test module into device folders, so each test decides where
 * the search can succeed. Handles are counted, so a test has to free a module as often as it
 * loaded it before the handle goes dead. The program path, ordinal names and storage cards are set
 * through platform calls and not held by the fixture.
 */
#include <cstring>

#include "DeviceFixture.h"
#include "platform/modules.h"
#include "platform/resources.h"

namespace {

// A path on the host, outside the device root, which is why Install has to copy the file in before
// a device path can reach it.
const std::string kModule = std::string(SUITE_BINARY_DIR) + "/platform/testmodule/ZTestMod.so";

class Modules : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetProgramPath(u"\\Program Files\\Test\\test.exe");
        // copy_file makes no parent folders, so the program's folder must exist before Install is
        // called.
        std::filesystem::create_directories(L("Program Files/Test"));
    }
    void TearDown() override {
        // The path is not a member of the fixture and would outlive the test. Null puts back the
        // default, which is worked out from the executable.
        platform::SetProgramPath(nullptr);
        DeviceTest::TearDown();
    }
    void Install(const std::string& relative) {
        // Overwriting lets a test install over a copy that is already there instead of throwing.
        std::filesystem::copy_file(kModule, L(relative), std::filesystem::copy_options::overwrite_existing);
    }
    // Builds the string from the returned length, so it relies on the name fitting in MAX_PATH. A
    // null handle asks for the program's own path.
    static std::u16string FileName(HMODULE h) {
        WCHAR path[MAX_PATH];
        DWORD n = GetModuleFileNameW(h, path, MAX_PATH);
        return std::u16string(path, n);
    }
};

TEST_F(Modules, DllNamesLoadSharedObjectsBesideTheProgramFirst) {
    Install("Windows/ZTestMod.so");
    HMODULE fromWindows = LoadLibraryW(u"ZTESTMOD.DLL");
    ASSERT_NE(fromWindows, nullptr);
    // The reported path is the folder where the file was found plus the name as it was asked for,
    // so neither the .so ending nor the file's own letter case shows.
    EXPECT_EQ(FileName(fromWindows), u"\\Windows\\ZTESTMOD.DLL");
    // The only count is given back before the second copy is installed, so the next load has to
    // search again instead of meeting a module that is still loaded.
    EXPECT_TRUE(FreeLibrary(fromWindows));

    Install("Program Files/Test/ztestmod.so");
    HMODULE h = LoadLibraryW(u"ZTestMod.dll");
    ASSERT_NE(h, nullptr);
    // Both folders hold a copy now, and the one beside the program wins over the one in Windows.
    EXPECT_EQ(FileName(h), u"\\Program Files\\Test\\ZTestMod.dll");
    auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(h, "ZTestAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddressW(h, u"ZTestAdd")), reinterpret_cast<void*>(add));
    EXPECT_EQ(GetProcAddress(h, "Missing"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    // By ordinal, once the module's ordinals are known.
    EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(7)), nullptr);
    // Ordinal 7 finds nothing until this table ties it to an exported name. The table is keyed by
    // module name without regard to case, and it works for a module that is already loaded.
    platform::RegisterOrdinalNames(u"ztestmod.dll", {{7, "ZTestAdd"}});
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCEW(7))), reinterpret_cast<void*>(add));

    // Loads count; the module stays until the last FreeLibrary.
    EXPECT_EQ(LoadLibraryW(u"\\Program Files\\Test\\ZTestMod.dll"), h);
    EXPECT_EQ(GetModuleHandleW(u"ztestmod.dll"), h);
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(GetModuleHandleW(u"ZTestMod.dll"), h);
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(GetModuleHandleW(u"ZTestMod.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The handle is stale by now and must be refused, not counted below zero.
    EXPECT_FALSE(FreeLibrary(h));

    EXPECT_EQ(LoadLibraryW(u"Absent.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The names were registered for a module name, not for a handle, so unloading the module is no
    // substitute for taking them out.
    platform::ForgetOrdinalNames(u"ZTestMod.dll");
}

TEST_F(Modules, TheEntryPointLearnsItsHandleOnce) {
    Install("Program Files/Test/ZTestMod.so");
    HMODULE h = LoadLibraryW(u"ZTestMod.dll");
    ASSERT_NE(h, nullptr);
    // These two exports report what the module's entry point saw: the handle it was given and how
    // many times it was attached.
    auto instance = reinterpret_cast<void* (*)()>(GetProcAddress(h, "ZTestInstance"));
    auto attaches = reinterpret_cast<int (*)()>(GetProcAddress(h, "ZTestAttaches"));
    ASSERT_TRUE(instance && attaches);
    EXPECT_EQ(instance(), static_cast<void*>(h));
    EXPECT_EQ(attaches(), 1);
    // A second load of the same module only counts.
    EXPECT_EQ(LoadLibraryW(u"ZTestMod.dll"), h);
    EXPECT_EQ(attaches(), 1);
    // Two loads were made, so two frees are needed to leave nothing loaded for the next test.
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_TRUE(FreeLibrary(h));
}

TEST_F(Modules, DataFilesAreReadAsBytesAndServeTheirStrings) {
    ASSERT_TRUE(platform::WriteLanguageModuleFile(L("Program Files/Test/test.0407.mui"), 0x407, {{100, u"Hallo"}}));
    // The file was written in lower case and is asked for in upper case, so data files are matched
    // without regard to case too.
    HMODULE h = LoadLibraryExW(u"\\Program Files\\Test\\TEST.0407.MUI", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(h, nullptr);
    const BYTE* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(platform::GetModuleData(h, &data, &size));
    EXPECT_EQ(size, std::filesystem::file_size(L("Program Files/Test/test.0407.mui")));
    EXPECT_EQ(std::memcmp(data, "SUITEMUI", 8), 0);
    WCHAR text[16];
    // The result counts characters without the terminator, 5 for Hallo.
    EXPECT_EQ(LoadStringW(h, 100, text, 16), 5);
    EXPECT_EQ(std::u16string(text), u"Hallo");
    // A module opened as data has no code to look up, so even a name that the test module exports
    // gives null.
    EXPECT_EQ(GetProcAddress(h, "ZTestAdd"), nullptr);
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_FALSE(platform::GetModuleData(h, &data, &size));
    // The buffer still holds Hallo from the earlier call, so the check below passes only if this
    // call writes something else over it.
    LoadStringW(h, 100, text, 16);
    EXPECT_NE(std::u16string(text), u"Hallo");  // the module's strings went with it

    // Any file can be opened as data; a missing one cannot.
    Put("Program Files/Test/raw.bin", "abc");
    h = LoadLibraryExW(u"raw.bin", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(platform::GetModuleData(h, &data, &size));
    // The bytes carry no promise of a terminator, so the string is built from pointer and size.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "abc");
    FreeLibrary(h);
    EXPECT_EQ(LoadLibraryExW(u"none.mui", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
}

int FakeFindFirst() { return 42; }

TEST_F(Modules, BuiltinModulesAndTheProgram) {
    // A builtin module is a table of names and addresses. No file is installed for it, yet it
    // loads, counts and reports a path like the others.
    platform::RegisterBuiltinModule(u"zsystem.dll", {{"FindFirst", reinterpret_cast<void*>(&FakeFindFirst)}});
    HMODULE h = LoadLibraryW(u"ZSYSTEM.DLL");
    ASSERT_NE(h, nullptr);
    // A name without an extension is taken as a .dll. This is the second load, so two frees
    // succeed below and the third fails.
    EXPECT_EQ(LoadLibraryW(u"zsystem"), h);
    EXPECT_EQ(FileName(h), u"\\Windows\\ZSYSTEM.DLL");
    auto f = reinterpret_cast<int (*)()>(GetProcAddress(h, "FindFirst"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(), 42);
    EXPECT_EQ(GetProcAddress(h, "FindNext"), nullptr);
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_FALSE(FreeLibrary(h));

    HMODULE program = GetModuleHandleW(nullptr);
    EXPECT_NE(program, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"test.exe"), program);
    EXPECT_EQ(FileName(nullptr), u"\\Program Files\\Test\\test.exe");
    EXPECT_EQ(FileName(program), u"\\Program Files\\Test\\test.exe");
    // Five units hold four characters and the terminator, so the path is cut to \Pro. The call
    // returns the buffer size, 5, and the error tells the cut from a name that fits.
    WCHAR small[5];
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(small), u"\\Pro");

    // Without a set path: the executable's place, as a device program.
    platform::SetProgramPath(nullptr);
    const std::u16string path = platform::ProgramPath();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that allows an ending after .exe.
    EXPECT_EQ(path.rfind(u"\\Program Files\\platform_tests.exe", 0), 0u) << platform::ToUtf8(path);
}

TEST_F(Modules, TheSystemListsStorageCardsThroughItsCardModule) {
    // The test installs no such file; the platform itself must provide this module.
    HMODULE h = LoadLibraryW(u"note_prj.dll");
    ASSERT_NE(h, nullptr);
    auto first = reinterpret_cast<HANDLE (*)(WIN32_FIND_DATAW*)>(GetProcAddress(h, "FindFirstFlashCard"));
    auto next = reinterpret_cast<BOOL (*)(HANDLE, WIN32_FIND_DATAW*)>(GetProcAddress(h, "FindNextFlashCard"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(next, nullptr);
    WIN32_FIND_DATAW fd;
    EXPECT_EQ(first(&fd), INVALID_HANDLE_VALUE);   // no cards configured

    platform::SetStorageCards({u"Storage Card", u"SD Card"});
    HANDLE s = first(&fd);
    ASSERT_NE(s, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(fd.cFileName), u"Storage Card");
    // The temporary flag beside the directory flag is what tells a storage card from an ordinary
    // folder.
    EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY);
    ASSERT_TRUE(next(s, &fd));
    EXPECT_EQ(std::u16string(fd.cFileName), u"SD Card");
    // Two cards were set, so the third step ends the listing. The search handle stays open after
    // that and still has to be closed.
    EXPECT_FALSE(next(s, &fd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(s));
    FreeLibrary(h);
}

}  // namespace
